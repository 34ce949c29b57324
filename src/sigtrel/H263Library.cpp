/*
 * Opens the three codec libraries at run time and fills one process-wide table of function
 * pointers from them. Codecs() runs Load once; Load opens all three libraries before it looks up a
 * symbol, and its chains of conditions stop at the first failure. Callers get the table only when
 * every lookup succeeded, so one null check on the table replaces a check per function.
 */
#include "sigtrel/H263Library.h"

#include "platform/Trace.h"

#include <dlfcn.h>
#include <mutex>
#include <string>

namespace sigtrel::h263 {
namespace {

// Two steps are needed because the operand of # is not macro-expanded: VIDEO_STR expands its
// argument, then VIDEO_STR2 quotes the result. With a major version of 60 this gives "60"; quoting
// directly would give the macro's name.
#define VIDEO_STR2(x) #x
#define VIDEO_STR(x) VIDEO_STR2(x)

// One shared object, kept open for the rest of the run.
class SharedObject {
public:
    bool Open(const char* soname)
    {
        m_name = soname;
        // RTLD_NOW makes unresolved symbols fail here rather than at the first codec call;
        // RTLD_LOCAL keeps the library's symbols out of lookups by libraries loaded later.
        m_handle = dlopen(soname, RTLD_NOW | RTLD_LOCAL);
        if (!m_handle)
            vplat::Trace(std::string("sigtrel: video codecs unavailable: ") + dlerror());
        return m_handle != nullptr;
    }

    // Fills fn with the symbol; false (traced) when it is missing.
    template <typename Fn> bool Resolve(Fn& fn, const char* symbol)
    {
        fn = reinterpret_cast<Fn>(dlsym(m_handle, symbol));
        if (!fn)
            vplat::Trace("sigtrel: video codecs unavailable: " + m_name + " has no " + symbol);
        return fn != nullptr;
    }

private:
    std::string m_name;
    void* m_handle = nullptr; // never closed: coders may live until exit
};

bool Load(CodecLibrary& c)
{
    // These locals end with Load, but SharedObject has no destructor that closes the handle, so
    // the pointers stored in c stay valid.
    SharedObject util, codec, scale;
    if (!util.Open("libavutil.so." VIDEO_STR(LIBAVUTIL_VERSION_MAJOR))
        || !codec.Open("libavcodec.so." VIDEO_STR(LIBAVCODEC_VERSION_MAJOR))
        || !scale.Open("libswscale.so." VIDEO_STR(LIBSWSCALE_VERSION_MAJOR)))
        return false;
    return codec.Resolve(c.findEncoder, "avcodec_find_encoder")
        && codec.Resolve(c.findDecoder, "avcodec_find_decoder")
        && codec.Resolve(c.allocContext, "avcodec_alloc_context3") && codec.Resolve(c.open, "avcodec_open2")
        && codec.Resolve(c.freeContext, "avcodec_free_context")
        && codec.Resolve(c.sendFrame, "avcodec_send_frame")
        && codec.Resolve(c.receivePacket, "avcodec_receive_packet")
        && codec.Resolve(c.sendPacket, "avcodec_send_packet")
        && codec.Resolve(c.receiveFrame, "avcodec_receive_frame")
        && codec.Resolve(c.packetAlloc, "av_packet_alloc") && codec.Resolve(c.packetFree, "av_packet_free")
        && codec.Resolve(c.packetUnref, "av_packet_unref") && util.Resolve(c.frameAlloc, "av_frame_alloc")
        && util.Resolve(c.frameFree, "av_frame_free") && util.Resolve(c.frameGetBuffer, "av_frame_get_buffer")
        && util.Resolve(c.frameMakeWritable, "av_frame_make_writable")
        && util.Resolve(c.frameUnref, "av_frame_unref") && util.Resolve(c.logSetLevel, "av_log_set_level")
        && scale.Resolve(c.swsGetContext, "sws_getContext") && scale.Resolve(c.swsScale, "sws_scale")
        && scale.Resolve(c.swsFreeContext, "sws_freeContext");
}

} // namespace

const CodecLibrary* Codecs()
{
    static CodecLibrary table;
    static bool loaded = false;
    static std::once_flag once;
    // Concurrent first callers wait here until Load has finished, so the read of loaded below sees
    // the final value. A Load that returned false is not tried again.
    std::call_once(once, [] {
        loaded = Load(table);
        if (loaded)
            vplat::Trace("sigtrel: video codecs loaded");
    });
    return loaded ? &table : nullptr;
}

} // namespace sigtrel::h263
