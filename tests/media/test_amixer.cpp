// TAudioMixer on the fake mixer: creation and selection, the name tables,
// the line lists, volume and mute round trips with what the system did,
// refused indexes, the recording lists, and change notices through the
// event loop.
#include "common/TestEnv.h"
#include "media/AMixer.h"
#include "platform/SoundDevice.h"
#include "platform/SoundMixer.h"

#include <gtest/gtest.h>

using namespace vplat;

namespace {

// A bare element can do nothing yet: the callers switch on the volumes, switches or item list that
// a test needs.
FakeMixerElement Element(const char* name, int channels)
{
    FakeMixerElement e;
    e.name = name;
    e.channels = channels;
    return e;
}

FakeMixerElement Playback(const char* name, int channels, long max, bool withSwitch = true)
{
    FakeMixerElement e = Element(name, channels);
    // A maximum of 0 means no volume at all, which is how Beep becomes an element with only a
    // switch.
    e.playbackVolume = max > 0;
    e.playbackMax = max;
    e.playbackSwitch = withSwitch;
    return e;
}

// The counts of outputs and inputs decide which destinations a card offers: with no outputs, as
// for Gamma, only the recording side is left, and with no inputs, as for Beta, only playback.
FakeSoundCard Card(const std::string& name, std::vector<FakeMixerElement> elements, int outs = 1, int ins = 1)
{
    FakeSoundCard c;
    c.name = name;
    for (int i = 0; i < outs; ++i)
        c.outputs.push_back(name + " out");
    for (int i = 0; i < ins; ++i)
        c.inputs.push_back(name + " in");
    c.elements = std::move(elements);
    return c;
}

// A codec: Master, PCM, a Beep that only switches; Capture with an input
// source list of Mic and Line, and a Mic capture volume.
FakeSoundCard Codec(const std::string& name = "Codec")
{
    // The ranges 87, 255, 63 and 31 all differ, so a level scaled with another element's range
    // shows up as a wrong raw value.
    FakeMixerElement capture = Element("Capture", 2);
    capture.captureVolume = capture.captureSwitch = true;
    capture.captureMax = 63;
    FakeMixerElement source = Element("Input Source", 1);
    source.enumItems = {"Mic", "Line"};
    source.enumCapture = true;
    FakeMixerElement mic = Element("Mic", 1);
    mic.captureVolume = true;
    mic.captureMax = 31;
    return Card(
        name,
        {Playback("Master", 2, 87), Playback("PCM", 2, 255), Playback("Beep", 1, 0), capture, source, mic});
}

// Reads the fake's own state past the component under test. A failed lookup is reported with the
// element's name and returns -1, which no expected level equals.
long Raw(const char* element, int channel = 0, bool capture = false, int card = 0)
{
    long v = -1;
    EXPECT_TRUE(FakeMixer::ElementVolume(card, element, capture, channel, &v)) << element;
    return v;
}

// Reads the playback switch, where true means that sound passes, so it is the opposite of the
// component's mute.
bool On(const char* element, int channel = 0, int card = 0)
{
    bool on = false;
    EXPECT_TRUE(FakeMixer::ElementSwitch(card, element, false, channel, &on)) << element;
    return on;
}

// The index counts within the codec's list: 0 is Mic and 1 is Line.
int Item()
{
    int item = -1;
    EXPECT_TRUE(FakeMixer::ElementEnumItem(0, "Input Source", &item));
    return item;
}

class AudioMixerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A failed assertion here keeps the test body from running, so no test goes on with
        // another backend.
        ASSERT_TRUE(SelectSoundBackend("fake"));
        FakeSound::Reset();
    }
    void TearDown() override { FakeSound::Reset(); }
};

TEST_F(AudioMixerTest, NoMixerDevice)
{
    FakeSound::SetDeviceCounts(0, 0);
    TAudioMixer mixer;
    EXPECT_EQ(mixer.MixerCount(), 0);
    EXPECT_EQ(mixer.MixerId(), -1);
    EXPECT_EQ(mixer.NumberOfLine(), 0); // start-up: no sound card
    EXPECT_EQ(mixer.Destinations(), nullptr);
    // An unknown name gives 0, the same number as the first mixer, even when there is no mixer.
    EXPECT_EQ(mixer.FindMixerByName("Fake Sound Card"), 0);
    EXPECT_EQ(mixer.WaveInDeviceCount(), 0);
    // The text starts filled so that the check proves the call emptied it.
    QString name = "x";
    mixer.WaveInDeviceName(-1, name);
    EXPECT_TRUE(name.isEmpty());
    mixer.SetMixerId(0);
    EXPECT_EQ(mixer.MixerId(), -1);
    // Starts as true to show that a refused GetMute still writes false to its argument.
    bool mute = true;
    EXPECT_FALSE(mixer.SetVolume(0, -1, 100, -1, 0));
    EXPECT_FALSE(mixer.GetMute(0, -1, mute));
    EXPECT_FALSE(mute);
    EXPECT_FALSE(mixer.SetMute(0, -1, true));
}

