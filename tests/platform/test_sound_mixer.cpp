// The mixer layer: the line tree built from tables of fake cards, device
// lists with names and indexes, volume and mute round trips over raw
// ranges, recording lists, refusals, change notices, and the real ALSA
// paths (PCM through a file plugin of a config the test writes; the mixer
// on the snd-dummy card when it can be had).
#include "common/TestEnv.h"
#include "platform/SoundDevice.h"
#include "platform/SoundMixer.h"
#include "platform/WavFile.h"
#include "platform/WaveMixer.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QFileInfo>

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <poll.h>
#include <unistd.h>

using namespace vplat;

namespace {

// Tests the mixer and wave-device layer first on a fake backend whose cards are plain tables, then
// on real ALSA. Small builders compose element and card values, FakeMixer::SetCards installs them,
// and a device opened afterwards is either flattened into one line of text and compared with an
// expected tree, or written to and checked against the raw element state. The cards must be
// installed before the device is opened, so tests that change cards open again and look up their
// controls anew. The chosen backend is shared by the whole process: the fixture selects the fake
// one, and the ALSA tests switch back to it when they finish.
FakeMixerElement Playback(const char* name, int channels, long max, bool withSwitch = true)
{
    FakeMixerElement e;
    e.name = name;
    e.channels = channels;
    e.playbackVolume = max > 0;
    e.playbackMax = max;
    e.playbackSwitch = withSwitch;
    return e;
}

// Takes the element by value and adds the recording side, so one element can carry both
// directions: Capture(Playback("Mic", 1, 31), 15, true, true) keeps playbackMax 31 and gains
// captureMax 15. A max of 0 means a capture switch without a volume.
FakeMixerElement Capture(FakeMixerElement e, long max, bool withSwitch, bool exclusive = false)
{
    e.captureVolume = max > 0;
    e.captureMax = max;
    e.captureSwitch = withSwitch;
    e.captureExclusive = exclusive;
    return e;
}

// Sets neither a volume nor a switch, which makes it the base for elements that only record and
// for enumerated lists.
FakeMixerElement Named(const char* name, int channels = 2)
{
    FakeMixerElement e;
    e.name = name;
    e.channels = channels;
    return e;
}

// The order of the items matters: it becomes the order of the sources below the recording line and
// of the values in a mux write.
FakeMixerElement Enum(const char* name, std::vector<std::string> items)
{
    FakeMixerElement e = Named(name, 1);
    e.enumItems = std::move(items);
    e.enumCapture = true;
    return e;
}

// Device names are derived from the card name and a number that starts at 0 on each card, as in
// "First Card Analog 1". With outs or ins at 0 the card has no line for that direction, so the
// tree loses that destination.
FakeSoundCard Card(const char* name, std::vector<FakeMixerElement> elements, int outs = 1, int ins = 1)
{
    FakeSoundCard c;
    c.name = name;
    for (int i = 0; i < outs; ++i)
        c.outputs.push_back(std::string(name) + " Analog " + std::to_string(i));
    for (int i = 0; i < ins; ++i)
        c.inputs.push_back(std::string(name) + " Capture " + std::to_string(i));
    c.elements = std::move(elements);
    return c;
}

// A volume is written "v" when one value serves the whole line and "V" when its channels can
// differ. An unknown type becomes "?", so it shows up as a mismatch in the tree instead of
// vanishing from it.
const char* ControlTag(const MixerControl& c)
{
    switch (c.type) {
    case kMixerControlVolume:
        return c.flags & kMixerControlUniform ? "v" : "V";
    case kMixerControlMute:
        return "M";
    case kMixerControlMux:
        return "MUX";
    case kMixerControlMixer:
        return "MIXER";
    }
    return "?";
}

// Keeps the order LineControls returns, so the expected strings pin that order as well as the set
// of controls.
std::string Controls(MixerDevice& d, uint32_t lineId)
{
    std::vector<MixerControl> cs;
    EXPECT_TRUE(d.LineControls(lineId, &cs));
    std::string s = "[";
    for (auto& c : cs) {
        // The text starts as "[", so a length above 1 means a control has been written already and
        // a comma is due.
        if (s.size() > 1)
            s += ",";
        s += ControlTag(c);
        // List controls carry their number of items: a mux over three sources reads "MUX3".
        if (c.flags & kMixerControlMultiple)
            s += std::to_string(c.multipleItems);
    }
    return s + "]";
}

// The whole tree as one line of text: name(type)[controls]{sources} per destination.
std::string Describe(MixerDevice& d)
{
    std::string s;
    for (uint32_t i = 0; i < d.Caps().destinations; ++i) {
        MixerLine dest;
        EXPECT_TRUE(d.DestinationLine(i, &dest));
        EXPECT_EQ(dest.lineId, i);
        if (!s.empty())
            s += " | ";
        char type[16];
        // Component types are printed in hex, as they stand in the expected trees: 0x1008 gives
        // "1008". Even a full 32-bit value needs only eight digits and the terminator, so the
        // buffer is large enough.
        std::snprintf(type, sizeof type, "%x", dest.componentType);
        s += dest.name + "(" + type + ")" + Controls(d, dest.lineId) + "{";
        for (uint32_t j = 0; j < dest.connections; ++j) {
            MixerLine src;
            EXPECT_TRUE(d.SourceLine(i, j, &src));
            // A source id holds the source's number, counted from 1, in the upper half and the
            // destination in the lower half: the second source of destination 1 is 0x20001.
            // Counting from 1 keeps source ids apart from destination ids, whose upper half is
            // zero.
            EXPECT_EQ(src.lineId, ((j + 1) << 16) | i);
            EXPECT_TRUE(src.flags & kMixerLineSource);
            std::snprintf(type, sizeof type, "%x", src.componentType);
            s += (j ? " " : "") + src.name + "(" + type + ")" + Controls(d, src.lineId);
        }
        s += "}";
    }
    return s;
}

// Clears the fake state before and after a test, so neither cards nor forced failures carry over
// to the next one.
class SoundMixerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A fatal failure in SetUp keeps the test body from running, so no test of this fixture
        // goes on with another backend by mistake.
        ASSERT_TRUE(SelectSoundBackend("fake"));
        FakeSound::Reset();
    }
    void TearDown() override { FakeSound::Reset(); }

    // A failed open is recorded with the backend's message, but the test continues and the caller
    // receives null. The table test therefore asserts on the pointer before using it.
    static std::unique_ptr<MixerDevice> Open(int index = 0)
    {
        std::string err;
        auto d = OpenMixerDevice(index, &err);
        EXPECT_NE(d, nullptr) << err;
        return d;
    }
    // The first control of a type on a line.
    static MixerControl ControlOf(MixerDevice& d, uint32_t lineId, uint32_t type)
    {
        // If the line has no such control, the failure names the line id and the type, and the
        // caller gets a default-constructed control.
        MixerControl c;
        EXPECT_TRUE(d.LineControlByType(lineId, type, &c)) << lineId << " " << type;
        return c;
    }
};

