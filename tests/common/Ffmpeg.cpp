/*
 * Runs ffmpeg as a child process for tests and builds its arguments for sending and receiving
 * H.263 over RTP. An Ffmpeg object starts the program when made and kills it when destroyed if it
 * still runs. Its output goes to ffmpeg.log in the given folder, so two objects sharing a folder
 * share that log. The port functions probe by opening sockets and reserve nothing.
 */
#include "common/Ffmpeg.h"

#include "common/TestEnv.h"
#include "platform/NetSocket.h"

#include <QStandardPaths>
#include <random>

namespace vtest {

bool HaveFfmpeg()
{
    return !QStandardPaths::findExecutable(QStringLiteral("ffmpeg")).isEmpty();
}

Ffmpeg::Ffmpeg(const QString& dir, const QStringList& args)
{
    m_log = dir + QStringLiteral("/ffmpeg.log");
    m_proc.setStandardOutputFile(m_log);
    m_proc.setStandardErrorFile(m_log);
    m_proc.start(
        QStringLiteral("ffmpeg"),
        QStringList{QStringLiteral("-hide_banner"), QStringLiteral("-loglevel"), QStringLiteral("error")}
            + args);
    m_proc.waitForStarted(5000);
}

Ffmpeg::~Ffmpeg()
{
    if (m_proc.state() != QProcess::NotRunning) {
        m_proc.kill();
        m_proc.waitForFinished(5000);
    }
}

// Gives the exit code, or -1 for a run without one: not started, timed out and killed here, or
// crashed.
int Ffmpeg::Wait(int timeoutMs)
{
    if (m_proc.error() == QProcess::FailedToStart)
        return -1;
    // A run that ended while events were processed is already finished:
    // waiting for it again would report a failure.
    if (m_proc.state() != QProcess::NotRunning && !m_proc.waitForFinished(timeoutMs)) {
        m_proc.kill();
        m_proc.waitForFinished(5000);
        return -1;
    }
    return m_proc.exitStatus() == QProcess::NormalExit ? m_proc.exitCode() : -1;
}

std::string Ffmpeg::Log() const
{
    return ReadFileBytes(m_log).toStdString();
}

// yuvFile holds bare frames without headers, so the size given here decides where each begins: 176
// x 144 x 3 / 2 = 38016 bytes a frame. The rfc2190 flag goes with payload type 34 in WriteH263Sdp.
QStringList H263RtpSendArgs(const QString& yuvFile, uint32_t ip, uint16_t port)
{
    // The packet size leaves room for a whole QCIF frame.
    return {QStringLiteral("-f"),
            QStringLiteral("rawvideo"),
            QStringLiteral("-pix_fmt"),
            QStringLiteral("yuv420p"),
            QStringLiteral("-s"),
            QStringLiteral("176x144"),
            QStringLiteral("-r"),
            QStringLiteral("15"),
            QStringLiteral("-i"),
            yuvFile,
            QStringLiteral("-c:v"),
            QStringLiteral("h263"),
            QStringLiteral("-g"),
            QStringLiteral("9"),
            QStringLiteral("-b:v"),
            QStringLiteral("256k"),
            QStringLiteral("-f"),
            QStringLiteral("rtp"),
            QStringLiteral("-rtpflags"),
            QStringLiteral("rfc2190"),
            QStringLiteral("rtp://%1:%2?pkt_size=11016")
                .arg(QString::fromStdString(vplat::DottedText(ip)))
                .arg(port)};
}

QString WriteH263Sdp(const QString& dir, uint16_t port)
{
    const QString path = dir + QStringLiteral("/in.sdp");
    WriteFileBytes(
        path,
        QStringLiteral("v=0\r\no=- 0 0 IN IP4 127.0.0.1\r\ns=video\r\nc=IN IP4 127.0.0.1\r\nt=0 0\r\n"
                       "m=video %1 RTP/AVP 34\r\na=rtpmap:34 H263/90000\r\n")
            .arg(port)
            .toUtf8());
    return path;
}

QStringList H263RtpReceiveArgs(const QString& sdpFile, int frames, const QString& out)
{
    // The whitelist has to stand before -i to apply to the input, as the SDP file makes ffmpeg
    // open udp and rtp. With passthrough, frames are not doubled or dropped to keep a steady rate.
    return {QStringLiteral("-protocol_whitelist"),
            QStringLiteral("file,udp,rtp"),
            QStringLiteral("-i"),
            sdpFile,
            QStringLiteral("-frames:v"),
            QString::number(frames),
            QStringLiteral("-fps_mode"),
            QStringLiteral("passthrough"),
            QStringLiteral("-f"),
            QStringLiteral("rawvideo"),
            QStringLiteral("-pix_fmt"),
            QStringLiteral("rgb24"),
            QStringLiteral("-y"),
            out};
}

uint16_t FreePortPair()
{
    std::mt19937 rng(std::random_device{}());
    for (int i = 0; i < 200; ++i) {
        // Gives an even port from 20000 to 59998, so port + 1 is odd and at most 59999: a
        // remainder of 19999 gives 20000 + 39998.
        const uint16_t port = uint16_t(20000 + 2 * (rng() % 20000));
        vplat::UdpSocket a, b;
        if (a.Open({0, port}) && b.Open({0, uint16_t(port + 1)}))
            return port;
    }
    return 0;
}

bool PortTaken(uint16_t port)
{
    vplat::UdpSocket s;
    // Any failure to open counts as taken, whatever its cause.
    return !s.Open({vplat::kLoopbackIp, port});
}

} // namespace vtest
