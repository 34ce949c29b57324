/*
 * Turns the PBX's three-byte display commands into a buffer of character cells and passes the
 * first two rows to the phone window as decoded text. The handler installed by InstallLcdModel
 * runs a whole message through RunLcdCommands, then pads, stores and shows the rows. Some commands
 * only fill the date, clock and timer fields of gLcdFields; sub-commands compose those fields into
 * text and place it, so a value has to arrive before the command that draws it. Between messages
 * DisplayTimerTick works on the same buffer and fields, counting the call timer and blinking the
 * clock marker.
 */
#include "core/UnitLcd.h"

#include "core/PbxProtocol.h"
#include "core/Services.h"
#include "core/SettingKeys.h"
#include "core/UIpktsCore.h"
#include "core/Udebug.h"
#include "core/UnitCommonProc.h"
#include "core/UnitEventSession.h"
#include "core/UnitGlobals.h"
#include "core/UnitLamp.h"
#include "core/UnitLanguage.h"
#include "core/UnitRegisterTimer.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <iconv.h>
#include <string>

TLcdFields gLcdFields;

namespace {

// The terminal's own model and version, shown by display sub-type 8.
constexpr char kVersionLine[] = "KT48R50Ae((21/APR/08))";
constexpr char kDefaultCodePage[] = "CP949";

// The PBX's Korean words in its code page.
const QByteArray kMorning("\xBF\xC0\xC0\xFC");   // before noon
const QByteArray kAfternoon("\xBF\xC0\xC8\xC4"); // after noon
const QByteArray kYearWord("\xB3\xE2");
const QByteArray kMonthWord("\xBF\xF9");
const QByteArray kDayWord("\xC0\xCF");

void Drop(const QString& what)
{
    AddTrace(QStringLiteral("LCD command dropped: ") + what);
}

// The bound of 8 lies above the largest field (sixDigits, 7 bytes), so a terminated field ends at
// its own NUL. A field that begins with NUL gives an empty part.
QByteArray Field(const char* f)
{
    return QByteArray(f, int(strnlen(f, 8)));
}

void SetField(char (&field)[3], uint8_t bcd)
{
    BcdByteToDigits(field, bcd);
}

// The number a two-digit field holds; -1 when it is not one.
int FieldNumber(const char* f)
{
    bool ok = false;
    const int v = QByteArray(f).trimmed().toInt(&ok);
    return ok ? v : -1;
}

// " %s %s:%s " and its kin: fields joined by the separators of pattern,
// where each '%' takes the next part.
QByteArray Compose(const char* pattern, std::initializer_list<QByteArray> parts)
{
    // For example " %:% " with "09" and "30" gives " 09:30 ". Once the parts have run out, a
    // further '%' is copied as it stands.
    QByteArray out;
    auto it = parts.begin();
    for (const char* p = pattern; *p; ++p) {
        if (*p == '%' && it != parts.end())
            out += *it++;
        else
            out += *p;
    }
    return out;
}

// A month 0..12 or weekday 0..7 name; false (and a trace line) when the
// field is not a number in range.
bool NameOf(const char* field, int last, const char (*names)[4], QByteArray& name, const char* what)
{
    // Index 0 is accepted, so a field still at its initial "00" yields the name in slot 0 rather
    // than a dropped command.
    const int n = FieldNumber(field);
    if (n < 0 || n > last) {
        Drop(QStringLiteral("%1 \"%2\" out of range").arg(QLatin1String(what), QLatin1String(field)));
        return false;
    }
    name = QByteArray(names[n], int(strnlen(names[n], 3)));
    return true;
}

// Marks where the clock ends on line 2 for the blinking marker.
void PlaceClock(uint8_t place, const QByteArray& text)
{
    PlaceLcdText(place, text);
    // The column is worked out as for right-aligned text, whatever the place: on a 24-cell line
    // the 7 bytes of " 09:30 " give 24 - 7 = 17, the leading blank of a clock that ends at the
    // line's end. A text as long as the line or longer gives 0, which switches the marker off.
    const int column = gLcdLineLength - text.size();
    gClockMarkColumn = static_cast<uint8_t>(column > 0 ? column : 0);
}

// Sub-commands of 0x41. For the drawing ones b2 is a place (1 to 3), except for 15 and 16, where
// it is a cell position counted through the rows.
void RunSubCommand(uint8_t sub, uint8_t b2)
{
    switch (sub) {
    case 0:
        // Checked here although ClearLcd checks it as well, so that a bad mode leaves the marker
        // and the call-timer place untouched.
        if (b2 > 4) {
            Drop(QStringLiteral("clear mode %1").arg(b2));
            return;
        }
        if (b2 == 0 || b2 == 3)
            gClockMarkColumn = 0;
        ClearLcd(b2);
        // Clear modes 1 to 3 use the same numbers as the timer's places, so clearing the timer's
        // area also stops it being drawn there. The seconds still count while the timer runs.
        if (b2 == gCallTimerPlace)
            gCallTimerPlace = 0;
        return;
    case 2:
        // b2 selects the cursor move: 0 steps back and blanks that cell, 1 steps forward, 0xFF
        // steps back and keeps the cell. A cursor parked at gLcdSize, behind the last cell, is not
        // moved back by either.
        if (b2 == 0) {
            if (gLcdCursor > 0 && gLcdCursor < gLcdSize) {
                --gLcdCursor;
                WriteLcdChar(gLcdCursor / gLcdLineLength, gLcdCursor % gLcdLineLength, ' ');
            }
        } else if (b2 == 1) {
            if (gLcdCursor < gLcdSize)
                ++gLcdCursor;
        } else if (b2 == 0xFF) {
            if (gLcdCursor > 0 && gLcdCursor < gLcdSize)
                --gLcdCursor;
        }
        return;
    case 3:
        // The place is remembered so that CallTimerStep redraws the time in the same spot every
        // second.
        gCallTimerPlace = b2;
        PlaceLcdText(b2,
                     Compose(" %:%:% ", {Field(gTimerHours), Field(gTimerMinutes), Field(gTimerSeconds)}));
        return;
    case 4:
        PlaceClock(b2, Compose(" %:% % ", {Field(gLcdHour), Field(gLcdMinute), Field(gLcdMeridiem)}));
        return;
    case 5:
        PlaceClock(b2, Compose(" %:% ", {Field(gLcdHour), Field(gLcdMinute)}));
        return;
    case 6: {
        // Only the first letter of the meridiem decides. With any other letter the word is empty
        // and the clock keeps both separators, as in "  09:30 ".
        const char m = gLcdMeridiem[0];
        const QByteArray word = (m == 'a' || m == 'A') ? kMorning
            : (m == 'p' || m == 'P')                   ? kAfternoon
                                                       : QByteArray();
        PlaceClock(b2, Compose(" % %:% ", {word, Field(gLcdHour), Field(gLcdMinute)}));
        return;
    }
    case 9:
        // Character 96 is the backquote, set before the year: month 04, day 21 and year 08 give "
        // 04/21 `08 ".
        PlaceLcdText(b2,
                     Compose(" %/% %% ",
                             {Field(gLcdMonth), Field(gLcdDay), QByteArray(1, char(96)), Field(gLcdYear)}));
        return;
    case 10:
        PlaceLcdText(
            b2,
            Compose(" %% %% %% ",
                    {Field(gLcdYear), kYearWord, Field(gLcdMonth), kMonthWord, Field(gLcdDay), kDayWord}));
        return;
    case 11:
    case 12:
    case 14: {
        QByteArray month;
        if (!NameOf(gLcdMonth, 12, gMonthNames, month, "month"))
            return;
        if (sub == 11) {
            PlaceLcdText(b2, Compose(" % % % ", {Field(gLcdDay), month, Field(gLcdYear)}));
        } else if (sub == 12) {
            PlaceLcdText(b2, Compose(" % % % ", {month, Field(gLcdDay), Field(gLcdYear)}));
        } else {
            QByteArray weekday;
            if (!NameOf(gLcdWeekday, 7, gWeekNames, weekday, "weekday"))
                return;
            PlaceLcdText(b2, Compose(" % % % ", {month, Field(gLcdDay), weekday}));
        }
        return;
    }
    case 13: {
        QByteArray weekday;
        if (!NameOf(gLcdWeekday, 7, gWeekNames, weekday, "weekday"))
            return;
        PlaceLcdText(b2, Compose(" %/% % ", {Field(gLcdMonth), Field(gLcdDay), weekday}));
        return;
    }
    case 15:
        // Nothing is written until command 0x57 has filled the field; then just its first digit
        // goes to position b2.
        if (gLcdSixDigits[0])
            WriteLcdText(b2, QByteArray(1, gLcdSixDigits[0]));
        return;
    case 16:
        if (gLcdFourDigits[0])
            WriteLcdText(b2, QByteArray(1, gLcdFourDigits[0]));
        return;
    case 23:
        // The names loaded here are those that sub-commands 11 to 14 draw from now on; text
        // already on the display stays as it is.
        gWeekMonthEnglish = b2 == 1 ? 1 : 0;
        LoadWeekMonthNames(gWeekMonthEnglish == 1);
        return;
    default:
        return;
    }
}

// One row's first cells as the windows get them.
QString RowText(int row)
{
    return DecodeLcdText(LcdRowBytes(row));
}

// An iconv descriptor for one code page, opened on first use per thread.
class TDecoder {
public:
    ~TDecoder()
    {
        if (m_cd != reinterpret_cast<iconv_t>(-1))
            iconv_close(m_cd);
    }
    // nullptr-like (-1) when the code page is unknown.
    iconv_t For(const QString& codePage)
    {
        // An unknown code page is remembered together with its -1, so iconv_open and the trace
        // line are not repeated for each text while the setting stays the same.
        if (codePage == m_name)
            return m_cd;
        if (m_cd != reinterpret_cast<iconv_t>(-1))
            iconv_close(m_cd);
        m_name = codePage;
        m_cd = iconv_open("UTF-8", codePage.toLatin1().constData());
        if (m_cd == reinterpret_cast<iconv_t>(-1))
            AddTrace(QStringLiteral("PBX code page \"%1\" unknown: texts shown as Latin-1").arg(codePage));
        return m_cd;
    }

private:
    QString m_name;
    iconv_t m_cd = reinterpret_cast<iconv_t>(-1);
};

} // namespace

