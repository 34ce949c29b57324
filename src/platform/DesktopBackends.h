// Factories of the built-in desktop backends.
#pragma once
#include "platform/Desktop.h"

namespace vplat {

std::unique_ptr<DesktopBackend> MakeX11DesktopBackend();
std::unique_ptr<DesktopBackend> MakeNoDesktopBackend();
std::unique_ptr<DesktopBackend> MakeFakeDesktopBackend();

// The connection UseX11Connection was given (nullptr: none).
void* X11Connection();

// The X11 backend's window sharing (DesktopX11Sharing.cpp) on the toolkit's
// connection: the backend forwards its sharing calls here and hands over
// every event of the connection (HandleEvent: true when it was one of its
// own, then nobody else needs it).
class X11Sharing {
public:
    static std::unique_ptr<X11Sharing> Make(void* xcbConnection);
    virtual ~X11Sharing() = default;
    virtual std::vector<DesktopWindow> ListTopWindows() = 0;
    virtual bool WindowRects(uint64_t id, DesktopRect* frame, DesktopRect* client) = 0;
    virtual uint64_t ActiveWindow() = 0;
    virtual bool RaiseWindow(uint64_t id) = 0;
    virtual DesktopRect ScreenRect() = 0;
    virtual bool CaptureArea(const DesktopRect& area, std::vector<uint32_t>* pixels) = 0;
    virtual bool InjectMouse(DesktopMouse kind, int x, int y) = 0;
    virtual bool InjectKey(int virtualKey, bool down) = 0;
    virtual bool WatchLocalInput(DesktopBackend::LocalInputHandler handler) = 0;
    virtual bool HandleEvent(const void* xcbEvent) = 0;
};

// The layout of an X image's pixels: the depth, bits a pixel, the server's
// byte order and the visual's colour masks.
struct X11PixelFormat {
    int depth = 0;
    int bitsPerPixel = 0;
    bool msbFirst = false;
    uint32_t red = 0;
    uint32_t green = 0;
    uint32_t blue = 0;
};
// Depth 24 or 32 at 32 bits a pixel with colour masks: the layouts capture reads.
bool X11PixelFormatReadable(const X11PixelFormat& format);
// height rows of width pixels (stride bytes apart, size bytes in all) as
// 0x00RRGGBB into out (outStride pixels apart); false for a layout it does
// not read or data too short.
bool X11PixelsToRgb(const X11PixelFormat& format, const uint8_t* data, size_t size, int width, int height,
                    int stride, uint32_t* out, int outStride);
// The keysym of a virtual-key code (platform/VirtualKeys.h); 0: none.
uint32_t X11KeysymOfVirtualKey(int virtualKey);

} // namespace vplat
