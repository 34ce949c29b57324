// The voice-mail backup helper, run as the terminal runs it: a child
// process with the fixed command line, on a random loopback address. Files
// go up through Python's ftplib (a real FTP client) and a small raw client
// for what ftplib will not do (a data connection from elsewhere, commands
// outside the subset).
#include "common/TestEnv.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRandomGenerator>

#include <algorithm>

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Runs the built backup helper as a child process, talks FTP to it over loopback, and checks its
// output lines, its exit status and the files it leaves. Place picks the addresses and folder of a
// run, Args makes the command line from them, and Helper starts the child and collects its lines.
// Uploads go through FtpUpload, which runs a Python script, or through RawFtp, where a test sends
// single commands and reads each reply in turn. The port is 6779 throughout, so the random
// addresses are what keeps runs apart.
const char* kPython = "/usr/bin/python3";

QString ToolPath(const QString& name)
{
    return vtest::BuildDir() + "/src/" + name;
}

// 127.x.y.z with x, y, z in 1..254: a place of its own for each run.
QString RandomLoopback()
{
    // The upper end of bounded is exclusive, so 255 is never drawn. Linux treats the whole 127 net
    // as loopback, and such an address can be bound without being set up first.
    auto part = [] { return QString::number(QRandomGenerator::global()->bounded(1, 255)); };
    return "127." + part() + "." + part() + "." + part();
}

// Uses lstat, so a symbolic link is reported as the link itself, which the S_ISLNK checks need.
// The file type bits are included, and callers that want permissions mask with 0777. A path that
// is missing gives 0.
mode_t ModeOf(const QString& path)
{
    struct stat st { };
    if (::lstat(QFile::encodeName(path).constData(), &st) != 0)
        return 0;
    return st.st_mode;
}

// All 256 values can occur, among them NUL, CR and LF, which a transfer in text mode would change.
QByteArray RandomBytes(int n)
{
    QByteArray b(n, '\0');
    for (char& c : b)
        c = char(QRandomGenerator::global()->bounded(256));
    return b;
}

// The helper as a child process, its stdout read line by line.
class Helper {
public:
    // An ASSERT that fails leaves the test early, and a child still running would go on holding
    // its address and port. It is killed rather than asked to end, since it may be what hangs.
    ~Helper()
    {
        if (m_p.state() != QProcess::NotRunning) {
            m_p.kill();
            m_p.waitForFinished(5000);
        }
    }
    // Starts it; true once its window is announced (or, with wantWindow
    // false, once it has ended).
    bool Start(const QStringList& args, bool wantWindow = true)
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // Lets the helper open its window on a machine without a display.
        env.insert("QT_QPA_PLATFORM", "offscreen");
        m_p.setProcessEnvironment(env);
        m_p.start(ToolPath("vocantra-vmbackup"), args);
        if (!m_p.waitForStarted(5000))
            return false;
        // For command lines that must fail: true means that the child ended within 10 s, whatever
        // its exit status.
        if (!wantWindow)
            return Finished();
        // The wait also stops when the child ends, so a failed start is reported at once and not
        // after the full wait. The second Has then tells the two outcomes apart.
        return vtest::WaitUntil([&] {
                   Read();
                   return Has("window Backup FTP Server") || m_p.state() == QProcess::NotRunning;
               })
            && Has("window Backup FTP Server");
    }
    bool Finished(int ms = 10000)
    {
        const bool done = vtest::WaitUntil(
            [&] {
                Read();
                return m_p.state() == QProcess::NotRunning;
            },
            std::chrono::milliseconds(ms));
        // Takes what was still in the pipes when the child ended, so that its last lines, such as
        // "finished 3 count", are there for Has.
        Read();
        return done;
    }
    // For lines that appear while the helper runs on. Has alone looks only at what has been read
    // so far.
    bool WaitLine(const QString& line)
    {
        return vtest::WaitUntil([&] {
            Read();
            return Has(line);
        });
    }
    // Compares whole lines, so a part of a line is not found.
    bool Has(const QString& line) const { return m_lines.contains(line); }
    // A child that crashed or was killed gives -1, so it cannot be mistaken for one that ended
    // with status 0.
    int ExitCode() const { return m_p.exitStatus() == QProcess::NormalExit ? m_p.exitCode() : -1; }
    QString Out() const { return m_lines.join('\n') + "\n" + m_err; }
    // On Unix this sends SIGTERM, which the helper can handle and end in order; Kill sends
    // SIGKILL, which it cannot.
    void Terminate() { m_p.terminate(); }
    void Kill() { m_p.kill(); }
    qint64 Pid() const { return m_p.processId(); }

