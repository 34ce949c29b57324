/*
 * Carries one directory query from opening the session to a list of entries, and converts the
 * settings' numbers and password between stored and usable form. A caller gives SetParams the
 * parameters, runs Search, then reads Entries() and Messages(), which hold until the next Search
 * clears them. Inside Search the order is fixed: open, protocol version, bind, limits, query.
 * Failures go to the trace, while only those of opening, version or bind can add a text for the
 * user.
 */
#include "contacts/UnitLDAPCore.h"

#include "core/Udebug.h"
#include "core/UnitCommonProc.h"
#include "core/UnitLanguage.h"
#include "platform/Crypto.h"
#include "platform/LdapClient.h"
#include "platform/SecretStore.h"

namespace {

constexpr int kDefaultPort = 389;
constexpr int kDefaultSslPort = 636;
constexpr int kDefaultMaxResult = 99;
constexpr int kDefaultTimeOut = 60;
constexpr int kMostTwoDigits = 99;
const char* const kPassPhraseKey = "LDAP_PASSPHRASE";
const char* const kDefaultPassPhrase = "KRUV";

// The number of text when it lies in first..last, else fallback.
int NumberIn(const QString& text, int first, int last, int fallback)
{
    // toInt leaves ok false for empty, non-numeric or overflowing text, so these take the fallback
    // just as out-of-range numbers do. With SSL, port " 390 " gives 390, while "70000" gives 636.
    bool ok = false;
    const int n = text.trimmed().toInt(&ok);
    return ok && n >= first && n <= last ? n : fallback;
}

} // namespace

const std::array<const char*, 8>& ldapEntry::AttributeNames()
{
    // The order is tied to the indices the getters pass to Value: "mail" stands at 5 because
    // GetMail reads 5. Search also sends this list as the attributes it asks for.
    static const std::array<const char*, 8> names
        = {"cn", "o", "ou", "title", "uid", "mail", "telephoneNumber", "mobile"};
    return names;
}

void ldapEntry::SetAttribute(const QString& name, const QString& value)
{
    const auto& names = AttributeNames();
    for (size_t i = 0; i < names.size(); ++i) {
        // Attribute names are case-insensitive in LDAP; servers differ.
        if (name.compare(QLatin1String(names[i]), Qt::CaseInsensitive) == 0) {
            // The table's spelling is stored, not the server's, so "MAIL" is kept as "mail=...".
            m_texts[i] = QLatin1String(names[i]) + QLatin1Char('=') + value;
            return;
        }
    }
}

QString ldapEntry::Value(int index) const
{
    // The index is not checked here; callers must pass 0 to 7.
    const QString& t = m_texts[size_t(index)];
    // Only the first '=' ends the name, so "cn=a=b" gives "a=b". An attribute that was never set
    // has no '=' and reads as empty.
    const int eq = t.indexOf(QLatin1Char('='));
    return eq < 0 ? QString() : t.mid(eq + 1);
}

void ldapSearch::SetParams(const TLdapParams& params)
{
    m_params = params;
}

void ldapSearch::DebugTrace(const QString& text, int rc)
{
    AddTrace(QStringLiteral("LDAP : ") + text + QStringLiteral(" <Result> : ")
             + QString::fromStdString(vplat::LdapErrorText(rc)));
}

