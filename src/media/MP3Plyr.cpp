/*
 * Decodes an MPEG audio stream frame by frame and feeds the PCM to a sound output. OpenStream
 * finds the first frame and sets up decoder and output format; Play sets the work event, after
 * which DecodeStep runs on the decoder thread for kMsgWork. Stop and SetPosition post to that
 * thread and Sync with it, because the reader, the PCM buffer and the frame length have no lock of
 * their own. m_lock guards the played bytes and position shared with the sound thread. Worker
 * threads report errors and the end of data as Qt events, and the UI thread then does the
 * stopping.
 */
#include "MP3Plyr.h"

#include "core/Udebug.h"
#include "core/UnitLanguage.h"
#include "platform/ByteOrder.h"

#include <QCoreApplication>
#include <QFile>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <thread>

namespace mp3 {

namespace {

// Also the upper limit for a frame: FrameLengthHere rejects one that could not fit in the reader's
// buffer.
constexpr int kReaderSize = 16384;
// Bytes of PCM for one decoded frame: 1152 samples in two channels of 16 bits take 4608 bytes,
// which fits.
constexpr int kPcmSize = 5120;
constexpr int kFirstFill = 1441;

// Carries a player message to the UI thread. The number is also the event type's offset from
// QEvent::User, so kMsgPosition (1034) travels as type User + 1034.
class TMP3Event : public QEvent {
public:
    TMP3Event(int msg, QString text, int arg = 0)
        : QEvent(Type(QEvent::User + msg)), Msg(msg), Text(std::move(text)), Arg(arg)
    { }
    int Msg;
    QString Text;
    int Arg;
};

// Gains are hundredths of a decade: 0 gives factor 1, 100 gives 10 and -100 gives 0.1.
double GainFactor(int g)
{
    return std::pow(10.0, g / 100.0);
}

} // namespace

TMP3Player::TMP3Player(QObject* owner) : QObject(owner)
{
    m_autoPlay = true;
    m_autoOpen = true;
    m_audioId = 0;
    gMP3WaveOutDevice = 0;
    m_volume = 100;
    m_changePosStep = 400;
    // One full step below zero, so that the first report, at position 0, already differs by the
    // step and sends a notice.
    m_lastPosNotice = -m_changePosStep;
    m_cpuCaps = kAllCpuCapabilities;
    m_tags.ClearTags();
    m_reader = std::make_unique<TStreamReader>(kReaderSize);
    m_sound = std::make_unique<TSoundOut>();
    m_sound->OnException = [this](TMPThread*, const std::exception& e, bool& handled) {
        ThreadException(e);
        handled = true;
    };
    m_sound->OnNotify = [this](TSoundOut*, int64_t bytes) { OnPlayed(bytes); };
    m_eqCount = 6;
    m_thread = std::make_unique<TMPThread>(this);
    m_thread->OnException = [this](TMPThread*, const std::exception& e, bool& handled) {
        // No more decode steps until the UI thread has stopped the player.
        m_thread->ResetWork();
        ThreadException(e);
        handled = true;
    };
    // Started last, when the output, its callbacks and the exception handler are in place.
    m_thread->Resume();
}

TMP3Player::~TMP3Player()
{
    // Silences the status and position handlers while the object is being taken down.
    m_destroying = true;
    try {
        Stop();
        Close();
    } catch (...) {
    }
    // The thread goes before the output because Dispatch and DecodeStep, which run on it, use
    // m_sound.
    m_thread.reset();
    m_sound.reset();
}

TMP3Player* CreateMainFormMP3Player(QObject* owner)
{
    auto* p = new TMP3Player(owner);
    p->setObjectName(QStringLiteral("MP3Player1"));
    // The setters below must run in loading mode; otherwise SetAutoOpen would call Open at once.
    p->BeginLoading();
    p->SetAutoOpen(true);
    p->SetAutoPlay(true);
    p->SetAudioID(0);
    p->SetChangePosStep(400);
    p->SetEqualizerEnabled(false);
    p->SetEqualizerCount(6);
    p->SetEqualizerMode(memSubBand);
    p->SetUsingCpuCapabilities(kAllCpuCapabilities);
    p->SetVolBalance(0);
    p->SetVolume(40);
    p->Loaded();
    return p;
}

void TMP3Player::BeginLoading()
{
    m_loading = true;
}

void TMP3Player::Loaded()
{
    m_loading = false;
    // Frequency mode needs a band table before the first rebuild; sub-band mode fills its own in
    // RebuildEqualizer.
    if (m_eqMode == memFreq)
        SetFreqBands(60, 16000);
    if (m_autoOpen && !m_fileName.isEmpty())
        Open();
}

// ---------------------------------------------------------------------------
// Properties.

void TMP3Player::SetAutoOpen(bool v)
{
    m_autoOpen = v;
    // There is no test for an unchanged value: setting true again reopens the named file, and with
    // an empty name Open closes the current stream.
    if (v && !m_loading)
        Open();
}

void TMP3Player::SetAutoPlay(bool v)
{
    m_autoPlay = v;
    // Only switching it on starts a stopped or paused stream.
    if (v && IsOpen() && (m_state == 0 || m_state == 2))
        Play();
}

void TMP3Player::SetAudioID(int v)
{
    if (v == m_audioId)
        return;
    m_audioId = v;
    // The device number is a global, so it is common to all players in the process.
    gMP3WaveOutDevice = v;
}

void TMP3Player::SetChangePosStep(int v)
{
    // Steps under 100 ms are ignored, not raised to 100, and the old step stays.
    if (v < 100)
        return;
    m_changePosStep = v;
}

void TMP3Player::SetEqualizerEnabled(bool v)
{
    if (v == m_eqEnabled)
        return;
    m_eqEnabled = v;
    // The factors are rebuilt later from the event loop, so several setting changes in a row cost
    // one rebuild. While no stream is open the message does nothing; OpenStream posts it again.
    PostUnique(kMsgEqualizer);
}

void TMP3Player::SetEqualizerCount(int v)
{
    if (v < 1 || v == m_eqCount)
        return;
    m_eqCount = std::min(v, 32); // the band arrays hold 32 entries
    PostUnique(kMsgEqualizer);
}

void TMP3Player::SetEqualizerMode(TMP3EqualizerMode v)
{
    if (v == m_eqMode)
        return;
    m_eqMode = v;
    PostUnique(kMsgEqualizer);
}

void TMP3Player::SetFileName(const QString& v)
{
    m_fileName = v;
    if (m_autoOpen && !m_loading)
        Open();
}

TMP3CpuCapabilities TMP3Player::UsingCpuCapabilities() const
{
    // Reports the decoder's own setting, not the request kept in m_cpuCaps.
    return m_decoder.GetCpuCapabilities();
}

void TMP3Player::SetUsingCpuCapabilities(TMP3CpuCapabilities v)
{
    m_cpuCaps = v & kAllCpuCapabilities;
    m_decoder.SetCpuCapabilities(m_cpuCaps);
}

void TMP3Player::SetVolBalance(int v)
{
    if (v < -100 || v > 100)
        return;
    m_volBalance = v;
    m_sound->SetBalance(v);
}

void TMP3Player::SetVolume(int v)
{
    if (v < 0 || v > 100)
        return;
    // During loading, 0 means "take over the device's present volume"; afterwards it is an
    // ordinary volume of 0.
    if (v == 0 && m_loading)
        v = m_sound->DeviceVolume();
    m_volume = v;
    m_sound->SetVolume(v);
}

void TMP3Player::SetEqualizerGain(int band, int gain)
{
    if (band < 0 || band >= 32)
        return;
    m_eqGain[band] = gain;
    PostUnique(kMsgEqualizer);
}

int TMP3Player::BandFrequency(int band) const
{
    return band >= 0 && band < 32 ? m_eqFreq[band] : 0;
}

void TMP3Player::SetFreqBands(int low, int high)
{
    // Refused in sub-band mode, where the next rebuild overwrites the table with the subband
    // centres.
    if (m_eqMode != memFreq || low < 1 || low > high || high > 24000)
        return;
    int n = m_eqCount;
    m_eqFreq[0] = low;
    // Spaces the bands by equal ratios, working out the ratio again from each rounded value. With
    // 60 to 16000 Hz and 6 bands, band 1 is 60 * 266.67^(1/5) = 183 and band 2 is 183 *
    // 87.43^(1/4) = 560.
    for (int i = 1; i <= n - 2; ++i)
        m_eqFreq[i]
            = int(std::lround(m_eqFreq[i - 1] * std::pow(double(high) / m_eqFreq[i - 1], 1.0 / (n - i))));
    // The top band is set directly so that rounding cannot move it off `high`. A single band keeps
    // `low`.
    if (n > 1)
        m_eqFreq[n - 1] = high;
    PostUnique(kMsgEqualizer);
}

// ---------------------------------------------------------------------------

int TMP3Player::Capabilities() const
{
    // A bit mask of what may be done now. Play tests bit 4, so it works only from the stopped
    // state; SetPosition tests bit 64, so it needs a seekable stream that is playing or paused.
    if (!IsOpen())
        return 1;
    int c = 1 | 2;
    int st = m_state;
    if (st == 0)
        c |= 4 | 128;
    if (st == 1 || st == 2)
        c |= 8;
    if (st == 1)
        c |= 16;
    if (st == 2)
        c |= 32;
    if ((m_options & kStreamSeekable) && (st == 1 || st == 2))
        c |= 64;
    return c;
}

void TMP3Player::ClearInfo()
{
    m_tags.ClearTags();
    m_firstHeader = TMP3FrameHeader{};
    std::memset(m_firstRaw, 0, 4);
    m_bitrate = m_channels = m_layer = m_version = m_sampleRate = 0;
    m_pcmBytesPerFrame = 0;
    m_totalPcmBytes = 0;
    // Only the values below are shared with the sound thread through OnPlayed, so only they need
    // the lock.
    std::lock_guard<std::mutex> g(m_lock);
    m_playedBytes = 0;
    m_positionMs = 0;
}

void TMP3Player::Open()
{
    if (m_fileName.isEmpty()) {
        Close();
        return;
    }
    // A copy is needed because OpenStream begins with Close, which clears m_fileName. The name is
    // put back on success and on failure alike.
    QString name = m_fileName;
    auto* file = new QFile(name);
    if (!file->open(QIODevice::ReadOnly)) {
        QString err = file->errorString();
        delete file;
        AddTrace(QStringLiteral("MP3 player: cannot open %1: %2").arg(name, err));
        throw std::runtime_error(QStringLiteral("Cannot open file \"%1\". %2").arg(name, err).toStdString());
    }
    try {
        // From here the file belongs to OpenStream, which also deletes it when opening fails, so
        // the handler below must not.
        OpenStream(file, kStreamSeekable | kStreamOwned);
    } catch (...) {
        m_fileName = name;
        throw;
    }
    m_fileName = name;
}

// Returns the length, padding included, of the frame at the reader's position, or 0 if no frame of
// this stream starts there. m_firstRaw must already hold the first frame's header.
int TMP3Player::FrameLengthHere()
{
    if (!m_reader->Fill(4))
        return 0;
    TMP3FrameHeader h;
    int len = ParseHeader(m_reader->Data(), 4, 0, h);
    if (len <= 0 || h.LayerField < 1 || h.LayerField > 3)
        return 0;
    // In the header's byte order the mask keeps sync, version, layer and sampling rate. The CRC
    // bit, bitrate, padding and channel mode may differ from frame to frame, so variable bitrate
    // files pass.
    if ((vplat::GetLE32(m_reader->Data()) & 0x000CFEFFu) != (vplat::GetLE32(m_firstRaw) & 0x000CFEFFu))
        return 0;
    // A padding slot is 4 bytes in layer I, whose field value is 3, and 1 byte in the other
    // layers.
    len += h.Padding * (h.LayerField == 3 ? 4 : 1);
    if (len > m_reader->BufferSize())
        return 0;
    return len;
}

bool TMP3Player::InitFromCurrentFrame()
{
    // Frame size without padding, as the decoder wants it.
    TMP3FrameHeader h;
    if (!m_reader->Fill(4) || ParseHeader(m_reader->Data(), 4, 0, h) <= 0)
        h = m_firstHeader;
    // Takes the padding off again: a padded layer III frame of 418 bytes is passed as 417.
    int sizeNoPad = m_frameLength - h.Padding * (h.LayerField == 3 ? 4 : 1);
    return m_decoder.InitDecoder(h, sizeNoPad, 0, 0, 24000) == 1;
}

void TMP3Player::OpenStream(QIODevice* stream, int options)
{
    try {
        Close();
    } catch (...) {
        // An owned stream passes to the player with the call itself, even if the old stream cannot
        // be closed.
        if (stream && (options & kStreamOwned))
            delete stream;
        throw;
    }
    // Stored before anything can fail, so that the Close in the handler below finds the stream and
    // deletes an owned one.
    m_stream = stream;
    m_options = options;
    if (stream) {
        try {
            {
                std::lock_guard<std::mutex> g(m_framesLock);
                m_framePositions.clear();
            }
            m_reader->SetStream(stream, (options & kStreamSeekable) != 0);
            m_pcm.assign(kPcmSize, 0);
            DetectContainer(*m_reader, m_tags);
            // ReadTags starts at the end of the audio. The smaller value is taken in case the
            // container gives an end beyond the stream.
            m_reader->Seek(std::min<int64_t>(m_reader->Size(), m_tags.DataEnd), 0);
            ReadTags(*m_reader, m_tags);
            m_reader->Seek(m_tags.DataStart, 0);
            m_pcmPending = 0;
            {
                std::lock_guard<std::mutex> g(m_lock);
                m_playedBytes = 0;
                m_lastPosNotice = -m_changePosStep;
            }
            m_reader->Fill(kFirstFill);
            TMP3FrameHeader h;
            int bitrate = 0, offset = 0;
            int len = FindFirstFrame(m_reader->Data(), size_t(m_reader->Count()), h, bitrate, offset);
            if (len <= 0)
                throw EMP3Format();
            if (offset > 0) {
                // Moves the start past any bytes before the first frame, because Stop rewinds to
                // DataStart and the next play expects a frame header there.
                m_tags.DataStart += offset;
                if (!m_reader->Skip(offset))
                    throw EMP3Format();
                m_reader->Fill(kFirstFill);
                if (m_reader->Count() < 4)
                    throw EMP3Format();
            }
            // Must come before FrameLengthHere below, which compares each header with these bytes.
            std::memcpy(m_firstRaw, m_reader->Data(), 4);
            {
                std::lock_guard<std::mutex> g(m_framesLock);
                // Entry 0 is the first frame. Seek relies on the list never being empty.
                m_framePositions.push_back(m_reader->Position());
            }
            m_firstHeader = h;
            m_frameLength = FrameLengthHere();
            if (m_frameLength <= 0 || h.LayerField < 1 || h.LayerField > 3)
                throw EMP3Format();
            // The header field counts backwards: 3 is layer I, 2 is layer II and 1 is layer III.
            m_layer = 4 - h.LayerField;
            if (h.ID == 1)
                m_version = 1;
            else if (h.SyncKind == 1)
                m_version = 2;
            else if (h.SyncKind == 2)
                m_version = 3;
            else
                throw EMP3Format();
            m_bitrate = bitrate;
            if (!m_reader->Fill(m_frameLength))
                throw EMP3Format();
            if (!InitFromCurrentFrame())
                throw EMP3Format();
            // The decoder has just been set up for this frame; only a Stop makes the next play do
            // it again.
            m_prime = false;
            TMP3OutputFormat fmt;
            m_decoder.GetOutputFormat(fmt);
            m_sound->SetSamplesPerSec(fmt.SampleRate);
            m_sound->SetBits(fmt.BitsPerSample);
            m_sound->SetChannels(fmt.Channels);
            m_sampleRate = fmt.SampleRate;
            m_channels = fmt.Channels;
            m_pcmBytesPerFrame = fmt.SamplesPerFrame * fmt.BitsPerSample / 8;
            // A Xing header marks a variable bitrate and may give the frame
            // count and the data length.
            int xing = h.ID ? (h.Mode != 3 ? 36 : 21) : (h.Mode != 3 ? 21 : 13);
            const uint8_t* f = m_reader->Data();
            if (xing + 8 <= m_frameLength && std::memcmp(f + xing, "Xing", 4) == 0) {
                m_bitrate = 0;
                uint32_t flags = vplat::GetBE32(f + xing + 4);
                // The optional fields are packed, so the byte count sits 4 bytes further on only
                // when a frame count precedes it.
                int at = xing + 8;
                if ((flags & 1) && at + 4 <= m_frameLength) {
                    m_totalPcmBytes = int64_t(vplat::GetBE32(f + at)) * m_pcmBytesPerFrame;
                    at += 4;
                }
                if ((flags & 2) && at + 4 <= m_frameLength)
                    m_tags.DataLength = vplat::GetBE32(f + at);
            }
            PostUnique(kMsgEqualizer);
            SetState(0);
        } catch (const std::exception& e) {
            AddTrace(QStringLiteral("MP3 player: %1: %2").arg(m_fileName, QString::fromUtf8(e.what())));
            // An error while closing is swallowed so that the caller gets the one that made
            // opening fail.
            try {
                Close();
            } catch (...) {
            }
            throw;
        }
    }
    // Outside the try block: if starting playback throws, the stream stays open and stopped.
    if (m_autoPlay)
        Play();
}

void TMP3Player::Close()
{
    // Stopping comes first, as the decoder thread must be done with the reader, the PCM buffer and
    // the stream before they go.
    if (IsOpen() && m_state != 0)
        Stop();
    m_reader->Clear();
    // Swapping with an empty vector releases the memory, which clear() would keep.
    std::vector<uint8_t>().swap(m_pcm);
    m_fileName.clear();
    if (m_stream && (m_options & kStreamOwned))
        delete m_stream;
    m_stream = nullptr;
    m_options = 0;
    ClearInfo();
    // m_stream is already null here, so this sends a status notice but no second end-of-play
    // notice.
    SetState(0);
}

void TMP3Player::Play()
{
    if (!(Capabilities() & 4))
        return;
    // Opened before anything else changes: if it throws, no work has been set and the state is
    // still stopped.
    m_sound->Open();
    // The counters are zeroed before SetWork, since the decoder thread counts them up as soon as
    // it runs.
    m_framesDecoded = 0;
    m_decodeSteps = 0;
    m_thread->SetWork();
    SetState(1);
    m_pendingReason = merStoped;
    PostUnique(kMsgPosition);
}

void TMP3Player::Stop()
{
    // A decoder thread waiting for the device to play out is released first.
    m_sound->AbortWaits();
    m_thread->Post(kMsgStop);
    // Everything below changes data that DecodeStep uses without a lock, so it must wait until the
    // stop message has been handled.
    m_thread->Sync();
    if (IsOpen() && (m_options & kStreamSeekable))
        m_reader->Seek(m_tags.DataStart, 0);
    m_pcmPending = 0;
    m_frameLength = 0;
    {
        std::lock_guard<std::mutex> g(m_lock);
        m_playedBytes = 0;
        m_lastPosNotice = -m_changePosStep;
        m_positionMs = 0;
    }
    // Makes the first DecodeStep of the next play set the decoder up afresh.
    m_prime = true;
    SetState(0);
    PostUnique(kMsgPosition);
}

void TMP3Player::SetPosition(int ms)
{
    if (ms < 0 || !(Capabilities() & 64))
        return;
    m_thread->Post(kMsgSeek, 0, ms);
    // Waits for Seek to finish, so the position notice below already finds the new position.
    m_thread->Sync();
    PostUnique(kMsgPosition);
}

int TMP3Player::PositionMs() const
{
    std::lock_guard<std::mutex> g(m_lock);
    return m_positionMs;
}

void TMP3Player::SetState(int state)
{
    // Worked out before m_state is overwritten. End of play is reported only on leaving playing or
    // paused, so stopping a stopped player does not report it again.
    bool wasActive = IsOpen() && (m_state == 1 || m_state == 2) && state == 0;
    m_state = state;
    PostUnique(kMsgStatus);
    // The reason travels with the notice: a later message cannot change
    // why this play ended.
    if (wasActive)
        PostToWindow(kMsgEndPlay, QString(), m_pendingReason.load());
}

// ---------------------------------------------------------------------------
// Posting to the UI thread.

void TMP3Player::PostToWindow(int msg, const QString& text, int arg)
{
    // postEvent may be called from any thread, and Qt takes ownership of the event.
    QCoreApplication::postEvent(this, new TMP3Event(msg, text, arg));
}

void TMP3Player::PostUnique(int msg)
{
    int slot = msg - 1024;
    MP3_ASSERT(slot >= 0 && slot < 64);
    bool expected = false;
    // Only the caller that turns the flag from false to true posts, so at most one notice of a
    // kind waits in the queue, whichever threads ask.
    if (m_uniquePending[slot].compare_exchange_strong(expected, true))
        PostToWindow(msg);
}

void TMP3Player::ThreadException(const std::exception& e)
{
    // The text is copied, so the worker need not wait for the UI thread;
    // a Stop on the UI thread can never deadlock against it.
    PostToWindow(kMsgException, QString::fromUtf8(e.what()));
}

bool TMP3Player::event(QEvent* e)
{
    // The range test has to precede the cast, which is valid only for the player's own events.
    if (e->type() < QEvent::User + 1024 || e->type() > QEvent::User + 1063)
        return QObject::event(e);
    auto* me = static_cast<TMP3Event*>(e);
    int msg = me->Msg;
    // Cleared before the message is handled, so a change made during handling can post a new
    // notice instead of being lost.
    if (msg - 1024 >= 0 && msg - 1024 < 64)
        m_uniquePending[msg - 1024] = false;
    // Nothing may escape into the event loop (an event handler that starts
    // the next ring may meet a device error).
    try {
        // Read only by DoEndPlay; for other messages the argument has no meaning.
        m_endReason = me->Arg;
        HandleWindowMessage(msg, me->Text);
    } catch (const std::exception& ex) {
        AddTrace(QStringLiteral("MP3 player: %1").arg(QString::fromUtf8(ex.what())));
    }
    return true;
}

void TMP3Player::HandleWindowMessage(int msg, const QString& text)
{
    switch (msg) {
    case kMsgPosition:
        DoChangePosition(this);
        break;
    case kMsgException:
        AddTrace(QStringLiteral("MP3 player: %1").arg(text));
        // Shown once: a ring that fails again at every call must not pile
        // up message boxes.
        if (!m_failureShown) {
            m_failureShown = true;
            ShowMsg(text, QString(), 2);
        }
        if (m_state == 0)
            break; // play has already ended
        // Set before Stop, because SetState copies the reason into the end-of-play notice there.
        m_pendingReason = merFailure;
        Stop();
        break;
    case kMsgEndOfData:
        if (m_state == 0)
            break; // from a play that was stopped meanwhile
        if (m_framesDecoded == 0) {
            // Nothing could be played: end without the success that would
            // make the callers start the file again.
            AddTrace(QStringLiteral("MP3 player: no frame of %1 could be decoded").arg(m_fileName));
            m_pendingReason = merFailure;
        } else {
            m_pendingReason = merSuccessful;
        }
        Stop();
        break;
    case kMsgStatus:
        DoChangeStatus(this);
        break;
    case kMsgEndPlay:
        DoEndPlay(this);
        break;
    case kMsgEqualizer:
        if (IsOpen())
            RebuildEqualizer();
        break;
    default:
        break;
    }
}

void TMP3Player::DoChangeStatus(TMP3Player* sender)
{
    if (!m_destroying && OnChangeStatus)
        OnChangeStatus(sender);
}

void TMP3Player::DoChangePosition(TMP3Player* sender)
{
    if (!m_destroying && OnChangePosition)
        OnChangePosition(sender);
}

void TMP3Player::DoEndPlay(TMP3Player* sender)
{
    if (OnEndPlay)
        OnEndPlay(sender, TMP3EndPlayReason(m_endReason));
    // A reason serves one play only; without this reset a later plain stop could report the old
    // one.
    m_pendingReason = merStoped;
}

// Turns the gains into decoder factors. Sub-band mode uses gain i for subband i; frequency mode
// gives each of the 576 lines of layer III, or each of the 32 subbands of the other layers, the
// gain of the nearest band. Sample rate and layer must be known, so a stream must be open.
void TMP3Player::RebuildEqualizer()
{
    auto nearest = [this](int centre) {
        int best = 0;
        double bestRatio = 0;
        for (int j = 0; j < std::max(1, m_eqCount); ++j) {
            double f = std::max(1, m_eqFreq[j]);
            // Distance is a ratio, as pitch is heard: for a centre of 345 Hz, band 560 (1.62)
            // beats band 183 (1.89), though 183 is closer in Hz. On a tie the lower index stays.
            double r = std::max(f / centre, centre / f);
            if (j == 0 || r < bestRatio)
                best = j, bestRatio = r;
        }
        return best;
    };
    MP3_ASSERT(m_sampleRate >= 1);
    if (m_eqMode == memSubBand) {
        m_decoder.SubbandEqSwitch() = m_eqEnabled;
        m_decoder.FreqEqSwitch() = false;
        // Runs even with the equalizer off, so that BandFrequency reports the real centres: at
        // 44100 Hz subband 0 lies at 345 Hz.
        for (int i = 0; i < 32; ++i) {
            m_decoder.SubbandEqFactor(i) = float(GainFactor(m_eqGain[i]));
            m_eqFreq[i] = int(std::lround(m_sampleRate / 64.0 * (i + 0.5)));
        }
    } else if (m_layer != 3) {
        m_decoder.SubbandEqSwitch() = m_eqEnabled;
        m_decoder.FreqEqSwitch() = false;
        // With the equalizer off the factors can stay stale, since switching it on posts another
        // rebuild.
        if (m_eqEnabled)
            for (int i = 0; i < 32; ++i) {
                int c = int(std::lround(m_sampleRate / 64.0 * (i + 0.5)));
                m_decoder.SubbandEqFactor(i) = float(GainFactor(m_eqGain[nearest(std::max(c, 1))]));
            }
    } else {
        m_decoder.SubbandEqSwitch() = false;
        m_decoder.FreqEqSwitch() = m_eqEnabled;
        if (m_eqEnabled)
            for (int j = 0; j < 576; ++j) {
                int c = int(std::lround(m_sampleRate / 1152.0 * (j + 0.5)));
                m_decoder.FreqEqFactor(j) = float(GainFactor(m_eqGain[nearest(std::max(c, 1))]));
            }
    }
}

// ---------------------------------------------------------------------------
// Sound thread: bytes played.

void TMP3Player::OnPlayed(int64_t bytes)
{
    int pos = 0;
    int step;
    bool notice = false;
    {
        std::lock_guard<std::mutex> g(m_lock);
        m_playedBytes += bytes;
        // Bits per second of the output, hence 8000 below (8 bits times 1000 ms): 176400 bytes *
        // 8000 / (44100 * 2 * 16) = 1000 ms.
        int64_t denom = int64_t(m_sound->SamplesPerSec()) * m_sound->Channels() * m_sound->Bits();
        if (m_sound->Active() && denom > 0)
            pos = int(m_playedBytes * 8000 / denom);
        m_positionMs = pos;
        step = m_changePosStep;
        // Compares the absolute distance, so a jump backwards gives a notice too.
        if (std::abs(pos - m_lastPosNotice) >= step) {
            m_lastPosNotice = pos;
            notice = true;
        }
    }
    if (notice)
        PostUnique(kMsgPosition);
}

// ---------------------------------------------------------------------------
// Decoder thread.

void TMP3Player::Dispatch(int msg, intptr_t, intptr_t lParam)
{
    switch (msg) {
    case kMsgPause:
        // The work event is reset before the device pauses, and resuming reverses the order.
        m_thread->ResetWork();
        m_sound->Pause();
        break;
    case kMsgResume:
        m_sound->Restart();
        m_thread->SetWork();
        break;
    case kMsgStop:
        // The work event is reset last: until the output is closed its
        // sound thread may still hand the event back (a buffer the reset
        // dropped frees space), and a decode step after the stop would race
        // the close and the next file's open.
        m_sound->Reset();
        m_sound->Close();
        m_thread->ResetWork();
        m_decodeSteps = 0;
        break;
    case kMsgSeek:
        Seek(int(lParam));
        break;
    case kMsgWork:
        DecodeStep();
        break;
    default:
        break;
    }
}

// One step of playback: decodes a frame if no PCM is left over, then offers the PCM to the output.
// Unwritten PCM blocks further decoding, so m_pcm holds at most one frame.
void TMP3Player::DecodeStep()
{
    ++m_decodeSteps;
    if (m_pcmPending == 0) {
        if (m_reader->Position() - m_tags.DataStart < m_tags.DataLength) {
            bool ok = true;
            // Zero means the next header has not been read yet. After OpenStream the first frame's
            // length is already known.
            if (m_frameLength == 0) {
                m_frameLength = FrameLengthHere();
                ok = m_frameLength > 0;
            }
            if (ok && m_prime) {
                ok = m_reader->Fill(m_frameLength) && InitFromCurrentFrame();
                m_prime = false;
            }
            if (ok)
                ok = m_reader->Fill(m_frameLength);
            if (ok) {
                TMP3DecodeResult r = m_decoder.DecodeFrame(m_reader->Data(), size_t(m_frameLength),
                                                           m_pcm.data(), m_pcm.size());
                ok = r.BytesConsumed > 0;
                if (ok) {
                    m_pcmPending = r.PcmBytes;
                    m_reader->Skip(r.BytesConsumed);
                    m_frameLength = 0;
                    ++m_framesDecoded;
                }
            }
            if (!ok) {
                // The data ends here; the next step plays out what is queued.
                m_tags.DataLength = m_reader->Position() - m_tags.DataStart;
                return;
            }
        } else {
            // Nothing more will be written, so the output must no longer wake this thread for free
            // space.
            m_sound->SetFreeEvent(nullptr);
            m_thread->ResetWork();
            // A device that failed while the last buffers played is a
            // failure, not the end of the file.
            if (m_sound->Failed())
                CheckWaveOut(kWaveDeviceFailed);
            m_sound->Flush();
            if (!m_sound->AllDone()) {
                // Come back when the last buffer has played; meanwhile the
                // thread stays free for stop and seek requests.
                m_sound->SetDoneEvent(m_thread.get());
                return;
            }
            // Posted instead of stopping here, because Stop waits for this very thread.
            PostToWindow(kMsgEndOfData);
            return;
        }
    }
    MP3_ASSERT(m_pcmPending >= 1);
    if (m_sound->HasFreeBuffer()) {
        int taken = m_sound->Write(m_pcm.data(), m_pcmPending);
        m_pcmPending -= taken;
        // The output may take only part: of 4608 bytes with 4000 taken, the last 608 move to the
        // front, where the next Write begins. The ranges may overlap, hence memmove.
        if (m_pcmPending > 0)
            std::memmove(m_pcm.data(), m_pcm.data() + taken, size_t(m_pcmPending));
    } else {
        // Reset first, then ask for the wake-up: the other way round, a buffer freed in between
        // would set the event and the reset would wipe it out.
        m_thread->ResetWork();
        m_sound->SetFreeEvent(m_thread.get());
        // With the output full there is time to read ahead.
        m_reader->Fill(m_reader->BufferSize() - m_reader->Count());
    }
    if (m_sound->FreePercent() < 26)
        std::this_thread::yield();
}

void TMP3Player::Seek(int ms)
{
    MP3_ASSERT(m_options & kStreamSeekable);
    MP3_ASSERT(ms >= 0);
    bool paused = m_state == 2;
    m_sound->Reset();
    m_sound->WaitDone();
    // PCM and frame length belong to the old position; a length of 0 makes the next step read the
    // header at the new one.
    m_pcmPending = 0;
    m_frameLength = 0;
    {
        std::lock_guard<std::mutex> g(m_lock);
        m_playedBytes = 0;
        m_lastPosNotice = -m_changePosStep;
    }
    // Without a frame size the division below would be by zero.
    if (m_pcmBytesPerFrame <= 0)
        return;
    int64_t targetByte = int64_t(ms) * m_sampleRate * m_channels * 2 / 1000;
    // Rounds up to a whole frame: 1000 ms of 16-bit stereo at 44100 Hz is 176400 bytes, and with
    // 4608 bytes a frame that gives frame 39, which starts at 1018 ms.
    int64_t target = std::min<int64_t>((targetByte + m_pcmBytesPerFrame - 1) / m_pcmBytesPerFrame, INT32_MAX);
    std::lock_guard<std::mutex> g(m_framesLock);
    // The index grows only as far as a seek needs, going on from the last known frame, so seeking
    // back to a known frame needs no scan.
    if (int64_t(m_framePositions.size()) <= target) {
        m_reader->Seek(m_framePositions.back(), 0);
        while (int64_t(m_framePositions.size()) <= target) {
            int len = FrameLengthHere();
            int64_t end = m_tags.DataStart + m_tags.DataLength;
            if (len <= 0 || m_reader->Position() + len > end || !m_reader->Skip(len))
                break;
            // The frame after this one must start inside the data too.
            if (m_reader->Position() >= end)
                break;
            m_framePositions.push_back(m_reader->Position());
        }
        // Only a frame that lies whole inside the data can be a target.
        if (m_framePositions.size() > 1) {
            m_reader->Seek(m_framePositions.back(), 0);
            int len = FrameLengthHere();
            if (len <= 0 || m_framePositions.back() + len > m_tags.DataStart + m_tags.DataLength)
                m_framePositions.pop_back();
        }
        // A target past the end becomes the last known frame.
        if (int64_t(m_framePositions.size()) <= target)
            target = int64_t(m_framePositions.size()) - 1;
    }
    m_reader->Seek(m_framePositions[size_t(target)], 0);
    {
        std::lock_guard<std::mutex> g2(m_lock);
        // Counting goes on from the start of the frame actually reached, not from the time asked
        // for.
        m_playedBytes = target * m_pcmBytesPerFrame;
        int64_t denom = int64_t(m_sampleRate) * m_channels * 16;
        m_positionMs = denom > 0 ? int(m_playedBytes * 8000 / denom) : 0;
    }
    // A paused player stays paused: no step decodes from the new position until work is set again.
    if (paused) {
        m_thread->ResetWork();
        m_sound->Pause();
    }
}

} // namespace mp3
