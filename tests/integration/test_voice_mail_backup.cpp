// Voice mail against the test PBX with the real backup helper: the PBX
// reports the station's count, the inbox's backup starts the helper and
// asks the PBX, whose voice storage uploads two files of the station and
// one of another by FTP; once the helper has gone the list shows the two;
// playing one writes a WAV file that soxi reads as 8 kHz mono holding the
// uploaded samples, heard on the fake speaker; delete on the PBX sends
// type 171 for the station.
#include <gtest/gtest.h>

#include <QComboBox>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QItemSelectionModel>
#include <QProcess>
#include <QRegularExpression>
#include <QTableView>

#include "common/TestEnv.h"
#include "core/UnitCommonProc.h"
#include "core/UnitLanguage.h"
#include "core/UnitRequests.h"
#include "integration/LoginFixture.h"
#include "messaging/UnitMessageList.h"
#include "messaging/UnitMessagingServices.h"
#include "pbx/TestPbxBackup.h"
#include "pbx/TestPbxMessages.h"
#include "platform/SoundDevice.h"
#include "platform/WavFile.h"
#include "ui/DatasetModel.h"
#include "ui/zwToolbarBtn.h"

using namespace testpbx;

namespace {

constexpr uint32_t kStation = 0x105;

// Answers every question Yes.
class YesPhone : public logintest::RecordingPhone {
public:
    int ExecuteMessageDlg(const QString& caption, const QString& text, int action, bool modal, int buttons,
                          int kind) override
    {
        RecordingPhone::ExecuteMessageDlg(caption, text, action, modal, buttons, kind);
        return modal ? 1 : 0;
    }
};

std::vector<int16_t> Samples(int n, int seed)
{
    auto v = std::vector<int16_t>(size_t(n));
    for (int i = 0; i < n; ++i)
        v[size_t(i)] = int16_t((i * 53 + seed * 1000) % 30000 - 15000);
    return v;
}

// A voice file: the header (mailbox station in BCD, byte 9 first), then
// the samples little-endian.
QByteArray VoiceFile(uint8_t hi, uint8_t lo, int hour, const std::vector<int16_t>& samples)
{
    QByteArray b(131, '\0');
    b[9] = char(hi);
    b[8] = char(lo);
    b[19] = char(0x3A); // caller station 301
    b[18] = char(0x10);
    b[124] = char(26);
    b[125] = char(12);
    b[126] = char(26);
    b[128] = char(hour);
    b[129] = char(15);
    for (int16_t v : samples) {
        b.append(char(v & 0xFF));
        b.append(char((v >> 8) & 0xFF));
    }
    return b;
}

class VoiceMailBackup : public logintest::LoginTest {
protected:
    void SetUp() override
    {
        folders = std::make_unique<vtest::FreshProgramFolders>(QStringLiteral("vmbackup"));
        gAppFolder = folders->Home();
        LoginTest::SetUp();
        WriteSetting(QStringLiteral("SIGNALADDRESS"), QString::fromStdString(RandomLoopbackAddress()));
        ASSERT_TRUE(LoadLanguageFileFrom(vtest::SourceDir() + "/resources/Language.txt"));
        gLanguageMode = 1;
        ASSERT_TRUE(vplat::SelectSoundBackend("fake"));
        vplat::FakeSound::Reset();
        vplat::FakeSound::SetClock(&clock);
        // The helper runs beside the program.
        const QString helper = QCoreApplication::applicationDirPath() + "/" + kBackupHelperName;
        if (!QFileInfo::exists(helper))
            QFile::link(vtest::BuildDir() + "/src/" + kBackupHelperName, helper);
        yes.request = request;
        gPhoneWindowServices = &yes;
        inbox = CreateFormMessageList();
    }
    void TearDown() override
    {
        StopBackupHelper();
        delete FormMessageList;
        gMessagingServices = nullptr;
        vplat::FakeSound::Reset();
        LoginTest::TearDown();
    }
    bool Wait(const std::function<bool()>& f, int ms = 20000)
    {
        return vtest::WaitUntil(f, std::chrono::milliseconds(ms));
    }