private:
    // Output comes in pieces that need not end at a line's end. The unfinished rest stays in
    // m_buffer until its newline arrives, so "finished 1 co" is never stored as a line.
    void Read()
    {
        m_buffer += QString::fromUtf8(m_p.readAllStandardOutput());
        m_err += QString::fromUtf8(m_p.readAllStandardError());
        qsizetype eol;
        while ((eol = m_buffer.indexOf('\n')) >= 0) {
            m_lines << m_buffer.left(eol);
            m_buffer.remove(0, eol + 1);
        }
    }
    QProcess m_p;
    QString m_buffer;
    QString m_err;
    QStringList m_lines;
};

// Uploads with ftplib; returns its lines ("NAME CODE" or "connect WHAT").
QStringList FtpUpload(const QString& host, const QString& source, const QStringList& pairs,
                      quint16 port = 6779)
{
    QProcess p;
    p.start(
        kPython,
        QStringList{vtest::SourceDir() + "/tests/tools/ftp_upload.py", host, QString::number(port), source}
            + pairs);
    // The helper's output is not read during this wait; it stays in the pipe until the next call
    // of Helper that reads.
    if (!p.waitForFinished(30000))
        return {"client did not finish"};
    const QString out = QString::fromUtf8(p.readAllStandardOutput()).trimmed();
    const QString err = QString::fromUtf8(p.readAllStandardError()).trimmed();
    // Splitting an empty string would give a list with one empty line, not an empty list.
    QStringList lines = out.isEmpty() ? QStringList() : out.split('\n');
    // Errors of the script become a line of the result, so a comparison with the expected lines
    // fails and shows them.
    if (!err.isEmpty())
        lines << "stderr: " + err;
    return lines;
}

// --- a raw FTP client ----------------------------------------------------------------------

int ConnectFrom(const QString& host, quint16 port, const QString& source)
{
    // Binding before connecting fixes the source address that the helper sees; the source port
    // stays 0, so the system picks one. The caller owns the returned descriptor and must close it.
    // When binding or connecting fails it is closed here and -1 is returned.
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in src{};
    src.sin_family = AF_INET;
    ::inet_pton(AF_INET, source.toLatin1().constData(), &src.sin_addr);
    sockaddr_in dst{};
    dst.sin_family = AF_INET;
    dst.sin_port = htons(port);
    ::inet_pton(AF_INET, host.toLatin1().constData(), &dst.sin_addr);
    if (::bind(fd, reinterpret_cast<sockaddr*>(&src), sizeof src) != 0
        || ::connect(fd, reinterpret_cast<sockaddr*>(&dst), sizeof dst) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// True when the peer closes the connection (EOF or reset) within 5 s.
bool ClosedByPeer(int fd)
{
    // A closed connection counts as readable: read then gives 0 at end of file or -1 after a
    // reset. A byte received means the peer is still talking, and 5 s of silence count as still
    // open.
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, 5000) <= 0)
        return false;
    char c;
    return ::read(fd, &c, 1) <= 0;
}

