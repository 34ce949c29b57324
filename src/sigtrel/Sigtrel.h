// sigtrel: the terminal-protocol library. It carries the PBX's messages over
// UDP, runs STUN, reports the machine's network adapters and sends raw UDP
// for the voice relay. It knows nothing of the program above it: it is
// configured through its Config and traces through vplat::Trace.
//
// The library is an instance (sigtrel::Library) holding its socket, worker,
// queues and switches; the process has a default one (DefaultLibrary()),
// which the dll... functions below use, as the GIPSVE functions use the
// default voice engine. Tests make more: two stations in one process, or
// one whose STUN retries run on a manual clock.
//
// Transport
// - One IpktsMessage is the payload of one UDP datagram. Messages go to the
//   address and port of the 10-byte address block handed beside them
//   (element 0x02: IPv4 least-significant octet first; element 0x07: port,
//   little-endian), from the local signalling port (Config::sigPort, 0 picks
//   an ephemeral port).
// - The signalling socket is bound without address or port reuse, so no
//   other socket can bind beside it and take the PBX's datagrams. It binds
//   Config::bindAddress when set (0: any address), else the address of the
//   adapter the library works on (the forced one, else its own choice),
//   else any address. A port already held fails the start (traced, with the
//   address and port; LastStartFailure() tells why).
// - A multicast event (the registration without a known PBX address) goes to
//   Config::multicastGroup at Config::multicastPort, multicast loop off.
// - Datagrams are accepted only from the PBX's addresses: the destination
//   of the last addressed send and the different destination before it
//   (the configured PBX keeps being heard after an address-change notice
//   went to the address an acknowledgement named), or the one set with
//   SetPbxAddress. A send to 0 or 255.255.255.255 (a destination that did
//   not parse) never forgets them. While none is known and a multicast
//   event went out, the first sender that answers from the multicast port
//   becomes the PBX. Datagrams from our own address
//   and port (a copy of our own multicast that the system delivers back) are
//   never an answer: they are dropped with a trace line. So is everything
//   from another address, and datagrams shorter than the 9-byte message
//   header or longer than the 1012 bytes a receive buffer holds behind the
//   queue header. STUN answers on the same socket are taken by the STUN
//   client first.
//
// Queue header: a receive writes 16 bytes in front of each message:
//   offset 0  4  magic "SQH1"
//   offset 4  4  sender IPv4, network byte order
//   offset 8  2  sender UDP port, network byte order
//   offset 10 2  message length (bytes behind the header), big-endian
//   offset 12 4  arrival sequence number of this library run, big-endian
// The terminal does not read it; it is there for traces and tests.
//
// Queues: OpenQueue(0, 0) opens a receive queue whose Receive blocks until
// a message arrives or the queue is closed (closing wakes it at once);
// (0, 1) a polling receive queue whose Receive never blocks; (4, 2) the send
// queue. Every open receive queue gets each accepted message; a queue holds
// at most Config::queueLimit messages, further ones are dropped (traced).
// TryReceive never blocks on either kind; WaitMessage blocks until a
// message waits without taking it (while a consumer holds the queue's
// wake-ups, arrivals do not end the wait).
//
// Threading
// - Every member may be called from any thread. One worker thread per
//   running library waits in poll() on an eventfd and, while no blocking
//   receive queue is open, on the signalling socket: it reads datagrams,
//   filters them, fills the queues and runs STUN's retransmissions when
//   they fall due. While a blocking receive queue is open, the thread
//   waiting in it (Receive, WaitMessage) reads the socket itself, one
//   reader at a time, so a message reaches that thread without a hand-over
//   from the worker. Nothing spins: waiting receivers sleep in poll() or on
//   a condition variable.
// - Retransmission times are read from the library's vplat::Clock. On a
//   manual clock the worker looks at the due time every few milliseconds of
//   real time while a STUN run is under way, and RunDueTimers() runs what
//   fell due at once (a test calls it after moving the clock).
// - Trace lines are written while locks are held: the trace sink must not
//   call back into the library.
//
// Lock order (a lock is only taken while holding those above it, never
// those below it; each is held briefly and never across a blocking call
// other than a condition wait on its own mutex):
//   1. lifecycle  (shared: every use of the signalling socket by a sender;
//                  exclusive: start and stop; the worker and the reading
//                  receiver never take it: they run only between a start
//                  and the stop that waits for them)
//   2. settings   (Config for the next start, forced adapter name)
//   3. STUN run
//   4. queues     (every queue, the arrival sequence, the reader role;
//                  receivers wait on it)
//   5. UDP sender sockets
// The reader role is a flag under the queues' lock, not a lock: its holder
// reads the socket with no lock held while it waits in poll().
// Counters and the voice-routing switches are atomics outside the order.
#pragma once
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace vplat {
class Clock;
}

