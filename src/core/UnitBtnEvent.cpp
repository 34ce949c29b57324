/*
 * Turns key presses and dial texts into PBX messages, paced so that one key follows another.
 * Callers on the UI thread go through QueueKeyEvent, which refuses, handles at once or queues the
 * event; the worker's Execute takes queued items and ProcessItem picks the routine for the mode.
 * Keys leave through Key and the link, which adds the release to each press, while window and
 * sound work is handed back by OnUiThread. Two atomic flags steer the worker: stop ends its waits
 * and loop, flush discards keys and queued items. StartBtnEventWorker must run before events can
 * queue, and the recording state can lock out the whole entry.
 */
#include "core/UnitBtnEvent.h"

#include "core/PbxProtocol.h"
#include "core/Services.h"
#include "core/SettingKeys.h"
#include "core/UIpktsCore.h"
#include "core/Udebug.h"
#include "core/UnitCommonProc.h"
#include "core/UnitDialRules.h"
#include "core/UnitEventSession.h"
#include "core/UnitGlobals.h"
#include "core/UnitLamp.h"
#include "core/UnitLanguage.h"
#include "core/UnitLcd.h"
#include "core/UnitRecordNotice.h"
#include "core/UnitRegister.h"
#include "core/UnitRegisterTimer.h"
#include "platform/Clock.h"
#include "qvrtp/Gipsve.h"

#include <QCoreApplication>
#include <QThread>
#include <chrono>
#include <cstring>
#include <memory>

TThreadBtnStrEvent* gBtnEventThread = nullptr;
std::atomic<bool> gBtnWorkerRun{false};
std::atomic<bool> gPbxRecording{false};
std::atomic<bool> gPbxRecordingOwnCall{false};
std::atomic<bool> gVolumeDownPending{false};
std::atomic<bool> gVolumeUpPending{false};
std::atomic<bool> gNoSoundDevice{false};

namespace {

// QueueKeyEvent compares these with the whole dial text, case included, after the contact lookup
// has had its chance to replace that text.
constexpr char kTraceCommand[] = "tracelogs8305";
constexpr char kSrtpOffCommand[] = "mediasecoff";
constexpr char kSrtpOnCommand[] = "mediasecon";

class TPbxKeyLink final : public TKeyLink {
public:
    // The leading :: reaches the free function; without it the method would call itself without
    // end.
    void SendKey(uint8_t code) override { ::SendKey(code); }
    void SendDialString(const QByteArray& text) override { ::SendDialString(text); }
    // The base class falls back to the plain SendKey, which does not mask, so this override is
    // what keeps a secret's code out of the trace dump.
    void SendSecretKey(uint8_t code) override { ::SendSecretKey(code); }
};

bool IsDialDigit(QChar c)
{
    return (c >= QLatin1Char('0') && c <= QLatin1Char('9')) || c == QLatin1Char('*') || c == QLatin1Char('.')
        || c == QLatin1Char('#');
}

bool IsPause(QChar c)
{
    // Only a capital P pauses; a small p is skipped like any other letter.
    return c == QLatin1Char('P') || c == QLatin1Char(',');
}

// The tone key of a dial character.
const char* ToneKeyOf(QChar c)
{
    static const char* const digits[10]
        = {ipkts::NUM_0, ipkts::NUM_1, ipkts::NUM_2, ipkts::NUM_3, ipkts::NUM_4,
           ipkts::NUM_5, ipkts::NUM_6, ipkts::NUM_7, ipkts::NUM_8, ipkts::NUM_9};
    if (c >= QLatin1Char('0') && c <= QLatin1Char('9'))
        return digits[c.unicode() - '0'];
    // Everything that is neither digit nor pound gets the star tone, which suits '*' and '.'.
    // Callers let only dial characters through.
    return c == QLatin1Char('#') ? ipkts::NUM_P : ipkts::NUM_S;
}

// What a dial message carries for a walk: dial characters as they are, a
// pause as 'P', everything else skipped.
QByteArray CollectDialMessage(const QString& walk)
{
    // The walk "9=1-2,3" becomes "912P3": '=' and '-' fall away and the comma turns into P. The
    // result can therefore be much shorter than the walk, which is why the two have separate
    // limits.
    QByteArray out;
    for (QChar c : walk) {
        if (IsDialDigit(c))
            out += char(c.unicode());
        else if (IsPause(c))
            out += 'P';
    }
    return out;
}

// Shows a message, so the worker must hand this to the UI thread.
void RefuseLongDial(int limit)
{
    AddTrace(QStringLiteral("Dial string longer than %1 characters refused").arg(limit));
    ShowMsg(GetText("info_dial_number_too_long"), QString(), 2);
}

} // namespace

