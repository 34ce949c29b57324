// A second station for the video call tests: the terminal with its video
// window (offscreen, the test pattern as camera, real time), logged in to
// the test PBX from an address of its own. Once registered it shows the
// video window and asks to send 15 frames a second; then it reports on
// stdout, one line each:
//   "registered <station id>"
//   "masks <receive> <send>"      when the PBX changes them
//   "picture <n>"                 the pattern number of each new far-end picture
//   "box <text>"                  a message box the terminal showed
// A line "quit" on stdin (or its end) closes the window and logs out.
//
// Arguments: the PBX's address, the station's own address.
#include <QApplication>
#include <QSocketNotifier>
#include <QTimer>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>

#include "core/Services.h"
#include "core/UnitCommonProc.h"
#include "core/UnitEventSession.h"
#include "core/UnitGlobals.h"
#include "core/UnitLogin.h"
#include "media/UnitVideoFrame.h"
#include "media/UnitVideoLarge.h"
#include "platform/VideoCapture.h"

namespace {

void Say(const std::string& line)
{
    std::fputs((line + "\n").c_str(), stdout);
    std::fflush(stdout);
}

class StationPhone : public PhoneWindowServices {
public:
    int ExecuteMessageDlg(const QString&, const QString& text, int, bool, int, int) override
    {
        Say("box " + text.toStdString());
        return 0;
    }
    bool ReadLoginPage(LoginRequest& r) override
    {
        r.userId = QStringLiteral("bob");
        r.password = QStringLiteral("b0b");
        return true;
    }
};

int NumberOf(const QImage& picture)
{
    if (picture.isNull() || picture.format() != QImage::Format_RGB888)
        return -1;
    return vplat::ReadTestPatternNumber(picture.constBits(), 3, int(picture.bytesPerLine()));
}

} // namespace

int main(int argc, char** argv)
{
    if (!std::getenv("QT_QPA_PLATFORM"))
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QApplication app(argc, argv);
    if (argc < 3) {
        std::fputs("usage: video_station <pbx address> <station address>\n", stderr);
        return 2;
    }
    InitProgramFolders();
    WriteSetting(QStringLiteral("ZAROIPADDRESS"), QString::fromLatin1(argv[1]));
    WriteSetting(QStringLiteral("SIGNALADDRESS"), QString::fromLatin1(argv[2]));
    WriteSetting(QStringLiteral("SIGNALPORT"), QStringLiteral("0"));
    WriteSetting(QStringLiteral("NETWORKADAPTER"), QStringLiteral("lo"));
    WriteSetting(QStringLiteral("ZAROMACADDRESS"), QStringLiteral("0A0B0C0D0E0F"));
    WriteSetting(QStringLiteral("ISLASTP5SYSTEM"), QStringLiteral("FALSE"));
    WriteSetting(QStringLiteral("USESTUN"), QStringLiteral("FALSE"));
    WriteSetting(QStringLiteral("REMOTEMODE"), QStringLiteral("LOCAL"));
    vplat::SelectVideoBackend("pattern");

    StationPhone phone;
    gPhoneWindowServices = &phone;
    InstallEventProcessor();
    auto* large = new TFormVideoLarge();
    auto* window = new TFormVideoFrame();
    StartLoginDelay();

    bool shown = false;
    int lastPicture = -1;
    uint16_t lastRx = 0, lastTx = 0;
    QTimer watch;
    QObject::connect(&watch, &QTimer::timeout, [&] {
        if (!shown && gRegistered && g_bSetCallID.load()) {
            shown = true;
            Say("registered " + std::to_string(gStationId.load()));
            window->show();
            window->SendVideoFrame15->trigger();
        }
        const uint16_t rx = gVideoRxChannels.load(), tx = gVideoTxChannels.load();
        if (rx != lastRx || tx != lastTx) {
            lastRx = rx;
            lastTx = tx;
            Say("masks " + std::to_string(rx) + " " + std::to_string(tx));
        }
        const int n = NumberOf(window->ImageVideo2->Picture());
        if (n >= 0 && n != lastPicture) {
            lastPicture = n;
            Say("picture " + std::to_string(n));
        }
    });
    watch.start(5);

    QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
    QObject::connect(&input, &QSocketNotifier::activated, [&] {
        char buf[64];
        const ssize_t n = read(STDIN_FILENO, buf, sizeof buf);
        if (n > 0 && std::string(buf, size_t(n)).find("quit") == std::string::npos)
            return;
        input.setEnabled(false);
        watch.stop();
        window->close();
        gClosing = true;
        ShutdownSession();
        app.quit();
    });
    const int rc = app.exec();
    delete window;
    delete large;
    gPhoneWindowServices = nullptr;
    return rc;
}
