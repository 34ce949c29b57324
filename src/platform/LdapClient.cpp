#include "platform/LdapClient.h"

#include "platform/SharedLibrary.h"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <climits>
#include <csignal>
#include <ctime>
#include <ldap.h>
#include <mutex>
#include <poll.h>
#include <pthread.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

namespace vplat {
namespace {

// libldap (with its liblber) is opened on the first search: linked, it
// would load SASL, GnuTLS and their libraries at every start for a
// directory that few users search. Its header gives the types; every call
// goes through this table.
struct LdapLib {
    decltype(&ldap_initialize) initialize;
    decltype(&ldap_unbind_ext_s) unbindExtS;
    decltype(&ldap_set_option) setOption;
    decltype(&ldap_get_option) getOption;
    decltype(&ldap_sasl_bind_s) saslBindS;
    decltype(&ldap_search_ext_s) searchExtS;
    decltype(&ldap_first_entry) firstEntry;
    decltype(&ldap_next_entry) nextEntry;
    decltype(&ldap_msgfree) msgfree;
    decltype(&ldap_get_dn) getDn;
    decltype(&ldap_first_attribute) firstAttribute;
    decltype(&ldap_next_attribute) nextAttribute;
    decltype(&ldap_get_values_len) getValuesLen;
    decltype(&ldap_value_free_len) valueFreeLen;
    decltype(&ldap_memfree) memfree;
    decltype(&ldap_err2string) err2string;
    decltype(&ldap_bv2escaped_filter_value) bv2escapedFilterValue;
    decltype(&ber_free) berFree;
    decltype(&ber_memfree) berMemfree;
    decltype(&ber_sockbuf_ctrl) sockbufCtrl;
    decltype(&ber_sockbuf_add_io) sockbufAddIo;
};

bool FillLdap(LibraryFile& f, LdapLib& t)
{
    return f.Take(t.initialize, "ldap_initialize") && f.Take(t.unbindExtS, "ldap_unbind_ext_s")
        && f.Take(t.setOption, "ldap_set_option") && f.Take(t.getOption, "ldap_get_option")
        && f.Take(t.saslBindS, "ldap_sasl_bind_s") && f.Take(t.searchExtS, "ldap_search_ext_s")
        && f.Take(t.firstEntry, "ldap_first_entry") && f.Take(t.nextEntry, "ldap_next_entry")
        && f.Take(t.msgfree, "ldap_msgfree") && f.Take(t.getDn, "ldap_get_dn")
        && f.Take(t.firstAttribute, "ldap_first_attribute") && f.Take(t.nextAttribute, "ldap_next_attribute")
        && f.Take(t.getValuesLen, "ldap_get_values_len") && f.Take(t.valueFreeLen, "ldap_value_free_len")
        && f.Take(t.memfree, "ldap_memfree") && f.Take(t.err2string, "ldap_err2string")
        && f.Take(t.bv2escapedFilterValue, "ldap_bv2escaped_filter_value") && f.Take(t.berFree, "ber_free")
        && f.Take(t.berMemfree, "ber_memfree") && f.Take(t.sockbufCtrl, "ber_sockbuf_ctrl")
        && f.Take(t.sockbufAddIo, "ber_sockbuf_add_io");
}

SharedLibrary<LdapLib>& LdapLibrary()
{
    static auto* lib = new SharedLibrary<LdapLib>("libldap-2.5.so.0", "LDAP: libldap", FillLdap);
    return *lib;
}

const LdapLib* Ldap()
{
    return LdapLibrary().Get();
}

// Only where a handle (or a result it made) stands: the library that made
// it is open.
const LdapLib& Lib()
{
    return *LdapLibrary().Opened();
}

// Debian's bundle of the system's CAs (ca-certificates).
constexpr const char* kSystemCaBundle = "/etc/ssl/certs/ca-certificates.crt";

// Most entries a search keeps when the size limit leaves it to the server.
constexpr int kMaxEntries = 10000;

// libldap writes to its socket with write(): on a connection the server
// has closed (its TLS layer says goodbye on one) that raises SIGPIPE,
// which would end the program. Held back on this thread for the call, and
// a SIGPIPE the call caused is taken off the queue.
class HoldSigpipe {
public:
    HoldSigpipe()
    {
        sigset_t pipe;
        sigemptyset(&pipe);
        sigaddset(&pipe, SIGPIPE);
        pthread_sigmask(SIG_BLOCK, &pipe, &m_old);
        sigset_t pending;
        sigpending(&pending);
        m_wasPending = sigismember(&pending, SIGPIPE) == 1;
    }
    ~HoldSigpipe()
    {
        sigset_t pending;
        sigpending(&pending);
        if (!m_wasPending && sigismember(&pending, SIGPIPE) == 1) {
            sigset_t pipe;
            sigemptyset(&pipe);
            sigaddset(&pipe, SIGPIPE);
            const timespec none{0, 0};
            sigtimedwait(&pipe, nullptr, &none);
        }
        pthread_sigmask(SIG_SETMASK, &m_old, nullptr);
    }
    HoldSigpipe(const HoldSigpipe&) = delete;
    HoldSigpipe& operator=(const HoldSigpipe&) = delete;

private:
    sigset_t m_old;
    bool m_wasPending = false;
};

bool IsNameChar(unsigned char c)
{
    return std::isalnum(c) || c == '.' || c == '-' || c == '_';
}

// The host as it goes into the URL; empty when it holds anything that
// would change the URL's meaning ("/", "?", "@", blanks, ...).
std::string UrlHost(std::string host)
{
    if (host.size() > 2 && host.front() == '[' && host.back() == ']')
        host = host.substr(1, host.size() - 2);
    if (host.empty() || host.size() > 253)
        return {};
    if (host.find(':') != std::string::npos) {
        const bool ipv6 = std::all_of(host.begin(), host.end(), [](unsigned char c) {
            return std::isxdigit(c) || c == ':' || c == '.';
        });
        return ipv6 ? "[" + host + "]" : std::string();
    }
    return std::all_of(host.begin(), host.end(), IsNameChar) ? host : std::string();
}

timeval Seconds(int s)
{
    timeval tv{};
    tv.tv_sec = s;
    return tv;
}

std::string TakeLdapString(char* s)
{
    std::string out = s ? s : "";
    if (s)
        Lib().memfree(s);
    return out;
}

LdapEntry ReadEntry(LDAP* ld, LDAPMessage* e)
{
    LdapEntry entry;
    entry.dn = TakeLdapString(Lib().getDn(ld, e));
    BerElement* ber = nullptr;
    for (char* name = Lib().firstAttribute(ld, e, &ber); name; name = Lib().nextAttribute(ld, e, ber)) {
        LdapAttribute a;
        a.name = name;
        if (berval** values = Lib().getValuesLen(ld, e, name)) {
            for (berval** v = values; *v; ++v)
                a.values.emplace_back((*v)->bv_val ? (*v)->bv_val : "", (*v)->bv_len);
            Lib().valueFreeLen(values);
        }
        Lib().memfree(name);
        entry.attributes.push_back(std::move(a));
    }
    if (ber)
        Lib().berFree(ber, 0);
    return entry;
}

// The end of the call under way, on the steady clock in milliseconds.
using Deadline = std::atomic<int64_t>;

int64_t NowMs()
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// An I/O layer between libldap's TCP socket and its TLS layer: a read or
// write that would block waits for the socket, but only until the call's
// deadline, then fails. libldap's TLS handshake runs on a non-blocking
// socket and retries at once and for ever on "would block", so a server
// that accepts and never answers held the call (and a core) without this.
ber_slen_t WaitOrFail(Sockbuf_IO_Desc* sbiod, void* buf, ber_len_t len, bool write)
{
    const Deadline* deadline = static_cast<const Deadline*>(sbiod->sbiod_pvt);
    for (;;) {
        const ber_slen_t n
            = write ? LBER_SBIOD_WRITE_NEXT(sbiod, buf, len) : LBER_SBIOD_READ_NEXT(sbiod, buf, len);
        if (n >= 0 || (errno != EAGAIN && errno != EWOULDBLOCK))
            return n;
        int fd = -1;
        Lib().sockbufCtrl(sbiod->sbiod_sb, LBER_SB_OPT_GET_FD, &fd);
        const int64_t left = deadline->load() - NowMs();
        pollfd p{fd, short(write ? POLLOUT : POLLIN), 0};
        const int ready = fd < 0 || left <= 0 ? 0 : ::poll(&p, 1, int(std::min<int64_t>(left, 1 << 30)));
        if (ready == 0) {
            errno = ETIMEDOUT;
            return -1;
        }
        if (ready < 0 && errno != EINTR)
            return -1;
    }
}

int LayerSetup(Sockbuf_IO_Desc* sbiod, void* arg)
{
    sbiod->sbiod_pvt = arg;
    return 0;
}

int LayerRemove(Sockbuf_IO_Desc*)
{
    return 0;
}

int LayerCtrl(Sockbuf_IO_Desc* sbiod, int opt, void* arg)
{
    return LBER_SBIOD_CTRL_NEXT(sbiod, opt, arg);
}

ber_slen_t LayerRead(Sockbuf_IO_Desc* sbiod, void* buf, ber_len_t len)
{
    return WaitOrFail(sbiod, buf, len, false);
}

ber_slen_t LayerWrite(Sockbuf_IO_Desc* sbiod, void* buf, ber_len_t len)
{
    return WaitOrFail(sbiod, buf, len, true);
}

int LayerClose(Sockbuf_IO_Desc*)
{
    return 0;
}

Sockbuf_IO kDeadlineLayer = {LayerSetup, LayerRemove, LayerCtrl, LayerRead, LayerWrite, LayerClose};

// Called by libldap once the TCP connection stands, before TLS.
int PushDeadlineLayer(LDAP*, Sockbuf* sb, LDAPURLDesc*, sockaddr*, ldap_conncb* ctx)
{
    Lib().sockbufAddIo(sb, &kDeadlineLayer, LBER_SBIOD_LEVEL_PROVIDER + 5, ctx->lc_arg);
    return 0;
}

void ConnectionClosed(LDAP*, Sockbuf*, ldap_conncb*)
{ }

} // namespace

std::string LdapErrorText(int code)
{
    // Without the library no session opened: that is a connection that
    // failed, which libldap itself would call so.
    const LdapLib* lib = Ldap();
    if (!lib)
        return code == LDAP_SERVER_DOWN ? "Can't contact LDAP server" : "LDAP error " + std::to_string(code);
    const char* s = lib->err2string(code);
    return s ? s : "";
}

std::string LdapEscapeFilterValue(const std::string& value)
{
    berval in{};
    in.bv_len = value.size();
    in.bv_val = const_cast<char*>(value.data());
    berval out{};
    const LdapLib* lib = Ldap();
    if (!lib || lib->bv2escapedFilterValue(&in, &out) != 0 || !out.bv_val)
        return {};
    std::string escaped(out.bv_val, out.bv_len);
    Lib().berMemfree(out.bv_val);
    return escaped;
}

std::string LdapKeywordFilter(const std::string& keyword, const std::vector<std::string>& attributes)
{
    const std::string value = keyword.empty() ? std::string("*") : "*" + LdapEscapeFilterValue(keyword) + "*";
    std::string filter = "(|";
    for (const std::string& a : attributes)
        filter += "(" + a + "=" + value + ")";
    return filter + ")";
}

struct LdapSession::Impl {
    LDAP* ld = nullptr;
    int openResult = LDAP_SUCCESS;
    std::string url;
    int timeLimit = kLdapDefaultTimeLimit;
    int sizeLimit = 0;
    Deadline deadline{INT64_MAX};
    // Lives as long as the handle, which keeps a pointer to it.
    ldap_conncb connectHook{PushDeadlineLayer, ConnectionClosed, &deadline};

