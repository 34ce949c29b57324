// The contacts window's conference-room page: two sub-pages chosen by the
// skinned Create and Enter buttons. Create asks the PBX for a room (or
// deletes one) and mails an invitation; Enter dials into a room and lists
// who is in it as the PBX reports the members. The room picker
// (TFormConferenceRoomList) fills either page's room number.
#include "contacts/UnitToolbarWin.h"

#include "contacts/HistoryGrid.h"
#include "contacts/UnitConferenceRoomList.h"
#include "contacts/UnitScheduleDial.h"
#include "core/UnitBtnEvent.h"
#include "core/UnitCallerName.h"
#include "core/UnitLanguage.h"
#include "core/UnitRegister.h"
#include "core/UnitRequests.h"
#include "ui/CallPictures.h"
#include "ui/PhoneGlyphs.h"
#include "ui/WidgetFactory.h"
#include "ui/zwImageBtn.h"
#include "ui/zwToolbarBtn.h"

#include <QDateTimeEdit>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStackedWidget>
#include <QTreeWidget>
#include <functional>

namespace {

// Builds the conference page's widgets, places them by hand on resize, and turns clicks into
// requests, mail and dialling. The widgets themselves hold the state: handlers read the edits when
// clicked, and the terminal's answers arrive later through separate calls that write into the same
// edits, memo and member list. The named click handlers and the methods taking reports call
// EnsureBuilt before touching a widget, whereas the layout, language and button-state helpers
// expect the widgets to exist. For creating and deleting, gSystemType decides whether a room
// travels as text or as an index.
constexpr int kPanelHeight = 31;
constexpr int kRoomNumberMax = 10;
constexpr int kAccessCodeMax = 5;
constexpr int kTextMax = 32767; // QLineEdit's own limit
// The narrow edit leaves space for the list button: it ends at 90 + 95 = 185, and the button spans
// 187 to 225. The wide edit, used when that button is hidden, ends at 90 + 137 = 227, short of the
// access code label designed at 244.
constexpr int kNarrowRoomEdit = 95;
constexpr int kWideRoomEdit = 137;
constexpr int kLabelX = 6;
constexpr int kLabelWidth = 82;
constexpr int kEditX = 90;
constexpr int kRowHeight = 20;
constexpr int kButtonWidth = 72;
constexpr int kButtonHeight = 22;
constexpr int kNameColumnWidth = 180;
constexpr int kLookPressed = 3;

// The calendar-with-a-dot of the "now" button beside the invitation date.
skin::GlyphPainter NowGlyph()
{
    // Box, line and dot positions are fractions of the rectangle, so they scale with the button,
    // while the pen width and dot radius stay fixed. In a 20 by 20 rectangle the box starts at (4,
    // 4.4) and is 12 by 12, the line lies at y = 8 and the dot centres on (10, 12.2).
    return [](QPainter& p, const QRectF& r, const QColor& ink) {
        const QRectF box
            = r.adjusted(r.width() * 0.2, r.height() * 0.22, -r.width() * 0.2, -r.height() * 0.18);
        p.setPen(QPen(ink, 1.3));
        p.setBrush(Qt::NoBrush);
        p.drawRect(box);
        p.drawLine(QPointF(box.left(), box.top() + box.height() * 0.3),
                   QPointF(box.right(), box.top() + box.height() * 0.3));
        // The brush is filled only after the box is drawn, otherwise the box would be solid.
        p.setBrush(ink);
        p.drawEllipse(QPointF(box.center().x(), box.top() + box.height() * 0.65), 1.6, 1.6);
    };
}

// Limits typing in the access code edits to what AccessCodeKeyAllowed accepts. It holds no state,
// so one instance can watch several edits. Events other than key presses take the base class's
// path.
class TAccessCodeFilter : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject* watched, QEvent* e) override
    {
        if (e->type() != QEvent::KeyPress)
            return QObject::eventFilter(watched, e);
        const auto* k = static_cast<QKeyEvent*>(e);
        // Returning true from an event filter stops the event before the edit sees it, hence the
        // negation: a refused key is swallowed.
        return !AccessCodeKeyAllowed(k->text(), k->key());
    }
};

} // namespace

