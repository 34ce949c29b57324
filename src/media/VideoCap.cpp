// The capture window: a picture control over the camera of the capture
// layer, its 66 ms preview, and the stream callback into the video
// window's send path.
#include "media/VideoCap.h"

#include <QPointer>
#include <atomic>
#include <memory>
#include <mutex>
#include <vector>

#include "core/Udebug.h"
#include "core/UnitSessionTimer.h"
#include "media/UnitVideoFrame.h"
#include "platform/VideoCapture.h"
#include "sigtrel/H263.h"

namespace {

constexpr int kPreviewIntervalMs = 66;

// The UI thread opens, starts and stops the camera, while the capture thread enters through
// Deliver. They share the newest frame under m_lock and the streaming flag as an atomic. The
// preview timer picks up whatever frame is newest, so a slow UI skips frames instead of queueing
// them.
class TCaptureWindow final : public TVideoImage {
public:
    explicit TCaptureWindow(QWidget* parent) : TVideoImage(parent)
    {
        setObjectName(QStringLiteral("CaptureWindow"));
        m_preview = new TSessionTimer(QStringLiteral("TimerCapturePreview"), kPreviewIntervalMs,
                                      [this] { ShowNewestFrame(); });
        m_preview->setParent(this);
        m_newest.resize(vplat::kQcifI420Size);
    }
    // The camera has to stop before the members go, because the capture thread writes m_newest
    // under m_lock.
    ~TCaptureWindow() override { StopCamera(); }

    bool Connect(int index)
    {
        // The old camera is released first, so a failed open leaves the window without one. The
        // new stream does not start here: SetPreview or SetStreaming must be called afterwards.
        StopCamera();
        vplat::VideoCaptureError error = vplat::VideoCaptureError::None;
        std::string why;
        m_camera = vplat::OpenVideoCapture(index, &error, &why);
        if (!m_camera)
            return false;
        // The layer delivers QCIF I420 from every camera.
        gCaptureFormat = {vplat::kQcifWidth, vplat::kQcifHeight, vplat::kVideoFormatI420};
        AddTrace(QStringLiteral("Video capture: ") + QString::fromStdString(m_camera->Device().name));
        return true;
    }

    // The camera's stream runs from the preview or the streaming on.
    void EnsureStream()
    {
        // Repeated calls are harmless, and after a failed start m_streamRunning stays false, so
        // the next call tries again.
        if (!m_camera || m_streamRunning)
            return;
        m_streamRunning = m_camera->Start([](const vplat::VideoFrame& f) { VideoStreamCallback(f); });
        if (!m_streamRunning)
            AddTrace(QStringLiteral("Video capture: the camera's stream did not start"));
    }

    void StopCamera()
    {
        if (m_camera)
            m_camera->Stop(); // no callback runs after this
        m_camera.reset();
        m_streamRunning = false;
        // The streaming request ends with the camera; one connected later does not send until
        // streaming is asked for again.
        m_streaming.store(false);
    }

    void SetPreview(bool scale)
    {
        Stretch = scale;
        m_preview->SetInterval(kPreviewIntervalMs);
        m_preview->SetEnabled(true);
        EnsureStream();
    }

    bool Delivers() const { return m_camera && m_streamRunning && !m_camera->Failed(); }
    void SetStreaming(bool on)
    {
        if (on)
            EnsureStream();
        // Switching off clears only the flag and leaves the camera running for the preview.
        // Switching on sets it even without a camera, so Streaming tells what was requested and
        // Delivers whether the camera works.
        m_streaming.store(on);
    }
    bool Streaming() const { return m_streaming.load(); }

