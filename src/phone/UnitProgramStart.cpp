#include "phone/UnitProgramStart.h"

#include "contacts/UnitConferenceRoomList.h"
#include "contacts/UnitConfirmPhoneNumber.h"
#include "contacts/UnitLDAP.h"
#include "contacts/UnitMakeStandardFormat.h"
#include "contacts/UnitOutlookDirectory.h"
#include "contacts/UnitPhonebookColumn.h"
#include "contacts/UnitToolbarWin.h"
#include "core/Udebug.h"
#include "core/UnitCompanion.h"
#include "core/UnitConnectionHelper.h"
#include "core/UnitGlobals.h"
#include "core/UnitRequests.h"
#include "media/AMixer.h"
#include "media/UnitGipsVoiceEngineLib.h"
#include "media/UnitVideoFrame.h"
#include "media/UnitVideoLarge.h"
#include "messaging/UnitConferenceWindow.h"
#include "messaging/UnitFixedLineSMS.h"
#include "messaging/UnitLeftSlider.h"
#include "messaging/UnitMessageList.h"
#include "messaging/UnitSMSLists.h"
#include "messaging/UnitSMSReply.h"
#include "messaging/UnitSharingMaster.h"
#include "messaging/UnitSharingRemote.h"
#include "phone/UnitAbout.h"
#include "phone/UnitAudioSetting.h"
#include "phone/UnitAutoTuningWizard.h"
#include "phone/UnitCallAssistance.h"
#include "phone/UnitDesktopShortCut.h"
#include "phone/UnitDialbeamMain.h"
#include "phone/UnitDialingRules.h"
#include "phone/UnitF1Keypad.h"
#include "phone/UnitFlexButtonSet.h"
#include "phone/UnitFlexButtons.h"
#include "phone/UnitForwardSetting.h"
#include "phone/UnitHookSwitchSetting.h"
#include "phone/UnitHotkeySetting.h"
#include "phone/UnitIPPhone.h"
#include "phone/UnitLCDShortCutFriend.h"
#include "phone/UnitNetConnection.h"
#include "phone/UnitNetSettingSimple.h"
#include "phone/UnitPasswordChange.h"
#include "phone/UnitPhoneServices.h"
#include "phone/UnitPopupSetting.h"
#include "phone/UnitProfileSetting.h"
#include "phone/UnitRingFileSetting.h"
#include "phone/UnitSchduleSelection.h"
#include "phone/UnitSimplePopup.h"
#include "phone/UnitSplash.h"
#include "platform/SingleInstance.h"
#include "ui/LaterBuild.h"

#include <QApplication>
#include <QMessageBox>
#include <QSocketNotifier>
#include <QTimer>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <iterator>
#include <unistd.h>

const char* const kNoSoundCardText = "No sound card! Check your sound card to use this properly";

