// The trace window ("Trace Data") and AddTrace, the program's one diagnostic
// output. AddTrace may be called from any thread: lines from other threads
// are handed to the UI thread in order.
#pragma once
#include <QString>
#include <QWidget>
#include <memory>

class QPlainTextEdit;
class QSizeGrip;
class TzwToolbarBtn;
namespace ui {
struct TSkinFrame;
}

// Adds text (and, when number is not -1, a second line with the number) to
// the trace window while it is shown and tracing is started. Never throws.
void AddTrace(const QString& text, int number = -1);

// True while AddTrace would write anything (the window is shown and
// tracing started); callers that build costly trace texts test this first.
// Any thread may ask.
bool TraceActive();

// Routes the lower layers' trace (vplat::Trace) into AddTrace.
void InstallTraceSink();

// Replaces every occurrence of each secret in text by the mask (for dumps).
QString MaskSecrets(QString text, const QStringList& secrets);

// The window (a skinned, borderless, sizeable window) lives on the UI
// thread; it keeps the flag that TraceActive reads.
class Tfmdebug : public QWidget {
    Q_OBJECT
public:
    explicit Tfmdebug(QWidget* parent = nullptr);
    ~Tfmdebug() override;

    QWidget* PanelTop = nullptr;
    TzwToolbarBtn* ButtonStart = nullptr;
    TzwToolbarBtn* Button2 = nullptr;
    TzwToolbarBtn* ButtonClear = nullptr;
    TzwToolbarBtn* ButtonGetAdaterInfo = nullptr;
    QPlainTextEdit* Memo1 = nullptr;

    bool Started() const { return m_started; }
    void SetStarted(bool on);

    // The memo's line count (for the 15000-line rule).
    int LineCount() const;
    void AddLine(const QString& line);
    void ClearLines();

    // Writes the adapter names buffer (zero-terminated texts) to the memo as
    // the "Adapter Info" button does; used with the protocol library's copy.
    void ListAdapterBuffer(const char* buffer, int size);

    // The protocol library's adapter-name copy, set by the terminal at start
    // (the trace window knows nothing of the library itself).
    static void SetAdapterNameSource(int (*copyAdapterNames)(char* buffer, int size));

    void ButtonStartClick();
    void Button2Click();
    void ButtonClearClick();
    void ButtonGetAdaterInfoClick();

protected:
    void showEvent(QShowEvent* e) override;
    void closeEvent(QCloseEvent* e) override;
    void hideEvent(QHideEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;

private:
    void LayoutParts();
    // Publishes "shown and started" to the other threads.
    void UpdateTraceOn();

    std::unique_ptr<ui::TSkinFrame> m_frame;
    QSizeGrip* m_grip = nullptr;
    bool m_started = false;
    bool m_emptyFirstLine = false;
};

extern Tfmdebug* fmdebug;

// Creates fmdebug (hidden) when it does not exist yet.
Tfmdebug* EnsureTraceWindow();
