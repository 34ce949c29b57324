// The LCD interpreter over tables of command bytes (line types, cursor,
// clear, clock and date, blink), the display tick on a manual clock, the
// line-type switch, and the code page of the PBX's texts.
#include <gtest/gtest.h>

#include <QByteArray>
#include <cstring>
#include <string>
#include <vector>

#include "core/Services.h"
#include "core/UnitCommonProc.h"
#include "core/UnitEventSession.h"
#include "core/UnitGlobals.h"
#include "core/UnitLamp.h"
#include "core/UnitLcd.h"
#include "core/UnitRegisterTimer.h"
#include "core/UnitSessionTimer.h"
#include "platform/Clock.h"

namespace {

// Keeps the last pair of lines handed to the phone window and counts the calls, so a test can tell
// "shown again with the same text" from "not shown".
class LcdWindows : public PhoneWindowServices {
public:
    int ExecuteMessageDlg(const QString&, const QString&, int, bool, int, int) override { return 0; }
    void ShowLcdLines(const QString& a, const QString& b) override
    {
        line1 = a;
        line2 = b;
        ++shown;
    }
    QString line1;
    QString line2;
    int shown = 0;
};

const uint8_t NORMAL = 1;
const uint8_t GRAPHIC = 2;

class Lcd : public ::testing::Test {
protected:
    // The clock must be in place before the timers are rearmed, so that they run on manual time.
    // Both settings are emptied because tests here write them, and a leftover code page would
    // change how texts decode.
    void SetUp() override
    {
        vplat::SetDefaultClock(&clock);
        RearmSessionTimers();
        gPhoneWindowServices = &windows;
        gLcd = {};
        gLcdFields = {};
        SetLcdMetrics(NORMAL);
        WriteSetting(QStringLiteral("LCDLINE_TYPE"), QString());
        WriteSetting(QStringLiteral("PBXCODEPAGE"), QString());
        gClosing = false;
    }
    // The windows and the clock are members of this fixture, so the globals have to let go of them
    // before it is destroyed. The register timer is stopped because a line-type switch leaves it
    // enabled.
    void TearDown() override
    {
        gPhoneWindowServices = nullptr;
        RegisterTimer()->SetEnabled(false);
        vplat::SetDefaultClock(nullptr);
        RearmSessionTimers();
    }
    // Hands all bytes over in one call, so state set by an early command holds for later ones,
    // then pads the rows to full width for the comparison.
    void Run(const std::vector<uint8_t>& bytes)
    {
        RunLcdCommands(int(bytes.size()), bytes.data());
        PadLcdLines();
    }
    static std::string Row(int r) { return LcdRowBytes(r).toStdString(); }