// Only the last character counts: "101" gives 1 and "25" gives 5, while "110", "10a" and an empty
// string give -1. Rooms with the same last digit therefore share an index.
int ConfRoomIndex(const QString& roomNumber)
{
    // back() must not be called on an empty string.
    if (roomNumber.isEmpty())
        return -1;
    const QChar last = roomNumber.back();
    return last >= QLatin1Char('1') && last <= QLatin1Char('9') ? last.unicode() - '0' : -1;
}

// Judges a single key press. Besides Backspace, a key passes only if it yields exactly one
// character out of 0 to 9, * and #, so keys without text, such as the arrows, are refused.
bool AccessCodeKeyAllowed(const QString& keyText, int key)
{
    // Backspace is recognised by key code, because its text is a control character that the test
    // below would refuse.
    if (key == Qt::Key_Backspace)
        return true;
    if (keyText.size() != 1)
        return false;
    const QChar c = keyText.front();
    // Comparing with the Latin range, rather than asking whether the character is a digit, keeps
    // out the digits of other scripts.
    return (c >= QLatin1Char('0') && c <= QLatin1Char('9')) || c == QLatin1Char('*') || c == QLatin1Char('#');
}

// ---------------------------------------------------------------------------
// The page

void TFormToolbarWin::BuildConfRoomPage()
{
    // Captions stay empty here, as ApplyConfRoomLanguage fills them and can do so again without a
    // rebuild. The stack and the member list start with empty rectangles and get their real size
    // from the layout call at the end.
    QWidget* page = cxTabSheetConference;
    PanelConfTop = ui::Make<QWidget>(page, "PanelConfTop", QRect(0, 0, 407, kPanelHeight));
    ui::StyleClient(PanelConfTop, skin::kPanelBack);
    zwToolbarBtnConfCreate
        = ui::MakeToolbarButton(PanelConfTop, "zwToolbarBtnConfCreate", QRect(4, 4, 80, 23));
    zwToolbarBtnConfEnter
        = ui::MakeToolbarButton(PanelConfTop, "zwToolbarBtnConfEnter", QRect(86, 4, 80, 23));
    zwToolbarBtnConfCreate->OnMouseDown = [this](const TMouseMessage&) { zwToolbarBtnConfCreateMouseDown(); };
    zwToolbarBtnConfEnter->OnMouseDown = [this](const TMouseMessage&) { zwToolbarBtnConfEnterMouseDown(); };

    cxPageControlConf = ui::Make<QStackedWidget>(page, "cxPageControlConf", QRect());
    // Needs cxPageControlConf to exist already: it becomes the parent of the sub-page and takes it
    // into the stack.
    auto sub = [this](const char* name) {
        auto* w = new QWidget(cxPageControlConf);
        w->setObjectName(QLatin1String(name));
        ui::StyleClient(w, skin::kWindowBack);
        cxPageControlConf->addWidget(w);
        return w;
    };
    cxTabConf_Create = sub("cxTabConf_Create");
    cxTabConf_Enter = sub("cxTabConf_Enter");
    // One filter serves both access code edits. The window is its parent and so deletes it; the
    // lambda below only copies the pointer.
    auto* accessFilter = new TAccessCodeFilter(this);
    auto label = [](QWidget* parent, const char* name, int y) {
        return ui::MakeLabel(parent, name, QString(), QRect(kLabelX, y + 2, kLabelWidth, 18));
    };
    auto accessEdit = [accessFilter](QWidget* parent, const char* name, const QRect& r) {
        QLineEdit* e = ui::MakeEdit(parent, name, kAccessCodeMax, r);
        e->setEchoMode(QLineEdit::Password);
        e->installEventFilter(accessFilter);
        return e;
    };

    // Create: room and access code, the two requests, then the invitation.
    QWidget* c = cxTabConf_Create;
    LabelConfRoomNumber = label(c, "LabelConfRoomNumber", 6);
    cxTextEditConfRoomNumber = ui::MakeEdit(c, "cxTextEditConfRoomNumber", kRoomNumberMax,
                                            QRect(kEditX, 6, kNarrowRoomEdit, kRowHeight));
    btnConfRoomList1 = ui::MakeToolbarButton(c, "btnConfRoomList1",
                                             QRect(kEditX + kNarrowRoomEdit + 2, 5, 38, kButtonHeight));
    btnConfRoomList1->Tag = 1;
    // The handler gets its page number from this argument, not from Tag, so the two must be kept
    // equal.
    btnConfRoomList1->OnClick = [this] { btnConfRoomListClick(1); };
    LabelConfAccessCode = ui::MakeLabel(c, "LabelConfAccessCode", QString(), QRect(244, 8, 78, 18));
    cxTextEditConfAccessCode = accessEdit(c, "cxTextEditConfAccessCode", QRect(324, 6, 76, kRowHeight));
    btnConf_Create = ui::MakeToolbarButton(c, "btnConf_Create", QRect(250, 32, kButtonWidth, kButtonHeight));
    btnConf_Cancel = ui::MakeToolbarButton(c, "btnConf_Cancel", QRect(328, 32, kButtonWidth, kButtonHeight));
    btnConf_Create->OnClick = [this] { btnConf_CreateClick(); };
    btnConf_Cancel->OnClick = [this] { btnConf_CancelClick(); };
    LabelConfSubject = label(c, "LabelConfSubject", 62);
    cxTextEditConfSubject
        = ui::MakeEdit(c, "cxTextEditConfSubject", kTextMax, QRect(kEditX, 62, 310, kRowHeight));
    LabelConfMember = label(c, "LabelConfMember", 86);
    cxTextEditConfMember
        = ui::MakeEdit(c, "cxTextEditConfMember", kTextMax, QRect(kEditX, 86, 310, kRowHeight));
    LabelConfDateTime = label(c, "LabelConfDateTime", 110);
    cxDateEditConfDate
        = ui::Make<QDateTimeEdit>(c, "cxDateEditConfDate", QRect(kEditX, 110, 160, kRowHeight));
    cxDateEditConfDate->setDisplayFormat(QStringLiteral("yyyy-MM-dd HH:mm"));
    cxDateEditConfDate->setCalendarPopup(true);
    btnConfDateNow
        = ui::MakeImageButton(c, "btnConfDateNow", QRect(kEditX + 162, 110, 22, kRowHeight), NowGlyph());
    btnConfDateNow->OnClick = [this] { cxDateEditConfDate->setDateTime(contacts::ScheduleNow()); };
    LabelConfContents = label(c, "LabelConfContents", 134);
    cxMemoConfMemo = ui::Make<QPlainTextEdit>(c, "cxMemoConfMemo", QRect(kEditX, 134, 310, 70));
    // The slices take the designed height at creation: never an empty rectangle.
    btnClear = ui::MakeToolbarButton(c, "btnClear", QRect(222, 214, kButtonWidth, kButtonHeight));
    btnConf_SendEmail = ui::MakeToolbarButton(c, "btnConf_SendEmail", QRect(300, 214, 100, kButtonHeight));
    btnClear->OnClick = [this] { btnClearClick(); };
    btnConf_SendEmail->OnClick = [this] { btnConf_SendEmailClick(); };
    // Stays hidden and merely holds the number that ShowConfRoomFields passes in.
    EditDidNumber = ui::MakeEdit(c, "EditDidNumber", kTextMax, QRect(0, 0, 10, 10));
    EditDidNumber->hide();
    btnConfSearch = ui::Make<QPushButton>(c, "btnConfSearch", QRect(0, 0, 10, 10));
    btnConfSearch->hide();

    // Enter: room and access code, Join, and the member list.
    QWidget* n = cxTabConf_Enter;
    LabelConfEnterRoomNumber = label(n, "LabelConfEnterRoomNumber", 6);
    cxTextEditConfEnterRoomNumber = ui::MakeEdit(n, "cxTextEditConfEnterRoomNumber", kRoomNumberMax,
                                                 QRect(kEditX, 6, kNarrowRoomEdit, kRowHeight));
    btnConfRoomList2 = ui::MakeToolbarButton(n, "btnConfRoomList2",
                                             QRect(kEditX + kNarrowRoomEdit + 2, 5, 38, kButtonHeight));
    btnConfRoomList2->Tag = 2;
    btnConfRoomList2->OnClick = [this] { btnConfRoomListClick(2); };
    LabelConfEnterAccessCode = label(n, "LabelConfEnterAccessCode", 30);
    cxTextEditConfEnterAccessCode
        = accessEdit(n, "cxTextEditConfEnterAccessCode", QRect(kEditX, 30, kNarrowRoomEdit, kRowHeight));
    btnConf_Enter = ui::MakeToolbarButton(n, "btnConf_Enter", QRect(250, 30, kButtonWidth, kButtonHeight));
    btnConf_Enter->OnClick = [this] { btnConf_EnterClick(); };
    LabelMemberIntheRoom = ui::MakeLabel(n, "LabelMemberIntheRoom", QString(), QRect(kLabelX, 60, 300, 18));
    auto* list = ui::Make<QTreeWidget>(n, "ListViewConfCallList", QRect());
    ListViewConfCallList = list;
    list->setColumnCount(2);
    list->setHeaderHidden(true);
    list->setRootIsDecorated(false);
    list->setSelectionBehavior(QAbstractItemView::SelectRows);
    list->setEditTriggers(QAbstractItemView::NoEditTriggers);
    list->setColumnWidth(0, kNameColumnWidth);
    list->setIconSize(QSize(16, 16));
    // Rows are kept in order of the name column, so a member's place in the list says nothing
    // about the position the PBX reported.
    list->setSortingEnabled(true);
    list->sortByColumn(0, Qt::AscendingOrder);

    // Hidden until the terminal knows the PBX has room lists.
    btnConfRoomList1->hide();
    btnConfRoomList2->hide();
    for (TzwToolbarBtn* b : {btnConfRoomList1, btnConfRoomList2})
        b->SetCaption(QStringLiteral("..."));
    // No layout manager is involved: without this hook the page would keep its old geometry when
    // the window changes size.
    contacts::OnResize(page, [this] { LayoutConfRoomPage(); });

    // A new window starts on the Create page with every field empty.
    cxPageControlConf->setCurrentWidget(cxTabConf_Create);
    for (QLineEdit* e : {cxTextEditConfRoomNumber, cxTextEditConfAccessCode, cxTextEditConfEnterRoomNumber,
                         cxTextEditConfEnterAccessCode, cxTextEditConfSubject, cxTextEditConfMember})
        e->clear();
    cxMemoConfMemo->clear();
    cxDateEditConfDate->setDateTime(contacts::ScheduleNow());
    LayoutConfRoomPage();
}

