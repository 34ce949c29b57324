// The whole program as a user meets it, on an X display of its own (Xvfb,
// openbox, the real X11 platform): `testpbx --session` and two `vocantra`
// programs, each with its own folders, fake sound devices and loopback
// address. Both log in by themselves; A calls B from its phonebook (a
// double-click on B's row); B answers from its call pop-up; each hears the
// other's tone; A records; A hangs up; the call logs and the recordings list
// have the call; B sends A an SMS from its slider panel; both end from
// File > Exit within a second and leave no process, no held lock and no
// temporary file, and A's inbox holds B's text.
//
// The windows belong to other processes: they are driven as a user drives
// them, with XTest through xdotool (clicks at places taken from a window's
// geometry, the program's hot keys, the menu bar's keyboard navigation).
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QPoint>
#include <QProcess>
#include <QRegularExpression>
#include <QSize>
#include <QStandardPaths>
#include <QThread>

#include "common/TestEnv.h"
#include "common/ToneDetect.h"
#include "contacts/ContactTables.h"
#include "integration/CallFixture.h"
#include "messaging/MessageTables.h"
#include "pbx/TestPbx.h"
#include "platform/Dataset.h"
#include "ui/SkinPalette.h"

namespace {

constexpr double kToneA = 1000;
constexpr double kToneB = 600;

class EndToEnd : public ::testing::Test {
protected:
    void SetUp() override
    {
        for (const char* tool : {"Xvfb", "openbox", "xdotool", "import"})
            if (QStandardPaths::findExecutable(QString::fromLatin1(tool)).isEmpty())
                GTEST_SKIP() << tool << " missing: skipped";
        xvfb.start(QStringLiteral("Xvfb"),
                   {"-displayfd", "1", "-screen", "0", "1280x1024x24", "-nolisten", "tcp"});
        ASSERT_TRUE(xvfb.waitForStarted());
        QByteArray number;
        QElapsedTimer t;
        t.start();
        while (!number.contains('\n') && t.elapsed() < 10000) {
            xvfb.waitForReadyRead(100);
            number += xvfb.readAllStandardOutput();
        }
        ASSERT_TRUE(number.contains('\n'));
        display = ":" + QString::fromLatin1(number.trimmed());
        x11 = QProcessEnvironment::systemEnvironment();
        x11.insert("DISPLAY", display);
        x11.insert("QT_QPA_PLATFORM", "xcb");
        x11.remove("XAUTHORITY");
        // What the programs take over their own folders and fake devices.
        onDisplay.insert("DISPLAY", display);
        onDisplay.insert("QT_QPA_PLATFORM", "xcb");
        wm.setProcessEnvironment(x11);
        wm.start(QStringLiteral("openbox"), {"--sm-disable"});
        ASSERT_TRUE(wm.waitForStarted());

        address = testpbx::RandomLoopbackAddress();
        pbx.setProcessChannelMode(QProcess::SeparateChannels);
        pbx.start(vtest::BuildDir() + "/tests/testpbx",
                  {"--session", "--address", QString::fromStdString(address), "--keepalive", "1"});
        ASSERT_TRUE(pbx.waitForStarted(10000));
        ASSERT_FALSE(WaitLine("session on " + QString::fromStdString(address)).isEmpty());
    }
    void TearDown() override
    {
        a.reset();
        b.reset();
        if (pbx.state() == QProcess::Running) {
            pbx.write("quit\n");
            if (!pbx.waitForFinished(5000)) {
                pbx.kill();
                pbx.waitForFinished(5000);
            }
        }
        for (QProcess* p : {&wm, &xvfb}) {
            if (p->state() == QProcess::NotRunning)
                continue;
            p->terminate();
            if (!p->waitForFinished(5000)) {
                p->kill();
                p->waitForFinished(5000);
            }
        }
    }

    // Waits for a line of the PBX that starts with text; its words.
    QStringList WaitLine(const QString& text, int ms = 20000)
    {
        return calltest::WaitLine(pbx, output, text, ms);
    }
    void Tell(const QString& command) { pbx.write((command + "\n").toUtf8()); }

