// The connection dialog's host route to the PBX, in a network namespace of
// the test's own (iproute2's "ip netns", as root): Retry through an adapter
// outside the PBX's subnet adds the route, a later Retry to another address
// removes it, one to the own subnet adds none; checked with "ip route".
// Without the right to change routes the failure is traced and the
// registration goes on. Without root or iproute2 the tests say they were
// skipped and why.
#include <gtest/gtest.h>

#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProcess>
#include <QRandomGenerator>
#include <fcntl.h>
#include <linux/capability.h>
#include <sched.h>
#include <sys/syscall.h>
#include <unistd.h>

#include "common/TestEnv.h"
#include "core/Udebug.h"
#include "core/UnitAdapters.h"
#include "core/UnitCommonProc.h"
#include "core/UnitGlobals.h"
#include "core/UnitLanguage.h"
#include "core/UnitLogin.h"
#include "core/UnitRegisterTimer.h"
#include "core/UnitSessionTimer.h"
#include "phone/UnitNetConnection.h"
#include "platform/Clock.h"
#include "ui/zwToolbarBtn.h"

#include <QTest>

namespace {

// Runs ip with the arguments; the exit code, stdout and stderr.
struct IpResult {
    int code = -1;
    QString out;
    QString err;
};
IpResult Ip(const QStringList& args)
{
    QProcess p;
    p.start(QStringLiteral("ip"), args);
    IpResult r;
    if (!p.waitForFinished(10000))
        return r;
    r.code = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    r.out = QString::fromLocal8Bit(p.readAllStandardOutput());
    r.err = QString::fromLocal8Bit(p.readAllStandardError());
    return r;
}

// CAP_NET_ADMIN in the effective set of the calling thread (kept in the
// permitted set, so it can come back).
bool SetNetAdmin(bool on)
{
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct data[2] = {};
    if (syscall(SYS_capget, &header, data) != 0)
        return false;
    if (on)
        data[0].effective |= 1u << CAP_NET_ADMIN;
    else
        data[0].effective &= ~(1u << CAP_NET_ADMIN);
    return syscall(SYS_capset, &header, data) == 0;
}

class RouteNetns : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (geteuid() != 0)
            GTEST_SKIP() << "skipped: a network namespace of the test's own needs root";
        m_ns = QStringLiteral("vtopt%1x%2").arg(getpid()).arg(QRandomGenerator::global()->bounded(100000));
        const IpResult add = Ip({"netns", "add", m_ns});
        if (add.code != 0)
            GTEST_SKIP() << "skipped: ip netns add failed (" << add.code << "): " << add.err.toStdString();
        m_made = true;
        for (const QStringList& cmd :
             {QStringList{"link", "add", "v0", "type", "veth", "peer", "name", "v1"},
              QStringList{"addr", "add", "10.50.0.2/24", "dev", "v0"}, QStringList{"link", "set", "v0", "up"},
              QStringList{"link", "set", "v1", "up"}, QStringList{"link", "set", "lo", "up"}}) {
            const IpResult r = Ip(QStringList{"-n", m_ns} + cmd);
            if (r.code != 0)
                GTEST_SKIP() << "skipped: ip " << cmd.join(' ').toStdString() << ": " << r.err.toStdString();
        }
        // This thread works in the namespace: the adapter list and the
        // route calls see its interfaces only.
        m_home = open("/proc/self/ns/net", O_RDONLY | O_CLOEXEC);
        const int ns = open(("/var/run/netns/" + m_ns).toLocal8Bit().constData(), O_RDONLY | O_CLOEXEC);
        ASSERT_GE(m_home, 0);
        ASSERT_GE(ns, 0);
        ASSERT_EQ(0, setns(ns, CLONE_NEWNET)) << strerror(errno);
        close(ns);
        m_inside = true;

