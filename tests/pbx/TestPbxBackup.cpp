/*
 * Plays the sending side of a voice mail backup. VoiceMailDesk hooks into the PBX for type 170:
 * each request names a record and an FTP server, the desk uploads the matching file there, and the
 * returned record goes back as the PBX's answer. FtpUpload does the transfer with two Conn
 * objects, one for commands and one for data, and reports the outcome as a code and a text. Answer
 * runs on the PBX's receive thread, so the next datagram waits until the uploads are done.
 */
#include "pbx/TestPbxBackup.h"

#include "pbx/TestPbxMessages.h"

#include <arpa/inet.h>
#include <chrono>
#include <cstring>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace testpbx {

namespace {

// One TCP connection with a deadline for every wait.
class Conn {
public:
    // The time limit holds for each poll in Reply and starts anew when more bytes come in.
    Conn(int timeoutMs) : m_timeoutMs(timeoutMs) { }
    ~Conn()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    // Binds to the given source address with a free port, so the server sees the connection come
    // from there. After a failure the descriptor is left for the destructor to close.
    bool Open(const std::string& from, uint32_t to, uint16_t port, std::string& why)
    {
        m_fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in src{};
        src.sin_family = AF_INET;
        src.sin_addr.s_addr = htonl(ParseAddress(from));
        if (m_fd < 0 || ::bind(m_fd, reinterpret_cast<sockaddr*>(&src), sizeof src) != 0) {
            why = "bind " + from + ": " + std::strerror(errno);
            return false;
        }
        sockaddr_in dst{};
        dst.sin_family = AF_INET;
        dst.sin_addr.s_addr = htonl(to);
        dst.sin_port = htons(port);
        if (::connect(m_fd, reinterpret_cast<sockaddr*>(&dst), sizeof dst) != 0) {
            why = std::string("connect: ") + std::strerror(errno);
            return false;
        }
        return true;
    }
    bool Write(const QByteArray& bytes)
    {
        // send may take only part of the bytes, so the rest is offered again. MSG_NOSIGNAL turns a
        // connection closed by the peer into an error return instead of a SIGPIPE that would end
        // the test process.
        qsizetype off = 0;
        while (off < bytes.size()) {
            const ssize_t n = ::send(m_fd, bytes.constData() + off, size_t(bytes.size() - off), MSG_NOSIGNAL);
            if (n <= 0)
                return false;
            off += n;
        }
        return true;
    }
    // One whole reply (the last line of a multi-line one); code 0 on
    // timeout or a closed connection.
    int Reply(std::string& line)
    {
        for (;;) {
            // Lines already buffered are used up before reading more, since one recv can bring
            // several replies; what follows the line stays in m_in for the next call.
            const qsizetype eol = m_in.indexOf('\n');
            if (eol >= 0) {
                line = m_in.left(eol).trimmed().toStdString();
                m_in.remove(0, eol + 1);
                // A space after the code marks the last line: "220 Ready" returns 220, while
                // "220-Hello" is skipped. A bare "220" counts as well.
                if (line.size() >= 4 && line[3] == ' ')
                    return std::atoi(line.substr(0, 3).c_str());
                if (line.size() == 3)
                    return std::atoi(line.c_str());
                continue; // a line inside a multi-line reply
            }
            pollfd p{m_fd, POLLIN, 0};
            if (::poll(&p, 1, m_timeoutMs) <= 0)
                return 0;
            char buf[1024];
            const ssize_t n = ::recv(m_fd, buf, sizeof buf, 0);
            if (n <= 0)
                return 0;
            m_in.append(buf, n);
        }
    }
    int Command(const QByteArray& text, std::string& line)
    {
        if (!Write(text + "\r\n"))
            return 0;
        return Reply(line);
    }
    void Close()
    {
        if (m_fd >= 0)
            ::close(m_fd);
        // Reset so that the destructor does not close the number a second time.
        m_fd = -1;
    }

private:
    int m_fd = -1;
    int m_timeoutMs;
    QByteArray m_in;
};

// "227 Entering Passive Mode (h1,h2,h3,h4,p1,p2)".
bool ParsePassive(const std::string& line, uint32_t& ip, uint16_t& port)
{
    const size_t open = line.find('(');
    if (open == std::string::npos)
        return false;
    int v[6];
    if (std::sscanf(line.c_str() + open, "(%d,%d,%d,%d,%d,%d)", &v[0], &v[1], &v[2], &v[3], &v[4], &v[5])
        != 6)
        return false;
    // Address in host order, as Open takes it. (127,0,0,1,195,80) gives 0x7F000001 and port 195 *
    // 256 + 80 = 50000.
    ip = (uint32_t(v[0]) << 24) | (uint32_t(v[1]) << 16) | (uint32_t(v[2]) << 8) | uint32_t(v[3]);
    port = uint16_t((v[4] << 8) | v[5]);
    return true;
}

} // namespace

