// STUN in the registration against a real coturn: the terminal's STUN
// requests go to the PBX's address, as they do with a PBX interface module
// that serves STUN; the test PBX hands them to coturn and its answers back,
// so the mapped address the registration carries is coturn's answer.
#include <gtest/gtest.h>

#include <QFile>
#include <QProcess>

#include "common/Coturn.h"
#include "common/TestEnv.h"
#include "common/UdpPeer.h"
#include "core/UIpkts.h"
#include "core/UnitCommonProc.h"
#include "core/UnitGlobals.h"
#include "core/UnitRegister.h"
#include "core/UnitSessionTimer.h"
#include "integration/LoginFixture.h"
#include "sigtrel/Sigtrel.h"

using namespace testpbx;

namespace {

using vtest::Coturn;

// Hands one STUN datagram to coturn from its own socket and returns the
// answer (empty when none came within the time).
class StunRelay {
public:
    explicit StunRelay(uint16_t server)
        : m_peer(vplat::kLoopbackIp), m_server(server), port(m_peer.Port()) { }
    QByteArray Exchange(const QByteArray& request, int timeoutMs = 500)
    {
        m_peer.SendTo(request.constData(), size_t(request.size()), {vplat::kLoopbackIp, m_server});
        const auto answer = m_peer.Receive(timeoutMs);
        return answer ? QByteArray(reinterpret_cast<const char*>(answer->data()), int(answer->size()))
                      : QByteArray();
    }

private:
    vtest::UdpPeer m_peer;
    uint16_t m_server;

public:
    const uint16_t port;
};

class LoginStun : public logintest::LoginTest { };

TEST_F(LoginStun, TheMappedAddressFromCoturnGoesInTheRegistration)
{
    Coturn turn;
    ASSERT_TRUE(turn.started) << "turnserver (coturn) must be installed";
    StunRelay relay(turn.port);
    // coturn is up once it answers a Binding request.
    uint8_t tid[12] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
    const auto probe = sigtrel::stun::BuildBindingRequest(tid);
    const QByteArray probeBytes(reinterpret_cast<const char*>(probe.data()), int(probe.size()));
    bool up = false;
    for (int i = 0; i < 50 && !up; ++i)
        up = !relay.Exchange(probeBytes, 100).isEmpty();
    ASSERT_TRUE(up) << "coturn does not answer";

    // A STUN request's byte 6 is the third byte of the magic cookie (0xA4),
    // which the test PBX takes for the message type.
    pbx.OnRequest(0xA4, [&relay](const Message& m) {
        const QByteArray answer = relay.Exchange(m.raw);
        return answer.isEmpty() ? std::vector<QByteArray>{} : std::vector<QByteArray>{answer};
    });
    WriteSetting(QStringLiteral("USESTUN"), QStringLiteral("TRUE"));

    PressLogin();
    ASSERT_TRUE(dllPktCmnCheckSTUNEnabled());
    // The registration waits while the test runs (ticks every 300 ms).
    const uint64_t before = sigtrel::GetCounters().sent;
    int ticks = 0;
    while (RegistrationsSeen() == 0 && ticks < 100) {
        Advance(300);
        vtest::WaitUntil([] { return false; }, std::chrono::milliseconds(20));
        ++ticks;
    }
    ASSERT_GT(RegistrationsSeen(), 0);
    EXPECT_GT(sigtrel::GetCounters().sent, before);
    auto reg = pbx.NextOfType(31);
    ASSERT_TRUE(reg);
    EXPECT_EQ(Be32(0x7F000001), reg->Value(0x4C));
    EXPECT_EQ(Be16(relay.port), reg->Value(0x4D));
    EXPECT_TRUE(reg->Has(0x09));
    EXPECT_EQ(0x7F000001u, gStunMappedIp);
    EXPECT_EQ(relay.port, gStunMappedPort);
    ASSERT_TRUE(WaitRegistered());
}

} // namespace