TKeyLink& PbxKeyLink()
{
    // Built on the first call, so it is there whenever a worker is created with the default link,
    // whatever the order of static initialisation.
    static TPbxKeyLink link;
    return link;
}

// ---- Worker ----------------------------------------------------------

TThreadBtnStrEvent::TThreadBtnStrEvent(TKeyLink& link, const vplat::Clock* clock)
    : m_link(link), m_clock(clock)
{ }

TThreadBtnStrEvent::~TThreadBtnStrEvent()
{
    // Destroying a std::thread that is still joinable ends the program, so the join has to come
    // first.
    Stop();
}

void TThreadBtnStrEvent::Start()
{
    if (m_thread.joinable())
        return;
    // Cleared so that a worker that was stopped can be started again; left set, the new loop would
    // end at once.
    m_stop = false;
    m_thread = std::thread([this] { Execute(); });
}

void TThreadBtnStrEvent::Stop()
{
    {
        // The flag is set under the lock so that the worker cannot test it, find it clear and then
        // miss the wake-up as it goes to wait. The lock must be released before the join, because
        // the worker needs it to leave its waits.
        std::lock_guard<std::mutex> lk(m_lock);
        m_stop = true;
        m_queue.clear();
    }
    m_cv.notify_all();
    if (m_thread.joinable())
        m_thread.join();
}

void TThreadBtnStrEvent::Append(const TBtnStrObj& item)
{
    {
        std::lock_guard<std::mutex> lk(m_lock);
        m_queue.push_back(item);
    }
    m_cv.notify_all();
}

void TThreadBtnStrEvent::SetFlushQueue(bool on)
{
    // The flag stays up until the next event lowers it. Meanwhile the loop empties the queue, Key
    // sends nothing and a walk stops at its next character. A timed wait in progress is not
    // shortened; the key after it is dropped instead.
    m_flush = on;
    m_cv.notify_all();
}

int TThreadBtnStrEvent::QueueLength() const
{
    std::lock_guard<std::mutex> lk(m_lock);
    return int(m_queue.size());
}

bool TThreadBtnStrEvent::Idle() const
{
    // Pop and busy flag change together under this lock, so an item just taken is never mistaken
    // for an idle worker. The performed count rises under the same lock, so it is up to date once
    // this returns true.
    std::lock_guard<std::mutex> lk(m_lock);
    return !m_busy.load() && m_queue.empty();
}

void TThreadBtnStrEvent::Execute()
{
    std::unique_lock<std::mutex> lk(m_lock);
    while (!m_stop.load()) {
        // Tested before each item, since the flag may have gone up while the previous one was
        // performed.
        if (m_flush.load())
            m_queue.clear();
        if (m_queue.empty()) {
            // Append wakes the worker at once; the poll is only a fallback.
            m_cv.wait_for(lk, std::chrono::milliseconds(kIdlePollMs),
                          [this] { return m_stop.load() || !m_queue.empty(); });
            continue;
        }
        const TBtnStrObj item = m_queue.front();
        m_queue.pop_front();
        m_busy = true;
        // Performing an item can take seconds. Without the unlock, Append would block the UI
        // thread for that time, and Sleep, which takes the same lock, would deadlock.
        lk.unlock();
        ProcessItem(item);
        lk.lock();
        m_busy = false;
        ++m_performed;
    }
}

