// The video call window: a narrow borderless window beside the main window
// with the own camera picture and the pictures of up to two far ends. It
// sends the camera's frames as H.263 on the send channels the PBX opened
// and receives, decodes and paints the far ends' frames; the protocol
// library (sigtrel/SigtrelVideo.h) holds the RTP channels and the coders,
// the capture unit (VideoCap.h) the camera.
//
// One class over three files: UnitVideoFrame.cpp (creation, layout,
// captions, menus, showing and closing, rotation), UnitVideoFrameRtp.cpp
// (the send and receive paths), UnitVideoFrameEvents.cpp (the PBX's video
// open and close messages and the window's requests to the PBX).
//
// Wire layout of a frame's payload (the library adds the RTP header): byte
// 0 0x00, byte 1 0x40 intra or 0x50 inter, bytes 2 and 3 0x00, then one
// whole H.263 QCIF frame of at most 11000 bytes. The keep-alive is the four
// bytes "TEMP" alone.
//
// Threads: SendVideoFrame runs on the capture's thread (or, on a manual
// clock, on the thread that runs the camera's due frames); it reads the
// send mask, the frame counter and the pacing, all atomic, and touches no
// widget. Everything else runs on the UI thread, which alone writes the
// channel masks.
#pragma once
#include <QImage>
#include <QWidget>
#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "sigtrel/SigtrelVideo.h"

class QAction;
class QLabel;
class QMenu;
class TSessionTimer;
class TzwImageBtn;
namespace ui {
struct TSkinFrame;
}

// Channel masks: 1 channel 1, 2 channel 2, 3 both, 0 none. Written by the
// PBX's video messages on the UI thread; the send path reads the send mask.
extern std::atomic<uint16_t> gVideoRxChannels;
extern std::atomic<uint16_t> gVideoTxChannels;
// Frames a second chosen in the send menu (0 until then).
extern std::atomic<int> gVideoFrameRate;
// The payload type last opened for sending on channel 1 and 2.
extern std::array<uint8_t, 2> gVideoSendPayloadTypes;
// gVideoFrameRate when it lies in 1..15, otherwise 8.
int VideoFrameRate();

// The capture format the connected camera delivers: its size and format
// code, which goes to the encoder with every frame. Written when a camera
// is connected, before its stream starts; read by the send path.
struct TCaptureFormat {
    int biWidth = 0;
    int biHeight = 0;
    uint32_t biCompression = 0;
};
extern TCaptureFormat gCaptureFormat;

// A picture area: paints its picture stretched over the whole control (the
// video ground until one came), and hands on double clicks and its pop-up
// menu. Tag holds a far-end picture's rotation (0 normal, 1 90 degrees
// clockwise, 2 270 degrees).
class TVideoImage : public QWidget {
public:
    explicit TVideoImage(QWidget* parent = nullptr);

    void SetPicture(const QImage& picture);
    const QImage& Picture() const { return m_picture; }
    bool HasPicture() const { return !m_picture.isNull(); }

    int Tag = 0;
    // Stretched over the control (else at its own size, top left).
    bool Stretch = true;
    QMenu* PopupMenu = nullptr;
    std::function<void()> OnDblClick;

protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;

private:
    QImage m_picture;
};

// The send path's pacing timer (TimerVideoSendFlag). A window timer would be
// stopped and restarted from the capture thread; a due time on the one
// clock does the same without handing anything to the UI thread: its tick
// is the moment the due time passes, and "send allowed" is that moment
// having come.
class TVideoSendPacing {
public:
    // Interval and on; the period starts now.
    void Start(int intervalMs);
    // Off: nothing is allowed until the next Start.
    void Stop();
    // When on: a fresh period from now (the timer switched off and on).
    void Restart();
    bool Enabled() const;
    int Interval() const { return m_intervalMs.load(); }
    // SendAllowed: on, and a tick has come since the last (re)start.
    bool SendAllowed() const;

private:
    static constexpr int64_t kOff = INT64_MAX;
    std::atomic<int64_t> m_dueUs{kOff};
    std::atomic<int> m_intervalMs{1000};
};

class TFormVideoFrame : public QWidget {
public:
    static constexpr int kClientWidth = 170;
    static constexpr int kHeightOneFarEnd = 306;
    static constexpr int kHeightTwoFarEnds = 433;

    explicit TFormVideoFrame(QWidget* parent = nullptr);
    ~TFormVideoFrame() override;

