// TMP3Player: the program's own non-visual MP3 player. It opens a file,
// finds the first MPEG audio frame, reads the tags and plays the file on one
// sound device. The UI thread owns the component; a decoder thread decodes
// one frame per step and a sound thread takes the device's buffer-done
// notices. Status, position and end of play are always reported on the UI
// thread (posted to the component).
#pragma once
#include "MP3Decoder.h"
#include "MP3Reader.h"
#include "MP3SoundOut.h"

#include <QEvent>
#include <QIODevice>
#include <QObject>
#include <QString>
#include <QStringList>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <vector>

namespace mp3 {

enum TMP3EndPlayReason { merSuccessful = 0, merStoped = 1, merFailure = 2 };
enum TMP3EqualizerMode { memSubBand = 0, memFreq = 1 };
// Bits of TMP3CpuCapabilities.
enum TMP3CpuCapability { mccMMX = 0, mcc3DNow = 1, mccKNI = 2, mccE3DNow = 3 };
using TMP3CpuCapabilities = int; // bit mask of 1 << TMP3CpuCapability
constexpr TMP3CpuCapabilities kAllCpuCapabilities = 0xF;

// Stream options of OpenStream.
enum : int { kStreamSeekable = 1, kStreamOwned = 2 };

// Raised when a file is no MPEG audio the player can play.
class EMP3Format : public std::runtime_error {
public:
    EMP3Format() : std::runtime_error("unknown MPEG Audio format.") { }
};

// Player message numbers.
enum : int {
    kMsgPause = 1024,
    kMsgResume = 1025,
    kMsgStop = 1026,
    kMsgSeek = 1027,
    kMsgPosition = 1034,
    kMsgException = 1035,
    kMsgEndOfData = 1036,
    kMsgStatus = 1038,
    kMsgEndPlay = 1039,
    kMsgEqualizer = 1040,
};

class TMP3Player : public QObject, public TMPThreadOwner {
    Q_OBJECT
public:
    using TNotifyEvent = std::function<void(TMP3Player* sender)>;
    using TMP3EndPlayEvent = std::function<void(TMP3Player* sender, TMP3EndPlayReason reason)>;

    explicit TMP3Player(QObject* owner = nullptr);
    ~TMP3Player() override;

    // Form loading: properties set between BeginLoading and Loaded act as
    // when read from a form file (AutoOpen opens only in Loaded).
    void BeginLoading();
    void Loaded();

    // Published properties.
    bool AutoOpen() const { return m_autoOpen; }
    void SetAutoOpen(bool v);
    bool AutoPlay() const { return m_autoPlay; }
    void SetAutoPlay(bool v);
    int AudioID() const { return m_audioId; }
    void SetAudioID(int v);
    int ChangePosStep() const { return m_changePosStep; }
    void SetChangePosStep(int v);
    bool EqualizerEnabled() const { return m_eqEnabled; }
    void SetEqualizerEnabled(bool v);
    int EqualizerCount() const { return m_eqCount; }
    void SetEqualizerCount(int v);
    TMP3EqualizerMode EqualizerMode() const { return m_eqMode; }
    void SetEqualizerMode(TMP3EqualizerMode v);
    QString FileName() const { return m_fileName; }
    void SetFileName(const QString& v);
    TMP3CpuCapabilities UsingCpuCapabilities() const;
    void SetUsingCpuCapabilities(TMP3CpuCapabilities v);
    int VolBalance() const { return m_volBalance; }
    void SetVolBalance(int v);
    int Volume() const { return m_volume; }
    void SetVolume(int v);

    TNotifyEvent OnChangePosition;
    TNotifyEvent OnChangeStatus;
    TMP3EndPlayEvent OnEndPlay;

    // Operations (UI thread).
    void Open();
    void OpenStream(QIODevice* stream, int options);
    void Close();
    bool IsOpen() const { return m_stream != nullptr; }
    void Play();
    void Stop();
    void SetPosition(int ms);
    int Capabilities() const;

    // Equalizer gains (factor 10^(gain/100)) and band frequencies.
    void SetEqualizerGain(int band, int gain);
    void SetFreqBands(int low, int high);
    int BandFrequency(int band) const;

