// The sharing bar: during a call the user picks one of the desktop's
// windows and shows it to one or two stations, directly (a TCP connection
// to the viewer's port 8328) or through the PBX's relay, and can hand
// control of it to a viewer, whose mouse and keys are then replayed here.
//
// What goes out: pictures only after the user's own input on the shared
// window (seen through the desktop layer, checked every chosen interval)
// or on a viewer's request, a full picture when the window's size changed
// or none was sent yet, otherwise the XOR difference to the last one; each
// capture tick also sends the mode message. Nothing is captured while the
// shared window is not in front, unless "capture all" is ticked.
//
// Control is only what the user grants: StartSharing acts only after the
// user pressed Start; a type 29 is replayed only while control is given,
// in direct mode only from the connection that got the grant; mouse
// events only inside the picture, at their own point; keys only while the
// shared window is in front. Take-back, Stop and a disconnect end control.
// The shared window is the one chosen at Start, by its id. Stop and closing
// the bar end capture, timers and connections.
//
// Each connection has its own receive buffer. A length out of bounds
// drops the connection (traced). No trace line holds a key code.
//
// Threads: UI thread only (sockets, timers and the desktop's input reports
// all arrive on the event loop).
#pragma once
#include <QString>
#include <QWidget>
#include <array>
#include <cstdint>
#include <vector>

#include "messaging/UnitSharingFrames.h"
#include "platform/Desktop.h"
#include "ui/LaterBuild.h"
#include "ui/WidgetFactory.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QRadioButton;
class QTcpSocket;
class QTimer;
class TzwImageBtn;
class TzwToolbarBtn;

// The shared window and its last captured rectangle (right 0: no picture
// sent yet); written and read only by the sharing bar.
extern uint64_t gSharingWindow;
extern vplat::DesktopRect gSharingRect;
// The user's own input was seen on the shared window since the last check.
extern bool gSharingInputSeen;

class TWinList;

// The windows the bar offers, front first: the window list refreshed (the
// top-level windows a task bar would list, with a title).
std::vector<vplat::DesktopWindow> SharingWindowChoices(TWinList& list);

// Plays the sharing animation (our GIF) in place, or stops it.
void PlaySharingAnimation(QLabel* place, bool on);

// A call is up: the main window's call list has a row (or, without the
// main window, the call table holds a connected call).
bool SharingCallUp();

class TFormSharingMaster : public QWidget {
    Q_OBJECT
public:
    static constexpr int kBarWidth = 300;
    static constexpr int kExpandedHeight = 170;
    static constexpr int kCollapsedHeight = 31;
    static constexpr int kViewerPort = 8328;

    explicit TFormSharingMaster(QWidget* parent = nullptr);
    ~TFormSharingMaster() override;
    void EnsureBuilt() { fBuild.Run(); }

    void ApplyLanguage();

    // From the terminal (types 89, 92, 91, 93).
    void StartSharing(int destination, const QString& address, const QString& peer, int port);
    void StopSharing(int destination);
    void StartRelayedSending();

    // The bar's buttons and timers (public for the tests that step them).
    void btnStartStopClick();
    void btnHandOverClick();
    void TimerShareTick();
    void TimerEventDetactTick();
    void TimerMouseCheckTick();
    void TimerMoveTopTick();
    void RefillWindowList();

    bool Running() const { return m_running; }
    bool ControlGiven() const { return m_controlGiven; }
    bool Connected(int destination) const;
    QTcpSocket* Client(int destination) const { return destination == 2 ? ClientSocket2 : ClientSocket1; }

    QLabel* LabelTitle = nullptr;
    TzwImageBtn* zwImageBtnClose = nullptr;
    QLabel* LabelApplication = nullptr;
    QComboBox* cxComboBoxWinList = nullptr;
    TzwToolbarBtn* btnStartStop = nullptr;
    QLabel* LabelFrameInterval = nullptr;
    QComboBox* cxComboBoxInterval = nullptr;
    QLabel* LabelMs = nullptr;
    QCheckBox* CheckBoxSendAllScreen = nullptr;
    TzwToolbarBtn* btnHandOver = nullptr;
    QRadioButton* RadiobtnDest1 = nullptr;
    QRadioButton* RadiobtnDest2 = nullptr;
    QLabel* AnimateSharing = nullptr;
    QTcpSocket* ClientSocket1 = nullptr;
    QTcpSocket* ClientSocket2 = nullptr;
    QTimer* TimerShare = nullptr;
    QTimer* TimerEventDetact = nullptr;
    QTimer* TimerMouseCheck = nullptr;
    QTimer* TimerMoveTop = nullptr;
    // Stands in for the window list's own refresh until it is merged.
    QTimer* TimerWinList = nullptr;
    TWinList* WinList1 = nullptr; // the windows that can be shared

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void Build();
    struct Destination {
        QTcpSocket* socket = nullptr;
        QRadioButton* radio = nullptr;
        sharing::FrameReceiver receiver;
    };
    Destination& Dest(int destination) { return m_dest[destination == 2 ? 1 : 0]; }
    // Connected or still connecting.
    bool Present(int destination) const;

    void SendSharerMessage(int32_t type, const std::string& payload, QTcpSocket* socket);
    void SendMode(QTcpSocket* socket);
    void ClientConnected(int destination);
    void ClientDisconnected(int destination);
    void ClientRead(int destination);
    void HandleMessage(int destination, const sharing::Message& m);
    void ReplayInput(int destination, const std::string& text);
    void ResetRadio(int destination);
    void EndSession();
    void EndControl();
    void ShowSharedWindow();
    bool SharedWindowInFront() const;
    bool ReadSharedRect(vplat::DesktopRect* rect) const;
    bool Capture(sharing::Bitmap* out) const;
    void SendFullPicture();
    void SendDifference();
    void SetAnimation(bool on);
    void SetHandOverCaption();
    void WatchInput(bool on);

    bool m_running = false;
    bool m_controlGiven = false;
    bool m_startPressed = false;
    // The PBX said relayed sending may begin (type 93).
    bool m_relayedGo = false;
    // Direct mode: the destination that got the grant (0 none).
    int m_controlDestination = 0;
    uint64_t m_chosenWindow = 0;
    std::vector<vplat::DesktopWindow> m_windows;
    std::array<Destination, 2> m_dest;
    sharing::Bitmap CurrentBitmap;
    sharing::Bitmap DiffBitmap;
    sharing::Bitmap PreviousBitmap;
    ui::TSkinFrame m_frame;
    ui::TLaterBuild fBuild;
};

extern TFormSharingMaster* FormSharingMaster;
TFormSharingMaster* CreateFormSharingMaster();
