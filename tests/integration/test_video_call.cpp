// Two stations in a video call through the test PBX on loopback: this
// terminal with its video window (station A, on the test's manual clock)
// and a second terminal in a process of its own (station B, real time),
// each on an address of its own. Both ask to send video; the PBX opens a
// receive and a send channel at each towards the other, with the ports
// each station reported in its terminal information; each then shows the
// other's test pattern (checked on the decoded pictures), A's large window
// shows the channel enlarged, and the PBX's close ends it at both.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTest>
#include <algorithm>
#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "common/TestEnv.h"
#include "common/UdpPeer.h"
#include "core/UIpktsCore.h"
#include "core/UnitCommonProc.h"
#include "core/UnitGlobals.h"
#include "integration/LoginFixture.h"
#include "media/UnitVideoFrame.h"
#include "media/UnitVideoLarge.h"
#include "pbx/TestPbxSession.h"
#include "platform/NetSocket.h"
#include "platform/VideoCapture.h"

using namespace testpbx;

namespace {

constexpr uint32_t kStationA = 0x105;
constexpr uint32_t kStationB = 0x106;

// Station B: the helper program, its lines read as they come.
class SecondStation {
public:
    SecondStation(const std::string& pbx, uint32_t address)
    {
        const QString root = vtest::MakeTempFolder(QStringLiteral("station-b"));
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        for (const char* name : {"VOCANTRA_HOME", "XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_RUNTIME_DIR"}) {
            const QString dir = root + QLatin1Char('/') + QLatin1String(name);
            QDir().mkpath(dir);
            QFile::setPermissions(dir,
                                  QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
            env.insert(QLatin1String(name), dir);
        }
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        env.insert(QStringLiteral("VOCANTRA_VIDEO"), QStringLiteral("pattern"));
        m_proc.setProcessEnvironment(env);
        m_proc.setProcessChannelMode(QProcess::SeparateChannels);
        QObject::connect(&m_proc, &QProcess::readyReadStandardOutput, [this] {
            while (m_proc.canReadLine())
                m_lines.push_back(QString::fromUtf8(m_proc.readLine()).trimmed().toStdString());
        });
        m_proc.start(
            vtest::BuildDir() + QStringLiteral("/tests/video_station"),
            QStringList{QString::fromStdString(pbx), QString::fromStdString(vplat::DottedText(address))});
    }
    ~SecondStation()
    {
        if (m_proc.state() != QProcess::NotRunning) {
            m_proc.write("quit\n");
            if (!m_proc.waitForFinished(5000))
                m_proc.kill();
            m_proc.waitForFinished(2000);
        }
    }
    bool Started() { return m_proc.waitForStarted(5000); }
    void Quit() { m_proc.write("quit\n"); }
    bool WaitFinished(int ms) { return m_proc.waitForFinished(ms) && m_proc.exitCode() == 0; }
    bool Has(const std::string& line) const
    {
        return std::find(m_lines.begin(), m_lines.end(), line) != m_lines.end();
    }
    // The pattern numbers of the pictures it showed, in order.
    std::vector<int> Pictures() const
    {
        std::vector<int> numbers;
        for (const std::string& l : m_lines)
            if (l.rfind("picture ", 0) == 0)
                numbers.push_back(std::stoi(l.substr(8)));
        return numbers;
    }
    std::string Output() const
    {
        std::string all;
        for (const std::string& l : m_lines)
            all += l + "\n";
        return all + m_proc.readAllStandardError().toStdString();
    }

private:
    mutable QProcess m_proc;
    std::vector<std::string> m_lines;
};

// The video ports a station reported in its terminal information.
struct Ports {
    uint16_t rtp = 0, rtcp = 0;
};
Ports VideoPortsOf(const Message& terminalInfo)
{
    const QByteArray rtp = terminalInfo.Value(0x5B), rtcp = terminalInfo.Value(0x5C);
    Ports p;
    if (rtp.size() == 5 && rtcp.size() == 5) {
        p.rtp = uint16_t((uint8_t(rtp[1]) << 8) | uint8_t(rtp[2]));
        p.rtcp = uint16_t((uint8_t(rtcp[1]) << 8) | uint8_t(rtcp[2]));
    }
    return p;
}

QByteArray VideoOpen(uint32_t station, int direction, uint32_t peer, Ports ports, const QByteArray& bcdNumber)
{
    return Build(station, 88,
                 El(2, Be32(peer)) + El(91, Be16(ports.rtp)) + El(92, Be16(ports.rtcp))
                     + El(26, Bytes({1, direction})) + El(27, Bytes({34})) + El(31, bcdNumber)
                     + El(82, Be32(0x5EED0000 + station)));
}

int NumberOf(const QImage& picture)
{
    if (picture.isNull() || picture.format() != QImage::Format_RGB888)
        return -1;
    return vplat::ReadTestPatternNumber(picture.constBits(), 3, int(picture.bytesPerLine()));
}

bool Climbing(const std::vector<int>& numbers, size_t atLeast)
{
    if (numbers.size() < atLeast)
        return false;
    for (size_t i = 1; i < numbers.size(); ++i)
        if (numbers[i] <= numbers[i - 1])
            return false;
    return true;
}

class VideoCall : public logintest::LoginTest {
protected:
    void SetUp() override
    {
        logintest::LoginTest::SetUp();
        ASSERT_TRUE(vplat::SelectVideoBackend("pattern"));
        vplat::PatternVideo::Reset();
        large = new TFormVideoLarge();
        window = new TFormVideoFrame();
    }
    void TearDown() override
    {
        delete window;
        delete large;
        logintest::LoginTest::TearDown();
        gVideoRxChannels = 0;
        gVideoTxChannels = 0;
        gVideoFrameRate = 0;
        vplat::ForgetVideoBackendChoice();
    }
    // Runs station A for real-time stretches of 10 ms (its clock moved in
    // step), with station B running beside it, until done() holds.
    bool RunUntil(const std::function<bool()>& done, int seconds = 20)
    {
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
        while (std::chrono::steady_clock::now() < end) {
            for (int ms = 0; ms < 10; ++ms) {
                Advance(1);
                vplat::PatternVideo::RunDue();
            }
            if (vtest::WaitUntil(done, std::chrono::milliseconds(10)))
                return true;
        }
        return false;
    }
    std::optional<Message> Awaited(uint8_t type, uint32_t station)
    {
        std::optional<Message> found;
        RunUntil([&] {
            for (const Message& m : pbx.Received())
                if (m.type == type && m.stationId == station)
                    found = m;
            return found.has_value();
        });
        return found;
    }

