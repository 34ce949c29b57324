// The camera of the video window: one capture window for the whole program,
// a child of a control of the video window, that shows the camera's
// preview and, while streaming, hands every captured key frame to the video
// window's send path. The camera itself is the capture layer
// (platform/VideoCapture.h: V4L2, or the test pattern by setting), which
// always delivers QCIF I420, so no format has to be agreed here.
//
// Threads: every function here runs on the UI thread. The camera's frames
// arrive on the capture layer's thread (or the thread that runs a manual
// clock's due frames): the stream callback keeps the newest one for the
// preview and calls TFormVideoFrame::SendVideoFrame while streaming; it
// touches no widget. DestroyCaptureWindow stops the stream (joining its
// thread) before anything goes away.
#pragma once
#include <QString>
#include <cstdint>

class QWidget;
class TVideoImage;
namespace vplat {
struct VideoFrame;
}

// The control that will parent the capture window.
void SetCaptureParent(QWidget* control);
// Makes the capture window (width x height, at 0, 0 of the parent) and
// connects the first camera of 0..9 that opens. False without a parent;
// true also when no camera could be connected.
bool CreateCaptureWindow(int width, int height, const QString& title);
// Connects camera index (0..9) to the capture window; false without a
// window or when that camera does not open.
bool ConnectCaptureDriver(int index);
// Stops the camera and removes the capture window; nothing without one.
void DestroyCaptureWindow();
// Preview on (scaled into the window when scale, else at the picture's own
// size), refreshed every 66 ms; the camera's stream starts here.
void SetCapturePreview(bool scale);
// Streaming: captured frames go to the video window's send path from now
// on (StartVideoCapture) or no longer (StopVideoCapture). Nothing without a
// capture window.
void StartVideoCapture();
void StopVideoCapture();
// True when a camera is connected and its stream runs: what the video
// window checks before it says "error_no_video_device".
bool CaptureDelivers();
// The capture window (gCaptureWnd), nullptr when there is none.
TVideoImage* CaptureWindow();
bool CaptureStreaming();

// The stream callback: a key frame goes to the video window's send path
// while streaming; every frame is kept for the preview.
void VideoStreamCallback(const vplat::VideoFrame& frame);
