#include "platform/SecretStore.h"

#include "platform/AppPaths.h"
#include "platform/Crypto.h"
#include "platform/IniFile.h"
#include "platform/Trace.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

// GLib names a struct member "signals", which Qt defines as a keyword.
// Only the types and prototypes are used: the library is loaded on first use.
#undef signals
#include <libsecret/secret.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <fcntl.h>
#include <map>
#include <memory>
#include <mutex>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace vplat {
namespace {

constexpr int kKeySize = 32;
const char kAad[] = "vocantra-secret-v1";
// How long a Secret Service call may take before the key file is used.
constexpr std::chrono::milliseconds kSecretServiceTimeout(3000);

enum class Backend { Auto, File, SecretService };

Backend ChosenBackend()
{
    const char* v = std::getenv("VOCANTRA_SECRET_BACKEND");
    if (!v)
        return Backend::Auto;
    if (std::strcmp(v, "file") == 0)
        return Backend::File;
    if (std::strcmp(v, "secret-service") == 0)
        return Backend::SecretService;
    return Backend::Auto;
}

std::mutex gMutex;
std::map<QString, QByteArray> gFileKeys; // key file path -> key
std::map<QString, QByteArray> gSsKeys;   // config folder -> key
bool gSsUnavailable = false;             // no answer once: not asked again

// ---- key file ----

// 1: key read; 0: no file; -1: file there but unusable.
int ReadKeyFile(const QString& path, QByteArray& key)
{
    key.clear();
    const QByteArray native = QFile::encodeName(path);
    int fd = ::open(native.constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return errno == ENOENT ? 0 : -1;
    struct stat st;
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size > 1024) {
        ::close(fd);
        return -1;
    }
    if ((st.st_mode & 0077) != 0)
        ::fchmod(fd, 0600);
    QByteArray text(static_cast<qsizetype>(st.st_size), '\0');
    ssize_t got = text.isEmpty() ? 0 : ::read(fd, text.data(), static_cast<size_t>(text.size()));
    ::close(fd);
    if (got != text.size()) {
        SecureWipe(text);
        return -1;
    }
    QByteArray raw;
    const bool ok = Base64Decode(text.trimmed(), raw) && raw.size() == kKeySize;
    SecureWipe(text);
    if (!ok) {
        SecureWipe(raw);
        return -1;
    }
    key = raw;
    return 1;
}

// Writes a new key file (atomically, 0600) without ever replacing one that
// another process made meanwhile: that key is read instead.
bool CreateKeyFile(const QString& path, QByteArray& key)
{
    MakePrivateFolder(QFileInfo(path).absolutePath());
    QByteArray fresh = RandomBytes(kKeySize);
    if (fresh.size() != kKeySize)
        return false;
    QByteArray text = Base64Encode(fresh) + "\n";
    bool raced = false;
    const bool written = ModifyFileAtomically(
        path,
        [&](QByteArray& bytes) {
            if (!bytes.isEmpty()) {
                raced = true;
                SecureWipe(bytes);
                return false;
            }
            bytes = text;
            return true;
        },
        0600);
    SecureWipe(text);
    if (written) {
        key = fresh;
        return true;
    }
    SecureWipe(fresh);
    return raced && ReadKeyFile(path, key) == 1;
}

// The key file's key; create: make one when there is none.
bool FileKey(bool create, QByteArray& key)
{
    const QString path = SecretKeyFile();
    auto it = gFileKeys.find(path);
    if (it != gFileKeys.end()) {
        key = it->second;
        return true;
    }
    int r = ReadKeyFile(path, key);
    if (r == -1) {
        if (!create)
            return false;
        // A damaged key opens nothing; keep it aside and start a new one.
        Trace("SecretStore: the key file is damaged; a new key is made");
        const QString aside = path + ".damaged";
        QFile::remove(aside);
        QFile::rename(path, aside);
        r = 0;
    }
    if (r == 0) {
        if (!create || !CreateKeyFile(path, key)) {
            if (create)
                Trace("SecretStore: cannot create the key file in "
                      + QFileInfo(path).absolutePath().toStdString());
            return false;
        }
    }
    gFileKeys[path] = key;
    return true;
}

// ---- Secret Service ----

// libsecret, loaded on first use: linked, it would load GLib's object and
// I/O libraries with it at every start, before the first paint, for a
// service that is asked once at log-in at most. Its functions (and the GLib
// ones it brings) are taken here and nowhere else.
struct SecretApi {
    decltype(&secret_password_store_sync) storeSync = nullptr;
    decltype(&secret_password_lookup_sync) lookupSync = nullptr;
    decltype(&secret_password_free) passwordFree = nullptr;
    decltype(&g_cancellable_new) cancellableNew = nullptr;
    decltype(&g_cancellable_cancel) cancellableCancel = nullptr;
    decltype(&g_object_unref) objectUnref = nullptr;
    decltype(&g_error_free) errorFree = nullptr;
};

std::string gSecretLibrary = "libsecret-1.so.0"; // Debian's soname
const SecretApi* gSecretApi = nullptr;
bool gSecretApiTried = false;

template <typename F> bool Take(void* lib, const char* name, F& fn)
{
    fn = reinterpret_cast<F>(::dlsym(lib, name));
    if (!fn)
        Trace(std::string("SecretStore: ") + name + " is missing in " + gSecretLibrary);
    return fn != nullptr;
}

// The library's functions, or null when it cannot be loaded (traced once).
// Called under gMutex. Once loaded it stays: GLib is never unloaded.
const SecretApi* SecretLibrary()
{
    if (gSecretApiTried)
        return gSecretApi;
    gSecretApiTried = true;
    gSecretApi = nullptr;
    void* lib = ::dlopen(gSecretLibrary.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!lib) {
        const char* why = ::dlerror();
        Trace("SecretStore: cannot load " + gSecretLibrary + ": " + (why ? why : "unknown error"));
        return nullptr;
    }
    // Each load keeps its own table, never freed: a call still running on
    // its thread may hold the one before.
    static auto* tables = new std::vector<std::unique_ptr<SecretApi>>;
    auto* api = tables->emplace_back(std::make_unique<SecretApi>()).get();
    const bool ok = Take(lib, "secret_password_store_sync", api->storeSync)
        && Take(lib, "secret_password_lookup_sync", api->lookupSync)
        && Take(lib, "secret_password_free", api->passwordFree)
        && Take(lib, "g_cancellable_new", api->cancellableNew)
        && Take(lib, "g_cancellable_cancel", api->cancellableCancel)
        && Take(lib, "g_object_unref", api->objectUnref) && Take(lib, "g_error_free", api->errorFree);
    if (!ok)
        return nullptr;
    gSecretApi = api;
    return gSecretApi;
}

const SecretSchema* Schema()
{
    static const SecretSchema schema = {"org.vocantra.SecretKey",
                                        SECRET_SCHEMA_NONE,
                                        {{"purpose", SECRET_SCHEMA_ATTRIBUTE_STRING},
                                         {"folder", SECRET_SCHEMA_ATTRIBUTE_STRING},
                                         {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING}},
                                        0,
                                        nullptr,
                                        nullptr,
                                        nullptr,
                                        nullptr,
                                        nullptr,
                                        nullptr,
                                        nullptr};
    return &schema;
}

bool SessionBusPresent()
{
    const char* addr = std::getenv("DBUS_SESSION_BUS_ADDRESS");
    if (addr && *addr)
        return true;
    const char* run = std::getenv("XDG_RUNTIME_DIR");
    if (!run || !*run)
        return false;
    struct stat st;
    const std::string bus = std::string(run) + "/bus";
    return ::stat(bus.c_str(), &st) == 0 && S_ISSOCK(st.st_mode);
}

enum class SsResult { Unavailable, NotFound, Found, Stored };

struct SsJob {
    std::mutex m;
    std::condition_variable cv;
    bool done = false;
    SsResult result = SsResult::Unavailable;
    std::string secret; // Base64 key text
    const SecretApi* api = nullptr;
    GCancellable* cancel = nullptr;
    ~SsJob()
    {
        if (!secret.empty())
            std::memset(secret.data(), 0, secret.size());
        if (cancel)
            api->objectUnref(cancel);
    }
};

// Runs one Secret Service call on its own thread and waits a short while:
// a service that does not answer must not hang the program.
SsResult RunSs(bool store, const std::string& folder, std::string& secret)
{
    const SecretApi* api = SecretLibrary();
    if (!api)
        return SsResult::Unavailable;
    auto job = std::make_shared<SsJob>();
    job->api = api;
    job->cancel = api->cancellableNew();
    if (store)
        job->secret = secret;
    std::thread([job, api, store, folder] {
        GError* err = nullptr;
        SsResult r = SsResult::Unavailable;
        std::string found;
        if (store) {
            gboolean ok = api->storeSync(Schema(), SECRET_COLLECTION_DEFAULT, "Vocantra password key",
                                         job->secret.c_str(), job->cancel, &err, "purpose",
                                         "secret-store-key", "folder", folder.c_str(), nullptr);
            r = ok && !err ? SsResult::Stored : SsResult::Unavailable;
        } else {
            gchar* pw = api->lookupSync(Schema(), job->cancel, &err, "purpose", "secret-store-key", "folder",
                                        folder.c_str(), nullptr);
            if (err)
                r = SsResult::Unavailable;
            else if (!pw)
                r = SsResult::NotFound;
            else {
                found = pw;
                r = SsResult::Found;
            }
            if (pw)
                api->passwordFree(pw);
        }
        if (err)
            api->errorFree(err);
        std::lock_guard<std::mutex> g(job->m);
        job->result = r;
        if (r == SsResult::Found)
            job->secret.swap(found);
        if (!found.empty())
            std::memset(found.data(), 0, found.size());
        job->done = true;
        job->cv.notify_all();
    }).detach();
    std::unique_lock<std::mutex> lk(job->m);
    if (!job->cv.wait_for(lk, kSecretServiceTimeout, [&] { return job->done; })) {
        api->cancellableCancel(job->cancel);
        return SsResult::Unavailable;
    }
    if (job->result == SsResult::Found)
        secret = job->secret;
    return job->result;
}

// 1: key found; 0: service answers but holds none; -1: no service.
int SsLookup(QByteArray& key)
{
    const QString folder = ConfigFolder();
    auto it = gSsKeys.find(folder);
    if (it != gSsKeys.end()) {
        key = it->second;
        return 1;
    }
    if (gSsUnavailable || !SessionBusPresent())
        return -1;
    std::string text;
    SsResult r = RunSs(false, folder.toStdString(), text);
    if (r == SsResult::Unavailable) {
        gSsUnavailable = true;
        Trace("SecretStore: no Secret Service answers; the key file is used");
        return -1;
    }
    if (r == SsResult::NotFound)
        return 0;
    QByteArray raw;
    const bool ok = Base64Decode(QByteArray::fromStdString(text), raw) && raw.size() == kKeySize;
    std::memset(text.data(), 0, text.size());
    if (!ok) {
        Trace("SecretStore: the key in the Secret Service is damaged");
        return 0;
    }
    key = raw;
    gSsKeys[folder] = key;
    return 1;
}

bool SsCreate(QByteArray& key)
{
    QByteArray fresh = RandomBytes(kKeySize);
    if (fresh.size() != kKeySize)
        return false;
    std::string text = Base64Encode(fresh).toStdString();
    const QString folder = ConfigFolder();
    SsResult r = RunSs(true, folder.toStdString(), text);
    std::memset(text.data(), 0, text.size());
    if (r != SsResult::Stored) {
        SecureWipe(fresh);
        return false;
    }
    key = fresh;
    gSsKeys[folder] = key;
    return true;
}

// The key new values are sealed with (made when there is none).
bool WriteKey(QByteArray& key)
{
    switch (ChosenBackend()) {
    case Backend::File:
        return FileKey(true, key);
    case Backend::SecretService: {
        int r = SsLookup(key);
        return r == 1 || (r == 0 && SsCreate(key));
    }
    case Backend::Auto:
        break;
    }
    int r = SsLookup(key);
    if (r == 1)
        return true;
    if (r == 0) {
        // A key file made while the service was away keeps its values readable.
        if (FileKey(false, key))
            return true;
        if (SsCreate(key))
            return true;
    }
    return FileKey(true, key);
}

// Every key that may have sealed a stored value.
std::vector<QByteArray> OpenKeys()
{
    std::vector<QByteArray> keys;
    QByteArray k;
    const Backend b = ChosenBackend();
    if (b != Backend::File && SsLookup(k) == 1)
        keys.push_back(k);
    if (b != Backend::SecretService && FileKey(false, k))
        keys.push_back(k);
    return keys;
}

} // namespace