// A blocking client that owns its control connection. Each Command takes exactly one reply, so a
// reply that comes later, such as the 226 after the 150 of STOR, has to be fetched with Reply
// before the next Command, or each code after it is one too late.
class RawFtp {
public:
    RawFtp(const QString& host, const QString& source) : m_host(host), m_source(source) { }
    ~RawFtp()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    bool Connect()
    {
        m_fd = ConnectFrom(m_host, 6779, m_source);
        // The greeting is read here, or the first Command would take it for its own answer.
        return m_fd >= 0 && Reply() == 220;
    }
    // Sends a command; the reply's code (0 when none came).
    int Command(const QString& line)
    {
        const QByteArray bytes = line.toUtf8() + "\r\n";
        // With MSG_NOSIGNAL a connection closed by the helper gives an error here; without it
        // SIGPIPE would end the whole test program.
        if (::send(m_fd, bytes.constData(), size_t(bytes.size()), MSG_NOSIGNAL) != bytes.size())
            return 0;
        return Reply();
    }
    // The last reply's text.
    QString Text() const { return m_text; }
    int Reply()
    {
        // One reply: "ddd text" or "ddd-..." lines up to "ddd text".
        for (;;) {
            const qsizetype eol = m_in.indexOf("\r\n");
            if (eol >= 0) {
                const QByteArray line = m_in.left(eol);
                m_in.remove(0, eol + 2);
                // The fourth character decides: "211-" opens or continues a longer reply and is
                // skipped, "211 " ends it and gives 211. Bytes after that line stay in m_in for
                // the next call.
                if (line.size() >= 4 && line[3] == ' ') {
                    m_text = QString::fromUtf8(line);
                    return line.left(3).toInt();
                }
                continue;
            }
            pollfd p{m_fd, POLLIN, 0};
            // The 5 s are counted anew for each piece received. Silence, an error and a closed
            // connection all come back as 0, which is no FTP code.
            if (::poll(&p, 1, 5000) <= 0)
                return 0;
            char buf[512];
            const ssize_t n = ::read(m_fd, buf, sizeof buf);
            if (n <= 0)
                return 0;
            m_in.append(buf, n);
        }
    }
    // The data port of the last 227 reply.
    quint16 PasvPort() const
    {
        // The numbers in brackets are four parts of the address and two of the port:
        // "(127,1,2,3,4,1)" gives 4 * 256 + 1 = 1025. Any other count of parts gives 0.
        const qsizetype open = m_text.indexOf('('), close = m_text.indexOf(')');
        const QStringList parts = m_text.mid(open + 1, close - open - 1).split(',');
        return parts.size() == 6 ? quint16(parts[4].toInt() * 256 + parts[5].toInt()) : 0;
    }

private:
    QString m_host, m_source;
    int m_fd = -1;
    QByteArray m_in;
    QString m_text;
};

// Connects, logs in and opens a passive data port; the port, or 0.
quint16 LoggedInWithDataPort(RawFtp& ftp)
{
    // FTP wants this order: greeting, name (331 asks for the password), password, then PASV. The
    // port is read from the text of the last reply, so no other command may come between PASV and
    // PasvPort.
    if (!ftp.Connect() || ftp.Command("USER vocantra") != 331 || ftp.Command("PASS x") != 230
        || ftp.Command("PASV") != 227)
        return 0;
    return ftp.PasvPort();
}

// Members are initialised in the order they are declared, so root has to stand before folder,
// which is built from it. The folder is only named here, not made. peer is the address allowed to
// send, stranger one that is not.
struct Place {
    QString listen = RandomLoopback();
    QString peer = RandomLoopback();
    QString stranger = RandomLoopback();
    QString root = vtest::MakeTempFolder("vmbackup");
    QString folder = root + "/JOVBackup";
};

// The four fixed arguments come first, then the options. count is the number of stored files at
// which the helper ends by itself.
QStringList Args(const Place& p, int count, const QStringList& more = {})
{
    return QStringList{p.folder, "6779", QString::number(count), "ENG", "--listen", p.listen,
                       "--peer", p.peer}
    + more;
}

QString Local(const QString& root, const QString& name, const QByteArray& bytes)
{
    const QString path = root + "/" + name;
    vtest::WriteFileBytes(path, bytes);
    return path;
}

// --- tests ---------------------------------------------------------------------------------