const std::vector<TStartupForm>& StartupFormList()
{
    // The fixed creation order of the long-lived windows. Every row keeps its
    // place (and its progress text) whether or not its window exists yet.
    static const std::vector<TStartupForm> list = {
        {"Tfmdebug", "fmdebug", [] { return static_cast<QWidget*>(EnsureTraceWindow()); }, nullptr},
        {"TFormConferenceWindow", "FormConferenceWindow",
         [] {
             CreateConferenceWindows();
             return static_cast<QWidget*>(FormConferenceWindow);
         },
         "Initialize"},
        {"TFormLDAP", "FormLDAP", CreateFormLDAP, "Load LDAP Setting"},
        {"TFormConnectionHelper", "FormConnectionHelper",
         [] { return static_cast<QWidget*>(EnsureConnectionHelper()); }, "Connection Helper Start"},
        {"TFormConfAcceptMsg", "FormConfAcceptMsg",
         [] {
             CreateConferenceWindows();
             return static_cast<QWidget*>(FormConfAcceptMsg);
         },
         nullptr},
        {"TFormConferenceRoomList", "FormConferenceRoomList", CreateFormConferenceRoomList,
         "Conference Room Loading"},
        {"TFormMessageDlgRecording", "FormMessageDlgRecording", nullptr, nullptr},
        {"TFormTextComment", "FormTextComment", nullptr, nullptr},
        {"TFormVideoFrame", "FormVideoFrame", [] { return static_cast<QWidget*>(new TFormVideoFrame()); },
         "Prepare Large Video"},
        {"TFormVideoLarge", "FormVideoLarge", [] { return static_cast<QWidget*>(new TFormVideoLarge()); },
         nullptr},
        {"TFormMakeStandardFormat", "FormMakeStandardFormat", CreateFormMakeStandardFormat, nullptr},
        {"TFormPasswordChange", "FormPasswordChange",
         [] { return static_cast<QWidget*>(new TFormPasswordChange()); }, nullptr},
        {"TFormSMSReply", "FormSMSReply", [] { return static_cast<QWidget*>(CreateFormSMSReply()); },
         "SMS Reply Loading"},
        {"TFormNetConnection", "FormNetConnection",
         [] { return static_cast<QWidget*>(new TFormNetConnection()); }, "Network Connection Loading"},
        {"TFormSchduleSelection", "FormSchduleSelection", CreateFormSchduleSelection, "Schedule Loading"},
        {"TFormPhonebookColumn", "FormPhonebookColumn", CreateFormPhonebookColumn, "Address Book Loading"},
        {"TFormConfirmPhoneNumber", "FormConfirmPhoneNumber", CreateFormConfirmPhoneNumber,
         "Phone Number Formation Loading"},
        {"TFormFlexButtonSet", "FormFlexButtonSet",
         [] { return static_cast<QWidget*>(CreateFormFlexButtonSet()); }, "Flex Button Loading"},
        {"TFormProfileSetting", "FormProfileSetting",
         [] { return static_cast<QWidget*>(new TFormProfileSetting()); }, "User Profile Loading"},
        {"TFormOutlookDirectory", "FormOutlookDirectory", CreateFormOutlookDirectory,
         "Outlook Directory Loading"},
        {"TFormImportExportType", "FormImportExportType", nullptr, "Import/Export Initialize"},
        {"TFormProcessing", "FormProcessing", nullptr, "Processing Create"},
        {"TFormHotkeySetting", "FormHotkeySetting",
         [] { return static_cast<QWidget*>(new TFormHotkeySetting()); }, "Hotkey Mapping"},
        {"TFormSimplePopup", "FormSimplePopup", [] { return static_cast<QWidget*>(CreateFormSimplePopup()); },
         "Popup Window Loading"},
        {"TFormF1Keypad", "FormF1Keypad", [] { return static_cast<QWidget*>(CreateFormF1Keypad()); },
         "Keypad Init"},
        {"TFormLeftSlider", "FormLeftSlider", [] { return static_cast<QWidget*>(CreateFormLeftSlider()); },
         "SMS/IM Window Create"},
        {"TFormIPPhone", "FormIPPhone", [] { return static_cast<QWidget*>(CreateFormIPPhone()); },
         "IP Phone Loading"},
        {"TFormToolbarWin", "FormToolbarWin", CreateFormToolbarWin, "Databae Loading"},
        {"TFormFlexButtons", "FormFlexButtons", [] { return static_cast<QWidget*>(CreateFormFlexButtons()); },
         "Flex Button Data Loading"},
        {"TFormNetSettingSimple", "FormNetSettingSimple",
         [] { return static_cast<QWidget*>(new TFormNetSettingSimple()); }, "Outlook Schedule Items Loading"},
        {"TFormPopupSetting", "FormPopupSetting",
         [] { return static_cast<QWidget*>(new TFormPopupSetting()); }, "Popup Option Loading"},
        {"TFormScheduleDialInput", "FormScheduleDialInput", nullptr, "Scheduled Dialing Loading"},
        {"TFormConfirmScheduleDial", "FormConfirmScheduleDial", nullptr, "Schedule Notification Task On"},
        {"TFormDialingRules", "FormDialingRules",
         [] { return static_cast<QWidget*>(new TFormDialingRules()); }, "Loading Dialing Rules"},
        {"TFormRingFileSetting", "FormRingFileSetting",
         [] { return static_cast<QWidget*>(new TFormRingFileSetting()); }, "Ring File Searching"},
        {"TFormAudioSetting", "FormAudioSetting",
         [] { return static_cast<QWidget*>(new TFormAudioSetting()); }, "Audio Setting Check"},
        {"TFormSharingMaster", "FormSharingMaster",
         [] { return static_cast<QWidget*>(CreateFormSharingMaster()); }, "Application Sharing Initializing"},
        {"TFormSharingRemote", "FormSharingRemote",
         [] { return static_cast<QWidget*>(CreateFormSharingRemote()); },
         "Application Sharing Remote Initializing"},
        {"TFormMessageList", "FormMessageList", [] { return static_cast<QWidget*>(CreateFormMessageList()); },
         "Message List Loading"},
        {"TFormLCDShortCutFriend", "FormLCDShortCutFriend",
         [] { return static_cast<QWidget*>(CreateFormLCDShortCutFriend()); },
         "Favorite Contact List Loading"},
        {"TFormForwardSetting", "FormForwardSetting",
         [] { return static_cast<QWidget*>(new TFormForwardSetting()); }, "Forwarding Setting On"},
        {"TFormAbout", "FormAbout", [] { return static_cast<QWidget*>(new TFormAbout()); }, nullptr},
        {"TFormSMSLists", "FormSMSLists", [] { return static_cast<QWidget*>(CreateFormSMSLists()); },
         "Station List Loading"},
        {"TFormCallAssistance", "FormCallAssistance",
         [] { return static_cast<QWidget*>(CreateFormCallAssistance()); }, "Call Assistance Loading"},
        {"TFormFixedLineSMS", "FormFixedLineSMS",
         [] { return static_cast<QWidget*>(CreateFormFixedLineSMS()); }, "Fixed Line SMS Loading"},
        {"TFormDesktopShortCut", "FormDesktopShortCut",
         [] { return static_cast<QWidget*>(CreateFormDesktopShortCut()); },
         "Favorite Contact Dialer Loading"},
        {"TFormAutoTuningWizard", "FormAutoTuningWizard", CreateFormAutoTuningWizard, "99% Loading Done"},
        {"TFormHookSwitchSetting", "FormHookSwitchSetting",
         [] { return static_cast<QWidget*>(CreateFormHookSwitchSetting()); }, "Remote Hook Checking"},
    };
    return list;
}

