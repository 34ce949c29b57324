// The LDAP layer against a real slapd that each test starts on 127.0.0.1
// (plain and "ldaps://" with a test CA), and against peers that misbehave:
// escaped keywords matching as plain text (as ldapsearch finds them), the
// attributes and values as the server sends them, size limits, refused
// binds, refused certificates, and calls that end within the time limit
// when the server never answers, closes or talks nonsense.
#include <gtest/gtest.h>

#include <QProcess>
#include <QSet>
#include <atomic>
#include <chrono>
#include <thread>

#include "common/Coturn.h"
#include "common/Slapd.h"
#include "common/TestEnv.h"
#include "platform/LdapClient.h"
#include "platform/test_pim_support.h"

namespace {

using vplat::LdapEntry;
using vplat::LdapServer;
using vplat::LdapSession;
using vtest::Slapd;

::testing::Environment* const kTrust = ::testing::AddGlobalTestEnvironment(new vtest::TrustTestCaEnvironment);

// Alice is the one person below who carries all eight of these; the count of 8 in
// SearchGivesTheAskedAttributesAsSent rests on that, so a name added here needs a value in her
// entry too.
const std::vector<std::string> kAsked{"cn", "o", "ou", "title", "uid", "mail", "telephoneNumber", "mobile"};

using vtest::SlapdPerson;

// The organizational unit comes first because slapd refuses an entry whose parent does not exist
// yet. Three people have ou "Sales", which the size limit and thread tests count on. Bob is given
// twice, once with the backslash as \5C for his DN and once as the plain value. Carol is there to
// be found if the star in "a*b" ever acted as a wildcard.
const QByteArray kPeople
    = QByteArray("dn: ou=People,dc=example,dc=org\nobjectClass: organizationalUnit\nou: People\n\n")
    + SlapdPerson(
          "Alice Adams", "Alice Adams",
          "o: Example Corp\nou: Sales\ntitle: Manager\nuid: alice\nmail: alice@old.example.org\n"
          "mail: alice@example.org\ntelephoneNumber: 1001\nmobile: 0170 1001\nuserPassword: alice-pw\n")
    + SlapdPerson("Frank Fisher", "Frank Fisher", "ou: Sales\ntelephoneNumber: 1002\n")
    + SlapdPerson("Grace Green", "Grace Green", "ou: Sales\ntelephoneNumber: 1003\n")
    + SlapdPerson("Bob a*(b)\\5C Literal", "Bob a*(b)\\ Literal") + SlapdPerson("Carol aXXb", "Carol aXXb")
    + SlapdPerson("Dave a*b", "Dave a*b") + SlapdPerson("Erin M\xc3\xbcller", "Erin M\xc3\xbcller");

// Keeps the part of each DN before its first comma and sorts, so that a comparison does not depend
// on the order in which the server sends entries. No entries give an empty string, which the tests
// use as "found nothing". A comma inside a name would be cut there; the people above have none.
QString Dns(const std::vector<LdapEntry>& entries)
{
    QStringList out;
    for (const LdapEntry& e : entries)
        out << QString::fromStdString(e.dn).section(',', 0, 0);
    out.sort();
    return out.join(" | ");
}

// The time limit is in seconds. Ten leaves room for a real server to answer; tests that expect
// silence or nonsense pass a smaller one so that they end soon.
LdapServer Server(uint16_t port, bool secure = false, int timeLimit = 10)
{
    return LdapServer{"127.0.0.1", port, secure, timeLimit};
}

// Connects, binds anonymously and searches for keyword; rc of the first
// step that failed.
int Search(const LdapServer& server, const std::string& keyword, std::vector<LdapEntry>& entries,
           int sizeLimit = 99)
{
    // The session is local, so each call makes and ends a connection of its own. If a step before
    // the search fails, entries still holds whatever the caller put in, so it tells nothing after
    // such a failure.
    LdapSession s(server);
    int rc = s.SetProtocolVersion3();
    if (rc == 0)
        rc = s.SimpleBind("", "");
    if (rc == 0)
        rc = s.SetSizeLimit(sizeLimit);
    if (rc == 0)
        rc = s.SearchSubtree(Slapd::kBase, vplat::LdapKeywordFilter(keyword), kAsked, entries);
    return rc;
}

TEST(LdapFilter, KeywordsAreEscaped)
{
    // Keywords are std::string and not const char* because the NUL case needs an explicit length:
    // without the 3, "x\0y" would end after the x. An empty keyword gives (cn=*), a test for
    // presence, and not (cn=**).
    struct Case {
        const char* what;
        std::string keyword;
        std::string filter;
    } cases[] = {
        {"plain", "Alice", "(|(cn=*Alice*)(ou=*Alice*))"},
        {"every special character", "a*(b)\\", "(|(cn=*a\\2A\\28b\\29\\5C*)(ou=*a\\2A\\28b\\29\\5C*))"},
        {"NUL", std::string("x\0y", 3), "(|(cn=*x\\00y*)(ou=*x\\00y*))"},
        {"a filter of its own", "*)(uid=*", "(|(cn=*\\2A\\29\\28uid=\\2A*)(ou=*\\2A\\29\\28uid=\\2A*))"},
        {"empty: every entry with the attribute", "", "(|(cn=*)(ou=*))"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(vplat::LdapKeywordFilter(c.keyword), c.filter);
    }
    // The second argument replaces the default pair cn and ou; a single attribute still gets the
    // (|...) around it.
    EXPECT_EQ(vplat::LdapKeywordFilter("k", {"mail"}), "(|(mail=*k*))");
    EXPECT_EQ(vplat::LdapErrorText(vplat::kLdapInvalidCredentials), "Invalid credentials");
    EXPECT_EQ(vplat::LdapErrorText(vplat::kLdapSuccess), "Success");
}

TEST(LdapSessionOpen, RefusedParametersAreFailedConnections)
{
    // The port field has to be wider than 16 bits for the 65536 case: it must arrive as 65536 to
    // be refused as too large, and not wrap round to 0.
    struct Case {
        const char* what;
        LdapServer server;
    } cases[] = {
        {"empty host", {"", 389}},
        {"a path in the host", {"host/o=x", 389}},
        {"an extension in the host", {"host?cn?sub", 389}},
        {"a blank", {"two words", 389}},
        {"user info", {"me@host", 389}},
        {"port 0", {"127.0.0.1", 0}},
        {"port too large", {"127.0.0.1", 65536}},
        {"a bracket that is no IPv6", {"[host]x", 389}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        LdapSession s(c.server);
        EXPECT_FALSE(s.IsOpen());
        EXPECT_NE(s.OpenResult(), 0);
        EXPECT_TRUE(s.Url().empty());
        std::vector<LdapEntry> entries;
        // A session that did not open still accepts calls: each hands back the result kept from
        // opening, so callers can check the rc of the last step alone and need not ask IsOpen
        // first.
        EXPECT_EQ(s.SetProtocolVersion3(), s.OpenResult());
        EXPECT_EQ(s.SimpleBind("cn=x", "pw"), s.OpenResult());
        EXPECT_EQ(s.SetSizeLimit(5), s.OpenResult());
        EXPECT_EQ(s.SearchSubtree("dc=x", "(cn=*)", {}, entries), s.OpenResult());
        EXPECT_TRUE(entries.empty());
        EXPECT_TRUE(s.Diagnostic().empty());
    }
    // A bare IPv6 address gets brackets, since its colons would otherwise run into the port; one
    // that has them already is not wrapped twice. No call follows, so only the URL is looked at.
    EXPECT_EQ(LdapSession({"::1", 389}).Url(), "ldap://[::1]:389");
    EXPECT_EQ(LdapSession({"[::1]", 636, true}).Url(), "ldaps://[::1]:636");
    EXPECT_EQ(LdapSession({"dir.example.org", 10389}).Url(), "ldap://dir.example.org:10389");
}

class LdapDirectory : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Every test gets a fresh server that allows anonymous binds (the true). A fatal failure
        // in SetUp makes gtest skip the test body, so no test goes on to use a port that nobody
        // serves.
        slapd = std::make_unique<Slapd>(Slapd::Options{Slapd::Cert::Trusted, true, kPeople});
        ASSERT_TRUE(slapd->started) << slapd->Log().toStdString();
    }
    std::unique_ptr<Slapd> slapd;
};

TEST_F(LdapDirectory, SearchGivesTheAskedAttributesAsSent)
{
    std::vector<LdapEntry> entries;
    ASSERT_EQ(Search(Server(slapd->port), "alice", entries), 0);
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].dn, "cn=Alice Adams,ou=People,dc=example,dc=org");
    // A map, because the order of attributes in an entry is not fixed. The values of one attribute
    // are compared in the order received, the two mail addresses included.
    std::map<std::string, std::vector<std::string>> got;
    for (const auto& a : entries[0].attributes)
        got[a.name] = a.values;
    EXPECT_EQ(got.size(), 8u) << "the eight asked, not the password, not objectClass";
    EXPECT_EQ(got["mail"], (std::vector<std::string>{"alice@old.example.org", "alice@example.org"}));
    EXPECT_EQ(got["telephoneNumber"], std::vector<std::string>{"1001"});
    EXPECT_EQ(got["mobile"], std::vector<std::string>{"0170 1001"});
    EXPECT_EQ(got["o"], std::vector<std::string>{"Example Corp"});

    // All attributes when none are named; ou matches as well as cn.
    LdapSession s(Server(slapd->port));
    ASSERT_EQ(s.SimpleBind("", ""), 0);
    // entries still holds Alice from the search before. The three names expected below show that a
    // search replaces the contents and does not append to them.
    ASSERT_EQ(s.SearchSubtree(Slapd::kBase, vplat::LdapKeywordFilter("Sales"), {}, entries), 0);
    EXPECT_EQ(Dns(entries), "cn=Alice Adams | cn=Frank Fisher | cn=Grace Green");
    bool objectClass = false;
    for (const auto& a : entries[0].attributes)
        objectClass = objectClass || a.name == "objectClass";
    EXPECT_TRUE(objectClass);

    // No match is a success with an empty list, while a base that does not exist is an error.
    // Callers can tell the two apart by rc alone; entries is empty in both cases.
    ASSERT_EQ(Search(Server(slapd->port), "nobody here", entries), 0);
    EXPECT_TRUE(entries.empty());
    EXPECT_NE(s.SearchSubtree("dc=elsewhere", "(cn=*)", {}, entries), 0) << "no such base";
    EXPECT_TRUE(entries.empty());
}

