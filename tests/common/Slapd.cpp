/*
 * Runs a private slapd for one test, and separately a listener that misbehaves on purpose. Start
 * makes the certificates, writes the configuration and the LDIF, fills the database with slapadd
 * and then launches slapd; the order matters because later steps read the files of earlier ones.
 * The trusted CA is made once and shared by the whole process, while folder, database and ports
 * belong to one attempt. What the tools print for an instance gathers in its log, which Log()
 * joins with slapd's own file. BadLdapPeer has one thread that accepts connections until the
 * destructor stops it.
 */
#include "common/Slapd.h"

#include "common/Coturn.h"
#include "common/TestEnv.h"

#include <QDir>
#include <QFile>
#include <arpa/inet.h>
#include <csignal>
#include <cstdlib>
#include <netinet/in.h>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace vtest {
namespace {

// Runs a tool to its end; its output goes to log.
bool Run(const QString& program, const QStringList& args, QString& log,
         const QByteArray& input = QByteArray())
{
    QProcess p;
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(program, args);
    if (!p.waitForStarted(10000)) {
        log += program + " did not start\n";
        return false;
    }
    // Closing the write channel gives the tool an end of file, so one that reads its standard
    // input can't wait there for more.
    p.write(input);
    p.closeWriteChannel();
    const bool done = p.waitForFinished(60000);
    log += QString::fromUtf8(p.readAll());
    if (!done)
        p.kill();
    // A crash, a time-out and a non-zero exit code all count as failure; the output is in log by
    // then in each case.
    return done && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

bool Connectable(uint16_t port)
{
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(port);
    const bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
    close(fd);
    return ok;
}

void WriteText(const QString& path, const QString& text)
{
    WriteFileBytes(path, text.toUtf8());
}

// A key and a certificate from a template; self-signed without a CA.
bool MakeCert(const QString& dir, const QString& name, const QString& tmpl, const TestCa* ca, QString& log)
{
    // tmpl must end with a newline, because the expiry line is appended straight to it. For name
    // "server" the results are server.key, server.crt and server.tmpl in dir.
    const QString key = dir + "/" + name + ".key", cert = dir + "/" + name + ".crt",
                  t = dir + "/" + name + ".tmpl";
    WriteText(t, tmpl + "expiration_days = 3\n");
    if (!Run("certtool", {"--generate-privkey", "--key-type=ecdsa", "--outfile", key}, log))
        return false;
    QStringList args{"--load-privkey", key, "--template", t, "--outfile", cert};
    if (ca)
        args = QStringList{"--generate-certificate", "--load-ca-certificate", ca->certFile,
                           "--load-ca-privkey", ca->keyFile}
            + args;
    else
        args.prepend("--generate-self-signed");
    return Run("certtool", args, log);
}

TestCa MakeCa(const QString& hint, QString& log)
{
    // On failure certFile and keyFile stay empty although folder is set, so callers test certFile
    // to learn whether the CA exists.
    TestCa ca;
    ca.folder = MakeTempFolder(hint);
    if (MakeCert(ca.folder, "ca", "cn = \"Vocantra test CA " + hint + "\"\nca\ncert_signing_key\n", nullptr,
                 log)) {
        ca.certFile = ca.folder + "/ca.crt";
        ca.keyFile = ca.folder + "/ca.key";
    }
    return ca;
}

} // namespace

const TestCa& ProcessTestCa()
{
    // log comes before ca because MakeCa writes to it while ca is initialised. The result is kept
    // even when certtool failed, so later calls don't try again.
    static QString log;
    static const TestCa ca = MakeCa("testca", log);
    return ca;
}

void TrustTestCa()
{
    ::setenv("LDAPTLS_CACERT", QFile::encodeName(ProcessTestCa().certFile).constData(), 1);
}

Slapd::Slapd(const Options& options)
{
    // A port taken between the probe and slapd's bind: try other ports.
    for (int attempt = 0; attempt < 3 && !started; ++attempt)
        started = Start(options);
}

bool Slapd::Start(const Options& options)
{
    // Each attempt begins with a new folder, so a retry never meets the database or log file of
    // the one before; log itself keeps growing across attempts.
    folder = MakeTempFolder("slapd");
    QDir().mkpath(folder + "/db");
    const TestCa& trusted = ProcessTestCa();
    TestCa other;
    // OtherCa signs with a second CA that LDAPTLS_CACERT does not name. OtherHost keeps the
    // trusted CA, so there only the host name is wrong.
    const TestCa* issuer = &trusted;
    if (options.cert == Cert::OtherCa) {
        other = MakeCa("otherca", log);
        issuer = &other;
    }
    const QString names = options.cert == Cert::OtherHost
        ? "dns_name = \"elsewhere.invalid\"\n"
        : "dns_name = \"localhost\"\nip_address = \"127.0.0.1\"\n";
    if (trusted.certFile.isEmpty() || issuer->certFile.isEmpty()
        || !MakeCert(folder, "server",
                     "cn = \"slapd\"\n" + names + "tls_www_server\nsigning_key\nencryption_key\n", issuer,
                     log))
        return false;

    const QString conf = folder + "/slapd.conf";
    // The multi-argument arg() replaces all places in one pass, so a percent sign in the folder's
    // path is not taken for another place. The anonymous-bind lines stand before "database" to
    // apply to the whole server. In the access rules the first match counts: userPassword serves
    // to log in but can't be read, the rest is readable.
    WriteText(conf,
              QString("include /etc/ldap/schema/core.schema\n"
                      "include /etc/ldap/schema/cosine.schema\n"
                      "include /etc/ldap/schema/inetorgperson.schema\n"
                      "modulepath /usr/lib/ldap\nmoduleload back_mdb\n"
                      "pidfile %1/slapd.pid\nargsfile %1/slapd.args\n"
                      "TLSCertificateFile %1/server.crt\nTLSCertificateKeyFile %1/server.key\n"
                      "%2"
                      "database mdb\nmaxsize 16777216\nsuffix \"%3\"\nrootdn \"%4\"\nrootpw %5\n"
                      "directory %1/db\n"
                      "access to attrs=userPassword by anonymous auth by * none\n"
                      "access to * by * read\n")
                  .arg(folder, options.allowAnonymous ? "" : "disallow bind_anon\nrequire authc\n", kBase,
                       kAdminDn, kAdminPassword));
    // The base entry comes first because slapadd wants a parent before its children, and its blank
    // line separates it from options.ldif. No ou=People entry is made here, so an LDIF with
    // SlapdPerson entries has to bring it first.
    const QByteArray ldif = QByteArray("dn: ") + kBase
        + "\nobjectClass: dcObject\nobjectClass: organization\no: Example\ndc: example\n\n" + options.ldif;
    WriteFileBytes(folder + "/data.ldif", ldif);
    if (!Run("slapadd", {"-f", conf, "-l", folder + "/data.ldif"}, log))
        return false;

    port = FreeUdpTcpPort();
    tlsPort = FreeUdpTcpPort();
    // -d keeps it in the foreground (ours to stop); 256 logs each
    // operation, into a file: a pipe nobody reads would stall it.
    const QString logFile = folder + "/slapd.log";
    m_proc.setProcessChannelMode(QProcess::MergedChannels);
    m_proc.setStandardOutputFile(logFile);
    // A test killed midway (a time-out) takes its slapd with it.
    m_proc.setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGTERM); });
    m_proc.start("slapd",
                 {"-f", conf, "-d", "256", "-h",
                  QString("ldap://127.0.0.1:%1/ ldaps://127.0.0.1:%2/").arg(port).arg(tlsPort)});
    if (!m_proc.waitForStarted(10000))
        return false;
    // Ready once both ports take connections: slapd says "slapd starting"
    // a moment before its listeners listen. waitForFinished is the pause,
    // and ends it early when slapd gives up (a port taken meanwhile).
    for (int i = 0; i < 500; ++i) {
        // The log text shows that this slapd got as far as starting; a connection alone could be
        // answered by another process holding the port. With pauses of 20 ms, 500 rounds give it
        // about 10 seconds.
        if (ReadFileBytes(logFile).contains("slapd starting") && Connectable(port) && Connectable(tlsPort))
            return true;
        if (m_proc.waitForFinished(20))
            break;
    }
    // The next attempt changes folder, and Log() reads only the current one, so this attempt's
    // messages are copied now. Waiting after the kill leaves m_proc free to be started again.
    log += QString::fromUtf8(ReadFileBytes(logFile));
    m_proc.kill();
    m_proc.waitForFinished(5000);
    return false;
}

