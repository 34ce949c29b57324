/*
 * Builds the call messages of the test PBX and runs a switch that joins two registered stations,
 * one call at a time. Requests from the stations, or the test's own Dial() and Press(), move the
 * state from Idle through Ringing to Connected and Held, and every such move sends messages to
 * both parties through the session. m_lock guards that state; the functions with Locked in their
 * names and the helpers they call expect it to be held. A separate thread relays RTP and takes the
 * same lock to learn where a datagram goes. Terminal information should arrive before a call
 * connects, since the voice starts use the addresses and ports it brought.
 */
#include "pbx/TestPbxCalls.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <nettle/cbc.h>
#include <nettle/des.h>
#include <poll.h>
#include <pthread.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <random>

namespace testpbx {

namespace {

QByteArray Byte(int v)
{
    return Bytes({v});
}

QByteArray RandomBytes(int n)
{
    // Seeded once, on the first call; later calls carry on the same sequence instead of starting
    // over.
    static std::mt19937 rng(std::random_device{}());
    QByteArray b(n, '\0');
    for (char& c : b)
        c = char(rng() & 0xFF);
    return b;
}

// The digit of a dial-pad key code ('1'..'9' are 16..24, '0' is 25); 0
// for every other key.
char DigitOf(uint8_t key)
{
    // Key 18 gives '1' + 2 = '3'. Key 25 gives the character '0', which is not the 0 that means no
    // digit.
    if (key >= 16 && key <= 24)
        return char('1' + (key - 16));
    return key == 25 ? '0' : 0;
}

} // namespace

// Leaves out an element whose field is unset: -1 for code and callKind, so that 0 can still be
// sent, empty for the strings, 0 for direction. The call id has its own switch, withCallId,
// because an id of 0 is a value too.
QByteArray CallInformation(uint32_t station, const CallInfoFields& f, bool skip)
{
    QByteArray area = skip ? Bytes({0, 0, 0, 0}) : QByteArray();
    if (f.withCallId)
        area += ElW(112, Be32(f.callId));
    if (f.code >= 0)
        area += ElW(2, Byte(f.code));
    if (!f.number.isEmpty())
        area += ElW(113, f.number);
    if (!f.line.isEmpty())
        area += ElW(114, f.line);
    if (!f.dialled.isEmpty())
        area += ElW(115, f.dialled);
    if (!f.extra.isEmpty())
        area += ElW(117, f.extra);
    if (f.direction)
        area += ElW(118, QByteArray(1, f.direction));
    if (f.callKind >= 0)
        area += ElW(254, Byte(f.callKind));
    if (!f.room.isEmpty())
        area += ElW(5, f.room);
    return Build(station, 178, area);
}

// Describes one direction of one channel, so a two-way call takes two of these messages per
// station. A zero rtcpPort or ssrc leaves its element out.
QByteArray VoiceStart(uint32_t station, const VoiceParams& v)
{
    QByteArray area = El(2, Be32(v.remoteIp)) + El(23, Be16(v.rtpPort));
    if (v.rtcpPort)
        area += El(24, Be16(v.rtcpPort));
    area
        += El(26, Bytes({v.channel, v.direction})) + El(27, Byte(v.payloadType)) + El(44, Byte(v.packetTime));
    if (v.ssrc)
        area += El(82, Be32(v.ssrc));
    // Key material counts only with srtp set. If it is empty, the flags and the key mode still go
    // out and element 85 alone is missing.
    if (v.srtp) {
        area += El(86, Byte(0x10)) + El(84, Byte(v.keyMode));
        if (!v.keyMaterial.isEmpty())
            area += El(85, v.keyMaterial);
    }
    return Build(station, 66, area);
}

QByteArray VoiceStop(uint32_t station, uint8_t channel, uint8_t direction)
{
    return Build(station, 67, El(26, Bytes({channel, direction})));
}

QByteArray ToneMessage(uint32_t station, uint8_t tone, bool on)
{
    return Build(station, 68, El(28, Bytes({tone, on ? 1 : 0})));
}

QByteArray ConferenceMix(uint32_t station, bool on, uint8_t sendChannel, uint8_t otherChannel,
                         int payloadType)
{
    // Switching off names just the channel sent on; switching on lists the other channel as
    // received (1) and this one as sent (2).
    if (!on)
        return Build(station, 75, El(26, Bytes({sendChannel, 2})));
    return Build(station, 74,
                 El(26, Bytes({otherChannel, 1})) + El(26, Bytes({sendChannel, 2}))
                     + El(27, Byte(payloadType)) + El(44, Byte(20)));
}

// ownCall matters only together with an owner, while otherExtension is added on its own. With the
// defaults the area stays empty, which is the form OnRecordRequest() sends.
QByteArray RecordingStarted(uint32_t station, const QByteArray& owner, bool ownCall,
                            const QByteArray& otherExtension)
{
    QByteArray area;
    if (!owner.isEmpty()) {
        area += El(12, owner);
        if (ownCall)
            area += El(17, Byte(1));
    }
    if (!otherExtension.isEmpty())
        area += El(13, otherExtension);
    return Build(station, 182, area);
}

QByteArray RecordingEnded(uint32_t station)
{
    return Build(station, 192, QByteArray());
}

// The 24 bytes are exactly three DES blocks, so no padding is needed and the result is 24 bytes
// too. Any other size of key or material gives an empty array, for which VoiceStart() leaves out
// element 85.
QByteArray WrapSrtpMaterial(const QByteArray& wrapKey, const QByteArray& plain24)
{
    if (wrapKey.size() != 24 || plain24.size() != 24)
        return QByteArray();
    des3_ctx ctx;
    des3_set_key(&ctx, reinterpret_cast<const uint8_t*>(wrapKey.constData()));
    // cbc_encrypt advances the IV in place, so it gets a copy and the caller's key stays as it
    // was.
    uint8_t iv[8];
    memcpy(iv, wrapKey.constData(), 8);
    QByteArray out(24, '\0');
    cbc_encrypt(&ctx, reinterpret_cast<nettle_cipher_func*>(des3_encrypt), DES3_BLOCK_SIZE, iv, 24,
                reinterpret_cast<uint8_t*>(out.data()),
                reinterpret_cast<const uint8_t*>(plain24.constData()));
    return out;
}

// ---- the switch ----------------------------------------------------------

CallPbx::CallPbx(TestPbx& pbx, SessionPbx& session) : m_pbx(pbx), m_session(session)
{
    // Port 0 in the zeroed address lets the kernel choose a free port; getsockname then reads back
    // which one it was, for StartVoice() to announce.
    for (int i = 0; i < 2; ++i) {
        m_relaySock[i] = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
        sockaddr_in sa{};
        sa.sin_family = AF_INET;
        sa.sin_addr.s_addr = htonl(pbx.AddressHost());
        bind(m_relaySock[i], reinterpret_cast<sockaddr*>(&sa), sizeof sa);
        socklen_t l = sizeof sa;
        getsockname(m_relaySock[i], reinterpret_cast<sockaddr*>(&sa), &l);
        m_relayPort[i] = ntohs(sa.sin_port);
    }
    // The sockets and the eventfd must exist before the thread starts, because RelayLoop() polls
    // them from its first round on.
    m_relayWake = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    m_relayThread = std::thread(&CallPbx::RelayLoop, this);
    // The handlers return no messages of their own; whatever a request causes goes out through
    // Send(), often to both parties.
    m_pbx.OnRequest(0, [this](const Message& m) {
        OnTerminalInfo(m);
        return std::vector<QByteArray>{};
    });
    m_pbx.OnRequest(160, [this](const Message& m) {
        OnKey(m);
        return std::vector<QByteArray>{};
    });
    m_pbx.OnRequest(77, [this](const Message& m) {
        OnDial(m);
        return std::vector<QByteArray>{};
    });
    m_pbx.OnRequest(165, [this](const Message& m) {
        OnRecordRequest(m);
        return std::vector<QByteArray>{};
    });
}

CallPbx::~CallPbx()
{
    // The handlers installed by the constructor capture this, so they are replaced by ones that
    // capture nothing before the members go away.
    for (uint8_t type : {0, 160, 77, 165})
        m_pbx.OnRequest(type, [](const Message&) { return std::vector<QByteArray>{}; });
    // The relay thread waits in poll without a timeout, and this write is what ends it. The
    // descriptors are closed only after the join, as the thread uses them until then.
    const uint64_t one = 1;
    (void)!write(m_relayWake, &one, sizeof one);
    if (m_relayThread.joinable())
        m_relayThread.join();
    for (int s : m_relaySock)
        if (s >= 0)
            close(s);
    close(m_relayWake);
}

void CallPbx::SetOptions(const Options& options)
{
    std::lock_guard<std::mutex> g(m_lock);
    m_options = options;
}

// The number is recorded twice: the session gets it for the station, and m_numbers is what
// dialling searches and what call information shows.
void CallPbx::SetNumber(uint32_t station, const QByteArray& number)
{
    m_session.SetNumberFor(station, number);
    std::lock_guard<std::mutex> g(m_lock);
    m_numbers[station] = number;
}

void CallPbx::Dial(uint32_t fromStation, const QByteArray& number)
{
    std::lock_guard<std::mutex> g(m_lock);
    DialLocked(fromStation, number);
}

void CallPbx::Press(uint32_t station, uint8_t key)
{
    std::lock_guard<std::mutex> g(m_lock);
    PressLocked(station, key);
}

CallPbx::State CallPbx::CallState() const
{
    std::lock_guard<std::mutex> g(m_lock);
    return m_state;
}

uint32_t CallPbx::Caller() const
{
    std::lock_guard<std::mutex> g(m_lock);
    return m_caller;
}

uint32_t CallPbx::Callee() const
{
    std::lock_guard<std::mutex> g(m_lock);
    return m_callee;
}

bool CallPbx::KnowsVoicePorts(uint32_t station) const
{
    std::lock_guard<std::mutex> g(m_lock);
    auto it = m_stations.find(station);
    // An entry in the map is not enough: StartVoice() and RelayLoop() look stations up with [],
    // which adds a blank entry for an unknown one. Only OnTerminalInfo() sets known.
    return it != m_stations.end() && it->second.known;
}

uint32_t CallPbx::VoiceAddress(uint32_t station) const
{
    std::lock_guard<std::mutex> g(m_lock);
    auto it = m_stations.find(station);
    return it == m_stations.end() ? 0 : it->second.address;
}

uint16_t CallPbx::RtpPort(uint32_t station) const
{
    std::lock_guard<std::mutex> g(m_lock);
    auto it = m_stations.find(station);
    return it == m_stations.end() ? 0 : it->second.rtp[0];
}

// The voice address is the one the message came from, not a value inside it. A repeated message
// overwrites address and ports, and an element of another size than 5 changes nothing.
void CallPbx::OnTerminalInfo(const Message& m)
{
    const QByteArray ports = m.Value(0x17);
    if (ports.size() != 5)
        return;
    std::lock_guard<std::mutex> g(m_lock);
    Station& s = m_stations[m.stationId];
    s.address = m.fromAddress;
    // Byte 0 is skipped and two big-endian ports follow: 01 13 88 13 8A gives 5000 and 5002. The
    // uint8_t casts keep bytes from 0x80 up from being sign-extended.
    for (int i = 0; i < 2; ++i)
        s.rtp[i] = uint16_t((uint8_t(ports[1 + 2 * i]) << 8) | uint8_t(ports[2 + 2 * i]));
    s.known = true;
}

void CallPbx::OnKey(const Message& m)
{
    const QByteArray key = m.Value(0x91);
    if (key.size() != 1 || uint8_t(key[0]) >= 128) // releases change nothing
        return;
    std::lock_guard<std::mutex> g(m_lock);
    PressLocked(m.stationId, uint8_t(key[0]));
}

void CallPbx::OnDial(const Message& m)
{
    if (!m.Has(10))
        return;
    std::lock_guard<std::mutex> g(m_lock);
    DialLocked(m.stationId, m.Value(10));
}

void CallPbx::OnRecordRequest(const Message& m)
{
    std::lock_guard<std::mutex> g(m_lock);
    // Granted to a party of a connected call only; on hold, while ringing or from a third station
    // the request is dropped without an answer.
    if (m_state != State::Connected || (m.stationId != m_caller && m.stationId != m_callee))
        return;
    ++m_recordRequests;
    Send(m.stationId, RecordingStarted(m.stationId));
}

void CallPbx::Send(uint32_t station, const QByteArray& message)
{
    m_session.SendToStation(station, message);
}

// Calls build once per party with the roles swapped, the caller first. m_caller and m_callee must
// still be set.
void CallPbx::ToBoth(const std::function<QByteArray(uint32_t self, uint32_t peer)>& build)
{
    Send(m_caller, build(m_caller, m_callee));
    Send(m_callee, build(m_callee, m_caller));
}

// Collects digits until they equal another station's number, then dials without waiting for an end
// key. With 101 and 102 known, station 101 pressing 1, 0, 2 keeps "1" and "10" as beginnings and
// dials at "102". If a station had the number 10, it would be dialled before 102 could be
// completed.
void CallPbx::CollectLocked(uint32_t station, uint8_t key)
{
    QByteArray& digits = m_digits[station];
    const char digit = m_state == State::Idle ? DigitOf(key) : 0;
    // Off hook, or any key that is no digit, starts the number afresh.
    if (!digit) {
        digits.clear();
        return;
    }
    digits += digit;
    bool prefix = false;
    for (const auto& [other, n] : m_numbers) {
        if (other == station)
            continue;
        if (n == digits) {
            // DialLocked() erases this station's entry of m_digits, which digits refers to, so the
            // number is copied first and digits is not touched afterwards.
            const QByteArray number = digits;
            digits.clear();
            DialLocked(station, number);
            return;
        }
        prefix = prefix || n.startsWith(digits);
    }
    // No number starts so: a wrong number, forgotten as a PBX would.
    if (!prefix)
        digits.clear();
}

// Starts ringing if the switch is idle and another station has the number; otherwise it returns
// without sending anything. One call exists at a time, so a dial during a call is ignored.
void CallPbx::DialLocked(uint32_t from, const QByteArray& number)
{
    if (m_state != State::Idle)
        return;
    m_digits.erase(from);
    // 0 stands for nobody found. The loop does not stop at a match, so of several stations with
    // the same number the highest id is taken.
    uint32_t to = 0;
    for (const auto& [station, n] : m_numbers)
        if (n == number && station != from)
            to = station;
    if (!to)
        return;
    m_caller = from;
    m_callee = to;
    ++m_callId;
    m_state = State::Ringing;
    CallInfoFields back;
    back.callId = m_callId;
    back.code = 69; // ring back
    back.number = number;
    Send(from, CallInformation(from, back));
    Send(from, ToneMessage(from, m_options.ringBackTone, true));
    CallInfoFields ring;
    ring.callId = m_callId;
    ring.code = 32; // internal call ringing
    ring.number = m_numbers[from];
    Send(to, CallInformation(to, ring));
    Send(to, ToneMessage(to, m_options.ringTone, true));
}

// Keys of the two parties control the call; keys of any other station, and all keys while idle, go
// to digit collection.
void CallPbx::PressLocked(uint32_t station, uint8_t key)
{
    const bool inCall = m_state != State::Idle && (station == m_caller || station == m_callee);
    if (!inCall) {
        CollectLocked(station, key);
        return;
    }
    if (key == kSpeakerKey) {
        // While ringing, the speaker key answers for the callee and cancels for the caller. In a
        // connected or held call it hangs up for either party, and the argument tells EndCall()
        // that voice had been started.
        if (m_state == State::Ringing && station == m_callee)
            Answer();
        else
            EndCall(m_state != State::Ringing);
        return;
    }
    if (key != kHoldKey || m_state == State::Ringing)
        return;
    const uint32_t other = station == m_caller ? m_callee : m_caller;
    if (m_state == State::Connected) {
        m_state = State::Held;
        m_holder = station;
        // Holding stops voice in both directions at both stations, but the hold tone goes only to
        // the party that did not press the key.
        StopVoice();
        ToBoth([this](uint32_t self, uint32_t peer) {
            CallInfoFields f;
            f.callId = m_callId;
            f.code = 37; // on hold
            f.number = m_numbers[peer];
            return CallInformation(self, f);
        });
        Send(other, ToneMessage(other, m_options.holdTone, true));
    } else if (m_state == State::Held && station == m_holder) {
        // Only the station that put the call on hold can resume it. StartVoice() then reuses the
        // key material made when the call was answered.
        m_state = State::Connected;
        Send(other, ToneMessage(other, 0, false));
        StartVoice();
    }
}

void CallPbx::Answer()
{
    m_state = State::Connected;
    ToBoth([this](uint32_t self, uint32_t) { return ToneMessage(self, 0, false); });
    ToBoth([this](uint32_t self, uint32_t peer) {
        CallInfoFields f;
        f.callId = m_callId;
        f.code = 54; // connected
        f.number = m_numbers[peer];
        f.direction = self == m_callee ? '1' : '0';
        return CallInformation(self, f);
    });
    // Each party gets fresh material for what it sends, kept for the whole call. It has to be in
    // place before StartVoice(), which hands one party's entry to the other as well.
    m_material.clear();
    for (uint32_t s : {m_caller, m_callee})
        m_material[s] = WrapSrtpMaterial(m_options.wrapKey, RandomBytes(24));
    StartVoice();
}

void CallPbx::EndCall(bool connected)
{
    if (connected)
        StopVoice();
    ToBoth([this](uint32_t self, uint32_t) { return ToneMessage(self, 0, false); });
    ToBoth([this](uint32_t self, uint32_t peer) {
        CallInfoFields f;
        f.callId = m_callId;
        f.code = 33; // disconnected
        f.number = m_numbers[peer];
        return CallInformation(self, f);
    });
    // Cleared last, because StopVoice() and ToBoth() above still read the two parties.
    m_state = State::Idle;
    m_caller = m_callee = m_holder = 0;
}

// Sends each party a receive start and then a send start. What one station sends with, the other
// must receive with, so the receive start carries the peer's material and the send start the
// station's own.
void CallPbx::StartVoice()
{
    const uint32_t pbxIp = m_pbx.AddressHost();
    for (int i = 0; i < 2; ++i) {
        const uint32_t self = i == 0 ? m_caller : m_callee;
        const uint32_t peer = i == 0 ? m_callee : m_caller;
        const Station& p = m_stations[peer];
        VoiceParams v;
        v.payloadType = m_options.payloadType;
        // Straight to the peer, or to this party's socket of the relay.
        v.remoteIp = m_options.relay ? pbxIp : p.address;
        // The index ties a party to its relay socket: 0 is the caller, 1 the callee, as
        // RelayLoop() assumes too.
        v.rtpPort = m_options.relay ? m_relayPort[i] : p.rtp[0];
        v.srtp = m_options.srtp;
        v.direction = 1;
        v.keyMaterial = m_material[peer];
        Send(self, VoiceStart(self, v));
        v.direction = 2;
        v.keyMaterial = m_material[self];
        // Set only for the send start, so the receive start has no element 82. Station 7 sends
        // with SSRC 0x5007.
        v.ssrc = 0x5000 + self;
        Send(self, VoiceStart(self, v));
    }
}

void CallPbx::StopVoice()
{
    for (uint32_t s : {m_caller, m_callee}) {
        // Channel 1 is the default of VoiceParams, which StartVoice() leaves unchanged.
        Send(s, VoiceStop(s, 1, 1));
        Send(s, VoiceStop(s, 1, 2));
    }
}

void CallPbx::RelayLoop()
{
    pthread_setname_np(pthread_self(), "testpbx relay");
    uint8_t buf[2048];
    for (;;) {
        pollfd fds[3] = {{m_relaySock[0], POLLIN, 0}, {m_relaySock[1], POLLIN, 0}, {m_relayWake, POLLIN, 0}};
        // A failed poll, for instance one interrupted by a signal, is simply tried again.
        if (poll(fds, 3, -1) < 0)
            continue;
        if (fds[2].revents & POLLIN)
            return;
        for (int i = 0; i < 2; ++i) {
            if (!(fds[i].revents & POLLIN))
                continue;
            sockaddr_in from{};
            socklen_t fl = sizeof from;
            const ssize_t n
                = recvfrom(m_relaySock[i], buf, sizeof buf, 0, reinterpret_cast<sockaddr*>(&from), &fl);
            if (n <= 0)
                continue;
            uint32_t party = 0, peer = 0;
            uint16_t peerPort = 0;
            {
                // The lock covers only the lookup; the addresses are copied out so that sending
                // happens without it. Datagrams that arrive while the call is held, or with the
                // relay off, are read and dropped.
                std::lock_guard<std::mutex> g(m_lock);
                if (!m_options.relay || m_state != State::Connected)
                    continue;
                party = i == 0 ? m_caller : m_callee;
                const uint32_t other = i == 0 ? m_callee : m_caller;
                peer = m_stations[other].address;
                peerPort = m_stations[other].rtp[0];
                // The relay takes a party's packets only from that party.
                if (ntohl(from.sin_addr.s_addr) != m_stations[party].address)
                    continue;
            }
            sockaddr_in to{};
            to.sin_family = AF_INET;
            to.sin_port = htons(peerPort);
            to.sin_addr.s_addr = htonl(peer);
            // Sent from the other party's socket, so the peer sees packets come from the same
            // address and port it was told to send to. The payload passes unchanged, SRTP
            // included.
            if (sendto(m_relaySock[1 - i], buf, size_t(n), 0, reinterpret_cast<sockaddr*>(&to), sizeof to)
                == n) {
                ++m_relayed;
                m_lastRelayedSize = int(n);
            }
        }
    }
}

} // namespace testpbx