bool TThreadBtnStrEvent::Sleep(int ms)
{
    // Waits for a fixed due time rather than a duration, because Append and SetFlushQueue notify
    // the same condition and wake it early; each time the loop looks again and waits for the rest.
    // The caller must not hold the lock.
    const vplat::Clock& clock = m_clock ? *m_clock : vplat::DefaultClock();
    const int64_t due = clock.DueInMs(ms);
    std::unique_lock<std::mutex> lk(m_lock);
    m_waitDue = due;
    while (!m_stop.load() && !clock.Reached(due)) {
        // A manual clock moves without telling anyone: look again shortly.
        const auto step = clock.IsManual() ? std::chrono::microseconds(1000)
                                           : std::chrono::microseconds(clock.UsUntil(due));
        m_cv.wait_for(lk, step);
    }
    m_waitDue = -1;
    return !m_stop.load();
}

void TThreadBtnStrEvent::OnUiThread(std::function<void()> fn)
{
    QCoreApplication* app = QCoreApplication::instance();
    // On the UI thread itself a queued call could not run while this function waits for it, so the
    // function is called directly. The same goes for a program without an application object.
    if (!app || QThread::currentThread() == app->thread()) {
        fn();
        return;
    }
    // The state outlives this wait: a stop may leave the call queued.
    struct Handoff {
        std::mutex lock;
        std::condition_variable cv;
        bool done = false;
    };
    // Shared by the waiting worker and the queued call, so whichever finishes last frees it. For
    // the same reason fn must capture values and not references to the caller's locals: it may run
    // after this function has returned.
    auto h = std::make_shared<Handoff>();
    QMetaObject::invokeMethod(
        app,
        [h, fn = std::move(fn)] {
            fn();
            std::lock_guard<std::mutex> lk(h->lock);
            h->done = true;
            h->cv.notify_all();
        },
        Qt::QueuedConnection);
    std::unique_lock<std::mutex> lk(h->lock);
    // Stop notifies the queue's condition, not this one, so the stop flag is polled every 10 ms.
    // Without that, a Stop on the UI thread would wait in join for a worker that is waiting for
    // the UI thread.
    while (!h->done && !m_stop.load())
        h->cv.wait_for(lk, std::chrono::milliseconds(10));
}

void TThreadBtnStrEvent::Key(uint8_t code)
{
    // The last check before the link: a key whose pacing wait began before the flush is still
    // dropped here.
    if (m_flush.load())
        return;
    if (m_secret)
        m_link.SendSecretKey(code);
    else
        m_link.SendKey(code);
}

void TThreadBtnStrEvent::Tone(const char* toneKey, bool stopPlayout)
{
    const QString file = ReadSetting(QLatin1String(toneKey));
    // With no file found for this key the tone is left out, and playout is not interrupted either.
    if (FileExistsInFolder(file).isEmpty())
        return;
    if (stopPlayout && gVoiceChannels.load() != 0)
        OnUiThread([] {
            if (gPhoneWindowServices)
                gPhoneWindowServices->RestartRecoverSendPlayOut();
            _GIPSVE_StopPlayout(0);
        });
    OnUiThread([file] {
        if (!gPhoneWindowServices)
            return;
        gPhoneWindowServices->SetPendingKeyTone(file);
        gPhoneWindowServices->PlayPendingKeyTone();
    });
}

void TThreadBtnStrEvent::ProcessItem(const TBtnStrObj& item)
{
    // Both flags belong to one item and are set anew here, so a refusal or a secret does not carry
    // over to the next.
    m_refused = false;
    m_secret = item.Secret;
    try {
        switch (item.Mode) {
        case kBtnModeKey:
            ProcessKey(item);
            break;
        case kBtnModeDialKeys:
            ProcessDialKeys(item);
            break;
        case kBtnModeDialString:
            ProcessDialString(item);
            break;
        default:
            break;
        }
    } catch (...) {
        // An exception that left the thread function would end the program. The trace names the
        // mode but not the key, which may belong to a secret.
        AddTrace(QStringLiteral("Key event %1 ended by an error").arg(item.Mode));
    }
    // A refused number sent no transfer key: a speaker key would drop the
    // call instead of completing a transfer.
    if (!m_stop.load() && !m_refused)
        EndStep(item);
}