// The trees show which element feeds which line. A "Master" gives the destination its own
// controls, and "Headphone" and "Speaker" beside it are not listed; without a master the "Speaker"
// takes that place, while a lone "PCM" stays a source and leaves the destination bare. Capture
// switches in an exclusive group make a MUX, independent ones a MIXER, and capture volumes without
// switches make no list at all. "Beep" with a maximum of 0 has only its mute.
TEST_F(SoundMixerTest, LineTreeFromCardTables)
{
    struct Case {
        const char* what;
        FakeSoundCard card;
        const char* tree;
    } cases[] = {
        {"codec with an input source list",
         Card("HDA",
              {Playback("Master", 2, 87), Playback("Headphone", 2, 87), Playback("Speaker", 2, 87),
               Playback("PCM", 2, 255), Playback("Front Mic Boost", 2, 3, false), Playback("Mic", 1, 31),
               Playback("Beep", 1, 0), Capture(Named("Capture"), 63, true),
               Enum("Input Source", {"Mic", "Front Mic", "Line"})}),
         "Master Volume(4)[V,M]{PCM(1008)[V,M] Mic(1003)[v,M] Beep(1007)[M]}"
         " | Recording Control(7)[V,M,MUX3]{Mic(1003)[] Front Mic(1003)[] Line(1002)[]}"},
        {"capture switches of one exclusive group",
         Card("AC97",
              {Playback("Master", 2, 31), Playback("PCM", 2, 31),
               Capture(Playback("Line", 2, 31), 0, true, true), Capture(Playback("CD", 2, 31), 0, true, true),
               Capture(Playback("Mic", 1, 31), 15, true, true), Capture(Named("Capture"), 15, true)}),
         "Master Volume(4)[V,M]{PCM(1008)[V,M] Line(1002)[V,M] CD(1005)[V,M] Mic(1003)[v,M]}"
         " | Recording Control(7)[V,M,MUX3]{Line(1002)[] CD(1005)[] Mic(1003)[v]}"},
        {"capture switches that mix",
         Card("Mixing", {Capture(Named("Line"), 0, true), Capture(Named("Mic", 1), 31, true)}, 0, 1),
         "Recording Control(7)[MIXER2]{Line(1002)[] Mic(1003)[v]}"},
        {"USB headset: a PCM and a microphone",
         Card("Headset", {Playback("PCM", 2, 100), Capture(Named("Mic", 1), 16, true)}),
         "Master Volume(4)[]{PCM(1008)[V,M]} | Recording Control(7)[MIXER1]{Mic(1003)[v]}"},
        {"capture volumes only",
         Card("Volumes", {Capture(Named("Mic", 1), 31, false), Capture(Named("Aux"), 31, false)}),
         "Master Volume(4)[]{} | Recording Control(7)[]{Mic(1003)[v] Aux(1009)[V]}"},
        {"HDMI: digital switches only",
         Card("HDMI", {Playback("IEC958", 1, 0), Playback("IEC958 1", 1, 0)}, 2, 0), "Master Volume(4)[]{}"},
        {"a microphone without controls", Card("Mic only", {}, 0, 1), "Recording Control(7)[]{}"},
        {"speaker as the master, second elements numbered",
         Card("Laptop",
              {Playback("Speaker", 2, 64), Playback("PCM", 2, 255),
               [] {
                   // A second element of the same name differs only in its index; the tree must
                   // show it as "PCM 1" beside the plain "PCM".
                   auto e = Playback("PCM", 2, 255);
                   e.index = 1;
                   return e;
               }()},
              1, 0),
         "Master Volume(4)[V,M]{PCM(1008)[V,M] PCM 1(1008)[V,M]}"},
    };
    for (auto& c : cases) {
        // Replaces the whole set of cards, so index 0 is the card of this case. It has to come
        // before Open, because the line tree reflects the card as it is at opening.
        FakeMixer::SetCards({c.card});
        auto d = Open();
        ASSERT_NE(d, nullptr) << c.what;
        EXPECT_EQ(Describe(*d), c.tree) << c.what;
    }
}

