#include "core/Udebug.h"

#include "platform/Trace.h"
#include "ui/WidgetFactory.h"
#include "ui/zwImageBtn.h"
#include "ui/zwToolbarBtn.h"

#include <QApplication>
#include <QCloseEvent>
#include <QLabel>
#include <QMetaObject>
#include <QPlainTextEdit>
#include <QSizeGrip>
#include <QTextBlock>
#include <QTextCursor>
#include <QThread>
#include <atomic>

Tfmdebug* fmdebug = nullptr;

namespace {
// Past this many lines the memo is emptied before the next line.
constexpr int kMaxTraceLines = 15000;
constexpr int kPanelTopHeight = 41;
constexpr int kGripSize = 14;

int (*gCopyAdapterNames)(char*, int) = nullptr;

// Tracing is on: the window is shown and started. Written by the UI thread
// whenever either changes, read by every thread; a stale answer only costs
// (or loses) one line.
std::atomic<bool> gTraceOn{false};

bool OnUiThread()
{
    QCoreApplication* app = QCoreApplication::instance();
    return app && QThread::currentThread() == app->thread();
}

void AddTraceOnUiThread(const QString& text, int number)
{
    try {
        if (!fmdebug || !fmdebug->Started() || !fmdebug->isVisible())
            return;
        if (fmdebug->LineCount() > kMaxTraceLines)
            fmdebug->ClearLines();
        fmdebug->AddLine(text);
        if (number != -1)
            fmdebug->AddLine(QString::asprintf("%d", number));
    } catch (...) {
        // A trace line is never worth a failure of its caller.
    }
}
} // namespace

void AddTrace(const QString& text, int number)
{
    if (OnUiThread()) {
        AddTraceOnUiThread(text, number);
        return;
    }
    // While tracing is off a line from another thread is not worth the
    // hand-off; the UI thread tests again when it arrives.
    QCoreApplication* app = QCoreApplication::instance();
    if (!app || !TraceActive())
        return;
    // Queued calls from one thread keep their order on the UI thread.
    QMetaObject::invokeMethod(
        app, [text, number] { AddTraceOnUiThread(text, number); }, Qt::QueuedConnection);
}

bool TraceActive()
{
    return gTraceOn.load(std::memory_order_relaxed);
}

void InstallTraceSink()
{
    vplat::SetTraceSink([](const std::string& line) { AddTrace(QString::fromStdString(line)); });
}

QString MaskSecrets(QString text, const QStringList& secrets)
{
    for (const QString& s : secrets) {
        if (!s.isEmpty())
            text.replace(s, QString::fromLatin1(vplat::MaskedText()));
    }
    return text;
}

Tfmdebug::Tfmdebug(QWidget* parent) : QWidget(parent, Qt::Window | Qt::FramelessWindowHint)
{
    setObjectName("fmdebug");
    setWindowTitle("Trace Data");
    ui::StyleClient(this, skin::kPanelBack);
    resize(321, 805);
    move(869, 67);
    setMinimumSize(321, 200);

    // A borderless window in the skin; the close button closes it (and so
    // stops the trace), the grip in the corner sizes it.
    m_frame = std::make_unique<ui::TSkinFrame>(ui::MakeSkinFrame(this));
    m_frame->LabelTitle->setText(windowTitle());
    m_frame->zwImageBtnClose->OnClick = [this] { close(); };

    PanelTop = ui::Make<QWidget>(this, "PanelTop", QRect());
    ui::StyleClient(PanelTop, skin::kPanelBack);
    // The buttons stand on the panel as designed, a small margin in from the frame.
    auto makeButton = [this](const char* name, const char* caption, int left) {
        return ui::MakeToolbarButton(PanelTop, name, QRect(5 + left, 8, 75, 25),
                                     QString::fromLatin1(caption));
    };
    ButtonStart = makeButton("ButtonStart", "Start", 0);
    Button2 = makeButton("Button2", "Stop", 77);
    ButtonClear = makeButton("ButtonClear", "Clear", 154);
    ButtonGetAdaterInfo = makeButton("ButtonGetAdaterInfo", "Adapter Info", 232);

    Memo1 = ui::Make<QPlainTextEdit>(this, "Memo1", QRect());
    Memo1->setReadOnly(true);
    Memo1->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    Memo1->setLineWrapMode(QPlainTextEdit::NoWrap);
    Memo1->setFrameShape(QFrame::NoFrame);
    {
        QPalette pal = Memo1->palette();
        pal.setColor(QPalette::Base, skin::kMemoBack);
        pal.setColor(QPalette::Text, skin::kInk);
        Memo1->setPalette(pal);
    }
    m_grip = new QSizeGrip(this);
    m_grip->setObjectName("SizeGrip");

    ButtonStart->OnClick = [this] { ButtonStartClick(); };
    Button2->OnClick = [this] { Button2Click(); };
    ButtonClear->OnClick = [this] { ButtonClearClick(); };
    ButtonGetAdaterInfo->OnClick = [this] { ButtonGetAdaterInfoClick(); };
    LayoutParts();
    m_frame->Raise();
    m_started = false;
}

