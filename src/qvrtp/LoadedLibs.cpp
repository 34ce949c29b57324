#include "qvrtp/LoadedLibs.h"

#include "platform/Trace.h"

#include <dlfcn.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <vector>

namespace qvrtp {
namespace {

// The Debian sonames the headers belong to.
constexpr const char* kSrtpSoname = "libsrtp2.so.1";
constexpr const char* kAvCodecSoname = "libavcodec.so.59";
constexpr const char* kAvUtilSoname = "libavutil.so.57";

// One library file, opened once; the handle is never closed (the function
// tables point into it for the rest of the run).
void* OpenLibrary(const std::string& file, std::string& error)
{
    void* h = dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!h) {
        const char* e = dlerror();
        error = e ? e : file + ": cannot be loaded";
    }
    return h;
}

// Takes `name` from the library into fn; false (with the reason) when missing.
template <class Fn> bool Take(void* handle, Fn& fn, const char* name, std::string& error)
{
    fn = reinterpret_cast<Fn>(dlsym(handle, name));
    if (!fn && error.empty())
        error = std::string("no ") + name;
    return fn != nullptr;
}

template <class Table> struct Loader {
    std::mutex mutex;
    bool tried = false;
    std::string file; // empty: the soname
    std::atomic<const Table*> table{nullptr};
    // Every table loaded: one a test made unavailable stays valid for
    // callers that still hold it.
    std::vector<std::unique_ptr<Table>> loaded;
};

// Never destroyed: a codec or SRTP session held by another static (an
// engine ended at exit) still calls through its table after this unit's
// statics are gone.
Loader<SrtpLib>& SrtpLoader()
{
    static auto* l = new Loader<SrtpLib>;
    return *l;
}

Loader<AvCodecLib>& AvLoader()
{
    static auto* l = new Loader<AvCodecLib>;
    return *l;
}

bool LoadSrtp(const std::string& file, SrtpLib& t, std::string& error)
{
    void* h = OpenLibrary(file, error);
    if (!h)
        return false;
    bool ok = Take(h, t.init, "srtp_init", error) && Take(h, t.create, "srtp_create", error)
        && Take(h, t.dealloc, "srtp_dealloc", error) && Take(h, t.protect, "srtp_protect", error)
        && Take(h, t.unprotect, "srtp_unprotect", error) && Take(h, t.protectRtcp, "srtp_protect_rtcp", error)
        && Take(h, t.unprotectRtcp, "srtp_unprotect_rtcp", error)
        && Take(h, t.setRtpDefault, "srtp_crypto_policy_set_rtp_default", error)
        && Take(h, t.setRtcpDefault, "srtp_crypto_policy_set_rtcp_default", error);
    if (ok && t.init() != srtp_err_status_ok) {
        error = "srtp_init failed";
        ok = false;
    }
    return ok;
}

bool LoadAvCodec(const std::string& file, AvCodecLib& t, std::string& error)
{
    void* codec = OpenLibrary(file, error);
    if (!codec)
        return false;
    // libavcodec brings its libavutil along; the handle finds it loaded.
    void* util = OpenLibrary(kAvUtilSoname, error);
    if (!util)
        return false;
    return Take(codec, t.findEncoder, "avcodec_find_encoder", error)
        && Take(codec, t.findDecoder, "avcodec_find_decoder", error)
        && Take(codec, t.allocContext, "avcodec_alloc_context3", error)
        && Take(codec, t.open, "avcodec_open2", error)
        && Take(codec, t.freeContext, "avcodec_free_context", error)
        && Take(codec, t.sendFrame, "avcodec_send_frame", error)
        && Take(codec, t.receivePacket, "avcodec_receive_packet", error)
        && Take(codec, t.sendPacket, "avcodec_send_packet", error)
        && Take(codec, t.receiveFrame, "avcodec_receive_frame", error)
        && Take(codec, t.packetAlloc, "av_packet_alloc", error)
        && Take(codec, t.packetFree, "av_packet_free", error)
        && Take(codec, t.packetUnref, "av_packet_unref", error)
        && Take(codec, t.newPacket, "av_new_packet", error)
        && Take(util, t.frameAlloc, "av_frame_alloc", error)
        && Take(util, t.frameFree, "av_frame_free", error)
        && Take(util, t.frameGetBuffer, "av_frame_get_buffer", error)
        && Take(util, t.frameUnref, "av_frame_unref", error)
        && Take(util, t.channelLayoutDefault, "av_channel_layout_default", error)
        && Take(util, t.channelLayoutCopy, "av_channel_layout_copy", error);
}

// Loads on the first call (and after a test changed the file); every later
// call reads the published table without the lock.
template <class Table, class LoadFn>
const Table* Get(Loader<Table>& l, const char* soname, const char* what, LoadFn load)
{
    if (const Table* t = l.table.load(std::memory_order_acquire))
        return t;
    std::lock_guard<std::mutex> lock(l.mutex);
    if (l.tried)
        return l.table.load(std::memory_order_acquire);
    l.tried = true;
    auto t = std::make_unique<Table>();
    std::string error;
    if (!load(l.file.empty() ? std::string(soname) : l.file, *t, error)) {
        vplat::Trace(std::string("qvrtp: ") + what + " unavailable: " + error);
        return nullptr;
    }
    l.table.store(t.get(), std::memory_order_release);
    l.loaded.push_back(std::move(t));
    return l.loaded.back().get();
}

template <class Table> void Forget(Loader<Table>& l, const std::string& file)
{
    std::lock_guard<std::mutex> lock(l.mutex);
    l.file = file;
    l.tried = false;
    l.table.store(nullptr, std::memory_order_release);
}

} // namespace

const SrtpLib* Srtp()
{
    return Get<SrtpLib>(SrtpLoader(), kSrtpSoname, "SRTP (libsrtp2)", LoadSrtp);
}

const AvCodecLib* AvCodec()
{
    return Get<AvCodecLib>(AvLoader(), kAvCodecSoname, "G.723.1 (libavcodec)", LoadAvCodec);
}

void SetLibraryFileForTesting(LoadedLib lib, const std::string& file)
{
    if (lib == LoadedLib::Srtp)
        Forget(SrtpLoader(), file);
    else
        Forget(AvLoader(), file);
}

} // namespace qvrtp