// Without a table the fake card follows the device counts: no devices means no mixer, and
// otherwise there is one mixer with one destination per direction in use, however many devices
// that direction has. Two outputs and one input give 2 lines, two inputs alone give 1.
TEST_F(SoundMixerTest, DefaultFakeCardFollowsTheCountedDevices)
{
    struct Case {
        int outs, ins;
        int mixers, lines;
    } cases[] = {{0, 0, 0, 0}, {1, 0, 1, 1}, {0, 2, 1, 1}, {2, 1, 1, 2}};
    for (auto& c : cases) {
        FakeSound::SetDeviceCounts(c.outs, c.ins);
        EXPECT_EQ(MixerDeviceCount(), c.mixers);
        // With no card there is nothing to open, and Open would record the null as a failure, so
        // this case ends here.
        if (c.mixers == 0) {
            EXPECT_EQ(OpenMixerDevice(0), nullptr);
            continue;
        }
        auto d = Open();
        EXPECT_EQ(int(d->Caps().destinations), c.lines);
        EXPECT_EQ(d->Caps().productName, "Fake Sound Card");
        // The product name is what ties a wave device to the mixer of its card, so both sides have
        // to report the same text.
        for (auto& dev : SoundOutputDevices())
            EXPECT_EQ(dev.productName, d->Caps().productName);
    }
}

// Device indexes run on across cards: the first card has two outputs, so the second card's only
// output is number 2. Product names are cut to 31 characters, while device names keep their full
// length.
TEST_F(SoundMixerTest, DeviceListsWithNamesIndexesAndProductNames)
{
    FakeSoundCard first = Card("First Card", {Playback("Master", 2, 31)}, 2, 1);
    first.manufacturerId = 1;
    first.productId = 7;
    first.driverVersion = 0x0105;
    FakeSoundCard second = Card("A card whose name runs past thirty-one characters", {}, 1, 2);
    FakeMixer::SetCards({first, second});

    auto outs = SoundOutputDevices();
    auto ins = SoundInputDevices();
    // The table below indexes into these lists, so their sizes are asserted first: 2 + 1 outputs
    // and 1 + 2 inputs.
    ASSERT_EQ(outs.size(), 3u);
    ASSERT_EQ(ins.size(), 3u);
    // The rows refer to the two lists by reference instead of copying them, so outs and ins have
    // to stay alive and unchanged while the table is in use.
    const struct {
        const std::vector<SoundDeviceInfo>& list;
        size_t i;
        const char* name;
        const char* product;
        int card;
    } rows[] = {
        {outs, 0, "First Card Analog 0", "First Card", 0},
        {outs, 1, "First Card Analog 1", "First Card", 0},
        {outs, 2, "A card whose name runs past thirty-one characters Analog 0",
         "A card whose name runs past thi", 1},
        {ins, 0, "First Card Capture 0", "First Card", 0},
        {ins, 2, "A card whose name runs past thirty-one characters Capture 1",
         "A card whose name runs past thi", 1},
    };
    for (auto& r : rows) {
        EXPECT_EQ(r.list[r.i].index, int(r.i));
        EXPECT_EQ(r.list[r.i].name, r.name);
        EXPECT_EQ(r.list[r.i].productName, r.product);
        EXPECT_EQ(r.list[r.i].card, r.card);
    }
    ASSERT_EQ(MixerDeviceCount(), 2);
    MixerCaps caps;
    ASSERT_TRUE(MixerDeviceCaps(0, &caps));
    EXPECT_EQ(caps.productName, "First Card");
    EXPECT_EQ(caps.manufacturerId, 1);
    EXPECT_EQ(caps.productId, 7);
    EXPECT_EQ(caps.driverVersion, 0x0105u);
    EXPECT_EQ(caps.destinations, 2u);
    ASSERT_TRUE(MixerDeviceCaps(1, &caps));
    EXPECT_EQ(caps.productName, outs[2].productName); // the mixer of a wave device is found by name
    // With two mixers, 2 is the first index past the end; it and a negative index are refused
    // rather than clamped.
    EXPECT_FALSE(MixerDeviceCaps(2, &caps));
    EXPECT_FALSE(MixerDeviceCaps(-1, &caps));
    // Each open device has its own handle.
    auto a = Open(0), b = Open(0);
    // Two opens of the same card must stay distinguishable, even though their Index is the same.
    EXPECT_NE(a->Handle(), b->Handle());
    EXPECT_EQ(a->Index(), 0);
}

