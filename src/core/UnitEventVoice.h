// The event processor's media control: the PBX's voice start and stop,
// codec change, tones and key tones, the conference mix, the outside-line
// state, the sharing sessions and its own call recordings
// (message types 66 to 95, 182 and 192). The work is done by the voice
// channels (media/UnitGipsVoiceEngineLib), the sound layer (tones, levels,
// audio path: MediaServices), the recording switch (UnitCallRecord) and the
// windows; nothing is sent back to the PBX.
//
// The rules of the voice channels that these handlers keep:
// - A channel takes RTP only from the address the PBX named for the call
//   (the peer, or the PBX's relay); what comes from elsewhere is dropped
//   and counted by the engine. A paging channel takes its group's traffic.
// - SRTP is switched on only with key material of the current call: a
//   voice start flagged SRTP whose material is missing or too short leaves
//   the direction plain and says so in the trace. The material never
//   appears in the trace.
//
// Sharing (89, 91 to 93) is core/UnitEventSharing's.
// Video (88, 90) is handled by the video window's unit
// (media/UnitVideoFrame.h), which installs its handlers itself.
//
// Threads: UI thread only, inside the event processor.
#pragma once
#include <QString>
#include <cstdint>

// The voice and sound operations the handlers call, so that tests can
// record them. The program's is EngineVoiceControl(); channels are engine
// channels (the PBX's channel less 1; 2 means both).
class TVoiceControl {
public:
    virtual ~TVoiceControl() = default;
    virtual void SelectCodec(int channel, int payloadType, bool send) = 0;
    virtual void StartVoicePlayout(int channel) = 0;
    virtual void StopVoicePlayout(int channel, bool all) = 0;
    // remoteIp in host order.
    virtual void StartVoiceSend(int channel, uint32_t remoteIp, uint32_t remotePort) = 0;
    virtual void StopVoiceSend(int channel, bool all) = 0;
    virtual void SetMicMute(int channel, bool mute, bool both) = 0;
    // True when the direction is protected with the material (or, for a
    // mode other than 2, with the key the material of this call gave).
    virtual bool EnableSrtpReceive(int channel, const uint8_t (&keyMaterial)[40], int length, int mode) = 0;
    virtual bool EnableSrtpSend(int channel, const uint8_t (&keyMaterial)[40], int length, int mode) = 0;
    virtual void DisableSrtpReceive(int channel, bool all) = 0;
    virtual void DisableSrtpSend(int channel, bool all) = 0;
    virtual bool IsMulticastAddress(uint32_t ip) = 0;
    virtual void StartMulticastListen(uint32_t groupIp, uint32_t port) = 0;
    virtual void StopMulticastListen() = 0;
    // The engine channel of a paging group (1 or less: none).
    virtual int MulticastChannel() = 0;
    virtual void ConferenceMixOn() = 0;
    virtual void ConferenceMixOff() = 0;
    // -1 on failure.
    virtual int SetSendSsrc(int channel, uint32_t ssrc) = 0;
    // The voice playout of a channel stops for a key tone.
    virtual void StopPlayoutForKeyTone(int channel) = 0;
    // The address (host order) a channel takes RTP from; 0: none.
    virtual void SetReceiveSource(int channel, uint32_t ip) = 0;
    // The sound layer's part (MediaServices).
    virtual void SwitchAudioPath(int path) = 0;
    virtual void SetVolumeLevel(int level) = 0;
    virtual void PlayToneByType(bool on, int tone) = 0;
    virtual void PlayKeyTone(const QString& file) = 0;
};
TVoiceControl& EngineVoiceControl();
// The operations the handlers use; nullptr puts the engine's back.
void SetVoiceControl(TVoiceControl* control);
TVoiceControl& VoiceControl();

// State of the voice control shared with the key worker, the sound layer
// and the main window's timers (UI thread).
// Key tones play at the key-tone volume (the main window's key-by-key dial).
extern bool gDialVolumeActive;
// A playout start deferred until the key tones end: the PBX's channel (the
// main window's volume recovery starts engine channel gPlayoutPendingChannel - 1).
extern bool gPlayoutPending;
extern int gPlayoutPendingChannel;

// Each handler takes the work copy of the message (header at 0) and the
// length of its element area.
void HandleVoiceStart(const uint8_t* msg, int areaLength);
void HandleVoiceStop(const uint8_t* msg, int areaLength);
void HandleTone(const uint8_t* msg, int areaLength);
void HandleKeyTone(const uint8_t* msg, int areaLength);
void HandleCodecChange(const uint8_t* msg, int areaLength);
void HandleConferenceMixOn(const uint8_t* msg, int areaLength);
void HandleConferenceMixOff(const uint8_t* msg, int areaLength);
void HandleOutsideLineState(const uint8_t* msg, int areaLength);
void HandleInstantMessage(const uint8_t* msg, int areaLength);
void HandlePbxRecordingStarted(const uint8_t* msg, int areaLength);
void HandlePbxRecordingEnded(const uint8_t* msg, int areaLength);

// The voice of a call ended (log-out, a restart): the key material of the
// call is forgotten, so a later call never reuses it.
void ForgetCallKeyMaterial();

// Registers every type of this unit with the event processor.
void InstallVoiceControl();