TEST(VmBackup, UploadsArriveByteExactAndItEndsAtTheCount)
{
    Place p;
    const QString src = vtest::MakeTempFolder("upload");
    const QByteArray header(131, '\x1a');
    // Contents that show a change in transfer: a large random file, an empty one, and one with
    // mixed line ends. The last is given its length of 8 because it contains a NUL, at which a
    // plain C string would end.
    const struct {
        QString name;
        QByteArray bytes;
    } files[] = {
        {"V0001.PCM", header + RandomBytes(1 << 20)},
        {"empty.PCM", QByteArray()},
        {"line ends.PCM", QByteArray("\r\n\n\r\0\xff\r\n", 8)},
    };
    // Each pair is NAME=PATH. The local files are called local-0 to local-2, so the stored names
    // can only come from the names sent.
    QStringList pairs;
    for (const auto& f : files)
        pairs << f.name + "=" + Local(src, "local-" + QString::number(pairs.size()), f.bytes);

    Helper h;
    ASSERT_TRUE(h.Start(Args(p, 3))) << h.Out().toStdString();
    EXPECT_TRUE(h.Has("listening " + p.listen + " 6779")) << h.Out().toStdString();
    EXPECT_EQ(ModeOf(p.folder) & 0777, 0700u); // made by the helper, private

    const QStringList out = FtpUpload(p.listen, p.peer, pairs);
    EXPECT_EQ(out, (QStringList{"V0001.PCM 226", "empty.PCM 226", "line ends.PCM 226"}));
    ASSERT_TRUE(h.Finished()) << h.Out().toStdString();
    EXPECT_EQ(h.ExitCode(), 0);
    EXPECT_TRUE(h.Has("finished 3 count")) << h.Out().toStdString();
    // The size is the 131 bytes in front plus 1 << 20 random ones: 131 + 1048576 = 1048707.
    EXPECT_TRUE(h.Has("stored 1048707 V0001.PCM")) << h.Out().toStdString();

    for (const auto& f : files) {
        const QString path = p.folder + "/" + f.name;
        EXPECT_EQ(vtest::ReadFileBytes(path), f.bytes) << f.name.toStdString();
        EXPECT_EQ(ModeOf(path) & 0777, 0600u) << f.name.toStdString();
    }
    // Nothing else in the folder: no temporary file left behind.
    EXPECT_EQ(QDir(p.folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot).size(), 3);
    // Once ended it listens no more.
    EXPECT_EQ(FtpUpload(p.listen, p.peer, pairs), QStringList{"connect ConnectionRefusedError"});
}

TEST(VmBackup, NamesThatLeadOutOfTheFolderAreRefused)
{
    Place p;
    ASSERT_TRUE(QDir().mkpath(p.folder + "/sub"));
    const QString outside = vtest::MakeTempFolder("outside");
    vtest::WriteFileBytes(outside + "/existing.txt", "keep me");
    // A helper that followed this link would overwrite the file outside the folder.
    ASSERT_EQ(::symlink(QFile::encodeName(outside + "/existing.txt").constData(),
                        QFile::encodeName(p.folder + "/link.PCM").constData()),
              0);
    // The target does not exist, so a check that follows the link finds nothing there, while
    // creating the file through it would make new.txt outside.
    ASSERT_EQ(::symlink(QFile::encodeName(outside + "/new.txt").constData(),
                        QFile::encodeName(p.folder + "/dangling.PCM").constData()),
              0);
    // A link to a directory, which makes the plain name out/new.txt lead out of the folder without
    // any dots.
    ASSERT_EQ(
        ::symlink(QFile::encodeName(outside).constData(), QFile::encodeName(p.folder + "/out").constData()),
        0);
    const QString data = Local(vtest::MakeTempFolder("upload"), "data", "voice");

    const QStringList refused = {"../escape.PCM",
                                 "sub/../../escape.PCM",
                                 "/../escape.PCM",
                                 "sub/inner.PCM",
                                 "link.PCM",
                                 "dangling.PCM",
                                 "out/new.txt",
                                 "out",
                                 "sub",
                                 ".",
                                 "/"};
    QStringList pairs, expected;
    for (const QString& name : refused) {
        pairs << name + "=" + data;
        expected << name + " 553";
    }
    // The good file comes last and the count is 1: had one of the refused names been counted as
    // stored, the run would have ended before this one.
    pairs << "good.PCM=" + data;
    expected << "good.PCM 226";

    Helper h;
    ASSERT_TRUE(h.Start(Args(p, 1))) << h.Out().toStdString();
    EXPECT_EQ(FtpUpload(p.listen, p.peer, pairs), expected);
    ASSERT_TRUE(h.Finished()) << h.Out().toStdString();
    EXPECT_TRUE(h.Has("refused name ../escape.PCM")) << h.Out().toStdString();
    EXPECT_TRUE(h.Has("finished 1 count")) << h.Out().toStdString();

    // Nothing was written outside, and the planted links are untouched.
    EXPECT_EQ(vtest::ReadFileBytes(outside + "/existing.txt"), "keep me");
    EXPECT_EQ(QDir(outside).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
              QStringList{"existing.txt"});
    // This is where "../escape.PCM" would have landed.
    EXPECT_FALSE(QFileInfo::exists(p.root + "/escape.PCM"));
    EXPECT_TRUE(S_ISLNK(ModeOf(p.folder + "/link.PCM")));
    EXPECT_TRUE(S_ISLNK(ModeOf(p.folder + "/dangling.PCM")));
    EXPECT_TRUE(QDir(p.folder + "/sub").isEmpty());
    EXPECT_EQ(vtest::ReadFileBytes(p.folder + "/good.PCM"), "voice");
}