// Writes levels 0 to 10 on the 0..65535 control scale, lets them pass through the driver's raw
// range and expects the same level back, even where the raw range has only eleven steps.
TEST_F(SoundMixerTest, LevelsReadBackOnEveryRawRange)
{
    // Raw ranges as drivers have them, negative ones included.
    const long ranges[][2] = {{0, 10}, {0, 31}, {0, 87}, {0, 127}, {0, 255}, {-6400, 0}, {0, 65535}};
    for (auto& r : ranges) {
        auto e = Playback("Master", 2, r[1]);
        // Playback() turns the volume on only for a maximum above 0, so the range -6400..0 would
        // come out without one. It is therefore set by hand here, together with the lower end.
        e.playbackVolume = true;
        e.playbackMin = r[0];
        FakeMixer::SetCards({Card("Range", {e})});
        auto d = Open();
        const MixerControl vol = ControlOf(*d, 0, kMixerControlVolume);
        EXPECT_EQ(vol.maximum, 65535);
        for (int level = 0; level <= 10; ++level) {
            ASSERT_TRUE(d->SetValues(vol.controlId, 1, {MixerLevelValue(level)}));
            long raw = 0;
            // Reads channel 1, although a single value was written: one value has to reach both
            // channels of the stereo element.
            ASSERT_TRUE(FakeMixer::ElementVolume(0, "Master", false, 1, &raw));
            EXPECT_GE(raw, r[0]);
            EXPECT_LE(raw, r[1]);
            std::vector<int32_t> v;
            ASSERT_TRUE(d->GetValues(vol.controlId, 1, &v));
            ASSERT_EQ(v.size(), 1u);
            // Adding 5 makes up for a value truncated by less than one: 6553, just below a tenth
            // of 65535, still gives (65530 + 5) / 65535 = 1. The level has to survive coarse
            // ranges too. On a linear 0..31 scale raw 9 is 19026, which reads as level 2, while
            // raw 10 is 21140 and reads as 3, so a write of level 3 may not land on the lower
            // step.
            EXPECT_EQ((v[0] * 10 + 5) / 65535, level) << r[0] << ".." << r[1] << " level " << level;
        }
        // The ends are the raw range's ends; out-of-range values are clamped.
        ASSERT_TRUE(d->SetValues(vol.controlId, 1, {70000}));
        long raw = 0;
        FakeMixer::ElementVolume(0, "Master", false, 0, &raw);
        EXPECT_EQ(raw, r[1]);
        ASSERT_TRUE(d->SetValues(vol.controlId, 1, {-5}));
        FakeMixer::ElementVolume(0, "Master", false, 0, &raw);
        EXPECT_EQ(raw, r[0]);
    }
    // On a range of 65535 steps every value comes back as written.
    FakeMixer::SetCards({Card("Fine", {Playback("Master", 1, 65535)})});
    auto d = Open();
    const MixerControl vol = ControlOf(*d, 0, kMixerControlVolume);
    // Both ends, their direct neighbours and values in between: 1 and 65534 would expose a
    // conversion that rounds towards the ends, and 13107 is exactly a fifth of the scale.
    for (int32_t value : {0, 1, 13107, 32767, 65534, 65535}) {
        std::vector<int32_t> v;
        ASSERT_TRUE(d->SetValues(vol.controlId, 1, {value}));
        ASSERT_TRUE(d->GetValues(vol.controlId, 1, &v));
        EXPECT_EQ(v[0], value);
    }
}

// A stereo control takes either one value for the whole line or one per channel; a mono control
// takes only one. The mono "Mic" is there for that contrast.
TEST_F(SoundMixerTest, StereoVolumesByChannelAndRefusedChannelCounts)
{
    FakeMixer::SetCards({Card("Stereo", {Playback("Master", 2, 100), Playback("Mic", 1, 100)})});
    auto d = Open();
    const MixerControl vol = ControlOf(*d, 0, kMixerControlVolume);
    EXPECT_FALSE(vol.flags & kMixerControlUniform);
    // Full scale on the left and zero on the right must arrive as raw 100 and 0, which shows that
    // the channels are neither swapped nor averaged.
    ASSERT_TRUE(d->SetValues(vol.controlId, 2, {65535, 0}));
    long left = 0, right = 0;
    FakeMixer::ElementVolume(0, "Master", false, 0, &left);
    FakeMixer::ElementVolume(0, "Master", false, 1, &right);
    EXPECT_EQ(left, 100);
    EXPECT_EQ(right, 0);
    std::vector<int32_t> v;
    ASSERT_TRUE(d->GetValues(vol.controlId, 2, &v));
    EXPECT_EQ(v, (std::vector<int32_t>{65535, 0}));
    ASSERT_TRUE(d->GetValues(vol.controlId, 1, &v)); // one value: the larger
    EXPECT_EQ(v, std::vector<int32_t>{65535});
    // Channel counts other than 1 and the line's, and value counts that do not fit, are refused.
    EXPECT_FALSE(d->GetValues(vol.controlId, 3, &v));
    // The count says two channels but only one value is given, so the write is refused as a whole.
    EXPECT_FALSE(d->SetValues(vol.controlId, 2, {1}));
    // "Master" supplies the destination's controls, which makes "Mic" the first source of
    // destination 0, with the id 0x10000.
    const MixerControl micVol = ControlOf(*d, (1u << 16) | 0, kMixerControlVolume);
    EXPECT_TRUE(micVol.flags & kMixerControlUniform);
    EXPECT_FALSE(d->SetValues(micVol.controlId, 2, {1, 2}));
    // Unknown controls and lines.
    EXPECT_FALSE(d->GetValues(0, 1, &v));
    EXPECT_FALSE(d->GetValues(9999, 1, &v));
    MixerLine line;
    std::vector<MixerControl> cs;
    EXPECT_FALSE(d->DestinationLine(5, &line));
    EXPECT_FALSE(d->SourceLine(0, 9, &line));
    // The lower half names an existing destination, but there is no ninth source below it, so both
    // halves of an id have to be valid.
    EXPECT_FALSE(d->LineById((9u << 16) | 0, &line));
    EXPECT_FALSE(d->LineControls(77, &cs));
    // Looks a line up by its kind instead of its id. The card has a microphone and no CD element,
    // so the same search for a CD fails below.
    EXPECT_TRUE(d->LineByComponentType(kMixerSrcMicrophone, &line));
    EXPECT_EQ(line.name, "Mic");
    EXPECT_FALSE(d->LineByComponentType(kMixerSrcCompactDisc, &line));
}

