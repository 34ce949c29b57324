// The test PBX's display side: LCD commands of every kind (characters,
// cursor, clear, blink, the date and clock fields and their places, the
// call timer), lamp bytes of every mode and flash pattern, the lamp table
// by flex number, and the terminal's key and dial messages read back with
// their arrival times. Built from the message layouts alone.
//
// An LCD command is three bytes: a code and two operands. A lamp byte
// carries the lit mode in its high nibble (0xE0 mode 1, 0x20 mode 2, else
// 0) and the flash pattern (0..14) in its low nibble.
#pragma once
#include "pbx/TestPbx.h"

#include <string>
#include <vector>

namespace testpbx {

namespace lcd {
// Text written at the cursor, two characters a command.
QByteArray Text(const QByteArray& text);
QByteArray Cursor(uint8_t position);
QByteArray Clear(uint8_t mode); // 0 all, 1 line 1, 2 / 3 halves of line 2
QByteArray Backspace();
QByteArray Forward();
// Flags: 0x20 call timer runs, 0x10 clock marker blinks.
QByteArray Blink(uint8_t flags);
// Fields in packed BCD (two digits a byte): 0x09 is "09".
QByteArray Year(uint8_t bcd);
QByteArray MonthDay(uint8_t month, uint8_t day);
QByteArray Weekday(uint8_t bcd); // 1 Sunday .. 7 Saturday
QByteArray HourMinute(uint8_t hour, uint8_t minute);
QByteArray Meridiem(char a, char b);
QByteArray TimerHourMinute(uint8_t hours, uint8_t minutes);
QByteArray TimerSecond(uint8_t seconds);
// Shows a form at a place (1 line 1, 2 left of line 2, 3 right of line 2):
// 3 call timer; 4, 5, 6 clocks; 9 .. 14 dates.
QByteArray Show(uint8_t form, uint8_t place);
} // namespace lcd

// Display messages (type 160): LCD commands (sub-type 3), lamp bytes
// (sub-type 2), the version line (sub-type 8).
QByteArray LcdMessage(uint32_t station, const QByteArray& commands);
QByteArray LampMessage(uint32_t station, const std::vector<uint8_t>& lampBytes);
QByteArray VersionLineMessage(uint32_t station);
uint8_t LampByte(int mode, int pattern);
// Message waiting (type 4).
QByteArray MessageWaiting(uint32_t station, bool waiting);
// Lamp table by flex number (type 161): entries of a lamp byte and an
// 8-byte number; excluded station ids in element 54.
struct FlexLamp {
    uint8_t lampByte;
    QByteArray number; // 8 bytes
};
QByteArray LampTable(const std::vector<FlexLamp>& lamps, const std::vector<uint32_t>& excluded = {});

// The 72 lamp bytes with the LEDs of the flex keys given lit steadily:
// keys 1 to 24 are LEDs 0 to 23, keys 25 to 48 LEDs 48 to 71.
std::vector<uint8_t> FlexLeds(const std::vector<int>& litKeys);
// Configuration (type 7) with the flex keys' labels (element 59): its
// length byte is the number of labels, each a length byte and its
// characters. "STASPD", "SPD ", "EMPTY" and "RELOAD" are labels the PBX
// uses for station and speed-dial keys, a cleared key and a refresh.
QByteArray FlexLabels(uint32_t station, const std::vector<QByteArray>& labels);

// The terminal's key presses, releases and dial strings among what the PBX
// received, in order, with their arrival times.
struct KeyEvent {
    bool dial = false;
    int code = -1;   // key message: the code (release: code + 128)
    QByteArray text; // dial message: element 10
    int64_t arrivalUs = 0;
    std::string Text() const; // "k20", "k148", "d12P34"
};
std::vector<KeyEvent> KeyEvents(const std::vector<Message>& received);
// "k20 k148 d205" of the events.
std::string KeyEventText(const std::vector<KeyEvent>& events);

} // namespace testpbx
