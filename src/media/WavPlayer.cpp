// TWavPlayer: WAV files through the sound layer (see WavPlayer.h).
#include "media/WavPlayer.h"

#include "core/Udebug.h"
#include "platform/WavFile.h"

#include <algorithm>
#include <cstring>

namespace {
// Silent periods after the last sample, so that the device's buffer is
// heard before the device is released.
constexpr int kTailPeriods = 5;
} // namespace

TWavPlayer::TWavPlayer(QObject* owner) : QObject(owner)
{ }

TWavPlayer::~TWavPlayer()
{
    CloseStream();
}

bool TWavPlayer::Open()
{
    // Close comes first because Fill reads m_format, m_frames and m_pcm, which may only change
    // when no stream runs. A failed read therefore leaves the player NotReady, not on the earlier
    // file.
    Close();
    std::vector<int16_t> pcm;
    vplat::WavInfo info;
    std::string why;
    if (!vplat::ReadWavFile(m_fileName.toStdString(), pcm, info, &why)) {
        m_lastError = QString::fromStdString(why);
        return false;
    }
    m_format = vplat::SoundFormat{info.sampleRate, info.channels, 10};
    m_frames = size_t(info.frames);
    m_pcm = std::make_shared<const std::vector<int16_t>>(std::move(pcm));
    std::lock_guard<std::mutex> lock(m_mutex);
    m_pos = 0;
    m_atEnd = false;
    m_lastError.clear();
    return true;
}

void TWavPlayer::Close()
{
    CloseStream();
    m_pcm.reset();
    m_frames = 0;
    std::lock_guard<std::mutex> lock(m_mutex);
    m_pos = 0;
}

bool TWavPlayer::Play()
{
    if (!IsOpen())
        return false;
    // A failed device is dropped and a new one opened below. CloseStream leaves m_pos alone, so
    // play goes on from the position reached.
    if (m_out && m_out->Failed())
        CloseStream();
    if (m_out) {
        if (m_paused) {
            m_out->Pause(false);
            m_paused = false;
        }
        return true;
    }
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_pos >= m_frames)
            m_pos = 0; // at the end: from the beginning again
        m_tail = 0;
        m_atEnd = false;
    }
    std::string error;
    auto out = vplat::OpenSoundOutput(m_deviceId, m_format, &error);
    if (!out || !out->Start([this](int16_t* pcm, size_t frames) { Fill(pcm, frames); })) {
        m_lastError = QString::fromStdString(error.empty() ? "the device does not start" : error);
        AddTrace("WAV player: cannot play " + m_fileName + " on device " + QString::number(m_deviceId) + ": "
                 + m_lastError);
        return false;
    }
    // Fill does not use m_out, and Ended is queued to this thread, so neither can need the pointer
    // before it is set here.
    m_out = std::move(out);
    m_paused = false;
    return true;
}

void TWavPlayer::Pause()
{
    if (m_out && !m_paused) {
        m_out->Pause(true);
        m_paused = true;
    }
}

void TWavPlayer::Stop()
{
    CloseStream();
}

void TWavPlayer::Rewind()
{
    CloseStream();
    std::lock_guard<std::mutex> lock(m_mutex);
    m_pos = 0;
    m_atEnd = false;
}

TWavPlayerMode TWavPlayer::Mode() const
{
    if (!IsOpen())
        return TWavPlayerMode::NotReady;
    if (!m_out || m_out->Failed())
        return TWavPlayerMode::Stopped;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // m_atEnd is set on the sound thread, so the mode is already Stopped while Ended still
        // waits in the queue.
        if (m_atEnd)
            return TWavPlayerMode::Stopped;
    }
    return m_paused ? TWavPlayerMode::Paused : TWavPlayerMode::Playing;
}

int TWavPlayer::Position() const
{
    if (!IsOpen() || m_format.sampleRate <= 0)
        return 0;
    std::lock_guard<std::mutex> lock(m_mutex);
    // The product is widened to 64 bits because frames * 1000 soon passes 32 bits. At 44100 Hz,
    // frame 22050 gives 500 ms.
    return int(uint64_t(std::min(m_pos, m_frames)) * 1000 / uint64_t(m_format.sampleRate));
}

int TWavPlayer::Length() const
{
    if (!IsOpen() || m_format.sampleRate <= 0)
        return 0;
    return int(uint64_t(m_frames) * 1000 / uint64_t(m_format.sampleRate));
}

// Runs on the sound thread and must fill the whole buffer. With 250 stereo frames left and 441
// asked for, 500 samples are copied and 382 are zeroed.
void TWavPlayer::Fill(int16_t* out, size_t frames)
{
    const size_t ch = size_t(m_format.channels);
    std::lock_guard<std::mutex> lock(m_mutex);
    const size_t take = m_pos < m_frames ? std::min(frames, m_frames - m_pos) : 0;
    if (take)
        std::memcpy(out, m_pcm->data() + m_pos * ch, take * ch * sizeof(int16_t));
    std::fill(out + take * ch, out + frames * ch, int16_t(0));
    m_pos += take;
    // The period that takes the last sample counts as the first tail period, so the end is
    // declared on the fifth. After that m_atEnd keeps the notice from being posted twice.
    if (m_pos < m_frames || m_atEnd || ++m_tail < kTailPeriods)
        return;
    m_atEnd = true;
    const uint64_t id = m_playId;
    // A direct call would lock m_mutex again while it is held here, and would stop the stream from
    // inside its own callback.
    QMetaObject::invokeMethod(
        this, [this, id] { Ended(id); }, Qt::QueuedConnection);
}

void TWavPlayer::Ended(uint64_t playId)
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (playId != m_playId)
            return; // stopped or played again since
    }
    // The device is released before the notice, so a handler that calls Play opens a new stream.
    CloseStream();
    if (OnNotify)
        OnNotify(this);
}

void TWavPlayer::CloseStream()
{
    if (m_out) {
        // Stop is called without m_mutex, since a callback still running needs that lock to
        // finish.
        m_out->Stop(); // no callback runs after this
        m_out.reset();
    }
    m_paused = false;
    std::lock_guard<std::mutex> lock(m_mutex);
    // A notice already queued carries the old id, and Ended drops it.
    ++m_playId;
}