void TThreadBtnStrEvent::ProcessKey(const TBtnStrObj& item)
{
    uint8_t code = 0;
    const char* toneKey = nullptr;
    const int key = item.KeyCode;
    // The call itself fills in code and tone: index 5 gives code 20 and the tone of 5, index 10
    // gives 26 and the star tone. In the other branches toneKey stays null, so no tone is played.
    if (DialPadKey(key, code, toneKey)) {
    } else if (key == kKeyVolumeDown || key == kKeyVolumeUp) {
        code = uint8_t(key);
        // Exactly one flag of the pair ends up set, so a volume-up press also cancels a
        // volume-down still pending.
        if (!gLed33On.load() && !gNoSoundDevice.load()) {
            gVolumeDownPending = key == kKeyVolumeDown;
            gVolumeUpPending = key == kKeyVolumeUp;
        }
    } else if ((key >= kKeyTransfer && key <= kKeySave) || key == kKeyHold) {
        // Covers 98 to 109 and 111; 110 lies between them and has its own branch because the
        // speaker state must be cleared too.
        code = uint8_t(key);
    } else if (key == kKeySpeaker) {
        // QueueKeyEvent sends an ordinary speaker press directly, so from there only
        // kBtnKindQueuedSpeaker arrives here, in its turn behind the items before it.
        code = kKeySpeaker;
        OnUiThread([] {
            if (!gSpeakerOn)
                return;
            gSpeakerOn = false;
            if (gPhoneWindowServices)
                gPhoneWindowServices->ClearSpeakerOn();
        });
    } else {
        // Flex buttons and other codes go at once.
        Key(uint8_t(key));
        return;
    }
    if (toneKey && item.PlayTone)
        Tone(toneKey, true);
    // The wait comes before the key, which spaces it from whatever the previous item sent last.
    if (Sleep(kKeyPacingMs))
        Key(code);
}

void TThreadBtnStrEvent::ProcessDialKeys(const TBtnStrObj& item)
{
    // An empty text skips ComposeDialString, so no outside-line prefix is dialled on its own; a
    // transfer or conference key still goes out.
    const QString walk = item.DialText.isEmpty()
        ? QString()
        : ExpandDialText(ComposeDialString(item.DialText, item.OutsideLineText, item.OutsideLine),
                         kMaxDialWalk);
    // Checked before the first key and before the volume is saved, so a refused number leaves
    // nothing to undo.
    if (walk.size() > kMaxDialWalk) {
        OnUiThread([] { RefuseLongDial(kMaxDialWalk); });
        m_refused = true;
        return;
    }
    auto recover = [this] {
        OnUiThread([] {
            if (gPhoneWindowServices)
                gPhoneWindowServices->StartRecoverVolDelay();
        });
    };
    OnUiThread([] {
        if (gPhoneWindowServices)
            gPhoneWindowServices->SaveVolumeForKeys();
    });
    if (item.Kind == kBtnKindTransferScreened || item.Kind == kBtnKindTransferUnscreened) {
        // The first digit brings its own wait as well, so at least 380 ms pass between this key
        // and that digit.
        Key(kKeyTransfer);
        Sleep(kKeyPacingMs);
    } else if (item.Kind == kBtnKindAddToConference) {
        Key(kKeyConference);
        Sleep(kKeyPacingMs);
    }
    // Characters that are neither dial digit nor pause cost no time. With the default pause,
    // "9,21" waits 190 + 3000 + 190 + 190 = 3570 ms, not counting the tones.
    for (QChar c : walk) {
        if (m_flush.load() || m_stop.load())
            break;
        if (IsDialDigit(c)) {
            if (item.PlayTone)
                Tone(ToneKeyOf(c), false);
            if (Sleep(kKeyPacingMs))
                Key(CharToKeyCode(c));
        } else if (IsPause(c)) {
            // Read at each pause, so a changed setting already counts for the next one. An empty
            // setting is filled with the default and stored.
            QString text = ReadSetting(QLatin1String(ipkts::PAUSETIME)).trimmed();
            if (text.isEmpty()) {
                text = QString::number(kDefaultPauseMs);
                WriteSetting(QLatin1String(ipkts::PAUSETIME), text);
            }
            bool ok = false;
            const int ms = text.toInt(&ok);
            if (!ok || ms < 0) {
                // The rest of the number is not dialled; the levels still
                // come back.
                AddTrace(QStringLiteral("PAUSETIME \"%1\" is not a number: dialling ends").arg(text));
                break;
            }
            Sleep(ms);
        }
    }
    // Each way out of the loop, flush and stop included, reaches this line, so the saved volume is
    // given back.
    recover();
}