// The mute control is the inverse of the element's switch and covers the channels together: it
// reads 1 only when both are off, and writing it sets both.
TEST_F(SoundMixerTest, MuteIsTheSwitchOffOnEveryChannel)
{
    FakeMixer::SetCards({Card("Mute", {Playback("Master", 2, 31)})});
    auto d = Open();
    const MixerControl mute = ControlOf(*d, 0, kMixerControlMute);
    EXPECT_TRUE(mute.flags & kMixerControlUniform);
    std::vector<int32_t> v;
    ASSERT_TRUE(d->GetValues(mute.controlId, 1, &v));
    EXPECT_EQ(v, std::vector<int32_t>{0}); // switches start on: sounding
    ASSERT_TRUE(d->SetValues(mute.controlId, 1, {1}));
    // Starts as true, so the check below passes only if the call really stores the off state.
    bool on = true;
    for (int ch = 0; ch < 2; ++ch) {
        ASSERT_TRUE(FakeMixer::ElementSwitch(0, "Master", false, ch, &on));
        EXPECT_FALSE(on) << ch;
    }
    // One channel sounding again: the line is not muted.
    FakeMixer::SetElementSwitch(0, "Master", false, 1, true);
    ASSERT_TRUE(d->GetValues(mute.controlId, 1, &v));
    EXPECT_EQ(v, std::vector<int32_t>{0});
    // The line already reads as not muted because channel 1 is on, yet channel 0 is still off. The
    // write therefore has to reach the switches even though the value read back would not change.
    ASSERT_TRUE(d->SetValues(mute.controlId, 1, {0}));
    FakeMixer::ElementSwitch(0, "Master", false, 0, &on);
    EXPECT_TRUE(on);
}

// Goes through the three kinds of recording list: an enumerated element, an exclusive group of
// capture switches and a set of independent ones. They share one interface of one value per
// source, but only the last accepts an empty selection.
TEST_F(SoundMixerTest, RecordingListsSelectTheirSources)
{
    // An enumerated source list: one item, never none.
    FakeMixer::SetCards({Card(
        "Enum", {Capture(Named("Capture"), 63, true), Enum("Input Source", {"Mic", "Line", "CD"})}, 0, 1)});
    auto d = Open();
    MixerControl mux = ControlOf(*d, 0, kMixerControlMux);
    std::vector<MixerListItem> items;
    ASSERT_TRUE(d->ListItems(mux.controlId, &items));
    ASSERT_EQ(items.size(), 3u);
    EXPECT_EQ(items[1].name, "Line");
    EXPECT_EQ(items[1].componentType, kMixerSrcLine);
    // The card has no outputs, so the recording line is destination 0, and the second item belongs
    // to source number 2 below it: 0x20000.
    EXPECT_EQ(items[1].lineId, (2u << 16) | 0);
    std::vector<int32_t> v;
    ASSERT_TRUE(d->GetValues(mux.controlId, 1, &v));
    EXPECT_EQ(v, (std::vector<int32_t>{1, 0, 0}));
    // The position of the 1 is the item number: {0, 0, 1} has to set the element to item 2, "CD".
    ASSERT_TRUE(d->SetValues(mux.controlId, 1, {0, 0, 1}));
    int item = -1;
    FakeMixer::ElementEnumItem(0, "Input Source", &item);
    EXPECT_EQ(item, 2);
    EXPECT_FALSE(d->SetValues(mux.controlId, 1, {0, 0, 0}));
    EXPECT_FALSE(d->SetValues(mux.controlId, 1, {1, 0})); // one value per item
    // Read again after the two refused writes: the item is still 2, so a refusal leaves the
    // selection as it was.
    FakeMixer::ElementEnumItem(0, "Input Source", &item);
    EXPECT_EQ(item, 2);
    // A volume control has no items, so asking it for a list fails instead of giving an empty one.
    EXPECT_FALSE(d->ListItems(ControlOf(*d, 0, kMixerControlVolume).controlId, &items));

    // An exclusive group of capture switches: selecting one drops the others.
    FakeMixer::SetCards({Card("Group",
                              {Capture(Named("Line"), 0, true, true), Capture(Named("Mic"), 0, true, true),
                               Capture(Named("CD"), 0, true, true)},
                              0, 1)});
    // Assigning closes the device of the former card. Control ids belong to the tree of the device
    // they came from, hence the new lookup after each open.
    d = Open();
    mux = ControlOf(*d, 0, kMixerControlMux);
    ASSERT_TRUE(d->SetValues(mux.controlId, 1, {0, 1, 0}));
    ASSERT_TRUE(d->GetValues(mux.controlId, 1, &v));
    EXPECT_EQ(v, (std::vector<int32_t>{0, 1, 0}));

    // A mixing list: any set of sources.
    FakeMixer::SetCards(
        {Card("Mix", {Capture(Named("Line"), 0, true), Capture(Named("Mic"), 0, true)}, 0, 1)});
    d = Open();
    const MixerControl mixer = ControlOf(*d, 0, kMixerControlMixer);
    // Switching off the last source is allowed here, unlike with the enumerated list above, which
    // refuses all zeros.
    ASSERT_TRUE(d->SetValues(mixer.controlId, 1, {0, 0}));
    ASSERT_TRUE(d->GetValues(mixer.controlId, 1, &v));
    EXPECT_EQ(v, (std::vector<int32_t>{0, 0}));
    ASSERT_TRUE(d->SetValues(mixer.controlId, 1, {1, 1}));
    ASSERT_TRUE(d->GetValues(mixer.controlId, 1, &v));
    EXPECT_EQ(v, (std::vector<int32_t>{1, 1}));
}