int ldapSearch::Search(const QString& keyword)
{
    m_entries.clear();
    m_messages.clear();
    const auto libraryText = [](int rc) { return QString::fromStdString(vplat::LdapErrorText(rc)); };

    vplat::LdapSession session(
        {m_params.Server.trimmed().toStdString(), m_params.Port, m_params.Ssl, m_params.TimeLimit});
    // A session that cannot be opened (a host or port the library refuses)
    // is a connection that failed, reported as a refused bind would be.
    if (!session.IsOpen()) {
        DebugTrace(QStringLiteral("ldap_init Error"), session.OpenResult());
        m_messages << (m_params.Login ? libraryText(session.OpenResult())
                                      : GetText(QStringLiteral("ldap_search_connection_error")));
        return -1;
    }

    // The version travels in the bind request, so it must be set before binding. A failure here
    // does not end the search: without SSL the user gets a text as well, so Messages() can be
    // filled even when Search returns 0.
    int rc = session.SetProtocolVersion3();
    if (rc != vplat::kLdapSuccess) {
        DebugTrace(QStringLiteral("ldap_set_option LDAP_OPT_PROTOCOL_VERSION UP Error"), rc);
        if (!m_params.Ssl)
            m_messages << libraryText(rc);
    }
    // An "ldaps://" session speaks TLS from the first byte and checks the
    // server's certificate and name on connecting (inside the bind).
    if (m_params.Ssl)
        DebugTrace(QStringLiteral("Host supports SSL"), vplat::kLdapSuccess);

    if (m_params.Login) {
        rc = session.SimpleBind(m_params.LoginId.toStdString(), m_params.Password.toStdString());
        if (rc != vplat::kLdapSuccess) {
            m_messages << libraryText(rc);
            DebugTrace(QStringLiteral("ldap_simple_bind_s ID,PW Error"), rc);
            return -1;
        }
    } else {
        // An empty name with an empty password is LDAP's anonymous bind.
        rc = session.SimpleBind(std::string(), std::string());
        if (rc != vplat::kLdapSuccess) {
            DebugTrace(QStringLiteral("ldap_simple_bind_s anonymous Error"), rc);
            m_messages << GetText(QStringLiteral("ldap_search_connection_error"));
            return -1;
        }
    }

    // The limits must be set before the query they apply to. If either is refused, that is traced
    // and the search still runs.
    rc = session.SetSizeLimit(m_params.SizeLimit);
    if (rc != vplat::kLdapSuccess)
        DebugTrace(QStringLiteral("ldap_set_option Error(LDAP_OPT_SIZELIMIT)"), rc);
    rc = session.SetTimeLimit(m_params.TimeLimit);
    if (rc != vplat::kLdapSuccess)
        DebugTrace(QStringLiteral("ldap_set_option Error(LDAP_OPT_TIMELIMIT)"), rc);

    const auto& names = ldapEntry::AttributeNames();
    const std::vector<std::string> asked(names.begin(), names.end());
    std::vector<vplat::LdapEntry> found;
    rc = session.SearchSubtree(m_params.Base.toStdString(), vplat::LdapKeywordFilter(keyword.toStdString()),
                               asked, found);
    // Exceeding the size limit counts as success, so the entries received up to then are still
    // shown. Other errors leave the list empty and add no text for the user.
    if (rc != vplat::kLdapSuccess && rc != vplat::kLdapSizeLimitExceeded) {
        DebugTrace(QStringLiteral("ldap_search_s Error"), rc);
        return 0;
    }
    if (found.empty())
        DebugTrace(QString::fromUtf8("일치하는 결과가 없습니다."), rc);
    for (const vplat::LdapEntry& e : found) {
        ldapEntry entry;
        for (const vplat::LdapAttribute& a : e.attributes) {
            const QString name = QString::fromStdString(a.name);
            // The last value of a multi-valued attribute wins.
            for (const std::string& v : a.values) {
                // The length is passed along, so a zero byte inside a value does not cut it short.
                const QString value = QString::fromUtf8(v.data(), qsizetype(v.size()));
                AddTrace(name + QLatin1Char('=') + value);
                entry.SetAttribute(name, value);
            }
        }
        m_entries.push_back(std::move(entry));
    }
    return 0;
}

int LdapPortOf(const QString& text, bool ssl)
{
    return NumberIn(text, 1, 65535, ssl ? kDefaultSslPort : kDefaultPort);
}

int LdapMaxResultOf(const QString& text)
{
    return NumberIn(text, 1, kMostTwoDigits, kDefaultMaxResult);
}

int LdapTimeOutOf(const QString& text)
{
    return NumberIn(text, 1, kMostTwoDigits, kDefaultTimeOut);
}

QString LdapPassPhrase()
{
    const QString phrase = ReadSetting(QLatin1String(kPassPhraseKey));
    return phrase.isEmpty() ? QLatin1String(kDefaultPassPhrase) : phrase;
}

QString ReadDirectoryPassword(const QString& stored)
{
    if (stored.isEmpty())
        return QString();
    QString plain;
    // The two stored forms are told apart first: a protected value that fails to open is not tried
    // as the old form.
    if (vplat::IsProtected(stored)) {
        if (!vplat::UnprotectSecret(stored, plain)) {
            AddTrace(
                QStringLiteral("LDAP directory password cannot be unprotected (key lost?); read as empty"));
            return QString();
        }
        return plain;
    }
    if (!vplat::DesDecryptString(LdapPassPhrase(), stored, plain)) {
        AddTrace(QStringLiteral("LDAP directory password is no stored password; read as empty"));
        return QString();
    }
    return plain;
}

QString StoreDirectoryPassword(const QString& plain, const QString& before)
{
    if (plain.isEmpty()) {
        QString ignored;
        // ReadDirectoryPassword gives empty for a protected value it cannot open, so an empty
        // password here may only mean that the old one was unreadable. This trial opening tells
        // that case from a password that was really cleared; before must therefore be the stored
        // form, not the plain text.
        if (vplat::IsProtected(before) && !vplat::UnprotectSecret(before, ignored)) {
            AddTrace(QStringLiteral("LDAP directory password cannot be read now; kept instead of emptied"));
            return before;
        }
        return QString();
    }
    // The old enciphered form is only read, not written, so a password stored that way changes
    // form the next time it is saved.
    return vplat::ProtectSecret(plain);
}