void TFormToolbarWin::LayoutConfRoomPage()
{
    // Anchors the right-hand controls to the page's right edge and stretches the fields between.
    // At the designed width of 407, right is 400 and wide is 310, which puts Send at 300, Clear at
    // 222, Delete at 328 and Create at 250, just as they were built.
    const int w = cxTabSheetConference->width();
    const int h = cxTabSheetConference->height();
    PanelConfTop->setGeometry(0, 0, w, kPanelHeight);
    cxPageControlConf->setGeometry(0, kPanelHeight, w, h - kPanelHeight);
    // Sub-page coordinates begin below the top panel, so vertical sums use this height, not h.
    const int ph = h - kPanelHeight;
    const int right = w - 7;
    // Below a page width of 217 the floor of 120 takes over and the fields run past the right
    // margin instead of shrinking further.
    const int wide = std::max(120, right - kEditX);
    cxTextEditConfSubject->setFixedWidth(wide);
    cxTextEditConfMember->setFixedWidth(wide);
    const int buttonsY = ph - kButtonHeight - 6;
    // The memo takes what is left above the buttons: with ph = 242, buttonsY is 214 and the memo
    // 214 - 134 - 6 = 74 high. The floor keeps the height from going negative on a very low page.
    cxMemoConfMemo->setGeometry(kEditX, 134, wide, std::max(30, buttonsY - 134 - 6));
    btnConf_SendEmail->setGeometry(right - 100, buttonsY, 100, kButtonHeight);
    btnClear->setGeometry(right - 100 - 6 - kButtonWidth, buttonsY, kButtonWidth, kButtonHeight);
    btnConf_Cancel->move(right - kButtonWidth, 32);
    btnConf_Create->move(right - 2 * kButtonWidth - 6, 32);
    cxTextEditConfAccessCode->move(right - cxTextEditConfAccessCode->width(), 6);
    // Reads the edit's new x, so the edit has to be moved first.
    LabelConfAccessCode->move(cxTextEditConfAccessCode->x() - 80, 8);
    btnConf_Enter->move(right - kButtonWidth, 30);
    ListViewConfCallList->setGeometry(kLabelX, 80, w - 2 * kLabelX, std::max(30, ph - 80 - 6));
}