QString Slapd::Log() const
{
    return log + QString::fromUtf8(ReadFileBytes(folder + "/slapd.log"));
}

Slapd::~Slapd()
{
    // SIGTERM comes first so that slapd can close its database; SIGKILL follows if it is still
    // there after 10 seconds. After a failed Start nothing runs and this is skipped.
    if (m_proc.state() != QProcess::NotRunning) {
        m_proc.terminate();
        if (!m_proc.waitForFinished(10000)) {
            m_proc.kill();
            m_proc.waitForFinished(5000);
        }
    }
}

QByteArray SlapdPerson(const char* rdn, const QByteArray& cn, const char* more)
{
    // The double colon marks a base64 value in LDIF, so names with non-ASCII letters or leading
    // blanks survive. A comma must be escaped in rdn but not in cn: "Doe\, Jane" goes with "Doe,
    // Jane". Lines in more need their own newline; the last newline here makes the blank line that
    // ends the entry.
    return QByteArray("dn:: ") + (QByteArray("cn=") + rdn + ",ou=People,dc=example,dc=org").toBase64()
        + "\nobjectClass: inetOrgPerson\ncn:: " + cn.toBase64() + "\nsn: x\n" + more + "\n";
}

BadLdapPeer::BadLdapPeer(Kind kind) : m_kind(kind)
{
    // Port 0 lets the kernel choose, and getsockname tells which port it was. The thread starts
    // last because Serve uses m_listen; a client may connect as soon as the constructor returns,
    // since the backlog holds it until accept.
    m_listen = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(m_listen, reinterpret_cast<sockaddr*>(&a), sizeof a);
    listen(m_listen, 8);
    socklen_t l = sizeof a;
    getsockname(m_listen, reinterpret_cast<sockaddr*>(&a), &l);
    port = ntohs(a.sin_port);
    m_thread = std::thread([this] { Serve(); });
}

BadLdapPeer::~BadLdapPeer()
{
    // Serve fills m_held without a lock, so the sockets are closed only after the join. It sees
    // m_stop within about 50 ms, the time limit of its poll.
    m_stop = true;
    m_thread.join();
    for (int fd : m_held)
        close(fd);
    close(m_listen);
}

void BadLdapPeer::Serve()
{
    while (!m_stop) {
        pollfd p{m_listen, POLLIN, 0};
        if (poll(&p, 1, 50) <= 0)
            continue;
        const int fd = accept(m_listen, nullptr, nullptr);
        if (fd < 0)
            continue;
        if (m_kind == Closes) {
            close(fd);
            continue;
        }
        if (m_kind == Nonsense) {
            const char junk[] = "\x30\x84\xff\xff\xff\xffHTTP/1.0 400 nonsense\r\n\r\n";
            (void)!write(fd, junk, sizeof junk);
        }
        // Silent and Nonsense connections stay open until the destructor, so the client meets
        // silence or junk and not an end of stream.
        m_held.push_back(fd);
    }
}

} // namespace vtest