    // xdotool on the test's display; its output, trimmed.
    QString Xdo(const QStringList& args, int ms = 10000)
    {
        QProcess p;
        p.setProcessEnvironment(x11);
        p.start(QStringLiteral("xdotool"), args);
        if (!p.waitForFinished(ms)) {
            p.kill();
            p.waitForFinished();
            return {};
        }
        return QString::fromUtf8(p.readAllStandardOutput()).trimmed();
    }
    // The visible window of a program whose title matches name.
    QString WaitWindow(const calltest::ChildStation& s, const QString& name, int ms = 15000)
    {
        const QString pid = QString::number(const_cast<calltest::ChildStation&>(s).Process().processId());
        QElapsedTimer t;
        t.start();
        while (t.elapsed() < ms) {
            const QStringList found = Xdo({"search", "--all", "--onlyvisible", "--pid", pid, "--name", name})
                                          .split('\n', Qt::SkipEmptyParts);
            if (!found.isEmpty())
                return found.last();
            QThread::msleep(100);
        }
        return {};
    }
    // The window's size: "WIDTH" and "HEIGHT" of xdotool's shell output.
    QSize WindowSize(const QString& window)
    {
        QSize size;
        for (const QString& line : Xdo({"getwindowgeometry", "--shell", window}).split('\n')) {
            if (line.startsWith("WIDTH="))
                size.setWidth(line.mid(6).toInt());
            else if (line.startsWith("HEIGHT="))
                size.setHeight(line.mid(7).toInt());
        }
        return size;
    }
    // Focus on window (a click on a blank spot of it: the window manager
    // may refuse a plain activation), then keys as the keyboard types them.
    void Keys(const QString& window, const QStringList& keys)
    {
        ClickAt(window, QPoint(8, 240));
        Xdo(QStringList{"key", "--delay", "80"} + keys);
    }
    void ClickAt(const QString& window, QPoint at)
    {
        Xdo({"windowactivate", "--sync", window});
        Xdo({"mousemove", "--window", window, QString::number(at.x()), QString::number(at.y())});
        Xdo({"click", "1"});
    }
    // The whole screen into the renders folder, to look at.
    void Render(const QString& name)
    {
        QDir().mkpath(vtest::BuildDir() + "/renders");
        QProcess p;
        p.setProcessEnvironment(x11);
        p.start(QStringLiteral("import"),
                {"-display", display, "-window", "root",
                 vtest::BuildDir() + "/renders/end_to_end_" + name + ".png"});
        p.waitForFinished(15000);
    }

    // The PHONE_NUMBER of every row of a program's dataset file.
    static QStringList NumbersIn(const QString& file)
    {
        vplat::Dataset ds;
        if (!ds.Open(file))
            return {QStringLiteral("(cannot open ") + file + ")"};
        QStringList numbers;
        for (vplat::Bookmark row : ds.Bookmarks())
            numbers << ds.Row(row).FieldByName(QStringLiteral("PHONE_NUMBER")).AsString();
        return numbers;
    }
    // The texts of the rows of a program's inbox file.
    static QStringList ContentsIn(const QString& file)
    {
        vplat::Dataset ds;
        if (!ds.Open(file))
            return {QStringLiteral("(cannot open ") + file + ")"};
        QStringList texts;
        for (vplat::Bookmark row : ds.Bookmarks())
            texts << ds.Row(row).FieldByName(QStringLiteral("CONTENT")).AsString();
        return texts;
    }
    // A phonebook of one contact, as the program stores it.
    static bool WritePhonebook(const QString& file, const QString& name, const QString& number)
    {
        QDir().mkpath(QFileInfo(file).path());
        vplat::Dataset ds;
        if (!ds.CreateDataSet(file, PhoneBookFields()))
            return false;
        vplat::Record r = ds.NewRecord();
        r.SetAsString(QStringLiteral("NAME"), name);
        r.SetAsString(QStringLiteral("MAIN_NUM"), number);
        return ds.Append(r) != vplat::kNoBookmark;
    }
    // Another visible window of s than the one named known.
    QString WaitOtherWindow(const calltest::ChildStation& s, const QString& known, int ms = 15000)
    {
        const QString pid = QString::number(const_cast<calltest::ChildStation&>(s).Process().processId());
        QElapsedTimer t;
        t.start();
        while (t.elapsed() < ms) {
            for (const QString& w :
                 Xdo({"search", "--all", "--onlyvisible", "--pid", pid, "--name", "^Vocantra"}).split('\n'))
                if (!w.isEmpty() && w != known)
                    return w;
            QThread::msleep(100);
        }
        return {};
    }
    // The window's place on the screen: "X" and "Y" of xdotool's shell output.
    QPoint WindowPlace(const QString& window)
    {
        QPoint at;
        for (const QString& line : Xdo({"getwindowgeometry", "--shell", window}).split('\n')) {
            if (line.startsWith("X="))
                at.setX(line.mid(2).toInt());
            else if (line.startsWith("Y="))
                at.setY(line.mid(2).toInt());
        }
        return at;
    }
    void ClickOnScreen(QPoint at)
    {
        Xdo({"mousemove", "--sync", QString::number(at.x()), QString::number(at.y())});
        Xdo({"click", "1"});
    }
    // Files below folder whose name matches pattern.
    static QStringList FilesBelow(const QString& folder, const QString& pattern)
    {
        QStringList found;
        QDirIterator it(folder, {pattern}, QDir::Files, QDirIterator::Subdirectories);
        while (it.hasNext())
            found << it.next();
        return found;
    }