TEST_F(LdapDirectory, KeywordsMatchAsPlainText)
{
    // Unescaped, "a*b" would become *a*b* and also find "Carol aXXb" and Bob; escaped, it finds
    // Dave alone. The cases that find nothing must still return 0, which shows that the server
    // took the filter as well formed. Letter case is ignored by the server's matching rule for cn,
    // not by the client.
    struct Case {
        const char* what;
        std::string keyword;
        const char* found;
    } cases[] = {
        {"every special character", "a*(b)\\", "cn=Bob a*(b)\\5C Literal"},
        {"a star is no wildcard", "a*b", "cn=Dave a*b"},
        {"a filter of its own finds nothing", "*)(uid=*", ""},
        {"NUL", std::string("a\0b", 3), ""},
        {"UTF-8", "M\xc3\xbcller", "cn=Erin M\xc3\xbcller"},
        {"letter case does not count", "GREEN", "cn=Grace Green"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<LdapEntry> entries;
        ASSERT_EQ(Search(Server(slapd->port), c.keyword, entries), 0);
        EXPECT_EQ(Dns(entries), QString::fromUtf8(c.found));
    }

    // ldapsearch with the same escaped filter finds the same entry.
    QProcess p;
    // QProcess starts the program without a shell, so the star, brackets and backslash arrive
    // unchanged. Wrapping is off because the long DN would otherwise be split over lines, and
    // asking for "dn", which is no attribute, leaves one line for the entry.
    p.start("ldapsearch",
            {"-x", "-LLL", "-o", "ldif-wrap=no", "-H", QString("ldap://127.0.0.1:%1").arg(slapd->port), "-b",
             Slapd::kBase, QString::fromStdString(vplat::LdapKeywordFilter("a*(b)\\")), "dn"});
    ASSERT_TRUE(p.waitForFinished(30000));
    const QStringList lines = QString::fromUtf8(p.readAllStandardOutput()).split('\n', Qt::SkipEmptyParts);
    ASSERT_EQ(lines.size(), 1) << lines.join('\n').toStdString();
    EXPECT_EQ(lines[0], "dn: cn=Bob a*(b)\\5C Literal,ou=People,dc=example,dc=org");
}

TEST_F(LdapDirectory, SizeLimitKeepsTheFirstEntries)
{
    std::vector<LdapEntry> entries;
    // Three people match "Sales". With a limit of 1 the call reports the excess but the entry that
    // did arrive is kept, so a caller must not throw entries away on this code. A limit of 3 is
    // met exactly and is no excess.
    EXPECT_EQ(Search(Server(slapd->port), "Sales", entries, 1), vplat::kLdapSizeLimitExceeded);
    EXPECT_EQ(entries.size(), 1u);
    EXPECT_EQ(Search(Server(slapd->port), "Sales", entries, 3), 0);
    EXPECT_EQ(entries.size(), 3u);
    EXPECT_EQ(Search(Server(slapd->port), "Sales", entries, 0), 0) << "0: the server's limit";
    EXPECT_EQ(entries.size(), 3u);
}

TEST_F(LdapDirectory, BindsWithPasswordAndReportsRefusals)
{
    const std::string alice = "cn=Alice Adams,ou=People,dc=example,dc=org";
    // An unknown entry gives the same code as a wrong password, so the code cannot tell a user
    // which of the two was wrong.
    struct Case {
        const char* what;
        std::string dn, password;
        int rc;
    } cases[] = {
        {"right password", alice, "alice-pw", 0},
        {"wrong password", alice, "guess", vplat::kLdapInvalidCredentials},
        {"unknown entry", "cn=Nobody,dc=example,dc=org", "x", vplat::kLdapInvalidCredentials},
        {"the directory's manager", Slapd::kAdminDn, Slapd::kAdminPassword, 0},
        {"anonymous", "", "", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A new session for each case, so that a bind which succeeded earlier cannot hide a
        // refusal.
        LdapSession s(Server(slapd->port));
        ASSERT_EQ(s.SetProtocolVersion3(), 0);
        EXPECT_EQ(s.SimpleBind(c.dn, c.password), c.rc);
    }
    EXPECT_EQ(vplat::LdapErrorText(vplat::kLdapInvalidCredentials), "Invalid credentials");

    // A server that takes no anonymous binds refuses one.
    Slapd closed(Slapd::Options{Slapd::Cert::Trusted, false, kPeople});
    ASSERT_TRUE(closed.started) << closed.Log().toStdString();
    LdapSession s(Server(closed.port));
    // The exact code is left open; what counts is that it is an error with a text, and that the
    // session gives no entries afterwards. The password bind further down shows that this server
    // does answer, so the refusal was about anonymity.
    const int rc = s.SimpleBind("", "");
    EXPECT_NE(rc, 0);
    EXPECT_FALSE(vplat::LdapErrorText(rc).empty());
    std::vector<LdapEntry> entries;
    EXPECT_NE(s.SearchSubtree(Slapd::kBase, "(cn=*)", kAsked, entries), 0);
    EXPECT_TRUE(entries.empty());
    LdapSession authed(Server(closed.port));
    EXPECT_EQ(authed.SimpleBind(alice, "alice-pw"), 0);
    EXPECT_EQ(authed.SearchSubtree(Slapd::kBase, vplat::LdapKeywordFilter("Grace"), kAsked, entries), 0);
    EXPECT_EQ(entries.size(), 1u);
}

TEST_F(LdapDirectory, SecureSessionsCheckCertificateAndHostName)
{
    std::vector<LdapEntry> entries;
    ASSERT_EQ(Search(Server(slapd->tlsPort, true), "alice", entries), 0) << slapd->Log().toStdString();
    EXPECT_EQ(entries.size(), 1u);

    // Plain LDAP to the TLS port is no way around it.
    EXPECT_NE(Search(Server(slapd->tlsPort, false, 3), "alice", entries), 0);

    for (Slapd::Cert cert : {Slapd::Cert::OtherCa, Slapd::Cert::OtherHost}) {
        SCOPED_TRACE(cert == Slapd::Cert::OtherCa ? "another CA" : "another host name");
        Slapd wrong(Slapd::Options{cert, true, kPeople});
        ASSERT_TRUE(wrong.started) << wrong.Log().toStdString();
        LdapSession s(Server(wrong.tlsPort, true));
        // The refusal is looked for at the bind. The search after it must fail too and must empty
        // entries, which in the second round still holds Alice from the plain search at the end of
        // the first.
        const int rc = s.SimpleBind("", "");
        EXPECT_NE(rc, 0);
        EXPECT_NE(s.SearchSubtree(Slapd::kBase, "(cn=*)", kAsked, entries), 0);
        EXPECT_TRUE(entries.empty());
        // The same server without TLS answers: it was the certificate.
        EXPECT_EQ(Search(Server(wrong.port), "alice", entries), 0);
    }
}

TEST_F(LdapDirectory, SessionsRunOnWorkerThreads)
{
    // The counter is the only thing the workers write in common; session and list are local to
    // each. Three go over TLS and three over plain LDAP, each finding three people: 6 * 3 = 18. A
    // worker whose search fails adds nothing, so a failure shows as a smaller sum.
    std::atomic<int> found{0};
    std::vector<std::thread> workers;
    for (int i = 0; i < 6; ++i)
        workers.emplace_back([&, i] {
            std::vector<LdapEntry> entries;
            if (Search(Server(i % 2 ? slapd->tlsPort : slapd->port, i % 2 == 1), "Sales", entries) == 0)
                found += int(entries.size());
        });
    for (auto& t : workers)
        t.join();
    EXPECT_EQ(found.load(), 18);
}

TEST_F(LdapDirectory, ServerGoingAwayIsAFailureNotACrash)
{
    // The TLS layer says goodbye on a socket the server has closed: a
    // write that raises SIGPIPE, which would end the program.
    for (bool secure : {true, false}) {
        SCOPED_TRACE(secure ? "ldaps" : "ldap");
        // A server of its own for each round, because it is stopped in the middle of the session.
        auto server = std::make_unique<Slapd>(Slapd::Options{Slapd::Cert::Trusted, true, kPeople});
        ASSERT_TRUE(server->started) << server->Log().toStdString();
        auto s = std::make_unique<LdapSession>(Server(secure ? server->tlsPort : server->port, secure));
        ASSERT_EQ(s->SimpleBind("", ""), 0) << server->Log().toStdString();
        server.reset();
        std::vector<LdapEntry> entries;
        // Twice, since the first call may be the one that discovers the broken connection and the
        // second runs on a session that already knows.
        for (int i = 0; i < 2; ++i)
            EXPECT_NE(s->SearchSubtree(Slapd::kBase, "(cn=*)", kAsked, entries), 0);
        // Ending the session here, with the server gone, is what provokes the closing write
        // described above.
        s.reset();
    }
}

using BadPeer = vtest::BadLdapPeer;

TEST(LdapDeadPeers, CallsEndWithinTheTimeLimit)
{
    struct Case {
        const char* what;
        BadPeer::Kind kind;
        bool secure;
    } cases[] = {
        {"never answers", BadPeer::Silent, false},
        {"never answers the TLS hello", BadPeer::Silent, true},
        {"closes at once", BadPeer::Closes, false},
        {"closes at once, TLS", BadPeer::Closes, true},
        {"answers nonsense", BadPeer::Nonsense, false},
        {"answers nonsense to TLS", BadPeer::Nonsense, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        BadPeer peer(c.kind);
        // The clock starts before the session is made, so time spent on opening counts as well as
        // the bind and the search.
        const auto start = std::chrono::steady_clock::now();
        LdapSession s(Server(peer.port, c.secure, 1));
        const int rc = s.SimpleBind("cn=x,dc=example,dc=org", "pw");
        std::vector<LdapEntry> entries;
        const int rc2 = s.SearchSubtree(Slapd::kBase, "(cn=*)", kAsked, entries);
        const double seconds
            = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        EXPECT_NE(rc, 0);
        EXPECT_NE(rc2, 0);
        EXPECT_FALSE(vplat::LdapErrorText(rc).empty());
        EXPECT_TRUE(entries.empty());
        // A second per step at most, with room for a loaded machine; the
        // point is that nothing waits for the server for ever.
        EXPECT_LT(seconds, 10.0);
    }
    // Nothing listening: refused at once.
    const uint16_t unused = vtest::FreeUdpTcpPort();
    LdapSession s(Server(unused, false, 1));
    // -1 is the client library's own code for a server it cannot reach; codes that a server sends
    // are not negative.
    EXPECT_EQ(s.SimpleBind("", ""), -1) << vplat::LdapErrorText(-1);
}

} // namespace