    // Each call that may wait on the server ends within the time limit.
    void StartCall(int seconds) { deadline = NowMs() + int64_t(seconds) * 1000; }

    ~Impl()
    {
        if (ld) {
            HoldSigpipe hold;
            StartCall(1);
            Lib().unbindExtS(ld, nullptr, nullptr);
        }
    }

    int SetInt(int option, int value) { return ld ? Lib().setOption(ld, option, &value) : openResult; }

    // The handle's own TLS context, demanding a certificate whatever a
    // user's ldaprc says. A handle does not inherit the configured CA
    // files (only the library's shared context does), so they are copied;
    // with none configured the system's bundle is taken.
    int DemandCertificate()
    {
        int rc = SetInt(LDAP_OPT_X_TLS_REQUIRE_CERT, LDAP_OPT_X_TLS_DEMAND);
        bool anyCa = false;
        for (int option : {LDAP_OPT_X_TLS_CACERTFILE, LDAP_OPT_X_TLS_CACERTDIR}) {
            char* path = nullptr;
            if (rc == LDAP_SUCCESS && Lib().getOption(nullptr, option, &path) == LDAP_OPT_SUCCESS && path) {
                rc = Lib().setOption(ld, option, path);
                anyCa = true;
            }
            if (path)
                Lib().memfree(path);
        }
        if (rc == LDAP_SUCCESS && !anyCa && ::access(kSystemCaBundle, R_OK) == 0)
            rc = Lib().setOption(ld, LDAP_OPT_X_TLS_CACERTFILE, kSystemCaBundle);
        if (rc == LDAP_SUCCESS)
            rc = SetInt(LDAP_OPT_X_TLS_NEWCTX, 0);
        return rc;
    }