FtpOutcome FtpUpload(const std::string& from, uint32_t to, uint16_t port, const QByteArray& name,
                     const QByteArray& data, int timeoutMs)
{
    FtpOutcome out;
    Conn control(timeoutMs);
    if (!control.Open(from, to, port, out.detail))
        return out;
    std::string line;
    if (control.Reply(line) != 220) {
        out.detail = "no greeting: " + line;
        return out;
    }
    const int user = control.Command("USER vocantra", line);
    // The password is sent only when the server asks for it with 331.
    if (user == 331 && control.Command("PASS backup", line) != 230) {
        out.detail = "log-in: " + line;
        return out;
    }
    // Binary type, so that the server does not convert line ends in the data.
    control.Command("TYPE I", line);
    if (control.Command("PASV", line) != 227) {
        out.code = std::atoi(line.c_str());
        out.detail = line;
        return out;
    }
    uint32_t dataIp = 0;
    uint16_t dataPort = 0;
    if (!ParsePassive(line, dataIp, dataPort)) {
        out.detail = "bad passive reply: " + line;
        return out;
    }
    // Connected before STOR, to the port the server opened for PASV, and from the same source
    // address as the control connection.
    Conn transfer(timeoutMs);
    if (!transfer.Open(from, dataIp, dataPort, out.detail))
        return out;
    const int stor = control.Command("STOR " + name, line);
    if (stor != 150 && stor != 125) {
        out.code = stor;
        out.detail = line;
        return out;
    }
    transfer.Write(data);
    // Closing the data connection is what marks the end of the file. Without it the server would
    // go on reading and the reply awaited next would not come.
    transfer.Close();
    out.code = control.Reply(line);
    // Copied before QUIT, whose reply overwrites line.
    out.detail = line;
    control.Command("QUIT", line);
    return out;
}

VoiceMailDesk::VoiceMailDesk(TestPbx& pbx, std::vector<VoiceFile> files, std::vector<ExtraUpload> extras)
    : m_pbx(pbx), m_files(std::move(files)), m_extras(std::move(extras))
{
    // The handler keeps this, so the desk has to stay alive and in place while the PBX can receive
    // such a request. Files and extras are already set, as a request may come in at once.
    pbx.OnRequest(170, [this](const Message& m) { return Answer(m); });
}

std::vector<VoiceMailDesk::Upload> VoiceMailDesk::Uploads() const
{
    std::lock_guard<std::mutex> g(m_lock);
    return m_uploads;
}

std::vector<FtpOutcome> VoiceMailDesk::ExtraOutcomes() const
{
    std::lock_guard<std::mutex> g(m_lock);
    return m_extraOutcomes;
}

int VoiceMailDesk::Requests() const
{
    std::lock_guard<std::mutex> g(m_lock);
    return m_requests;
}

std::vector<QByteArray> VoiceMailDesk::Answer(const Message& m)
{
    const BackupRequest r = ParseBackupRequest(m);
    {
        // Held only for the counters and lists, not during a transfer, so Requests and Uploads can
        // be read meanwhile. The PBX's own lock is held throughout; Answer may use m_pbx.Address()
        // because that takes no lock.
        std::lock_guard<std::mutex> g(m_lock);
        ++m_requests;
    }
    // The extra uploads run ahead of the file itself, and again if record 1 is asked for again.
    // They run even when the file list is empty.
    if (r.record == 1) {
        for (const ExtraUpload& e : m_extras) {
            const FtpOutcome o = FtpUpload(e.from, r.address, r.port, e.name, e.data);
            std::lock_guard<std::mutex> g(m_lock);
            m_extraOutcomes.push_back(o);
        }
    }
    // Records count from 1: with two files, 1 and 2 are uploaded, while 0 or 3 gets this answer
    // and adds nothing to the uploads.
    if (r.record < 1 || r.record > int(m_files.size()))
        return {BackupRecord(m.stationId, 3)};
    const VoiceFile& f = m_files[size_t(r.record - 1)];
    const FtpOutcome o = FtpUpload(m_pbx.Address(), r.address, r.port, f.name, f.data);
    {
        std::lock_guard<std::mutex> g(m_lock);
        // Stored whether or not the transfer worked; the answer below is the same in both cases,
        // so a test has to look at the outcome.
        m_uploads.push_back({r.record, f.name, o});
    }
    return {BackupRecord(m.stationId, 1, r.station)};
}

} // namespace testpbx
