// The process's default library and the functions the terminal calls on it.
#include "sigtrel/Sigtrel.h"

namespace sigtrel {

// Built on the first call; C++ lets just one of several threads that arrive together construct it
// while the others wait. The functions below share this one instance, so a queue opened through
// one is known to the others.
Library& DefaultLibrary()
{
    // Never destroyed: a stop at exit would trace into a sink that may be
    // gone already; the process's end closes the socket.
    static Library* const library = new Library;
    return *library;
}

void Configure(const Config& config)
{
    DefaultLibrary().Configure(config);
}

Config CurrentConfig()
{
    return DefaultLibrary().CurrentConfig();
}

void SetPbxAddress(uint32_t a)
{
    DefaultLibrary().SetPbxAddress(a);
}

uint32_t PbxAddress()
{
    return DefaultLibrary().PbxAddress();
}

Counters GetCounters()
{
    return DefaultLibrary().GetCounters();
}

// With holdWakeups, taking a message also silences WaitMessage on that queue until ReleaseWakeups
// is called, so the two calls belong together.
int TryReceive(int queue, uint8_t* buffer, int size, bool holdWakeups)
{
    return DefaultLibrary().TryReceive(queue, buffer, size, holdWakeups);
}

void ReleaseWakeups(int queue)
{
    DefaultLibrary().ReleaseWakeups(queue);
}

// Returns 1 with the message still in its queue, to be fetched by a receive call, or -1 once the
// queue is closed or unknown.
int WaitMessage(int queue)
{
    return DefaultLibrary().WaitMessage(queue);
}

StartFailure LastStartFailure()
{
    return DefaultLibrary().LastStartFailure();
}

} // namespace sigtrel

using sigtrel::DefaultLibrary;

// A null name becomes an empty one, which lifts an earlier choice. Start copies the name, so a
// running library keeps its adapter until it is stopped and started again.
int dllForceNetAdapterName(const char* adapterName)
{
    DefaultLibrary().ForceAdapter(adapterName ? adapterName : "");
    return 0;
}

// The mode appears in the start trace and changes nothing else. A call while the library runs
// returns 0 and leaves it as it is; -1 means the socket or its wake-up events could not be had.
int dllKTSProtInitializeEx(int mode)
{
    return DefaultLibrary().Start(mode);
}

int dllKTSProtInitialize()
{
    return DefaultLibrary().Start(0);
}

void dllKTSProtTerminate()
{
    DefaultLibrary().Stop();
}

int dllPktCmnGetLocalMACAddr(uint8_t mac[6])
{
    DefaultLibrary().LocalMac(mac);
    return 0;
}

// The pointer must not be null. The result is 0 when the last start found no adapter and no
// address was configured.
int dllPktCmnGetLocalIPAddr(uint32_t* a)
{
    *a = DefaultLibrary().LocalIp();
    return 0;
}

int dllPktCmnSetLocalMACAddr(const uint8_t mac[6])
{
    DefaultLibrary().SetLocalMac(mac);
    return 0;
}

uint16_t dllPktRxGetSigPort()
{
    return DefaultLibrary().SigPort();
}

// The third argument is ignored. A result of 0 means the pair of kind and mode was refused.
int dllMsgQOpen(int kind, int mode, int)
{
    return DefaultLibrary().OpenQueue(kind, mode);
}

int dllMsgQClose(int queue)
{
    return DefaultLibrary().CloseQueue(queue);
}

int dllMsgQReceive(int queue, uint8_t* buffer, int size)
{
    return DefaultLibrary().Receive(queue, buffer, size);
}

// The three unnamed arguments are ignored: the destination comes from the address block alone.
int dllMsgQSendType3Msg(int queue, int, int, int, const uint8_t* block, int blockLength,
                        const uint8_t* message, int length)
{
    return DefaultLibrary().SendAddressed(queue, block, blockLength, message, length);
}

int dllMsgQSendMPPPEvtMC(int queue, int, const uint8_t* message, int length)
{
    return DefaultLibrary().SendMulticast(queue, message, length);
}

bool dllPktCmnCheckSTUNEnabled()
{
    return DefaultLibrary().StunEnabled();
}

int dllPktCmnStartSTUNProc(int, uint32_t server, uint16_t port)
{
    return DefaultLibrary().StartStun(server, port);
}

int dllPktCmnGetSTUNProcState()
{
    return DefaultLibrary().StunState();
}

uint32_t dllPktCmnGetSTUNCurMappedIPAddr()
{
    return DefaultLibrary().StunMappedIp();
}

uint16_t dllPktCmnGetSTUNCurMappedPort()
{
    return DefaultLibrary().StunMappedPort();
}

int dllPktCmnCheckSTUNRepPeerNATEnv()
{
    return DefaultLibrary().StunPeerNat();
}

int dllGetCurNetAdapterIndex()
{
    return DefaultLibrary().CurrentAdapterIndex();
}

int dllPktTxSetIPToSValueAll(uint8_t tos)
{
    return DefaultLibrary().SetToS(tos);
}

int dllRegSystemAddr(uint32_t addr, uint32_t mask)
{
    DefaultLibrary().RegisterSystemAddr(addr, mask);
    return 0;
}

// Any non-zero value turns the switch on.
int dllKTSProtEnableDirectSendToZARO(int on)
{
    DefaultLibrary().EnableDirectSendToZaro(on != 0);
    return 0;
}

// The last argument is ignored. The result is 0 when the whole datagram was handed to the system,
// else -1.
int dllSendUDPPacket(uint32_t localAddr, uint16_t localPort, uint32_t remoteAddr, uint16_t remotePort,
                     const uint8_t* data, int length, int tos, int)
{
    return DefaultLibrary().SendUdp(localAddr, localPort, remoteAddr, remotePort, data, length, tos);
}

uint32_t sigtrelRegisteredSystemAddr()
{
    return DefaultLibrary().RegisteredSystemAddr();
}

uint32_t sigtrelRegisteredSystemMask()
{
    return DefaultLibrary().RegisteredSystemMask();
}

bool sigtrelDirectSendToZaro()
{
    return DefaultLibrary().DirectSendToZaro();
}

uint8_t sigtrelToS()
{
    return DefaultLibrary().ToS();
}
