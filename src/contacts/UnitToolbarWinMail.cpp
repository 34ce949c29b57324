// Mail from the contacts and history windows: a mailto: link (RFC 6068)
// opened in the user's mail program. Every part of the link is
// percent-encoded, so an address or a text can never add a header, a
// recipient or a field of its own.
#include "contacts/UnitToolbarWin.h"

#include "core/Udebug.h"
#include "core/UnitLanguage.h"

#include <QDesktopServices>
#include <QStringList>
#include <QUrl>

QUrl BuildMailtoUrl(const QString& to, const QString& subject, const QString& body)
{
    // Recipients: the ";"-separated list, each address percent-encoded
    // (its "@" kept), joined by ",". Subject and body: UTF-8, every byte
    // but the unreserved ones encoded, line breaks as %0D%0A.
    QStringList addresses;
    for (const QString& a : to.split(QLatin1Char(';'), Qt::SkipEmptyParts))
        addresses << QString::fromLatin1(QUrl::toPercentEncoding(a, "@"));
    QByteArray link = "mailto:" + addresses.join(QLatin1Char(',')).toLatin1();
    char sep = '?';
    if (!subject.isEmpty()) {
        link += sep + QByteArray("subject=") + QUrl::toPercentEncoding(subject);
        sep = '&';
    }
    if (!body.isEmpty())
        link += sep + QByteArray("body=") + QUrl::toPercentEncoding(body);
    return QUrl::fromEncoded(link, QUrl::StrictMode);
}

void TFormToolbarWin::SendEmail(const QString& to, const QString& subject, const QString& body,
                                const QString& attachName, const QString& attachPath)
{
    // A mail link carries no attachment: the body names the file instead.
    (void)attachName;
    QString text = body;
    if (!attachPath.isEmpty())
        text += QStringLiteral("\r\n") + GetText(QStringLiteral("rec_list_file_path")) + QStringLiteral(" : ")
            + attachPath;
    const QUrl url = BuildMailtoUrl(to, subject, text);
    if (!url.isValid() || !QDesktopServices::openUrl(url))
        AddTrace(QStringLiteral("Mail: the mail program could not be started"));
}
