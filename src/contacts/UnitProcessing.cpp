/*
 * Shows how far an import or export has come and records the user's wish to stop it. The code that
 * runs the exchange sets IsImport before showing the window, calls ShowProgress as records are
 * done, and looks at Cancel. Showing the window clears Cancel and starts the matching clip; the
 * Cancel button, the close box and any other close set it. The window does not stop the work
 * itself, it only raises the flag.
 */
#include "contacts/UnitProcessing.h"

#include "core/UnitCommonProc.h"
#include "core/UnitLanguage.h"
#include "ui/WidgetFactory.h"
#include "ui/zwImageBtn.h"
#include "ui/zwToolbarBtn.h"

#include <QCloseEvent>
#include <QFileInfo>
#include <QLabel>
#include <QMovie>
#include <QProgressBar>

TFormProcessing* FormProcessing = nullptr;

namespace {

constexpr int kWidth = 337;
constexpr int kHeight = 144;

} // namespace

TFormProcessing::TFormProcessing(QWidget* parent)
    : QWidget(parent, Qt::Window | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint)
{
    setObjectName("FormProcessing");
    ui::StyleClient(this, skin::kPanelBack);
    resize(kWidth, kHeight);
    Frame = std::make_unique<ui::TSkinFrame>(ui::MakeSkinFrame(this));
    LabelTitle = Frame->LabelTitle;
    Frame->zwImageBtnClose->OnClick = [this] { zwImageBtnCloseClick(); };

    AnimateImportExport = ui::Make<QLabel>(this, "AnimateImportExport", QRect(14, 36, 80, 50));
    AnimateImportExport->setAlignment(Qt::AlignCenter);
    LabelCurrentTotal = ui::MakeLabel(this, "LabelCurrentTotal", QString(), QRect(106, 40, kWidth - 120, 18));
    LabelContents = ui::MakeLabel(this, "LabelContents", QString(), QRect(106, 62, kWidth - 120, 18));
    cxProgressBar = ui::Make<QProgressBar>(this, "cxProgressBar", QRect(14, 94, kWidth - 28, 10));
    cxProgressBar->setRange(0, 100);
    cxProgressBar->setValue(0);
    cxProgressBar->setTextVisible(false);
    btnCancel = ui::MakeToolbarButton(this, "btnCancel", QRect(kWidth - 75 - 12, kHeight - 33, 75, 25));
    btnCancel->OnClick = [this] { btnCancelClick(); };
    Frame->Raise();
    ApplyLanguage();
    RegisterCaptionRoutine(QStringLiteral("TFormProcessing"), [this] { ApplyLanguage(); });
}

TFormProcessing::~TFormProcessing()
{
    // The registered routine captures this and would otherwise be called on a destroyed window.
    UnregisterCaptionRoutine(QStringLiteral("TFormProcessing"));
    if (FormProcessing == this)
        FormProcessing = nullptr;
}

void TFormProcessing::ApplyLanguage()
{
    LabelTitle->setText(GetText(QStringLiteral("processing")));
    btnCancel->SetCaption(GetText(QStringLiteral("com_btn_cancel")));
}

void TFormProcessing::showEvent(QShowEvent* e)
{
    QWidget::showEvent(e);
    FormShow();
}

void TFormProcessing::FormShow()
{
    // A new run starts uncancelled; the flag left by the last close would otherwise end it at
    // once.
    Cancel = false;
    // A missing clip leaves the place empty.
    const QString clip = AppFile(IsImport ? QStringLiteral("\\Resource\\Softphone_import.gif")
                                          : QStringLiteral("\\Resource\\Softphone_export.gif"));
    // The movie is kept while the direction stays the same. With no movie, the file is looked for
    // again at each show, so a clip that turns up later is used.
    if (!m_movie || m_movie->fileName() != clip) {
        delete m_movie;
        m_movie = nullptr;
        AnimateImportExport->clear();
        if (QFileInfo::exists(clip)) {
            m_movie = new QMovie(clip, QByteArray(), this);
            AnimateImportExport->setMovie(m_movie);
        }
    }
    if (m_movie)
        m_movie->start();
    ApplyLanguage();
}

void TFormProcessing::btnCancelClick()
{
    // close() reaches closeEvent, which sets the flag as well; a close from the window system goes
    // through there alone.
    Cancel = true;
    close();
}

void TFormProcessing::zwImageBtnCloseClick()
{
    Cancel = true;
    close();
}

void TFormProcessing::closeEvent(QCloseEvent* e)
{
    Cancel = true;
    if (m_movie)
        m_movie->stop();
    QWidget::closeEvent(e);
}

void TFormProcessing::ShowProgress(int i, int n, const QString& name)
{
    LabelCurrentTotal->setText(QString::number(i) + QStringLiteral(" / ") + QString::number(n));
    LabelContents->setText(name);
    // The share is cut to a whole number: 3 of 8 is 37.5 and shows as 37. With n at 0 the bar is
    // full and nothing is divided by zero.
    cxProgressBar->setValue(n > 0 ? int(double(i) / n * 100.0) : 100);
}

QWidget* CreateFormProcessing()
{
    if (!FormProcessing) {
        FormProcessing = new TFormProcessing();
        // Centred only when created; later calls return the window where it stands.
        ui::CentreOnMainWindow(FormProcessing);
    }
    return FormProcessing;
}
