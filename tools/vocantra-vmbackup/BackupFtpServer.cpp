#include "BackupFtpServer.h"

#include "BackupFtpSession.h"
#include "UploadFile.h"
#include "platform/AppPaths.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTcpServer>
#include <QTcpSocket>

#include <sys/stat.h>
#include <unistd.h>

namespace vmbackup {

namespace {
// How long the sessions may take to say goodbye once the run ends.
constexpr int kGoodbyeMs = 3000;

bool IsPlainName(const QString& name)
{
    for (const QChar c : name)
        if (c.unicode() < 0x20 || c.unicode() == 0x7f)
            return false;
    return !name.isEmpty();
}
} // namespace

BackupFtpServer::BackupFtpServer(const BackupOptions& options, QObject* parent)
    : QObject(parent), m_options(options)
{
    m_idle.setSingleShot(true);
    m_idle.setInterval(m_options.idleLimitMs);
    connect(&m_idle, &QTimer::timeout, this, [this] { Stop("time limit"); });
    m_grace.setSingleShot(true);
    m_grace.setInterval(kGoodbyeMs);
    connect(&m_grace, &QTimer::timeout, this, [this] {
        const QList<BackupFtpSession*> sessions = m_sessions;
        for (BackupFtpSession* s : sessions)
            s->Abort();
    });
}

BackupFtpServer::~BackupFtpServer()
{
    // Sessions are children: they go with us, dropping what they hold.
}

bool BackupFtpServer::Start(QString* error)
{
    if (!vplat::MakePrivateFolder(m_options.folder)) {
        *error = "cannot make the backup folder " + m_options.folder;
        return false;
    }
    m_root = QFileInfo(m_options.folder).canonicalFilePath();
    m_listener = new QTcpServer(this);
    m_listener->setMaxPendingConnections(kMaxSessions);
    if (!m_listener->listen(m_options.listen, m_options.port)) {
        *error = QString("cannot listen on %1 port %2: %3")
                     .arg(m_options.listen.toString())
                     .arg(m_options.port)
                     .arg(m_listener->errorString());
        return false;
    }
    connect(m_listener, &QTcpServer::newConnection, this, &BackupFtpServer::OnNewConnection);
    // Only now that the port is ours: a second helper started by mistake
    // fails above and never touches this run's files.
    RemoveStaleParts();
    m_idle.start();
    return true;
}

QHostAddress BackupFtpServer::ListenAddress() const
{
    return m_listener ? m_listener->serverAddress() : QHostAddress();
}

quint16 BackupFtpServer::Port() const
{
    return m_listener ? m_listener->serverPort() : 0;
}

bool BackupFtpServer::IsAllowedPeer(const QHostAddress& a) const
{
    bool ok = false;
    const quint32 v4 = a.toIPv4Address(&ok);
    if (!ok)
        return false;
    if (m_options.peers.isEmpty())
        return (v4 >> 24) == 127;
    for (const QHostAddress& p : m_options.peers)
        if (p.toIPv4Address() == v4)
            return true;
    return false;
}

QString BackupFtpServer::UploadPath(const QString& name) const
{
    if (!IsPlainName(name))
        return {};
    QString rel = name;
    while (rel.startsWith('/'))
        rel.remove(0, 1); // "/x" names x in the served root
    const QString path = QDir::cleanPath(m_root + "/" + rel);
    // Inside the folder with links resolved, directly in it (no subfolder,
    // not the folder itself), and nothing but a plain file in the way.
    if (!vplat::IsInsideFolder(m_root, path) || QFileInfo(path).absolutePath() != m_root)
        return {};
    struct stat st { };
    if (::lstat(QFile::encodeName(path).constData(), &st) == 0 && !S_ISREG(st.st_mode))
        return {};
    return path;
}

void BackupFtpServer::NoteActivity()
{
    if (!m_stopping)
        m_idle.start();
}

void BackupFtpServer::NoteStored(const QString& name, qint64 bytes)
{
    ++m_stored;
    emit stored(name, bytes);
    if (m_options.count > 0 && m_stored >= m_options.count)
        Stop("count");
}

void BackupFtpServer::NoteRefused(const QString& what)
{
    emit refused(what);
}

void BackupFtpServer::OnNewConnection()
{
    while (QTcpSocket* c = m_listener->nextPendingConnection()) {
        const QHostAddress from = c->peerAddress();
        const bool allowed = IsAllowedPeer(from);
        QString why;
        if (!allowed)
            why = "Not served to this address";
        else if (m_stopping)
            why = "Backup finished";
        else if (m_sessions.size() >= kMaxSessions)
            why = "Too many connections";
        if (!why.isEmpty()) {
            if (!allowed)
                NoteRefused("connection from " + from.toString());
            connect(c, &QTcpSocket::disconnected, c, &QObject::deleteLater);
            c->write(("421 " + why + "\r\n").toUtf8());
            c->disconnectFromHost();
            continue;
        }
        NoteActivity();
        auto* s = new BackupFtpSession(this, c);
        m_sessions.append(s);
        connect(s, &BackupFtpSession::ended, this, &BackupFtpServer::OnSessionEnded, Qt::QueuedConnection);
    }
}

void BackupFtpServer::OnSessionEnded(BackupFtpSession* s)
{
    m_sessions.removeOne(s);
    s->deleteLater();
    FinishWhenIdle();
}

void BackupFtpServer::Stop(const QString& reason)
{
    if (m_stopping)
        return;
    m_stopping = true;
    m_reason = reason;
    m_idle.stop();
    if (m_listener)
        m_listener->close();
    // At the count the client gets to say QUIT itself; otherwise it is told.
    if (reason != "count") {
        const QList<BackupFtpSession*> sessions = m_sessions;
        for (BackupFtpSession* s : sessions)
            s->Close421("Backup stopped (" + reason + ")");
    }
    m_grace.start();
    FinishWhenIdle();
}

void BackupFtpServer::FinishWhenIdle()
{
    if (!m_stopping || !m_sessions.isEmpty() || m_finished)
        return;
    m_finished = true;
    m_grace.stop();
    // Queued: whoever stopped us finishes its own step first.
    QMetaObject::invokeMethod(
        this, [this] { emit finished(m_stored, m_reason); }, Qt::QueuedConnection);
}

void BackupFtpServer::RemoveStaleParts()
{
    // A run that was killed where files cannot be made unnamed leaves its
    // hidden temporary files behind.
    QDir dir(m_root);
    const QStringList parts = dir.entryList({QString(UploadFile::kPartPrefix) + "*.part"},
                                            QDir::Files | QDir::Hidden | QDir::System | QDir::NoSymLinks);
    for (const QString& p : parts) {
        const QString path = dir.filePath(p);
        struct stat st { };
        if (::lstat(QFile::encodeName(path).constData(), &st) == 0 && S_ISREG(st.st_mode)
            && st.st_uid == ::geteuid())
            QFile::remove(path);
    }
}

} // namespace vmbackup