    // Capture thread.
    void Deliver(const vplat::VideoFrame& f)
    {
        // m_newest has a fixed size, 176 * 144 * 3 / 2 = 38016 bytes for QCIF I420, so a frame of
        // another size must not reach the memcpy.
        if (f.width != vplat::kQcifWidth || f.height != vplat::kQcifHeight
            || f.length != vplat::kQcifI420Size)
            return;
        {
            std::lock_guard<std::mutex> lock(m_lock);
            memcpy(m_newest.data(), f.data, f.length);
            m_fresh = true;
        }
        // Encoding and sending run on the capture thread outside the lock, so they do not hold up
        // the preview.
        if (m_streaming.load() && f.keyFrame && FormVideoFrame)
            FormVideoFrame->SendVideoFrame(f.data, int(f.length));
    }

private:
    void ShowNewestFrame()
    {
        // RGB24 rows of 528 bytes: a QImage of that format has no padding.
        QImage picture(vplat::kQcifWidth, vplat::kQcifHeight, QImage::Format_RGB888);
        {
            std::lock_guard<std::mutex> lock(m_lock);
            if (!m_fresh)
                return;
            // Cleared before the conversion: a frame that fails to convert is dropped, not retried
            // at the next tick.
            m_fresh = false;
            if (!sigtrel::ConvertQcifI420ToRgb24(m_newest.data(), picture.bits()))
                return;
        }
        SetPicture(picture);
    }

    std::unique_ptr<vplat::VideoCapture> m_camera;
    bool m_streamRunning = false;
    std::atomic<bool> m_streaming{false};
    TSessionTimer* m_preview = nullptr;
    std::mutex m_lock; // the newest frame, between the capture thread and the preview
    std::vector<uint8_t> m_newest;
    bool m_fresh = false;
};

// A QPointer turns null when the parent widget is destroyed, and CreateCaptureWindow then refuses.
QPointer<QWidget> gCaptureParent;
// Written on the UI thread only while no stream runs (made before its
// camera starts, cleared after it stopped).
std::atomic<TCaptureWindow*> gCaptureWnd{nullptr};

} // namespace

void SetCaptureParent(QWidget* control)
{
    gCaptureParent = control;
}

bool CreateCaptureWindow(int width, int height, const QString& title)
{
    if (!gCaptureParent)
        return false;
    DestroyCaptureWindow();
    auto* w = new TCaptureWindow(gCaptureParent);
    w->setGeometry(0, 0, width, height);
    w->setWindowTitle(title);
    w->show();
    // Stored before any stream can start, because the stream callback finds the window only
    // through this pointer.
    gCaptureWnd.store(w);
    // The first camera of 0..9 that opens.
    if (!w->Connect(vplat::kFirstVideoDevice))
        AddTrace(QStringLiteral("Video capture: no camera connected"));
    // True means that the window exists, even without a camera; ConnectCaptureDriver can still
    // attach one, and CaptureDelivers tells whether frames can come.
    return true;
}

bool ConnectCaptureDriver(int index)
{
    TCaptureWindow* w = gCaptureWnd.load();
    if (!w || index < 0 || index >= vplat::kMaxVideoDevices)
        return false;
    return w->Connect(index);
}

void DestroyCaptureWindow()
{
    TCaptureWindow* w = gCaptureWnd.load();
    if (!w)
        return;
    // The order matters: until the camera has stopped, the capture thread may be inside Deliver on
    // this object. Only then is the pointer cleared and the window deleted; the destructor's own
    // StopCamera finds no camera left.
    w->StopCamera();
    gCaptureWnd.store(nullptr);
    delete w;
}

void SetCapturePreview(bool scale)
{
    if (TCaptureWindow* w = gCaptureWnd.load())
        w->SetPreview(scale);
}

void StartVideoCapture()
{
    if (TCaptureWindow* w = gCaptureWnd.load())
        w->SetStreaming(true);
}

void StopVideoCapture()
{
    if (TCaptureWindow* w = gCaptureWnd.load())
        w->SetStreaming(false);
}

bool CaptureDelivers()
{
    TCaptureWindow* w = gCaptureWnd.load();
    return w && w->Delivers();
}

bool CaptureStreaming()
{
    TCaptureWindow* w = gCaptureWnd.load();
    return w && w->Streaming();
}

TVideoImage* CaptureWindow()
{
    return gCaptureWnd.load();
}

void VideoStreamCallback(const vplat::VideoFrame& frame)
{
    // Runs on the capture thread; without a window the frame is dropped.
    if (TCaptureWindow* w = gCaptureWnd.load())
        w->Deliver(frame);
}