TEST(VmBackup, OnlyThePeersAddressMayConnect)
{
    Place p;
    const QString data = Local(vtest::MakeTempFolder("upload"), "data", "voice");
    Helper h;
    ASSERT_TRUE(h.Start(Args(p, 1))) << h.Out().toStdString();
    EXPECT_EQ(FtpUpload(p.listen, p.stranger, {"a.PCM=" + data}), QStringList{"connect 421"});
    EXPECT_TRUE(h.WaitLine("refused connection from " + p.stranger)) << h.Out().toStdString();
    EXPECT_FALSE(QFileInfo::exists(p.folder + "/a.PCM"));
    // The refused connection neither ended the helper nor counted as an upload, so the right peer
    // can still send the one file.
    EXPECT_EQ(FtpUpload(p.listen, p.peer, {"a.PCM=" + data}), QStringList{"a.PCM 226"});
    ASSERT_TRUE(h.Finished());
    EXPECT_TRUE(h.Has("finished 1 count")) << h.Out().toStdString();
}

TEST(VmBackup, DataConnectionsComeOnlyFromTheControlConnectionsAddress)
{
    Place p;
    Helper h;
    ASSERT_TRUE(h.Start(Args(p, 1))) << h.Out().toStdString();
    RawFtp ftp(p.listen, p.peer);
    const quint16 port = LoggedInWithDataPort(ftp);
    ASSERT_NE(port, 0) << ftp.Text().toStdString();

    // Someone else on the machine finds the data port first.
    const int thief = ConnectFrom(p.listen, port, p.stranger);
    // The kernel completes a TCP connection before the helper accepts it, so connecting works even
    // for the wrong address. The refusal shows only when the helper closes the connection.
    ASSERT_GE(thief, 0);
    EXPECT_TRUE(ClosedByPeer(thief));
    ::close(thief);
    EXPECT_TRUE(h.WaitLine("refused data connection from " + p.stranger)) << h.Out().toStdString();

    // The stranger must not have used up the data port: the real client connects to the same one
    // afterwards.
    const int data = ConnectFrom(p.listen, port, p.peer);
    ASSERT_GE(data, 0);
    ASSERT_EQ(ftp.Command("STOR raw.PCM"), 150);
    ASSERT_EQ(::send(data, "12345", 5, MSG_NOSIGNAL), 5);
    ::close(data);
    // Closing the data connection is what marks the end of the file. The 226 is the second reply
    // to STOR and so is fetched without a new command.
    EXPECT_EQ(ftp.Reply(), 226);
    // The count of 1 has been reached by now, yet the open session still gets its answer to QUIT.
    EXPECT_EQ(ftp.Command("QUIT"), 221);
    ASSERT_TRUE(h.Finished());
    EXPECT_EQ(vtest::ReadFileBytes(p.folder + "/raw.PCM"), "12345");
}

TEST(VmBackup, CommandsOutsideTheSubsetAreRefused)
{
    Place p;
    Helper h;
    ASSERT_TRUE(h.Start(Args(p, 1))) << h.Out().toStdString();
    RawFtp ftp(p.listen, p.peer);
    ASSERT_TRUE(ftp.Connect());
    // The rows run in one session and depend on their order. The first STOR is refused with 530
    // because nobody has logged in, and PASS gives 503 because no USER came before it. The STOR
    // near the end is past the login and gives 425, as no data connection was prepared.
    const struct {
        const char* command;
        int code;
    } cases[] = {
        {"STOR early.PCM", 530},
        {"PASS x", 503},
        {"SYST", 215},
        {"FEAT", 211},
        {"USER pbx", 331},
        {"PASS secret", 230},
        {"TYPE I", 200},
        {"TYPE E", 504},
        {"MODE S", 200},
        {"STRU F", 200},
        {"PWD", 257},
        {"CWD /", 250},
        {"CWD /tmp", 550},
        {"CWD ..", 550},
        {"CDUP", 550},
        {"RETR V0001.PCM", 502},
        {"LIST", 502},
        {"NLST", 502},
        {"DELE V0001.PCM", 502},
        {"MKD x", 502},
        {"RNFR a", 502},
        {"APPE a", 502},
        {"PORT 127,0,0,1,4,1", 502},
        {"EPSV", 502},
        {"STOR nopasv.PCM", 425},
        {"NOOP", 200},
        {"HELLO", 502},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ftp.Command(c.command), c.code) << c.command << ": " << ftp.Text().toStdString();
    EXPECT_EQ(ftp.Command(QString(2000, 'A')), 500); // a line too long ends the session
    // A 0 here means that no further reply came.
    EXPECT_EQ(ftp.Reply(), 0);
    // Nothing was stored, so the count is never reached and the helper has to be told to end.
    h.Terminate();
    ASSERT_TRUE(h.Finished());
    EXPECT_TRUE(QDir(p.folder).isEmpty());
}