TEST_F(AudioMixerTest, SelectingAMixer)
{
    // Alpha has an output and an input and so two lines, Beta has only an output and one line, and
    // Gamma can only record.
    FakeSoundCard a = Codec("Alpha"), b = Card("Beta", {Playback("Master", 2, 31)}, 1, 0),
                  c = Card("Gamma", {}, 0, 1);
    a.manufacturerId = 1;
    a.productId = 12;
    a.driverVersion = 0x0203;
    b.manufacturerId = 2;
    FakeMixer::SetCards({a, b, c});
    TAudioMixer mixer;
    ASSERT_EQ(mixer.MixerCount(), 3);
    EXPECT_EQ(mixer.MixerId(), 0);
    EXPECT_EQ(mixer.ProductName(), "Alpha");
    EXPECT_EQ(mixer.Manufacturer(), "Microsoft");
    EXPECT_EQ(mixer.ProductId(), 12);
    EXPECT_EQ(mixer.DriverVersion(), 0x0203u);
    EXPECT_EQ(mixer.NumberOfLine(), 2);
    mixer.SetMixerId(1);
    // An id without a known name is shown as its number followed by a fixed word.
    EXPECT_EQ(mixer.Manufacturer(), "2 = Unknown");
    EXPECT_EQ(mixer.NumberOfLine(), 1);
    // Past the last mixer: the last one; asked again while open, it opens anew.
    mixer.SetMixerId(5);
    EXPECT_EQ(mixer.MixerId(), 2);
    EXPECT_EQ(mixer.ProductName(), "Gamma");
    const int handle = mixer.MixerHandle();
    // The number asked for is 5 and the current id is 2, so this does not count as the current
    // mixer although it ends on the same one; the changed handle shows the reopening.
    mixer.SetMixerId(5);
    EXPECT_NE(mixer.MixerHandle(), handle);
    const int again = mixer.MixerHandle();
    mixer.SetMixerId(2); // the current one: nothing happens
    EXPECT_EQ(mixer.MixerHandle(), again);
    // -1 closes; the last mixer's fields stay.
    mixer.SetMixerId(-1);
    EXPECT_EQ(mixer.MixerId(), -1);
    EXPECT_EQ(mixer.Destinations(), nullptr);
    EXPECT_EQ(mixer.ProductName(), "Gamma");
    EXPECT_FALSE(mixer.SetVolume(0, -1, 100, -1, 0));
    // A mixer that cannot be opened leaves the component closed.
    FakeMixer::FailOpen(true);
    // The component is closed at this point, so asking for mixer 0 must really try to open it and
    // meets the forced failure.
    mixer.SetMixerId(0);
    EXPECT_EQ(mixer.MixerId(), -1);
}

TEST_F(AudioMixerTest, NameTablesAsLargeAsTheSystem)
{
    std::vector<FakeSoundCard> cards;
    for (int i = 0; i < 40; ++i)
        cards.push_back(Card("Card " + std::to_string(i), {}, 1, 1));
    FakeMixer::SetCards(cards);
    TAudioMixer mixer;
    ASSERT_EQ(mixer.MixerCount(), 40);
    ASSERT_EQ(mixer.MixerNames().size(), 40u);
    // Because 0 also stands for not found, only a result other than 0 proves a match, as with 39
    // and 7 here.
    EXPECT_EQ(mixer.FindMixerByName("Card 39"), 39);
    EXPECT_EQ(mixer.FindMixerByName("Card 7"), 7);
    EXPECT_EQ(mixer.FindMixerByName("card 7"), 0); // case counts
    EXPECT_EQ(mixer.FindMixerByName("Card 40"), 0);
    EXPECT_EQ(mixer.WaveInDeviceCount(), 40);
    QString name;
    mixer.WaveInDeviceName(35, name);
    EXPECT_EQ(name, "Card 35");
    // An index on either side of the table gives the first device's name; with no devices at all
    // the name is empty, as the test without a mixer shows.
    for (int outside : {-1, 40}) {
        mixer.WaveInDeviceName(outside, name);
        EXPECT_EQ(name, "Card 0") << outside;
    }
}

