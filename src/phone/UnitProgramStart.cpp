#include "phone/UnitProgramStart.h"

#include "core/Udebug.h"
#include "core/UnitGlobals.h"
#include "media/UnitGipsVoiceEngineLib.h"
#include "phone/UnitDialbeamMain.h"
#include "phone/UnitPhoneServices.h"
#include "phone/UnitSplash.h"
#include "platform/SingleInstance.h"
#include "platform/SoundDevice.h"

#include <QApplication>
#include <QMessageBox>
#include <QTimer>
#include <cstdio>
#include <cstdlib>

const char* const kNoSoundCardText = "No sound card! Check your sound card to use this properly";

const std::vector<TStartupForm>& StartupFormList()
{
    // The fixed creation order of the long-lived windows. Every row keeps its
    // place (and its progress text) whether or not its window exists yet.
    static const std::vector<TStartupForm> list = {
        {"Tfmdebug", "fmdebug", [] { return static_cast<QWidget*>(EnsureTraceWindow()); }, nullptr},
        {"TFormConferenceWindow", "FormConferenceWindow", nullptr, "Initialize"},
        {"TFormLDAP", "FormLDAP", nullptr, "Load LDAP Setting"},
        {"TFormConnectionHelper", "FormConnectionHelper", nullptr, "Connection Helper Start"},
        {"TFormConfAcceptMsg", "FormConfAcceptMsg", nullptr, nullptr},
        {"TFormConferenceRoomList", "FormConferenceRoomList", nullptr, "Conference Room Loading"},
        {"TFormMessageDlgRecording", "FormMessageDlgRecording", nullptr, nullptr},
        {"TFormTextComment", "FormTextComment", nullptr, nullptr},
        {"TFormVideoFrame", "FormVideoFrame", nullptr, "Prepare Large Video"},
        {"TFormVideoLarge", "FormVideoLarge", nullptr, nullptr},
        {"TFormMakeStandardFormat", "FormMakeStandardFormat", nullptr, nullptr},
        {"TFormPasswordChange", "FormPasswordChange", nullptr, nullptr},
        {"TFormSMSReply", "FormSMSReply", nullptr, "SMS Reply Loading"},
        {"TFormNetConnection", "FormNetConnection", nullptr, "Network Connection Loading"},
        {"TFormSchduleSelection", "FormSchduleSelection", nullptr, "Schedule Loading"},
        {"TFormPhonebookColumn", "FormPhonebookColumn", nullptr, "Address Book Loading"},
        {"TFormConfirmPhoneNumber", "FormConfirmPhoneNumber", nullptr, "Phone Number Formation Loading"},
        {"TFormFlexButtonSet", "FormFlexButtonSet", nullptr, "Flex Button Loading"},
        {"TFormProfileSetting", "FormProfileSetting", nullptr, "User Profile Loading"},
        {"TFormOutlookDirectory", "FormOutlookDirectory", nullptr, "Outlook Directory Loading"},
        {"TFormImportExportType", "FormImportExportType", nullptr, "Import/Export Initialize"},
        {"TFormProcessing", "FormProcessing", nullptr, "Processing Create"},
        {"TFormHotkeySetting", "FormHotkeySetting", nullptr, "Hotkey Mapping"},
        {"TFormSimplePopup", "FormSimplePopup", nullptr, "Popup Window Loading"},
        {"TFormF1Keypad", "FormF1Keypad", nullptr, "Keypad Init"},
        {"TFormLeftSlider", "FormLeftSlider", nullptr, "SMS/IM Window Create"},
        {"TFormIPPhone", "FormIPPhone", nullptr, "IP Phone Loading"},
        {"TFormToolbarWin", "FormToolbarWin", nullptr, "Databae Loading"},
        {"TFormFlexButtons", "FormFlexButtons", nullptr, "Flex Button Data Loading"},
        {"TFormNetSettingSimple", "FormNetSettingSimple", nullptr, "Outlook Schedule Items Loading"},
        {"TFormPopupSetting", "FormPopupSetting", nullptr, "Popup Option Loading"},
        {"TFormScheduleDialInput", "FormScheduleDialInput", nullptr, "Scheduled Dialing Loading"},
        {"TFormConfirmScheduleDial", "FormConfirmScheduleDial", nullptr, "Schedule Notification Task On"},
        {"TFormDialingRules", "FormDialingRules", nullptr, "Loading Dialing Rules"},
        {"TFormRingFileSetting", "FormRingFileSetting", nullptr, "Ring File Searching"},
        {"TFormAudioSetting", "FormAudioSetting", nullptr, "Audio Setting Check"},
        {"TFormSharingMaster", "FormSharingMaster", nullptr, "Application Sharing Initializing"},
        {"TFormSharingRemote", "FormSharingRemote", nullptr, "Application Sharing Remote Initializing"},
        {"TFormMessageList", "FormMessageList", nullptr, "Message List Loading"},
        {"TFormLCDShortCutFriend", "FormLCDShortCutFriend", nullptr, "Favorite Contact List Loading"},
        {"TFormForwardSetting", "FormForwardSetting", nullptr, "Forwarding Setting On"},
        {"TFormAbout", "FormAbout", nullptr, nullptr},
        {"TFormSMSLists", "FormSMSLists", nullptr, "Station List Loading"},
        {"TFormCallAssistance", "FormCallAssistance", nullptr, "Call Assistance Loading"},
        {"TFormFixedLineSMS", "FormFixedLineSMS", nullptr, "Fixed Line SMS Loading"},
        {"TFormDesktopShortCut", "FormDesktopShortCut", nullptr, "Favorite Contact Dialer Loading"},
        {"TFormAutoTuningWizard", "FormAutoTuningWizard", nullptr, "99% Loading Done"},
        {"TFormHookSwitchSetting", "FormHookSwitchSetting", nullptr, "Remote Hook Checking"},
    };
    return list;
}

int ProbeSoundDestinations()
{
    // One destination line for playback and one for recording, as a mixer
    // device reports them; a machine without any device has none.
    const int outputs = vplat::SoundOutputDeviceCount();
    const int inputs = vplat::SoundInputDeviceCount();
    return (outputs > 0 ? 1 : 0) + (inputs > 0 ? 1 : 0);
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
    if (!hooks.RunEventLoop)
        return 0;
    Notify(hooks, "loop");
    // Closing the main window ends the loop and with it the program.
    QApplication::setQuitOnLastWindowClosed(false);
    QObject::connect(FormDialbeamMain, &TFormDialbeamMain::Closed, qApp, &QCoreApplication::quit,
                     Qt::QueuedConnection);
    return QApplication::exec();
}

int ProgramMain(int argc, char** argv)
{
    // A second copy ends at once and silently, before it even opens a
    // connection to the display.
    if (!vplat::IsFirstInstance())
        return 0;
    QApplication app(argc, argv);
    // The log-in's media entries: voice engine, channels and send relay.
    // The protocol library, the voice engine and the sound layer trace into
    // the trace window from here on.
    InstallTraceSink();
    InstallVoiceChannelHooks();
    const int rc = RunProgramStart(QApplication::arguments());
    // The windows go before the application object does.
    delete FormDialbeamMain;
    return rc;
}
