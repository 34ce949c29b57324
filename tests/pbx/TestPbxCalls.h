// The test PBX's calls: the messages a PBX sends about calls (call
// information of every kind, voice start and stop with addresses, ports,
// payload types and SRTP key material, tones, the conference mix, its
// recordings), and a switch that connects two registered stations: a dial
// (or the digits an idle station presses) rings the other station, the
// speaker key answers or hangs up, the hold key holds and resumes, a
// record request is granted; voice goes straight between the stations or
// through an RTP relay of the PBX.
//
// Layouts, written from the protocol's description alone:
// - Call information (type 178): on systems other than types 1 and 6 four
//   bytes of the PBX's own come first; elements carry two-byte lengths.
//   112 call id, 2 code, 113 number, 114 line, 9 line number, 16 number
//   in place of 113, 115 dialled number, 117 extra digits, 118 direction
//   ('1' incoming), 254 call kind, 5 room.
// - Voice start (66) and stop (67), one-byte lengths, big-endian values:
//   2 remote address, 23 RTP port, 24 RTCP port, 26 channel and direction
//   (1 receive, 2 send), 27 payload type, 44 packet time, 82 SSRC, 84 key
//   mode, 85 key material, 86 flags (0x10 SRTP).
// - Tone (68): element 28, tone number and on/off. Mix (74 on, 75 off).
// - Recordings: 182 started (12 recorded extension, 17 own call, 13 the
//   other extension, 14 an outside caller id), 192 ended.
// - From a station: terminal information (0) with element 0x17 = 01 and
//   the two RTP ports; key messages (160) with 0x91 and the key code; the
//   dial request (77) with element 10; the record request (165).
//
// Threads: the builders anywhere; the switch's state under its lock (the
// test PBX's thread answers the stations, the test drives it too).
#pragma once
#include "pbx/TestPbxSession.h"

#include <atomic>
#include <map>
#include <mutex>
#include <thread>

namespace testpbx {

struct CallInfoFields {
    bool withCallId = true;
    uint32_t callId = 0;
    int code = -1; // -1: no element 2
    QByteArray number;
    QByteArray line;
    QByteArray dialled;
    QByteArray extra;
    char direction = 0; // 0: no element 118
    int callKind = -1;
    QByteArray room;
};
// skip: the four bytes most system types put in front of the elements.
QByteArray CallInformation(uint32_t station, const CallInfoFields& f, bool skip = true);

struct VoiceParams {
    uint8_t channel = 1;
    uint8_t direction = 1;
    uint32_t remoteIp = 0;
    uint16_t rtpPort = 0;
    uint16_t rtcpPort = 0;
    int payloadType = 0;
    int packetTime = 20;
    uint32_t ssrc = 0; // 0: no element 82
    bool srtp = false;
    int keyMode = 2;
    QByteArray keyMaterial;
};
QByteArray VoiceStart(uint32_t station, const VoiceParams& v);
QByteArray VoiceStop(uint32_t station, uint8_t channel, uint8_t direction);
QByteArray ToneMessage(uint32_t station, uint8_t tone, bool on);
QByteArray ConferenceMix(uint32_t station, bool on, uint8_t sendChannel, uint8_t otherChannel,
                         int payloadType);
// owner empty: the recording a station asked for (no element 12).
QByteArray RecordingStarted(uint32_t station, const QByteArray& owner = QByteArray(), bool ownCall = true,
                            const QByteArray& otherExtension = QByteArray());
QByteArray RecordingEnded(uint32_t station);

// SRTP key material as the PBX sends it: the 24 plain bytes (master key =
// bytes 0..15, master salt = bytes 8..21) wrapped with three-key
// triple-DES in CBC mode under the 24-byte wrap key, the IV being the wrap
// key's first 8 bytes.
QByteArray WrapSrtpMaterial(const QByteArray& wrapKey, const QByteArray& plain24);

// Key codes the switch acts on.
constexpr uint8_t kSpeakerKey = 110;
constexpr uint8_t kHoldKey = 111;

class CallPbx {
public:
    struct Options {
        int payloadType = 0;
        bool srtp = false;
        QByteArray wrapKey; // 24 bytes, shared with the stations
        bool relay = false; // voice through the PBX's relay
        uint8_t ringTone = 22;
        uint8_t ringBackTone = 5;
        uint8_t holdTone = 15;
    };
    enum class State { Idle, Ringing, Connected, Held };

    CallPbx(TestPbx& pbx, SessionPbx& session);
    ~CallPbx();
    CallPbx(const CallPbx&) = delete;
    CallPbx& operator=(const CallPbx&) = delete;

    void SetOptions(const Options& options);
    // The number a station answers to (also its log-in result's number).
    void SetNumber(uint32_t station, const QByteArray& number);

    // For a station whose keys the test cannot press: what its keys would do.
    void Dial(uint32_t fromStation, const QByteArray& number);
    void Press(uint32_t station, uint8_t key);

    State CallState() const;
    uint32_t Caller() const;
    uint32_t Callee() const;
    // Stations that sent their terminal information (voice ports known).
    bool KnowsVoicePorts(uint32_t station) const;
    uint32_t VoiceAddress(uint32_t station) const;
    uint16_t RtpPort(uint32_t station) const;
    // Datagrams the relay forwarded; record requests granted.
    uint64_t Relayed() const { return m_relayed.load(); }
    // The size of the last datagram the relay forwarded.
    int LastRelayedSize() const { return m_lastRelayedSize.load(); }
    int RecordRequests() const { return m_recordRequests.load(); }

private:
    struct Station {
        uint32_t address = 0;
        uint16_t rtp[2] = {0, 0};
        bool known = false;
    };
    void OnTerminalInfo(const Message& m);
    void OnKey(const Message& m);
    void OnDial(const Message& m);
    void OnRecordRequest(const Message& m);
    // Under m_lock.
    void DialLocked(uint32_t from, const QByteArray& number);
    void PressLocked(uint32_t station, uint8_t key);
    // A key of a station outside the call: digits that name another
    // station dial it.
    void CollectLocked(uint32_t station, uint8_t key);
    void Answer();
    void EndCall(bool connected);
    void StartVoice();
    void StopVoice();
    void ToBoth(const std::function<QByteArray(uint32_t self, uint32_t peer)>& build);
    void Send(uint32_t station, const QByteArray& message);
    void RelayLoop();

    TestPbx& m_pbx;
    SessionPbx& m_session;
    mutable std::mutex m_lock;
    Options m_options;
    std::map<uint32_t, Station> m_stations;
    std::map<uint32_t, QByteArray> m_numbers;
    // Digits an idle station pressed so far.
    std::map<uint32_t, QByteArray> m_digits;
    State m_state = State::Idle;
    uint32_t m_caller = 0;
    uint32_t m_callee = 0;
    uint32_t m_holder = 0;
    uint32_t m_callId = 0x00C0FFEE;
    // Key material per sending station of the call.
    std::map<uint32_t, QByteArray> m_material;

    // The relay: one socket per party (caller 0, callee 1) on the PBX's address.
    int m_relaySock[2] = {-1, -1};
    uint16_t m_relayPort[2] = {0, 0};
    int m_relayWake = -1;
    std::thread m_relayThread;
    std::atomic<uint64_t> m_relayed{0};
    std::atomic<int> m_lastRelayedSize{0};
    std::atomic<int> m_recordRequests{0};
};

} // namespace testpbx
