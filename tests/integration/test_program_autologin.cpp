// The real program as a child process with folders of its own, the fake
// sound devices and the test PBX's address in its settings: started with a
// remembered user id and password and "bAutoLogin" "TRUE" it registers
// without a click (also with "Tray Start"), takes the PBX's LCD and lamp
// messages, and at its close keeps the call box's history in its file.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <chrono>
#include <csignal>
#include <vector>

#include "common/TestEnv.h"
#include "core/UnitCommonProc.h"
#include "pbx/TestPbxDisplay.h"
#include "pbx/TestPbxSession.h"
#include "phone/UnitDialbeamMain.h"

using namespace testpbx;

namespace {

struct Case {
    const char* name;
    bool trayStart;
};

class ProgramAutoLogin : public ::testing::TestWithParam<Case> { };

TEST_P(ProgramAutoLogin, RegistersWithoutAClickAndKeepsTheHistory)
{
    const QString program = vtest::BuildDir() + "/src/vocantra";
    ASSERT_TRUE(QFile::exists(program));
    TestPbx pbx;
    ASSERT_TRUE(pbx.Ok());
    SessionPbx session(pbx);

    QString home;
    QProcessEnvironment env;
    {
        // The child's folders, filled through the program's own stores.
        vtest::FreshProgramFolders folders("autologin");
        home = folders.Home();
        InitProgramFolders();
        for (const auto& [key, value] : {std::pair{"ZAROIPADDRESS", pbx.Address().c_str()},
                                         {"SIGNALPORT", "0"},
                                         {"SIGNALADDRESS", "127.0.0.1"},
                                         {"NETWORKADAPTER", "lo"},
                                         {"REMOTEMODE", "LOCAL"},
                                         {"USESTUN", "FALSE"},
                                         {"ZAROMACADDRESS", "0A0B0C0D0E0F"}})
            WriteSetting(QString::fromLatin1(key), QString::fromLatin1(value));
        for (const auto& [key, value] : {std::pair{"bUserID", "TRUE"},
                                         {"UserID", "alice"},
                                         {"bUserPW", "TRUE"},
                                         {"UserPW", "s3cret"},
                                         {"bAutoLogin", "TRUE"},
                                         {"bTrayStart", GetParam().trayStart ? "TRUE" : "FALSE"}})
            AccessIniValue(false, QString::fromLatin1(key), QString::fromLatin1(value),
                           QStringLiteral("LOGIN"));
        QDir().mkpath(home + "/Database");
        vtest::WriteFileBytes(home + "/Database/MainCallList", "205\r\n0311234567\r\n205\r\n");
        env = QProcessEnvironment::systemEnvironment();
    }
    InitProgramFolders();
    env.insert("QT_QPA_PLATFORM", "offscreen");
    env.insert("VOCANTRA_AUDIO", "fake");
    env.insert("VOCANTRA_FAKE_AUDIO_DEVICES", "1,1");
    env.insert("VOCANTRA_SECRET_BACKEND", "file");
    env.remove("VOCANTRA_EXIT_AFTER_SHOW");

    QProcess child;
    child.setProcessEnvironment(env);
    child.setChildProcessModifier([] { signal(SIGTERM, SIG_DFL); });
    child.start(program, {});
    ASSERT_TRUE(child.waitForStarted(10000));

    // No click: the remembered values go out in the registration.
    auto reg = pbx.Next(std::chrono::milliseconds(30000), [](const Message& m) { return m.type == 31; });
    ASSERT_TRUE(reg) << child.readAllStandardError().toStdString();
    EXPECT_EQ(reg->Value(0x6A), QByteArray("alice"));
    EXPECT_EQ(reg->Value(0x6B), QByteArray("s3cret"));
    auto registered = pbx.Next(std::chrono::milliseconds(10000),
                               [](const Message& m) { return m.type == 0 && m.stationId == 0x105u; });
    ASSERT_TRUE(registered) << "no terminal information after the acknowledgement";

    // The display messages of a call; the program takes them (and is still
    // there to answer the keep-alive behind them).
    using namespace lcd;
    ASSERT_TRUE(pbx.Send(LcdMessage(0x105, Clear(0) + Text(" 301 KIM") + Cursor(32) + Text(" RINGING"))));
    std::vector<uint8_t> lamps(72, 0);
    lamps[36] = LampByte(0, 1);
    lamps[24] = LampByte(1, 3);
    ASSERT_TRUE(pbx.Send(LampMessage(0x105, lamps)));
    pbx.ClearReceived();
    ASSERT_TRUE(pbx.Send(KeepAlive(0x105)));
    auto alive = pbx.Next(std::chrono::milliseconds(5000), [](const Message& m) { return m.type == 29; });
    EXPECT_TRUE(alive) << "the keep-alive got no answer";

    // The close: the speaker key first (the speaker lamp is lit), the
    // log-out, and the history written back as it stands.
    pbx.ClearReceived();
    ASSERT_EQ(kill(child.processId(), SIGTERM), 0);
    ASSERT_TRUE(child.waitForFinished(20000));
    EXPECT_EQ(child.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(child.exitCode(), 0);
    const std::vector<KeyEvent> keys = KeyEvents(pbx.Received());
    EXPECT_EQ(KeyEventText(keys), "k110 k238");
    bool logout = false;
    for (const Message& m : pbx.Received())
        logout = logout || m.type == 30;
    EXPECT_TRUE(logout);
    EXPECT_EQ(ParseCallBoxHistory(vtest::ReadFileBytes(home + "/Database/MainCallList")),
              QStringList({"205", "0311234567", "205"}));
}

INSTANTIATE_TEST_SUITE_P(TrayStart, ProgramAutoLogin,
                         ::testing::Values(Case{"Window", false}, Case{"Tray", true}),
                         [](const ::testing::TestParamInfo<Case>& i) { return std::string(i.param.name); });

} // namespace
