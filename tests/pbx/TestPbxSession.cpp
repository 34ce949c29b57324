/*
 * Builds the PBX's session messages, such as registration answers, log-in results, restarts and
 * configuration, and runs a small registrar on top of them. SessionPbx handles type-31 requests:
 * it gives each pair of MAC and sender address a station ID, remembers where the request came
 * from, and answers with an acknowledgement and, if one is set, a log-in result. SendToStation
 * later sends to the remembered address. The settings, IDs and endpoints share one lock.
 */
#include "pbx/TestPbxSession.h"

namespace testpbx {

// Elements 01 to 04 are sent every time. For the others an empty array, a zero address or a
// negative number leaves the element out, so a reset count or system type of 0 is still sent.
QByteArray RegistrationAck(const AckInfo& a)
{
    QByteArray area;
    if (!a.echo.isEmpty())
        area += El(0x48, a.echo);
    area += El(0x01, a.mac);
    area += El(0x02, Be32(a.localIp));
    // This element is five bytes long: a zero byte ahead of the four of the station ID.
    area += El(0x03, QByteArray(1, '\0') + Be32(a.stationId));
    area += El(0x04, Be32(a.subnetMask));
    if (a.systemAddr)
        area += El(0x05, Be32(a.systemAddr));
    if (!a.zaroMac.isEmpty())
        area += El(0x23, a.zaroMac);
    if (a.zaroIp)
        area += El(0x24, Be32(a.zaroIp));
    if (a.resetCount >= 0)
        area += El(0x2B, Be16(uint16_t(a.resetCount)));
    if (!a.version.isEmpty())
        area += El(0x2E, a.version);
    if (!a.deviceNumber.isEmpty())
        area += El(0x4A, a.deviceNumber);
    if (a.stationIdElement)
        area += El(0x60, Be32(a.stationId));
    if (a.systemType >= 0)
        area += El(0x70, Bytes({a.systemType}));
    return Build(a.stationId, 31, area, a.linkByte);
}

// withNumber is separate from number so that an empty number can still be sent as an empty
// element. A negative result or reason is left out.
QByteArray LoginResult(uint32_t station, int result, int reason, const QByteArray& number, bool withNumber,
                       uint32_t zaroIp)
{
    QByteArray area;
    if (zaroIp)
        area += El(36, Be32(zaroIp));
    if (result >= 0)
        area += El(102, Bytes({result}));
    if (reason >= 0)
        area += El(103, Bytes({reason}));
    if (withNumber)
        area += El(108, number);
    return Build(station, 26, area);
}

QByteArray KeepAlive(uint32_t station)
{
    return Build(station, 29, QByteArray());
}

QByteArray TerminalInfoRequest(uint32_t station)
{
    return Build(station, 0, QByteArray());
}

QByteArray Restart(const QByteArray& mac, int mode, uint32_t zaroIp, const QByteArray& zaroMac, int soft,
                   uint32_t newZaroIp)
{
    QByteArray area;
    if (soft >= 0)
        area += El(119, Bytes({soft}));
    if (!mac.isEmpty())
        area += El(1, mac);
    area += El(45, Bytes({mode}));
    // The mode decides what element 36 holds: mode 2 sends zaroIp and ignores zaroMac and
    // newZaroIp, while other modes send zaroMac and add newZaroIp only when it is not 0.
    if (mode == 2)
        area += El(36, Be32(zaroIp));
    else {
        area += El(35, zaroMac);
        if (newZaroIp)
            area += El(36, Be32(newZaroIp));
    }
    return Build(0xFEFEFEFE, 1, area);
}

QByteArray Reset(const QByteArray& mac, int mode, uint32_t zaroIp, const QByteArray& zaroMac, int count)
{
    QByteArray area;
    // Only the last byte of the MAC is sent here, unlike Restart, which sends it whole.
    if (!mac.isEmpty())
        area += El(73, mac.right(1));
    area += El(45, Bytes({mode}));
    if (zaroIp)
        area += El(36, Be32(zaroIp));
    if (!zaroMac.isEmpty())
        area += El(35, zaroMac);
    if (count >= 0)
        area += El(43, Be16(uint16_t(count)));
    return Build(0xFEFEFEFE, 30, area);
}

QByteArray Configuration(uint32_t station, int packetTime, int payloadType, int tos, const QByteArray& plan)
{
    QByteArray area;
    if (!plan.isEmpty())
        area += El(116, plan);
    if (packetTime >= 0)
        area += El(44, Bytes({packetTime}));
    if (payloadType >= 0)
        area += El(27, Bytes({payloadType}));
    if (tos >= 0)
        area += El(89, Bytes({tos}));
    return Build(station, 7, area);
}

QByteArray ForcedLogout(uint32_t station)
{
    return LoginResult(station, 4, -1, QByteArray(), false);
}

QByteArray RequestMac(const Message& m)
{
    return m.Value(0x01);
}

uint32_t RequestIp(const Message& m)
{
    const QByteArray v = m.Value(0x02);
    if (v.size() != 4)
        return 0;
    // The uint8_t casts matter where char is signed: C0 would otherwise widen to FFFFFFC0 and
    // spoil the higher bytes.
    return (uint32_t(uint8_t(v[0])) << 24) | (uint32_t(uint8_t(v[1])) << 16) | (uint32_t(uint8_t(v[2])) << 8)
        | uint8_t(v[3]);
}

SessionPbx::SessionPbx(TestPbx& pbx) : m_pbx(pbx)
{
    m_pbx.OnRequest(31, [this](const Message& m) { return Answer(m); });
}

void SessionPbx::SetLoginResult(int result, int reason)
{
    std::lock_guard<std::mutex> g(m_lock);
    m_loginResult = result;
    m_loginReason = reason;
}

void SessionPbx::SetSystem(const QByteArray& version, int systemType)
{
    std::lock_guard<std::mutex> g(m_lock);
    m_version = version;
    m_systemType = systemType;
}

void SessionPbx::SetEcho(const QByteArray& echo)
{
    std::lock_guard<std::mutex> g(m_lock);
    m_echo = echo;
}

void SessionPbx::SetNumberFor(uint32_t station, const QByteArray& number)
{
    std::lock_guard<std::mutex> g(m_lock);
    m_numbers[station] = number;
}

// A repeated registration keeps its ID, while the same MAC from another address gets a new one.
uint32_t SessionPbx::StationFor(const QByteArray& mac, uint32_t fromAddress)
{
    std::lock_guard<std::mutex> g(m_lock);
    const auto key = std::make_pair(mac, fromAddress);
    auto it = m_stations.find(key);
    if (it != m_stations.end())
        return it->second;
    const uint32_t id = m_next++;
    m_stations[key] = id;
    return id;
}

std::pair<uint32_t, uint16_t> SessionPbx::StationEndpoint(uint32_t station) const
{
    std::lock_guard<std::mutex> g(m_lock);
    auto it = m_endpoints.find(station);
    // A station that has not registered gives address 0 and port 0.
    return it == m_endpoints.end() ? std::make_pair(0u, uint16_t(0)) : it->second;
}

bool SessionPbx::SendToStation(uint32_t station, const QByteArray& datagram)
{
    const auto [address, port] = StationEndpoint(station);
    return m_pbx.SendTo(datagram, address, port);
}

std::vector<QByteArray> SessionPbx::Answer(const Message& m)
{
    if (!m.wellFormed || m.stationId != 0xFEFEFEFE)
        return {};
    // Counted before the answering switch is read, so registrations left unanswered are counted
    // too.
    ++m_registrations;
    if (!m_answering.load())
        return {};
    const QByteArray mac = RequestMac(m);
    // StationFor takes m_lock itself, so it must run before the guard below; one thread cannot
    // lock a std::mutex twice.
    const uint32_t station = StationFor(mac, m.fromAddress);
    std::lock_guard<std::mutex> g(m_lock);
    m_endpoints[station] = {m.fromAddress, m.fromPort};
    AckInfo a;
    a.stationId = station;
    a.mac = mac;
    a.localIp = RequestIp(m);
    a.echo = m_echo;
    a.systemAddr = m_pbx.AddressHost();
    a.zaroIp = m_pbx.AddressHost();
    a.version = m_version;
    a.systemType = m_systemType;
    std::vector<QByteArray> out{RegistrationAck(a)};
    // A negative result sends the acknowledgement alone. Otherwise the log-in result follows it,
    // with the number element only for result 0.
    if (m_loginResult >= 0) {
        auto n = m_numbers.find(station);
        // Without a number set by the test, station 0x105 gets "200" and 0x106 gets "201".
        const QByteArray number
            = n != m_numbers.end() ? n->second : QByteArray::number(station - 0x105 + 200);
        out.push_back(LoginResult(station, m_loginResult, m_loginReason, number, m_loginResult == 0));
    }
    return out;
}

} // namespace testpbx