int ProbeSoundDestinations()
{
    // A mixer component of its own, without owner: the lines of mixer 0.
    TAudioMixer probe(nullptr);
    return probe.NumberOfLine();
}

QString TrimBlanksAndControls(const QString& text)
{
    qsizetype b = 0;
    qsizetype e = text.size();
    while (b < e && text[b].unicode() <= 32)
        ++b;
    while (e > b && text[e - 1].unicode() <= 32)
        --e;
    return text.mid(b, e - b);
}

namespace {
void Notify(const TStartupHooks& hooks, const QString& step)
{
    if (hooks.Observer)
        hooks.Observer(step);
}

// An ending signal came before the main window existed.
bool gStopRequested = false;

bool ExitAfterShowRequested()
{
    // An explicit measuring switch of the start-up benchmark, never set by
    // the program itself.
    const char* v = std::getenv("VOCANTRA_EXIT_AFTER_SHOW");
    return v && std::string(v) == "1";
}
} // namespace

int RunProgramStart(const QStringList& args, const TStartupHooks& hooks)
{
    // Signals are read only by an event loop, and none ran before this.
    gStopRequested = false;

    // The first argument, trimmed, is the log-in user id; others are ignored.
    if (args.size() > 1) {
        const QString id = TrimBlanksAndControls(args.at(1));
        if (!id.isEmpty())
            gLoginUserID = id;
    }

    QApplication::setApplicationName(QStringLiteral("Vocantra"));
    QApplication::setApplicationDisplayName(QStringLiteral("Vocantra"));

    FormSplash = new TFormSplash();
    FormSplash->show();
    Notify(hooks, "splash");
    QCoreApplication::processEvents();
    if (gStopRequested) {
        // Ended by a signal before anything was made or written.
        delete FormSplash;
        return 0;
    }

    // Sound-device check: without any device the program cannot do its work;
    // the user is told and the program ends.
    Notify(hooks, "sound-check");
    bool noSound = false;
    try {
        const int destinations = hooks.SoundDeviceCount ? hooks.SoundDeviceCount() : ProbeSoundDestinations();
        noSound = destinations <= 0;
    } catch (...) {
        noSound = true;
    }
    if (noSound) {
        const QString text = QString::fromLatin1(kNoSoundCardText);
        // The splash stays on top of everything: it goes first, so the text
        // is not hidden behind it.
        FormSplash->hide();
        Notify(hooks, "no-sound:" + text);
        if (hooks.ShowPlainMessage) {
            hooks.ShowPlainMessage(text);
        } else {
            QMessageBox box(QMessageBox::NoIcon, QApplication::applicationDisplayName(), text,
                            QMessageBox::Ok);
            box.setWindowFlag(Qt::WindowStaysOnTopHint);
            box.exec();
        }
        delete FormSplash; // clears FormSplash
        return 1;
    }

    InstallPhoneWindowServices();

    try {
        Notify(hooks, "create:TFormDialbeamMain");
        FormDialbeamMain = new TFormDialbeamMain();
    } catch (...) {
        // The half-made window is gone already; nothing is shown.
        FormDialbeamMain = nullptr;
        std::fputs(" TFormDialbeamMain except\n", stderr);
        delete FormSplash;
        return 1;
    }

    // The windows not seen at start build their controls after the main
    // window's first paint (or when first needed).
    QObject::connect(FormDialbeamMain, &TFormDialbeamMain::FirstPainted, qApp,
                     [] { ui::BuildTheRestLater(); });
    ui::TBuildLaterScope buildLater;
    for (const TStartupForm& form : StartupFormList()) {
        if (form.Create) {
            Notify(hooks, QStringLiteral("create:") + QString::fromLatin1(form.FormClass));
            // A window that cannot be made is left out; the program runs on
            // without it rather than not at all.
            try {
                form.Create();
            } catch (...) {
                std::fprintf(stderr, " %s except\n", form.FormClass);
                AddTrace(QStringLiteral("Start: ") + QString::fromLatin1(form.FormClass)
                         + " could not be created");
            }
        }
        if (form.SplashText) {
            const QString text = QString::fromLatin1(form.SplashText);
            Notify(hooks, "message:" + text);
            SplashMessage(text);
        }
    }

    if (FormSplash)
        FormSplash->close(); // frees it at the next turn of the event loop
    Notify(hooks, "splash-closed");

    FormDialbeamMain->RestoreWindowLayout(true);
    Notify(hooks, "layout-restored");

    if (ExitAfterShowRequested()) {
        QObject::connect(FormDialbeamMain, &TFormDialbeamMain::FirstPainted, qApp, [] {
            std::fputs("VOCANTRA_SHOWN\n", stdout);
            std::fflush(stdout);
            QTimer::singleShot(0, qApp, [] { FormDialbeamMain->close(); });
        });
    }
    FormDialbeamMain->show();
    if (!hooks.RunEventLoop || FormDialbeamMain->CloseDone())
        return 0;
    Notify(hooks, "loop");
    // Closing the main window ends the loop and with it the program.
    QApplication::setQuitOnLastWindowClosed(false);
    QObject::connect(FormDialbeamMain, &TFormDialbeamMain::Closed, qApp, &QCoreApplication::quit,
                     Qt::QueuedConnection);
    return QApplication::exec();
}

