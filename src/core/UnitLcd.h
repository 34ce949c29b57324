// The virtual telephone's two-line display: the command interpreter that
// the PBX's LCD messages (display sub-type 3) run through, the date, clock
// and call-timer fields, the 500 ms display tick (call timer, clock marker,
// re-registration after 90 s of silence), and SetLcdLine, which stores a
// line and hands both lines to the windows (PhoneWindowServices::
// ShowLcdLines) as program text.
//
// The buffer and its metrics are TLcdModel in UnitGlobals (LcdBuffer,
// gLcdCursor, gLcdSize, gLcdLineLength, gLcdLine2Start, gLcdLine2Right,
// gLcdHalfLine). Cells hold bytes of the PBX's 8-bit code page ("PBXCODEPAGE"
// of "IPKTS", default "CP949": a double-byte character takes two cells);
// they are decoded only on the way to the windows.
//
// Every index that comes from the PBX (cursor positions, places, clear
// modes, month and weekday numbers) is checked; one out of range drops that
// command with a trace line and the rest of the message still runs.
//
// Threads: everything here runs on the UI thread.
#pragma once
#include <QByteArray>
#include <QString>
#include <cstdint>

// The date, clock and call-timer fields of the display commands, each a
// short text ended by a NUL, and the interpreter's small state. Reset as a
// whole by assignment. UI thread.
struct TLcdFields {
    char year[3] = "00";
    char month[3] = "00";
    char day[3] = "00";
    char weekday[3] = "00"; // 1 Sunday .. 7 Saturday
    char hour[3] = "00";
    char minute[3] = "00";
    char meridiem[3] = {}; // two raw characters ("AM", "PM")
    char timerHours[3] = "00";
    char timerMinutes[3] = "00";
    char timerSeconds[3] = "00";
    char sixDigits[7] = {};
    char fourDigits[5] = {};
    // How command 'O' treats codes 0x80 and above (1: as characters).
    uint8_t rawChars = 0;
    uint8_t callTimerRunning = 0;
    // 1 line 1, 2 left part of line 2, 3 right half of line 2, 0 none.
    uint8_t callTimerPlace = 0;
    uint8_t callTimerSecond = 0;
    uint8_t clockMarkBlink = 0;
    // A line-2 column that blinks '*' (0 none).
    uint8_t clockMarkColumn = 0;
    // Flips on every display tick.
    uint8_t blinkPhase = 0;
};
extern TLcdFields gLcdFields;
inline char (&gLcdYear)[3] = gLcdFields.year;
inline char (&gLcdMonth)[3] = gLcdFields.month;
inline char (&gLcdDay)[3] = gLcdFields.day;
inline char (&gLcdWeekday)[3] = gLcdFields.weekday;
inline char (&gLcdHour)[3] = gLcdFields.hour;
inline char (&gLcdMinute)[3] = gLcdFields.minute;
inline char (&gLcdMeridiem)[3] = gLcdFields.meridiem;
inline char (&gTimerHours)[3] = gLcdFields.timerHours;
inline char (&gTimerMinutes)[3] = gLcdFields.timerMinutes;
inline char (&gTimerSeconds)[3] = gLcdFields.timerSeconds;
inline char (&gLcdSixDigits)[7] = gLcdFields.sixDigits;
inline char (&gLcdFourDigits)[5] = gLcdFields.fourDigits;
inline uint8_t& gLcdRawChars = gLcdFields.rawChars;
inline uint8_t& gCallTimerRunning = gLcdFields.callTimerRunning;
inline uint8_t& gCallTimerPlace = gLcdFields.callTimerPlace;
inline uint8_t& gCallTimerSecond = gLcdFields.callTimerSecond;
inline uint8_t& gClockMarkBlink = gLcdFields.clockMarkBlink;
inline uint8_t& gClockMarkColumn = gLcdFields.clockMarkColumn;
inline uint8_t& gBlinkPhase = gLcdFields.blinkPhase;

// The LCD commands (3 bytes each) of one display message; a trailing group
// of 1 or 2 bytes is ignored.
void RunLcdCommands(int length, const uint8_t* data);
void RunLcdCommand(uint8_t code, uint8_t b1, uint8_t b2);
// Clear modes 0..4; another mode is dropped with a trace line.
void ClearLcd(uint8_t mode);
// At the cursor (which moves on), or at a row 0..2 and column 0..32.
void WriteLcdChar(uint8_t c);
void WriteLcdChar(int row, int column, uint8_t c);
// Copies text into the row of position, never past the line's end; no NUL.
void WriteLcdText(uint8_t position, const QByteArray& text);
// Blanks from each line's NUL to the line length, then a NUL there.
void PadLcdLines();
// Stores line 1 or 2 (at most 32 bytes) and, with show, hands both lines
// to the windows; a byte above 0x80 on a NORMAL display switches it to
// GRAPHIC (a new registration follows).
void SetLcdLine(int line, const QByteArray& text, bool show);
// The two lines as they are, shown again (after the acknowledgement has
// written "ZARO:" and the address into line 1).
void ShowLcdBuffer();
// The 500 ms display tick (nothing while closing).
void DisplayTimerTick();
void CallTimerStep();
// text padded with '0' to width on the right or the left; an empty text or
// one already that wide comes back unchanged.
QString PadNumberText(const QString& text, int width, bool padRight);

// The place formula of the timer, clock and date sub-commands: 1 line 1,
// 2 left half of line 2, 3 right half of line 2 (text right-aligned).
void PlaceLcdText(uint8_t place, const QByteArray& text);

// One row of the buffer (0..2) up to its NUL, as stored.
QByteArray LcdRowBytes(int row);
// PBX text bytes (the LCD's code page) to the program's text; bytes the
// code page cannot decode are shown as '?'.
QString DecodeLcdText(const QByteArray& bytes);
// The code page the PBX's texts are in ("PBXCODEPAGE", default "CP949").
QString PbxCodePage();

// Registers the display sub-types 3 (LCD commands) and 8 (version line)
// with the event processor. Called by InstallKeyTelephone.
void InstallLcdModel();
