/*
 * Turns the argument list into a BackupOptions value, or into a reason for refusing it. The four
 * fixed arguments are read by position, then the rest is walked as option and value pairs. Parsing
 * stops at the first error, and the listen address is settled last because its default depends on
 * the peers.
 */
#include "BackupOptions.h"

#include <QDir>
#include <QFileInfo>

namespace vmbackup {
namespace {

// One pair of double quotes around an argument is the old command line's
// quoting, not part of the value.
QString Unquoted(QString s)
{
    // The size test keeps a lone quote character as it is, since it would count as both start and
    // end. A pair with nothing between gives an empty string.
    if (s.size() >= 2 && s.startsWith('"') && s.endsWith('"'))
        return s.mid(1, s.size() - 2);
    return s;
}

QString FolderArgument(const QString& arg)
{
    QString s = arg;
    // Only a slash directly followed by a quote is dropped, so an ordinary absolute path keeps its
    // leading slash.
    if (s.startsWith(QLatin1String("/\"")))
        s.remove(0, 1); // the switch character in front of the quoted folder
    s = Unquoted(s);
    if (s.isEmpty())
        return {};
    // A relative folder is resolved against the current directory, and "." and ".." parts are
    // folded as text, without looking at links.
    return QDir::cleanPath(QFileInfo(s).absoluteFilePath());
}

std::optional<QHostAddress> Ipv4(const QString& text)
{
    QHostAddress a;
    if (!a.setAddress(text) || a.protocol() != QAbstractSocket::IPv4Protocol)
        return std::nullopt;
    return a;
}

} // namespace

std::optional<BackupOptions> ParseBackupOptions(const QStringList& args, QString* error)
{
    auto fail = [&](const QString& why) -> std::optional<BackupOptions> {
        // The caller may pass null when it doesn't want the reason.
        if (error)
            *error = why;
        return std::nullopt;
    };
    if (args.size() < 4)
        return fail("four arguments are needed: folder, port, count and language");
    BackupOptions o;
    o.folder = FolderArgument(args[0]);
    if (o.folder.isEmpty())
        return fail("the backup folder is empty");
    bool ok = false;
    const uint port = Unquoted(args[1]).toUInt(&ok);
    // Checked before narrowing to quint16, where 65536 would turn into 0 and silently ask for a
    // free port.
    if (!ok || port > 65535)
        return fail("the port is not a port number: " + args[1]);
    o.port = quint16(port);
    const int count = Unquoted(args[2]).toInt(&ok);
    if (!ok || count < 0)
        return fail("the count is not a number of files: " + args[2]);
    o.count = count;
    o.language = Unquoted(args[3]);

    std::optional<QHostAddress> listen;
    for (int i = 4; i < args.size(); ++i) {
        const QString& opt = args[i];
        if (opt != "--peer" && opt != "--listen" && opt != "--idle-limit")
            return fail("unknown argument " + opt);
        if (i + 1 >= args.size())
            return fail(opt + " needs a value");
        // Moves i on to the value, so the loop's own step lands on the next option. Unlike the
        // fixed arguments, values are not unquoted.
        const QString value = args[++i];
        if (opt == "--idle-limit") {
            const double secs = value.toDouble(&ok);
            if (!ok || secs <= 0 || secs > 86400)
                return fail("--idle-limit takes seconds, more than 0 and at most 86400: " + value);
            // 2.5 seconds gives 2500, and 0.0004 would truncate to 0 but is raised to 1. The upper
            // limit of 86400 gives 86,400,000, which fits an int.
            o.idleLimitMs = qMax(1, int(secs * 1000));
            continue;
        }
        const auto address = Ipv4(value);
        if (!address)
            return fail(opt + " takes an IPv4 address: " + value);
        // Each --peer adds to the list, while a later --listen replaces an earlier one.
        if (opt == "--peer")
            o.peers.append(*address);
        else
            listen = address;
    }
    // Decided after the loop so that the order of --peer and --listen makes no difference.
    if (listen)
        o.listen = *listen;
    else
        o.listen
            = o.peers.isEmpty() ? QHostAddress(QHostAddress::LocalHost) : QHostAddress(QHostAddress::AnyIPv4);
    return o;
}

QString BackupUsage()
{
    return "Usage: vocantra-vmbackup FOLDER PORT COUNT LANGUAGE [--peer ADDR]... [--listen ADDR] "
           "[--idle-limit SECS]\n"
           "Receives the PBX's voice-mail files by FTP (passive mode, uploads only) into FOLDER\n"
           "and ends after COUNT files (0: no count), after SECS seconds without activity\n"
           "(default 60), or when its window is closed.\n"
           "  --peer ADDR     only this IPv4 address may connect (repeatable); without it only\n"
           "                  loopback addresses may\n"
           "  --listen ADDR   the address to listen on (default: all IPv4 addresses with --peer,\n"
           "                  else 127.0.0.1)\n"
           "While it runs it shows a window titled \"Backup FTP Server\". On standard output it\n"
           "writes one line per event:\n"
           "  listening ADDR PORT     the server is ready\n"
           "  window TITLE            its window is shown\n"
           "  stored BYTES NAME       a file was received whole\n"
           "  refused WHAT            a connection, data connection or file name was refused\n"
           "  finished FILES REASON   the end (REASON: count, time limit, closed, terminated)\n"
           "Exit status: 0 after a normal end, 2 a wrong command line, 3 no folder or no port.\n";
}

} // namespace vmbackup