// --- the ending signals ------------------------------------------------------

namespace {

constexpr int kEndingSignals[] = {SIGTERM, SIGINT, SIGHUP};

// The pipe's write end for the handler; -1 while no object is installed.
volatile sig_atomic_t gSignalPipeWrite = -1;

extern "C" void OnEndingSignal(int signal)
{
    // Only what is safe in a signal handler: one write, errno kept.
    const int saved = errno;
    const int fd = gSignalPipeWrite;
    if (fd >= 0) {
        const unsigned char number = static_cast<unsigned char>(signal);
        [[maybe_unused]] const ssize_t n = ::write(fd, &number, 1);
    }
    errno = saved;
}

} // namespace

struct TCloseOnSignals::State {
    int pipe[2] = {-1, -1};
    struct sigaction before[std::size(kEndingSignals)] = {};
    QSocketNotifier* notifier = nullptr;
    std::function<void(int)> onSignal;
};

TCloseOnSignals::TCloseOnSignals(std::function<void(int signal)> onSignal)
    : m_state(std::make_unique<State>())
{
    State& st = *m_state;
    st.onSignal = std::move(onSignal);
    // Non-blocking both ways: a flood of signals must never block the
    // handler, and the reader drains what is there.
    if (gSignalPipeWrite >= 0 || ::pipe2(st.pipe, O_CLOEXEC | O_NONBLOCK) != 0) {
        AddTrace(QStringLiteral("Start: the ending signals stay as they are"));
        return;
    }
    st.notifier = new QSocketNotifier(st.pipe[0], QSocketNotifier::Read);
    QObject::connect(st.notifier, &QSocketNotifier::activated, st.notifier, [this] {
        State& s = *m_state;
        unsigned char numbers[16];
        ssize_t n;
        while ((n = ::read(s.pipe[0], numbers, sizeof numbers)) > 0) {
            for (ssize_t i = 0; i < n; ++i)
                if (s.onSignal)
                    s.onSignal(numbers[i]);
        }
    });
    gSignalPipeWrite = st.pipe[1];
    struct sigaction sa = {};
    sa.sa_handler = OnEndingSignal;
    sigemptyset(&sa.sa_mask);
    for (int sig : kEndingSignals)
        sigaddset(&sa.sa_mask, sig);
    sa.sa_flags = SA_RESTART;
    for (size_t i = 0; i < std::size(kEndingSignals); ++i) {
        ::sigaction(kEndingSignals[i], nullptr, &st.before[i]);
        // A signal ignored by whoever started us stays ignored (nohup, a
        // shell's background job): the starter meant it so.
        if (st.before[i].sa_handler != SIG_IGN)
            ::sigaction(kEndingSignals[i], &sa, nullptr);
    }
    m_installed = true;
}