QString SecretKeyFile()
{
    return ConfigFolder() + "/secret.key";
}

void ForgetSecretKeys()
{
    std::lock_guard<std::mutex> g(gMutex);
    for (auto& kv : gFileKeys)
        SecureWipe(kv.second);
    for (auto& kv : gSsKeys)
        SecureWipe(kv.second);
    gFileKeys.clear();
    gSsKeys.clear();
    gSsUnavailable = false;
}

void SetSecretServiceLibrary(const char* soname)
{
    std::lock_guard<std::mutex> g(gMutex);
    gSecretLibrary = soname;
    gSecretApiTried = false; // loaded anew at the next use
}

bool IsProtected(const QString& stored)
{
    return stored.startsWith(QLatin1String(SecretMarker()));
}

QString ProtectSecret(const QString& plain)
{
    if (plain.isEmpty())
        return QString();
    std::lock_guard<std::mutex> g(gMutex);
    QByteArray key;
    if (!WriteKey(key)) {
        Trace("SecretStore: no key for protecting a password; it is not stored");
        return QString();
    }
    const QByteArray nonce = RandomBytes(kGcmNonceSize);
    QByteArray p = plain.toUtf8();
    QByteArray sealed;
    const bool ok = nonce.size() == kGcmNonceSize && Aes256GcmSeal(key, nonce, QByteArray(kAad), p, sealed);
    SecureWipe(p);
    if (!ok) {
        Trace("SecretStore: protecting a password failed; it is not stored");
        return QString();
    }
    return QLatin1String(SecretMarker()) + QString::fromLatin1(Base64Encode(nonce + sealed));
}

bool UnprotectSecret(const QString& stored, QString& plain)
{
    plain.clear();
    if (!IsProtected(stored)) {
        plain = stored;
        return true;
    }
    QByteArray blob;
    if (!Base64Decode(stored.mid(int(std::strlen(SecretMarker()))).toLatin1(), blob)
        || blob.size() < kGcmNonceSize + kGcmTagSize)
        return false;
    const QByteArray nonce = blob.left(kGcmNonceSize);
    const QByteArray sealed = blob.mid(kGcmNonceSize);
    std::lock_guard<std::mutex> g(gMutex);
    for (const QByteArray& key : OpenKeys()) {
        QByteArray p;
        if (Aes256GcmOpen(key, nonce, QByteArray(kAad), sealed, p)) {
            plain = QString::fromUtf8(p);
            SecureWipe(p);
            return true;
        }
    }
    return false;
}

} // namespace vplat