QString PbxCodePage()
{
    // Read anew on each call, so a changed setting applies to the next text that needs decoding.
    const QString page = ReadSetting(ipkts::PBXCODEPAGE).trimmed();
    return page.isEmpty() ? QString::fromLatin1(kDefaultCodePage) : page;
}

QString DecodeLcdText(const QByteArray& bytes)
{
    // Pure 7-bit text takes this short way and needs neither the setting nor iconv.
    bool ascii = true;
    for (char c : bytes)
        ascii = ascii && static_cast<uint8_t>(c) < 0x80;
    if (ascii)
        return QString::fromLatin1(bytes);
    thread_local TDecoder decoder;
    iconv_t cd = decoder.For(PbxCodePage());
    if (cd == reinterpret_cast<iconv_t>(-1))
        return QString::fromLatin1(bytes);
    // Puts the kept descriptor back into its initial state, so nothing of the previous text
    // carries over into this one.
    iconv(cd, nullptr, nullptr, nullptr, nullptr);
    std::string out;
    char buffer[256];
    char* in = const_cast<char*>(bytes.constData());
    size_t inLeft = size_t(bytes.size());
    // Each pass appends what fitted into the buffer. E2BIG only means that the buffer was full and
    // the next pass goes on; on another error one byte is replaced by '?' and skipped, so the loop
    // always ends.
    while (inLeft > 0) {
        char* o = buffer;
        size_t oLeft = sizeof buffer;
        const size_t r = iconv(cd, &in, &inLeft, &o, &oLeft);
        out.append(buffer, size_t(o - buffer));
        if (r == size_t(-1) && errno != E2BIG) {
            // A byte the code page has no character for, or half of a
            // double-byte character cut at the line's end.
            out += '?';
            ++in;
            --inLeft;
            iconv(cd, nullptr, nullptr, nullptr, nullptr);
        }
    }
    return QString::fromStdString(out);
}