TCloseOnSignals::~TCloseOnSignals()
{
    State& st = *m_state;
    if (m_installed) {
        for (size_t i = 0; i < std::size(kEndingSignals); ++i)
            ::sigaction(kEndingSignals[i], &st.before[i], nullptr);
        gSignalPipeWrite = -1;
    }
    delete st.notifier;
    for (int fd : st.pipe)
        if (fd >= 0)
            ::close(fd);
}

void CloseForSignal(int signal)
{
    AddTrace(QStringLiteral("Signal %1: closing").arg(signal));
    if (FormDialbeamMain) {
        if (!FormDialbeamMain->CloseDone())
            FormDialbeamMain->close();
        return;
    }
    // Before the main window exists: the start-up stops at its next step,
    // and a box waiting for the user (no sound device) ends.
    gStopRequested = true;
    QCoreApplication::exit(0);
}

int ProgramMain(int argc, char** argv)
{
    // A second copy ends at once and silently, before it even opens a
    // connection to the display.
    if (!vplat::IsFirstInstance())
        return 0;
    QApplication app(argc, argv);
    // From here on an ending signal closes the program as its window does.
    TCloseOnSignals closeOnSignals(CloseForSignal);
    // The log-in's media entries: voice engine, channels and send relay.
    // The protocol library, the voice engine and the sound layer trace into
    // the trace window from here on.
    InstallTraceSink();
    InstallVoiceChannelHooks();
    // Companion programs reach the terminal from here on, until the exit.
    StartCompanionServer(&app);
    const int rc = RunProgramStart(QApplication::arguments());
    StopCompanionServer();
    StopBackupHelper();
    // The windows go before the application object does.
    delete FormIPPhone;
    delete FormF1Keypad;
    delete FormHookSwitchSetting;
    delete FormDesktopShortCut;
    delete FormCallAssistance;
    delete FormLCDShortCutFriend;
    delete FormFlexButtons;
    delete FormFlexButtonSet;
    delete FormDialbeamMain;
    return rc;
}
