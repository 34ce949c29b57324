// Window sharing between two programs: this test's terminal shares a
// window of its fake desktop with a `vocantra` child in a call through the
// test PBX, which answers the start and stop requests with connect data to
// both stations on its own, directly and through its relay. The child is
// seen from outside only: it accepts the sharer at its own address and no
// other, it parses the relayed frames (a broken one makes it ask for a full
// picture, which the sharer answers), and after Stop nothing more flows.
#include <gtest/gtest.h>

#include <QComboBox>
#include <QFile>
#include <QRadioButton>
#include <QTcpSocket>
#include <QTimer>
#include <QtEndian>
#include <algorithm>
#include <memory>

#include "common/TestEnv.h"
#include "core/UnitBtnEvent.h"
#include "core/UnitEventSharing.h"
#include "core/UnitGlobals.h"
#include "core/UnitRequests.h"
#include "integration/CallFixture.h"
#include "media/VoiceChannelTestUtil.h"
#include "messaging/UnitSharingFrames.h"
#include "messaging/UnitSharingMaster.h"
#include "messaging/UnitSharingServices.h"
#include "pbx/TestPbxSharing.h"
#include "platform/Desktop.h"

using calltest::TwoStations;
using testpbx::CallPbx;

namespace {

namespace fake = vplat::FakeDesktop;
constexpr uint64_t kWin = 21;
constexpr quint16 kViewerPort = 8328;

class SharingTwoStations : public TwoStations {
protected:
    void SetUp() override
    {
        TwoStations::SetUp();
        fake::Reset();
        ASSERT_TRUE(vplat::SelectDesktopBackend("fake"));
        std::vector<uint32_t> px(320 * 240);
        for (size_t i = 0; i < px.size(); ++i)
            px[i] = uint32_t(i * 2654435761u) & 0xFFFFFF;
        fake::SetScreen(320, 240, px);
        vplat::DesktopWindow w;
        w.id = kWin;
        w.title = "Sheet";
        w.taskbarStyle = true;
        w.viewable = true;
        w.frame = w.client = {16, 8, 96, 68};
        fake::AddWindow(w);
        InstallSharingServices();
        bar = std::make_unique<TFormSharingMaster>();
        bar->show();
    }
    void TearDown() override
    {
        bar.reset();
        gSharingServices = nullptr;
        fake::Reset();
        vplat::ForgetDesktopChoice();
        TwoStations::TearDown();
    }
    // The child calls here and here answers.
    bool InACall()
    {
        calls.Dial(child, "301");
        if (!WaitFor([&] { return calls.CallState() == CallPbx::State::Ringing; }))
            return false;
        SendKeyEvent(1, kKeySpeaker);
        return WaitFor([&] { return calls.CallState() == CallPbx::State::Connected; })
            && WaitFor([&] { return SharingCallUp(); });
    }
    // A connection from a third address to the child's viewer port is
    // closed by the child (or never taken).
    bool ChildRefusesAStranger()
    {
        QTcpSocket s;
        std::string other;
        do
            other = testpbx::RandomLoopbackAddress();
        while (other == hereAddress || other == childAddress || other == pbx.Address());
        if (!s.bind(QHostAddress(QString::fromStdString(other))))
            return false;
        s.connectToHost(QString::fromStdString(childAddress), kViewerPort);
        return WaitFor([&] { return s.state() == QAbstractSocket::UnconnectedState; }, 5000);
    }
    // The child's viewer listens at its address (it follows the address
    // its log-in gave it a little later): seen in the kernel's table, so
    // that no probe of ours takes its place.
    bool ChildListens() const
    {
        QFile f(QStringLiteral("/proc/net/tcp"));
        if (!f.open(QIODevice::ReadOnly))
            return false;
        const uint32_t a = testpbx::ParseAddress(childAddress);
        // The address as the kernel prints it: the bytes in memory order.
        const QString local = QStringLiteral("%1:%2")
                                  .arg(qFromBigEndian(a) & 0xFFFFFFFFu, 8, 16, QLatin1Char('0'))
                                  .arg(kViewerPort, 4, 16, QLatin1Char('0'))
                                  .toUpper();
        for (const QByteArray& line : f.readAll().split('\n')) {
            const QList<QByteArray> cols = line.simplified().split(' ');
            if (cols.size() > 3 && cols[1] == local.toLatin1() && cols[3] == "0A")
                return true;
        }
        return false;
    }
    void StartPressed()
    {
        fake::SetActiveWindow(kWin);
        bar->cxComboBoxWinList->setCurrentIndex(bar->cxComboBoxWinList->findText("Sheet"));
        bar->btnStartStopClick();
    }
    std::unique_ptr<TFormSharingMaster> bar;
};

// A client of the relay that sees every frame the two stations send.
class RelayWatcher {
public:
    explicit RelayWatcher(const testpbx::SharingRelay& relay)
    {
        m_socket.connectToHost(QString::fromStdString(testpbx::AddressText(relay.Address())), relay.Port());
        QObject::connect(&m_socket, &QTcpSocket::readyRead, [this] {
            const QByteArray b = m_socket.readAll();
            for (const sharing::Message& m : m_receiver.Feed(b.toStdString()).messages)
                seen.push_back(m);
        });
    }
    bool Connected() const { return m_socket.state() == QAbstractSocket::ConnectedState; }
    bool Closed() const { return m_socket.state() == QAbstractSocket::UnconnectedState; }
    void Write(const std::string& bytes)
    {
        m_socket.write(bytes.data(), qint64(bytes.size()));
        m_socket.flush();
    }
    // Empty full-picture requests seen (the viewer's), and pictures.
    int Requests() const
    {
        return int(std::count_if(seen.begin(), seen.end(), [](const sharing::Message& m) {
            return m.type == sharing::kMsgFullPicture && m.payload.empty();
        }));
    }
    int Pictures() const
    {
        return int(std::count_if(seen.begin(), seen.end(), [](const sharing::Message& m) {
            return m.type == sharing::kMsgFullPicture && !m.payload.empty();
        }));
    }
    std::vector<sharing::Message> seen;

private:
    QTcpSocket m_socket;
    sharing::FrameReceiver m_receiver;
};

TEST_F(SharingTwoStations, DirectTheChildTakesOnlyTheSharer)
{
    vtch::StartTraceCapture();
    ASSERT_TRUE(BothUp(CallPbx::Options{}));
    ASSERT_TRUE(InACall());
    testpbx::SharingSwitch sw(pbx, session, calls);
    sw.SetNumber(here, "301");
    sw.SetNumber(child, "302");

    ASSERT_TRUE(WaitFor([&] { return ChildListens(); }, 10000));
    StartPressed();
    ASSERT_TRUE(WaitFor([&] { return sw.Starts() == 1; }));
    // The child listens at its own address and took this station's
    // connection: the connect data reached both ends.
    ASSERT_TRUE(WaitFor([&] { return bar->Connected(1); }, 10000))
        << vtch::TraceText().toStdString() << "local " << testpbx::AddressText(gLocalIp) << " here "
        << hereAddress << " child " << childAddress << " endpoint "
        << testpbx::AddressText(session.StationEndpoint(child).first);
    EXPECT_TRUE(bar->Running());
    EXPECT_EQ(bar->RadiobtnDest1->text(), "302");
    EXPECT_EQ(fake::Raised(), (std::vector<uint64_t>{kWin})) << "the shared window was shown";
    bar->TimerShareTick();
    Pass(200);
    EXPECT_TRUE(bar->Connected(1)) << "the child keeps the sharer after its first picture";
    EXPECT_TRUE(ChildRefusesAStranger());
    EXPECT_TRUE(bar->Connected(1)) << "a stranger does not push the sharer out";

    // Stop: the PBX ends it at both; the child lets go of the connection.
    bar->btnStartStopClick();
    ASSERT_TRUE(WaitFor([&] { return sw.Stops() == 1 && !bar->Running(); }));
    EXPECT_FALSE(bar->Connected(1));
    EXPECT_FALSE(bar->Connected(2));
    EXPECT_TRUE(station->Running());
}

TEST_F(SharingTwoStations, RelayedTheChildAsksForAFullPictureAfterABrokenFrame)
{
    ASSERT_TRUE(BothUp(CallPbx::Options{}));
    ASSERT_TRUE(InACall());
    testpbx::SharingRelay relay;
    ASSERT_TRUE(relay.Start(pbx.AddressHost()));
    testpbx::SharingSwitch sw(pbx, session, calls);
    sw.SetRelay(&relay);
    sw.SetNumber(here, "301");
    sw.SetNumber(child, "302");

    StartPressed();
    // Both at the relay, then the go.
    ASSERT_TRUE(WaitFor([&] { return sw.RelayedGoSent(); }, 10000)) << station->Output().toStdString();
    ASSERT_TRUE(WaitFor([&] { return bar->Connected(1); }));
    EXPECT_EQ(gSharingDirect, 0);
    EXPECT_TRUE(WaitFor([&] { return fake::Raised() == std::vector<uint64_t>{kWin}; }))
        << "the go shows the shared window";
    RelayWatcher watcher(relay);
    ASSERT_TRUE(WaitFor([&] { return watcher.Connected() && relay.Connections() == 3; }));
    gSharingUpdated = 1;
    bar->TimerShareTick();
    ASSERT_TRUE(WaitFor([&] { return !watcher.seen.empty(); }));

    // A frame cut short, then a whole one: the child throws the first away
    // and asks for a full picture. The cut frame claims just the bytes of
    // both, so the sharer reads the pair as one ignored mode message and
    // then the child's request cleanly.
    const std::string whole = sharing::BuildFrame(sharing::kMsgMode, sharing::kModeRelayed);
    const std::string part = "ab";
    std::string cut = sharing::BuildFrame(sharing::kMsgMode, part + whole);
    cut.resize(sharing::kHeaderSize + part.size());
    // No tick meanwhile: its frames would break the cut one at the child
    // before the whole one comes.
    bar->TimerShare->stop();
    const int picturesBefore = watcher.Pictures();
    bool asked = false;
    for (int attempt = 0; attempt < 3 && !asked; ++attempt) {
        watcher.Write(cut);
        Pass(300); // the two must reach the child in reads of their own
        watcher.Write(whole);
        asked = WaitFor([&] { return watcher.Requests() > 0; }, 3000);
    }
    ASSERT_TRUE(asked) << "the child asked for a full picture";
    EXPECT_TRUE(WaitFor([&] { return watcher.Pictures() > picturesBefore; }))
        << "the sharer answered the child's request";

    // Stop: the PBX ends it at both; nothing more passes the relay.
    bar->btnStartStopClick();
    ASSERT_TRUE(WaitFor([&] { return sw.Stops() == 1 && !bar->Running(); }));
    ASSERT_TRUE(WaitFor([&] { return watcher.Closed(); }));
    const int64_t passed = relay.Forwarded();
    gSharingUpdated = 1;
    bar->TimerShareTick();
    Pass(1200);
    EXPECT_EQ(relay.Forwarded(), passed);
    EXPECT_TRUE(station->Running());
}

} // namespace
