// The receive-only FTP server of the voice-mail backup (a subset of RFC
// 959): USER/PASS (any: the address check is the access control, the PBX
// brings no credentials we know), TYPE, MODE, STRU, PASV, STOR, PWD, CWD to
// the root only, NOOP, SYST, FEAT, QUIT. No active mode (PORT would make us
// connect out wherever a client says), nothing to read, list or delete.
//
// Only allowed peers reach it: the addresses given (--peer), or loopback
// when none is; a data connection must come from its control connection's
// address. An upload is written to an unnamed file in the folder and
// renamed into place when its data connection closes (UploadFile.h). Names
// are checked after resolving ".." and links; anything
// outside the folder, or in a subfolder, or an entry that is not a plain
// file, is refused with 553.
//
// Runs on the thread that owns it (the helper's main thread), driven by Qt's
// event loop.
#pragma once
#include "BackupOptions.h"

#include <QList>
#include <QObject>
#include <QTimer>

class QTcpServer;

namespace vmbackup {

class BackupFtpSession;

class BackupFtpServer : public QObject {
    Q_OBJECT
public:
    static constexpr int kMaxSessions = 4;
    explicit BackupFtpServer(const BackupOptions& options, QObject* parent = nullptr);
    ~BackupFtpServer() override;

    // Listens; false with the reason when the port cannot be had.
    bool Start(QString* error);
    QHostAddress ListenAddress() const;
    quint16 Port() const;
    int Stored() const { return m_stored; }
    bool Stopping() const { return m_stopping; }
    QString Root() const { return m_root; }

    bool IsAllowedPeer(const QHostAddress& a) const;
    // The file an upload named `name` goes to, or empty when it is refused.
    QString UploadPath(const QString& name) const;

    // Called by the sessions.
    void NoteActivity();
    void NoteStored(const QString& name, qint64 bytes);
    void NoteRefused(const QString& what);

public slots:
    // Ends the run: no new connections; reason "count" lets the sessions say
    // goodbye (a few seconds at most), any other closes them at once.
    void Stop(const QString& reason);

signals:
    void stored(const QString& name, qint64 bytes);
    void refused(const QString& what);
    void finished(int stored, const QString& reason);

private:
    void OnNewConnection();
    void OnSessionEnded(BackupFtpSession* s);
    void FinishWhenIdle();
    void RemoveStaleParts();

    BackupOptions m_options;
    QString m_root; // the folder, links resolved
    QTcpServer* m_listener = nullptr;
    QList<BackupFtpSession*> m_sessions;
    QTimer m_idle;
    QTimer m_grace;
    int m_stored = 0;
    bool m_stopping = false;
    bool m_finished = false;
    QString m_reason;
};

} // namespace vmbackup
