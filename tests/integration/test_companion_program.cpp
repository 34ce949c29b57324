// The companion interface of the real program: vocantra as a child process
// with folders of its own, the fake sound devices, the test PBX's address
// and a loopback signalling address of its own in its settings, logged in
// by itself with remembered values. vocantra-command sends it a call
// request and numbered commands, which reach the test PBX as keys and a
// dial message; a record from another user's program is refused by its
// uid; command 108 starts the backup helper, into which the test PBX's
// voice storage uploads the station's voice files by FTP, while a name
// that leaves the folder and an upload from another address are refused.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRandomGenerator>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <grp.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include "common/TestEnv.h"
#include "core/UnitCommonProc.h"
#include "pbx/TestPbxBackup.h"
#include "pbx/TestPbxDisplay.h"
#include "pbx/TestPbxMessages.h"
#include "pbx/TestPbxSession.h"
#include "platform/CompanionSocketRecords.h"

using namespace testpbx;

namespace {

constexpr uint32_t kStation = 0x105;

QString Tool(const char* name)
{
    return vtest::BuildDir() + "/src/" + name;
}

// The key codes pressed at the PBX (releases left out) and the dial
// messages, in order: "k16 k17 d5678".
std::string Pressed(const std::vector<Message>& received)
{
    std::vector<KeyEvent> presses;
    for (const KeyEvent& e : KeyEvents(received))
        if (e.dial || e.code < 128)
            presses.push_back(e);
    return KeyEventText(presses);
}

QByteArray FileBytes(int n, char seed)
{
    QByteArray b(n, '\0');
    for (int i = 0; i < n; ++i)
        b[i] = char(seed + i * 7);
    return b;
}

class CompanionProgram : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(QFile::exists(Tool("vocantra")));
        ASSERT_TRUE(pbx.Ok());
        station = RandomLoopbackAddress();
        {
            // The child's folders, filled through the program's own stores.
            vtest::FreshProgramFolders folders("companion");
            home = folders.Home();
            runtime = folders.Runtime();
            InitProgramFolders();
            for (const auto& [key, value] : {std::pair{"ZAROIPADDRESS", pbx.Address()},
                                             {"SIGNALPORT", std::string("0")},
                                             {"SIGNALADDRESS", station},
                                             {"NETWORKADAPTER", std::string("lo")},
                                             {"REMOTEMODE", std::string("LOCAL")},
                                             {"USESTUN", std::string("FALSE")},
                                             {"ZAROMACADDRESS", std::string("0A0B0C0D0E0F")}})
                WriteSetting(QString::fromLatin1(key), QString::fromStdString(value));
            for (const auto& [key, value] : {std::pair{"bUserID", "TRUE"},
                                             {"UserID", "alice"},
                                             {"bUserPW", "TRUE"},
                                             {"UserPW", "s3cret"},
                                             {"bAutoLogin", "TRUE"},
                                             {"bTrayStart", "FALSE"}})
                AccessIniValue(false, QString::fromLatin1(key), QString::fromLatin1(value),
                               QStringLiteral("LOGIN"));
            env = QProcessEnvironment::systemEnvironment();
        }
        InitProgramFolders();
        env.insert("QT_QPA_PLATFORM", "offscreen");
        env.insert("VOCANTRA_AUDIO", "fake");
        env.insert("VOCANTRA_FAKE_AUDIO_DEVICES", "1,1");
        env.insert("VOCANTRA_SECRET_BACKEND", "file");
        env.remove("VOCANTRA_EXIT_AFTER_SHOW");
        socket = runtime + "/vocantra/companion.sock";

