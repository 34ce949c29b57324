// Voice mail: the voice file's header (its BCD stations, the caller number
// and the date), the converter to WAV, the list of one station's files,
// playback on the fake speaker with the page's timers on the manual clock,
// local delete inside the backup folder, calling back, and the page
// playing rendered.
#include "messaging/InboxFixture.h"

#include "core/UnitCommonProc.h"
#include "core/UnitLanguage.h"
#include "ui/zwImageBtn.h"
#include "ui/zwToolbarBtn.h"

#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QItemSelectionModel>
#include <QLabel>
#include <QSignalSpy>
#include <QTableView>

#include "core/UnitBtnEvent.h"
#include "core/UnitEventSession.h"
#include "media/UnitConvertJov.h"
#include "media/WavPlayer.h"
#include "messaging/UnitMessageList.h"
#include "messaging/UnitVoiceMail.h"
#include "platform/SoundDevice.h"
#include "platform/WavFile.h"
#include "ui/DatasetModel.h"
#include "ui/SkinProbe.h"
#include "ui/zwImageBtn.h"

using namespace mtest;

namespace {

// A voice file as the PBX's voice storage writes it: the header with the
// stations in BCD (given as the digits' nibbles, byte 9 first), the caller
// number, the date, then the samples.
struct VoiceFileSpec {
    std::array<uint8_t, 4> mailbox{}; // bytes 9, 8, 7, 6
    std::array<uint8_t, 4> caller{};  // bytes 19, 18, 17, 16
    QByteArray callerNumber;
    // The defaults form a valid date, 26 December 2026 at 09:30, so VoiceFile({}) gives a header
    // that decodes.
    int day = 26, month = 12, year = 26, hour = 9, minute = 30;
    std::vector<int16_t> samples;
};

// Builds the bytes of a voice file: a zeroed header of kJovHeaderSize bytes with the fields set in
// place, then the samples. Fields left empty in the spec stay zero.
QByteArray VoiceFile(const VoiceFileSpec& s)
{
    QByteArray b(kJovHeaderSize, '\0');
    for (int i = 0; i < 4; ++i) {
        // The first array element goes to the highest byte. For k1005, byte 9 becomes 0x1A and
        // byte 8 becomes 0xA5, while bytes 7 and 6 stay 0.
        b[9 - i] = char(s.mailbox[i]);
        b[19 - i] = char(s.caller[i]);
    }
    // The number has 24 bytes, 20 to 43. A longer one is cut, and a shorter one is ended by the
    // zero bytes already there.
    for (int i = 0; i < s.callerNumber.size() && i < 24; ++i)
        b[20 + i] = s.callerNumber[i];
    b[124] = char(s.day);
    b[125] = char(s.month);
    b[126] = char(s.year);
    // Byte 127 lies between the year and the hour and is neither. Its value, 85, would be refused
    // as an hour if a decoder read the time one byte too early.
    b[127] = char(0x55);
    b[128] = char(s.hour);
    b[129] = char(s.minute);
    for (int16_t v : s.samples) {
        // Samples are 16 bits with the low byte first: 0x1234 is written as 0x34, 0x12.
        b.append(char(v & 0xFF));
        b.append(char((v >> 8) & 0xFF));
    }
    return b;
}

// Station "1005" and "1006" as the PBX packs them.
constexpr std::array<uint8_t, 4> k1005 = {0x1A, 0xA5, 0x00, 0x00};
// A zero digit is the nibble A, because the nibble 0 stands for a blank: 0x1A, 0xA6 reads 1, 0, 0,
// 6, and the four nibbles after it are blanks.
constexpr std::array<uint8_t, 4> k1006 = {0x1A, 0xA6, 0x00, 0x00};
// 0x3A, 0x10 reads 3, 0, 1 and a blank, which is dropped from the end.
constexpr std::array<uint8_t, 4> k301 = {0x3A, 0x10, 0x00, 0x00};

// Makes n repeatable samples between -10000 and 9999. Each is 37 above the last until it wraps,
// and the seed shifts the start: seed 3 begins -9997, -9960. Files made with different seeds can
// so be told apart by their sound.
std::vector<int16_t> Ramp(int n, int seed)
{
    auto v = std::vector<int16_t>(size_t(n));
    for (int i = 0; i < n; ++i)
        v[size_t(i)] = int16_t((i * 37 + seed) % 20000 - 10000);
    return v;
}

TEST(VoiceMailHeader, StationsReadAsPackedBcd)
{
    const struct {
        std::array<uint8_t, 4> bytes; // byte 9 first
        const char* station;
    } cases[] = {
        {{0x12, 0x34, 0x00, 0x00}, "1234"},
        {{0x1A, 0xA0, 0x00, 0x00}, "100"},
        {{0x1A, 0xA5, 0x00, 0x00}, "1005"},
        {{0x10, 0x20, 0x00, 0x00}, "1 2"}, // a blank inside stays
        {{0x00, 0x00, 0x12, 0x00}, "12"},  // leading blanks go
        {{0xBC, 0xF9, 0x00, 0x00}, "*#.9"},
        {{0x1D, 0xE2, 0x00, 0x00}, "1  2"}, // 13 and 14 are blanks too
        {{0x12, 0x34, 0x56, 0x78}, "12345678"},
        {{0x00, 0x00, 0x00, 0x00}, ""},
    };
    // The table is written in reading order, but the decoder takes the bytes as they lie in the
    // file, so they are turned round first. The nibbles B, C and F read as "*", "#" and ".".
    for (const auto& c : cases) {
        // In file order: byte 6 first.
        const uint8_t file[4] = {c.bytes[3], c.bytes[2], c.bytes[1], c.bytes[0]};
        EXPECT_EQ(QString(c.station), DecodeJovStation(file)) << c.station;
    }
}

TEST(VoiceMailHeader, FieldsAndDate)
{
    VoiceFileSpec s;
    s.mailbox = k1005;
    s.caller = k301;
    // The blanks at both ends are there to be trimmed by the decoder.
    s.callerNumber = " 0215551234 ";
    s.day = 31;
    s.month = 12;
    // The year is one byte counted from 2000, so 8 gives 2008. The header has no seconds, and they
    // read as 0.
    s.year = 8;
    s.hour = 23;
    s.minute = 59;
    const QByteArray b = VoiceFile(s);
    JOVINFOHEADER h;
    ASSERT_TRUE(DecodeJovHeader(reinterpret_cast<const uint8_t*>(b.constData()), size_t(b.size()), h));
    EXPECT_EQ("1005", h.MailboxStation);
    EXPECT_EQ("301", h.CallerStation);
    EXPECT_EQ("0215551234", h.CallerNumber);
    EXPECT_EQ(QDateTime(QDate(2008, 12, 31), QTime(23, 59, 0)), h.DateTime);
    // 24 characters without a zero byte: all of them.
    s.callerNumber = QByteArray(30, '5');
    const QByteArray full = VoiceFile(s);
    ASSERT_TRUE(DecodeJovHeader(reinterpret_cast<const uint8_t*>(full.constData()), size_t(full.size()), h));
    EXPECT_EQ(QString(24, QLatin1Char('5')), h.CallerNumber);
}

TEST(VoiceMailHeader, ShortFilesAndImpossibleDatesFail)
{
    const struct {
        int day, month, year, hour, minute;
    } bad[] = {{0, 12, 8, 1, 1}, {31, 13, 8, 1, 1}, {30, 2, 8, 1, 1}, {1, 1, 8, 24, 0}, {1, 1, 8, 1, 60}};
    // Each entry has one impossible part: day 0, month 13, 30 February, hour 24 and minute 60. A
    // bad date fails the whole header, although its other fields could be read.
    for (const auto& d : bad) {
        VoiceFileSpec s;
        s.day = d.day;
        s.month = d.month;
        s.year = d.year;
        s.hour = d.hour;
        s.minute = d.minute;
        const QByteArray b = VoiceFile(s);
        JOVINFOHEADER h;
        EXPECT_FALSE(DecodeJovHeader(reinterpret_cast<const uint8_t*>(b.constData()), size_t(b.size()), h))
            << d.day << "/" << d.month << " " << d.hour << ":" << d.minute;
    }
    const QString dir = vtest::MakeTempFolder("jovheader");
    JOVINFOHEADER h;
    EXPECT_FALSE(ReadJovHeader(dir + "/missing.PCM", h));
    // Cut after byte 129, the file still holds each field that VoiceFile fills in, yet it is
    // refused: the header must be there in full length.
    vtest::WriteFileBytes(dir + "/short.PCM", VoiceFile({}).left(130));
    EXPECT_FALSE(ReadJovHeader(dir + "/short.PCM", h));
    // A header with no sample after it is enough to be read.
    vtest::WriteFileBytes(dir + "/exact.PCM", VoiceFile({}));
    EXPECT_TRUE(ReadJovHeader(dir + "/exact.PCM", h));
}

TEST(VoiceMailConverter, WritesTheSamplesAsAnEightKilohertzMonoWav)
{
    const QString dir = vtest::MakeTempFolder("convertjov");
    VoiceFileSpec s;
    s.samples = Ramp(4000, 3);
    vtest::WriteFileBytes(dir + "/a.PCM", VoiceFile(s));
    // The paths are kept in named arrays because the pointers from constData() last only as long
    // as the arrays do.
    const QByteArray src = (dir + "/a.PCM").toUtf8();
    const QByteArray dst = (dir + "/a.PCM.wav").toUtf8();
    // The converter returns 1 for success and 0 for failure.
    ASSERT_EQ(1, dllConvertJov(0, src.constData(), dst.constData(), 0, 133));
    std::vector<int16_t> pcm;
    vplat::WavInfo info;
    ASSERT_TRUE(vplat::ReadWavFile(dst.toStdString(), pcm, info));
    EXPECT_EQ(8000, info.sampleRate);
    EXPECT_EQ(1, info.channels);
    // Equality of the whole vector shows that the header is left out of the sound and that no
    // sample is changed, dropped or added.
    EXPECT_EQ(s.samples, pcm);

    // No voice data is still a (silent) WAV file.
    vtest::WriteFileBytes(dir + "/empty.PCM", VoiceFile({}));
    EXPECT_EQ(1,
              dllConvertJov(0, (dir + "/empty.PCM").toUtf8().constData(),
                            (dir + "/empty.wav").toUtf8().constData(), 0, 133));
}

TEST(VoiceMailConverter, RefusesWhatIsNoVoiceFile)
{
    const QString dir = vtest::MakeTempFolder("convertjov");
    QByteArray odd = VoiceFile({});
    // One byte after the header is half a sample, so the length cannot be that of a voice file.
    odd.append(char(1));
    const struct {
        const char* name;
        QByteArray bytes;
    } cases[] = {{"short.PCM", VoiceFile({}).left(100)}, {"odd.PCM", odd}};
    for (const auto& c : cases) {
        const QString src = dir + "/" + c.name;
        vtest::WriteFileBytes(src, c.bytes);
        EXPECT_EQ(0, dllConvertJov(0, src.toUtf8().constData(), (src + ".wav").toUtf8().constData(), 0, 133))
            << c.name;
        // A refused source must not leave a WAV file behind, where a player could find it.
        EXPECT_FALSE(QFile::exists(src + ".wav")) << c.name;
    }
    EXPECT_EQ(0,
              dllConvertJov(0, (dir + "/none.PCM").toUtf8().constData(),
                            (dir + "/none.wav").toUtf8().constData(), 0, 133));
    // Null paths are answered with 0 as well.
    EXPECT_EQ(0, dllConvertJov(0, nullptr, nullptr, 0, 133));
    EXPECT_FALSE(QFile::exists(dir + "/none.wav"));
}

class VoiceMailPage : public InboxTest {
protected:
    void SetUp() override
    {
        InboxTest::SetUp();
        folder = TFormMessageList::BackupFolder();
        QDir().mkpath(folder);
        // The own number is the mailbox's station and not the caller's, so messages from 301 are
        // listed as "other" until a test makes 301 the own number.
        gMyNumber = "1005";
    }
    void Put(const QString& name, const VoiceFileSpec& s)
    {
        vtest::WriteFileBytes(folder + "/" + name, VoiceFile(s));
    }
    // Fills the backup folder with two files for 1005, one for 1006, one too short to hold a
    // header, and a good voice file under a name ending in .txt. The last two must not show up in
    // a list.
    void PutFour()
    {
        VoiceFileSpec a;
        a.mailbox = k1005;
        a.caller = k301;
        a.callerNumber = "0215551234";
        a.hour = 8;
        // 2400 samples at 8 kHz play for 300 ms; the timings in the playback tests rest on this.
        a.samples = Ramp(2400, 1);
        Put("1005_001.PCM", a);
        VoiceFileSpec b;
        b.mailbox = k1005;
        b.caller = k301; // no caller number: listed under the station
        b.hour = 10;
        b.samples = Ramp(1600, 2);
        // The extension is in lower case on purpose: the file has to be listed all the same.
        Put("1005_002.pcm", b);
        VoiceFileSpec c;
        c.mailbox = k1006;
        c.caller = k301;
        Put("1006_001.PCM", c);
        vtest::WriteFileBytes(folder + "/broken.PCM", QByteArray(100, '\x11'));
        Put("notes.txt", a);
    }
    // Choosing a station rebuilds the list. The tests call SetVoiceMailCount for the station
    // first, since that is what puts it into the combo box.
    void Select(const QString& station) { inbox->ComboBoxVMStation->setCurrentText(station); }
    // Takes a row as displayed, newest first, finds its record through the bookmark and joins the
    // fields with "|".
    QString Row(int i) const
    {
        return RowText(*inbox->ClientDataSetMsgVM, inbox->DataSourceVM->BookmarkAt(i),
                       {"NEW_READ", "DATE_TIME", "NAME", "NUMBER", "FILENAME"});
    }
    // Selects the whole row and drops the former selection, so that play, delete and call act on
    // this one message.
    void Focus(int row)
    {
        QTableView* g = inbox->cxGridDBTableViewVM;
        g->selectionModel()->setCurrentIndex(g->model()->index(row, 1),
                                             QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    }
    QString folder;
};

TEST_F(VoiceMailPage, ListsTheChosenStationsFiles)
{
    Add("Ann Station", "301");
    PutFour();
    // The result is the total over the stations: 3, then 3 + 2 = 5. An empty station changes
    // nothing, and a new count replaces the old one, giving 2 + 2 = 4.
    EXPECT_EQ(3, gMessagingServices->SetVoiceMailCount("1006", 3));
    EXPECT_EQ(5, gMessagingServices->SetVoiceMailCount("1005", 2));
    EXPECT_EQ(5, gMessagingServices->SetVoiceMailCount("", 9));
    EXPECT_EQ(4, gMessagingServices->SetVoiceMailCount("1006", 2));
    ASSERT_EQ(2, inbox->ComboBoxVMStation->count());
    EXPECT_EQ("1005", inbox->ComboBoxVMStation->itemText(0)); // sorted
    Select("1005");
    EXPECT_EQ("(02)", inbox->LabelCurrentStaVMNumber->text());
    ASSERT_EQ(2, inbox->DataSourceVM->rowCount());
    // Newest first; the caller number named loosely (unknown), the station exactly.
    EXPECT_EQ("other|2026-12-26 10:30:00|Ann Station|301|1005_002.pcm", Row(0));
    // This caller number belongs to no contact, so the name is the text for unknown. The row above
    // has no caller number and is listed under station 301, which the contact "Ann Station" names.
    EXPECT_EQ("other|2026-12-26 08:30:00|" + GetText("com_unknown") + "|0215551234|1005_001.PCM", Row(1));
    EXPECT_EQ(
        folder + "/1005_001.PCM",
        inbox->ClientDataSetMsgVM->Row(inbox->DataSourceVM->BookmarkAt(1)).FieldByName("PATH").AsString());
    Select("1006");
    // The label shows the count that was reported, 2, and not the number of files found, which is
    // 1.
    EXPECT_EQ("(02)", inbox->LabelCurrentStaVMNumber->text());
    ASSERT_EQ(1, inbox->DataSourceVM->rowCount());
    EXPECT_EQ("1006_001.PCM", Row(0).section('|', 4));
    // The own number's messages are "mine".
    gMyNumber = "301";
    // The list stood on 1006, so going back to 1005 is a real change and builds the rows anew with
    // the new own number.
    Select("1005");
    EXPECT_EQ("mine", Row(0).section('|', 0, 0));
}

TEST_F(VoiceMailPage, ACountDuringPlaybackRebuildsOnceAfterTheEnd)
{
    PutFour();
    gMessagingServices->SetVoiceMailCount("1005", 2);
    Select("1005");
    ASSERT_EQ(2, inbox->DataSourceVM->rowCount());
    Focus(1); // 1005_001: 300 ms
    // Set up after the list was built, so it counts just the resets from here on.
    QSignalSpy resets(inbox->ClientDataSetMsgVM, &vplat::Dataset::DataReset);
    // 1 starts playback and 3 stops it. Starting writes the converted file beside the voice file,
    // with ".wav" added to its full name.
    inbox->PlayControlClick(1);
    ASSERT_TRUE(inbox->Playing);
    EXPECT_TRUE(QFile::exists(folder + "/1005_001.PCM.wav"));
    EXPECT_EQ(TWavPlayerMode::Playing, inbox->MediaPlayer1->Mode());
    // A new file and a count while playing: no rebuild yet.
    VoiceFileSpec d;
    d.mailbox = k1005;
    d.caller = k301;
    d.hour = 11;
    Put("1005_003.PCM", d);
    // The count arrives while a file plays. Rebuilding now would replace the rows under the
    // player, so the wish is kept in RefreshAfterPlay.
    gMessagingServices->SetVoiceMailCount("1005", 3);
    EXPECT_TRUE(inbox->RefreshAfterPlay);
    // Half of the 300 ms: progress has begun, the old two rows still stand, and delete and the
    // station choice are locked.
    Advance(150);
    EXPECT_EQ(2, inbox->DataSourceVM->rowCount());
    EXPECT_GT(inbox->LastPercent, 0);
    EXPECT_FALSE(inbox->btnVM_Delete->isEnabled());
    EXPECT_FALSE(inbox->ComboBoxVMStation->isEnabled());
    EXPECT_EQ(0, resets.count());
    // The end of the file: stopped, then one rebuild.
    Advance(1200);
    EXPECT_FALSE(inbox->Playing);
    EXPECT_FALSE(inbox->RefreshAfterPlay);
    // The third row is 1005_003.PCM, which was put there during playback and is found by the
    // delayed rebuild.
    EXPECT_EQ(3, inbox->DataSourceVM->rowCount());
    EXPECT_EQ(1, resets.count());
    EXPECT_EQ("00:00", inbox->cxLabelTimeMinSec->text());
    EXPECT_EQ(0, inbox->LastPercent);
    EXPECT_TRUE(inbox->btnVM_Delete->isEnabled());
    // Two more seconds bring no second reset, because the kept wish was cleared when it was
    // carried out.
    Advance(2000);
    EXPECT_EQ(1, resets.count());
    // What was heard: the file's samples at 8 kHz.
    const std::vector<int16_t> played = vplat::FakeSound::Played(0);
    EXPECT_EQ(8000, vplat::FakeSound::PlayedFormat(0).sampleRate);
    const std::vector<int16_t> want = Ramp(2400, 1);
    // The device may have played more than the file holds, so just the beginning is compared.
    ASSERT_GE(played.size(), want.size());
    EXPECT_TRUE(std::equal(want.begin(), want.end(), played.begin()));
}

TEST_F(VoiceMailPage, TheClockCountsSecondsAndStopResetsIt)
{
    VoiceFileSpec a;
    a.mailbox = k1005;
    a.samples = Ramp(8000 * 3, 5); // three seconds
    Put("long.PCM", a);
    gMessagingServices->SetVoiceMailCount("1005", 1);
    Select("1005");
    Focus(0);
    inbox->PlayControlClick(1);
    Advance(1000);
    EXPECT_EQ("00:01", inbox->cxLabelTimeMinSec->text());
    Advance(1000);
    EXPECT_EQ("00:02", inbox->cxLabelTimeMinSec->text());
    const int fill = inbox->ImageMediaLeft->width();
    EXPECT_GT(fill, 0);
    // The filled part of the bar ends exactly where the slider knob begins.
    EXPECT_EQ(inbox->ImageMediaLeft->x() + fill, inbox->ImageMediaTab->x());
    inbox->PlayControlClick(3);
    EXPECT_FALSE(inbox->Playing);
    EXPECT_EQ("00:00", inbox->cxLabelTimeMinSec->text());
    EXPECT_EQ(0, inbox->ImageMediaLeft->width());
    // A second after the stop the clock still shows zero, so its timer must have been stopped too.
    Advance(1000);
    EXPECT_EQ("00:00", inbox->cxLabelTimeMinSec->text());
    // Sixty seconds make a minute.
    inbox->PlayMinutes = 0;
    inbox->PlaySeconds = 59;
    // The tick is called directly to spare a minute of playback: 0 minutes and 59 seconds plus one
    // second must carry to 01:00.
    inbox->TimerSecCounterTimer();
    EXPECT_EQ("01:00", inbox->cxLabelTimeMinSec->text());
}

TEST_F(VoiceMailPage, PlayingAgainConvertsAnew)
{
    VoiceFileSpec a;
    a.mailbox = k1005;
    a.samples = Ramp(800, 1);
    Put("a.PCM", a);
    gMessagingServices->SetVoiceMailCount("1005", 1);
    Select("1005");
    Focus(0);
    inbox->PlayControlClick(1);
    // 800 samples last 100 ms, so playback is over well within this time.
    Advance(1100);
    ASSERT_FALSE(inbox->Playing);
    // The voice file changes (a new backup): the second play hears it.
    a.samples = Ramp(800, 9);
    Put("a.PCM", a);
    // Empties the record of the speaker, so that Played(0) below holds the second playback alone.
    vplat::FakeSound::ClearPlayed();
    inbox->PlayControlClick(1);
    Advance(1100);
    std::vector<int16_t> pcm;
    vplat::WavInfo info;
    ASSERT_TRUE(vplat::ReadWavFile((folder + "/a.PCM.wav").toStdString(), pcm, info));
    // The WAV file of the first play was still there. Had it been used again, the first sample
    // would be -9999 from seed 1 and not -9991 from seed 9.
    EXPECT_EQ(a.samples, pcm);
    const std::vector<int16_t> played = vplat::FakeSound::Played(0);
    ASSERT_GE(played.size(), a.samples.size());
    EXPECT_TRUE(std::equal(a.samples.begin(), a.samples.end(), played.begin()));
}

TEST_F(VoiceMailPage, ClosingThePlayerWhilePlayingDoesNotHoldRebuildsBack)
{
    PutFour();
    gMessagingServices->SetVoiceMailCount("1005", 2);
    Select("1005");
    // Row 0 is the newer message, 1005_002.pcm.
    Focus(0);
    inbox->PlayControlClick(1);
    ASSERT_TRUE(inbox->Playing);
    // Delete at once (the progress is still 0): the player closes.
    phone.answers = {1};
    // 1 answers the question with yes. Deleting has to end the playback first; then the voice file
    // and the WAV file made from it both go.
    inbox->btnVM_DeleteClick();
    EXPECT_FALSE(inbox->Playing);
    EXPECT_EQ(1, inbox->DataSourceVM->rowCount());
    EXPECT_FALSE(QFile::exists(folder + "/1005_002.pcm"));
    EXPECT_FALSE(QFile::exists(folder + "/1005_002.pcm.wav"));
    EXPECT_TRUE(QFile::exists(folder + "/1005_001.PCM"));
    // With Playing false a rebuild is carried out at once; the folder now holds one file for 1005.
    inbox->RebuildVoiceMailList();
    EXPECT_EQ(1, inbox->DataSourceVM->rowCount());
}

TEST_F(VoiceMailPage, LocalDeleteStaysInsideTheBackupFolder)
{
    PutFour();
    gMessagingServices->SetVoiceMailCount("1006", 1);
    gMessagingServices->SetVoiceMailCount("1005", 2);
    Select("1005");
    // A row naming a file elsewhere (a table edited by hand) keeps the file.
    const QString outside = vtest::MakeTempFolder("elsewhere") + "/keep.PCM";
    vtest::WriteFileBytes(outside, "data");
    // The row is put straight into the table, with a path outside the backup folder.
    inbox->AddVoiceMailRow(QDateTime(QDate(2027, 1, 1), QTime(0, 0)), "x", "1", "keep.PCM", outside);
    ASSERT_EQ(3, inbox->DataSourceVM->rowCount());
    phone.answers = {1};
    inbox->btnVM_DeleteAllClick();
    EXPECT_EQ(GetText("confirm_delete_selected_list"), phone.boxes.back().text);
    // The outside row leaves the list like the others, but its file stays, because only files
    // inside the backup folder are deleted.
    EXPECT_EQ(0, inbox->DataSourceVM->rowCount());
    EXPECT_TRUE(QFile::exists(outside));
    EXPECT_FALSE(QFile::exists(folder + "/1005_001.PCM"));
    EXPECT_FALSE(QFile::exists(folder + "/1005_002.pcm"));
    // Deleting all covers the listed rows, so the file of the other station is kept.
    EXPECT_TRUE(QFile::exists(folder + "/1006_001.PCM"));
    // No: nothing happens.
    Select("1006");
    // 2 answers the question with no.
    phone.answers = {2};
    inbox->btnVM_DeleteAllClick();
    EXPECT_EQ(1, inbox->DataSourceVM->rowCount());
    // Delete without a selected row says so.
    inbox->cxGridDBTableViewVM->clearSelection();
    // The answer is ready, but without a selected row the last box is the error text and the list
    // keeps its row.
    phone.answers = {1};
    inbox->btnVM_DeleteClick();
    EXPECT_EQ(GetText("error_select_record_item"), phone.boxes.back().text);
    EXPECT_EQ(1, inbox->DataSourceVM->rowCount());
}

TEST_F(VoiceMailPage, CallingBackAnOutsideNumberSetsTheFlag)
{
    WriteSetting("COACCESSCODE", "9");
    PutFour();
    gMessagingServices->SetVoiceMailCount("1005", 2);
    Select("1005");
    // Empties the record of earlier keys, so the next reading holds just the event sent after it.
    Keys();
    // The expected key sequences are not written out but recorded by sending the events
    // themselves. The last argument is the outside flag: set here, clear in the two events below.
    SendKeyEvent(kBtnModeDialKeys, 0, "0215551234", 1, kBtnKindPlain, 1);
    const std::string outside = Keys();
    SendKeyEvent(kBtnModeDialKeys, 0, "0215551234", 1, kBtnKindPlain, 0);
    const std::string plain = Keys();
    SendKeyEvent(kBtnModeDialKeys, 0, "301", 1, kBtnKindPlain, 0);
    const std::string station = Keys();
    // If the flag made no difference to the keys, the comparisons below would prove nothing.
    ASSERT_NE(outside, plain);
    // Row 1 has the outside caller number. The call button dials it with the flag, a double click
    // dials the same number without it.
    Focus(1);
    inbox->btnVMCallClick();
    EXPECT_EQ(outside, Keys());
    inbox->VMDoubleClick();
    EXPECT_EQ(plain, Keys());
    // Row 0 has no caller number, so station 301 is called, and the button leaves the flag clear
    // for it.
    Focus(0);
    inbox->btnVMCallClick();
    EXPECT_EQ(station, Keys());
}

TEST_F(VoiceMailPage, BackupAndPbxDeleteWantAStationWithMessages)
{
    PutFour();
    // A count of 0 still lists the station, so it can be chosen although it has no messages.
    gMessagingServices->SetVoiceMailCount("1005", 0);
    Select("1005");
    inbox->btnBackupStartClick();
    // The start button staying enabled shows that no backup is under way.
    EXPECT_TRUE(inbox->btnBackupStart->isEnabled());
    phone.answers = {1};
    inbox->btnRemoveSystemClick();
    EXPECT_EQ(GetText("confirm_delete_voice_mail"), phone.boxes.back().text);
}

TEST_F(VoiceMailPage, RendersThePagePlaying)
{
    Add("Ann Station", "301");
    PutFour();
    gMessagingServices->SetVoiceMailCount("1005", 2);
    gMessagingServices->SetVoiceMailCount("1006", 1);
    Select("1005");
    inbox->show();
    inbox->ShowMessagePage(0);
    Focus(1);
    inbox->PlayControlClick(1);
    // Half of the 300 ms file, so the picture shows the page in the middle of playing.
    Advance(150);
    const QImage img = inbox->grab().toImage();
    skinprobe::SaveRender(img, "inbox_voice_mail_playing.png");
    skinprobe::ExpectSkinFrame(img, 200);
    // Runs past the end of the file, so playback is over before the fixture is taken down.
    Advance(1000);
}

} // namespace
