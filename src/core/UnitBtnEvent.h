// The key-event queue and its worker. Every key press and every number the
// user sends to the PBX goes through SendKeyEvent (UI thread): it refuses
// the event while the station records another party's call, sends the
// speaker key at once (dropping what waits), or queues one TBtnStrObj. The
// worker thread performs the queued events one at a time, oldest first:
// keys with their pacing (190 ms before each dial-pad and feature key and
// each digit dialled key by key, none before flex keys) and key tones,
// numbers key by key or as one dial message.
//
// Pacing comes from the program's clock (vplat::DefaultClock() unless a
// clock is given), so a test on a manual clock steps the waits instead of
// sleeping: WaitDueUs tells which due time the worker waits for.
//
// Threads: SendKeyEvent, StartBtnEventWorker and StopBtnEventWorker run on
// the UI thread. The worker never touches a window: the key tone, the
// speaker-off update, the volume swap and its recovery, and the notices are
// handed to the UI thread (a queued call), and the worker waits for each to
// return with a stop check, so stopping never leaves it blocked. The queue
// is guarded by one lock; FlushQueue is atomic.
//
// The main window calls StartBtnEventWorker when it is created and
// StopBtnEventWorker when it closes (after its timers stop, before the
// session is shut down).
#pragma once
#include <QByteArray>
#include <QChar>
#include <QString>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

namespace vplat {
class Clock;
}

// Modes of a key event.
constexpr int kBtnModeKey = 1;        // one key press
constexpr int kBtnModeDialKeys = 2;   // the text key by key
constexpr int kBtnModeDialString = 3; // the text as one dial message
// Kinds of a key event.
constexpr int kBtnKindPlain = 0;
constexpr int kBtnKindTransferScreened = 1;
constexpr int kBtnKindTransferUnscreened = 2;
constexpr int kBtnKindAddToConference = 3;
constexpr int kBtnKindQueuedSpeaker = 4;

// PBX key codes.
constexpr uint8_t kKeyVolumeDown = 96;
constexpr uint8_t kKeyVolumeUp = 97;
constexpr uint8_t kKeyTransfer = 98;
constexpr uint8_t kKeyRedial = 99;
constexpr uint8_t kKeyForward = 100;
constexpr uint8_t kKeyConference = 101;
constexpr uint8_t kKeyDnd = 102;
constexpr uint8_t kKeyMessage = 103;
constexpr uint8_t kKeyMute = 104;
constexpr uint8_t kKeyFlash = 105;
constexpr uint8_t kKeyIntercom = 106;
constexpr uint8_t kKeyProgram = 107;
constexpr uint8_t kKeySpeed = 108;
constexpr uint8_t kKeySave = 109;
constexpr uint8_t kKeySpeaker = 110;
constexpr uint8_t kKeyHold = 111;
// Flex button n (1..48) is n + 31.
constexpr uint8_t FlexKeyCode(int button)
{
    return static_cast<uint8_t>(button + 31);
}

// The longest walk of one dial event (characters, '=' insertions included)
// and the most characters of one dial message. Longer ones are refused with
// a notice: a cut number would dial someone else.
constexpr int kMaxDialWalk = 100;
constexpr int kMaxDialMessage = 50;
// The wait before each paced key, and between an unscreened transfer's last
// digit and its speaker key.
constexpr int kKeyPacingMs = 190;
constexpr int kUnscreenedTransferMs = 3000;
// A 'P' or ',' when "PAUSETIME" is empty.
constexpr int kDefaultPauseMs = 3000;
// The worker's look at an empty queue.
constexpr int kIdlePollMs = 100;

// One queued user action.
struct TBtnStrObj {
    int Mode = 0;
    int KeyCode = 0; // 0..255
    QString DialText;
    bool PlayTone = false;
    int Kind = kBtnKindPlain;
    bool OutsideLine = false;
    // A CO line text, "SURE_CO" (force the outside-line prefixes) or empty.
    QString OutsideLineText;
    // The key is part of a secret (a password keyed digit by digit): no
    // trace line names it and the dumps of its messages show it as "**".
    bool Secret = false;
};

// Where the worker's keys and dial strings go. The program's link sends
// them to the PBX (SendKey, SendDialString); tests record them.
class TKeyLink {
public:
    virtual ~TKeyLink() = default;
    // Press and release (code + 128) back to back.
    virtual void SendKey(uint8_t code) = 0;
    // One dial message (at most kMaxDialMessage characters).
    virtual void SendDialString(const QByteArray& text) = 0;
    // A key of a secret: as SendKey, its code masked in the trace dump.
    virtual void SendSecretKey(uint8_t code) { SendKey(code); }
};
TKeyLink& PbxKeyLink();

class TThreadBtnStrEvent {
public:
    // link and clock must outlive the worker; clock nullptr: the default.
    explicit TThreadBtnStrEvent(TKeyLink& link = PbxKeyLink(), const vplat::Clock* clock = nullptr);
    ~TThreadBtnStrEvent();
    TThreadBtnStrEvent(const TThreadBtnStrEvent&) = delete;
    TThreadBtnStrEvent& operator=(const TThreadBtnStrEvent&) = delete;

