#include "core/Udebug.h"

#include "platform/Trace.h"

#include <QApplication>
#include <QCloseEvent>
#include <QMetaObject>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QTextBlock>
#include <QTextCursor>
#include <QThread>
#include <QVBoxLayout>

Tfmdebug* fmdebug = nullptr;

namespace {
// Past this many lines the memo is emptied before the next line.
constexpr int kMaxTraceLines = 15000;

int (*gCopyAdapterNames)(char*, int) = nullptr;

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
    QCoreApplication* app = QCoreApplication::instance();
    if (!app)
        return;
    // Queued calls from one thread keep their order on the UI thread.
    QMetaObject::invokeMethod(
        app, [text, number] { AddTraceOnUiThread(text, number); }, Qt::QueuedConnection);
}

bool TraceActive()
{
    // Read from other threads too: a stale answer only costs one line.
    Tfmdebug* w = fmdebug;
    return w && w->Started() && w->isVisible();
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

Tfmdebug::Tfmdebug(QWidget* parent) : QWidget(parent, Qt::Window)
{
    setObjectName("fmdebug");
    setWindowTitle("Trace Data");
    resize(321, 805);
    move(869, 67);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    PanelTop = new QWidget(this);
    PanelTop->setObjectName("PanelTop");
    PanelTop->setFixedHeight(41);
    auto makeButton = [this](const char* name, const char* caption, int left) {
        auto* b = new QPushButton(QString::fromLatin1(caption), PanelTop);
        b->setObjectName(QString::fromLatin1(name));
        b->setGeometry(left, 8, 75, 25);
        return b;
    };
    ButtonStart = makeButton("ButtonStart", "Start", 0);
    Button2 = makeButton("Button2", "Stop", 77);
    ButtonClear = makeButton("ButtonClear", "Clear", 154);
    ButtonGetAdaterInfo = makeButton("ButtonGetAdaterInfo", "Adapter Info", 232);
    layout->addWidget(PanelTop);

    Memo1 = new QPlainTextEdit(this);
    Memo1->setObjectName("Memo1");
    Memo1->setReadOnly(true);
    Memo1->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    Memo1->setLineWrapMode(QPlainTextEdit::NoWrap);
    layout->addWidget(Memo1);

    connect(ButtonStart, &QPushButton::clicked, this, &Tfmdebug::ButtonStartClick);
    connect(Button2, &QPushButton::clicked, this, &Tfmdebug::Button2Click);
    connect(ButtonClear, &QPushButton::clicked, this, &Tfmdebug::ButtonClearClick);
    connect(ButtonGetAdaterInfo, &QPushButton::clicked, this, &Tfmdebug::ButtonGetAdaterInfoClick);
    m_started = false;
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
    m_started = true;
    Memo1->setFocus();
    QWidget::showEvent(e);
}

void Tfmdebug::closeEvent(QCloseEvent* e)
{
    m_started = false;
    QWidget::closeEvent(e);
}

void Tfmdebug::hideEvent(QHideEvent* e)
{
    // Hiding is closing for the trace: nothing is written while hidden anyway.
    m_started = false;
    QWidget::hideEvent(e);
}

void Tfmdebug::ButtonStartClick()
{
    m_started = true;
}
void Tfmdebug::Button2Click()
{
    m_started = false;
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
    if (!fmdebug)
        fmdebug = new Tfmdebug();
    return fmdebug;
}