void TThreadBtnStrEvent::ProcessDialString(const TBtnStrObj& item)
{
    const QString walk = item.DialText.isEmpty()
        ? QString()
        : ExpandDialText(ComposeDialString(item.DialText, item.OutsideLineText, item.OutsideLine),
                         kMaxDialWalk);
    const QByteArray collected = CollectDialMessage(walk);
    // Both limits apply: 60 characters with 45 dialable ones pass, 60 digits do not. The walk is
    // tested as well because ExpandDialText stops expanding beyond its limit, so a longer walk may
    // be incomplete.
    if (walk.size() > kMaxDialWalk || collected.size() > kMaxDialMessage) {
        const int limit = walk.size() > kMaxDialWalk ? kMaxDialWalk : kMaxDialMessage;
        OnUiThread([limit] { RefuseLongDial(limit); });
        m_refused = true;
        return;
    }
    if (item.Kind == kBtnKindTransferScreened || item.Kind == kBtnKindTransferUnscreened) {
        Key(kKeyTransfer);
        Sleep(kKeyPacingMs);
    } else if (item.Kind == kBtnKindAddToConference) {
        Key(kKeyConference);
        Sleep(kKeyPacingMs);
    }
    // This goes to the link without passing through Key, so the flush flag has to be tested here.
    if (!collected.isEmpty() && !m_flush.load() && !m_stop.load())
        m_link.SendDialString(collected);
}

void TThreadBtnStrEvent::EndStep(const TBtnStrObj& item)
{
    if (item.Kind != kBtnKindTransferUnscreened)
        return;
    // The speaker key completes the transfer. If the flush flag is up when the wait ends, Key
    // drops it.
    if (!Sleep(kUnscreenedTransferMs))
        return;
    Key(kKeySpeaker);
    // Flex keys go out without a wait of their own, so this keeps the next item clear of the
    // speaker key.
    Sleep(kKeyPacingMs);
}

// ---- Entry -------------------------------------------------------------

void StartBtnEventWorker()
{
    if (gBtnEventThread)
        return;
    gBtnWorkerRun = true;
    gBtnEventThread = new TThreadBtnStrEvent();
    gBtnEventThread->Start();
}

void StopBtnEventWorker()
{
    // The exchange lets only the first call through; a second one, or one without a start, does
    // nothing.
    if (!gBtnWorkerRun.exchange(false))
        return;
    // The destructor stops and joins the thread, so the pointer is cleared only once the worker
    // has ended.
    delete gBtnEventThread;
    gBtnEventThread = nullptr;
}

bool IsThirdPartyRecording()
{
    return gPbxRecording.load() && !gPbxRecordingOwnCall.load();
}

