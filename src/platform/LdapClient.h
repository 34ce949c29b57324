// A thin layer over OpenLDAP's libldap for directory searches, in place of
// the Windows LDAP client.
//
// How to use it
//   LdapSession s({host, port, secure, timeLimitSeconds});
//   if (!s.IsOpen()) ... s.OpenResult() says why (a bad host or port);
//   s.SetProtocolVersion3(); s.SimpleBind(dn, password) (both empty:
//   anonymous); s.SetSizeLimit(n);
//   s.SearchSubtree(base, LdapKeywordFilter(keyword), {"cn", ...}, entries);
//   LdapErrorText(code) is the library's text for any result.
//
// Rules
//   - Every call returns libldap's result code (0 success, 4 size limit
//     exceeded, 49 invalid credentials, -1 server down, -5 time-out, ...).
//     A session that did not open is a failed connection: each call
//     returns OpenResult() and touches no network.
//   - "ldap://" is plain; secure sessions are "ldaps://" (TLS from the
//     first byte) and demand a certificate that the system's CAs (the
//     library's configuration: ldap.conf's TLS_CACERT, LDAPTLS_CACERT)
//     vouch for and that names the host. Referrals are not followed: the
//     search stays on the server the user named.
//   - Sessions speak version 3 from the start (SetProtocolVersion3 stays
//     for callers that set it themselves).
//   - The time limit bounds each call on the client (connecting, the TLS
//     handshake, the bind, the search each end within it) and is the
//     server's time limit of a search; 0 or less means 60 seconds. So a
//     server that accepts and never answers ends a call within about the
//     limit.
//   - The keyword of a filter is escaped by ldap_bv2escaped_filter_value
//     (RFC 4515: "*", "(", ")", "\" and NUL as "\XX"), so it always matches
//     as plain text.
//   - The password is handed to the library and not kept; nothing here
//     traces it (the caller traces results; the one line written here
//     says why libldap could not be opened).
//   - libldap is opened on the first use, not with the program. Without
//     it no session opens: OpenResult() is -1 (server down), as for a
//     connection that failed.
//   - A broken connection never raises SIGPIPE in the program: the calls
//     hold it back on their thread and drop it.
//
// Threads: a session belongs to the thread that uses it (a worker thread
// may own it: every call blocks, bounded by the time limit). Sessions on
// different threads are independent. No function throws.
#pragma once
#include <memory>
#include <string>
#include <vector>

namespace vplat {

constexpr int kLdapSuccess = 0;
constexpr int kLdapSizeLimitExceeded = 4;
constexpr int kLdapInvalidCredentials = 49;
constexpr int kLdapDefaultTimeLimit = 60;

// libldap's text for a result code ("Success", "Invalid credentials", ...).
std::string LdapErrorText(int code);

// value with the filter's special characters escaped.
std::string LdapEscapeFilterValue(const std::string& value);

// The OR of substring matches of keyword on each attribute:
// "(|(cn=*keyword*)(ou=*keyword*))"; an empty keyword matches every entry
// that has one of the attributes.
std::string LdapKeywordFilter(const std::string& keyword,
                              const std::vector<std::string>& attributes = {"cn", "ou"});

struct LdapServer {
    std::string host; // a name or an address (IPv6 with or without brackets)
    int port = 389;
    bool secure = false;
    int timeLimitSeconds = kLdapDefaultTimeLimit;
};

struct LdapAttribute {
    std::string name; // as the server spells it
    std::vector<std::string> values;
};

struct LdapEntry {
    std::string dn;
    std::vector<LdapAttribute> attributes; // in the server's order
};

class LdapSession {
public:
    explicit LdapSession(const LdapServer& server);
    ~LdapSession();
    LdapSession(const LdapSession&) = delete;
    LdapSession& operator=(const LdapSession&) = delete;

    bool IsOpen() const;
    int OpenResult() const;
    // "ldap://host:port" or "ldaps://host:port"; empty when the host was refused.
    std::string Url() const;

    int SetProtocolVersion3();
    int SimpleBind(const std::string& dn, const std::string& password);
    // Largest number of entries a search returns (0: the server's limit).
    int SetSizeLimit(int entries);
    int SetTimeLimit(int seconds);
    // Subtree search from base for filter, asking the attributes named (all
    // when empty). entries gets what the server returned, in its order, for
    // the results 0 and 4 (size limit exceeded); it is empty otherwise.
    int SearchSubtree(const std::string& base, const std::string& filter,
                      const std::vector<std::string>& attributes, std::vector<LdapEntry>& entries);
    // The server's diagnostic message of the last call; may be empty.
    std::string Diagnostic() const;

private:
    struct Impl;
    std::unique_ptr<Impl> d;
};

} // namespace vplat
