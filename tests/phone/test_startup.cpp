// The program body: command-line rule, the start-up order with its progress
// texts (painted without turns of the event loop), the sound-device check,
// one running copy, and the ending signals running the window's close (real
// child processes against the test PBX).
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <gtest/gtest.h>
#include <memory>

#include <QTimer>
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <unistd.h>

#include "common/TestEnv.h"
#include "core/Udebug.h"
#include "core/UnitCommonProc.h"
#include "core/UnitConnectionHelper.h"
#include "core/UnitGlobals.h"
#include "pbx/TestPbxSession.h"
#include "phone/UnitDialbeamMain.h"
#include "phone/UnitF1Keypad.h"
#include "phone/UnitIPPhone.h"
#include "phone/UnitProgramStart.h"
#include "phone/UnitSplash.h"
#include "platform/IniFile.h"
#include "platform/SingleInstance.h"
#include "platform/SoundDevice.h"

#include <chrono>
#include <functional>
#include <stdexcept>
#include <thread>
#include <vector>

namespace {

// Every test starts with its own program and config folders.
void FreshFolders()
{
    static std::unique_ptr<vtest::FreshProgramFolders> folders;
    folders.reset();
    folders = std::make_unique<vtest::FreshProgramFolders>("phone");
    setenv("VOCANTRA_SECRET_BACKEND", "file", 1);
    gClosing = false;
}

void DisposeMainWindow()
{
    if (FormDialbeamMain) {
        FormDialbeamMain->close();
        delete FormDialbeamMain;
    }
    delete FormIPPhone;
    delete FormF1Keypad;
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

struct Recorder {
    QStringList steps;
    QStringList labels; // the splash label at each step
    TStartupHooks Hooks(int devices)
    {
        TStartupHooks h;
        h.SoundDeviceCount = [devices] { return devices; };
        h.Observer = [this](const QString& s) {
            steps << s;
            labels << (FormSplash ? FormSplash->cxLabel_Message->text() : QStringLiteral("<none>"));
        };
        h.ShowPlainMessage = [this](const QString& text) { steps << "box:" + text; };
        h.RunEventLoop = false;
        return h;
    }
};

} // namespace

TEST(CommandLine, FirstArgumentTrimmedOfBlanksAndControls)
{
    struct Case {
        QString in, out;
    } cases[] = {
        {"  1234  ", "1234"},
        {"\t\r\n55\x01", "55"},
        {"   ", ""},
        {"", ""},
        {"a b", "a b"},
        {"\x7f"
         "x",
         "\x7f"
         "x"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(TrimBlanksAndControls(c.in), c.out) << c.in.toStdString();
}

TEST(StartupOrder, WindowsThenProgressTextsInTableOrder)
{
    FreshFolders();
    gLoginUserID.clear();
    Recorder rec;
    const int rc = RunProgramStart({"vocantra", "  4711 ", "second"}, rec.Hooks(2));
    ASSERT_EQ(rc, 0);
    EXPECT_EQ(gLoginUserID, "4711");

    // The fixed head of the sequence.
    ASSERT_GE(rec.steps.size(), 5);
    EXPECT_EQ(rec.steps[0], "splash");
    EXPECT_EQ(rec.steps[1], "sound-check");
    EXPECT_EQ(rec.steps[2], "create:TFormDialbeamMain");
    EXPECT_EQ(rec.steps[3], "create:Tfmdebug");
    // Until the first progress text the label reads "Initialization".
    EXPECT_EQ(rec.labels[3], "Initialization");

    // The progress texts, in order, exactly spelled.
    QStringList texts;
    for (const QString& s : rec.steps)
        if (s.startsWith("message:"))
            texts << s.mid(8);
    QStringList expected;
    for (const TStartupForm& f : StartupFormList())
        if (f.SplashText)
            expected << QString::fromLatin1(f.SplashText);
    EXPECT_EQ(texts, expected);
    ASSERT_EQ(texts.size(), 40);
    EXPECT_EQ(texts.first(), "Initialize");
    EXPECT_TRUE(texts.contains("Databae Loading"));
    EXPECT_EQ(texts.last(), "Remote Hook Checking");

    // Each text shows with " ..." from the step after it.
    const int closed = rec.steps.indexOf("splash-closed");
    ASSERT_GT(closed, 0);
    EXPECT_EQ(rec.labels[closed], "Remote Hook Checking ...");
    const int afterTool = rec.steps.indexOf("message:Flex Button Data Loading");
    ASSERT_GT(afterTool, 0);
    EXPECT_EQ(rec.labels[afterTool], "Databae Loading ...");

    // The connection helper, the keypad and the on-screen phone are made in
    // their rows, before their progress texts, and stay hidden.
    for (auto [window, text] :
         {std::pair{"TFormConnectionHelper", "Connection Helper Start"},
          std::pair{"TFormF1Keypad", "Keypad Init"}, std::pair{"TFormIPPhone", "IP Phone Loading"}}) {
        const int made = rec.steps.indexOf(QStringLiteral("create:") + window);
        ASSERT_GE(made, 0) << window;
        EXPECT_EQ(rec.steps.at(made + 1), QStringLiteral("message:") + text) << window;
    }
    ASSERT_NE(FormConnectionHelper, nullptr);
    EXPECT_FALSE(FormConnectionHelper->isVisible());
    ASSERT_NE(FormF1Keypad, nullptr);
    EXPECT_FALSE(FormF1Keypad->isVisible());
    ASSERT_NE(FormIPPhone, nullptr);
    EXPECT_FALSE(FormIPPhone->isVisible());

    // Then the layout, the main window on its log-in page, the splash gone.
    EXPECT_EQ(rec.steps.last(), "layout-restored");
    ASSERT_NE(FormDialbeamMain, nullptr);
    EXPECT_TRUE(FormDialbeamMain->isVisible());
    EXPECT_TRUE(FormDialbeamMain->LoginPageShowing());
    EXPECT_EQ(FormDialbeamMain->size(), QSize(423, 200));
    ASSERT_NE(fmdebug, nullptr);
    EXPECT_FALSE(fmdebug->isVisible());
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(FormSplash, nullptr);
    DisposeMainWindow();
}

namespace {
// Counts the paints a widget gets.
class PaintCounter : public QObject {
public:
    int paints = 0;

protected:
    bool eventFilter(QObject*, QEvent* e) override
    {
        if (e->type() == QEvent::Paint)
            ++paints;
        return false;
    }
};
} // namespace

TEST(StartupOrder, ProgressTextsArePaintedWithoutTurnsOfTheEventLoop)
{
    FreshFolders();
    Recorder rec;
    TStartupHooks hooks = rec.Hooks(2);
    PaintCounter counter;
    bool queuedRan = false;
    bool ranDuringTexts = true;
    int paintsAtClose = 0;
    const auto record = hooks.Observer;
    hooks.Observer = [&](const QString& step) {
        record(step);
        if (step == "create:Tfmdebug") {
            // Pending work that any turn of the event loop would run.
            QTimer::singleShot(0, &counter, [&queuedRan] { queuedRan = true; });
            FormSplash->cxLabel_Message->installEventFilter(&counter);
        } else if (step == "splash-closed") {
            ranDuringTexts = queuedRan;
            paintsAtClose = counter.paints;
        }
    };
    ASSERT_EQ(RunProgramStart({"vocantra"}, hooks), 0);
    EXPECT_FALSE(ranDuringTexts);
    // Each of the 40 texts was painted when it was set.
    EXPECT_GE(paintsAtClose, 40);
    QCoreApplication::processEvents();
    EXPECT_TRUE(queuedRan);
    DisposeMainWindow();
}

TEST(StartupOrder, StartupListHasTheFixedOrder)
{
    const auto& list = StartupFormList();
    ASSERT_EQ(list.size(), 48u);
    EXPECT_STREQ(list[0].FormClass, "Tfmdebug");
    EXPECT_STREQ(list[27].FormClass, "TFormToolbarWin");
    EXPECT_STREQ(list[27].SplashText, "Databae Loading");
    EXPECT_STREQ(list[46].SplashText, "99% Loading Done");
    EXPECT_STREQ(list[47].FormClass, "TFormHookSwitchSetting");
    // Rows without a text: the trace window, the group-call accept box, the
    // recording notice, the comment editor, the large video, the format batch,
    // the password change, the about box.
    int silent = 0;
    for (const auto& f : list)
        silent += f.SplashText ? 0 : 1;
    EXPECT_EQ(silent, 8);
}

TEST(StartupOrder, BlankFirstArgumentLeavesUserIdAlone)
{
    FreshFolders();
    gLoginUserID = "kept";
    Recorder rec;
    ASSERT_EQ(RunProgramStart({"vocantra", " \t "}, rec.Hooks(1)), 0);
    EXPECT_EQ(gLoginUserID, "kept");
    DisposeMainWindow();
    gLoginUserID.clear();
}

TEST(SplashWindow, MessageAddsDotsAndClosingFreesIt)
{
    auto* s = new TFormSplash();
    FormSplash = s;
    EXPECT_EQ(s->size(), QSize(402, 252));
    EXPECT_TRUE(s->windowFlags() & Qt::WindowStaysOnTopHint);
    EXPECT_TRUE(s->windowFlags() & Qt::FramelessWindowHint);
    EXPECT_EQ(s->cxLabel_Message->geometry(), QRect(13, 226, 381, 17));
    EXPECT_TRUE(s->cxLabel_Message->alignment() & Qt::AlignRight);
    EXPECT_EQ(s->cxLabel_Message->text(), "Initialization");
    EXPECT_EQ(s->RxGIFAnimator1->geometry(), QRect(0, 0, 402, 252));
    s->show();
    EXPECT_TRUE(s->RxGIFAnimator1->Animating());
    SplashMessage("Hotkey Mapping");
    EXPECT_EQ(s->cxLabel_Message->text(), "Hotkey Mapping ...");
    s->close();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(FormSplash, nullptr);
    SplashMessage("nothing to show it"); // no window: no effect, no crash
}

// --- the sound-device check --------------------------------------------------

TEST(SoundCheck, NoDeviceShowsFixedTextAndEnds)
{
    struct Case {
        const char* name;
        std::function<int()> probe;
    } cases[] = {
        {"no device", [] { return 0; }},
        {"probe fails", []() -> int { throw std::runtime_error("mixer"); }},
    };
    for (const Case& c : cases) {
        FreshFolders();
        Recorder rec;
        TStartupHooks hooks = rec.Hooks(0);
        hooks.SoundDeviceCount = c.probe;
        bool splashHidden = false;
        hooks.ShowPlainMessage = [&](const QString& text) {
            splashHidden = FormSplash && !FormSplash->isVisible();
            rec.steps << "box:" + text;
        };
        EXPECT_EQ(RunProgramStart({"vocantra"}, hooks), 1) << c.name;
        ASSERT_EQ(rec.steps.size(), 4) << c.name << ": " << rec.steps.join(",").toStdString();
        EXPECT_EQ(rec.steps[2], "no-sound:No sound card! Check your sound card to use this properly");
        EXPECT_EQ(rec.steps[3], "box:No sound card! Check your sound card to use this properly");
        EXPECT_TRUE(splashHidden) << c.name;
        // Nothing else was made, nothing written.
        EXPECT_EQ(FormDialbeamMain, nullptr) << c.name;
        EXPECT_EQ(FormSplash, nullptr) << c.name;
        EXPECT_FALSE(
            QFile::exists(QString::fromLocal8Bit(getenv("VOCANTRA_HOME")) + "/Database/Option_data.ini"));
    }
}

TEST(SoundCheck, ProbeCountsDestinationLinesOfTheSoundLayer)
{
    ASSERT_TRUE(vplat::SelectSoundBackend("fake"));
    struct Case {
        int outs, ins, lines;
    } cases[] = {{0, 0, 0}, {1, 0, 1}, {0, 1, 1}, {1, 1, 2}, {3, 2, 2}};
    for (const Case& c : cases) {
        vplat::FakeSound::SetDeviceCounts(c.outs, c.ins);
        EXPECT_EQ(ProbeSoundDestinations(), c.lines) << c.outs << "," << c.ins;
    }
    vplat::FakeSound::Reset();
}

// --- the real program as a child process --------------------------------------

namespace {
QString ProgramPath()
{
    return vtest::BuildDir() + "/src/vocantra";
}

QProcessEnvironment ChildEnv(const QString& runtime)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("QT_QPA_PLATFORM", "offscreen");
    env.insert("XDG_RUNTIME_DIR", runtime);
    env.insert("VOCANTRA_HOME", vtest::MakeTempFolder("childhome"));
    env.insert("XDG_CONFIG_HOME", vtest::MakeTempFolder("childconfig"));
    env.insert("VOCANTRA_AUDIO", "fake");
    env.insert("VOCANTRA_FAKE_AUDIO_DEVICES", "1,1");
    env.insert("VOCANTRA_SECRET_BACKEND", "file");
    env.remove("VOCANTRA_EXIT_AFTER_SHOW");
    return env;
}

// True while some process holds the program's lock in `runtime`.
bool LockHeld(const QString& runtime)
{
    const QByteArray path
        = QFile::encodeName(runtime + QString("/vocantra/QVA_Dialbeam-%1.lock").arg(getuid()));
    int fd = ::open(path.constData(), O_RDWR | O_CLOEXEC);
    if (fd < 0)
        return false;
    const bool held = ::flock(fd, LOCK_EX | LOCK_NB) != 0;
    if (!held)
        ::flock(fd, LOCK_UN);
    ::close(fd);
    return held;
}
} // namespace

TEST(SingleInstance, SecondCopyEndsAtOnceAndSilently)
{
    ASSERT_TRUE(QFile::exists(ProgramPath()));
    const QString runtime = vtest::MakeTempFolder("runtime");

    QProcess first;
    first.setProcessEnvironment(ChildEnv(runtime));
    first.start(ProgramPath(), {});
    ASSERT_TRUE(first.waitForStarted(10000));
    ASSERT_TRUE(vtest::WaitUntil([&] { return LockHeld(runtime); }, std::chrono::milliseconds(20000)));

    QProcess second;
    // Even with the measuring switch it must not get as far as a window.
    QProcessEnvironment env = ChildEnv(runtime);
    env.insert("VOCANTRA_EXIT_AFTER_SHOW", "1");
    second.setProcessEnvironment(env);
    second.start(ProgramPath(), {"2001"});
    ASSERT_TRUE(second.waitForFinished(10000));
    EXPECT_EQ(second.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(second.exitCode(), 0);
    EXPECT_TRUE(second.readAllStandardOutput().isEmpty());
    EXPECT_TRUE(second.readAllStandardError().isEmpty());
    EXPECT_EQ(first.state(), QProcess::Running);

    first.terminate();
    ASSERT_TRUE(first.waitForFinished(10000));

    // The lock goes with the process: the next copy starts and shows its window.
    QProcess third;
    third.setProcessEnvironment(env);
    third.start(ProgramPath(), {});
    ASSERT_TRUE(third.waitForFinished(20000));
    EXPECT_EQ(third.exitCode(), 0);
    EXPECT_TRUE(third.readAllStandardOutput().contains("VOCANTRA_SHOWN"));
}

TEST(SingleInstance, InProcessLockIsExclusiveAgainstOtherHolders)
{
    const QString runtime = vtest::MakeTempFolder("rt");
    setenv("XDG_RUNTIME_DIR", runtime.toLocal8Bit().constData(), 1);
    // Another holder of the same lock file (an open file of its own).
    QDir().mkpath(runtime + "/vocantra");
    const QByteArray path = QFile::encodeName(runtime + QString("/vocantra/TestLock-%1.lock").arg(getuid()));
    int other = ::open(path.constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    ASSERT_GE(other, 0);
    ASSERT_EQ(::flock(other, LOCK_EX | LOCK_NB), 0);
    EXPECT_FALSE(vplat::IsFirstInstance("TestLock"));
    ::close(other);
    EXPECT_TRUE(vplat::IsFirstInstance("TestLock"));
    EXPECT_TRUE(vplat::IsFirstInstance("TestLock")); // held by us: still true
    vplat::ReleaseInstanceLock();
}

// --- the ending signals --------------------------------------------------------

namespace {
volatile sig_atomic_t gSeenByHandlerBefore = 0;
extern "C" void HandlerBefore(int)
{
    gSeenByHandlerBefore = 1;
}
} // namespace

TEST(EndingSignals, EachArrivesOnTheUiThreadAndTheHandlerBeforeComesBack)
{
    for (int sig : {SIGTERM, SIGINT, SIGHUP}) {
        // A harmless handler of our own meanwhile, so that a fault here
        // cannot end the test run.
        struct sigaction mine = {};
        mine.sa_handler = HandlerBefore;
        struct sigaction before = {};
        ASSERT_EQ(sigaction(sig, &mine, &before), 0);
        gSeenByHandlerBefore = 0;
        std::vector<int> got;
        std::vector<std::thread::id> threads;
        {
            TCloseOnSignals closer([&](int s) {
                got.push_back(s);
                threads.push_back(std::this_thread::get_id());
            });
            ASSERT_TRUE(closer.Installed());
            ASSERT_EQ(raise(sig), 0);
            EXPECT_TRUE(vtest::WaitUntil([&] { return got.size() == 1; })) << sig;
            // Sent from another thread: still handled on this one.
            std::thread([sig] { kill(getpid(), sig); }).join();
            EXPECT_TRUE(vtest::WaitUntil([&] { return got.size() == 2; })) << sig;
        }
        EXPECT_EQ(got, (std::vector<int>{sig, sig}));
        for (std::thread::id t : threads)
            EXPECT_EQ(t, std::this_thread::get_id());
        EXPECT_EQ(gSeenByHandlerBefore, 0);
        raise(sig);
        EXPECT_EQ(gSeenByHandlerBefore, 1) << "the handler before is put back";
        sigaction(sig, &before, nullptr);
    }
}

TEST(EndingSignals, SignalIgnoredAtTheStartStaysIgnored)
{
    // As under nohup: a hang-up must not close the program.
    struct sigaction ignore = {};
    ignore.sa_handler = SIG_IGN;
    struct sigaction before = {};
    ASSERT_EQ(sigaction(SIGHUP, &ignore, &before), 0);
    int calls = 0;
    {
        TCloseOnSignals closer([&calls](int) { ++calls; });
        struct sigaction now = {};
        ASSERT_EQ(sigaction(SIGHUP, nullptr, &now), 0);
        EXPECT_EQ(now.sa_handler, SIG_IGN);
        raise(SIGHUP);
        QCoreApplication::processEvents();
    }
    EXPECT_EQ(calls, 0);
    sigaction(SIGHUP, &before, nullptr);
}

TEST(EndingSignals, SignalClosesTheMainWindowAsItsCloseButtonDoes)
{
    FreshFolders();
    Recorder rec;
    ASSERT_EQ(RunProgramStart({"vocantra"}, rec.Hooks(1)), 0);
    ASSERT_NE(FormDialbeamMain, nullptr);
    bool closed = false;
    QObject::connect(FormDialbeamMain, &TFormDialbeamMain::Closed, [&closed] { closed = true; });
    CloseForSignal(SIGTERM);
    EXPECT_TRUE(closed);
    EXPECT_TRUE(FormDialbeamMain->CloseDone());
    EXPECT_FALSE(FormDialbeamMain->isVisible());
    const QString options = QString::fromLocal8Bit(getenv("VOCANTRA_HOME")) + "/Database/Option_data.ini";
    EXPECT_NE(vplat::IniReadString(options, "OPTION_DATA", "MAIN_X", "<missing>"), "<missing>");
    // A second signal during or after the close changes nothing.
    CloseForSignal(SIGTERM);
    DisposeMainWindow();
    gClosing = false;
}

TEST(EndingSignals, SignalBeforeTheMainWindowStopsTheStart)
{
    FreshFolders();
    Recorder rec;
    TStartupHooks hooks = rec.Hooks(1);
    const auto record = hooks.Observer;
    hooks.Observer = [&](const QString& step) {
        record(step);
        if (step == "splash")
            CloseForSignal(SIGHUP);
    };
    EXPECT_EQ(RunProgramStart({"vocantra"}, hooks), 0);
    EXPECT_EQ(rec.steps, QStringList{"splash"});
    EXPECT_EQ(FormDialbeamMain, nullptr);
    EXPECT_EQ(FormSplash, nullptr);
    EXPECT_FALSE(
        QFile::exists(QString::fromLocal8Bit(getenv("VOCANTRA_HOME")) + "/Database/Option_data.ini"));
    // The next start is not affected.
    Recorder again;
    EXPECT_EQ(RunProgramStart({"vocantra"}, again.Hooks(1)), 0);
    EXPECT_NE(FormDialbeamMain, nullptr);
    DisposeMainWindow();
}

namespace {
struct SignalCase {
    const char* name;
    int signal;
};

class SignalWhileRegistered : public ::testing::TestWithParam<SignalCase> { };
} // namespace

// The real program, logged in to the test PBX by its remembered values, gets
// an ending signal: the PBX hears the log-out within a second (the layout
// and the log-in values are saved before it), and the program ends normally.
TEST_P(SignalWhileRegistered, LogsOutAndSavesWithinOneSecond)
{
    ASSERT_TRUE(QFile::exists(ProgramPath()));
    testpbx::TestPbx pbx;
    ASSERT_TRUE(pbx.Ok());
    testpbx::SessionPbx session(pbx);

    QProcessEnvironment env;
    QString home;
    {
        // The child's folders, filled through the program's own stores.
        vtest::FreshProgramFolders folders("signal");
        home = folders.Home();
        InitProgramFolders();
        WriteSetting("ZAROIPADDRESS", QString::fromStdString(pbx.Address()));
        WriteSetting("SIGNALPORT", "0");
        WriteSetting("NETWORKADAPTER", "lo");
        WriteSetting("REMOTEMODE", "LOCAL");
        WriteSetting("USESTUN", "FALSE");
        WriteSetting("ZAROMACADDRESS", "0A0B0C0D0E0F");
        for (const auto& [key, value] : {std::pair{"bUserID", "TRUE"},
                                         {"UserID", "alice"},
                                         {"bUserPW", "TRUE"},
                                         {"UserPW", "s3cret"},
                                         {"bAutoLogin", "TRUE"}})
            AccessIniValue(false, key, value, "LOGIN");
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
    // Whoever runs the tests may have these ignored, and the child would
    // inherit that: it starts with their default.
    child.setChildProcessModifier([] {
        for (int sig : {SIGTERM, SIGINT, SIGHUP})
            signal(sig, SIG_DFL);
    });
    child.start(ProgramPath(), {});
    ASSERT_TRUE(child.waitForStarted(10000));
    // Registered: the PBX acknowledged and the terminal answered with its
    // terminal information.
    auto registered = pbx.Next(std::chrono::milliseconds(30000), [](const testpbx::Message& m) {
        return m.type == 0 && m.stationId == 0x105u;
    });
    ASSERT_TRUE(registered) << child.readAllStandardError().toStdString();
    pbx.ClearReceived();

    const auto start = std::chrono::steady_clock::now();
    ASSERT_EQ(kill(child.processId(), GetParam().signal), 0);
    auto logout = pbx.Next(std::chrono::milliseconds(5000),
                           [](const testpbx::Message& m) { return m.type == 30 && m.stationId == 0x105u; });
    const auto took = std::chrono::steady_clock::now() - start;
    ASSERT_TRUE(logout) << "no log-out notice";
    EXPECT_LT(took, std::chrono::seconds(1));

    ASSERT_TRUE(child.waitForFinished(20000));
    EXPECT_EQ(child.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(child.exitCode(), 0);
    const QString options = home + "/Database/Option_data.ini";
    for (const char* key : {"MAIN_X", "MAIN_Y", "MOVECHILD", "FLEX_VISIBLE"})
        EXPECT_NE(vplat::IniReadString(options, "OPTION_DATA", key, "<missing>"), "<missing>") << key;
}

INSTANTIATE_TEST_SUITE_P(Signals, SignalWhileRegistered,
                         ::testing::Values(SignalCase{"SIGTERM", SIGTERM}, SignalCase{"SIGINT", SIGINT},
                                           SignalCase{"SIGHUP", SIGHUP}),
                         [](const ::testing::TestParamInfo<SignalCase>& i) {
                             return std::string(i.param.name);
                         });
