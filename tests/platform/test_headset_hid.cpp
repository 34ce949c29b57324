// HID report descriptors and reports of telephony headsets: the fields a
// descriptor gives (report ids, variable and array fields, padding, usage
// ranges, pushed globals, long items, damage), the control states of input
// reports, the lamp output reports, and the control events of changes.
#include <gtest/gtest.h>

#include <vector>

#include "platform/Headset.h"

using namespace vplat;

namespace {

using Bytes = std::vector<uint8_t>;

// Hook switch, flash and phone mute as bits of report 1, padded to a byte;
// the off-hook, mute and ring lamps as bits of output report 2.
const Bytes kWithIds = {0x05, 0x0B, 0x09, 0x05, 0xA1, 0x01, // telephony page, headset, application
                        0x85, 0x01, 0x15, 0x00, 0x25, 0x01, // report 1, logical 0..1
                        0x09, 0x20, 0x09, 0x21, 0x09, 0x2F, // hook switch, flash, phone mute
                        0x75, 0x01, 0x95, 0x03, 0x81, 0x02, // 3 bits, input (data, variable)
                        0x95, 0x05, 0x81, 0x01,             // 5 bits of padding
                        0x05, 0x08, 0x85, 0x02,             // LED page, report 2
                        0x09, 0x17, 0x09, 0x09, 0x09, 0x18, // off-hook, mute, ring
                        0x95, 0x03, 0x91, 0x02, 0x95, 0x05, 0x91, 0x01, // output, padding
                        0xC0};

// No report ids; one byte naming the pressed button (1 hook switch, 2 flash,
// 3 programmable), a long item and a usage range for the lamps, with a
// pushed and popped global.
const Bytes kArray = {0x05, 0x0B, 0x09, 0x05, 0xA1, 0x01, 0x15, 0x01, 0x25, 0x03,             // logical 1..3
                      0x09, 0x20, 0x09, 0x21, 0x09, 0x07, 0x75, 0x08, 0x95, 0x01, 0x81, 0x00, // array input
                      0xFE, 0x02, 0x10, 0xAA, 0xBB,                                           // long item
                      0xA4, 0x05, 0x08, 0x15, 0x00, 0x25, 0x01, 0x75, 0x01, 0x95, 0x02,       // push; LEDs
                      0x19, 0x17, 0x29, 0x18, 0x91, 0x02,       // off-hook..ring
                      0xB4, 0x75, 0x06, 0x95, 0x01, 0x91, 0x01, // pop; padding
                      0xC0};

TEST(HeadsetHid, DescriptorsGiveTheirFields)
{
    const HidLayout a = ParseReportDescriptor(kWithIds.data(), kWithIds.size());
    EXPECT_TRUE(a.reportIds);
    ASSERT_EQ(a.inputs.size(), 1u) << "padding is no field";
    EXPECT_EQ(a.inputs[0].reportId, 1);
    EXPECT_EQ(a.inputs[0].count, 3);
    EXPECT_FALSE(a.inputs[0].array);
    EXPECT_EQ(a.inputs[0].usages, (std::vector<uint32_t>{kUsageHookSwitch, kUsageFlash, kUsagePhoneMute}));
    EXPECT_TRUE(a.HasOutput(kUsageLedRing));
    EXPECT_EQ(a.OutputBytes(2), 1);

    const HidLayout b = ParseReportDescriptor(kArray.data(), kArray.size());
    EXPECT_FALSE(b.reportIds);
    ASSERT_EQ(b.inputs.size(), 1u);
    EXPECT_TRUE(b.inputs[0].array);
    EXPECT_EQ(b.inputs[0].logicalMin, 1);
    EXPECT_TRUE(b.HasInput(kUsageProgrammable));
    ASSERT_EQ(b.outputs.size(), 1u);
    EXPECT_EQ(b.outputs[0].usages, (std::vector<uint32_t>{kUsageLedOffHook, kUsageLedRing}));
    EXPECT_FALSE(b.HasOutput(kUsageLedMute));

    // Cut inside the output items: the input field is kept; cut inside an
    // item's data: what came before stays.
    const HidLayout cut = ParseReportDescriptor(kWithIds.data(), 30);
    EXPECT_EQ(cut.inputs.size(), 1u);
    EXPECT_TRUE(cut.outputs.empty());
    const HidLayout torn = ParseReportDescriptor(kWithIds.data(), 23);
    EXPECT_TRUE(torn.inputs.empty());
    const Bytes longAtEnd = {0x05, 0x0B, 0xFE, 0x40};
    EXPECT_TRUE(ParseReportDescriptor(longAtEnd.data(), longAtEnd.size()).inputs.empty());
    EXPECT_TRUE(ParseReportDescriptor(nullptr, 0).inputs.empty());
}

TEST(HeadsetHid, InputReportsGiveTheControlStates)
{
    const HidLayout a = ParseReportDescriptor(kWithIds.data(), kWithIds.size());
    const HidLayout b = ParseReportDescriptor(kArray.data(), kArray.size());
    const struct {
        const HidLayout* layout;
        Bytes report;
        bool known;
        std::vector<uint32_t> on; // the usages reported on
        size_t reported;
    } cases[] = {
        {&a, {0x01, 0x01}, true, {kUsageHookSwitch}, 3},
        {&a, {0x01, 0x06}, true, {kUsageFlash, kUsagePhoneMute}, 3},
        {&a, {0x01, 0xF8}, true, {}, 3},  // padding bits set
        {&a, {0x02, 0x01}, false, {}, 0}, // not an input report
        {&a, {0x01}, false, {}, 0},       // too short
        {&a, {}, false, {}, 0},
        {&b, {0x02}, true, {kUsageFlash}, 3},
        {&b, {0x03}, true, {kUsageProgrammable}, 3},
        {&b, {0x00}, true, {}, 3}, // nothing pressed
        {&b, {0x09}, true, {}, 3}, // outside the list
    };
    for (const auto& c : cases) {
        std::vector<UsageState> states;
        EXPECT_EQ(DecodeInputReport(*c.layout, c.report.data(), c.report.size(), states), c.known)
            << testing::PrintToString(c.report);
        EXPECT_EQ(states.size(), c.reported) << testing::PrintToString(c.report);
        std::vector<uint32_t> on;
        for (const UsageState& s : states)
            if (s.on)
                on.push_back(s.usage);
        EXPECT_EQ(on, c.on) << testing::PrintToString(c.report);
    }
}

TEST(HeadsetHid, LampReportsKeepTheOtherLamps)
{
    const HidLayout a = ParseReportDescriptor(kWithIds.data(), kWithIds.size());
    EXPECT_EQ(EncodeOutputReport(a, kUsageLedMute, true, {{kUsageLedOffHook, true}}), (Bytes{0x02, 0x03}));
    EXPECT_EQ(
        EncodeOutputReport(a, kUsageLedOffHook, false, {{kUsageLedOffHook, true}, {kUsageLedRing, true}}),
        (Bytes{0x02, 0x04}));
    EXPECT_TRUE(EncodeOutputReport(a, kUsageHookSwitch, true, {}).empty()) << "an input is no lamp";
    const HidLayout b = ParseReportDescriptor(kArray.data(), kArray.size());
    EXPECT_EQ(EncodeOutputReport(b, kUsageLedRing, true, {}), (Bytes{0x00, 0x02})) << "id 0 first";
    EXPECT_TRUE(EncodeOutputReport(b, kUsageLedMute, true, {}).empty());
}

TEST(HeadsetHid, ChangesBecomeControlEventsOnce)
{
    HeadsetInputTracker tracker;
    std::vector<std::pair<HeadsetControl, bool>> events;
    auto input = [&](HeadsetControl c, bool down) { events.emplace_back(c, down); };
    tracker.Apply({{kUsageHookSwitch, true}, {kUsageFlash, false}}, input);
    tracker.Apply({{kUsageHookSwitch, true}, {kUsageFlash, false}}, input); // repeated report
    tracker.Apply({{kUsageHookSwitch, true}, {kUsageFlash, true}}, input);
    tracker.Apply({{kUsageFlash, false}}, input); // a report without the hook switch
    tracker.Apply({{kUsageHookSwitch, false}, {0x000B00FF, true}}, input);
    using C = HeadsetControl;
    EXPECT_EQ(events,
              (std::vector<std::pair<C, bool>>{
                  {C::HookSwitch, true}, {C::Flash, true}, {C::Flash, false}, {C::HookSwitch, false}}));
    tracker.Reset();
    events.clear();
    tracker.Apply({{kUsageHookSwitch, false}}, input);
    EXPECT_TRUE(events.empty()) << "up is the state before any report";
}

TEST(HeadsetHid, TheFakeIsChosenOnlyByName)
{
    ForgetHeadsetChoice();
    unsetenv("VOCANTRA_HEADSET");
    EXPECT_NE(CurrentHeadsetBackendName(), "fake");
    ASSERT_TRUE(SelectHeadsetBackend("fake"));
    EXPECT_EQ(CurrentHeadsetBackendName(), "fake");
    EXPECT_FALSE(SelectHeadsetBackend("no such headset"));
    ForgetHeadsetChoice();
}

} // namespace