// Reads what the device's descriptors have, as the owner's event loop would.
std::vector<std::pair<MixerChange, uint32_t>> Pending(MixerDevice& d)
{
    std::vector<std::pair<MixerChange, uint32_t>> got;
    // Polls with a timeout of 0, so it never waits. A descriptor without an event, or a poll
    // error, ends the function with an empty list before any callback is installed.
    for (int fd : d.PollDescriptors()) {
        pollfd p{fd, POLLIN, 0};
        if (poll(&p, 1, 0) != 1)
            return got;
    }
    // The callback writes into the local list by reference. It is therefore taken out again before
    // the function returns; left in place, a later HandleEvents would write through a dangling
    // reference.
    d.SetChangeCallback([&](MixerChange k, uint32_t id) { got.emplace_back(k, id); });
    d.HandleEvents();
    d.SetChangeCallback(nullptr);
    return got;
}

TEST_F(SoundMixerTest, ChangesReachEveryOpenDeviceOfTheCard)
{
    FakeMixer::SetCards({Card("Notes", {Playback("Master", 2, 31), Playback("PCM", 2, 31)}),
                         Card("Other", {Playback("Master", 2, 31)})});
    // Two devices on the same card and one on another, to show that a change reaches both of the
    // first and stays away from the third.
    auto a = Open(0), b = Open(0), other = Open(1);
    ASSERT_FALSE(a->PollDescriptors().empty());
    const MixerControl masterVol = ControlOf(*a, 0, kMixerControlVolume);
    const MixerControl masterMute = ControlOf(*a, 0, kMixerControlMute);
    const MixerControl pcmVol = ControlOf(*a, 1u << 16, kMixerControlVolume);
    // Nothing may be pending before the first write; otherwise the notices checked below could be
    // leftovers from opening.
    EXPECT_TRUE(Pending(*b).empty());

    ASSERT_TRUE(a->SetValues(pcmVol.controlId, 1, {1000}));
    auto got = Pending(*b);
    ASSERT_FALSE(got.empty());
    for (auto& [kind, id] : got) {
        // A write may give several notices, so their number is left open; what counts is that they
        // are about controls and that none names the master's volume.
        EXPECT_EQ(kind, MixerChange::Control);
        EXPECT_NE(id, masterVol.controlId); // only the PCM element's controls
    }
    EXPECT_FALSE(Pending(*a).empty()); // the writer hears of it too
    EXPECT_TRUE(Pending(*other).empty());

    // Another program moves the master: both of its controls are named.
    ASSERT_TRUE(FakeMixer::SetElementVolume(0, "Master", false, 0, 5));
    got = Pending(*b);
    std::vector<uint32_t> ids;
    for (auto& [kind, id] : got)
        ids.push_back(id);
    // Compares the order too: the volume comes before the mute, as in the line's control list. The
    // fake moves only the volume, but the notice is about the element, so both of its controls are
    // named.
    EXPECT_EQ(ids, (std::vector<uint32_t>{masterVol.controlId, masterMute.controlId}));
    // Empties the writer's own queue, so that the next read from this device holds the removal and
    // nothing older.
    Pending(*a);

    // An element that goes away: its line changes and its controls are refused.
    ASSERT_TRUE(FakeMixer::RemoveElement(0, "PCM"));
    got = Pending(*a);
    // Exactly one notice: the vanished line is reported once, with no extra notices for its
    // controls.
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0], std::make_pair(MixerChange::Line, uint32_t(1u << 16)));
    std::vector<int32_t> v;
    EXPECT_FALSE(a->GetValues(pcmVol.controlId, 1, &v));
    // The id was valid when it was looked up, so a device has to check that the element still
    // exists on each use. The master's ids on the same device keep working.
    EXPECT_FALSE(a->SetValues(pcmVol.controlId, 1, {0}));
    EXPECT_TRUE(a->GetValues(masterVol.controlId, 1, &v));
    // A device opened now has no PCM source.
    auto fresh = Open(0);
    // The card still has its input, so the recording line stays, without controls or sources.
    EXPECT_EQ(Describe(*fresh), "Master Volume(4)[V,M]{} | Recording Control(7)[]{}");
}

