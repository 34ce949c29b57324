// The voice engine behind the GIPSVE functions (Gipsve.h). One instance is
// the process's default engine; tests and benchmarks make more.
//
// Inner working, one 10 ms tick at a time on the engine's clock
// (vplat::Clock): the capture path takes 10 ms of microphone (device rate
// resampled to 8 kHz) and runs echo cancellation, noise suppression and
// gain (CapturePath); every channel gives 10 ms out of its jitter buffer
// and the playout mix plays them on the speaker (PlayoutMix); every sending
// channel encodes and sends (Channel). The sound devices sit behind
// DeviceBridge; packets are parsed by RtpPacket and Rtcp; SRTP and G.723.1
// come from libraries loaded on first use (LoadedLibs). The engine's inside
// is EngineCore.h; VoiceEngine.cpp runs it, VoiceEngineCalls.cpp holds the
// calls.
//
// A media thread runs the ticks on the real clock and takes datagrams as
// they come in between. While no channel plays, sends or records and no
// file plays, it sleeps on its condition variable and the sound devices
// are closed: an idle engine costs nothing. The calls that start something
// wake it, and Terminate does. On a manual clock (or with mediaThread
// false) there is no media thread: the owner calls Tick(), which also takes
// what waits on the sockets, so a test steps simulated seconds in
// milliseconds over real sockets.
//
// The API may be called from any thread; every call takes the engine's
// lock, and so does each tick.
#pragma once

#include "qvrtp/Gipsve.h"

#include <cstdint>
#include <memory>
#include <string>

namespace vplat {
class Clock;
}

namespace qvrtp {

struct ChannelStats {
    uint64_t packetsReceived = 0; // accepted RTP packets
    uint64_t packetsSent = 0;
    uint64_t octetsSent = 0;
    uint64_t malformed = 0; // short, bad version, lying lengths, wrong payload size
    uint64_t unknownPayload = 0;
    uint64_t authFailed = 0;    // SRTP/SRTCP packets that failed to unprotect
    uint64_t foreignSource = 0; // from an address the channel does not take
    uint64_t late = 0;
    uint64_t duplicates = 0;
    uint64_t concealedMs = 0;
    uint64_t rtcpReceived = 0;
    uint64_t rtcpSent = 0;
    uint64_t jitterResets = 0;
    int jitterTargetMs = 0;
    int jitterBufferedMs = 0;
    double jitterMs = 0;
    uint32_t remoteSsrc = 0;
    int rtcpReportsWithOurSsrc = 0; // report blocks about our stream
};

class VoiceEngine {
public:
    struct Options {
        bool mediaThread = true; // false: the owner calls Tick()
        bool openDevices = true;
        int deviceRate = 48000;
        // The clock of the ticks; nullptr is vplat::DefaultClock(). A
        // manual clock means no media thread (the owner steps it).
        vplat::Clock* clock = nullptr;
    };
    VoiceEngine();
    explicit VoiceEngine(const Options& options);
    ~VoiceEngine();
    // Only while the engine is not started (tests set up the default engine).
    bool SetOptions(const Options& options);
    VoiceEngine(const VoiceEngine&) = delete;
    VoiceEngine& operator=(const VoiceEngine&) = delete;

    int Init();
    int Terminate();
    int SetNetworkStatus(int status);
    int GetLastError() const;
    int CreateChannel();
    int DeleteChannel(int ch);
    int StartListen(int ch);
    int StopListen(int ch);
    int SetRecPort(int ch, int rtpPort, const char* group, const char* localAddress, int rtcpPort);
    int SetRecSourceAddress(int ch, const char* ip);
    int SetSendPort(int ch, int port, int rtcpPort);
    int SetSendIP(int ch, const char* ip);
    int SetSendTOS(int ch, int dscp);
    int SetSendSSRC(int ch, unsigned int ssrc);
    int StartSend(int ch);
    int StopSend(int ch);
    int StartPlayout(int ch);
    int StopPlayout(int ch);
    int SetChannelOutputVolumeScale(int ch, float scale);
    int AddToConference(int ch, int on);
    static int GetCodec(int index, VoiceCodecRecord* record);
    int SetSendCodec(int ch, const VoiceCodecRecord* record);
    int SetRecPayloadType(int ch, const VoiceCodecRecord* record);
    int EnableSRTP(bool send, int ch, int cipherType, int cipherKeyLength, int authType, int authKeyLength,
                   int authTagLength, int securityLevel, const unsigned char* keySalt);
    int DisableSRTP(bool send, int ch);
    int SetSoundDevices(int waveIn, int waveOut);
    int GetMicVolume();
    int SetMicVolume(int volume);
    int MuteMic(int ch, int mute);
    int GetWaveOutVolume();
    int SetWaveOutVolume(int volume);
    int GetInputLevel();
    int GetOutputLevel(int ch);
    int SetNRStatus(int on);
    int SetECStatus(int on);
    int SetAGCStatus(int on);
    int SetNRpolicy(int policy);
    int GetECStatus();
    int StartRecordingMicrophone(const char* file, const VoiceCodecRecord* record);
    int StartRecordingCall(const char* file, const VoiceCodecRecord* record);
    int StartRecording(int ch, const char* file, const VoiceCodecRecord* record);
    int StopRecordingMicrophone();
    int StopRecordingCall();
    int StopRecording(int ch);
    int PlayPCM(int ch, const char* file, int loop, int format, float scale, int startMs, int stopMs);
    int PlayPCMAsMicrophone(int ch, const char* file, int mixWithMic, int loop, int format, float scale);
    int StopPlayingFile(int ch);
    int StopPlayingFileAsMicrophone(int ch);
    int IsPlayingFileAsMicrophone(int ch);
    static int GetFileDuration(const char* file, int format);

    // For the send relay: sends `len` bytes from the channel's own RTP
    // socket (so the source port is the channel's) to ip:port with the given
    // ToS byte. Returns the bytes sent or -1.
    int SendRawFromChannel(int ch, const char* ip, int port, const void* data, int len, int tos);
    // The bound local RTP / RTCP port of a channel, or -1.
    int LocalRtpPort(int ch);
    int LocalRtcpPort(int ch);
    ChannelStats GetChannelStats(int ch);
    // CPU seconds the media thread has used (benchmarks); 0 without one.
    double MediaThreadCpuSeconds();
    // True while nothing plays, sends or records: the media thread sleeps
    // (or would) and the sound devices are closed.
    bool IsIdle();

    // Feeds a datagram to the receive path of a channel as if it arrived on
    // its RTP (or RTCP) socket (fuzzing, tests).
    void ReceiveDatagram(int ch, const uint8_t* data, size_t len, bool rtcp = false);
    // Without a media thread: takes what waits on the sockets and runs one
    // 10 ms tick at the clock's now.
    void Tick();

    struct Impl;

private:
    std::unique_ptr<Impl> d_;
};

// The engine the _GIPSVE_ functions use.
VoiceEngine& DefaultEngine();

} // namespace qvrtp
