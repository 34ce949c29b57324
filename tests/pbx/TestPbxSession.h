// The test PBX's session side: registration acknowledgements with system
// information, log-in results, keep-alive, restart, reset, configuration
// and the forced log-out, built from the message layouts alone; and a
// session responder that registers stations (each MAC and address gets its
// own station id, so a second station can register beside the terminal,
// from another machine or from another address of the same one; each is
// answered where it registered from) or stays silent to let the terminal's
// retries and re-registration run.
#pragma once
#include "pbx/TestPbx.h"

#include <atomic>
#include <map>
#include <mutex>
#include <utility>

namespace testpbx {

struct AckInfo {
    uint32_t stationId = 0x105;
    QByteArray mac;       // element 01: the station's MAC (6 bytes)
    uint32_t localIp = 0; // element 02: the station's address
    uint8_t linkByte = 3;
    QByteArray echo; // element 48 (2 bytes), empty: none
    uint32_t subnetMask = 0xFFFFFF00;
    uint32_t systemAddr = 0;      // element 05, 0: none
    uint32_t zaroIp = 0;          // element 24, 0: none
    QByteArray zaroMac;           // element 23 (6 bytes), empty: none
    QByteArray version;           // element 2E, empty: none
    int systemType = -1;          // element 70, -1: none
    QByteArray deviceNumber;      // element 4A, empty: none
    int resetCount = -1;          // element 2B, -1: none
    bool stationIdElement = true; // element 60 with the station id
};
// Registration acknowledgement (type 31); element 03 carries 00 + the id.
QByteArray RegistrationAck(const AckInfo& info);
// Log-in result (type 26): result -1 leaves element 66 out; reason -1 and an
// empty number (withNumber false) leave 67 and 6C out.
QByteArray LoginResult(uint32_t station, int result, int reason = -1, const QByteArray& number = QByteArray(),
                       bool withNumber = true, uint32_t zaroIp = 0);
QByteArray KeepAlive(uint32_t station);
QByteArray TerminalInfoRequest(uint32_t station);
// Restart (type 1): mode 2 names the PBX address, other modes its MAC;
// soft -1 leaves element 77 out.
QByteArray Restart(const QByteArray& mac, int mode, uint32_t zaroIp, const QByteArray& zaroMac, int soft = -1,
                   uint32_t newZaroIp = 0);
// Reset (type 30).
QByteArray Reset(const QByteArray& mac, int mode, uint32_t zaroIp, const QByteArray& zaroMac, int count = -1);
// Configuration (type 7): packet time, payload type, ToS (-1: absent), plan.
QByteArray Configuration(uint32_t station, int packetTime, int payloadType, int tos = -1,
                         const QByteArray& plan = QByteArray());
QByteArray ForcedLogout(uint32_t station);
// The station's own values taken from its registration request.
QByteArray RequestMac(const Message& registration);
uint32_t RequestIp(const Message& registration);

class SessionPbx {
public:
    explicit SessionPbx(TestPbx& pbx);

    // Answer each registration request (on), or stay silent (off).
    void SetAnswering(bool on) { m_answering = on; }
    // The log-in result sent behind each acknowledgement (-1: none).
    void SetLoginResult(int result, int reason = -1);
    // System information of the acknowledgements.
    void SetSystem(const QByteArray& version, int systemType);
    void SetEcho(const QByteArray& echo);
    void SetNumberFor(uint32_t station, const QByteArray& number);
    // Station id assigned to a MAC registering from an address (0x105 for
    // the first, then 0x106 ...): two stations of one machine share its MAC
    // but each has an address of its own.
    uint32_t StationFor(const QByteArray& mac, uint32_t fromAddress);
    int Registrations() const { return m_registrations.load(); }
    // Where a station last registered from (host order; port 0: unknown).
    std::pair<uint32_t, uint16_t> StationEndpoint(uint32_t station) const;
    // Sends to a station where it registered from.
    bool SendToStation(uint32_t station, const QByteArray& datagram);

private:
    std::vector<QByteArray> Answer(const Message& request);

    TestPbx& m_pbx;
    std::atomic<bool> m_answering{true};
    std::atomic<int> m_registrations{0};
    mutable std::mutex m_lock;
    std::map<std::pair<QByteArray, uint32_t>, uint32_t> m_stations;
    std::map<uint32_t, std::pair<uint32_t, uint16_t>> m_endpoints;
    std::map<uint32_t, QByteArray> m_numbers;
    uint32_t m_next = 0x105;
    int m_loginResult = 0;
    int m_loginReason = -1;
    QByteArray m_version;
    int m_systemType = -1;
    QByteArray m_echo;
};

} // namespace testpbx