        child.setProcessEnvironment(env);
        child.setChildProcessModifier([] { signal(SIGTERM, SIG_DFL); });
        child.start(Tool("vocantra"), {});
        ASSERT_TRUE(child.waitForStarted(10000));
        // Logged in by itself: the terminal information follows the
        // acknowledgement of its registration.
        const auto info = pbx.Next(std::chrono::milliseconds(30000),
                                   [](const Message& m) { return m.type == 0 && m.stationId == kStation; });
        ASSERT_TRUE(info) << child.readAllStandardError().toStdString();
        ASSERT_TRUE(vtest::WaitUntil([&] { return QFileInfo::exists(socket); }));
    }
    void TearDown() override
    {
        if (child.state() == QProcess::NotRunning)
            return;
        ::kill(pid_t(child.processId()), SIGTERM);
        EXPECT_TRUE(child.waitForFinished(20000));
        EXPECT_EQ(QProcess::NormalExit, child.exitStatus());
        EXPECT_EQ(0, child.exitCode());
        EXPECT_FALSE(QFileInfo::exists(socket)) << "the socket goes with the program";
    }
    // vocantra-command with the socket and the words; its exit status.
    int Send(const QStringList& words)
    {
        QProcess p;
        p.start(Tool("vocantra-command"), QStringList{"--socket", socket} + words);
        if (!p.waitForFinished(10000))
            return -1;
        return p.exitCode();
    }
    // Waits until the PBX holds what `want` says it pressed or dialled.
    bool WaitPressed(const std::string& want,
                     std::chrono::milliseconds limit = std::chrono::milliseconds(8000))
    {
        return vtest::WaitUntil([&] { return Pressed(pbx.Received()) == want; }, limit);
    }

    TestPbx pbx;
    SessionPbx session{pbx};
    std::string station;
    QString home;
    QString runtime;
    QString socket;
    QProcessEnvironment env;
    QProcess child;
};

TEST_F(CompanionProgram, CallRequestAndNumberedCommandDialThroughThePbx)
{
    pbx.ClearReceived();
    // Key by key: the older generation takes no whole dial string.
    ASSERT_EQ(0, Send({"call", "3", "1234"}));
    ASSERT_TRUE(WaitPressed("k16 k17 k18 k19")) << Pressed(pbx.Received());
    // A key press cannot be asked for this way.
    ASSERT_EQ(0, Send({"call", "1", "110"}));
    // Command 117: one dial message at once.
    ASSERT_EQ(0, Send({"command", "117", "--text1", "5678"}));
    ASSERT_TRUE(WaitPressed("k16 k17 k18 k19 d5678")) << Pressed(pbx.Received());
    // Command 103: a station SMS (system type 5: packed recipients).
    ASSERT_EQ(0, Send({"command", "103", "--text1", "201", "--text4", "hi"}));
    const auto sms
        = pbx.Next(std::chrono::milliseconds(5000), [](const Message& m) { return m.type == 162; });
    ASSERT_TRUE(sms);
    EXPECT_EQ(QByteArray("hi"), sms->Value(16));
    // A record of the wrong size is refused; the program goes on.
    const QString junk = vtest::MakeTempFolder("junk") + "/record";
    vtest::WriteFileBytes(junk, QByteArray(100, '\x01'));
    Send({"raw", "500", junk});
    ASSERT_EQ(0, Send({"command", "117", "--text1", "9"}));
    EXPECT_TRUE(WaitPressed("k16 k17 k18 k19 d5678 d9")) << Pressed(pbx.Received());
}