    TFormVideoFrame* window = nullptr;
    TFormVideoLarge* large = nullptr;
    std::vector<int> picturesA;
};

TEST_F(VideoCall, TwoStationsSeeEachOthersTestPattern)
{
    const uint32_t addressA = vtest::RandomLoopback();
    uint32_t addressB = vtest::RandomLoopback();
    while (addressB == addressA)
        addressB = vtest::RandomLoopback();
    WriteSetting(QStringLiteral("SIGNALADDRESS"), QString::fromStdString(vplat::DottedText(addressA)));
    PressLogin();
    Advance(300);
    ASSERT_TRUE(WaitRegistered(kStationA));

    SecondStation b(pbx.Address(), addressB);
    ASSERT_TRUE(b.Started());
    ASSERT_TRUE(RunUntil([&] { return b.Has("registered " + std::to_string(kStationB)); })) << b.Output();
    EXPECT_EQ(session.StationEndpoint(kStationB).first, addressB);

    // Both stations reported their video ports.
    const auto infoA = Awaited(0, kStationA), infoB = Awaited(0, kStationB);
    ASSERT_TRUE(infoA && infoB) << b.Output();
    const Ports portsA = VideoPortsOf(*infoA), portsB = VideoPortsOf(*infoB);
    ASSERT_NE(portsA.rtp, 0);
    ASSERT_NE(portsB.rtp, 0);
    EXPECT_EQ(portsA.rtcp, portsA.rtp + 1);

    // Both ask to send video: type 65 with the any-station element.
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
    window->SendVideoFrame15->trigger();
    const auto startA = Awaited(65, kStationA), startB = Awaited(65, kStationB);
    ASSERT_TRUE(startA && startB) << b.Output();
    for (const Message* m : {&*startA, &*startB})
        EXPECT_EQ(m->Value(0x5E), QByteArray::fromHex("FEFEFEFE"));

    // The PBX connects them: at each a receive and a send channel towards
    // the other's address and ports.
    for (int direction : {1, 2}) {
        ASSERT_TRUE(
            session.SendToStation(kStationA, VideoOpen(kStationA, direction, addressB, portsB, "\x20\x6F")));
        ASSERT_TRUE(
            session.SendToStation(kStationB, VideoOpen(kStationB, direction, addressA, portsA, "\x20\x5F")));
    }
    ASSERT_TRUE(RunUntil([&] { return gVideoRxChannels.load() == 1 && gVideoTxChannels.load() == 1; }));
    ASSERT_TRUE(RunUntil([&] { return b.Has("masks 1 1"); })) << b.Output();

    // Each shows the other's pattern: numbers that climb, read from the
    // decoded pictures.
    const bool seen = RunUntil([&] {
        const int n = NumberOf(window->ImageVideo2->Picture());
        if (n >= 0 && (picturesA.empty() || n != picturesA.back()))
            picturesA.push_back(n);
        return picturesA.size() >= 8 && b.Pictures().size() >= 8;
    });
    ASSERT_TRUE(seen) << "A saw " << picturesA.size() << " pictures; B:\n" << b.Output();
    EXPECT_TRUE(Climbing(picturesA, 8));
    EXPECT_TRUE(Climbing(b.Pictures(), 8)) << b.Output();
    EXPECT_EQ(window->height(), 306);

    // The large window shows the channel enlarged.
    window->VideoEnlarge1->trigger();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(large));
    int enlarged = -1;
    ASSERT_TRUE(RunUntil([&] {
        enlarged = NumberOf(large->ImageLarge->Picture());
        return enlarged > picturesA.back();
    }));
    EXPECT_EQ(large->ImageLarge->Picture(), window->ImageVideo2->Picture());

    // The PBX closes both directions at both stations.
    for (int direction : {1, 2}) {
        ASSERT_TRUE(session.SendToStation(kStationA, Build(kStationA, 90, El(26, Bytes({1, direction})))));
        ASSERT_TRUE(session.SendToStation(kStationB, Build(kStationB, 90, El(26, Bytes({1, direction})))));
    }
    ASSERT_TRUE(RunUntil([&] { return gVideoRxChannels.load() == 0 && gVideoTxChannels.load() == 0; }));
    ASSERT_TRUE(RunUntil([&] { return b.Has("masks 0 0"); })) << b.Output();

    // Closing the window asks the PBX to stop this station's video.
    pbx.ClearReceived();
    window->close();
    ASSERT_TRUE(Awaited(66, kStationA));
    b.Quit();
    EXPECT_TRUE(b.WaitFinished(10000)) << b.Output();
    EXPECT_FALSE(b.Output().find("box ") != std::string::npos) << b.Output();
}

} // namespace
