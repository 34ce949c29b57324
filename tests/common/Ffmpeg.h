// Debian's ffmpeg as a real peer of the media tests: run to its end (or
// killed after a time), its messages in a log file beside its output.
#pragma once
#include <QProcess>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <string>

namespace vtest {

bool HaveFfmpeg();

class Ffmpeg {
public:
    // Starts ffmpeg with args (quiet but for errors); the log goes to dir.
    Ffmpeg(const QString& dir, const QStringList& args);
    ~Ffmpeg();
    Ffmpeg(const Ffmpeg&) = delete;
    Ffmpeg& operator=(const Ffmpeg&) = delete;

    // The exit code, -1 when it had to be killed.
    int Wait(int timeoutMs);
    std::string Log() const;

private:
    QString m_log;
    QProcess m_proc;
};

// The H.263 QCIF RTP peer's arguments: a QCIF I420 file sent at 15 frames
// a second as RFC 2190 mode A, one frame a datagram, an intra frame every
// 9th, to ip:port.
QStringList H263RtpSendArgs(const QString& yuvFile, uint32_t ip, uint16_t port);
// Writes the SDP of an H.263 stream (type 34) to 127.0.0.1:port into dir;
// the arguments that receive `frames` pictures from it into out as RGB24.
QString WriteH263Sdp(const QString& dir, uint16_t port);
QStringList H263RtpReceiveArgs(const QString& sdpFile, int frames, const QString& out);

// An even UDP port whose odd neighbour is free too, on every address (so
// ffmpeg, which binds them on every address, can have both); 0 when none.
uint16_t FreePortPair();
// Whether something holds the UDP port on 127.0.0.1 (a bind of our own
// fails).
bool PortTaken(uint16_t port);

} // namespace vtest
