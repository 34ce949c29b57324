/*
 * Runs one FTP control connection as a line-driven state machine. Bytes gather in m_line,
 * OnControlReadable cuts them into commands and Handle answers them. PASV opens a listener, the
 * connection it accepts becomes m_data, and STOR creates m_upload, which OnDataReadable fills
 * until the peer closes the data connection. FinishUpload then commits the file and takes up the
 * command loop again. A set m_upload is what holds commands back, so code that clears it while the
 * session goes on must call OnControlReadable afterwards.
 */
#include "BackupFtpSession.h"

#include "BackupFtpServer.h"
#include "UploadFile.h"

#include <QStringDecoder>
#include <QTcpServer>
#include <QTcpSocket>

namespace vmbackup {

namespace {
constexpr qsizetype kMaxLine = 1024;         // RFC 959 lines are short; a longer one is not FTP
constexpr qint64 kSocketBuffer = 256 * 1024; // what Qt may hold for us before we read
constexpr qint64 kChunk = 64 * 1024;

const QByteArrayList kNotServed = {"RETR", "LIST", "NLST", "DELE", "RMD",  "XRMD", "MKD",
                                   "XMKD", "RNFR", "RNTO", "APPE", "STOU", "SIZE", "MDTM"};
// Commands a client may give before logging in.
const QByteArrayList kBeforeLogin = {"USER", "PASS", "QUIT", "NOOP", "SYST", "FEAT"};

// Compares as IPv4 numbers, so a plain IPv4 address equals its IPv4-mapped IPv6 form. An address
// with no IPv4 value matches nothing, not even itself.
bool SamePeer(const QHostAddress& a, const QHostAddress& b)
{
    bool okA = false, okB = false;
    const quint32 va = a.toIPv4Address(&okA);
    const quint32 vb = b.toIPv4Address(&okB);
    return okA && okB && va == vb;
}
} // namespace

// The control socket becomes a child and is destroyed with the session. The peer address is copied
// now because Qt no longer reports it after a disconnect.
BackupFtpSession::BackupFtpSession(BackupFtpServer* server, QTcpSocket* control)
    : QObject(server), m_server(server), m_control(control), m_peer(control->peerAddress())
{
    m_control->setParent(this);
    // Nobody reads this socket during an upload; the limit makes Qt stop taking bytes then, so a
    // busy client is slowed by TCP instead of filling memory.
    m_control->setReadBufferSize(kSocketBuffer);
    connect(m_control, &QTcpSocket::readyRead, this, &BackupFtpSession::OnControlReadable);
    connect(m_control, &QTcpSocket::disconnected, this, &BackupFtpSession::End);
    Reply(220, "Backup FTP Server ready");
}

// Defined here because the unique_ptr member needs UploadFile as a complete type, and the header
// only declares it.
BackupFtpSession::~BackupFtpSession()
{
    DropUpload();
}

void BackupFtpSession::Reply(int code, const QString& text)
{
    m_control->write(QString("%1 %2\r\n").arg(code).arg(text).toUtf8());
}

void BackupFtpSession::CloseControl()
{
    // Set before disconnecting: that call can emit disconnected at once, and the command loop
    // tests this flag before it takes another line.
    m_closing = true;
    // Pending replies are written before the connection closes.
    m_control->disconnectFromHost();
}

void BackupFtpSession::Close421(const QString& text)
{
    if (m_closing)
        return;
    DropUpload();
    Reply(421, text);
    CloseControl();
}

void BackupFtpSession::Abort()
{
    m_control->abort();
    // abort() may already have run End through the disconnected signal; m_ended makes the second
    // pass harmless.
    End();
}

void BackupFtpSession::End()
{
    m_closing = true;
    DropUpload();
    if (!m_ended) {
        m_ended = true;
        emit ended(this);
    }
}

void BackupFtpSession::OnControlReadable()
{
    // While a file comes in, the next command waits (it stays in the socket).
    while (!m_closing && !m_upload) {
        const qsizetype eol = m_line.indexOf('\n');
        if (eol < 0) {
            if (m_line.size() > kMaxLine) {
                Reply(500, "Line too long");
                CloseControl();
                return;
            }
            // With 1000 bytes held, at most 26 more are read, so m_line never exceeds 1026 bytes
            // however long the client sends without a line end.
            const QByteArray more = m_control->read(kMaxLine + 2 - m_line.size());
            if (more.isEmpty())
                return;
            m_line += more;
            continue;
        }
        QByteArray line = m_line.left(eol);
        // The line must be gone before Handle runs, because Handle can re-enter this function: a
        // STOR whose data has already ended passes through Store and FinishUpload back to here,
        // and has to find the next command in front.
        m_line.remove(0, eol + 1);
        if (line.endsWith('\r'))
            line.chop(1);
        m_server->NoteActivity();
        const qsizetype space = line.indexOf(' ');
        const QByteArray verb = (space < 0 ? line : line.left(space)).toUpper();
        // Only the first space separates, so "stor a b.wav" gives the verb STOR and the argument
        // "a b.wav".
        const QByteArray rawArg = space < 0 ? QByteArray() : line.mid(space + 1);
        QStringDecoder utf8(QStringDecoder::Utf8);
        const QString arg = utf8(rawArg);
        if (utf8.hasError()) {
            Reply(501, "Arguments must be UTF-8");
            continue;
        }
        Handle(verb, arg);
    }
}

void BackupFtpSession::Handle(const QByteArray& verb, const QString& arg)
{
    // The order of these tests counts. QUIT is answered even before login or during a stop, while
    // other commands during a stop get 421 and end the session. A line that starts with a space
    // also has an empty verb.
    if (verb.isEmpty())
        return Reply(500, "Empty command");
    if (verb == "QUIT") {
        Reply(221, "Goodbye");
        return CloseControl();
    }
    if (m_server->Stopping())
        return Close421("Backup finished");
    if (!m_loggedIn && !kBeforeLogin.contains(verb))
        return Reply(530, "Log in with USER and PASS first");
    if (verb == "USER") {
        // A new USER logs the session out until PASS comes again; m_userGiven stays set for the
        // rest of the connection.
        m_userGiven = true;
        m_loggedIn = false;
        return Reply(331, "Send the password");
    }
    if (verb == "PASS") {
        if (!m_userGiven)
            return Reply(503, "Send USER first");
        m_loggedIn = true;
        return Reply(230, "Logged in");
    }
    if (verb == "NOOP")
        return Reply(200, "OK");
    if (verb == "SYST")
        return Reply(215, "UNIX Type: L8");
    if (verb == "FEAT")
        return Reply(211, "No extensions");
    if (verb == "TYPE") {
        const QString t = arg.trimmed().toUpper();
        if (t == "I" || t == "L 8")
            return Reply(200, "Type set to I");
        // Voice files are binary: an ASCII transfer is stored as it comes.
        if (t == "A" || t == "A N")
            return Reply(200, "Type A accepted; files are stored unchanged");
        return Reply(504, "Type not served");
    }
    if (verb == "MODE")
        return arg.trimmed().toUpper() == "S" ? Reply(200, "Mode S") : Reply(504, "Only stream mode");
    if (verb == "STRU")
        return arg.trimmed().toUpper() == "F" ? Reply(200, "Structure F") : Reply(504, "Only file structure");
    if (verb == "PWD" || verb == "XPWD")
        return Reply(257, "\"/\" is the only folder");
    if (verb == "CWD" || verb == "XCWD") {
        const QString to = arg.trimmed();
        if (to == "/" || to == "." || to == "./")
            return Reply(250, "Folder is /");
        return Reply(550, "Only the root folder is served");
    }
    if (verb == "CDUP" || verb == "XCUP")
        return Reply(550, "Only the root folder is served");
    if (verb == "ALLO")
        return Reply(202, "No storage allocation needed");
    if (verb == "PASV")
        return Pasv();
    if (verb == "STOR")
        return Store(arg);
    if (verb == "PORT" || verb == "EPRT" || verb == "EPSV")
        return Reply(502, "Only passive mode (PASV)");
    if (kNotServed.contains(verb))
        return Reply(502, "Not served: this server only receives files");
    Reply(502, "Command not implemented");
}

void BackupFtpSession::Pasv()
{
    bool ok = false;
    // Listening on the address the client already reached keeps the address in the 227 reply
    // consistent with the control connection.
    const QHostAddress local = m_control->localAddress();
    const quint32 v4 = local.toIPv4Address(&ok);
    if (!ok)
        return Reply(425, "No IPv4 address for passive mode");
    // A repeated PASV replaces the earlier listener and any data connection not yet used.
    ResetData();
    m_pasv = new QTcpServer(this);
    m_pasv->setMaxPendingConnections(1);
    if (!m_pasv->listen(QHostAddress(v4), 0)) {
        ResetData();
        return Reply(425, "Cannot open a data port");
    }
    connect(m_pasv, &QTcpServer::newConnection, this, &BackupFtpSession::OnDataConnection);
    const quint16 port = m_pasv->serverPort();
    // The port goes out as two bytes, high one first: 50000 becomes 195,80, since 195 * 256 + 80 =
    // 50000.
    Reply(227,
          QString("Entering Passive Mode (%1,%2,%3,%4,%5,%6)")
              .arg(v4 >> 24)
              .arg((v4 >> 16) & 0xff)
              .arg((v4 >> 8) & 0xff)
              .arg(v4 & 0xff)
              .arg(port >> 8)
              .arg(port & 0xff));
}

void BackupFtpSession::OnDataConnection()
{
    // m_pasv is tested on each pass because OnDataReadable below can fail a write, and ResetData
    // then clears it.
    while (QTcpSocket* d = m_pasv ? m_pasv->nextPendingConnection() : nullptr) {
        // The data port is open to anyone who finds it: only the control
        // connection's own address may send a file through it.
        if (!SamePeer(d->peerAddress(), m_peer) || m_data) {
            m_server->NoteRefused("data connection from " + d->peerAddress().toString());
            // The listener stays open after a stranger is turned away, so the real client can
            // still connect.
            d->abort();
            d->deleteLater();
            continue;
        }
        m_data = d;
        // Qt makes the accepted socket a child of the listener; moving it here keeps it
        // independent of the listener's life.
        m_data->setParent(this);
        m_data->setReadBufferSize(kSocketBuffer);
        connect(m_data, &QTcpSocket::readyRead, this, &BackupFtpSession::OnDataReadable);
        connect(m_data, &QTcpSocket::disconnected, this, &BackupFtpSession::OnDataClosed);
        // One data connection per PASV.
        m_pasv->close();
        // Bytes may have come before readyRead was connected. Without an upload this returns at
        // once and they wait in the socket for STOR.
        OnDataReadable();
    }
}

void BackupFtpSession::ResetData()
{
    // Each file comes on a data connection of its own, opened by a PASV.
    if (m_data)
        m_data->deleteLater();
    if (m_pasv)
        m_pasv->deleteLater();
    m_data = nullptr;
    m_pasv = nullptr;
    m_dataClosed = false;
}

void BackupFtpSession::Store(const QString& name)
{
    // Either the client has connected already, or the listener is still waiting for it; STOR may
    // come first.
    if (!m_data && !(m_pasv && m_pasv->isListening()))
        return Reply(425, "Use PASV first");
    const QString path = m_server->UploadPath(name);
    if (path.isEmpty()) {
        m_server->NoteRefused("name " + name);
        return Reply(553, "File name not allowed");
    }
    // Kept in a local until Open succeeds: a set m_upload would stop the command loop with no
    // transfer to end it.
    auto file = std::make_unique<UploadFile>();
    if (!file->Open(m_server->Root()))
        return Reply(451, "Cannot write in the backup folder");
    m_upload = std::move(file);
    m_uploadName = name;
    m_uploadPath = path;
    // The 150 must precede any data handling, which may already send the final 226 or 451.
    Reply(150, "Ready to receive " + name);
    OnDataReadable();
    // A small file can be sent and its connection closed before STOR is handled. No further signal
    // would come then, so the remembered close finishes the upload here.
    if (m_dataClosed)
        FinishUpload();
}

void BackupFtpSession::OnDataReadable()
{
    if (!m_upload || !m_data)
        return;
    while (m_data->bytesAvailable() > 0) {
        const QByteArray chunk = m_data->read(kChunk);
        if (!m_upload->Write(chunk.constData(), chunk.size())) {
            // m_upload has to be cleared before OnControlReadable, or its loop would not run.
            // m_data is null after ResetData, hence the immediate return.
            DropUpload();
            ResetData();
            Reply(451, "Cannot write in the backup folder");
            OnControlReadable();
            return;
        }
    }
    m_server->NoteActivity();
}

void BackupFtpSession::OnDataClosed()
{
    // m_data is kept, as unread bytes remain readable after the close; without an upload yet,
    // Store picks up the flag.
    m_dataClosed = true;
    if (m_upload)
        FinishUpload();
}

void BackupFtpSession::FinishUpload()
{
    OnDataReadable(); // what came with the close
    // A failed write in the call above has already dropped the upload and sent 451, so no second
    // reply may follow.
    if (!m_upload)
        return;
    // Taking the file out of m_upload lets commands run again; if it isn't committed, its
    // destructor removes it.
    std::unique_ptr<UploadFile> file = std::move(m_upload);
    ResetData();
    // The name is checked again at the last moment (the folder may have
    // changed meanwhile); the rename replaces whatever plain entry is there.
    const QString target = m_server->UploadPath(m_uploadName);
    if (target != m_uploadPath || !file->Commit(target)) {
        Reply(451, "Cannot store " + m_uploadName);
    } else {
        Reply(226, QString("Received %1 bytes").arg(file->Size()));
        m_server->NoteStored(m_uploadName, file->Size());
    }
    OnControlReadable(); // the commands that waited
}

void BackupFtpSession::DropUpload()
{
    m_upload.reset(); // the unfinished file goes with it
}

} // namespace vmbackup