TEST_F(AudioMixerTest, TheListsMirrorTheLines)
{
    FakeMixer::SetCards({Codec()});
    TAudioMixer mixer;
    TMixerDestinations* d = mixer.Destinations();
    ASSERT_NE(d, nullptr);
    // The codec's one output and one input give two destinations, playback at 0 and recording at
    // 1, and the tree goes on from destination to connections to controls.
    ASSERT_EQ(d->GetCount(), 2);
    EXPECT_EQ(d->GetDestination(2), nullptr);
    EXPECT_EQ(d->GetDestination(-1), nullptr);
    TMixerDestination* play = d->GetDestination(0);
    EXPECT_TRUE(QString::fromStdString(play->Data.name).toUpper().contains("VOLUME"));
    EXPECT_EQ(play->Mixer, &mixer);
    // Master is the playback destination itself and not one of its sources, which leaves PCM at 0
    // and Beep at 1.
    ASSERT_EQ(play->Connections->GetCount(), 2);
    TMixerConnection* pcm = play->Connections->GetConnection(0);
    EXPECT_EQ(pcm->Data.componentType, kMixerSrcWaveOut);
    // PCM's two controls are its volume, listed first, and its mute.
    EXPECT_EQ(pcm->Data.controls, 2u);
    EXPECT_EQ(pcm->Controls->GetCount(), 2);
    EXPECT_EQ(pcm->Controls->GetControl(0)->type, kMixerControlVolume);
    EXPECT_EQ(pcm->Controls->GetControl(2), nullptr);
    EXPECT_EQ(play->Connections->GetConnection(2), nullptr);
    TMixerDestination* rec = d->GetDestination(1);
    EXPECT_EQ(rec->Data.componentType, kMixerDstWaveIn);
    // The recording sources come from the items of the input source list, in the list's order.
    ASSERT_EQ(rec->Connections->GetCount(), 2);
    EXPECT_EQ(rec->Connections->GetConnection(0)->Data.componentType, kMixerSrcMicrophone);
}

TEST_F(AudioMixerTest, SetVolumeReportsWhatTheSystemDid)
{
    FakeMixer::SetCards({Codec()});
    TAudioMixer mixer;
    FakeMixer::SetElementSwitch(0, "Master", false, -1, false); // muted by someone
    struct Case {
        const char* what;
        // Volumes run from 0 to 65535. A right value of -1 gives both channels the left one, -1 on
        // both leaves the volumes alone, and a mute of -1 leaves the mute alone. Half of Master's
        // range, 32767 * 87 / 65535, is just under 43.5 and lands on 44; level 2 of 10 on PCM's
        // 255 is exactly 51. Values out of range are clamped, so 70000 becomes 87 and -7 becomes
        // 0.
        int dest, conn, left, right, mute;
        bool result;
        const char* element; // checked on both channels, when set
        long rawLeft, rawRight;
    } cases[] = {
        {"master at half, unmuted", 0, -1, 32767, -1, 0, true, "Master", 44, 44},
        {"wave-out source at level 2", 0, 0, MixerLevelValue(2), -1, 0, true, "PCM", 51, 51},
        {"left and right", 0, 0, 65535, 0, -1, true, "PCM", 255, 0},
        {"volumes clamped", 0, -1, 70000, -7, -1, true, "Master", 87, 0},
        {"nothing asked", 0, -1, -1, -1, -1, true, "Master", 87, 0},
        {"a line without a volume", 0, 1, 1000, -1, 0, false, nullptr, 0, 0},
        {"no such destination", 2, -1, 1000, -1, 0, false, nullptr, 0, 0},
        {"no such source: not the master", 0, 2, 1000, -1, 0, false, "Master", 87, 0},
        {"negative source", 0, -2, 1000, -1, 0, false, "Master", 87, 0},
    };
    // The rows share one mixer and run in order: those after the clamped one expect the 87 and 0
    // it left on Master, so moving a row changes what the others must find.
    for (auto& c : cases) {
        EXPECT_EQ(mixer.SetVolume(c.dest, c.conn, c.left, c.right, c.mute), c.result) << c.what;
        if (c.element) {
            EXPECT_EQ(Raw(c.element, 0), c.rawLeft) << c.what;
            EXPECT_EQ(Raw(c.element, 1), c.rawRight) << c.what;
        }
    }
    // The first row cleared the mute set above, and none of the later rows may bring it back.
    EXPECT_TRUE(On("Master", 0));
    EXPECT_TRUE(On("Master", 1));
    // Muting through SetVolume, and a line that cannot be muted.
    EXPECT_TRUE(mixer.SetVolume(0, 0, 100, -1, 1));
    EXPECT_FALSE(On("PCM"));
    FakeMixer::SetCards({Card("Bare", {Playback("Master", 2, 31, false)})});
    // A new component is made after the cards change, so that it reads its lists from the new
    // card.
    TAudioMixer bare;
    EXPECT_TRUE(bare.SetVolume(0, -1, 65535, -1, 0)); // it is never muted
    // The volume could be set but the mute could not, and the result reports the part that failed.
    EXPECT_FALSE(bare.SetVolume(0, -1, 65535, -1, 1));
    EXPECT_EQ(Raw("Master"), 31);
}

