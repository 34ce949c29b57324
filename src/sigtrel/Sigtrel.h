// sigtrel: the terminal-protocol library. It carries the PBX's messages over
// UDP, runs STUN, reports the machine's network adapters and sends raw UDP
// for the voice relay. It knows nothing of the program above it: it is
// configured through sigtrel::Configure and traces through vplat::Trace.
//
// Transport
// - One IpktsMessage is the payload of one UDP datagram. Messages go to the
//   address and port of the 10-byte address block handed beside them
//   (element 0x02: IPv4 least-significant octet first; element 0x07: port,
//   little-endian), from the local signalling port (Config::sigPort, 0 picks
//   an ephemeral port).
// - A multicast event (the registration without a known PBX address) goes to
//   Config::multicastGroup at Config::multicastPort.
// - Datagrams are accepted only from the PBX's address: the destination of
//   the last addressed send, or the one set with SetPbxAddress. While none
//   is known and a multicast event went out, the first sender that answers
//   from the multicast port becomes the PBX. Everything else is dropped with
//   a trace line, as are datagrams shorter than the 9-byte message header or
//   longer than the 1012 bytes a receive buffer holds behind the queue header.
//   STUN answers on the same socket are taken by the STUN client first.
//
// Queue header: dllMsgQReceive writes 16 bytes in front of each message:
//   offset 0  4  magic "SQH1"
//   offset 4  4  sender IPv4, network byte order
//   offset 8  2  sender UDP port, network byte order
//   offset 10 2  message length (bytes behind the header), big-endian
//   offset 12 4  arrival sequence number of this library run, big-endian
// The terminal does not read it; it is there for traces and tests.
//
// Queues: dllMsgQOpen(0, 0, 0) opens a receive queue whose dllMsgQReceive
// blocks until a message arrives or the queue is closed (closing wakes it at
// once); (0, 1, 0) a polling receive queue that never blocks; (4, 2, 0) the
// send queue. Every open receive queue gets each accepted message; a queue
// holds at most Config::queueLimit messages, further ones are dropped (traced).
#pragma once
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace sigtrel {

constexpr int kQueueHeaderSize = 16;
constexpr int kReceiveBufferSize = 1028;
constexpr int kMaxMessageSize = kReceiveBufferSize - kQueueHeaderSize; // 1012
constexpr int kMessageHeaderSize = 9;
constexpr uint16_t kPbxPort = 5588;

struct Config {
    uint16_t sigPort = 5588;                      // local signalling port; 0 = ephemeral
    std::string multicastGroup = "239.192.55.88"; // registration without a PBX address
    uint16_t multicastPort = 5588;
    bool stunEnabled = false;     // dllPktCmnCheckSTUNEnabled
    int stunAttempts = 4;         // requests per STUN run (bounded: about 3 s in all)
    int stunFirstTimeoutMs = 200; // first retransmission timeout, doubled each time
    size_t queueLimit = 4096;     // messages a receive queue keeps
};

// Settings taken by the next dllKTSProtInitializeEx (a running library is
// not changed).
void Configure(const Config& config);
Config CurrentConfig();

// The PBX's address (host order) from which messages are accepted; 0 forgets it.
void SetPbxAddress(uint32_t hostOrderAddress);
uint32_t PbxAddress();

// Counters of this run (for traces and tests).
struct Counters {
    uint64_t accepted = 0;      // messages queued
    uint64_t droppedSender = 0; // from another address than the PBX's
    uint64_t droppedSize = 0;   // shorter than a header or too long
    uint64_t droppedQueue = 0;  // queue full or no receive queue open
    uint64_t sent = 0;
    uint64_t sendFailed = 0;
};
Counters GetCounters();

// Parses an address block (id 2 / len 4 / IPv4 LSB first, id 7 / len 2 /
// port LE). False when the block is malformed.
bool ParseAddressBlock(const uint8_t* block, int length, uint32_t* hostOrderAddress, uint16_t* port);

// A network adapter as the system reports it.
struct Adapter {
    std::string name;
    std::string description;
    uint32_t ip = 0;   // first IPv4 address, host order (0 none)
    uint32_t mask = 0; // its mask, host order
    uint8_t mac[6] = {};
    int macLength = 0; // bytes of mac that are set
    bool connected = false;
    bool loopback = false;
};

// The adapters now (getifaddrs order, one entry per interface name, no
// limit on their number); ok is set false when the list cannot be had.
std::vector<Adapter> ListAdapters(bool* ok = nullptr);

// Replaces the system's adapter list (tests); an empty function restores it.
// The source returns false for "the list cannot be had".
using AdapterSource = std::function<bool(std::vector<Adapter>& out)>;
void SetAdapterSource(AdapterSource source);

// STUN (RFC 5389 Binding) wire helpers, exposed for tests.
namespace stun {
constexpr uint32_t kMagicCookie = 0x2112A442;
std::vector<uint8_t> BuildBindingRequest(const uint8_t transactionId[12]);
// True when data is a Binding success response for transactionId; fills the
// mapped address (XOR-MAPPED-ADDRESS, else MAPPED-ADDRESS), host order.
bool ParseBindingResponse(const uint8_t* data, size_t length, const uint8_t transactionId[12],
                          uint32_t* mappedIp, uint16_t* mappedPort);
bool LooksLikeStun(const uint8_t* data, size_t length);
} // namespace stun

} // namespace sigtrel

