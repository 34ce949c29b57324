// The voice engine's interface: the GIPSVE function set, over the default
// engine of the process (qvrtp::DefaultEngine()). Every function returns 0
// (or the value asked for) on success and -1 on failure; the reason of the
// last failure is _GIPSVE_GetLastError() (the QvrtpError codes below).
//
// Channels are numbered from 0 in creation order (the first two are 0 and
// 1). A channel listens on the ports given by _GIPSVE_SetRecPort, sends to
// the address given by _GIPSVE_SetSendPort/_GIPSVE_SetSendIP and plays out
// what it receives; each direction starts and stops on its own.
//
// VoiceCodecRecord (52 bytes, little-endian 32-bit fields):
//   bytes  0..3   pltype    RTP payload type
//   bytes  4..35  plname    codec name, zero-padded ("PCMU", "PCMA", "G729",
//                           "G723", "L16")
//   bytes 36..39  plfreq    sample rate (8000)
//   bytes 40..43  pacsize   samples per packet
//   bytes 44..47  channels  1
//   bytes 48..51  rate      bit rate in bit/s
// The codec table (_GIPSVE_GetCodec):
//   0 PCMU/0 10 ms   1 PCMA/8 10 ms   2 G729/18 10 ms   3 L16/97 20 ms
//   4 PCMU/0 30 ms   5 PCMU/0 20 ms   6 PCMA/8 20 ms    7 PCMA/8 30 ms
//   8 G729/18 20 ms  9 G723/4 30 ms (6.3 kbit/s)
// A record named "L16" given to a recording asks for 16-bit linear samples;
// recordings are always 16-bit linear WAV at 8 kHz (the engine's rate).
//
// Volumes (microphone and wave-out) are 0..255, software gains where 255 is
// unity. Levels (_GIPSVE_GetInputLevel/_GIPSVE_GetOutputLevel) are 0..9.
// _GIPSVE_GetECStatus returns 0 while echo control is on and 1 while off.
#pragma once

#include <cstdint>

struct VoiceCodecRecord {
    int32_t pltype;
    char plname[32];
    int32_t plfreq;
    int32_t pacsize;
    int32_t channels;
    int32_t rate;
};
static_assert(sizeof(VoiceCodecRecord) == 52, "VoiceCodecRecord is 52 bytes");

enum QvrtpError {
    kQvrtpOk = 0,
    kQvrtpNotInitialized = 8001,
    kQvrtpBadChannel = 8002,
    kQvrtpBadArgument = 8003,
    kQvrtpSocketError = 8004,
    kQvrtpNoDestination = 8005,
    kQvrtpBadCodec = 8006,
    kQvrtpSrtpError = 8007,
    kQvrtpFileError = 8008,
    kQvrtpDeviceError = 8009,
    kQvrtpNotListening = 8010,
};

// Engine
int _GIPSVE_Init();
int _GIPSVE_Terminate();
int _GIPSVE_SetNetworkStatus(int status);
int _GIPSVE_GetLastError();
// Channels
int _GIPSVE_CreateChannel();
int _GIPSVE_DeleteChannel(int ch);
int _GIPSVE_StartListen(int ch);
int _GIPSVE_StopListen(int ch);
// multicastGroup: nullptr or "" for none; rtcpPort 0: the RTP port + 1.
// rtpPort 0 binds any free port (see qvrtp::VoiceEngine::LocalRtpPort).
int _GIPSVE_SetRecPort(int ch, int rtpPort, const char* multicastGroup, const char* localAddress,
                       int rtcpPort);
// Whose packets a channel takes (RTP and RTCP alike), by the sender's
// address only, not its port: nullptr any sender (the default); "" or
// "0.0.0.0" none; a dotted address only that one. Packets from others are
// dropped and counted (ChannelStats::foreignSource).
int _GIPSVE_SetRecSourceAddress(int ch, const char* ip);
// Sending; rtcpPort 0: the RTP port + 1.
int _GIPSVE_SetSendPort(int ch, int port, int rtcpPort);
int _GIPSVE_SetSendIP(int ch, const char* ip);
int _GIPSVE_SetSendTOS(int ch, int dscp);
int _GIPSVE_SetSendSSRC(int ch, unsigned int ssrc);
int _GIPSVE_StartSend(int ch);
int _GIPSVE_StopSend(int ch);
// Playout
int _GIPSVE_StartPlayout(int ch);
int _GIPSVE_StopPlayout(int ch);
int _GIPSVE_SetChannelOutputVolumeScale(int ch, float scale);
int _GIPSVE_AddToConference(int ch, int on, int reserved1, int reserved2);
// Codecs
int _GIPSVE_GetCodec(int index, VoiceCodecRecord* record);
int _GIPSVE_SetSendCodec(int ch, const VoiceCodecRecord* record);
int _GIPSVE_SetRecPayloadType(int16_t ch, const VoiceCodecRecord* record);
// SRTP: (1, 30, 3, 20, 10, 3, key) = AES-CM-128, 30 bytes of key+salt,
// HMAC-SHA1, 20-byte auth key, 10-byte tag, encryption and authentication.
int _GIPSVE_EnableSRTPSend(int ch, int cipherType, int cipherKeyLength, int authType, int authKeyLength,
                           int authTagLength, int securityLevel, const unsigned char* keySalt);
int _GIPSVE_EnableSRTPReceive(int ch, int cipherType, int cipherKeyLength, int authType, int authKeyLength,
                              int authTagLength, int securityLevel, const unsigned char* keySalt);
int _GIPSVE_DisableSRTPSend(int ch);
int _GIPSVE_DisableSRTPReceive(int ch);
// Devices and processing
int _GIPSVE_SetSoundDevices(int waveInDevice, int waveOutDevice, int reserved1, int reserved2, int reserved3);
int _GIPSVE_GetMicVolume();
int _GIPSVE_SetMicVolume(int volume);
int _GIPSVE_MuteMic(int ch, int mute);
int _GIPSVE_GetWaveOutVolume();
int _GIPSVE_SetWaveOutVolume(int volume);
int _GIPSVE_GetInputLevel();
int _GIPSVE_GetOutputLevel(int ch);
int _GIPSVE_SetNRStatus(int on);
int _GIPSVE_SetECStatus(int on);
int _GIPSVE_SetAGCStatus(int on);
int _GIPSVE_SetNRpolicy(int policy);
int _GIPSVE_GetECStatus();
// Recording
int _GIPSVE_StartRecordingMicrophone(const char* file, const VoiceCodecRecord* record);
int _GIPSVE_StartRecordingCall(const char* file, const VoiceCodecRecord* record);
int _GIPSVE_StartRecording(int ch, const char* file, const VoiceCodecRecord* record);
int _GIPSVE_StopRecordingMicrophone();
int _GIPSVE_StopRecordingCall();
int _GIPSVE_StopRecording(int ch);
// Files into a call (format 1 = WAV)
int _GIPSVE_PlayPCM_Ex(int ch, const char* file, int loop, int format, float scale, int startMs, int stopMs);
int _GIPSVE_PlayPCMAsMicrophone_Ex(int ch, const char* file, int mixWithMic, int loop, int format,
                                   float scale);
int _GIPSVE_StopPlayingFile(int ch);
int _GIPSVE_StopPlayingFileAsMicrophone(int ch);
int _GIPSVE_IsPlayingFileAsMicrophone(int ch);
int _GIPSVE_GetFileDuration(const char* file, int format);