QByteArray LcdRowBytes(int row)
{
    if (row < 0 || row > 2)
        return QByteArray();
    const char* r = reinterpret_cast<const char*>(LcdBuffer[row]);
    return QByteArray(r, int(strnlen(r, sizeof LcdBuffer[row])));
}

void WriteLcdChar(uint8_t c)
{
    // The cursor stops at gLcdSize: characters beyond the last cell are lost and do not wrap to
    // the start.
    if (gLcdCursor >= gLcdSize)
        return;
    WriteLcdChar(gLcdCursor / gLcdLineLength, gLcdCursor % gLcdLineLength, c);
    ++gLcdCursor;
}

void WriteLcdChar(int row, int column, uint8_t c)
{
    // The column limit is the storage size of a row, not the current line length, so the cell that
    // holds the ending NUL can be written too.
    if (row < 0 || row > 2 || column < 0 || column >= int(sizeof LcdBuffer[0]))
        return;
    LcdBuffer[row][column] = c;
}

void WriteLcdText(uint8_t position, const QByteArray& text)
{
    if (position >= gLcdSize)
        return;
    const int row = position / gLcdLineLength;
    const int column = position % gLcdLineLength;
    // Text is cut at the line's end and never runs into the next row. With 24 cells a line,
    // position 30 is row 1, column 6, and at most 18 bytes are copied.
    const int n = std::min<int>(text.size(), gLcdLineLength - column);
    if (n > 0)
        memcpy(&LcdBuffer[row][column], text.constData(), size_t(n));
}