namespace sigtrel {

constexpr int kQueueHeaderSize = 16;
constexpr int kReceiveBufferSize = 1028;
constexpr int kMaxMessageSize = kReceiveBufferSize - kQueueHeaderSize; // 1012
constexpr int kMessageHeaderSize = 9;
constexpr uint16_t kPbxPort = 5588;

struct Config {
    uint16_t sigPort = 5588; // local signalling port; 0 = ephemeral
    // Local address of the signalling socket (host order); unset: the
    // adapter's address (see the top), 0: any address.
    std::optional<uint32_t> bindAddress;
    std::string multicastGroup = "239.192.55.88"; // registration without a PBX address
    uint16_t multicastPort = 5588;
    bool stunEnabled = false;     // dllPktCmnCheckSTUNEnabled
    int stunAttempts = 4;         // requests per STUN run (bounded: about 3 s in all)
    int stunFirstTimeoutMs = 200; // first retransmission timeout, doubled each time
    size_t queueLimit = 4096;     // messages a receive queue keeps
};

// Counters since the library was made (for traces and tests).
struct Counters {
    uint64_t accepted = 0;      // messages queued
    uint64_t droppedSender = 0; // from another address than the PBX's
    uint64_t droppedOwn = 0;    // our own datagrams delivered back to us
    uint64_t droppedSize = 0;   // shorter than a header or too long
    uint64_t droppedQueue = 0;  // queue full or no receive queue open
    uint64_t sent = 0;
    uint64_t sendFailed = 0;
};

// Why the last start failed: errno of the signalling socket's bind (0 when
// the last start succeeded or failed for another reason) and the address
// and port it tried (host order).
struct StartFailure {
    int error = 0;
    uint32_t address = 0;
    uint16_t port = 0;
};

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

class Library {
public:
    // clock: what STUN's retries read; nullptr reads vplat::DefaultClock()
    // at each use. It must outlive the library.
    explicit Library(vplat::Clock* clock = nullptr);
    ~Library(); // stops a running library
    Library(const Library&) = delete;
    Library& operator=(const Library&) = delete;

    // Settings taken by the next Start (a running library is not changed).
    void Configure(const Config& config);
    Config CurrentConfig() const;
    void ForceAdapter(const std::string& name);

    // Opens the signalling socket on the forced (or first connected)
    // adapter and starts the worker; 0 on success, -1 when the socket cannot
    // be had (traced). Calling it while running does nothing and answers 0.
    int Start(int mode);
    void Stop();
    bool Running() const;
    StartFailure LastStartFailure() const;

    void LocalMac(uint8_t mac[6]) const;
    uint32_t LocalIp() const;
    void SetLocalMac(const uint8_t mac[6]);
    uint16_t SigPort() const;      // 0 while stopped
    uint32_t BoundAddress() const; // the signalling socket's address (0: any)
    std::string AdapterName() const;
    // Index of the library's adapter in ListAdapters(), -1 none.
    int CurrentAdapterIndex() const;

    // The PBX's address (host order) from which messages are accepted; 0 forgets it.
    void SetPbxAddress(uint32_t hostOrderAddress);
    uint32_t PbxAddress() const;
    Counters GetCounters() const;

    // Queues. Handles are positive; 0 = failure.
    int OpenQueue(int kind, int mode);
    int CloseQueue(int queue);
    // Bytes written (queue header + message); 0 when a polling queue is
    // empty; -1 when the queue is closed or unknown or the buffer is too small.
    int Receive(int queue, uint8_t* buffer, int size);
    // As Receive, never waiting: 0 when no message waits. With
    // holdWakeups, a message taken also holds the queue's wake-ups: a
    // consumer that goes on taking messages itself while it has one in hand
    // keeps arrivals from waking a receiver in WaitMessage for nothing.
    int TryReceive(int queue, uint8_t* buffer, int size, bool holdWakeups = false);
    // Lets arrivals wake WaitMessage again, and wakes it at once when a
    // message waits.
    void ReleaseWakeups(int queue);
    // Waits until a message waits in a receive queue and its wake-ups are
    // not held (1), or the queue is closed or unknown (-1); the message
    // stays in the queue.
    int WaitMessage(int queue);
    int SendAddressed(int queue, const uint8_t* addressBlock, int addressLength, const uint8_t* message,
                      int length);
    int SendMulticast(int queue, const uint8_t* message, int length);

    // STUN, on the signalling socket, towards (server, port).
    bool StunEnabled() const;
    int StartStun(uint32_t serverHostOrder, uint16_t serverPort);
    int StunState() const;
    uint32_t StunMappedIp() const;
    uint16_t StunMappedPort() const;
    int StunPeerNat() const;
    // Runs the retransmission or the give-up that fell due on the clock.
    void RunDueTimers();

    // Voice routing.
    void RegisterSystemAddr(uint32_t systemAddrHostOrder, uint32_t maskHostOrder);
    void EnableDirectSendToZaro(bool on);
    int SetToS(uint8_t tos);
    uint32_t RegisteredSystemAddr() const;
    uint32_t RegisteredSystemMask() const;
    bool DirectSendToZaro() const;
    uint8_t ToS() const;
    // Sends from localAddr:localPort (an ephemeral port when that one is
    // held) to remoteAddr:remotePort; tos 0 keeps the library's ToS.
    int SendUdp(uint32_t localAddr, uint16_t localPort, uint32_t remoteAddr, uint16_t remotePort,
                const uint8_t* data, int length, int tos);

    struct Impl;

private:
    std::unique_ptr<Impl> d_;
};

// The library the dll... functions use.
Library& DefaultLibrary();

// The default library's settings, PBX address and counters.
void Configure(const Config& config);
Config CurrentConfig();
void SetPbxAddress(uint32_t hostOrderAddress);
uint32_t PbxAddress();
Counters GetCounters();
// Waiting on the default library's receive queues (see Library).
int TryReceive(int queue, uint8_t* buffer, int size, bool holdWakeups = false);
void ReleaseWakeups(int queue);
int WaitMessage(int queue);
StartFailure LastStartFailure();

// Parses an address block (id 2 / len 4 / IPv4 LSB first, id 7 / len 2 /
// port LE). False when the block is malformed.
bool ParseAddressBlock(const uint8_t* block, int length, uint32_t* hostOrderAddress, uint16_t* port);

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

// ---- The library's functions as the terminal calls them (default library) ----

// Start and stop (Library::Start, Stop).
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