// A forced failure must come back as null with a message, and the caps query has to fail with it.
// Once the failure is lifted, opening works again without setting up the card anew.
TEST_F(SoundMixerTest, OpenFailuresAreReported)
{
    FakeMixer::SetCards({Card("Flaky", {})});
    FakeMixer::FailOpen(true);
    std::string err;
    EXPECT_EQ(OpenMixerDevice(0, &err), nullptr);
    EXPECT_FALSE(err.empty());
    MixerCaps caps;
    EXPECT_FALSE(MixerDeviceCaps(0, &caps));
    FakeMixer::FailOpen(false);
    // The error argument may be left out, as here.
    EXPECT_NE(OpenMixerDevice(0), nullptr);
    EXPECT_EQ(OpenMixerDevice(1, &err), nullptr);
    EXPECT_EQ(err, "no such mixer device");
}

// ---- real ALSA ----------------------------------------------------------

// The process's ALSA configuration becomes one file of the test's.
class AlsaConfig {
public:
    // Writes the text into a fresh folder, remembers the former setting and points the environment
    // variable at the new file. The object has to exist before the first ALSA device is opened and
    // outlive the last one.
    explicit AlsaConfig(const std::string& text)
    {
        m_path = (vtest::MakeTempFolder("alsa") + "/asoundrc").toStdString();
        // The unnamed stream is destroyed at the end of this statement, so the text is flushed and
        // the file closed before ALSA can be pointed at it.
        std::ofstream(m_path) << text;
        // The pointer leads into the environment, which setenv may change, so the text is copied
        // before the variable is set.
        const char* old = std::getenv("ALSA_CONFIG_PATH");
        m_had = old != nullptr;
        if (old)
            m_old = old;
        setenv("ALSA_CONFIG_PATH", m_path.c_str(), 1);
    }
    ~AlsaConfig()
    {
        // A variable that was unset must be unset again, not left as an empty string; m_had keeps
        // the two cases apart.
        if (m_had)
            setenv("ALSA_CONFIG_PATH", m_old.c_str(), 1);
        else
            unsetenv("ALSA_CONFIG_PATH");
    }

private:
    std::string m_path, m_old;
    bool m_had = false;
};

// Puts the samples together from byte pairs, low byte first: E8 03 becomes 0x03E8 = 1000. A
// missing file gives an empty list, and an odd last byte is dropped.
std::vector<int16_t> RawSamples(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    // The extra parentheses around the first iterator keep the line from being read as a function
    // declaration.
    std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::vector<int16_t> s(bytes.size() / 2);
    // Going through uint8_t stops a low byte of 0x80 or more from being sign-extended, which would
    // overwrite the high byte with ones.
    for (size_t i = 0; i < s.size(); ++i)
        s[i] = int16_t(uint16_t(uint8_t(bytes[2 * i])) | uint16_t(uint8_t(bytes[2 * i + 1])) << 8);
    return s;
}

// Needs no sound hardware: ALSA's file plugin sits on the null device, copies what is played into
// one file and takes captured samples from another.
TEST(RealAlsa, PcmPlaybackAndCaptureThroughAFilePlugin)
{
    const std::string dir = vtest::MakeTempFolder("pcm").toStdString();
    const std::string outFile = dir + "/played.raw", inFile = dir + "/mic.raw";
    // The microphone's samples: a ramp the capture must give back.
    {
        std::ofstream mic(inFile, std::ios::binary);
        for (int i = 0; i < 16000; ++i) {
            // The ramp restarts after 2000 samples and is stored low byte first, so 1999 goes out
            // as CF 07. A lost or doubled sample breaks the ramp at a known position.
            const int16_t v = int16_t(i % 2000);
            mic.put(char(v & 0xFF)).put(char((v >> 8) & 0xFF));
        }
    }
    AlsaConfig config("pcm.!default {\n  type file\n  slave.pcm { type null }\n  file \"" + outFile
                      + "\"\n  infile \"" + inFile + "\"\n  format \"raw\"\n}\n");
    ASSERT_TRUE(SelectSoundBackend("alsa"));

    // Playback: what is written reaches the file whole and in order.
    std::string err;
    auto out = OpenSoundOutput(kDefaultSoundDevice, {16000, 1, 10}, &err);
    ASSERT_NE(out, nullptr) << err;
    std::vector<int16_t> pcm(8000);
    // Values run from 1000 to 1699 and are never 0, so silence in front of the data or a gap
    // within it cannot pass for the signal.
    for (size_t i = 0; i < pcm.size(); ++i)
        pcm[i] = int16_t(1000 + i % 700);
    ASSERT_TRUE(out->Write(pcm.data(), pcm.size(), 1));
    // Waits for the queued samples to be played before stopping; a stop in the middle could cut
    // off the end that is compared below.
    EXPECT_TRUE(out->WaitIdle(5000));
    out->Stop();
    // The output is destroyed first, so the file is read only after the device is gone.
    out.reset();
    auto played = RawSamples(outFile);
    // The file may hold more than was written, so only the beginning is compared, and the length
    // check keeps std::equal inside the list.
    ASSERT_GE(played.size(), pcm.size());
    EXPECT_TRUE(std::equal(pcm.begin(), pcm.end(), played.begin()));

    // Capture: the periods come from the plugin's input file.
    auto in = OpenSoundInput(kDefaultSoundDevice, {16000, 1, 10}, &err);
    ASSERT_NE(in, nullptr) << err;
    // Guards the list between the capture callback and the waiting test, which may run on
    // different threads.
    std::mutex m;
    std::vector<int16_t> got;
    ASSERT_TRUE(in->Start([&](const int16_t* p, size_t n) {
        std::lock_guard<std::mutex> lock(m);
        got.insert(got.end(), p, p + n);
    }));
    EXPECT_TRUE(vtest::WaitUntil([&] {
        std::lock_guard<std::mutex> lock(m);
        return got.size() >= 4000;
    }));
    // The list is read without the lock from here on, which relies on no callback running after
    // Stop.
    in->Stop();
    ASSERT_GE(got.size(), 4000u);
    for (size_t i = 0; i < 4000; ++i)
        ASSERT_EQ(got[i], int16_t(i % 2000)) << i;

    // The wave mixer on the default device: a wave file mixed to 48 kHz stereo.
    std::remove(outFile.c_str());
    const std::string wav = dir + "/tone.wav";
    {
        // The writer has its own scope, so it is destroyed before the mixer opens the file.
        WavWriter w;
        ASSERT_TRUE(w.Open(wav, 48000, 1));
        // 4800 mono frames at 48 kHz are a tenth of a second; the constant 3000 makes the result
        // easy to check after mixing.
        std::vector<int16_t> tone(4800, 3000);
        ASSERT_TRUE(w.Write(tone.data(), tone.size()));
    }
    {
        TWaveMix mix;
        ASSERT_TRUE(mix.Activate(true));
        const auto wave = mix.OpenWave(wav);
        ASSERT_NE(wave, 0u);
        ASSERT_TRUE(mix.Play(0, wave, 0, kWaveMixQueue));
        // 4800 frames times 2 channels times 2 bytes are 19200 bytes, or the 9600 samples checked
        // below. Waiting inside this scope keeps the mixer alive until they have been written.
        EXPECT_TRUE(
            vtest::WaitUntil([&] { return QFileInfo(QString::fromStdString(outFile)).size() >= 19200; }));
    }
    played = RawSamples(outFile);
    ASSERT_GE(played.size(), 9600u);
    EXPECT_EQ(played[0], 3000);
    EXPECT_EQ(played[9599], 3000); // frame 4799, right
    ASSERT_TRUE(SelectSoundBackend("fake"));
}