// Looks the texts up afresh on every call, so it can be run again after a change of language. The
// "..." of the list buttons is not translated and is set once at build time.
void TFormToolbarWin::ApplyConfRoomLanguage()
{
    auto t = [](const char* key) { return GetText(QString::fromLatin1(key)); };
    zwToolbarBtnConfCreate->SetCaption(t("conf_room_create"));
    zwToolbarBtnConfEnter->SetCaption(t("conf_room_enter"));
    LabelConfRoomNumber->setText(t("conf_room_number"));
    LabelConfEnterRoomNumber->setText(t("conf_room_number"));
    LabelConfAccessCode->setText(t("dr_access_code"));
    LabelConfEnterAccessCode->setText(t("login_userpw"));
    btnConf_Create->SetCaption(t("com_create"));
    btnConf_Cancel->SetCaption(t("delete"));
    LabelConfSubject->setText(t("com_subject"));
    LabelConfMember->setText(t("com_receiver"));
    LabelConfDateTime->setText(t("com_date_time"));
    LabelConfContents->setText(t("com_contents"));
    btnClear->SetCaption(t("clear"));
    btnConf_SendEmail->SetCaption(t("com_send_to_email"));
    btnConf_Enter->SetCaption(t("conf_join"));
    LabelMemberIntheRoom->setText(t("conf_member_in_room"));
    // The button of the sub-page shown is held pressed again.
    ShowConfSubPage(cxPageControlConf->currentWidget() == cxTabConf_Create);
}