    void Start();
    // Ends the loop and joins; what still waits is never performed. Safe to
    // call more than once; never blocks on the UI thread.
    void Stop();
    bool Running() const { return m_thread.joinable() && !m_stop.load(); }

    void Append(const TBtnStrObj& item);
    void SetFlushQueue(bool on);
    bool FlushQueue() const { return m_flush.load(); }
    int QueueLength() const;
    TKeyLink& Link() { return m_link; }

    // The clock time (microseconds) of the timed wait the worker is in, or
    // -1 while it is in none (performing, or looking at an empty queue).
    int64_t WaitDueUs() const { return m_waitDue.load(); }
    // No item in progress and none waiting.
    bool Idle() const;
    // Items performed so far (an item that was refused or flushed counts).
    int Performed() const { return m_performed.load(); }

private:
    void Execute();
    void ProcessItem(const TBtnStrObj& item);
    void ProcessKey(const TBtnStrObj& item);
    void ProcessDialKeys(const TBtnStrObj& item);
    void ProcessDialString(const TBtnStrObj& item);
    void EndStep(const TBtnStrObj& item);
    // Sleeps ms of the clock; false when the worker is stopping.
    bool Sleep(int ms);
    // Runs fn on the UI thread and waits for it (with the stop check).
    void OnUiThread(std::function<void()> fn);
    void Key(uint8_t code);
    void Tone(const char* toneKey, bool stopPlayout);

    TKeyLink& m_link;
    const vplat::Clock* m_clock;
    mutable std::mutex m_lock;
    std::condition_variable m_cv;
    std::deque<TBtnStrObj> m_queue;
    std::atomic<bool> m_flush{false};
    std::atomic<bool> m_stop{false};
    std::atomic<bool> m_busy{false};
    std::atomic<int64_t> m_waitDue{-1};
    std::atomic<int> m_performed{0};
    // The item in progress was refused (worker thread only).
    bool m_refused = false;
    // The item in progress is a secret's key (worker thread only).
    bool m_secret = false;
    std::thread m_thread;
};

// The one worker, and its run flag.
extern TThreadBtnStrEvent* gBtnEventThread;
extern std::atomic<bool> gBtnWorkerRun;
// Main window creation: creates and starts the worker (once).
void StartBtnEventWorker();
// Main window close: stops and frees it; events still queued are dropped.
void StopBtnEventWorker();

// The one entry for every key press and dial string (UI thread). Without a
// worker (the terminal before the main window exists) a queued event is
// dropped with a trace line; the speaker key still goes at once.
void SendKeyEvent(int mode, uint8_t keyCode, const QString& dialText = QString(), uint8_t playTone = 0,
                  int kind = kBtnKindPlain, uint8_t outsideLine = 0,
                  const QString& outsideLineText = QString());
// One key press (mode 1, kind 0) that is part of a secret, such as a digit
// of the station password the forward sequence keys: queued as SendKeyEvent
// queues it, marked Secret.
void SendSecretKeyEvent(uint8_t keyCode, uint8_t playTone = 1);
// Flex button 1..48 at once, without tone or wait.
void SendFlexKey(int button);

// The PBX records a call of other parties only at this station: every key
// event is refused with the recording notice.
bool IsThirdPartyRecording();
// The PBX's recording messages: started (ownCall: the station's own call is
// recorded too) and ended. The end lifts the lock-out whether or not a
// voice channel was active.
void SetPbxRecording(bool on, bool ownCall);
extern std::atomic<bool> gPbxRecording;
extern std::atomic<bool> gPbxRecordingOwnCall;

// Written by the worker for the volume keys, read by the event processor
// when the PBX's volume step arrives.
extern std::atomic<bool> gVolumeDownPending;
extern std::atomic<bool> gVolumeUpPending;
// No sound device: the volume keys leave the pending flags alone.
extern std::atomic<bool> gNoSoundDevice;

// The two message builders (any thread); SendSecretKey masks the code in
// the trace dump.
void SendKey(uint8_t code);
void SendSecretKey(uint8_t code);
void SendDialString(const QByteArray& text);
// Dial character to key code: '1'..'9' 16..24, '0' 25, '*' and '.' 26,
// '#' 27, anything else 25.
uint8_t CharToKeyCode(QChar c);
// Key code and tone key of a mode-1 key index 0..11 (digits, star, pound);
// false for another index.
bool DialPadKey(int index, uint8_t& code, const char*& toneKey);
// A dial text with every '=' followed by "PREFIXDIALNUMBER" (read at each
// '='), as the walk sees it; stops growing past limit characters.
QString ExpandDialText(const QString& text, int limit);

// Registers the display, lamp and key parts of the terminal: the LCD and
// lamp models with the event processor. Called once at start-up (the
// program body, and the tests of the terminal without windows).
void InstallKeyTelephone();
