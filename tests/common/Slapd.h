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
#include <cstdint>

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