    std::unique_ptr<vtest::FreshProgramFolders> folders;
    YesPhone yes;
    TFormMessageList* inbox = nullptr;
};

TEST_F(VoiceMailBackup, FromThePbxToTheSpeaker)
{
    PressLogin();
    Advance(300);
    ASSERT_TRUE(WaitRegistered(kStation));
    const std::vector<int16_t> first = Samples(2400, 1);
    VoiceMailDesk desk(pbx,
                       {{"1005_1.PCM", VoiceFile(0x1A, 0xA5, 9, first)},
                        {"1006_1.PCM", VoiceFile(0x1A, 0xA6, 10, Samples(800, 2))},
                        {"1005_2.PCM", VoiceFile(0x1A, 0xA5, 11, Samples(800, 3))}});
    ASSERT_TRUE(pbx.Send(VoiceMailCounts(kStation, {{"1005", 2, 1}})));
    ASSERT_TRUE(Wait([&] { return inbox->ComboBoxVMStation->count() == 1; }));
    inbox->ComboBoxVMStation->setCurrentIndex(0);
    EXPECT_EQ(3, inbox->SelectedCount());

    inbox->btnBackupStartClick();
    EXPECT_FALSE(inbox->btnBackupStart->isEnabled());
    ASSERT_TRUE(Wait([] { return BackupHelperWindowUp(); }));
    Advance(1000); // the pause before the PBX is asked
    ASSERT_TRUE(Wait([&] { return desk.Requests() >= 4; })) << desk.Requests();
    ASSERT_EQ(3u, desk.Uploads().size());
    for (const auto& u : desk.Uploads())
        EXPECT_EQ(226, u.outcome.code) << u.name.toStdString() << ": " << u.outcome.detail;
    // The helper ends after the count; the watch gives the buttons back.
    ASSERT_TRUE(Wait([] { return BackupHelperPid() == 0 || !BackupHelperWindowUp(); }));
    ASSERT_TRUE(Wait([&] {
        Advance(1000);
        return inbox->btnBackupStart->isEnabled();
    }));
    ASSERT_EQ(2, inbox->DataSourceVM->rowCount());
    const auto path = [&](int row) {
        return inbox->ClientDataSetMsgVM->Row(inbox->DataSourceVM->BookmarkAt(row))
            .FieldByName("PATH")
            .AsString();
    };
    EXPECT_EQ("1005_2.PCM", QFileInfo(path(0)).fileName());
    EXPECT_EQ("1005_1.PCM", QFileInfo(path(1)).fileName());

    // Play the first file: a WAV soxi reads, the samples on the speaker.
    QTableView* g = inbox->cxGridDBTableViewVM;
    g->selectionModel()->setCurrentIndex(g->model()->index(1, 1),
                                         QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    inbox->PlayControlClick(1);
    const QString wav = path(1) + ".wav";
    QProcess soxi;
    soxi.start("soxi", {wav});
    ASSERT_TRUE(soxi.waitForFinished(10000));
    const QString info = QString::fromUtf8(soxi.readAllStandardOutput());
    EXPECT_TRUE(info.contains(QRegularExpression("Sample Rate\\s*:\\s*8000"))) << info.toStdString();
    EXPECT_TRUE(info.contains(QRegularExpression("Channels\\s*:\\s*1\\b"))) << info.toStdString();
    EXPECT_TRUE(info.contains(QRegularExpression("Duration\\s*:\\s*00:00:00.30"))) << info.toStdString();
    std::vector<int16_t> pcm;
    vplat::WavInfo w;
    ASSERT_TRUE(vplat::ReadWavFile(wav.toStdString(), pcm, w));
    EXPECT_EQ(first, pcm);
    for (int i = 0; i < 150; ++i) {
        vplat::FakeSound::Advance(10);
        Advance(0);
    }
    EXPECT_FALSE(inbox->Playing);
    const std::vector<int16_t> played = vplat::FakeSound::Played(0);
    ASSERT_GE(played.size(), first.size());
    EXPECT_TRUE(std::equal(first.begin(), first.end(), played.begin()));

    // Delete on the PBX: type 171 for the station.
    pbx.ClearReceived();
    inbox->btnRemoveSystemClick();
    ASSERT_TRUE(Wait([&] {
        for (const Message& m : pbx.Received())
            if (m.type == 171)
                return true;
        return false;
    }));
    // The local files stay.
    EXPECT_TRUE(QFileInfo::exists(path(0)));
    EXPECT_EQ(2, inbox->DataSourceVM->rowCount());
}

} // namespace
