// vocantra-vmbackup: the voice-mail backup helper. The terminal starts it
// with the backup folder, the port, the number of voice files and the
// language, then asks the PBX to upload the station's voice mails to this
// PC; the helper receives them by FTP into the folder and ends after the
// count, after a time without activity, or when the user closes its window.
// The terminal watches the process: it runs, and its window "Backup FTP
// Server" is up, from the "window" line on standard output until it ends.
#include "BackupFtpServer.h"
#include "BackupOptions.h"
#include "BackupWindow.h"
#include "platform/Trace.h"

#include <QApplication>
#include <QSocketNotifier>
#include <QTimer>

#include <csignal>
#include <cstdio>
#include <sys/socket.h>
#include <unistd.h>

namespace {

using namespace vmbackup;

constexpr int kBadCommandLine = 2, kCannotServe = 3;

void Announce(const QString& line)
{
    std::fputs((line + "\n").toUtf8().constData(), stdout);
    std::fflush(stdout);
}

int gSignalPipe[2] = {-1, -1};

void OnSignal(int)
{
    const char c = 1;
    [[maybe_unused]] const ssize_t n = ::write(gSignalPipe[1], &c, 1);
}

// SIGTERM and SIGINT end the run like the Stop button, so no temporary
// upload file is left behind.
void StopOnSignals(BackupFtpServer& server)
{
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, gSignalPipe) != 0)
        return;
    auto* n = new QSocketNotifier(gSignalPipe[0], QSocketNotifier::Read, &server);
    QObject::connect(n, &QSocketNotifier::activated, &server, [&server] {
        char c;
        [[maybe_unused]] const ssize_t r = ::read(gSignalPipe[0], &c, 1);
        server.Stop("terminated");
    });
    struct sigaction sa { };
    sa.sa_handler = OnSignal;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_RESTART;
    ::sigaction(SIGTERM, &sa, nullptr);
    ::sigaction(SIGINT, &sa, nullptr);
}

QString PeersText(const BackupOptions& o)
{
    if (o.peers.isEmpty())
        return "this computer only (loopback)";
    QStringList list;
    for (const QHostAddress& a : o.peers)
        list << a.toString();
    return list.join(", ");
}

} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    app.setApplicationName("vocantra-vmbackup");
    app.setQuitOnLastWindowClosed(false); // the server ends the run, once it has said goodbye
    vplat::SetTraceSink([](const std::string& l) { std::fprintf(stderr, "%s\n", l.c_str()); });

    const QStringList args = app.arguments().mid(1);
    if (args.contains("--help")) {
        std::fputs(BackupUsage().toUtf8().constData(), stdout);
        return 0;
    }
    QString error;
    const auto options = ParseBackupOptions(args, &error);
    if (!options) {
        std::fprintf(stderr, "vocantra-vmbackup: %s\n%s", error.toUtf8().constData(),
                     BackupUsage().toUtf8().constData());
        return kBadCommandLine;
    }

    BackupFtpServer server(*options);
    if (!server.Start(&error)) {
        std::fprintf(stderr, "vocantra-vmbackup: %s\n", error.toUtf8().constData());
        return kCannotServe;
    }
    StopOnSignals(server);
    Announce(QString("listening %1 %2").arg(server.ListenAddress().toString()).arg(server.Port()));

    BackupWindow window(server.Root(),
                        QString("%1 port %2").arg(server.ListenAddress().toString()).arg(server.Port()),
                        PeersText(*options), options->count);
    QObject::connect(&window, &BackupWindow::stopRequested, &server, [&server] { server.Stop("closed"); });
    QObject::connect(&server, &BackupFtpServer::stored, &window, [&](const QString& name, qint64 bytes) {
        Announce(QString("stored %1 %2").arg(bytes).arg(name));
        window.ShowStored(server.Stored(), name);
    });
    QObject::connect(&server, &BackupFtpServer::refused, &window,
                     [](const QString& what) { Announce("refused " + what); });
    QObject::connect(&server, &BackupFtpServer::finished, &app, [&](int stored, const QString& reason) {
        Announce(QString("finished %1 %2").arg(stored).arg(reason));
        window.ShowFinished(reason);
        QTimer::singleShot(0, &app, &QApplication::quit);
    });
    window.show();
    Announce(QString("window %1").arg(kWindowTitle));
    return app.exec();
}
