// The sharing viewer: shows the picture another station shares and, while
// that station has handed control to it, sends the user's mouse and keys
// back as input events.
//
// Two ways in: the listener at port 8328 (the sharer connects directly)
// and ClientSocketRemote, which the terminal points at the PBX's relay.
// The listener binds the station's own address (not every interface) and
// takes a connection only during a call, only from the sharing address
// the PBX named for this session (else the voice channel's far end), one
// sharer at a time; others are refused and traced.
//
// Each connection has its own receive buffer. Bytes that begin with the
// magic start a new frame; on the relayed connection one full-picture
// request follows when that threw an unfinished frame away. A length out
// of bounds drops the connection; a picture that does not decode leaves
// the shown one.
//
// Without control only the full-picture request goes out; mouse moves at
// most one per 100 ms (the program clock).
//
// Threads: UI thread only.
#pragma once
#include <QImage>
#include <QPalette>
#include <QWidget>
#include <cstdint>
#include <functional>
#include <map>
#include <string>

#include "messaging/UnitSharingFrames.h"
#include "ui/LaterBuild.h"
#include "ui/WidgetFactory.h"

class QLabel;
class QScrollArea;
class QTcpServer;
class QTcpSocket;
class QTimer;
class TzwImageBtn;

// The shown picture; its mouse events are the input sent to the sharer.
class TSharingPicture : public QWidget {
public:
    explicit TSharingPicture(QWidget* parent);
    void SetPicture(const sharing::Bitmap& picture);
    const QImage& Image() const { return m_image; }
    std::function<void(QMouseEvent*, int kind)> OnMouse; // kind 0 down, 1 up, 2 move

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;

private:
    QImage m_image;
};

class TFormSharingRemote : public QWidget {
    Q_OBJECT
public:
    static constexpr int kClientWidth = 386;
    static constexpr int kClientHeight = 313;
    static constexpr int kMinWidth = 300;
    static constexpr int kMinHeight = 80;
    static constexpr int kPort = 8328;
    static constexpr int kMoveGapMs = 100;

    explicit TFormSharingRemote(QWidget* parent = nullptr);
    ~TFormSharingRemote() override;
    void EnsureBuilt() { fBuild.Run(); }

    void ApplyLanguage();
    // Listens at the station's own address (again when it changed).
    void EnsureListening();
    // The terminal's relayed connect data, and its end.
    void ConnectRemote(const QString& address, int port);
    void DisconnectRemote();

    void SendViewerMessage(int32_t type, const std::string& payload, QTcpSocket* connection);
    void SendInputEvent(int event, int x, int y);
    void btnRefreshClick();
    // Saves the shown picture under the program folder's Capture folder;
    // the file's path, empty when nothing was saved.
    QString btnCaptureClick();

    bool ControlHeld() const { return m_controlHeld; }
    const sharing::Bitmap& Picture() const { return m_picture; }
    QTcpSocket* LastConnection() const { return m_lastConnection; }
    bool Listening() const;

    QScrollArea* ScrollBox1 = nullptr;
    TSharingPicture* ImageReceivedSharing = nullptr;
    QTcpServer* ServerSocket1 = nullptr;
    QTcpSocket* ClientSocketRemote = nullptr;
    TzwImageBtn* btnRefresh = nullptr;
    TzwImageBtn* btnCapture = nullptr;
    QLabel* AnimateSharing = nullptr;
    QLabel* LabelTitle = nullptr;
    TzwImageBtn* zwImageBtnClose = nullptr;
    QTimer* TimerListen = nullptr;

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void keyReleaseEvent(QKeyEvent* event) override;

private:
    void Build();
    void NewConnection();
    bool MayConnect(const QTcpSocket* socket, QString* why) const;
    void Read(QTcpSocket* socket);
    void HandleMessage(QTcpSocket* socket, const sharing::Message& m);
    void Disconnected(QTcpSocket* socket);
    void SetControl(bool held);
    void ShowPicture(const sharing::Bitmap& picture, bool resizeWindow);
    void PictureMouse(QMouseEvent* event, int kind);
    void Key(QKeyEvent* event, bool down);

    bool m_controlHeld = false;
    QTcpSocket* m_lastConnection = nullptr;
    QTcpSocket* m_direct = nullptr; // the one sharer the listener took
    std::map<QTcpSocket*, sharing::FrameReceiver> m_receivers;
    sharing::Bitmap m_picture;
    int64_t m_lastMoveMs = -1000000;
    uint32_t m_listenIp = 0;
    QPalette m_titlePalette;
    ui::TSkinFrame m_frame;
    ui::TLaterBuild fBuild;
};

extern TFormSharingRemote* FormSharingRemote;
TFormSharingRemote* CreateFormSharingRemote();