void PlaceLcdText(uint8_t place, const QByteArray& text)
{
    if (text.isEmpty())
        return;
    const QByteArray half(gLcdHalfLine, ' ');
    switch (place) {
    case 1:
        WriteLcdText(0, text);
        return;
    case 2:
        WriteLcdText(uint8_t(gLcdLine2Start), half);
        WriteLcdText(uint8_t(gLcdLine2Start), text);
        return;
    case 3: {
        const int start = gLcdLine2Right + gLcdHalfLine - text.size();
        WriteLcdText(uint8_t(gLcdLine2Right), half);
        if (start < gLcdLine2Start) {
            Drop(QStringLiteral("text of %1 bytes too long for the right half").arg(text.size()));
            return;
        }
        WriteLcdText(uint8_t(start), text);
        return;
    }
    default:
        // Places 0 and 4 and above lie beyond the display.
        Drop(QStringLiteral("place %1 out of range").arg(place));
        return;
    }
}

void ClearLcd(uint8_t mode)
{
    const int len = gLcdLineLength;
    const int half = gLcdHalfLine;
    // Blanks columns from .. to - 1 of a row; the row ends at the line length.
    auto blank = [len](int row, int from, int to) {
        memset(&LcdBuffer[row][from], ' ', size_t(to - from));
        LcdBuffer[row][len] = 0;
    };
    switch (mode) {
    case 0:
        // The third row stays empty (all NUL), while the first two become full rows of blanks.
        memset(LcdBuffer, 0, sizeof LcdBuffer);
        memset(LcdBuffer[0], ' ', size_t(len));
        memset(LcdBuffer[1], ' ', size_t(len));
        gLcdCursor = 0;
        return;
    case 1:
        blank(0, 0, len);
        gLcdCursor = 0;
        return;
    case 2:
        blank(1, 0, len - half);
        gLcdCursor = uint8_t(gLcdLine2Start);
        return;
    case 3:
        blank(1, half, len);
        gLcdCursor = uint8_t(gLcdLine2Right);
        return;
    case 4:
        blank(2, 0, len);
        gLcdCursor = uint8_t(2 * len);
        return;
    default:
        Drop(QStringLiteral("clear mode %1").arg(mode));
        return;
    }
}

// Everything from the first NUL of a row onwards turns blank, including characters that a cursor
// jump has put behind it. LcdRowBytes stops at a NUL, so rows are padded before they are read for
// showing.
void PadLcdLines()
{
    const int len = gLcdLineLength;
    for (int row = 0; row < 2; ++row) {
        int c = 0;
        while (c < len && LcdBuffer[row][c] != 0)
            ++c;
        for (; c < len; ++c)
            LcdBuffer[row][c] = ' ';
        LcdBuffer[row][len] = 0;
    }
}