// The mixer paths on a real kernel card: snd-dummy, loaded when it can be.
bool HaveDummyCard(std::string* why)
{
    // Reads the list anew on each call, so the second call sees a card that modprobe has just
    // added.
    auto listed = [] {
        QFile f("/proc/asound/cards");
        return f.open(QIODevice::ReadOnly) && f.readAll().contains("Dummy");
    };
    if (listed())
        return true;
    // Checks the cheap reasons first, so that a skipped test names what is lacking instead of
    // reporting a general modprobe failure.
    if (geteuid() != 0) {
        *why = "snd-dummy is not loaded and loading it needs root";
        return false;
    }
    if (!QFileInfo::exists("/sbin/modprobe") && !QFileInfo::exists("/usr/sbin/modprobe")) {
        *why = "snd-dummy is not loaded and there is no modprobe here";
        return false;
    }
    // A successful exit status is not enough; the card must also appear in the list. If the
    // command fails, the list is not read again.
    if (std::system("modprobe snd-dummy >/dev/null 2>&1") != 0 || !listed()) {
        *why = "modprobe snd-dummy failed (no kernel modules in this machine)";
        return false;
    }
    return true;
}

TEST(RealAlsa, MixerOfTheDummyCard)
{
    ASSERT_TRUE(SelectSoundBackend("alsa"));
    // Whatever the machine has, enumeration is consistent with opening.
    const int count = MixerDeviceCount();
    // The count itself is the first index past the end, so opening it must fail on a machine with
    // any number of cards, including none.
    EXPECT_EQ(OpenMixerDevice(count), nullptr);
    std::string why;
    if (!HaveDummyCard(&why)) {
        // GTEST_SKIP leaves the function, so the fake backend has to be restored before it.
        ASSERT_TRUE(SelectSoundBackend("fake"));
        GTEST_SKIP() << "skipped: " << why;
    }
    int index = -1;
    // The count is asked for again because the card may have been loaded since the first call. The
    // loop stops at the first match, and an index still at -1 fails the check below.
    for (int i = 0; i < MixerDeviceCount() && index < 0; ++i) {
        MixerCaps caps;
        if (MixerDeviceCaps(i, &caps) && caps.productName == "Dummy")
            index = i;
    }
    ASSERT_GE(index, 0);
    auto d = OpenMixerDevice(index);
    ASSERT_NE(d, nullptr);
    MixerLine dest;
    ASSERT_TRUE(d->DestinationLine(0, &dest));
    EXPECT_EQ(dest.componentType, kMixerDstSpeakers);
    // The first volume control anywhere: a level and a mute come back.
    for (uint32_t s = 0; s <= dest.connections; ++s) {
        const uint32_t lineId = s == 0 ? 0 : (s << 16);
        MixerControl c;
        if (!d->LineControlByType(lineId, kMixerControlVolume, &c))
            continue;
        // A middle value, then both ends; the same rounding as in the fake range test turns the
        // value back into a level.
        for (int level : {3, 10, 0}) {
            std::vector<int32_t> v;
            ASSERT_TRUE(d->SetValues(c.controlId, 1, {MixerLevelValue(level)}));
            ASSERT_TRUE(d->GetValues(c.controlId, 1, &v));
            EXPECT_EQ((v[0] * 10 + 5) / 65535, level);
        }
        break;
    }
    ASSERT_TRUE(SelectSoundBackend("fake"));
}

} // namespace
