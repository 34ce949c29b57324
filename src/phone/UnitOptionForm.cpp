/*
 * Gives the option windows their common frame, captions, keys and focus handling. A derived window
 * hands its build routine to FinishFormLater; when that runs, the controls are made first, then
 * the frame is raised and the captions are set. Enter and Escape go to OnEnter and OnEscape, and
 * plain focus buttons stand in for the skinned ones, which eventFilter lights up.
 */
#include "phone/UnitOptionForm.h"

#include "core/Services.h"
#include "core/UnitLanguage.h"
#include "ui/zwImageBtn.h"
#include "ui/zwToolbarBtn.h"

#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>

namespace {

// The skinned button whose stand-in a focus button is.
constexpr char kSkinnedProperty[] = "standInFor";

// Gives null for an object without the property, which eventFilter relies on. The cast holds
// because AddFocusStandIn stores only TzwToolbarBtn pointers there.
TzwToolbarBtn* SkinnedOf(QObject* standIn)
{
    return static_cast<TzwToolbarBtn*>(standIn->property(kSkinnedProperty).value<QObject*>());
}

} // namespace

TOptionForm::TOptionForm(const char* name, const char* formClass, QSize size, bool stayOnTop)
    : QDialog(nullptr,
              Qt::Window | Qt::FramelessWindowHint | (stayOnTop ? Qt::WindowStaysOnTopHint : Qt::Widget)),
      m_formClass(QString::fromLatin1(formClass))
{
    setObjectName(QString::fromLatin1(name));
    setFixedSize(size);
    ui::StyleClient(this, skin::kPanelBack);
    m_frame = ui::MakeSkinFrame(this);
    ImageMain_top_center = m_frame.ImageMain_top_center;
    LabelTitle = m_frame.LabelTitle;
    zwImageBtnClose = m_frame.zwImageBtnClose;
    TitleDrag = m_frame.TitleDrag;
    // A window still waiting for its controls takes its captions when it
    // builds them.
    RegisterCaptionRoutine(m_formClass, [this] {
        if (ControlsBuilt())
            ApplyLanguage();
    });
}

TOptionForm::~TOptionForm()
{
    // The routine captures this, so it must not outlive the window.
    UnregisterCaptionRoutine(m_formClass);
}

void TOptionForm::FinishForm()
{
    // Controls made after the frame lie above it until it is raised.
    m_frame.Raise();
    ApplyLanguage();
}

void TOptionForm::FinishFormLater(std::function<void()> build)
{
    m_later = true;
    m_build.Set(this, [this, build = std::move(build)] {
        build();
        FinishForm();
    });
}

QPushButton* TOptionForm::AddFocusStandIn(TzwToolbarBtn* skinned, QWidget* parent, const char* name, int x,
                                          int y, std::function<void()> click)
{
    QPushButton* standIn = ui::MakeFocusButton(parent, name, x, y);
    // Enter is the window's (it runs OK), not the focused button's.
    standIn->setAutoDefault(false);
    standIn->installEventFilter(this);
    standIn->setProperty(kSkinnedProperty, QVariant::fromValue<QObject*>(skinned));
    connect(standIn, &QPushButton::clicked, this, std::move(click));
    skinned->OnMouseDown = [standIn](const TMouseMessage&) { standIn->setFocus(Qt::MouseFocusReason); };
    return standIn;
}

bool TOptionForm::FormKeyPress(QKeyEvent* e)
{
    switch (e->key()) {
    case Qt::Key_Escape:
        if (OnEscape)
            OnEscape();
        else
            close();
        return true;
    case Qt::Key_Return:
    case Qt::Key_Enter:
        // Without OnEnter the key goes on to QDialog.
        if (!OnEnter)
            return false;
        OnEnter();
        return true;
    default:
        return false;
    }
}

void TOptionForm::keyPressEvent(QKeyEvent* e)
{
    if (FormKeyPress(e))
        e->accept();
    else if (e->key() == Qt::Key_Escape)
        e->ignore();
    else
        QDialog::keyPressEvent(e);
}

bool TOptionForm::AskOkCancel(const QString& text)
{
    // With no service to ask, the answer counts as Cancel.
    if (!gPhoneWindowServices)
        return false;
    return gPhoneWindowServices->ExecuteMessageDlg(GetText("com_confirm"), text, 0, true, 1, 1) == 1;
}

// Only watches: focus locks or unlocks the skinned button's look, and the event still goes on to
// the base class.
bool TOptionForm::eventFilter(QObject* watched, QEvent* e)
{
    switch (e->type()) {
    case QEvent::FocusIn:
        if (TzwToolbarBtn* b = SkinnedOf(watched))
            b->LockState(zwLookOver);
        break;
    case QEvent::FocusOut:
        if (TzwToolbarBtn* b = SkinnedOf(watched))
            b->UnlockState();
        break;
    default:
        break;
    }
    return QDialog::eventFilter(watched, e);
}