void RunLcdCommand(uint8_t code, uint8_t b1, uint8_t b2)
{
    switch (code) {
    // A command always carries two bytes; 0 is filler, so one character can be sent alone.
    case 0x40:
        for (uint8_t c : {b1, b2})
            if (c != 0)
                WriteLcdChar(c);
        return;
    case 0x41:
        RunSubCommand(b1, b2);
        return;
    case 0x42:
        // Both flags are set anew each time: a command that carries only 0x20 starts the call
        // timer and stops the blinking.
        gCallTimerRunning = (b1 & 0x20) ? 1 : 0;
        gClockMarkBlink = (b1 & 0x10) ? 1 : 0;
        return;
    case 0x43:
        if (b2 < gLcdSize)
            gLcdCursor = b2;
        else
            Drop(QStringLiteral("cursor %1 beyond the display").arg(b2));
        return;
    case 0x4F:
        for (uint8_t c : {b1, b2}) {
            if (c == 0)
                continue;
            // Codes 1 and 2 switch the treatment of high codes, and the choice lasts beyond this
            // message. Outside raw mode 0x80 to 0x8F stand for runs of blanks, such as 0x83 for 3
            // + 2 = 5, and codes from 0x90 up write nothing.
            if (c == 1) {
                gLcdRawChars = 0;
            } else if (c == 2) {
                gLcdRawChars = 1;
            } else if (gLcdRawChars == 1 || c < 0x80) {
                WriteLcdChar(c);
            } else if (c <= 0x8F) {
                for (int i = 0; i < (c & 0x0F) + 2; ++i)
                    WriteLcdChar(' ');
            }
        }
        return;
    case 0x50:
        SetField(gLcdYear, b1);
        return;
    case 0x51:
        SetField(gLcdMonth, b1);
        SetField(gLcdDay, b2);
        return;
    case 0x52:
        SetField(gLcdWeekday, b1);
        return;
    case 0x53:
        SetField(gLcdHour, b1);
        SetField(gLcdMinute, b2);
        return;
    case 0x54:
        gLcdMeridiem[0] = char(b1);
        gLcdMeridiem[1] = char(b2);
        gLcdMeridiem[2] = 0;
        return;
    case 0x55:
        SetField(gTimerHours, b1);
        SetField(gTimerMinutes, b2);
        return;
    case 0x56:
        SetField(gTimerSeconds, b1);
        return;
    case 0x57:
        // Six digits take two commands: 0x57 brings the first four and 0x58 the last two.
        BcdByteToDigits(gLcdSixDigits, b1);
        BcdByteToDigits(gLcdSixDigits + 2, b2);
        return;
    case 0x58:
        BcdByteToDigits(gLcdSixDigits + 4, b1);
        return;
    case 0x59:
        BcdByteToDigits(gLcdFourDigits, b1);
        BcdByteToDigits(gLcdFourDigits + 2, b2);
        return;
    case 0x84:
        for (uint8_t c : {b1, b2})
            if (c != 0 && c != 0xFF)
                WriteLcdChar(c);
        return;
    default:
        return;
    }
}

void RunLcdCommands(int length, const uint8_t* data)
{
    if (!data)
        return;
    for (int off = 0; off + 3 <= length; off += 3)
        RunLcdCommand(data[off], data[off + 1], data[off + 2]);
}

void SetLcdLine(int line, const QByteArray& text, bool show)
{
    if (!text.isEmpty() && (line == 1 || line == 2)) {
        // At most 32 bytes leave the cell for the NUL. The text may come from the same row, since
        // LcdRowBytes returns a copy and memcpy then sees no overlap.
        const int n = std::min<int>(text.size(), 32);
        memcpy(LcdBuffer[line - 1], text.constData(), size_t(n));
        LcdBuffer[line - 1][n] = 0;
    }
    if (!show)
        return;
    if (!text.isEmpty() && gLcdLineType != 2) {
        // A double-byte character needs the graphic display.
        bool wide = false;
        // Both rows are searched, not just the line stored now, because both are about to be
        // shown.
        for (int row = 0; row < 2 && !wide; ++row)
            for (int c = 0; c < gLcdLineLength && !wide; ++c)
                wide = LcdBuffer[row][c] > 0x80;
        if (wide)
            SetLcdLineType();
    }
    ShowLcdBuffer();
}

