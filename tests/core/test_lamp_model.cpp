// The lamp model: every flash pattern over its 80 steps, the lit modes of
// the lamp byte, the special lamps, the repaint cache, and the lamp
// messages through the event processor.
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <string>
#include <vector>

#include "core/Services.h"
#include "core/UnitEventSession.h"
#include "core/UnitGlobals.h"
#include "core/UnitLamp.h"

namespace {

// Keeps each repaint in the order it was asked for, so a test can tell which lamps were painted
// and also that none were.
class LampWindows : public PhoneWindowServices {
public:
    int ExecuteMessageDlg(const QString&, const QString&, int, bool, int, int) override { return 0; }
    void ShowLamp(int lamp, uint8_t state) override { calls.push_back({lamp, state}); }
    struct Call {
        int lamp;
        uint8_t state;
    };
    std::vector<Call> calls;
};

class Lamps : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The tests rely on this reset to begin at step 0 with nothing painted yet: the first step
        // then repaints every lamp, and 79 steps lead to step 79.
        LedTable = {};
        gSpeakerOn = false;
        gPhoneWindowServices = &windows;
    }
    void TearDown() override { gPhoneWindowServices = nullptr; }

    // The lamp's display state over one whole cycle, as '1' lit, '.' dark.
    std::string Cycle(int lamp)
    {
        std::string s;
        for (int i = 0; i < kFlashSteps; ++i) {
            // The state is read before the step, so character i belongs to step i. After
            // kFlashSteps steps the counter is back where it began.
            s += LampState(lamp) == kLampDark ? '.' : '1';
            LampBlinkStep();
        }
        return s;
    }

    LampWindows windows;
};

// Builds a pattern from run lengths: {10 lit, 10 dark} repeated 4 times gives 80 characters. The
// runs times the repeat must add up to 80 to match a cycle.
std::string Runs(std::initializer_list<std::pair<int, char>> runs, int repeat = 1)
{
    std::string one;
    for (const auto& r : runs)
        one += std::string(size_t(r.first), r.second);
    std::string s;
    for (int i = 0; i < repeat; ++i)
        s += one;
    return s;
}

// For patterns of single lit steps: {0, 3} with period 10 gives "1..1......" eight times. Each
// step must be below the period, and the period must divide 80, or the result runs past the cycle.
std::string LitAt(std::initializer_list<int> steps, int period)
{
    std::string s(size_t(period), '.');
    for (int st : steps)
        s[size_t(st)] = '1';
    std::string out;
    while (out.size() < kFlashSteps)
        out += s;
    return out;
}

TEST_F(Lamps, EveryFlashPatternOverItsEightySteps)
{
    // Pattern 5's dark runs ending at steps 39 and 79 are one step long.
    std::string p5;
    // Each half is six runs of 3 lit and 3 dark, 36 steps, then 3 lit and 1 dark, which makes 40.
    for (int half = 0; half < 2; ++half)
        p5 += Runs({{3, '1'}, {3, '.'}}, 6) + Runs({{3, '1'}, {1, '.'}});
    // This one is easier to give by its dark steps: it starts fully lit, and the same eleven steps
    // go dark in each half.
    std::string p13(80, '1');
    for (int base : {0, 40})
        for (int s : {1, 2, 4, 11, 13, 20, 21, 23, 30, 31, 33})
            p13[size_t(base + s)] = '.';
    // The position in this array is the pattern number given to SetLamp, so the order of the
    // entries matters.
    const std::array<std::string, kFlashPatternCount> expected = {
        std::string(80, '.'),
        std::string(80, '1'),
        Runs({{20, '1'}, {20, '.'}}, 2),
        Runs({{10, '1'}, {10, '.'}}, 4),
        Runs({{5, '1'}, {2, '.'}, {5, '1'}, {2, '.'}, {5, '1'}, {1, '.'}, {20, '1'}}, 2),
        p5,
        Runs({{3, '1'}, {3, '.'}, {3, '1'}, {3, '.'}, {3, '1'}, {25, '.'}}, 2),
        Runs({{2, '1'}, {2, '.'}}, 20),
        LitAt({1, 4, 6}, 20),
        Runs({{40, '1'}, {40, '.'}}),
        Runs({{5, '1'}, {5, '.'}}, 8),
        Runs({{5, '1'}, {5, '.'}, {5, '1'}, {5, '.'}, {5, '1'}, {55, '.'}}),
        Runs({{7, '1'}, {6, '.'}, {7, '1'}, {20, '.'}}, 2),
        p13,
        LitAt({0, 3}, 10),
    };
    for (int p = 0; p < kFlashPatternCount; ++p) {
        SCOPED_TRACE(p);
        LedTable = {};
        // Clearing the table in each round also brings the step back to 0, so the cycle starts at
        // the pattern's first step.
        SetLamp(5, uint8_t(p), 1);
        EXPECT_EQ(Cycle(5), expected[size_t(p)]);
    }
}