TEST_F(AudioMixerTest, MuteRoundTrips)
{
    FakeMixer::SetCards({Codec()});
    TAudioMixer mixer;
    struct Case {
        int dest, conn;
        // Beep has no volume and is refused by SetVolume, yet its switch can still be muted and
        // read back.
        const char* element;
    } lines[] = {{0, -1, "Master"}, {0, 0, "PCM"}, {0, 1, "Beep"}};
    for (auto& l : lines) {
        // Going through muted, open and muted again shows a change in both directions, whatever
        // state the line started in.
        for (bool want : {true, false, true}) {
            ASSERT_TRUE(mixer.SetMute(l.dest, l.conn, want)) << l.element;
            // Seeded with the opposite of the expected answer, so a GetMute that writes nothing
            // fails the check.
            bool mute = !want;
            ASSERT_TRUE(mixer.GetMute(l.dest, l.conn, mute)) << l.element;
            EXPECT_EQ(mute, want) << l.element;
            EXPECT_EQ(On(l.element), !want) << l.element;
        }
    }
    bool mute = true;
    EXPECT_FALSE(mixer.GetMute(0, 5, mute)); // refused, not the master's state
    EXPECT_FALSE(mute);
    EXPECT_FALSE(mixer.SetMute(0, 5, false));
    EXPECT_FALSE(mixer.SetMute(3, -1, false));
}

TEST_F(AudioMixerTest, RecordingSourcesAreMutedWhenNotSelected)
{
    FakeMixer::SetCards({Codec()});
    TAudioMixer mixer;
    // These are the recording destination and its source indexes; on this card a source index
    // equals the item number in the input source list.
    const int rec = 1, mic = 0, line = 1;
    ASSERT_EQ(Item(), 0); // Mic recorded
    bool mute = true;
    ASSERT_TRUE(mixer.GetMute(rec, mic, mute));
    EXPECT_FALSE(mute);
    // Line has no switch of its own here: it reads as muted because the list has Mic selected.
    ASSERT_TRUE(mixer.GetMute(rec, line, mute));
    EXPECT_TRUE(mute);
    // Unmuting one source of the single-select list selects it alone.
    ASSERT_TRUE(mixer.SetMute(rec, line, false));
    EXPECT_EQ(Item(), 1);
    ASSERT_TRUE(mixer.GetMute(rec, mic, mute));
    EXPECT_TRUE(mute);
    // The one recorded source cannot be muted; another one is muted already.
    EXPECT_FALSE(mixer.SetMute(rec, line, true));
    EXPECT_EQ(Item(), 1);
    EXPECT_TRUE(mixer.SetMute(rec, mic, true));
    EXPECT_EQ(Item(), 1);
    // A source's level set through SetVolume leaves it recorded.
    ASSERT_TRUE(mixer.SetVolume(rec, mic, MixerLevelValue(10), -1, 0));
    // Level 10 is the top of the scale, so it gives the whole range of Mic, 31.
    EXPECT_EQ(Raw("Mic", 0, true), 31);
    // The mute argument of 0 unmutes Mic, and in a single-select list that moves the selection
    // away from Line.
    EXPECT_EQ(Item(), 0);
    // The destination itself has a mute of its own: the Capture switch.
    ASSERT_TRUE(mixer.SetMute(rec, -1, true));
    ASSERT_TRUE(mixer.GetMute(rec, -1, mute));
    EXPECT_TRUE(mute);

    // A multiple-select list: sources join and leave one by one.
    FakeMixerElement lineIn = Element("Line", 2), micIn = Element("Mic", 1);
    // A capture switch on each element, with no item list, is what makes this a multiple-select
    // card.
    lineIn.captureSwitch = micIn.captureSwitch = true;
    // The card has no outputs, so its recording side is destination 0 and not 1 as on the codec.
    FakeMixer::SetCards({Card("Mixing", {lineIn, micIn}, 0, 1)});
    TAudioMixer mixing;
    ASSERT_TRUE(mixing.SetMute(0, 0, true));
    ASSERT_TRUE(mixing.GetMute(0, 0, mute));
    EXPECT_TRUE(mute);
    ASSERT_TRUE(mixing.GetMute(0, 1, mute));
    EXPECT_FALSE(mute);
    // With source 0 already muted this leaves nothing recorded, which the single-select list above
    // refuses.
    ASSERT_TRUE(mixing.SetMute(0, 1, true));
    ASSERT_TRUE(mixing.SetMute(0, 0, false));
    ASSERT_TRUE(mixing.GetMute(0, 0, mute));
    EXPECT_FALSE(mute);
    ASSERT_TRUE(mixing.GetMute(0, 1, mute));
    EXPECT_TRUE(mute);
    EXPECT_FALSE(mixing.SetMute(0, -1, true)); // no mute of its own, no list item
}