void SetPbxRecording(bool on, bool ownCall)
{
    gPbxRecording = on;
    gPbxRecordingOwnCall = ownCall;
    if (!IsThirdPartyRecording())
        CloseRecordNotice();
    // The record label and the volume tab follow the lock-out.
    if (gPhoneWindowServices)
        gPhoneWindowServices->SetCallControlsEnabled(!IsThirdPartyRecording());
}

namespace {
void QueueKeyEvent(int mode, uint8_t keyCode, const QString& dialText, uint8_t playTone, int kind,
                   uint8_t outsideLine, const QString& outsideLineText, bool secret)
{
    // Only the newest generation takes a whole dial string.
    if (!gLastP5System && mode == kBtnModeDialString)
        mode = kBtnModeDialKeys;
    // Comes before the speaker branch, so the speaker key is refused as well and a refused event
    // leaves the flush flag as it was.
    if (IsThirdPartyRecording()) {
        ShowRecordNotice(GetText("com_info"), GetText("3rd_call_recording_now"), 0, 2);
        return;
    }
    CloseRecordNotice();
    if (mode == kBtnModeKey && keyCode == kKeySpeaker && kind != kBtnKindQueuedSpeaker) {
        // Raised before the key is sent, so the worker does not go on dialling behind it.
        if (gBtnEventThread)
            gBtnEventThread->SetFlushQueue(true);
        if (gSpeakerOn) {
            gSpeakerOn = false;
            if (gPhoneWindowServices)
                gPhoneWindowServices->ClearSpeakerOn();
        }
        (gBtnEventThread ? gBtnEventThread->Link() : PbxKeyLink()).SendKey(kKeySpeaker);
        return;
    }
    // Lowers the flag a speaker press left up; otherwise the loop would throw away the item
    // appended below.
    if (gBtnEventThread)
        gBtnEventThread->SetFlushQueue(false);
    QString text = dialText;
    QString number;
    // A contact's name may stand in for a number. A secret key has no text and is never looked up.
    if (!text.isEmpty() && gContactsServices && gContactsServices->LookupNumberByName(text, number))
        text = number;
    if (text == QLatin1String(kTraceCommand)) {
        Tfmdebug* w = EnsureTraceWindow();
        w->show();
        w->SetStarted(true);
        return;
    }
    if (text == QLatin1String(kSrtpOffCommand) || text == QLatin1String(kSrtpOnCommand)) {
        // The next registration then offers SRTP or not.
        gSrtpDisabled = text == QLatin1String(kSrtpOffCommand);
        SetLcdLineType();
    }
    if (!gBtnEventThread) {
        // The trace line for a secret leaves out the key code.
        if (secret)
            AddTrace(QStringLiteral("Key event dropped: no key worker"));
        else
            AddTrace(QStringLiteral("Key event %1/%2 dropped: no key worker").arg(mode).arg(keyCode));
        return;
    }
    TBtnStrObj item;
    item.Mode = mode;
    item.KeyCode = keyCode;
    item.DialText = text;
    item.PlayTone = playTone != 0;
    item.Kind = kind;
    item.OutsideLine = outsideLine != 0;
    item.OutsideLineText = outsideLineText;
    item.Secret = secret;
    gBtnEventThread->Append(item);
}
} // namespace

void SendKeyEvent(int mode, uint8_t keyCode, const QString& dialText, uint8_t playTone, int kind,
                  uint8_t outsideLine, const QString& outsideLineText)
{
    QueueKeyEvent(mode, keyCode, dialText, playTone, kind, outsideLine, outsideLineText, false);
}

void SendSecretKeyEvent(uint8_t keyCode, uint8_t playTone)
{
    QueueKeyEvent(kBtnModeKey, keyCode, QString(), playTone, kBtnKindPlain, 0, QString(), true);
}

void SendFlexKey(int button)
{
    // Beyond 48 the codes would run into other keys: button 65 would give 96, which is volume
    // down.
    if (button < 1 || button > 48) {
        AddTrace(QStringLiteral("Flex button %1 out of range").arg(button));
        return;
    }
    SendKeyEvent(kBtnModeKey, FlexKeyCode(button));
}

