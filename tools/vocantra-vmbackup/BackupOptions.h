// The backup helper's command line. The terminal starts it with four fixed
// arguments, in this order: the backup folder, the port "6779", the number
// of voice files to expect and the language ("ENG" or "LOC"). Each may come
// in double quotes, and the folder also as /"folder" (the form the command
// line has always had). Options may follow:
//   --peer ADDR        an IPv4 address that may upload (repeatable); without
//                      it only loopback addresses may connect
//   --listen ADDR      the address to listen on (default: every IPv4 address
//                      when a peer is given, else 127.0.0.1)
//   --idle-limit SECS  end after this long without a command or data from an
//                      allowed peer (default 60; fractions allowed)
#pragma once
#include <QHostAddress>
#include <QList>
#include <QString>
#include <QStringList>
#include <optional>

namespace vmbackup {

struct BackupOptions {
    QString folder;      // absolute, cleaned
    quint16 port = 6779; // 0 picks a free port (announced on stdout)
    int count = 0;       // files to receive; 0 sets no count (the idle limit ends the run)
    QString language;    // "ENG", "LOC" or what the terminal passed
    QList<QHostAddress> peers;
    QHostAddress listen;
    int idleLimitMs = 60000;
};

// nullopt, with the reason in *error, when the command line is wrong.
std::optional<BackupOptions> ParseBackupOptions(const QStringList& args, QString* error);

QString BackupUsage();

} // namespace vmbackup