Tfmdebug::~Tfmdebug()
{
    if (fmdebug == this) {
        fmdebug = nullptr;
        gTraceOn.store(false, std::memory_order_relaxed);
    }
}

void Tfmdebug::LayoutParts()
{
    if (!m_frame)
        return;
    const int w = width();
    const int h = height();
    const int line = skin::kFrameLineWidth;
    const int top = skin::kTitleBarHeight;
    m_frame->Layout(size());
    PanelTop->setGeometry(line, top, w - 2 * line, kPanelTopHeight);
    Memo1->setGeometry(line, top + kPanelTopHeight, w - 2 * line, h - top - kPanelTopHeight - line);
    m_grip->setGeometry(w - line - kGripSize, h - line - kGripSize, kGripSize, kGripSize);
    m_grip->raise();
}

void Tfmdebug::resizeEvent(QResizeEvent* e)
{
    QWidget::resizeEvent(e);
    LayoutParts();
}

void Tfmdebug::SetStarted(bool on)
{
    m_started = on;
    UpdateTraceOn();
}

void Tfmdebug::UpdateTraceOn()
{
    if (fmdebug == this)
        gTraceOn.store(m_started && isVisible(), std::memory_order_relaxed);
}

int Tfmdebug::LineCount() const
{
    // An empty memo has one empty block, as has a memo whose only line is
    // empty: the flag tells them apart.
    if (Memo1->document()->isEmpty())
        return m_emptyFirstLine ? 1 : 0;
    return Memo1->document()->blockCount();
}

void Tfmdebug::AddLine(const QString& line)
{
    if (Memo1->document()->isEmpty()) {
        if (!m_emptyFirstLine) {
            if (line.isEmpty())
                m_emptyFirstLine = true;
            else
                Memo1->appendPlainText(line);
            return;
        }
        m_emptyFirstLine = false;
        QTextCursor c(Memo1->document());
        c.movePosition(QTextCursor::End);
        c.insertBlock();
        c.insertText(line);
        return;
    }
    Memo1->appendPlainText(line);
}

void Tfmdebug::ClearLines()
{
    Memo1->clear();
    m_emptyFirstLine = false;
}

void Tfmdebug::showEvent(QShowEvent* e)
{
    Memo1->setFocus();
    QWidget::showEvent(e);
    SetStarted(true);
}

void Tfmdebug::closeEvent(QCloseEvent* e)
{
    QWidget::closeEvent(e);
    SetStarted(false);
}

void Tfmdebug::hideEvent(QHideEvent* e)
{
    // Hiding is closing for the trace: nothing is written while hidden anyway.
    QWidget::hideEvent(e);
    SetStarted(false);
}

void Tfmdebug::ButtonStartClick()
{
    SetStarted(true);
}
void Tfmdebug::Button2Click()
{
    SetStarted(false);
}
void Tfmdebug::ButtonClearClick()
{
    ClearLines();
}

void Tfmdebug::SetAdapterNameSource(int (*copyAdapterNames)(char*, int))
{
    gCopyAdapterNames = copyAdapterNames;
}

void Tfmdebug::ListAdapterBuffer(const char* buffer, int size)
{
    constexpr int kLineMax = 500;
    AddLine(QString());
    AddLine("<<<<<<< Network Adapter Info. >>>>>>>");
    QByteArray line;
    int zeros = 0;
    for (int i = 0; i < size; ++i) {
        char c = buffer[i];
        if (c != 0) {
            // A longer run is wrapped onto the next line rather than lost.
            if (line.size() >= kLineMax) {
                AddLine(QString::fromLocal8Bit(line));
                line.clear();
            }
            line.append(c);
            zeros = 0;
            continue;
        }
        if (zeros == 0) {
            AddLine(QString::fromLocal8Bit(line));
            line.clear();
        } else if (zeros == 1) {
            AddLine(QString());
        }
        ++zeros;
        if (zeros > 3)
            break;
    }
    AddLine("<<<<<<<<<<<<<<<<.>>>>>>>>>>>>>>>>");
    AddLine(QString());
}

void Tfmdebug::ButtonGetAdaterInfoClick()
{
    QByteArray buf(4097, '\0');
    if (gCopyAdapterNames)
        gCopyAdapterNames(buf.data(), buf.size());
    ListAdapterBuffer(buf.constData(), 4096);
}

Tfmdebug* EnsureTraceWindow()
{
    if (!fmdebug) {
        fmdebug = new Tfmdebug();
        fmdebug->SetStarted(false);
    }
    return fmdebug;
}