    QProcess xvfb, wm, pbx;
    QString display;
    QProcessEnvironment x11, onDisplay;
    std::string address;
    QStringList output;
    std::unique_ptr<calltest::ChildStation> a, b;
};

TEST_F(EndToEnd, TwoProgramsCallRecordHangUpAndExit)
{
    const std::string addressA = testpbx::RandomLoopbackAddress();
    const std::string addressB = testpbx::RandomLoopbackAddress();
    const QString wrapKey = QStringLiteral("ThisIsTheWrapKey24chars!");
    a = std::make_unique<calltest::ChildStation>(address, addressA, kToneA, wrapKey);
    b = std::make_unique<calltest::ChildStation>(address, addressB, kToneB, wrapKey);
    // B logs in first: its number goes into A's phonebook before A starts.
    ASSERT_TRUE(b->Start(onDisplay));
    const QStringList first = WaitLine("registered ");
    ASSERT_EQ(6, first.size()) << output.join('\n').toStdString() << b->Output().toStdString();
    const auto database = [](calltest::ChildStation& s, const char* file) {
        return s.Home() + QString::fromLatin1(file).replace('\\', '/');
    };
    ASSERT_TRUE(WritePhonebook(database(*a, kPhoneBookFile), QStringLiteral("Station B"), first[3]));
    ASSERT_TRUE(a->Start(onDisplay));

    // Both log in by themselves.
    QString idA, idB, numberA, numberB;
    for (int i = 0; i < 2; ++i) {
        const QStringList r = i == 0 ? first : WaitLine("registered ");
        if (r.size() != 6)
            Render("not_registered");
        ASSERT_EQ(6, r.size()) << output.join(QLatin1Char(10)).toStdString() << a->Output().toStdString()
                               << b->Output().toStdString();
        if (r[5].startsWith(QString::fromStdString(addressA) + ":")) {
            idA = r[1];
            numberA = r[3];
        } else if (r[5].startsWith(QString::fromStdString(addressB) + ":")) {
            idB = r[1];
            numberB = r[3];
        }
    }
    ASSERT_FALSE(idA.isEmpty()) << output.join('\n').toStdString();
    ASSERT_FALSE(idB.isEmpty()) << output.join('\n').toStdString();
    const QString mainA = WaitWindow(*a, "^Vocantra");
    const QString mainB = WaitWindow(*b, "^Vocantra");
    ASSERT_FALSE(mainA.isEmpty()) << a->Output().toStdString();
    ASSERT_FALSE(mainB.isEmpty()) << b->Output().toStdString();
    // Side by side: a click at a place of one never lands on the other.
    Xdo({"windowmove", "--sync", mainA, "0", "0"});
    Xdo({"windowmove", "--sync", mainB, "640", "0"});
    Render("logged_in");

    // A calls B from its phonebook: View > Phonebook (the menu bar's second
    // menu, its first item), then a double-click on B's row, the first
    // below the page's panel and the column titles. B's call pop-up rings
    // and B answers with its key at the lower right.
    const size_t markA = a->Speaker(nullptr).size();
    const size_t markB = b->Speaker(nullptr).size();
    ClickAt(mainA, QPoint(2 + 15, skin::kTitleBarHeight + 10));
    QThread::msleep(500);
    Xdo({"key", "--delay", "100", "Right", "Home", "Return"});
    const QString phonebook = WaitOtherWindow(*a, mainA);
    ASSERT_FALSE(phonebook.isEmpty()) << a->Output().toStdString();
    Xdo({"windowmove", "--sync", phonebook, "0", "500"});
    Render("phonebook");
    Xdo({"windowactivate", "--sync", phonebook});
    Xdo({"mousemove", "--window", phonebook, "44", QString::number(skin::kTitleBarHeight + 61)});
    Xdo({"click", "--repeat", "2", "--delay", "80", "1"});
    ASSERT_EQ((QStringList{"call", "ringing", idA, idB}), WaitLine("call "))
        << output.join('\n').toStdString();
    const QString popup = WaitWindow(*b, "^Call Popup$");
    ASSERT_FALSE(popup.isEmpty()) << b->Output().toStdString();
    Render("ringing");
    const QSize size = WindowSize(popup);
    ClickAt(popup, QPoint(size.width() - 8 - 58 / 2, size.height() - 6 - 27 / 2));
    ASSERT_EQ((QStringList{"call", "connected", idA, idB}), WaitLine("call "))
        << output.join('\n').toStdString();

    // They talk.
    EXPECT_TRUE(vtest::WaitUntil([&] { return calltest::Hears(*a, kToneB, markA); },
                                 std::chrono::milliseconds(15000)))
        << "A hears B";
    EXPECT_TRUE(vtest::WaitUntil([&] { return calltest::Hears(*b, kToneA, markB); },
                                 std::chrono::milliseconds(15000)))
        << "B hears A";

    // A records (its record hot key, Ctrl+Alt+R) for a while.
    Keys(mainA, {"ctrl+alt+r"});
    QThread::msleep(1500);
    Render("talking");

    // A hangs up with its speaker hot key (Alt+S).
    Keys(mainA, {"alt+s"});
    EXPECT_EQ(QStringLiteral("idle"), WaitLine("call ").value(1)) << output.join('\n').toStdString();

    // The recording and both call logs are on disk.
    EXPECT_TRUE(vtest::WaitUntil(
        [&] {
            for (const QString& f : FilesBelow(a->Home() + "/Recording", "*"))
                if (QFileInfo(f).size() > 1000)
                    return true;
            return false;
        },
        std::chrono::milliseconds(20000)))
        << QDir(a->Home() + "/Recording").entryList().join(' ').toStdString() << a->Output().toStdString();
    for (calltest::ChildStation* s : {a.get(), b.get()})
        EXPECT_TRUE(vtest::WaitUntil([&] { return !FilesBelow(s->Home(), "CallLog.cds").isEmpty(); },
                                     std::chrono::milliseconds(10000)))
            << s->Home().toStdString();
    Render("after_call");

    // B sends A an SMS: the slider button at the main window's left edge
    // opens the panel beside it; the target, the text, Ctrl+Enter.
    const QString text = QStringLiteral("Lunch at noon");
    ClickAt(mainB, QPoint(4, 126));
    const QPoint panel = WindowPlace(mainB) + QPoint(-259, 78);
    QThread::msleep(1000); // the panel slides out
    Render("sms_panel");
    ClickOnScreen(panel + QPoint(40, 41));
    Xdo({"type", "--delay", "50", numberA});
    ClickOnScreen(panel + QPoint(100, 95));
    Xdo({"type", "--delay", "50", text});
    Xdo({"key", "ctrl+Return"});
    ASSERT_EQ((QStringList{"sms", idB, idA}), WaitLine("sms ")) << output.join('\n').toStdString();
    EXPECT_TRUE(vtest::WaitUntil([&] { return ContentsIn(database(*a, kMsgSMSFile)).contains(text); },
                                 std::chrono::milliseconds(10000)))
        << ContentsIn(database(*a, kMsgSMSFile)).join(' ').toStdString();
    Render("sms_received");

    // Each ends from File > Exit: a click on the menu bar's first menu
    // (the bar lies under the window's drawn title bar), then its last
    // item (Exit), reached by going up from the top.
    for (const auto& [s, window] : {std::pair{a.get(), mainA}, std::pair{b.get(), mainB}}) {
        ClickAt(window, QPoint(2 + 15, skin::kTitleBarHeight + 10));
        // The menu is a window of the other process with no name to wait
        // for: the keys follow after a moment.
        QThread::msleep(500);
        Render(s == a.get() ? "file_menu_a" : "file_menu_b");
        Xdo({"key", "--delay", "100", "Up", "Return"});
        QElapsedTimer t;
        t.start();
        const bool ended = s->Process().waitForFinished(10000);
        if (!ended)
            Render("not_ended");
        ASSERT_TRUE(ended) << s->Output().toStdString();
        EXPECT_LT(t.elapsed(), 1000);
        EXPECT_EQ(QProcess::NormalExit, s->Process().exitStatus());
        EXPECT_EQ(0, s->Process().exitCode());
        EXPECT_TRUE(calltest::LockIsFree(s->Runtime())) << s->Runtime().toStdString();
        for (const QString& folder : {s->Home(), s->Config(), s->Runtime()})
            EXPECT_EQ(QStringList(), calltest::Leftovers(folder)) << folder.toStdString();
    }
    // The call log of each has the call with the other; A's recordings
    // list has the one of this call; A's inbox has B's SMS.
    EXPECT_TRUE(NumbersIn(database(*a, kCallLogFile)).contains(numberB))
        << NumbersIn(database(*a, kCallLogFile)).join(' ').toStdString();
    EXPECT_TRUE(NumbersIn(database(*b, kCallLogFile)).contains(numberA))
        << NumbersIn(database(*b, kCallLogFile)).join(' ').toStdString();
    EXPECT_TRUE(NumbersIn(database(*a, kRecListFile)).contains(numberB))
        << NumbersIn(database(*a, kRecListFile)).join(' ').toStdString();
    EXPECT_TRUE(ContentsIn(database(*a, kMsgSMSFile)).contains(text))
        << ContentsIn(database(*a, kMsgSMSFile)).join(' ').toStdString();

    Tell("quit");
    ASSERT_TRUE(pbx.waitForFinished(5000));
    EXPECT_EQ(0, pbx.exitCode());
}

} // namespace