TEST_F(Lamps, LampByteChoosesModeAndPattern)
{
    struct Case {
        uint8_t byte;
        uint8_t litState;
        const char* first20;
    };
    // The upper bits choose the mode and the lower ones the pattern: 0xE3 is mode 1 with pattern
    // 3, ten steps lit and ten dark, and 0x21 is mode 2 with pattern 1, steadily lit. Both 0x01
    // and 0x41 give mode 0.
    const Case cases[] = {
        {0xE3, 1, "1111111111.........."}, {0x21, 2, "11111111111111111111"},
        {0x01, 0, "11111111111111111111"}, {0x00, 0, "...................."},
        {0xE0, 1, "...................."}, {0x41, 0, "11111111111111111111"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(int(c.byte));
        LedTable = {};
        uint8_t data[kLampCount] = {};
        data[7] = c.byte;
        ApplyLampMessage(kLampCount, data);
        std::string seen;
        for (int i = 0; i < 20; ++i) {
            const uint8_t s = LampState(7);
            // A lamp lit in mode 0 has state 0, so dark has to be tested against kLampDark and not
            // against zero.
            if (s != kLampDark) {
                EXPECT_EQ(s, c.litState);
            }
            seen += s == kLampDark ? '.' : '1';
            LampBlinkStep();
        }
        EXPECT_EQ(seen, c.first20);
    }
}

TEST_F(Lamps, SpeakerVolumeAndFixedLamps)
{
    uint8_t data[kLampCount] = {};
    gCoLineSeized = true;
    gCoCallActive = true;
    data[36] = 0x01;
    data[33] = 0xE2;
    data[38] = 0x2A;
    data[23] = 0xE5;
    // Some lamps also drive other state: 36 sets gSpeakerOn, 33 sets gLed33On, and the byte for 23
    // is saved. Lamp 38 does not follow the usual split: 0x2A gives it pattern 3 and mode 0.
    ApplyLampMessage(kLampCount, data);
    EXPECT_TRUE(gSpeakerOn);
    EXPECT_TRUE(gLed33On.load());
    EXPECT_EQ(gLamp23Saved, 0xE5);
    EXPECT_EQ(memcmp(gLampBitmaps[38], gFlashPatterns[3], 10), 0);
    EXPECT_EQ(gLampModes[38], 0);
    EXPECT_TRUE(gCoCallActive);

    data[36] = 0x00;
    data[33] = 0x00;
    data[38] = 0x00;
    // With these three lamps off, the call flags set above are cleared too; gCoCallActive had
    // survived the first message, in which they were lit.
    ApplyLampMessage(kLampCount, data);
    EXPECT_FALSE(gSpeakerOn);
    EXPECT_FALSE(gLed33On.load());
    EXPECT_FALSE(gCoCallActive);
    EXPECT_FALSE(gCoLineSeized);
    EXPECT_EQ(memcmp(gLampBitmaps[38], gFlashPatterns[0], 10), 0);
    // Lamp 38 keeps mode 0 whatever SetLamp is given.
    SetLamp(38, 1, 2);
    EXPECT_EQ(gLampModes[38], 0);
}

TEST_F(Lamps, ShortMessageChangesOnlyItsLamps)
{
    uint8_t data[kLampCount] = {};
    data[60] = 0x21;
    ApplyLampMessage(kLampCount, data);
    uint8_t shorter[kLampCount] = {};
    shorter[0] = 0x01;
    // The count, not the array, sets the limit: lamps 0 to 9 are updated. The array holds 0 for
    // lamp 60, which would turn it dark if it were read.
    ApplyLampMessage(10, shorter);
    EXPECT_EQ(memcmp(gLampBitmaps[0], gFlashPatterns[1], 10), 0);
    EXPECT_EQ(memcmp(gLampBitmaps[60], gFlashPatterns[1], 10), 0);
    EXPECT_EQ(gLampModes[60], 2);
}

TEST_F(Lamps, OutOfRangeIndexesAreDropped)
{
    SetLamp(5, 1, 1);
    // Pattern 15 is one past the last. The whole call is dropped, so the mode stays 1 as well and
    // does not become 2.
    SetLamp(5, 15, 2);
    EXPECT_EQ(memcmp(gLampBitmaps[5], gFlashPatterns[1], 10), 0);
    EXPECT_EQ(gLampModes[5], 1);
    SetLamp(72, 1, 1); // beyond the table: nothing to write, no crash
    uint8_t data[kLampCount] = {};
    data[5] = 0xEF;
    ApplyLampMessage(kLampCount, data);
    EXPECT_EQ(gLampModes[5], 1);
}

TEST_F(Lamps, RepaintOnlyOnChangeAndAllAfterReset)
{
    LampBlinkStep();
    EXPECT_EQ(windows.calls.size(), size_t(kLampCount));
    for (const auto& c : windows.calls)
        EXPECT_EQ(c.state, kLampDark);
    windows.calls.clear();
    LampBlinkStep();
    EXPECT_TRUE(windows.calls.empty());
    // Lamp 24 changes from dark to lit in mode 0, so exactly one call is expected, with state 0.
    // The other lamps match what was last painted and are skipped.
    SetLamp(24, 1, 0);
    LampBlinkStep();
    ASSERT_EQ(windows.calls.size(), 1u);
    EXPECT_EQ(windows.calls[0].lamp, 24);
    EXPECT_EQ(windows.calls[0].state, 0);
    windows.calls.clear();
    RepaintAllLamps();
    LampBlinkStep();
    EXPECT_EQ(windows.calls.size(), size_t(kLampCount));
}

TEST_F(Lamps, LampLitInModeZeroBeforeTheFirstStepIsPainted)
{
    // Mode 0 lit is state 0: the first step must still paint it.
    SetLamp(24, 1, 0);
    LampBlinkStep();
    // The first step paints the lamps in index order, which is why calls[24] below can be taken as
    // lamp 24.
    ASSERT_EQ(windows.calls.size(), size_t(kLampCount));
    EXPECT_EQ(windows.calls[24].lamp, 24);
    EXPECT_EQ(windows.calls[24].state, 0);
}

TEST_F(Lamps, StepsWrapAtEighty)
{
    // Pattern 9 is lit for steps 0 to 39 and dark for 40 to 79, so a lit lamp after the 80th step
    // confirms the return to the start.
    SetLamp(3, 9, 1);
    for (int i = 0; i < 79; ++i)
        LampBlinkStep();
    EXPECT_EQ(gLampStep, 79);
    LampBlinkStep();
    EXPECT_EQ(gLampStep, 0);
    EXPECT_EQ(LampState(3), 1);
}

// Received message bytes: queue header, then the message.
std::vector<uint8_t> Received(uint32_t station, uint8_t type, const std::vector<uint8_t>& area)
{
    std::vector<uint8_t> m(16, 0);
    // The station number and the area length go high byte first: 0x105 is sent as 0, 0, 1, 5. The
    // length has two bytes, so an area must stay below 65536 bytes.
    const uint8_t h[] = {uint8_t(station >> 24),
                         uint8_t(station >> 16),
                         uint8_t(station >> 8),
                         uint8_t(station),
                         0,
                         2,
                         type,
                         uint8_t(area.size() >> 8),
                         uint8_t(area.size())};
    m.insert(m.end(), h, h + 9);
    m.insert(m.end(), area.begin(), area.end());
    return m;
}

TEST_F(Lamps, MessagesThroughTheEventProcessor)
{
    // The fixture does not install the processor, so this test has to do it before it delivers any
    // bytes.
    InstallEventProcessor();
    gStationId = 0x105;
    // Display sub-type 2: lamp bytes from lamp 0.
    std::vector<uint8_t> area = {2, 30};
    // Two leading bytes and 30 lamp bytes make 32, so the byte for lamp n is area[2 + n].
    area.resize(32, 0);
    area[2 + 23] = 0x23;
    area[2 + 27] = 0xE1;
    auto m = Received(0x105, 160, area);
    ProcessPbxBytes(m.data(), int(m.size()));
    EXPECT_EQ(gLampModes[27], 1);
    EXPECT_EQ(gLampCopy[27], 0xE1);
    EXPECT_EQ(gLamp23Saved, 0x23);

    // Type 4: message waiting blinks lamp 23, its end restores it.
    m = Received(0x105, 4, {0, 1});
    ProcessPbxBytes(m.data(), int(m.size()));
    EXPECT_EQ(memcmp(gLampBitmaps[23], gFlashPatterns[10], 10), 0);
    EXPECT_EQ(gLampModes[23], 1);
    m = Received(0x105, 4, {0, 0});
    ProcessPbxBytes(m.data(), int(m.size()));
    // The saved byte 0x23 comes back as pattern 3 and mode 2, in place of the blinking pattern 10
    // in mode 1.
    EXPECT_EQ(memcmp(gLampBitmaps[23], gFlashPatterns[3], 10), 0);
    EXPECT_EQ(gLampModes[23], 2);

    // Type 161: lamps by flex number; slot 30 owns lamp 54.
    memset(gFlexNumbers, 0, sizeof gFlexNumbers);
    // A flex number is eight digits without a closing zero, so exactly eight bytes are copied.
    memcpy(gFlexNumbers[30], "00002031", 8);
    // Element 53 holds 18 bytes, two entries of a lamp byte and eight digits each. The second
    // number, all nines, is in no slot and must be passed over.
    std::vector<uint8_t> table = {53,  18,   0x21, '0', '0', '0', '0', '2', '0', '3',
                                  '1', 0x01, '9',  '9', '9', '9', '9', '9', '9', '9'};
    // The message is addressed to station 0 and not to 0x105, and is still carried out.
    m = Received(0, 161, table);
    ProcessPbxBytes(m.data(), int(m.size()));
    EXPECT_EQ(gLampCopy[54], 0x21);
    EXPECT_EQ(gLampModes[54], 2);
    // Listing the own station id leaves the lamps alone.
    std::vector<uint8_t> excluded = {54, 4, 0, 0, 1, 5};
    // The lamp byte is changed from 0x21 to 0xE1, so that lamp 54 would show it if the exclusion
    // in element 54 were missed.
    table[2] = 0xE1;
    excluded.insert(excluded.end(), table.begin(), table.end());
    m = Received(0, 161, excluded);
    ProcessPbxBytes(m.data(), int(m.size()));
    EXPECT_EQ(gLampCopy[54], 0x21);
    // TearDown does not restore the station number, so the test does it itself.
    gStationId = pbx::kUnassignedStationId;
}

TEST(ByteOrder, ReverseBytes)
{
    const uint8_t src[4] = {1, 2, 3, 4};
    uint8_t dst[4] = {};
    ReverseBytes(dst, src, 4);
    EXPECT_EQ(dst[0], 4);
    EXPECT_EQ(dst[3], 1);
}

} // namespace
