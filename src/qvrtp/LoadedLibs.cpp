/*
 * Binds tables of function pointers to three shared libraries opened by soname. Each public getter
 * asks a function-local SharedLibrary object for its table, and that object holds a fill function
 * which takes the symbols one by one and reports whether the table is complete. The test override
 * is keyed by soname, so it meets the getters through the same constants.
 */
#include "qvrtp/LoadedLibs.h"

#include "platform/SharedLibrary.h"

namespace qvrtp {
namespace {

// The Debian sonames the headers belong to.
constexpr const char* kSrtpSoname = "libsrtp2.so.1";
constexpr const char* kBcg729Soname = "libbcg729.so.0";
constexpr const char* kAvCodecSoname = "libavcodec.so.59";
constexpr const char* kAvUtilSoname = "libavutil.so.57";

// The && chain stops at the first symbol that cannot be taken and leaves the later entries unset,
// so the table may be used only after a true return.
bool FillSrtp(vplat::LibraryFile& f, SrtpLib& t)
{
    bool ok = f.Take(t.init, "srtp_init") && f.Take(t.create, "srtp_create")
        && f.Take(t.dealloc, "srtp_dealloc") && f.Take(t.protect, "srtp_protect")
        && f.Take(t.unprotect, "srtp_unprotect") && f.Take(t.protectRtcp, "srtp_protect_rtcp")
        && f.Take(t.unprotectRtcp, "srtp_unprotect_rtcp")
        && f.Take(t.setRtpDefault, "srtp_crypto_policy_set_rtp_default")
        && f.Take(t.setRtcpDefault, "srtp_crypto_policy_set_rtcp_default");
    // Initialising is part of loading, so no session can be created before it. ok is tested first
    // because t.init can be called only once it was taken.
    if (ok && t.init() != srtp_err_status_ok) {
        f.Fail("srtp_init failed");
        ok = false;
    }
    return ok;
}

bool FillBcg729(vplat::LibraryFile& f, Bcg729Lib& t)
{
    return f.Take(t.initEncoder, "initBcg729EncoderChannel")
        && f.Take(t.closeEncoder, "closeBcg729EncoderChannel") && f.Take(t.encode, "bcg729Encoder")
        && f.Take(t.initDecoder, "initBcg729DecoderChannel")
        && f.Take(t.closeDecoder, "closeBcg729DecoderChannel") && f.Take(t.decode, "bcg729Decoder");
}

bool FillAvCodec(vplat::LibraryFile& codec, AvCodecLib& t)
{
    // libavcodec brings its libavutil along; the handle finds it loaded.
    vplat::LibraryFile util(kAvUtilSoname);
    if (!util.IsOpen()) {
        // The caller sees only codec, so the reason has to be copied there from util.
        codec.Fail(util.Reason());
        return false;
    }
    const bool fromCodec = codec.Take(t.findEncoder, "avcodec_find_encoder")
        && codec.Take(t.findDecoder, "avcodec_find_decoder")
        && codec.Take(t.allocContext, "avcodec_alloc_context3") && codec.Take(t.open, "avcodec_open2")
        && codec.Take(t.freeContext, "avcodec_free_context") && codec.Take(t.sendFrame, "avcodec_send_frame")
        && codec.Take(t.receivePacket, "avcodec_receive_packet")
        && codec.Take(t.sendPacket, "avcodec_send_packet")
        && codec.Take(t.receiveFrame, "avcodec_receive_frame") && codec.Take(t.packetAlloc, "av_packet_alloc")
        && codec.Take(t.packetFree, "av_packet_free") && codec.Take(t.packetUnref, "av_packet_unref")
        && codec.Take(t.newPacket, "av_new_packet");
    // Starting with fromCodec skips libavutil once a libavcodec symbol is missing, so the check
    // below can tell which of the two handles failed.
    const bool fromUtil = fromCodec && util.Take(t.frameAlloc, "av_frame_alloc")
        && util.Take(t.frameFree, "av_frame_free") && util.Take(t.frameGetBuffer, "av_frame_get_buffer")
        && util.Take(t.frameUnref, "av_frame_unref")
        && util.Take(t.channelLayoutDefault, "av_channel_layout_default")
        && util.Take(t.channelLayoutCopy, "av_channel_layout_copy");
    if (fromCodec && !fromUtil)
        codec.Fail(util.Reason());
    return fromUtil;
}

vplat::SharedLibrary<SrtpLib>& SrtpLibrary()
{
    // Allocated and never deleted: no destructor runs at exit, so sessions closed by static
    // objects after main can still call through the table.
    static auto* l = new vplat::SharedLibrary<SrtpLib>(kSrtpSoname, "qvrtp: SRTP (libsrtp2)", FillSrtp);
    return *l;
}

vplat::SharedLibrary<Bcg729Lib>& Bcg729Library()
{
    static auto* l
        = new vplat::SharedLibrary<Bcg729Lib>(kBcg729Soname, "qvrtp: G.729 (libbcg729)", FillBcg729);
    return *l;
}

vplat::SharedLibrary<AvCodecLib>& AvCodecLibrary()
{
    static auto* l
        = new vplat::SharedLibrary<AvCodecLib>(kAvCodecSoname, "qvrtp: G.723.1 (libavcodec)", FillAvCodec);
    return *l;
}

} // namespace

const SrtpLib* Srtp()
{
    return SrtpLibrary().Get();
}

const Bcg729Lib* Bcg729()
{
    return Bcg729Library().Get();
}

const AvCodecLib* AvCodec()
{
    return AvCodecLibrary().Get();
}

void SetLibraryFileForTesting(LoadedLib lib, const std::string& file)
{
    // LoadedLib has no value for libavutil, so its soname cannot be redirected from here.
    const char* soname = lib == LoadedLib::Srtp ? kSrtpSoname
        : lib == LoadedLib::Bcg729              ? kBcg729Soname
                                                : kAvCodecSoname;
    vplat::SetSharedLibraryFileForTesting(soname, file);
}

} // namespace qvrtp