    // Information read at open.
    int State() const { return m_state; } // 0 stopped, 1 playing, 2 paused
    int Layer() const { return m_layer; }
    int Version() const { return m_version; }
    int SampleRate() const { return m_sampleRate; }
    int Channels() const { return m_channels; }
    int Bitrate() const { return m_bitrate; }
    int PcmBytesPerFrame() const { return m_pcmBytesPerFrame; }
    int64_t TotalPcmBytes() const { return m_totalPcmBytes; }
    int FormatFlags() const { return m_tags.Flags; }
    int64_t DataStart() const { return m_tags.DataStart; }
    int64_t DataLength() const { return m_tags.DataLength; }
    const QString& Title() const { return m_tags.Title; }
    const QString& Artist() const { return m_tags.Artist; }
    const QString& Album() const { return m_tags.Album; }
    const QString& Year() const { return m_tags.Year; }
    const QString& Comment() const { return m_tags.Comment; }
    const QString& Genre() const { return m_tags.Genre; }
    const QString& Track() const { return m_tags.Track; }
    const QStringList& RiffInfo() const { return m_tags.RiffInfo; }
    // Play position in ms (of the audio the device has played).
    int PositionMs() const;
    // Frames decoded since the last Play (for diagnostics and tests).
    int FramesDecoded() const { return m_framesDecoded.load(); }
    // Decode steps since the last Play or stop (for diagnostics and tests):
    // after a stop, none may run until the next Play.
    int DecodeSteps() const { return m_decodeSteps.load(); }

    // Runs on the decoder thread.
    void Dispatch(int msg, intptr_t wParam, intptr_t lParam) override;

protected:
    virtual void DoChangeStatus(TMP3Player* sender);
    virtual void DoChangePosition(TMP3Player* sender);
    virtual void DoEndPlay(TMP3Player* sender);
    bool event(QEvent* e) override;

private:
    void SetState(int state);
    void HandleWindowMessage(int msg, const QString& text);
    void PostToWindow(int msg, const QString& text = QString(), int arg = 0);
    void PostUnique(int msg);
    void ThreadException(const std::exception& e);
    void OnPlayed(int64_t bytes);
    int FrameLengthHere();
    bool InitFromCurrentFrame();
    void DecodeStep();
    void Seek(int ms);
    void RebuildEqualizer();
    void ClearInfo();

    bool m_loading = false;
    bool m_destroying = false;
    bool m_autoOpen = true, m_autoPlay = true;
    int m_audioId = 0;
    int m_changePosStep = 400;
    bool m_eqEnabled = false;
    int m_eqCount = 6;
    TMP3EqualizerMode m_eqMode = memSubBand;
    QString m_fileName;
    TMP3CpuCapabilities m_cpuCaps = kAllCpuCapabilities;
    int m_volBalance = 0;
    int m_volume = 100;

    QIODevice* m_stream = nullptr;
    int m_options = 0;
    std::unique_ptr<TStreamReader> m_reader;
    std::vector<uint8_t> m_pcm;
    int m_pcmPending = 0;
    TMP3FrameHeader m_firstHeader{};
    uint8_t m_firstRaw[4] = {};
    int m_frameLength = 0;
    TMP3TagInfo m_tags;
    std::atomic<int> m_state{0};
    int m_layer = 0, m_version = 0, m_sampleRate = 0, m_channels = 0, m_bitrate = 0;
    int m_pcmBytesPerFrame = 0;
    int64_t m_totalPcmBytes = 0;

    std::mutex m_framesLock;
    std::vector<int64_t> m_framePositions;

    mutable std::mutex m_lock; // played bytes and position
    int64_t m_playedBytes = 0;
    int m_lastPosNotice = -400;
    int m_positionMs = 0;

    std::atomic<int> m_pendingReason{merStoped};
    // A worker thread's failure has been shown in the message box (once
    // per player).
    bool m_failureShown = false;
    int m_endReason = merStoped; // of the end-of-play notice being handled
    std::atomic<bool> m_prime{false};
    std::atomic<int> m_framesDecoded{0};
    std::atomic<int> m_decodeSteps{0};

    int m_eqGain[32] = {};
    int m_eqFreq[32] = {};

    std::atomic<bool> m_uniquePending[64] = {};
    TMP3Decoder m_decoder;
    std::unique_ptr<TSoundOut> m_sound;
    std::unique_ptr<TMPThread> m_thread;
};

// The main form's player: objectName "MP3Player1" and the form file's
// settings (AutoOpen and AutoPlay on, AudioID 0, ChangePosStep 400,
// equalizer off with 6 sub-band bands, every processor path, balance 0,
// volume 40). The form sets OnEndPlay.
TMP3Player* CreateMainFormMP3Player(QObject* owner);

} // namespace mp3