    vplat::ManualClock clock;
    LcdWindows windows;
};

// Pads an expected row to the line's width. The text must not be longer than the width: the
// subtraction is unsigned and would wrap to a huge count.
std::string Line(const std::string& text, int width = 24)
{
    return text + std::string(size_t(width) - text.size(), ' ');
}

// Blank line 1 and 2, then the commands; the rows and cursor after.
struct Case {
    const char* name;
    uint8_t lineType;
    std::vector<uint8_t> commands;
    std::string row0;
    std::string row1;
    int cursor;
};

// Commands are three bytes each. 0x41 with a second byte of 0 clears, and the third byte picks the
// area; 0 is the whole display.
const std::vector<uint8_t> kClearAll = {0x41, 0, 0};

// Joins commands without padding, so a part that is not a multiple of three shifts what follows.
// The "seventh byte ignored" row uses this on purpose: 3 + 3 + 1 bytes leave a lone 0x40 that must
// do nothing.
std::vector<uint8_t> Cat(std::initializer_list<std::vector<uint8_t>> parts)
{
    std::vector<uint8_t> out;
    for (const auto& p : parts)
        out.insert(out.end(), p.begin(), p.end());
    return out;
}

TEST_F(Lcd, CommandTable)
{
    const std::string blank(24, ' ');
    const std::vector<Case> cases = {
        {"two characters", NORMAL, Cat({kClearAll, {0x40, 'A', 'B'}}), Line("AB"), blank, 2},
        {"a zero byte is skipped", NORMAL, Cat({kClearAll, {0x40, 'A', 0}}), Line("A"), blank, 1},
        {"0x84 skips 0 and 0xFF", NORMAL, Cat({kClearAll, {0x84, 0xFF, 'Z'}}), Line("Z"), blank, 1},
        {"last cell takes one character", NORMAL, Cat({kClearAll, {0x43, 0, 47, 0x40, 'A', 'B'}}), blank,
         Line(std::string(23, ' ') + "A"), 48},
        {"cursor beyond the display is dropped", NORMAL, Cat({kClearAll, {0x43, 0, 48, 0x40, 'Q', 0}}),
         Line("Q"), blank, 1},
        {"cursor into line 2", NORMAL, Cat({kClearAll, {0x43, 0, 26, 0x40, 'x', 'y'}}), blank, Line("  xy"),
         28},
        {"graphic cursor into line 2", GRAPHIC, Cat({kClearAll, {0x43, 0, 33, 0x40, 'x', 0}}),
         std::string(32, ' '), Line(" x", 32), 34},
        {"0x80..0x8F writes blanks", NORMAL, Cat({kClearAll, {0x40, 'a', 0, 0x4F, 0x83, 0, 0x40, 'b', 0}}),
         Line("a     b"), blank, 7},
        {"raw mode writes the code", NORMAL, Cat({kClearAll, {0x4F, 0x02, 0x83, 0x4F, 0x01, 0x83}}),
         std::string("\x83") + "     " + std::string(18, ' '), blank, 6},
        {"0x90 and above is nothing", NORMAL, Cat({kClearAll, {0x4F, 0x95, 'k'}}), Line("k"), blank, 1},
        {"backspace blanks", NORMAL, Cat({kClearAll, {0x40, 'a', 'b', 0x40, 'c', 0, 0x41, 2, 0}}), Line("ab"),
         blank, 2},
        {"forward and back", NORMAL, Cat({kClearAll, {0x41, 2, 1, 0x41, 2, 1, 0x41, 2, 0xFF, 0x40, 'm', 0}}),
         Line(" m"), blank, 2},
        {"clear line 1", NORMAL, Cat({kClearAll, {0x40, 'a', 'b', 0x43, 0, 30, 0x40, 'q', 0}, {0x41, 0, 1}}),
         blank, Line("      q"), 0},
        {"clear left of line 2", NORMAL,
         Cat({kClearAll, {0x43, 0, 24}, std::vector<uint8_t>(8 * 3, 0), {0x41, 0, 2}}), blank, blank, 24},
        {"clear right of line 2", NORMAL, Cat({kClearAll, {0x41, 0, 3}}), blank, blank, 36},
        {"graphic clear right", GRAPHIC, Cat({kClearAll, {0x41, 0, 3}}), std::string(32, ' '),
         std::string(32, ' '), 48},
        {"clear mode 7 is dropped", NORMAL, Cat({kClearAll, {0x40, 'a', 0, 0x41, 0, 7}}), Line("a"), blank,
         1},
        {"seventh byte ignored", NORMAL, Cat({kClearAll, {0x40, 'a', 'b', 0x40}}), Line("ab"), blank, 2},
        {"unknown code nothing", NORMAL, Cat({kClearAll, {0x99, 'a', 'b'}}), blank, blank, 0},
        // Clock and date at their places.
        {"clock 4 at place 3", NORMAL, Cat({kClearAll, {0x53, 0x09, 0x30, 0x54, 'P', 'M', 0x41, 4, 3}}),
         blank, std::string(14, ' ') + " 09:30 PM ", 0},
        {"clock 5 at place 1", NORMAL, Cat({kClearAll, {0x53, 0x14, 0x05, 0x41, 5, 1}}), Line(" 14:05 "),
         blank, 0},
        {"clock 6 Korean morning", NORMAL, Cat({kClearAll, {0x53, 0x09, 0x30, 0x54, 'a', 'm', 0x41, 6, 1}}),
         Line(" \xBF\xC0\xC0\xFC 09:30 "), blank, 0},
        {"date 9 at place 1", NORMAL, Cat({kClearAll, {0x51, 0x04, 0x21, 0x50, 0x08, 0x00, 0x41, 9, 1}}),
         Line(" 04/21 `08 "), blank, 0},
        {"date 10 Korean words", NORMAL, Cat({kClearAll, {0x51, 0x04, 0x21, 0x50, 0x08, 0x00, 0x41, 10, 1}}),
         Line(" 08\xB3\xE2 04\xBF\xF9 21\xC0\xCF "), blank, 0},
        {"date 11 day month year", NORMAL,
         Cat({kClearAll, {0x51, 0x04, 0x21, 0x50, 0x08, 0x00, 0x41, 11, 2}}), blank, Line(" 21 APR 08 "), 0},
        {"date 12 month day year", NORMAL,
         Cat({kClearAll, {0x51, 0x12, 0x01, 0x50, 0x09, 0x00, 0x41, 12, 1}}), Line(" DEC 01 09 "), blank, 0},
        {"date 13 weekday", NORMAL, Cat({kClearAll, {0x51, 0x04, 0x21, 0x52, 0x02, 0x00, 0x41, 13, 1}}),
         Line(" 04/21 MON "), blank, 0},
        {"date 14 at place 3", NORMAL, Cat({kClearAll, {0x51, 0x04, 0x21, 0x52, 0x07, 0x00, 0x41, 14, 3}}),
         blank, std::string(12, ' ') + " APR 21 SAT ", 0},
        {"month 13 is dropped", NORMAL, Cat({kClearAll, {0x51, 0x13, 0x21, 0x41, 12, 1}}), blank, blank, 0},
        {"weekday 8 is dropped", NORMAL, Cat({kClearAll, {0x51, 0x01, 0x01, 0x52, 0x08, 0, 0x41, 13, 1}}),
         blank, blank, 0},
        {"month not a number is dropped", NORMAL, Cat({kClearAll, {0x51, 0xBB, 0x21, 0x41, 11, 1}}), blank,
         blank, 0},
        {"place beyond the display", NORMAL, Cat({kClearAll, {0x53, 0x09, 0x30, 0x41, 5, 4, 0x41, 5, 0}}),
         blank, blank, 0},
        {"six digits first character", NORMAL,
         Cat({kClearAll, {0x57, 0x12, 0x34, 0x58, 0x56, 0, 0x41, 15, 5}}), Line("     1"), blank, 0},
        {"four digits first character", NORMAL, Cat({kClearAll, {0x59, 0x98, 0x76, 0x41, 16, 30}}), blank,
         Line("      9"), 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Raw mode, clock and date fields outlive a run, so they are reset for each row; otherwise
        // a row expecting a dropped month could draw an earlier date.
        gLcd = {};
        gLcdFields = {};
        SetLcdMetrics(c.lineType);
        Run(c.commands);
        EXPECT_EQ(Row(0), c.row0);
        EXPECT_EQ(Row(1), c.row1);
        EXPECT_EQ(int(gLcdCursor), c.cursor);
    }
}

TEST_F(Lcd, ClockMarkerBlinksAtItsColumn)
{
    Run(Cat({kClearAll, {0x53, 0x09, 0x30, 0x54, 'P', 'M', 0x41, 4, 3, 0x42, 0x10, 0}}));
    EXPECT_EQ(gClockMarkColumn, 14);
    std::string seen;
    for (int i = 0; i < 4; ++i) {
        DisplayTimerTick();
        seen += char(LcdBuffer[1][14]);
    }
    // The marker toggles with every tick and shows first.
    EXPECT_EQ(seen, "* * ");
    // A clear of line 2's right half ends the marker.
    Run({0x41, 0, 3});
    // Zero stands for no marker. The cleared half starts at column 12 and so includes column 14; a
    // marker left on would draw its star into the blank again.
    EXPECT_EQ(gClockMarkColumn, 0);
    DisplayTimerTick();
    EXPECT_EQ(LcdBuffer[1][14], ' ');
}

TEST_F(Lcd, CallTimerCountsUntilTheMinuteEnds)
{
    // 0x55 and 0x56 set 00:01:58, 0x41 with 3 draws it at place 1, and 0x42 with 0x20 starts it
    // running.
    Run(Cat({kClearAll, {0x55, 0x00, 0x01, 0x56, 0x58, 0, 0x41, 3, 1, 0x42, 0x20, 0}}));
    EXPECT_EQ(Row(0), Line(" 00:01:58 "));
    std::vector<std::string> shown;
    for (int i = 0; i < 6; ++i) {
        DisplayTimerTick();
        shown.push_back(windows.line1.toStdString());
    }
    // Once a second (every other tick): 58 again with the step, then 59,
    // then the timer stands.
    EXPECT_EQ(shown[0], Line(" 00:01:58 "));
    EXPECT_EQ(shown[2], Line(" 00:01:59 "));
    EXPECT_EQ(gCallTimerRunning, 0);
    EXPECT_EQ(Row(0), Line(" 00:01:59 "));
    EXPECT_EQ(shown[5], Line(" 00:01:59 "));
}

TEST_F(Lcd, DisplayMessageShowsBothLines)
{
    InstallEventProcessor();
    gStationId = 0x105;
    std::vector<uint8_t> received(16, 0);
    const std::vector<uint8_t> cmds = Cat({kClearAll, {0x40, 'H', 'i', 0x43, 0, 24, 0x40, 'A', '&'}});
    // Bytes 2 and 3 carry the station, 0x105, which must match gStationId. The commands are 12
    // bytes, so the message length is 14: the element's tag 3, its own length byte and the 12.
    const uint8_t header[] = {0, 0, 1, 5, 0, 2, 160, 0, uint8_t(2 + cmds.size()), 3, uint8_t(cmds.size())};
    received.insert(received.end(), header, header + sizeof header);
    received.insert(received.end(), cmds.begin(), cmds.end());
    ProcessPbxBytes(received.data(), int(received.size()));
    EXPECT_EQ(windows.line1.toStdString(), Line("Hi"));
    EXPECT_EQ(windows.line2.toStdString(), Line("A&"));

    // A data length beyond the message drops it.
    received[16 + 10] = uint8_t(cmds.size() + 1);
    // Index 31 is the 'H' of "Hi". The altered byte makes this message differ from the one already
    // displayed, so an unchanged count means it was dropped and not merely found equal.
    received[16 + 9 + 2 + 4] = 'X';
    const int before = windows.shown;
    ProcessPbxBytes(received.data(), int(received.size()));
    EXPECT_EQ(windows.shown, before);
    gStationId = pbx::kUnassignedStationId;
}

TEST_F(Lcd, WideCharacterSwitchesToGraphicAndReRegisters)
{
    // BF C0 is one double-byte character. Meeting it on a NORMAL display changes the line type to
    // 2 and starts the 100 ms register timer.
    SetLcdLine(1, QByteArray("\xBF\xC0 ok"), true);
    EXPECT_EQ(gLcdLineType, 2u);
    EXPECT_TRUE(RegisterTimer()->Enabled());
    EXPECT_EQ(RegisterTimer()->Interval(), 100);
    // The metrics follow with the next acknowledgement, not now.
    EXPECT_EQ(gLcdLineLength, 24);
}

TEST_F(Lcd, LinesAreDecodedThroughTheCodePage)
{
    // SetUp left the setting empty, so this is the default page.
    EXPECT_EQ(PbxCodePage(), QStringLiteral("CP949"));
    EXPECT_EQ(DecodeLcdText(QByteArray("\xBF\xC0\xC0\xFC 09")), QString::fromUtf8("오전 09"));
    // Half a double-byte character at the line's end.
    EXPECT_EQ(DecodeLcdText(QByteArray("ab\xBF")), QStringLiteral("ab?"));
    WriteSetting(QStringLiteral("PBXCODEPAGE"), QStringLiteral("ISO-8859-1"));
    EXPECT_EQ(DecodeLcdText(QByteArray("caf\xE9")), QString::fromUtf8("café"));
    WriteSetting(QStringLiteral("PBXCODEPAGE"), QStringLiteral("NO-SUCH-PAGE"));
    // An unknown page name does not fail: the bytes come out as Latin-1 would read them.
    EXPECT_EQ(DecodeLcdText(QByteArray("caf\xE9")), QString::fromLatin1("caf\xE9"));
}

TEST_F(Lcd, SilenceReRegistersAndSetsTheLineLamps)
{
    // The two lamps start in different states, so ending up equal shows that the silence set them
    // both.
    SetLamp(24, 0, 1);
    SetLamp(25, 1, 2);
    gSilentTicks = 1;
    for (int i = 0; i < 178; ++i)
        DisplayTimerTick();
    // Counting from 1, 178 ticks reach 179 and nothing happens yet; the next tick acts and starts
    // again at 1.
    EXPECT_EQ(gSilentTicks, 179);
    EXPECT_EQ(memcmp(gLampBitmaps[24], gFlashPatterns[0], 10), 0);
    DisplayTimerTick();
    EXPECT_EQ(gSilentTicks, 1);
    for (int lamp : {24, 25}) {
        EXPECT_EQ(memcmp(gLampBitmaps[lamp], gFlashPatterns[10], 10), 0) << lamp;
        EXPECT_EQ(gLampModes[lamp], 0) << lamp;
    }
}

TEST(LcdText, PadNumberText)
{
    // The last argument picks the side: false pads zeros in front, true behind. An empty text
    // stays empty, and a text longer than the width is not cut.
    EXPECT_EQ(PadNumberText(QStringLiteral("7"), 2, false), QStringLiteral("07"));
    EXPECT_EQ(PadNumberText(QStringLiteral("7"), 3, true), QStringLiteral("700"));
    EXPECT_EQ(PadNumberText(QString(), 2, false), QString());
    EXPECT_EQ(PadNumberText(QStringLiteral("123"), 2, false), QStringLiteral("123"));
}

} // namespace