    // Components (named as designed; tests find them by name).
    QLabel* ImageMain_top_left = nullptr;
    QLabel* ImageMain_top_center = nullptr;
    QLabel* ImageMain_top_right = nullptr;
    QLabel* LabelTitle = nullptr;
    TzwImageBtn* zwImageBtnClose = nullptr;
    QWidget* PanelVideo1 = nullptr;
    TVideoImage* ImagePanelVideo1 = nullptr; // parents the capture window
    QLabel* LabelMyName = nullptr;
    TzwImageBtn* btnMyVideoArrowDown = nullptr;
    QWidget* PanelVideo2 = nullptr;
    TVideoImage* ImageVideo2 = nullptr;
    QLabel* Label_ImageVideo2 = nullptr;
    QLabel* Image6 = nullptr;
    QWidget* PanelVideo3 = nullptr;
    TVideoImage* ImageVideo3 = nullptr;
    QLabel* Label_ImageVideo3 = nullptr;
    TSessionTimer* TimerRtp = nullptr;
    TVideoSendPacing TimerVideoSendFlag;
    QMenu* PopupMenuVideo = nullptr;
    QAction* SendVideo1 = nullptr;
    QAction* Stop1 = nullptr;
    QAction* SendVideoFrame1 = nullptr;
    QAction* SendVideoFrame2 = nullptr;
    QAction* SendVideoFrame4 = nullptr;
    QAction* SendVideoFrame15 = nullptr;
    QMenu* PopupMenuVideoImage1 = nullptr;
    QAction* VideoEnlarge1 = nullptr;
    QAction* Normal1 = nullptr;
    QAction* Rotate90Degree1 = nullptr;
    QAction* Rotate270Degree1 = nullptr;
    QMenu* PopupMenuVideoImage2 = nullptr;
    QAction* VideoEnlarge2 = nullptr;
    QAction* Normal2 = nullptr;
    QAction* Rotate90Degree2 = nullptr;
    QAction* Rotate270Degree2 = nullptr;

    // Captions from the language texts (also run by the language switch).
    void ApplyLanguage();
    // (Re)creates the capture window on the own-picture panel and starts
    // preview and streaming; says "error_no_video_device" when no camera
    // delivers.
    void InitCapture();

    // The send menu: a rate item's Tag (1..15) or 8 frames a second, the
    // PBX asked to start video, the pacing started.
    void SendVideo1Click(QAction* sender);
    void Stop1Click();
    // One captured frame (I420 as gCaptureFormat says): sent on the send
    // channels when the pacing allows. Capture thread.
    void SendVideoFrame(const uint8_t* frame, int length);
    // The receive tick (every 10 ms while TimerRtp is on).
    void TimerRtpTimer();

    // The PBX opened or closed a receive channel (1 or 2; 3 both): the
    // channel starts again from its next intra frame. An opening also
    // starts the send cycle's frame count anew.
    void ReceiveChannelOpened(int channelByte);
    void ReceiveChannelClosed(int channelByte);
    // The keep-alive of an opened receive channel: the decode count anew,
    // the receive tick on, and "TEMP" twice to the receiving channels.
    void StartKeepAlive();

    // Rotates a picture in place (90 degrees clockwise, or counter-
    // clockwise for 270); pictures of a pixel size that is not a whole
    // number of bytes are left as they are.
    static void Rotate90(QImage& picture);
    static void Rotate270(QImage& picture);

    bool VideoRequested() const { return m_videoRequested; }
    int FrameCount() const { return m_frameCount.load(); }
    bool ChannelStarted(int channel) const { return channel >= 1 && channel <= 2 && m_started[channel - 1]; }
    int DecodeCount() const { return m_keepAlive.DecodeCount(); }

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void CreatePanels();
    void CreateMenus();
    void SetClientHeight(int height);
    void SetRotation(TVideoImage* image, int tag);
    void ReceiveOne(uint16_t mask, int channel);

    std::unique_ptr<ui::TSkinFrame> m_frame;
    QImage RotateBitmap; // scratch space of the rotation
    bool m_videoRequested = false;
    sigtrel::VideoKeepAlive m_keepAlive; // DecodeCount
    std::atomic<int> m_frameCount{0};
    bool m_started[2] = {false, false};
    std::vector<uint8_t> m_received; // one datagram's payload
    std::vector<uint8_t> m_decoded;  // one decoded picture
    std::vector<uint8_t> m_sendBuf;  // header and frame (capture thread)
};

extern TFormVideoFrame* FormVideoFrame;

// The PBX's requests to start and stop this station's video are
// SendVideoStart and SendVideoStop of the request senders.

// The handlers of the PBX's video open (88) and close (90) messages, and
// their installation in the event processor.
void HandleVideoOpen(const uint8_t* msg, int areaLength);
void HandleVideoClose(const uint8_t* msg, int areaLength);
void InstallVideoHandlers();
// A receive channel was opened: the video window's keep-alive start.
void StartVideoKeepAlive();