// Changes only the look of the two buttons; switching the stacked page is left to the caller.
// Passing a value that disagrees with the visible page would press the wrong button.
void TFormToolbarWin::ShowConfSubPage(bool create)
{
    TzwToolbarBtn* on = create ? zwToolbarBtnConfCreate : zwToolbarBtnConfEnter;
    TzwToolbarBtn* off = create ? zwToolbarBtnConfEnter : zwToolbarBtnConfCreate;
    // Both are released before one is locked, so a single button ends up held whichever was held
    // before.
    off->UnlockState();
    on->UnlockState();
    on->LockState(kLookPressed);
}

// Choosing this page also moves the invitation date to the present through cxTabConf_CreateShow,
// replacing a date picked earlier; the other fields keep their text.
void TFormToolbarWin::zwToolbarBtnConfCreateMouseDown()
{
    EnsureBuilt();
    cxPageControlConf->setCurrentWidget(cxTabConf_Create);
    cxTabConf_CreateShow();
    ShowConfSubPage(true);
}

void TFormToolbarWin::zwToolbarBtnConfEnterMouseDown()
{
    EnsureBuilt();
    cxPageControlConf->setCurrentWidget(cxTabConf_Enter);
    ShowConfSubPage(false);
}

void TFormToolbarWin::cxTabConf_CreateShow()
{
    EnsureBuilt();
    ShowConfSubPage(true);
    cxDateEditConfDate->setDateTime(contacts::ScheduleNow());
}

// ---------------------------------------------------------------------------
// Requests

namespace {

// A room request by the PBX's system type: type 4 names the room as text,
// the others by its index, the room's last digit (1 to 9); any other last
// character is refused with an error and nothing is sent.
void SendRoomRequest(const QString& room, const QString& code,
                     void (*byNumber)(const QString& room, const QString& code),
                     const std::function<void(int index)>& byIndex)
{
    // Type 4 gets the text unchecked, so "1203" is sent whole, where another type would send index
    // 3. The code parameter serves only this branch; the byIndex callable must bring its own.
    if (gSystemType == 4) {
        byNumber(room, code);
        return;
    }
    const int index = ConfRoomIndex(room);
    if (index < 0) {
        ShowMsg(GetText(QStringLiteral("error_wrong_room_number_index")), QString(), 2);
        return;
    }
    byIndex(index);
}

} // namespace