TEST_F(CompanionProgram, ARecordFromAnotherUserIsRefused)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "skipped: a sender of another uid needs root to make (setresuid to 65534)";
    // Only the uid check stands between the other user and the program:
    // the folders on the way are opened to everyone, the socket too.
    for (QString dir = QFileInfo(socket).absolutePath(); dir.startsWith(vtest::TempRoot());
         dir = QFileInfo(dir).absolutePath()) {
        ASSERT_EQ(0, ::chmod(QFile::encodeName(dir).constData(), 0755)) << dir.toStdString();
        if (dir == vtest::TempRoot())
            break;
    }
    ASSERT_EQ(0, ::chmod(QFile::encodeName(socket).constData(), 0666));
    vplat::CallRequest r;
    r.mode = 2;
    r.number = "6565";
    const QByteArray frame
        = vplat::BuildCompanionFrame(vplat::kCallRequestKind, *vplat::EncodeCallRequest(r));
    sockaddr_un sa{};
    sa.sun_family = AF_UNIX;
    const QByteArray native = QFile::encodeName(socket);
    ASSERT_LT(size_t(native.size()), sizeof sa.sun_path);
    std::memcpy(sa.sun_path, native.constData(), size_t(native.size()));

    pbx.ClearReceived();
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        if (::setgroups(0, nullptr) != 0 || ::setresgid(65534, 65534, 65534) != 0
            || ::setresuid(65534, 65534, 65534) != 0)
            ::_exit(2);
        const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
        if (::connect(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0)
            ::_exit(3);
        ::send(fd, frame.constData(), size_t(frame.size()), MSG_NOSIGNAL);
        // The program closes a stranger's connection at once: the end of
        // the stream, or a reset when our record was still unread.
        pollfd p{fd, POLLIN, 0};
        char c;
        if (::poll(&p, 1, 5000) != 1)
            ::_exit(4);
        const ssize_t n = ::recv(fd, &c, 1, 0);
        if (n != 0 && !(n < 0 && errno == ECONNRESET))
            ::_exit(4);
        ::_exit(0);
    }
    int status = 0;
    ASSERT_EQ(pid, ::waitpid(pid, &status, 0));
    ASSERT_TRUE(WIFEXITED(status));
    ASSERT_EQ(0, WEXITSTATUS(status)) << "2: no uid change, 3: no connect, 4: the connection stayed open";
    // The user's own program is heard; the stranger's number never went out.
    ASSERT_EQ(0, Send({"call", "2", "4"}));
    ASSERT_TRUE(WaitPressed("k19")) << Pressed(pbx.Received());
}

TEST_F(CompanionProgram, BackupHelperTakesTheVoiceFilesThePbxUploads)
{
    const std::string stranger = RandomLoopbackAddress();
    const std::vector<VoiceFile> files
        = {{"2001_001.jov", FileBytes(3000, 1)}, {"2001_002.jov", FileBytes(70000, 2)}};
    VoiceMailDesk desk(
        pbx, files,
        {{pbx.Address(), "../escape.jov", FileBytes(10, 3)}, {stranger, "stranger.jov", FileBytes(10, 4)}});
    const QString base = home + "/backup base";
    ASSERT_EQ(0, Send({"command", "108", "2", "--text1", base, "--text2", "2001", "--text3", "ENG"}));

    // The PBX is asked for record 1 once the helper runs, then for each next
    // one, until it has no more.
    ASSERT_TRUE(vtest::WaitUntil([&] { return desk.Requests() >= 3; }, std::chrono::milliseconds(20000)))
        << desk.Requests();
    const auto uploads = desk.Uploads();
    ASSERT_EQ(2u, uploads.size());
    for (const auto& u : uploads)
        EXPECT_EQ(226, u.outcome.code) << u.name.toStdString() << ": " << u.outcome.detail;
    const QString folder = base + "/JOVBackup";
    for (const VoiceFile& f : files)
        EXPECT_EQ(f.data, vtest::ReadFileBytes(folder + "/" + QString::fromLatin1(f.name)))
            << f.name.toStdString();

    // The name out of the folder and the other address got nowhere.
    const auto extras = desk.ExtraOutcomes();
    ASSERT_EQ(2u, extras.size());
    EXPECT_EQ(553, extras[0].code) << extras[0].detail;
    EXPECT_NE(226, extras[1].code) << extras[1].detail;
    EXPECT_FALSE(QFileInfo::exists(base + "/escape.jov"));
    EXPECT_EQ((QStringList{"2001_001.jov", "2001_002.jov"}), QDir(folder).entryList(QDir::Files));

    // The requests named the station's own address and the helper's port.
    const auto requests = pbx.Received();
    int asked = 0;
    for (const Message& m : requests) {
        if (m.type != 170)
            continue;
        const BackupRequest r = ParseBackupRequest(m);
        EXPECT_EQ(++asked, r.record);
        EXPECT_EQ(QByteArray("2001"), r.station);
        EXPECT_EQ(6779, r.port);
        EXPECT_EQ(ParseAddress(station), r.address);
    }
    EXPECT_EQ(3, asked);
}

} // namespace
