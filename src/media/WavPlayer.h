// TWavPlayer: the program's player of WAV files (recordings, voice mail,
// the ring-file preview): a file read whole (platform/WavFile.h) and played
// through the sound layer on a chosen wave-out device or the default one,
// at the file's own rate and channels.
//
//   TWavPlayer player;
//   player.SetFileName(path);  player.SetDeviceID(-1);
//   if (player.Open()) player.Play();
//   player.Mode(); player.Position(); player.Length();   // ms
//
// Modes: NotReady (nothing open), Stopped, Playing, Paused. Play starts at
// the position (from the beginning when it stands at the end), Pause holds
// the device, Stop releases the device and keeps the position, Rewind stops
// and goes back to 0. At the end of the file the mode turns Stopped with
// the position at the length, the device is released and OnNotify runs
// (once per play to the end; not after Stop). A device that fails ends the
// play without the notice: the mode turns Stopped at the position reached.
//
// UI thread only: the notice and the release are posted from the sound
// thread to the player's thread.
#pragma once
#include "platform/SoundDevice.h"

#include <QObject>
#include <QString>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

enum class TWavPlayerMode { NotReady, Stopped, Playing, Paused };

class TWavPlayer : public QObject {
    Q_OBJECT
public:
    explicit TWavPlayer(QObject* owner = nullptr);
    ~TWavPlayer() override;

    QString FileName() const { return m_fileName; }
    void SetFileName(const QString& name) { m_fileName = name; }
    // -1: the default device.
    int DeviceID() const { return m_deviceId; }
    void SetDeviceID(int id) { m_deviceId = id; }

    // Reads the file; false (LastError() says why) when it is no WAV file
    // that can be played. A player already open closes first.
    bool Open();
    void Close();
    bool IsOpen() const { return m_pcm != nullptr; }
    // False when nothing is open or the device cannot be opened.
    bool Play();
    void Pause();
    void Stop();
    void Rewind();

    TWavPlayerMode Mode() const;
    int Position() const; // ms
    int Length() const;   // ms
    QString LastError() const { return m_lastError; }

    // End of play, on the player's thread.
    std::function<void(TWavPlayer* sender)> OnNotify;

private:
    void Fill(int16_t* out, size_t frames);
    void CloseStream();
    void Ended(uint64_t playId);

    QString m_fileName;
    int m_deviceId = vplat::kDefaultSoundDevice;
    QString m_lastError;
    vplat::SoundFormat m_format;
    std::shared_ptr<const std::vector<int16_t>> m_pcm; // interleaved
    size_t m_frames = 0;
    std::unique_ptr<vplat::SoundOutput> m_out;
    bool m_paused = false;

    mutable std::mutex m_mutex; // below: shared with the sound thread
    size_t m_pos = 0;           // frames
    int m_tail = 0;             // silent periods after the end, for the device's buffer
    bool m_atEnd = false;
    uint64_t m_playId = 0; // tells a stale end notice from the current play
};
