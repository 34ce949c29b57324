// OpenLDAP's slapd (Debian's) as a directory server of one test: its own
// configuration and database in a temporary folder, "ldap://" and
// "ldaps://" on free ports of 127.0.0.1, entries loaded from LDIF before it
// starts; stopped when the object goes. The system's slapd is not used.
//
// TLS: the process has one test CA (TestCa()), which LDAPTLS_CACERT points
// libldap at; call TrustTestCa() before the process's first LDAP call (the
// library reads its configuration once). The server's certificate comes
// from that CA for 127.0.0.1 and "localhost", or, to be refused, from
// another CA or for another host name.
#pragma once
#include <QByteArray>
#include <QProcess>
#include <QString>
#include <atomic>
#include <cstdint>
#include <gtest/gtest.h>
#include <thread>
#include <vector>

namespace vtest {

struct TestCa {
    QString folder;
    QString certFile; // PEM
    QString keyFile;
};

// The process's test CA, made with certtool on first use.
const TestCa& ProcessTestCa();
// Sets LDAPTLS_CACERT to the process's test CA.
void TrustTestCa();

// libldap reads its configuration once: a test program that talks LDAP
// registers this so the test CA is trusted before its first test.
class TrustTestCaEnvironment : public ::testing::Environment {
public:
    void SetUp() override { TrustTestCa(); }
};

// The LDIF of an inetOrgPerson below "ou=People" of the test base: rdn as
// it stands in the DN (escaped), cn as it is; more: further attribute lines.
QByteArray SlapdPerson(const char* rdn, const QByteArray& cn, const char* more = "");

// A TCP peer on 127.0.0.1 that takes connections and then misbehaves:
// never answers, closes at once, or answers nonsense.
class BadLdapPeer {
public:
    enum Kind { Silent, Closes, Nonsense };
    explicit BadLdapPeer(Kind kind);
    ~BadLdapPeer();
    BadLdapPeer(const BadLdapPeer&) = delete;
    BadLdapPeer& operator=(const BadLdapPeer&) = delete;
    uint16_t port = 0;

private:
    void Serve();
    Kind m_kind;
    int m_listen = -1;
    std::atomic<bool> m_stop{false};
    std::vector<int> m_held;
    std::thread m_thread;
};

class Slapd {
public:
    enum class Cert { Trusted, OtherCa, OtherHost };
    struct Options {
        Cert cert = Cert::Trusted;
        bool allowAnonymous = true;
        QByteArray ldif; // entries below kBase (the base entry itself is made)
    };
    static constexpr const char* kBase = "dc=example,dc=org";
    static constexpr const char* kAdminDn = "cn=admin,dc=example,dc=org";
    static constexpr const char* kAdminPassword = "admin-secret";

    explicit Slapd(const Options& options);
    ~Slapd();
    Slapd(const Slapd&) = delete;
    Slapd& operator=(const Slapd&) = delete;

    bool started = false;
    uint16_t port = 0;    // ldap://
    uint16_t tlsPort = 0; // ldaps://
    QString folder;
    // What certtool, slapadd and slapd said (for failure messages).
    QString Log() const;
    QString log;

private:
    bool Start(const Options& options);
    QProcess m_proc;
};

} // namespace vtest