void TFormToolbarWin::btnConf_CreateClick()
{
    EnsureBuilt();
    // The answers to the request are appended to this memo by SetConfRoomInfo, so lines about an
    // earlier room must go first. Text typed into the invitation goes with them, even if the
    // request is then refused.
    cxMemoConfMemo->clear();
    const QString room = cxTextEditConfRoomNumber->text();
    const QString code = cxTextEditConfAccessCode->text();
    // Has to come before SendRoomRequest, where an empty number has no index and would end in the
    // error message. Type 4 is left out and passes the empty text on.
    if (room.isEmpty() && gSystemType != 4) {
        // The PBX picks the room.
        SendConfRoomCreate(code, -1);
        return;
    }
    // Capturing by reference is sound because SendRoomRequest calls the lambda before it returns.
    SendRoomRequest(room, code, &SendConfRoomCreateByNumber,
                    [&](int index) { SendConfRoomCreate(code, index); });
}

// Deleting needs a room number on every system type, unlike creating.
void TFormToolbarWin::btnConf_CancelClick()
{
    EnsureBuilt();
    // Trimming matters for the index, which comes from the last character: "12 " would be refused,
    // "12" gives 2. A number of blanks alone counts as missing.
    const QString room = cxTextEditConfRoomNumber->text().trimmed();
    if (room.isEmpty()) {
        ShowMsg(GetText(QStringLiteral("error_conf_room_number_index_missed")), QString(), 2);
        return;
    }
    const QString code = cxTextEditConfAccessCode->text();
    // SendConfRoomCancel takes the index first and the code second, the reverse of
    // SendConfRoomCreate.
    SendRoomRequest(room, code, &SendConfRoomCancelByNumber,
                    [&](int index) { SendConfRoomCancel(index, code); });
}

// Mails the fields as they stand. The date exists in the mail only as part of the subject, in the
// edit's display format: "Budget" becomes "Budget ( yyyy-MM-dd HH:mm )" with the figures filled
// in.
void TFormToolbarWin::btnConf_SendEmailClick()
{
    EnsureBuilt();
    const QString subject = cxTextEditConfSubject->text() + QStringLiteral(" ( ") + cxDateEditConfDate->text()
        + QStringLiteral(" )");
    QString body = cxMemoConfMemo->toPlainText();
    // The memo separates lines with a lone line feed, whereas mail text uses a carriage return and
    // line feed.
    body.replace(QLatin1Char('\n'), QStringLiteral("\r\n"));
    SendEmail(cxTextEditConfMember->text(), subject, body, QString(), QString());
}

// Resets the invitation only: room number and access code stay, so the room can still be deleted
// afterwards.
void TFormToolbarWin::btnClearClick()
{
    EnsureBuilt();
    cxTextEditConfSubject->clear();
    cxTextEditConfMember->clear();
    cxDateEditConfDate->setDateTime(contacts::ScheduleNow());
    cxMemoConfMemo->clear();
}

// Nothing separates the two parts: room 105 with code 42# is dialled as 10542#.
void TFormToolbarWin::btnConf_EnterClick()
{
    EnsureBuilt();
    // The room number and the code dialled as one string, digit by digit.
    SendKeyEvent(kBtnModeDialKeys, 0,
                 cxTextEditConfEnterRoomNumber->text() + cxTextEditConfEnterAccessCode->text(), 1,
                 kBtnKindPlain, 0);
}

void TFormToolbarWin::btnConfRoomListClick(int tag)
{
    EnsureBuilt();
    TFormConferenceRoomList* d = FormConferenceRoomList;
    if (!d)
        return;
    // 1 is the dialog's accepted result; after any other the edit keeps its text. ChosenRoom is
    // read only once the dialog has closed.
    if (d->exec() != 1)
        return;
    (tag == 1 ? cxTextEditConfRoomNumber : cxTextEditConfEnterRoomNumber)->setText(d->ChosenRoom);
}