TEST_F(AudioMixerTest, ChangeNoticesArriveThroughTheEventLoop)
{
    // Both cards have the same elements at first; only the names tell them apart.
    FakeMixer::SetCards({Codec(), Codec("Other")});
    TAudioMixer mixer;
    std::vector<std::tuple<TAudioMixer*, int, int>> controls, lines;
    mixer.OnControlChange = [&](TAudioMixer* s, int h, int id) { controls.emplace_back(s, h, id); };
    mixer.OnLineChange = [&](TAudioMixer* s, int h, int id) { lines.emplace_back(s, h, id); };
    const auto* pcmVolume
        = mixer.Destinations()->GetDestination(0)->Connections->GetConnection(0)->Controls->GetControl(0);
    ASSERT_TRUE(FakeMixer::SetElementVolume(0, "PCM", false, 0, 100)); // another program
    // Waiting runs the event loop, without which no notice would be delivered.
    ASSERT_TRUE(vtest::WaitUntil([&] { return !controls.empty(); }));
    EXPECT_EQ(std::get<0>(controls[0]), &mixer);
    EXPECT_EQ(std::get<1>(controls[0]), mixer.MixerHandle());
    EXPECT_EQ(std::get<2>(controls[0]), int(pcmVolume->controlId));
    ASSERT_TRUE(FakeMixer::RemoveElement(0, "Beep"));
    ASSERT_TRUE(vtest::WaitUntil([&] { return !lines.empty(); }));
    // The id holds 2 in its upper 16 bits and 0 in the lower, 131072 in all; Beep was source index
    // 1 of destination 0, which fits an upper half counted from one.
    EXPECT_EQ(std::get<2>(lines[0]), int((2u << 16) | 0));
    // A handler may select another mixer; the lists are then that mixer's.
    controls.clear();
    mixer.OnControlChange = [&](TAudioMixer* s, int h, int id) {
        controls.emplace_back(s, h, id);
        s->SetMixerId(1);
    };
    // The component's own writes raise a notice too, and this one makes the handler switch mixers.
    ASSERT_TRUE(mixer.SetVolume(0, 0, 1000, -1, -1));
    ASSERT_TRUE(vtest::WaitUntil([&] { return mixer.MixerId() == 1; }));
    EXPECT_EQ(mixer.ProductName(), "Other");
    // Beep was removed from card 0, so a count of two can only come from the lists of card 1.
    EXPECT_EQ(mixer.Destinations()->GetDestination(0)->Connections->GetCount(), 2);
    // Changes on the card no longer selected are not heard.
    controls.clear();
    // The change on the deselected card comes first on purpose: if it were heard, it would be the
    // first entry and carry another handle than the one checked below.
    FakeMixer::SetElementVolume(0, "PCM", false, 0, 5);
    FakeMixer::SetElementVolume(1, "Master", false, 0, 5);
    ASSERT_TRUE(vtest::WaitUntil([&] { return !controls.empty(); }));
    EXPECT_EQ(std::get<1>(controls[0]), mixer.MixerHandle());
}

} // namespace