TEST(VmBackup, AnIdleRunEndsAtItsTimeLimit)
{
    Place p;
    Helper h;
    // The limit may be a fraction. The count of 5 is never reached, as nobody connects, so only
    // the time limit can end this run.
    ASSERT_TRUE(h.Start(Args(p, 5, {"--idle-limit", "0.3"}))) << h.Out().toStdString();
    ASSERT_TRUE(h.Finished()) << h.Out().toStdString();
    EXPECT_EQ(h.ExitCode(), 0);
    EXPECT_TRUE(h.Has("finished 0 time limit")) << h.Out().toStdString();
}

// The bytes the helper holds in files of `folder` that it has open (its
// unfinished upload has no name there, so it is found through /proc).
qint64 BytesHeldIn(qint64 pid, const QString& folder)
{
    // Stays -1 when no such file is open, which differs from the 0 of a file that is open but
    // still empty.
    qint64 most = -1;
    const QString fds = QString("/proc/%1/fd").arg(pid);
    // QDir::System is needed: without it Qt leaves out broken links, and the link of an open file
    // that has no name counts as one.
    for (const QString& fd : QDir(fds).entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot)) {
        char target[4096];
        const ssize_t n = ::readlink(QFile::encodeName(fds + "/" + fd).constData(), target, sizeof target);
        // readlink writes no final NUL, so the length has to be passed on. For a file without a
        // name the kernel adds a note behind the path, which is why only the beginning is
        // compared.
        if (n <= 0 || !QFile::decodeName(QByteArray(target, n)).startsWith(folder + "/"))
            continue;
        // Here stat is right and lstat would not be: it follows the link in /proc to the open file
        // itself, even one without a name, and gives its size.
        struct stat st { };
        if (::stat(QFile::encodeName(fds + "/" + fd).constData(), &st) == 0)
            most = std::max<qint64>(most, st.st_size);
    }
    return most;
}

