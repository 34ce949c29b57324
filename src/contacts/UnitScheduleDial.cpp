// The input dialog and the question of scheduled dialling.
#include "contacts/UnitScheduleDial.h"

#include "contacts/ContactPictures.h"
#include "contacts/HistoryGrid.h"
#include "core/Services.h"
#include "core/UnitCommonProc.h"
#include "core/UnitLanguage.h"
#include "ui/SkinPalette.h"
#include "ui/TitleBarDrag.h"
#include "ui/WidgetFactory.h"
#include "ui/zwImageBtn.h"
#include "ui/zwToolbarBtn.h"

#include <QComboBox>
#include <QDateEdit>
#include <QEvent>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QTimeEdit>

namespace {

constexpr int kFieldLength = 50;

// One replaceable clock for the whole program. An empty function means the system clock. It is
// returned by reference so that the setter can swap it, and being a local static it is made at
// first use.
std::function<QDateTime()>& NowSource()
{
    static std::function<QDateTime()> source;
    return source;
}

QString T(const char* key)
{
    return GetText(QString::fromLatin1(key));
}

QLabel* TitleBar(QWidget* parent, int width)
{
    QLabel* l = ui::MakeLabel(parent, "LabelTitle", QString(), QRect(0, 0, width, 24), skin::kInkOnDark);
    // A child label does not paint its own background by default, so the accent colour set below
    // would not show without this.
    l->setAutoFillBackground(true);
    QPalette pal = l->palette();
    pal.setColor(QPalette::Window, skin::kAccent);
    l->setPalette(pal);
    l->setIndent(8);
    QFont f = l->font();
    f.setBold(true);
    l->setFont(f);
    return l;
}

bool IsEnter(const QKeyEvent* e)
{
    return e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter;
}

} // namespace

namespace contacts {

QDateTime ScheduleNow()
{
    // The source is asked at every call, so a replacement takes effect at once.
    return NowSource() ? NowSource()() : QDateTime::currentDateTime();
}

void SetScheduleNowSource(std::function<QDateTime()> source)
{
    // Passing an empty function brings the system clock back.
    NowSource() = std::move(source);
}

QString ScheduleMinuteKey(const QDateTime& t)
{
    // The fields have fixed widths, so 5 March 2024, 09:07:45 gives "202403050907": eight digits
    // of date, then four of time. Seconds are dropped.
    return t.toString(QStringLiteral("yyyyMMddHHmm"));
}

bool IsScheduleInPast(const QDateTime& picked, const QDateTime& now)
{
    // Date and time are compared as two numbers because all twelve digits together do not fit an
    // int. At 09:07:45 a pick of 09:07:00 has the same key and is not past; 09:06:59 is. An
    // invalid pick has an empty key, reads as 0 and counts as past against a valid now.
    const QString p = ScheduleMinuteKey(picked);
    const QString n = ScheduleMinuteKey(now);
    const int pDate = p.left(8).toInt();
    const int nDate = n.left(8).toInt();
    return pDate < nDate || (pDate == nDate && p.mid(8, 4).toInt() < n.mid(8, 4).toInt());
}

} // namespace contacts

// ---------------------------------------------------------------------------
// The input dialog

TFormScheduleDialInput::TFormScheduleDialInput(QWidget* parent)
    : QWidget(parent, Qt::Window | Qt::FramelessWindowHint)
{
    setObjectName("FormScheduleDialInput");
    setFixedSize(330, 196);
    ui::StyleClient(this, skin::kPanelBack);
    // The title bar is made before the close box. It spans the full width, and later siblings lie
    // on top, so the box stays visible and clickable.
    LabelTitle = TitleBar(this, 330);
    zwImageBtnClose = ui::MakeImageButton(this, "zwImageBtnClose", QRect(304, 3, 20, 18), skin::CloseGlyph(),
                                          skin::Ground::TitleBar);
    zwImageBtnClose->OnClick = [this] { Close(); };
    auto label = [this](const char* name, int y) {
        return ui::MakeLabel(this, name, QString(), QRect(12, y, 100, 21));
    };
    LabelName = label("LabelName", 34);
    EditName = ui::MakeEdit(this, "EditName", kFieldLength, QRect(116, 34, 200, 21));
    LabelTellNum = label("LabelTellNum", 62);
    ComboBoxNumber = ui::Make<QComboBox>(this, "ComboBoxNumber", QRect(116, 62, 200, 21));
    // Only an editable combo box has a line edit, so this must come before the two calls on
    // lineEdit() below.
    ComboBoxNumber->setEditable(true);
    ComboBoxNumber->lineEdit()->setMaxLength(kFieldLength);
    // A double click in the text goes to the inner line edit and not to the combo box, so the
    // filter has to sit there.
    ComboBoxNumber->lineEdit()->installEventFilter(this);
    LabelCompany = label("LabelCompany", 90);
    EditCompany = ui::MakeEdit(this, "EditCompany", kFieldLength, QRect(116, 90, 200, 21));
    LabelDateTime = label("LabelDateTime", 118);
    cxDateEditReserved = ui::Make<QDateEdit>(this, "cxDateEditReserved", QRect(116, 118, 110, 21));
    cxDateEditReserved->setCalendarPopup(true);
    cxDateEditReserved->setDisplayFormat(QStringLiteral("yyyy-MM-dd"));
    DateTimeReserved = ui::Make<QTimeEdit>(this, "DateTimeReserved", QRect(230, 118, 86, 21));
    DateTimeReserved->setDisplayFormat(QStringLiteral("HH:mm:ss"));
    btnOK = ui::MakeToolbarButton(this, "btnOK", QRect(150, 158, 80, 26));
    btnCancel = ui::MakeToolbarButton(this, "btnCancel", QRect(236, 158, 80, 26));
    btnOK->OnClick = [this] { btnOKClick(); };
    btnCancel->OnClick = [this] { Close(); };
    (new TTitleBarDrag(this))->AddHandle(LabelTitle);
    ApplyLanguage();
}

