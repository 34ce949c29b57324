// The directory search behind the LDAP window: one search session
// (ldapSearch) over the platform's LDAP client, its results (ldapEntry),
// the settings' defaults and the stored form of the directory password.
//
// Threads: an ldapSearch belongs to the thread that runs Search (the
// window runs it on a worker thread); Search shows nothing itself: the
// texts the user must see are collected in Messages() for the UI thread.
// Tracing goes through AddTrace, which any thread may call.
#pragma once
#include <QString>
#include <QStringList>
#include <array>
#include <vector>

// One result: the eight attributes the window shows, each kept as
// name + "=" + value.
class ldapEntry {
public:
    // The eight names, in the order the search asks for them.
    static const std::array<const char*, 8>& AttributeNames();

    // For one of the eight names (letter case as the server spells it),
    // stores name + "=" + value over an earlier value; others are ignored.
    void SetAttribute(const QString& name, const QString& value);

    QString GetCn() const { return Value(0); }
    QString GetO() const { return Value(1); }
    QString GetOu() const { return Value(2); }
    QString GetTitle() const { return Value(3); }
    QString GetUid() const { return Value(4); }
    QString GetMail() const { return Value(5); }
    QString GetTelephoneNumber() const { return Value(6); }
    QString GetMobile() const { return Value(7); }

private:
    QString Value(int index) const;
    std::array<QString, 8> m_texts;
};

// The parameters of one search, as the window's settings give them.
struct TLdapParams {
    QString Server;
    QString Base;
    bool Login = false;
    QString LoginId;
    QString Password;
    bool Ssl = false;
    int Port = 389;
    int SizeLimit = 99;
    int TimeLimit = 60;
};

class ldapSearch {
public:
    ldapSearch() = default;
    ldapSearch(const ldapSearch&) = delete;
    ldapSearch& operator=(const ldapSearch&) = delete;

    void SetParams(const TLdapParams& params);
    // Connects, binds, searches and fills Entries(). -1 when connecting or
    // binding failed (Messages() then says why), 0 otherwise, also when the
    // search itself failed (then without entries).
    int Search(const QString& keyword);
    const std::vector<ldapEntry>& Entries() const { return m_entries; }
    // Texts for the user (information kind), in order.
    const QStringList& Messages() const { return m_messages; }

    // "LDAP : " + text + " <Result> : " + the library's text for rc.
    static void DebugTrace(const QString& text, int rc);

private:
    TLdapParams m_params;
    std::vector<ldapEntry> m_entries;
    QStringList m_messages;
};

// The settings' numbers as a search uses them: an empty or out-of-range
// port is 636 with SSL, else 389; a maximum outside 1..99 is 99; a
// time-out outside 1..99 seconds is 60.
int LdapPortOf(const QString& text, bool ssl);
int LdapMaxResultOf(const QString& text);
int LdapTimeOutOf(const QString& text);

// The directory pass phrase: setting "LDAP_PASSPHRASE" (section "IPKTS"),
// "KRUV" when empty. Only values stored in the old enciphered form need it.
QString LdapPassPhrase();
// The password of a stored "L_DirectoryPW": empty for empty; a protected
// value opened by the user's key; otherwise the old enciphered form read
// with the pass phrase. A value that neither opens reads as empty (traced).
QString ReadDirectoryPassword(const QString& stored);
// The form to store: empty for an empty password, else protected by the
// user's key. An empty password over a protected value that cannot be
// opened now keeps that value (the password comes back with its key).
QString StoreDirectoryPassword(const QString& plain, const QString& before);