void ShowLcdBuffer()
{
    if (gPhoneWindowServices)
        gPhoneWindowServices->ShowLcdLines(RowText(0), RowText(1));
}

QString PadNumberText(const QString& text, int width, bool padRight)
{
    if (text.isEmpty() || text.size() >= width)
        return text;
    // "7" at width 2 becomes "07", or "70" when padded on the right.
    const QString zeros(width - text.size(), QLatin1Char('0'));
    return padRight ? text + zeros : zeros + text;
}

// Draws the current time first and counts afterwards, so the value the PBX sent is seen for its
// full second. It writes straight into the cells instead of through PlaceLcdText, which would
// blank the half and trace a bad place every second.
void CallTimerStep()
{
    const int second = FieldNumber(gTimerSeconds);
    gCallTimerSecond = uint8_t(second < 0 ? 0 : second);
    const QByteArray text
        = Compose(" %:%:% ", {Field(gTimerHours), Field(gTimerMinutes), Field(gTimerSeconds)});
    if (gCallTimerPlace == 3) {
        const int start = gLcdLine2Right + gLcdHalfLine - text.size();
        if (start >= gLcdLine2Start)
            WriteLcdText(uint8_t(start), text);
    } else if (gCallTimerPlace == 1) {
        WriteLcdText(0, text);
    } else if (gCallTimerPlace == 2) {
        WriteLcdText(uint8_t(gLcdLine2Start), text);
    }
    // Only the seconds are counted here. After 59 has been drawn the timer stops and forgets its
    // place, so hours and minutes change only through commands 0x55, and drawing resumes only
    // after a new sub-command 3 and 0x42.
    const int next = gCallTimerSecond + 1;
    if (next < 60) {
        const QByteArray two = PadNumberText(QString::number(next), 2, false).toLatin1();
        memcpy(gTimerSeconds, two.constData(), 2);
        gTimerSeconds[2] = 0;
    } else {
        gCallTimerRunning = 0;
        gCallTimerPlace = 0;
    }
}

void DisplayTimerTick()
{
    if (gClosing.load())
        return;
    gBlinkPhase = gBlinkPhase ? 0 : 1;
    // The phase is 1 on every second tick, which turns the 500 ms tick into one timer step a
    // second.
    if (gCallTimerRunning && gBlinkPhase) {
        CallTimerStep();
        PadLcdLines();
        SetLcdLine(2, LcdRowBytes(1), true);
    }
    if (gClockMarkBlink && gClockMarkColumn != 0 && gClockMarkColumn < gLcdLineLength) {
        LcdBuffer[1][gClockMarkColumn] = gBlinkPhase ? '*' : ' ';
        PadLcdLines();
        SetLcdLine(2, LcdRowBytes(1), true);
    }
    // Runs on every tick outside closing, whether or not anything blinks or counts.
    SilentTickStep();
}

void InstallLcdModel()
{
    SetDisplayHandler(+pbx::DisplaySub::LcdCommands, [](const uint8_t* data, int length) {
        RunLcdCommands(length, data);
        // Padding and showing wait until the whole message has run, so the windows do not get
        // half-drawn lines.
        PadLcdLines();
        SetLcdLine(1, LcdRowBytes(0), true);
        SetLcdLine(2, LcdRowBytes(1), true);
    });
    SetDisplayHandler(+pbx::DisplaySub::VersionLine, [](const uint8_t*, int) {
        memset(LcdBuffer[1], ' ', size_t(gLcdLineLength));
        WriteLcdText(uint8_t(gLcdLine2Start), QByteArray(kVersionLine));
        PadLcdLines();
        SetLcdLine(2, LcdRowBytes(1), true);
    });
}