// ---- Messages ------------------------------------------------------------

void SendKey(uint8_t code)
{
    // The code must stay below 128, as the sum is cut to one byte: transfer 98 releases as 226,
    // but 130 would wrap to 2.
    const uint8_t release = uint8_t(code + 128);
    SendPbxMessage(gStationId.load(), kKeyMessageType, 2, &code, gZaroIpText);
    SendPbxMessage(gStationId.load(), kKeyMessageType, 2, &release, gZaroIpText);
}

void SendSecretKey(uint8_t code)
{
    const uint8_t release = uint8_t(code + 128);
    SendPbxMessageMasked(gStationId.load(), kKeyMessageType, 2, &code, gZaroIpText);
    SendPbxMessageMasked(gStationId.load(), kKeyMessageType, 2, &release, gZaroIpText);
}

void SendDialString(const QByteArray& text)
{
    // Callers refuse longer texts; the cut only guards the element's size.
    const int n = text.size() < kMaxDialMessage ? int(text.size()) : kMaxDialMessage;
    uint8_t body[2 + kMaxDialMessage];
    // Request element, count byte, then the characters: "912" gives a count of 3 and a message of
    // 5 bytes.
    body[0] = pbx::request::kDialText;
    body[1] = uint8_t(n);
    memcpy(body + 2, text.constData(), size_t(n));
    SendPbxMessage(gStationId.load(), +pbx::TxType::Request, uint16_t(2 + n), body, gZaroIpText);
}

uint8_t CharToKeyCode(QChar c)
{
    if (c >= QLatin1Char('1') && c <= QLatin1Char('9'))
        return uint8_t(16 + (c.unicode() - '1'));
    if (c == QLatin1Char('*') || c == QLatin1Char('.'))
        return 26;
    if (c == QLatin1Char('#'))
        return 27;
    // This serves '0' and also any character not known above, so a letter would dial 0. Callers
    // filter the text first.
    return 25;
}

bool DialPadKey(int index, uint8_t& code, const char*& toneKey)
{
    // On false, code and toneKey keep the caller's values; ProcessKey relies on its null toneKey
    // surviving.
    if (index < 0 || index > 11)
        return false;
    const QChar c = index <= 9 ? QChar('0' + index) : index == 10 ? QLatin1Char('*') : QLatin1Char('#');
    code = CharToKeyCode(c);
    toneKey = ToneKeyOf(c);
    return true;
}

QString ExpandDialText(const QString& text, int limit)
{
    QString out = text;
    // The scan also runs through the inserted prefix: "=12" with prefix "9" becomes "=912". A
    // prefix that itself holds '=' would expand for ever, which the bound on i ends. The result
    // may exceed limit, and that is how callers notice and refuse it.
    for (int i = 0; i < out.size() && i <= limit; ++i) {
        if (out[i] != QLatin1Char('='))
            continue;
        const QString prefix = ReadSetting(QLatin1String(ipkts::PREFIXDIALNUMBER));
        out.insert(i + 1, prefix);
    }
    return out;
}

void InstallKeyTelephone()
{
    InstallLcdModel();
    InstallLampModel();
    // The PBX's own recordings lock the keys while they record only other
    // parties' call; the end lifts the lock-out.
    SetPbxHandler(+pbx::RxType::PbxRecordingStarted, [](const uint8_t* msg, int n) {
        const uint8_t* area = msg + kPbxHeaderSize;
        const bool other = FindElement(area, n, pbx::media::kRecordedExtension).found;
        // With another extension named and no own call, the keys lock. With both elements they
        // stay free. With no other extension the state becomes off and own, which is free too.
        SetPbxRecording(other, !other || FindElement(area, n, pbx::media::kRecordOwnCall).found);
    });
    SetPbxHandler(+pbx::RxType::PbxRecordingEnded,
                  [](const uint8_t*, int) { SetPbxRecording(false, false); });
}