        folders = std::make_unique<vtest::FreshProgramFolders>("route");
        gAppFolder = folders->Home();
        InitProgramFolders();
        LoadLanguageFileFrom(vtest::SourceDir() + "/resources/Language.txt");
        vplat::SetDefaultClock(&clock);
        RearmSessionTimers();
        LoadAdapterTable();
        gLoginAdapterName = QStringLiteral("v0");
        gLocalIp = 0x0A320002;
        gLocalIpText = QStringLiteral("10.50.0.2");
        gRoutedZaroAddress.clear();
        w = std::make_unique<TFormNetConnection>();
    }
    void TearDown() override
    {
        w.reset();
        if (m_inside) {
            RegisterTimer()->SetEnabled(false);
            vplat::SetDefaultClock(nullptr);
            RearmSessionTimers();
            gRoutedZaroAddress.clear();
            gLoginAdapterName.clear();
            gLocalIp = 0;
            EXPECT_EQ(0, setns(m_home, CLONE_NEWNET));
            close(m_home);
            gAppFolder.clear();
            folders.reset();
        }
        if (m_made)
            Ip({"netns", "del", m_ns});
    }
    void Retry(const QString& address)
    {
        w->show();
        w->EditCurrentSystemIP->setText(address);
        QTest::mouseClick(w->btnRetry->CaptionChild, Qt::LeftButton);
        ASSERT_FALSE(w->isVisible());
    }
    // The namespace's route to an address ("" when there is none).
    QString RouteTo(const QString& address)
    {
        return Ip({"-n", m_ns, "route", "show", address}).out.trimmed();
    }

    QString m_ns;
    bool m_made = false;
    bool m_inside = false;
    int m_home = -1;
    std::unique_ptr<vtest::FreshProgramFolders> folders;
    vplat::ManualClock clock;
    std::unique_ptr<TFormNetConnection> w;
};

TEST_F(RouteNetns, RetryAddsTheHostRouteAndALaterRetryRemovesIt)
{
    // The namespace's adapters, as the start-up lists them.
    int v0 = -1;
    for (int i = 0; i < kAdapterTableRows && !gAdapterTable[i].name.isEmpty(); ++i)
        if (gAdapterTable[i].name == "v0")
            v0 = i;
    ASSERT_GE(v0, 0);
    ASSERT_EQ("10.50.0.2", gAdapterTable[v0].ip);
    ASSERT_EQ("255.255.255.0", gAdapterTable[v0].mask);
    EXPECT_EQ("", RouteTo("10.60.0.9"));

    Retry("10.60.0.9");
    const QString route = RouteTo("10.60.0.9");
    EXPECT_TRUE(route.startsWith("10.60.0.9 dev v0")) << route.toStdString();
    EXPECT_TRUE(route.contains("src 10.50.0.2")) << route.toStdString();
    EXPECT_EQ("10.60.0.9", gRoutedZaroAddress);
    EXPECT_TRUE(RegisterTimer()->Enabled());

    // The same address again keeps its route.
    Retry("10.60.0.9");
    EXPECT_TRUE(RouteTo("10.60.0.9").startsWith("10.60.0.9 dev v0"));

    // Another address: the old route goes, the new one comes.
    Retry("10.60.0.10");
    EXPECT_EQ("", RouteTo("10.60.0.9"));
    EXPECT_TRUE(RouteTo("10.60.0.10").startsWith("10.60.0.10 dev v0"));
    EXPECT_EQ("10.60.0.10", gRoutedZaroAddress);

    // An address in the adapter's own subnet needs none; the old one goes.
    Retry("10.50.0.7");
    EXPECT_EQ("", RouteTo("10.60.0.10"));
    EXPECT_EQ("", RouteTo("10.50.0.7"));
    EXPECT_TRUE(gRoutedZaroAddress.isEmpty());

    // An empty address touches no route; the default adapter never routes.
    Retry("10.60.0.11");
    ASSERT_EQ("10.60.0.11", gRoutedZaroAddress);
    Retry("");
    EXPECT_TRUE(RouteTo("10.60.0.11").startsWith("10.60.0.11 dev v0"));
    gLoginAdapterName = kDefaultAdapterName;
    Retry("10.60.0.12");
    EXPECT_EQ("", RouteTo("10.60.0.12"));
}

TEST_F(RouteNetns, WithoutTheRightTheRouteIsTracedAndTheRegistrationGoesOn)
{
    Tfmdebug* trace = EnsureTraceWindow();
    trace->show();
    trace->SetStarted(true);
    trace->ClearLines();
    InstallTraceSink();
    ASSERT_TRUE(SetNetAdmin(false));
    Retry("10.60.0.9");
    ASSERT_TRUE(SetNetAdmin(true));
    const QString text = trace->Memo1->toPlainText();
    trace->SetStarted(false);
    trace->hide();
    EXPECT_EQ("", RouteTo("10.60.0.9"));
    EXPECT_TRUE(gRoutedZaroAddress.isEmpty());
    EXPECT_TRUE(text.contains("route add 10.60.0.9/32 failed")) << text.toStdString();
    EXPECT_TRUE(RegisterTimer()->Enabled()) << "the registration goes on";
    EXPECT_EQ(1, gRegisterAttempts);
}

} // namespace