TEST(VmBackup, EndedMidUploadItLeavesNoPartOfTheFile)
{
    const struct {
        const char* what;
        bool kill;
    } cases[] = {{"terminated", false}, {"killed", true}};
    for (const auto& c : cases) {
        Place p;
        Helper h;
        ASSERT_TRUE(h.Start(Args(p, 1))) << h.Out().toStdString();
        RawFtp ftp(p.listen, p.peer);
        const quint16 port = LoggedInWithDataPort(ftp);
        ASSERT_NE(port, 0) << ftp.Text().toStdString();
        const int data = ConnectFrom(p.listen, port, p.peer);
        ASSERT_GE(data, 0);
        ASSERT_EQ(ftp.Command("STOR half.PCM"), 150);
        const QByteArray half = RandomBytes(4096);
        ASSERT_EQ(::send(data, half.constData(), size_t(half.size()), MSG_NOSIGNAL), half.size());
        // Waits until all 4096 bytes are in the helper's file. Ended any sooner, it might have
        // written nothing yet, and the test would show nothing. The data connection stays open, so
        // the upload is still unfinished.
        ASSERT_TRUE(vtest::WaitUntil([&] { return BytesHeldIn(h.Pid(), p.folder) == half.size(); }))
            << c.what;
        if (c.kill)
            h.Kill();
        else
            h.Terminate();
        ASSERT_TRUE(h.Finished()) << h.Out().toStdString();
        ::close(data);
        // A killed process can neither write a last line nor return a status, so these two checks
        // are for the terminated one.
        if (!c.kill) {
            EXPECT_EQ(h.ExitCode(), 0);
            EXPECT_TRUE(h.Has("finished 0 terminated")) << h.Out().toStdString();
        }
        EXPECT_FALSE(QFileInfo::exists(p.folder + "/half.PCM")) << c.what;
        // Whatever a killed run could not clean, the next one does.
        Helper next;
        // The same folder, address and port are used again, so this also shows that the ended run
        // has let go of them.
        ASSERT_TRUE(next.Start(Args(p, 1))) << next.Out().toStdString();
        EXPECT_EQ(QDir(p.folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
                  QStringList())
            << c.what;
    }
}

TEST(VmBackup, TheOldQuotedCommandLineIsAccepted)
{
    // "/" and quotes as the command line has always written them; no peer
    // given, so loopback addresses may send.
    Place p;
    const QString data = Local(vtest::MakeTempFolder("upload"), "data", "quoted");
    Helper h;
    // The folder goes in as /"..." and must come out without the slash and the quotes; the other
    // three lose their quotes.
    ASSERT_TRUE(h.Start({"/\"" + p.folder + "\"", "\"6779\"", "\"1\"", "\"LOC\"", "--listen", p.listen}))
        << h.Out().toStdString();
    // The sender is the address that other tests see refused. Without --peer it is let in.
    EXPECT_EQ(FtpUpload(p.listen, p.stranger, {"q.PCM=" + data}), QStringList{"q.PCM 226"});
    ASSERT_TRUE(h.Finished());
    EXPECT_EQ(h.ExitCode(), 0);
    EXPECT_EQ(vtest::ReadFileBytes(p.folder + "/q.PCM"), "quoted");
}

TEST(VmBackup, AWrongCommandLineOrABusyPortEndsIt)
{
    Place p;
    Helper first;
    ASSERT_TRUE(first.Start(Args(p, 1)));
    // Status 2 stands for a wrong command line, 3 for a port that cannot be had. 65536 is one more
    // than the highest port. The last row is the very command line of the first run, so it fails
    // only because that run holds the address and port.
    const struct {
        const char* what;
        QStringList args;
        int exitCode;
    } cases[] = {
        {"no arguments", {}, 2},
        {"three arguments", {p.folder, "6779", "1"}, 2},
        {"port not a number", {p.folder, "ftp", "1", "ENG"}, 2},
        {"port too large", {p.folder, "65536", "1", "ENG"}, 2},
        {"negative count", {p.folder, "6779", "-1", "ENG"}, 2},
        {"empty folder", {"/\"\"", "6779", "1", "ENG"}, 2},
        {"peer not an address", Args(p, 1, {"--peer", "pbx.example"}), 2},
        {"unknown option", Args(p, 1, {"--verbose"}), 2},
        {"idle limit zero", Args(p, 1, {"--idle-limit", "0"}), 2},
        {"port held by another run", Args(p, 1), 3},
    };
    for (const auto& c : cases) {
        Helper h;
        // Start returns true here when the child has ended; one that kept running would fail after
        // 10 s.
        ASSERT_TRUE(h.Start(c.args, false)) << c.what;
        EXPECT_EQ(h.ExitCode(), c.exitCode) << c.what << "\n" << h.Out().toStdString();
        EXPECT_FALSE(h.Has("window Backup FTP Server")) << c.what;
    }
    // The first run is still there and still works.
    const QString data = Local(vtest::MakeTempFolder("upload"), "data", "x");
    EXPECT_EQ(FtpUpload(p.listen, p.peer, {"x.PCM=" + data}), QStringList{"x.PCM 226"});
    EXPECT_TRUE(first.Finished());
}

TEST(VmBackup, WindowRender)
{
    const QString dir = vtest::BuildDir() + "/renders";
    QDir().mkpath(dir);
    const QString png = dir + "/vmbackup_window.png";
    // A picture left by an earlier run would otherwise let the checks below pass.
    QFile::remove(png);
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("QT_QPA_PLATFORM", "offscreen");
    p.setProcessEnvironment(env);
    p.start(vtest::BuildDir() + "/tests/render_backup_window", {png});
    ASSERT_TRUE(p.waitForFinished(30000));
    // The render program ends with 2 when no file is named and with 1 when the picture could not
    // be saved.
    EXPECT_EQ(p.exitCode(), 0) << p.readAllStandardError().toStdString();
    const QByteArray bytes = vtest::ReadFileBytes(png);
    ASSERT_GT(bytes.size(), 1000);
    // The first four bytes of the PNG signature. The hex escape ends before the P, which is no hex
    // digit.
    EXPECT_TRUE(bytes.startsWith("\x89PNG"));
}

} // namespace