    int SetTimeouts()
    {
        const timeval tv = Seconds(timeLimit);
        int rc = Lib().setOption(ld, LDAP_OPT_NETWORK_TIMEOUT, &tv);
        if (rc == LDAP_SUCCESS)
            rc = Lib().setOption(ld, LDAP_OPT_TIMEOUT, &tv);
        if (rc == LDAP_SUCCESS)
            rc = SetInt(LDAP_OPT_TIMELIMIT, timeLimit);
        return rc;
    }
};

LdapSession::LdapSession(const LdapServer& server) : d(std::make_unique<Impl>())
{
    d->timeLimit = server.timeLimitSeconds > 0 ? server.timeLimitSeconds : kLdapDefaultTimeLimit;
    const std::string host = UrlHost(server.host);
    if (host.empty() || server.port < 1 || server.port > 65535) {
        d->openResult = LDAP_PARAM_ERROR;
        return;
    }
    d->url = std::string(server.secure ? "ldaps://" : "ldap://") + host + ":" + std::to_string(server.port);
    // Making handles and their TLS contexts reads and writes the library's
    // shared options: one at a time (sessions made at once on two threads
    // lost their TLS context otherwise).
    if (!Ldap()) {
        d->openResult = LDAP_SERVER_DOWN;
        return;
    }
    static std::mutex setup;
    std::lock_guard<std::mutex> hold(setup);
    LDAP* ld = nullptr;
    int rc = Lib().initialize(&ld, d->url.c_str());
    if (rc != LDAP_SUCCESS || !ld) {
        d->openResult = rc != LDAP_SUCCESS ? rc : LDAP_NO_MEMORY;
        return;
    }
    d->ld = ld;
    rc = d->SetTimeouts();
    if (rc == LDAP_SUCCESS)
        rc = Lib().setOption(ld, LDAP_OPT_CONNECT_CB, &d->connectHook);
    if (rc == LDAP_SUCCESS)
        rc = Lib().setOption(ld, LDAP_OPT_REFERRALS, LDAP_OPT_OFF);
    // libldap starts at version 2, which directory servers refuse.
    if (rc == LDAP_SUCCESS)
        rc = d->SetInt(LDAP_OPT_PROTOCOL_VERSION, LDAP_VERSION3);
    if (rc == LDAP_SUCCESS && server.secure)
        rc = d->DemandCertificate();
    if (rc != LDAP_SUCCESS) {
        d->openResult = rc;
        Lib().unbindExtS(ld, nullptr, nullptr);
        d->ld = nullptr;
    }
}

LdapSession::~LdapSession() = default;

bool LdapSession::IsOpen() const
{
    return d->ld != nullptr;
}

int LdapSession::OpenResult() const
{
    return d->openResult;
}

std::string LdapSession::Url() const
{
    return d->url;
}

int LdapSession::SetProtocolVersion3()
{
    return d->SetInt(LDAP_OPT_PROTOCOL_VERSION, LDAP_VERSION3);
}

int LdapSession::SimpleBind(const std::string& dn, const std::string& password)
{
    if (!d->ld)
        return d->openResult;
    HoldSigpipe hold;
    d->StartCall(d->timeLimit);
    berval cred{};
    cred.bv_len = password.size();
    cred.bv_val = const_cast<char*>(password.data());
    return Lib().saslBindS(d->ld, dn.empty() ? nullptr : dn.c_str(), LDAP_SASL_SIMPLE, &cred, nullptr,
                           nullptr, nullptr);
}

int LdapSession::SetSizeLimit(int entries)
{
    if (!d->ld)
        return d->openResult;
    d->sizeLimit = std::max(0, entries);
    return d->SetInt(LDAP_OPT_SIZELIMIT, d->sizeLimit);
}

int LdapSession::SetTimeLimit(int seconds)
{
    if (!d->ld)
        return d->openResult;
    d->timeLimit = seconds > 0 ? seconds : kLdapDefaultTimeLimit;
    return d->SetTimeouts();
}

int LdapSession::SearchSubtree(const std::string& base, const std::string& filter,
                               const std::vector<std::string>& attributes, std::vector<LdapEntry>& entries)
{
    entries.clear();
    if (!d->ld)
        return d->openResult;
    HoldSigpipe hold;
    d->StartCall(d->timeLimit);
    std::vector<char*> names;
    for (const std::string& a : attributes)
        names.push_back(const_cast<char*>(a.c_str()));
    names.push_back(nullptr);
    timeval tv = Seconds(d->timeLimit);
    LDAPMessage* res = nullptr;
    const int rc = Lib().searchExtS(d->ld, base.c_str(), LDAP_SCOPE_SUBTREE, filter.c_str(),
                                    attributes.empty() ? nullptr : names.data(), 0, nullptr, nullptr, &tv,
                                    d->sizeLimit, &res);
    if (res && (rc == LDAP_SUCCESS || rc == LDAP_SIZELIMIT_EXCEEDED)) {
        // A server may send more than it was asked for: no more are kept.
        const size_t most = size_t(d->sizeLimit > 0 ? d->sizeLimit : kMaxEntries);
        for (LDAPMessage* e = Lib().firstEntry(d->ld, res); e && entries.size() < most;
             e = Lib().nextEntry(d->ld, e))
            entries.push_back(ReadEntry(d->ld, e));
    }
    if (res)
        Lib().msgfree(res);
    return rc;
}

std::string LdapSession::Diagnostic() const
{
    if (!d->ld)
        return {};
    char* msg = nullptr;
    if (Lib().getOption(d->ld, LDAP_OPT_DIAGNOSTIC_MESSAGE, &msg) != LDAP_OPT_SUCCESS)
        return {};
    return TakeLdapString(msg);
}

} // namespace vplat
