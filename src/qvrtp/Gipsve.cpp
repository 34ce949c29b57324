// The GIPSVE functions over the default engine.
#include "qvrtp/Gipsve.h"
#include "qvrtp/VoiceEngine.h"

using qvrtp::DefaultEngine;

// Puts a flat C-style function set over one process-wide voice engine. The functions keep no
// state, check nothing and take no lock: arguments go straight to DefaultEngine(), and its result,
// -1 on failure, comes back unchanged. Codec lookup and file duration go to static members of
// VoiceEngine instead and need no engine object. Inside the engine, calls that pass through
// Impl::OnEngine run under its mutex and fail with kQvrtpNotInitialized until it is initialized,
// so Init comes first.
int _GIPSVE_Init()
{
    return DefaultEngine().Init();
}
int _GIPSVE_Terminate()
{
    return DefaultEngine().Terminate();
}
int _GIPSVE_SetNetworkStatus(int status)
{
    return DefaultEngine().SetNetworkStatus(status);
}
// Ask right after the failed call: Impl holds one lastError for the whole engine, so a later
// failure on another channel overwrites it.
int _GIPSVE_GetLastError()
{
    return DefaultEngine().GetLastError();
}
// Channel 0 is valid, so callers must test for a negative result, not for zero.
int _GIPSVE_CreateChannel()
{
    return DefaultEngine().CreateChannel();
}
int _GIPSVE_DeleteChannel(int ch)
{
    return DefaultEngine().DeleteChannel(ch);
}
int _GIPSVE_StartListen(int ch)
{
    return DefaultEngine().StartListen(ch);
}
int _GIPSVE_StopListen(int ch)
{
    return DefaultEngine().StopListen(ch);
}
int _GIPSVE_SetRecPort(int ch, int rtpPort, const char* group, const char* localAddress, int rtcpPort)
{
    return DefaultEngine().SetRecPort(ch, rtpPort, group, localAddress, rtcpPort);
}
int _GIPSVE_SetSendPort(int ch, int port, int rtcpPort)
{
    return DefaultEngine().SetSendPort(ch, port, rtcpPort);
}
int _GIPSVE_SetSendIP(int ch, const char* ip)
{
    return DefaultEngine().SetSendIP(ch, ip);
}
int _GIPSVE_SetSendTOS(int ch, int dscp)
{
    return DefaultEngine().SetSendTOS(ch, dscp);
}
// The pointer must go through as it is: nullptr accepts any sender while "" accepts none, so
// merging the two here would reverse a caller's filter.
int _GIPSVE_SetRecSourceAddress(int ch, const char* ip)
{
    return DefaultEngine().SetRecSourceAddress(ch, ip);
}
int _GIPSVE_SetSendSSRC(int ch, unsigned int ssrc)
{
    return DefaultEngine().SetSendSSRC(ch, ssrc);
}
int _GIPSVE_StartSend(int ch)
{
    return DefaultEngine().StartSend(ch);
}
int _GIPSVE_StopSend(int ch)
{
    return DefaultEngine().StopSend(ch);
}
int _GIPSVE_StartPlayout(int ch)
{
    return DefaultEngine().StartPlayout(ch);
}
int _GIPSVE_StopPlayout(int ch)
{
    return DefaultEngine().StopPlayout(ch);
}
int _GIPSVE_SetChannelOutputVolumeScale(int ch, float scale)
{
    return DefaultEngine().SetChannelOutputVolumeScale(ch, scale);
}
// The two reserved arguments are unnamed and dropped; their values change nothing.
int _GIPSVE_AddToConference(int ch, int on, int, int)
{
    return DefaultEngine().AddToConference(ch, on);
}
int _GIPSVE_GetCodec(int index, VoiceCodecRecord* record)
{
    return qvrtp::VoiceEngine::GetCodec(index, record);
}
int _GIPSVE_SetSendCodec(int ch, const VoiceCodecRecord* record)
{
    return DefaultEngine().SetSendCodec(ch, record);
}
// Here ch is 16 bits wide, so it must fit before the call: an int of 65536 would be narrowed to 0
// and select channel 0.
int _GIPSVE_SetRecPayloadType(int16_t ch, const VoiceCodecRecord* record)
{
    return DefaultEngine().SetRecPayloadType(ch, record);
}
// Both directions share EnableSRTP, and its leading flag picks one: true for sending, false for
// receiving. The six ints are passed by position, so swapping two still compiles.
int _GIPSVE_EnableSRTPSend(int ch, int a, int b, int c, int d, int e, int f, const unsigned char* key)
{
    return DefaultEngine().EnableSRTP(true, ch, a, b, c, d, e, f, key);
}
int _GIPSVE_EnableSRTPReceive(int ch, int a, int b, int c, int d, int e, int f, const unsigned char* key)
{
    return DefaultEngine().EnableSRTP(false, ch, a, b, c, d, e, f, key);
}
int _GIPSVE_DisableSRTPSend(int ch)
{
    return DefaultEngine().DisableSRTP(true, ch);
}
int _GIPSVE_DisableSRTPReceive(int ch)
{
    return DefaultEngine().DisableSRTP(false, ch);
}
// Only the two device numbers reach the engine; the three reserved ones are dropped.
int _GIPSVE_SetSoundDevices(int waveIn, int waveOut, int, int, int)
{
    return DefaultEngine().SetSoundDevices(waveIn, waveOut);
}
int _GIPSVE_GetMicVolume()
{
    return DefaultEngine().GetMicVolume();
}
int _GIPSVE_SetMicVolume(int volume)
{
    return DefaultEngine().SetMicVolume(volume);
}
int _GIPSVE_MuteMic(int ch, int mute)
{
    return DefaultEngine().MuteMic(ch, mute);
}
int _GIPSVE_GetWaveOutVolume()
{
    return DefaultEngine().GetWaveOutVolume();
}
int _GIPSVE_SetWaveOutVolume(int volume)
{
    return DefaultEngine().SetWaveOutVolume(volume);
}
int _GIPSVE_GetInputLevel()
{
    return DefaultEngine().GetInputLevel();
}
int _GIPSVE_GetOutputLevel(int ch)
{
    return DefaultEngine().GetOutputLevel(ch);
}
int _GIPSVE_SetNRStatus(int on)
{
    return DefaultEngine().SetNRStatus(on);
}
int _GIPSVE_SetECStatus(int on)
{
    return DefaultEngine().SetECStatus(on);
}
int _GIPSVE_SetAGCStatus(int on)
{
    return DefaultEngine().SetAGCStatus(on);
}
int _GIPSVE_SetNRpolicy(int policy)
{
    return DefaultEngine().SetNRpolicy(policy);
}
// The result has the opposite sense to SetECStatus's argument: 0 means on. It is passed on as it
// comes, so negating it here would break callers that rely on that.
int _GIPSVE_GetECStatus()
{
    return DefaultEngine().GetECStatus();
}
int _GIPSVE_StartRecordingMicrophone(const char* file, const VoiceCodecRecord* record)
{
    return DefaultEngine().StartRecordingMicrophone(file, record);
}
int _GIPSVE_StartRecordingCall(const char* file, const VoiceCodecRecord* record)
{
    return DefaultEngine().StartRecordingCall(file, record);
}
int _GIPSVE_StartRecording(int ch, const char* file, const VoiceCodecRecord* record)
{
    return DefaultEngine().StartRecording(ch, file, record);
}
int _GIPSVE_StopRecordingMicrophone()
{
    return DefaultEngine().StopRecordingMicrophone();
}
int _GIPSVE_StopRecordingCall()
{
    return DefaultEngine().StopRecordingCall();
}
int _GIPSVE_StopRecording(int ch)
{
    return DefaultEngine().StopRecording(ch);
}
// loop and format are neighbouring ints, so the compiler won't catch them swapped.
int _GIPSVE_PlayPCM_Ex(int ch, const char* file, int loop, int format, float scale, int startMs, int stopMs)
{
    return DefaultEngine().PlayPCM(ch, file, loop, format, scale, startMs, stopMs);
}
// Unlike PlayPCM_Ex, this has mixWithMic ahead of loop and takes no start or stop time.
int _GIPSVE_PlayPCMAsMicrophone_Ex(int ch, const char* file, int mixWithMic, int loop, int format,
                                   float scale)
{
    return DefaultEngine().PlayPCMAsMicrophone(ch, file, mixWithMic, loop, format, scale);
}
int _GIPSVE_StopPlayingFile(int ch)
{
    return DefaultEngine().StopPlayingFile(ch);
}
int _GIPSVE_StopPlayingFileAsMicrophone(int ch)
{
    return DefaultEngine().StopPlayingFileAsMicrophone(ch);
}
// Failure is -1, which is also nonzero, so a plain truth test would take it for playing.
int _GIPSVE_IsPlayingFileAsMicrophone(int ch)
{
    return DefaultEngine().IsPlayingFileAsMicrophone(ch);
}
int _GIPSVE_GetFileDuration(const char* file, int format)
{
    return qvrtp::VoiceEngine::GetFileDuration(file, format);
}
