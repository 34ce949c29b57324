/*
 * Shows the state of a run and passes on the user's wish to stop it. It keeps no tally of its own:
 * the caller hands in the total with each stored file and the reason at the end. The Stop button
 * and closing the window both only emit stopRequested, and ending the run is left to whoever is
 * connected.
 */
#include "BackupWindow.h"

#include <QCloseEvent>
#include <QFormLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

namespace vmbackup {

namespace {
QLabel* Value(const QString& text, QWidget* parent)
{
    auto* l = new QLabel(text, parent);
    l->setTextInteractionFlags(Qt::TextSelectableByMouse);
    l->setWordWrap(true);
    return l;
}

QString ProgressText(int stored, int count)
{
    if (count > 0)
        return QString("%1 of %2 files received").arg(stored).arg(count);
    return QString("%1 files received").arg(stored);
}
} // namespace

BackupWindow::BackupWindow(const QString& folder, const QString& listening, const QString& peers, int count,
                           QWidget* parent)
    : QWidget(parent), m_count(count)
{
    setWindowTitle(kWindowTitle);
    setObjectName("BackupWindow");

    auto* heading = new QLabel("Receiving voice mail from the PBX", this);
    QFont bold = heading->font();
    bold.setBold(true);
    heading->setFont(bold);

    auto* form = new QFormLayout;
    form->setLabelAlignment(Qt::AlignLeft);
    form->addRow("Folder:", Value(folder, this));
    form->addRow("Listening on:", Value(listening, this));
    form->addRow("Accepted from:", Value(peers, this));

    m_progress = new QProgressBar(this);
    m_progress->setObjectName("progress");
    m_progress->setRange(0, count > 0 ? count : 0); // no count: a busy bar
    m_progress->setValue(0);
    m_progress->setTextVisible(false);
    m_progressText = new QLabel(ProgressText(0, count), this);
    m_progressText->setObjectName("progressText");
    // A space rather than no text, so the label has a line's height before the first file comes.
    m_lastFile = new QLabel(" ", this);
    m_lastFile->setObjectName("lastFile");

    m_stop = new QPushButton("Stop", this);
    m_stop->setObjectName("btnStop");
    connect(m_stop, &QPushButton::clicked, this, &BackupWindow::stopRequested);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(m_stop);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(14, 12, 14, 12);
    layout->setSpacing(8);
    layout->addWidget(heading);
    layout->addLayout(form);
    layout->addWidget(m_progress);
    layout->addWidget(m_progressText);
    layout->addWidget(m_lastFile);
    layout->addLayout(buttons);
    setMinimumWidth(380);
}

void BackupWindow::ShowStored(int stored, const QString& name)
{
    // QProgressBar ignores values outside its range, so a sixth file of five is shown as 5 on the
    // bar, while the text says 6 of 5. Without a count the busy bar is left alone.
    if (m_count > 0)
        m_progress->setValue(qMin(stored, m_count));
    m_progressText->setText(ProgressText(stored, m_count));
    m_lastFile->setText("Last file: " + name);
}

void BackupWindow::ShowFinished(const QString& reason)
{
    // Appends to the current text, as in "3 of 5 files received (closed)". A second call would add
    // a second reason, and a later ShowStored would overwrite it.
    m_progressText->setText(m_progressText->text() + " (" + reason + ")");
    m_stop->setEnabled(false);
}

void BackupWindow::closeEvent(QCloseEvent* e)
{
    // This is also emitted when Stop was pressed before, so the receiver must expect the request
    // more than once.
    emit stopRequested();
    e->accept();
}

} // namespace vmbackup
