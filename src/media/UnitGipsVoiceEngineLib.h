// The two voice channels of a call over the voice engine (qvrtp/Gipsve.h):
// engine start and stop, the local RTP/RTCP port search, audio processing
// switches, the payload-type to codec map, sending (straight to the peer or
// through the send relay of UnitUDPServer), playout, paging groups, SRTP
// key material from the PBX, the conference mix and the microphone.
//
// Channel numbers are engine channels: the PBX's channel less 1. Engine
// channels 0 and 1 live from the first log-in to exit. Everything here runs
// on the UI thread; the send relay's thread only reads the port table, the
// relay target table and the ToS value (atomics below).
#pragma once
#include <QString>
#include <atomic>
#include <cstdint>

#include "qvrtp/Gipsve.h"

// First port of the voice port search.
constexpr int kVoicePortBase = 8006;
constexpr int kVoiceChannels = 2;
// Setting that holds the 24-character key wrapping the PBX's SRTP key
// material; it must equal the PBX's. No key is built in.
constexpr const char* kSrtpWrapKeySetting = "SRTPWRAPKEY";

// ---- Voice port table (filled at engine start, fixed for the run) ----
// Even RTP port and the odd RTCP port after it, per engine channel.
extern std::atomic<uint16_t> gRtpPorts[kVoiceChannels];
extern std::atomic<uint16_t> gRtcpPorts[kVoiceChannels];
// Even port of a further free pair, where the send relay listens; 0 none.
extern std::atomic<uint32_t> g_dwLoopBackUDPBindPort;

// ---- Relay target table, per engine channel ----
// Peer IPv4 address (host order, 0 none) and RTP port (low 16 bits).
extern std::atomic<uint32_t> gRelayRemoteIp[kVoiceChannels];
extern std::atomic<uint32_t> gRelayRemotePort[kVoiceChannels];
// Bumped before and after each write of a channel's target (odd while the
// write is under way), so that the relay never pairs the address of one
// target with the port of another.
extern std::atomic<uint32_t> gRelayTargetVersion[kVoiceChannels];

// ToS byte from the PBX (16 until one arrives) and whether one arrived.
extern std::atomic<uint32_t> gSendTos;
extern std::atomic<bool> gSendTosSet;

// Engine channel of a paging group; 1 or less means none.
extern int gMulticastChannel;
// The codec record of the last codec selection.
extern VoiceCodecRecord gVoiceCodecRecord;

// ---- SRTP state ----
// Key material element of the last SRTP voice start (the event processor
// zeroes it and copies at most 40 bytes in).
extern uint8_t gSrtpKeyMaterial[40];
// Master key (16 bytes) then master salt (14 bytes) as handed to the engine.
extern uint8_t gSrtpKeySalt[30];

// Engine start: the engine, the port search from startPort, channelCount
// channels listening on the local address, audio processing and the SRTP
// cipher. False after a traced failure (the caller tells the user).
bool InitVoiceEngine(uint32_t localIp, int channelCount, int startPort = kVoicePortBase);
// Engine stop at exit: paging channel, engine, SRTP secrets wiped.
void TerminateVoiceEngine();
bool VoiceEngineStarted();

// One probe of the port pair at startPort (made even): both ports bind on
// localIp. Returns the even port + 2 and the pair, or 0 on failure.
int TryPortPair(uint32_t localIp, int startPort, uint16_t& rtpPort, uint16_t& rtcpPort);
// Fills the port table with pairCount (at most 2) pairs and the relay port;
// false when fewer pairs than asked were found within 100 probes.
bool ReserveVoicePorts(uint32_t localIp, int startPort, int pairCount);

void ApplyVoiceProcessing();

// Payload type 0, 4, 8, 18 (newer PBX only) or anything else (PCMU).
void SelectCodec(int channel, int payloadType, bool send);
// Engine codec index for a payload type; -1: leave the channel as it is.
int CodecIndexForPayloadType(int payloadType, bool newerPbx);

void StartVoicePlayout(int channel);
void StopVoicePlayout(int channel, bool all);
// remoteIp in host order. Sends through the relay when the connection
// mode asks for it, else straight to the peer.
void StartVoiceSend(int channel, uint32_t remoteIp, uint32_t remotePort);
void StopVoiceSend(int channel, bool all);
void SetRelayTarget(int channel, uint32_t remoteIp, uint32_t remotePort);
void ClearRelayTarget(int channel);
// The relay thread's read of a channel's target: address and port of one
// and the same write.
void ReadRelayTarget(int channel, uint32_t& remoteIp, uint32_t& remotePort);
void SetSendTos(uint32_t tos);

bool IsMulticastAddress(uint32_t ip);
void StartMulticastListen(uint32_t groupIp, uint32_t port);
void StopMulticastListen();

// keyMaterial: the 40-byte material buffer (24 bytes are used in mode 2).
// True when the engine protects the direction with the key.
bool EnableSrtpReceive(int channel, const uint8_t (&keyMaterial)[40], int length, int mode);
bool EnableSrtpSend(int channel, const uint8_t (&keyMaterial)[40], int length, int mode);
void DisableSrtpReceive(int channel, bool all);
void DisableSrtpSend(int channel, bool all);
// Mode-2 unwrap: three-key triple-DES in block-chaining mode under wrapKey
// (24 bytes, IV its first 8 bytes) of the first 24 bytes of material; out
// gets deciphered bytes 0..15 then 8..21. False when the key is not 24 bytes.
bool UnwrapSrtpKeyMaterial(const QByteArray& wrapKey, const uint8_t* material24, uint8_t (&out)[30]);

// The address (host order) whose RTP and RTCP an engine channel takes, by
// address only; 0 none (no call). Engine start and the stop of both
// channels set none.
void SetVoiceReceiveSource(int channel, uint32_t ip);

void ConferenceMixOn();
void ConferenceMixOff();

void SelectSoundDevices(int waveOutDevice, int waveInDevice);
void SetMicMute(int channel, bool mute, bool both);
int GetMicLevel();
void SetMicLevel(int level);

// Log-out: playout, sending and SRTP of both channels off.
void StopVoiceChannels();

// Installs the media services of the terminal core (core/Services.h):
// engine and relay start and stop, channel stop, ToS, the microphone and
// the voice ports. Called once at program start.
void InstallVoiceChannelHooks();