// STUN test states of dllPktCmnGetSTUNProcState.
constexpr int PT_PKT_CMN_STUN_TEST_STATE_IDLE = 2;
constexpr int PT_PKT_CMN_STUN_TEST_STATE_PROCEEDING = 8;
constexpr int PT_PKT_CMN_STUN_TEST_STATE_MAPPED = 16;
constexpr int PT_PKT_CMN_STUN_TEST_STATE_FAILED = 32;

// ---- The library's C++ API (names as the terminal calls them) ----

// Start and stop. Initialize opens the signalling socket on the forced (or
// first connected) adapter and starts the receive worker; 0 on success,
// -1 when the socket cannot be had (traced). Calling it again while running
// does nothing and answers 0.
int dllForceNetAdapterName(const char* adapterName);
int dllKTSProtInitializeEx(int mode);
int dllKTSProtInitialize();
void dllKTSProtTerminate();
int dllPktCmnGetLocalMACAddr(uint8_t mac[6]);
int dllPktCmnGetLocalIPAddr(uint32_t* hostOrderAddress);
int dllPktCmnSetLocalMACAddr(const uint8_t mac[6]);
uint16_t dllPktRxGetSigPort();

// Queues. Handles are positive; 0 = failure.
int dllMsgQOpen(int kind, int mode, int reserved);
int dllMsgQClose(int queue);
// Bytes written (queue header + message), 0 when a polling queue is empty,
// -1 when the queue is closed or unknown or the buffer is too small.
int dllMsgQReceive(int queue, uint8_t* buffer, int size);
int dllMsgQSendType3Msg(int queue, int reserved, int msgClass, int msgFlag, const uint8_t* addressBlock,
                        int addressLength, const uint8_t* message, int length);
int dllMsgQSendMPPPEvtMC(int queue, int reserved, const uint8_t* message, int length);

// STUN, on the signalling socket, towards (server, port).
bool dllPktCmnCheckSTUNEnabled();
int dllPktCmnStartSTUNProc(int reserved, uint32_t serverHostOrder, uint16_t serverPort);
int dllPktCmnGetSTUNProcState();
uint32_t dllPktCmnGetSTUNCurMappedIPAddr();
uint16_t dllPktCmnGetSTUNCurMappedPort();
int dllPktCmnCheckSTUNRepPeerNATEnv();

// Network adapters (getifaddrs + sysfs), in the order the system lists them.
int dllGetNetAdapterNum();
// name and description: 256-byte buffers; ip host order; mac 6 bytes. 0 ok, -1 bad index.
int dllGetNetAdapterInfo(int index, char* name, char* description, uint32_t* ip, uint8_t* mac);
int dllGetCurNetAdapterIndex();
int dllCheckNetIFConnected(int index);
// Zero-terminated "name = description" texts one after another, then an
// empty text; returns the bytes used (never more than size).
int dllCopyAdapterNames(char* buffer, int size);
int dllDeleteArpEntryAll();
int dllPktTxSetIPToSValueAll(uint8_t tos);

// Voice routing.
int dllRegSystemAddr(uint32_t systemAddrHostOrder, uint32_t maskHostOrder);
int dllKTSProtEnableDirectSendToZARO(int on);
int dllSendUDPPacket(uint32_t localAddr, uint16_t localPort, uint32_t remoteAddr, uint16_t remotePort,
                     const uint8_t* data, int length, int tos, int reserved);

// Routing-table entry for the PBX through the local address (rtnetlink).
// 0 on success, -1 on failure (traced; callers ignore it).
int dllVkcAddToRTable(const char* pbxAddress, const char* localAddress);
int dllVkcDeleteFromRTable(const char* pbxAddress);

// Introspection of the voice-routing switches (for the terminal's traces).
uint32_t sigtrelRegisteredSystemAddr();
uint32_t sigtrelRegisteredSystemMask();
bool sigtrelDirectSendToZaro();
uint8_t sigtrelToS();
