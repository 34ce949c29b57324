/*
 * Builds the test PBX's messages for a station's display, lamps and key labels, and turns received
 * key messages into short text that a test can compare. The lcd functions each return three-byte
 * commands, which a caller joins in the wanted order and wraps with LcdMessage(). Nothing here
 * keeps state between calls.
 */
#include "pbx/TestPbxDisplay.h"

namespace testpbx {

namespace lcd {
namespace {
QByteArray Command(uint8_t code, uint8_t b1, uint8_t b2)
{
    QByteArray c;
    c.append(char(code)).append(char(b1)).append(char(b2));
    return c;
}
} // namespace

QByteArray Text(const QByteArray& text)
{
    QByteArray out;
    // Each command carries two characters, and an odd last one is paired with 0: "ABC" becomes 40
    // 41 42, 40 43 00 in hex. Empty text gives no command at all.
    for (int i = 0; i < text.size(); i += 2)
        out += Command(0x40, uint8_t(text[i]), i + 1 < text.size() ? uint8_t(text[i + 1]) : 0);
    return out;
}
QByteArray Cursor(uint8_t position)
{
    return Command(0x43, 0, position);
}
QByteArray Clear(uint8_t mode)
{
    return Command(0x41, 0, mode);
}
QByteArray Backspace()
{
    return Command(0x41, 2, 0);
}
QByteArray Forward()
{
    return Command(0x41, 2, 1);
}
QByteArray Blink(uint8_t flags)
{
    return Command(0x42, flags, 0);
}
QByteArray Year(uint8_t bcd)
{
    // The byte goes out as given, so the caller does the BCD coding.
    return Command(0x50, bcd, 0);
}
QByteArray MonthDay(uint8_t month, uint8_t day)
{
    return Command(0x51, month, day);
}
QByteArray Weekday(uint8_t bcd)
{
    return Command(0x52, bcd, 0);
}
QByteArray HourMinute(uint8_t hour, uint8_t minute)
{
    return Command(0x53, hour, minute);
}
QByteArray Meridiem(char a, char b)
{
    return Command(0x54, uint8_t(a), uint8_t(b));
}
QByteArray TimerHourMinute(uint8_t hours, uint8_t minutes)
{
    return Command(0x55, hours, minutes);
}
QByteArray TimerSecond(uint8_t seconds)
{
    return Command(0x56, seconds, 0);
}
QByteArray Show(uint8_t form, uint8_t place)
{
    // Shares code 0x41 with Clear(), Backspace() and Forward(): form 0 gives the bytes of
    // Clear(place), and form 2 with place 0 those of Backspace().
    return Command(0x41, form, place);
}
} // namespace lcd

QByteArray LcdMessage(uint32_t station, const QByteArray& commands)
{
    return Display(station, 3, commands);
}

QByteArray LampMessage(uint32_t station, const std::vector<uint8_t>& lampBytes)
{
    return Display(station, 2,
                   QByteArray(reinterpret_cast<const char*>(lampBytes.data()), int(lampBytes.size())));
}

QByteArray VersionLineMessage(uint32_t station)
{
    return Display(station, 8, QByteArray());
}

uint8_t LampByte(int mode, int pattern)
{
    // The mode sets the high bits and the pattern only the low four: mode 1 with pattern 3 gives
    // 0xE3, and any mode but 1 and 2 leaves the high bits 0.
    const uint8_t high = mode == 1 ? 0xE0 : mode == 2 ? 0x20 : 0x00;
    return uint8_t(high | (pattern & 0x0F));
}

QByteArray MessageWaiting(uint32_t station, bool waiting)
{
    return Build(station, 4, Bytes({0, waiting ? 1 : 0}));
}

QByteArray LampTable(const std::vector<FlexLamp>& lamps, const std::vector<uint32_t>& excluded)
{
    QByteArray area;
    // With nobody excluded, element 54 is left out rather than sent empty.
    if (!excluded.empty()) {
        QByteArray ids;
        for (uint32_t id : excluded)
            ids += Be32(id);
        area += El(54, ids);
    }
    QByteArray entries;
    // Every entry is nine bytes, the lamp byte and a number cut or zero-filled to eight: "101" is
    // followed by five zero bytes.
    for (const FlexLamp& l : lamps)
        entries += QByteArray(1, char(l.lampByte)) + l.number.left(8).leftJustified(8, '\0');
    area += El(53, entries);
    return Build(0, 161, area);
}

std::string KeyEvent::Text() const
{
    // A key press reads like "k110", a dial request like "d102".
    return dial ? "d" + text.toStdString() : "k" + std::to_string(code);
}

// Keeps the order of arrival and skips other messages, as well as key messages whose element 0x91
// is not one byte long. Codes from 128 up, the releases, are kept too.
std::vector<KeyEvent> KeyEvents(const std::vector<Message>& received)
{
    std::vector<KeyEvent> out;
    for (const Message& m : received) {
        KeyEvent e;
        e.arrivalUs = m.arrivalUs;
        if (m.type == 160 && m.Has(0x91) && m.Value(0x91).size() == 1) {
            e.code = uint8_t(m.Value(0x91)[0]);
            out.push_back(e);
        } else if (m.type == 77 && m.Has(10)) {
            e.dial = true;
            e.text = m.Value(10);
            out.push_back(e);
        }
    }
    return out;
}

std::string KeyEventText(const std::vector<KeyEvent>& events)
{
    std::string s;
    for (const KeyEvent& e : events)
        s += (s.empty() ? "" : " ") + e.Text();
    return s;
}

std::vector<uint8_t> FlexLeds(const std::vector<int>& litKeys)
{
    // Keys 1 to 24 fill bytes 0 to 23 and keys 25 to 48 fill bytes 48 to 71, so key 25 lands on
    // 48; the 24 bytes between stay 0. Other key numbers are ignored.
    std::vector<uint8_t> lamps(72, 0);
    for (int key : litKeys) {
        if (key >= 1 && key <= 24)
            lamps[size_t(key - 1)] = LampByte(0, 1);
        else if (key >= 25 && key <= 48)
            lamps[size_t(key - 25 + 48)] = LampByte(0, 1);
    }
    return lamps;
}

QByteArray FlexLabels(uint32_t station, const std::vector<QByteArray>& labels)
{
    QByteArray area;
    area += char(59);
    // The byte after 59 is the number of labels, not a length in bytes, and each label brings its
    // own length: "A" and "BC" give 59, 2, 1, 'A', 2, 'B', 'C'. Count and lengths have one byte
    // each, so they must stay below 256.
    area += char(labels.size());
    for (const QByteArray& l : labels) {
        area += char(l.size());
        area += l;
    }
    return Build(station, 7, area);
}

} // namespace testpbx