// ---------------------------------------------------------------------------
// What the terminal reports

void TFormToolbarWin::SetConfRoomInfo(int kind, const QString& text)
{
    // Takes one answer per call and adds it to the memo, so the lines appear in order of arrival
    // and later form the body of the mail. An unknown kind returns before the memo is touched.
    EnsureBuilt();
    const char* key = nullptr;
    switch (kind) {
    case 1:
        // Puts the number into the edit as well, so that after a request without a room number,
        // Delete acts on the room the PBX reported.
        cxTextEditConfRoomNumber->setText(text);
        key = "conf_room_number_cap";
        break;
    case 2:
        key = "conf_room_code_co_number";
        break;
    case 3:
        key = "conf_room_access_code_cap";
        break;
    default:
        return;
    }
    // Each line behind a line break of its own: the memo starts empty.
    QString memo = cxMemoConfMemo->toPlainText();
    // On a cleared memo, kind 1 with "105" gives an empty first line, then the caption, " : " and
    // 105. Text already there is kept, because the whole memo is read and written back.
    memo += QLatin1Char('\n') + GetText(QLatin1String(key)) + QStringLiteral(" : ") + text;
    cxMemoConfMemo->setPlainText(memo);
}

// Overwrites all four fields without conditions, so an empty argument blanks its field. The Create
// page's access code is not among them.
void TFormToolbarWin::ShowConfRoomFields(const QString& roomNumber, const QString& didNumber,
                                         const QString& enterRoomNumber, const QString& enterAccessCode)
{
    EnsureBuilt();
    cxTextEditConfRoomNumber->setText(roomNumber);
    EditDidNumber->setText(didNumber);
    cxTextEditConfEnterRoomNumber->setText(enterRoomNumber);
    cxTextEditConfEnterAccessCode->setText(enterAccessCode);
}

// Called once per member: three members arrive as positions 1, 2 and 3 with count 3. Position 1
// starts the list afresh and later ones append, so a report must begin with 1 or its rows join the
// old ones. A count of 0 means an empty room.
void TFormToolbarWin::UpdateConfMemberList(bool isStation, const QString& number, int position, int count)
{
    EnsureBuilt();
    QTreeWidget* list = ListViewConfCallList;
    if (count == 0) {
        list->clear();
        return;
    }
    if (position == 1)
        list->clear();
    QString name;
    // The order of the tests matters: an empty number is never looked up, and the name is examined
    // only after a successful lookup. A lookup that succeeds with an empty name still shows as
    // unknown.
    if (number.isEmpty() || !LookupCallerName(name, number, isStation) || name.isEmpty())
        name = GetText(QStringLiteral("com_unknown"));
    auto* item = new QTreeWidgetItem({name, number});
    item->setIcon(0, skin::CallListPicture(isStation ? 0 : 1, QSize(16, 16)));
    // The tree owns the item from here on and deletes it in clear().
    list->addTopLevelItem(item);
}

// Tests the pointer instead of building the page, so a const query has no side effect; a page not
// yet built counts as having no rows.
bool TFormToolbarWin::ConfCallListHasRows() const
{
    return ListViewConfCallList && ListViewConfCallList->topLevelItemCount() > 0;
}

// Before the page is built there is nothing to clear, so this does not build it.
void TFormToolbarWin::ClearConfCallList()
{
    if (ListViewConfCallList)
        ListViewConfCallList->clear();
}

void TFormToolbarWin::AdaptConfRoomToSystemType(int systemType, bool newerGeneration)
{
    EnsureBuilt();
    // Type 7 has room lists in either generation, type 5 only in the newer one; the remaining
    // types get the wide edits and no list button.
    const bool lists = (systemType == 5 && newerGeneration) || systemType == 7;
    const int width = lists ? kNarrowRoomEdit : kWideRoomEdit;
    // LayoutConfRoomPage leaves these two edits alone, so the width chosen here survives a resize.
    cxTextEditConfRoomNumber->setFixedWidth(width);
    cxTextEditConfEnterRoomNumber->setFixedWidth(width);
    btnConfRoomList1->setVisible(lists);
    btnConfRoomList2->setVisible(lists);
}