bool TFormScheduleDialInput::eventFilter(QObject* watched, QEvent* e)
{
    if (e->type() == QEvent::MouseButtonDblClick && watched == ComboBoxNumber->lineEdit()) {
        ConfirmNumberInBox();
        // The event is consumed, so the line edit does not also select the word under the mouse.
        return true;
    }
    return QWidget::eventFilter(watched, e);
}

void TFormScheduleDialInput::ConfirmNumberInBox()
{
    // The number-format dialog, just below the box's left edge.
    QString confirmed;
    const QPoint at = ComboBoxNumber->mapToGlobal(QPoint(0, ComboBoxNumber->height()));
    // The typed text is replaced only when ConfirmNumber returns true. Without the service the
    // double click changes nothing.
    if (gContactsServices
        && gContactsServices->ConfirmNumber(ComboBoxNumber->currentText().trimmed(), at, confirmed))
        ComboBoxNumber->setCurrentText(confirmed);
}

void TFormScheduleDialInput::ApplyLanguage()
{
    LabelTitle->setText(T("sch_dialing_manager"));
    LabelName->setText(T("column_name"));
    LabelTellNum->setText(T("column_phone_number"));
    LabelCompany->setText(T("column_company"));
    LabelDateTime->setText(T("com_date_time"));
    btnOK->SetCaption(T("com_btn_ok"));
    btnCancel->SetCaption(T("com_btn_cancel"));
}

QDateTime TFormScheduleDialInput::PickedDateTime() const
{
    const QDate d = cxDateEditReserved->date();
    const QTime t = DateTimeReserved->time();
    // A zero time of day would read as "no time" in the table.
    const int second = t.hour() == 0 && t.minute() == 0 && t.second() == 0 ? 1 : t.second();
    // Midnight becomes one second past: 00:00:00 is returned as 00:00:01, while 00:00:30 and
    // 09:00:00 pass unchanged.
    return MakeDateTime(d.year(), d.month(), d.day(), t.hour(), t.minute(), second, 0);
}

// Runs for the OK button and for Enter. An empty number or a past time gives a message and leaves
// the dialog open with its entries.
void TFormScheduleDialInput::btnOKClick()
{
    EditName->setText(EditName->text().trimmed());
    if (ComboBoxNumber->currentText().isEmpty()) {
        ShowMsg(T("error_number_empty"));
        return;
    }
    if (contacts::IsScheduleInPast(PickedDateTime(), contacts::ScheduleNow())) {
        ShowMsg(T("error_time_is_past"));
        return;
    }
    cxDateEditReserved->setDate(PickedDateTime().date());
    // OnAccept can refuse by returning false, and the dialog then stays open for correction. With
    // no handler set, the dialog simply closes.
    if (OnAccept && !OnAccept())
        return;
    Close();
}

// The common way out for OK, Cancel, the close box and Esc. OnClosed runs in all these cases and
// cannot tell them apart; only OnAccept marks an acceptance. The dialog is hidden first, so the
// handler finds it gone from the screen.
void TFormScheduleDialInput::Close()
{
    hide();
    if (OnClosed)
        OnClosed();
}

void TFormScheduleDialInput::keyPressEvent(QKeyEvent* e)
{
    if (IsEnter(e)) {
        btnOKClick();
        return;
    }
    if (e->key() == Qt::Key_Escape) {
        Close();
        return;
    }
    QWidget::keyPressEvent(e);
}

// ---------------------------------------------------------------------------
// The question

