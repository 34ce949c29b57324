// One FTP control connection of the backup server, with its passive data
// listener, its data connection and the upload in progress. Commands are
// taken one at a time: while a file is being received the next command
// waits in the socket, as RFC 959 clients expect.
#pragma once
#include <QByteArray>
#include <QHostAddress>
#include <QObject>
#include <memory>

class QTcpServer;
class QTcpSocket;

namespace vmbackup {

class BackupFtpServer;
class UploadFile;

class BackupFtpSession : public QObject {
    Q_OBJECT
public:
    BackupFtpSession(BackupFtpServer* server, QTcpSocket* control);
    ~BackupFtpSession() override;

    // Says 421 with the text and closes (an upload in progress is dropped).
    void Close421(const QString& text);
    // Closes at once, without a word (a peer that no longer reads).
    void Abort();

signals:
    void ended(BackupFtpSession* self);

private:
    void OnControlReadable();
    void Handle(const QByteArray& verb, const QString& arg);
    void Reply(int code, const QString& text);
    void CloseControl();
    void End(); // the connection is gone: tells the server once

    void Pasv();
    void Store(const QString& name);
    void OnDataConnection();
    void OnDataReadable();
    void OnDataClosed();
    void FinishUpload();
    void DropUpload();
    void ResetData();

    BackupFtpServer* m_server;
    QTcpSocket* m_control;
    QHostAddress m_peer;
    QByteArray m_line;
    bool m_userGiven = false;
    bool m_loggedIn = false;
    bool m_closing = false;
    bool m_ended = false;

    QTcpServer* m_pasv = nullptr;
    QTcpSocket* m_data = nullptr;
    bool m_dataClosed = false;

    std::unique_ptr<UploadFile> m_upload;
    QString m_uploadName;
    QString m_uploadPath;
};

} // namespace vmbackup
