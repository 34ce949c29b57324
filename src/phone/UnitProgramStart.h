// The program body: one copy only, the splash, the sound-device check, the
// main window and every long-lived window in their fixed order, the saved
// layout, then the event loop.
#pragma once
#include <QString>
#include <QStringList>
#include <QWidget>
#include <functional>
#include <memory>
#include <vector>

// One row of the start-up window list. Windows are created in list order;
// a row whose window is not built yet has no Create and is passed over, but
// its progress text still shows at its place. Each later window fills in
// Create at its own row.
struct TStartupForm {
    const char* FormClass;            // e.g. "Tfmdebug"
    const char* FormVariable;         // e.g. "fmdebug"
    std::function<QWidget*()> Create; // creates the window into its variable
    const char* SplashText;           // shown after the window exists; nullptr: none
};

// The windows after the main window, in creation order.
const std::vector<TStartupForm>& StartupFormList();

// The text shown when the machine has no sound device. Fixed English: no
// language file has been read when it appears.
extern const char* const kNoSoundCardText;

// What the start-up calls outside itself; tests replace these to watch the
// sequence without a real dialog or the event loop.
struct TStartupHooks {
    // The platform's plain message box (the program's own does not exist
    // yet); returns when the user has closed it.
    std::function<void(const QString& text)> ShowPlainMessage;
    // Number of sound devices of the machine; may throw.
    std::function<int()> SoundDeviceCount;
    // Told every step: "splash", "sound-check", "create:<FormClass>",
    // "message:<text>", "splash-closed", "layout-restored", "loop".
    std::function<void(const QString& step)> Observer;
    // False: steps up to the restored layout and the shown main window, then
    // return 0 without running the event loop.
    bool RunEventLoop = true;
};

// The sound-device probe: the number of destination lines (playback and
// recording) of the machine's sound devices; 0 when there is none.
int ProbeSoundDestinations();

// Trims blanks and control characters from both ends (the command line rule).
QString TrimBlanksAndControls(const QString& text);

// Steps 2 and 4 to 11 of the start-up on an existing QApplication: the user
// id from args (args[0] is the program), the title, the splash, the sound
// check, the windows, the layout and the event loop. Returns the exit code:
// 0 normally, 1 when there is no sound device or the main window could not
// be created.
int RunProgramStart(const QStringList& args, const TStartupHooks& hooks = TStartupHooks());

// The ending signals (SIGTERM, SIGINT, SIGHUP) as events of the UI thread.
// While an object of this class lives they no longer end the process at
// once: the handler only writes the signal's number to a pipe, and the event
// loop reads it and calls onSignal, so the close runs on the UI thread with
// everything a close needs. A signal that was ignored when the object came
// stays ignored. The handlers before are put back when it goes. One at a
// time.
class TCloseOnSignals {
public:
    explicit TCloseOnSignals(std::function<void(int signal)> onSignal);
    ~TCloseOnSignals();
    TCloseOnSignals(const TCloseOnSignals&) = delete;
    TCloseOnSignals& operator=(const TCloseOnSignals&) = delete;

    // The pipe and the handlers are in place.
    bool Installed() const { return m_installed; }

private:
    struct State;
    std::unique_ptr<State> m_state;
    bool m_installed = false;
};

// What an ending signal does in the program: the main window closes as its
// close button closes it (log-out notice, log-in values and layout saved);
// before the main window exists the start-up stops at its next step.
void CloseForSignal(int signal);

// The whole program: the single-instance check (a second copy ends at once
// with 0 and shows nothing), the application object, the ending signals
// turned into the window's close, RunProgramStart.
int ProgramMain(int argc, char** argv);