TFormConfirmScheduleDial::TFormConfirmScheduleDial()
    : QWidget(nullptr, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint)
{
    setObjectName("FormConfirmScheduleDial");
    setFixedSize(301, 162);
    ui::StyleClient(this, skin::kPanelBack);
    LabelTitle = TitleBar(this, 301);
    // Makes one row, a muted caption and its value. The pointers are taken by reference so that
    // the members themselves are set.
    auto pair = [this](const char* name, const char* value, int y, QLabel*& caption, QLabel*& shown) {
        caption = ui::MakeLabel(this, name, QString(), QRect(14, y, 80, 18), skin::kInkMuted);
        shown = ui::MakeLabel(this, value, QString(), QRect(96, y, 192, 18));
    };
    pair("LabelName", "LabelRealName", 32, LabelName, LabelRealName);
    pair("LabelTelNum", "LabelRealNumber", 52, LabelTelNum, LabelRealNumber);
    pair("LabelCompany", "LabelRealCompany", 72, LabelCompany, LabelRealCompany);
    LabelQuestion = ui::MakeLabel(this, "LabelQuestion", QStringLiteral("Do you want to make a call now?"),
                                  QRect(14, 98, 274, 18));
    btnOK = ui::MakeToolbarButton(this, "btnOK", QRect(120, 126, 80, 26));
    btnCancel = ui::MakeToolbarButton(this, "btnCancel", QRect(208, 126, 80, 26));
    btnOK->OnClick = [this] { btnOKClick(); };
    btnCancel->OnClick = [this] { btnCancelClick(); };
    // These two plain buttons carry the keyboard focus for the drawn ones. Their clicks lead to
    // the same handlers, and their focus decides which drawn button is highlighted and what Enter
    // answers.
    btnOK_Normal = ui::MakeFocusButton(this, "btnOK_Normal", 130, 136);
    btnCancel_Normal = ui::MakeFocusButton(this, "btnCancel_Normal", 218, 136);
    connect(btnOK_Normal, &QPushButton::clicked, this, [this] { btnOKClick(); });
    connect(btnCancel_Normal, &QPushButton::clicked, this, [this] { btnCancelClick(); });
    for (QPushButton* b : {btnOK_Normal, btnCancel_Normal})
        b->installEventFilter(this);
    // The cover lies over the focus buttons, but it also overlaps the drawn buttons made earlier,
    // so those are raised above it again.
    ui::MakeCover(this, "PanelFocusCover", QRect(126, 132, 100, 12));
    btnOK->raise();
    btnCancel->raise();
    (new TTitleBarDrag(this))->AddHandle(LabelTitle);
    // Enter and Esc reach the window itself.
    setFocusPolicy(Qt::StrongFocus);
    // Centred on the screen, each half cut toward zero.
    if (const QScreen* s = QGuiApplication::primaryScreen())
        move((s->geometry().width() - width()) / 2, (s->geometry().height() - height()) / 2);
    ApplyLanguage();
}

void TFormConfirmScheduleDial::ApplyLanguage()
{
    LabelTitle->setText(T("sch_dialing_confirm"));
    LabelName->setText(T("column_name"));
    LabelTelNum->setText(T("com_number"));
    LabelCompany->setText(T("column_company"));
    LabelQuestion->setText(T("sch_message01"));
    btnOK->SetCaption(T("com_btn_ok"));
    btnCancel->SetCaption(T("com_btn_cancel"));
}

// Fills in the row and brings the question up with OK preselected. It returns at once; the answer
// arrives through the button handlers.
void TFormConfirmScheduleDial::Ask(const QString& name, const QString& number, const QString& company)
{
    LabelRealName->setText(name);
    LabelRealNumber->setText(number);
    LabelRealCompany->setText(company);
    ApplyLanguage();
    show();
    raise();
    activateWindow();
    btnOK_Normal->setFocus();
    // Called directly because setFocus sends no FocusIn when OK already has the focus, and the
    // highlight could then stay where the last question left it.
    HighlightFocused(true);
}

void TFormConfirmScheduleDial::HighlightFocused(bool ok)
{
    // Both drawn buttons are released before one is locked in the look-over state, so at most one
    // appears highlighted.
    TzwToolbarBtn* on = ok ? btnOK : btnCancel;
    (ok ? btnCancel : btnOK)->UnlockState();
    on->UnlockState();
    on->LockState(zwLookOver);
}

bool TFormConfirmScheduleDial::eventFilter(QObject* watched, QEvent* e)
{
    // Moving the focus, for instance with Tab, moves the highlight along. The event is only
    // watched and still reaches the button.
    if (e->type() == QEvent::FocusIn && (watched == btnOK_Normal || watched == btnCancel_Normal))
        HighlightFocused(watched == btnOK_Normal);
    return QWidget::eventFilter(watched, e);
}

void TFormConfirmScheduleDial::btnOKClick()
{
    // The number is copied before anything else runs, so a new Ask from a handler cannot change
    // what is dialled. The question is hidden before dialling, and OnClosed comes after DialRow.
    const QString number = LabelRealNumber->text();
    hide();
    contacts::DialRow(number, QString(), false);
    if (OnClosed)
        OnClosed();
}

void TFormConfirmScheduleDial::btnCancelClick()
{
    hide();
    if (OnClosed)
        OnClosed();
}

void TFormConfirmScheduleDial::keyPressEvent(QKeyEvent* e)
{
    if (IsEnter(e)) {
        // Enter answers with the button that has the focus.
        if (btnCancel_Normal->hasFocus())
            btnCancelClick();
        else
            btnOKClick();
        return;
    }
    if (e->key() == Qt::Key_Escape) {
        // Esc counts as Cancel whichever button has the focus, so nothing is dialled and OnClosed
        // still runs.
        btnCancelClick();
        return;
    }
    QWidget::keyPressEvent(e);
}
