/*
 * Runs the two windows of a group conference, the invitation with its yes and no buttons and the
 * list of members with their call status, and adds the phonebook menu items that start or extend
 * such a call. Conference events enter through TFormConferenceWindow, which opens the invitation,
 * passes the group name on to it and adds, rewrites or deletes member rows by index. Those indexes
 * sit in a second, hidden list whose rows must stay in step with the visible one. Controls may be
 * built late, so the entry points that touch them call EnsureBuilt first, and helpers such as
 * FillRow rely on that. The menu items gather the selected contacts' numbers in gConfMembers and
 * send them as an invitation or an addition.
 */
#include "messaging/UnitConferenceWindow.h"

#include "contacts/UnitToolbarWin.h"
#include "core/Udebug.h"
#include "core/UnitBtnEvent.h"
#include "core/UnitCallerName.h"
#include "core/UnitCommonProc.h"
#include "core/UnitConference.h"
#include "core/UnitDialRules.h"
#include "core/UnitEventSession.h"
#include "core/UnitGlobals.h"
#include "core/UnitLanguage.h"
#include "core/UnitRegister.h"
#include "core/UnitRequests.h"
#include "ui/PhoneGlyphs.h"
#include "ui/SkinPalette.h"
#include "ui/SkinPictures.h"
#include "ui/WidgetFactory.h"
#include "ui/zwImageBtn.h"
#include "ui/zwToolbarBtn.h"

#include <QAction>
#include <QHeaderView>
#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QPointer>
#include <QTreeWidget>

// Both actions are null until AddGroupCallItems has run, and again once the phonebook menu is
// destroyed, so users test them first.
QAction* dxBarPhoneBookConfGrpCall = nullptr;
QAction* dxBarPhoneBookConfGrpCallAddNew = nullptr;
TFormConfAcceptMsg* FormConfAcceptMsg = nullptr;
TFormConferenceWindow* FormConferenceWindow = nullptr;

namespace {

QString T(const char* key)
{
    return GetText(QString::fromLatin1(key));
}

QFont Bold(QFont f)
{
    f.setBold(true);
    return f;
}

// Picture 0: a member station; picture 1: a member of type 1 (an outside
// party), drawn as a handset on a darker ground.
QIcon MemberPicture(int picture)
{
    // Drawn on the first call, not at program start, because a QPixmap needs a running
    // QGuiApplication. The icons are then kept for the rest of the run.
    static const QIcon* icons = [] {
        auto* v = new QIcon[2];
        for (int i = 0; i < 2; ++i) {
            QPixmap pm(16, 16);
            pm.fill(Qt::transparent);
            QPainter p(&pm);
            p.setRenderHint(QPainter::Antialiasing);
            p.setPen(Qt::NoPen);
            p.setBrush(i == 0 ? skin::kAccent : QColor(0x2e, 0x8b, 0x57));
            p.drawEllipse(QRectF(1, 1, 14, 14));
            p.setBrush(Qt::white);
            if (i == 0) {
                p.drawEllipse(QRectF(5.5, 3.5, 5, 5));
                p.drawRoundedRect(QRectF(4, 9, 8, 4), 2, 2);
            } else {
                p.drawRoundedRect(QRectF(4, 6.5, 8, 3), 1.5, 1.5);
            }
            v[i] = QIcon(pm);
        }
        return v;
    }();
    return icons[picture == 1 ? 1 : 0];
}

// Gives a text in every case: an empty number skips the lookup, and a number that is not found
// gives the same "com_unknown" text.
QString LookedUpName(const QString& number, bool exact)
{
    if (number.isEmpty())
        return T("com_unknown");
    QString name;
    return LookupCallerName(name, number, exact) ? name : T("com_unknown");
}

} // namespace

// May be called again: only a window whose pointer is null is made, and the destructors set the
// pointers back to null.
void CreateConferenceWindows()
{
    if (!FormConfAcceptMsg)
        FormConfAcceptMsg = new TFormConfAcceptMsg();
    if (!FormConferenceWindow)
        FormConferenceWindow = new TFormConferenceWindow();
}

// ---------------------------------------------------------------------------
// The invitation

TFormConfAcceptMsg::TFormConfAcceptMsg()
    : QWidget(nullptr,
              Qt::Window | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint | Qt::WindowDoesNotAcceptFocus)
{
    setObjectName("FormConfAcceptMsg");
    setFixedSize(383, 187);
    // Together with the window flags above, this lets the invitation appear on top without taking
    // the keyboard from the window the user is typing in.
    setAttribute(Qt::WA_ShowWithoutActivating);
    setFocusPolicy(Qt::NoFocus);
    // The controls may come later (ui/LaterBuild.h).
    fBuild.Set(this, [this] { Build(); });
}

void TFormConfAcceptMsg::Build()
{
    ui::StyleClient(this, skin::kPanelBack);
    Frame = std::make_unique<ui::TSkinFrame>(ui::MakeSkinFrame(this));
    LabelTitle = Frame->LabelTitle;
    LabelTitle->setFont(Bold(LabelTitle->font()));
    zwImageBtnClose = Frame->zwImageBtnClose;
    // Closing by the frame sends no answer to the invitation; only btnYes and btnNo send one.
    zwImageBtnClose->OnClick = [this] { hide(); };
    LabelDisplayText = ui::MakeLabel(this, "LabelDisplayText", QString(), QRect(16, 32, 351, 36));
    LabelDisplayText->setWordWrap(true);
    LabelDisplayText->setFont(Bold(LabelDisplayText->font()));
    Panel1 = ui::Make<QWidget>(this, "Panel1", QRect(16, 72, 351, 64));
    // A plain child widget does not paint its background by default, so without this the palette
    // colour set below would not show.
    Panel1->setAutoFillBackground(true);
    QPalette pal = Panel1->palette();
    pal.setColor(QPalette::Window, skin::kWindowBack);
    Panel1->setPalette(pal);
    LabelGrpName = ui::MakeLabel(Panel1, "LabelGrpName", QString(), QRect(8, 6, 100, 20));
    LabelGrpNameReal = ui::MakeLabel(Panel1, "LabelGrpNameReal", QString(), QRect(112, 6, 232, 20));
    LabelInvitor = ui::MakeLabel(Panel1, "LabelInvitor", QString(), QRect(8, 32, 100, 30));
    LabelInvitorReal = ui::MakeLabel(Panel1, "LabelInvitorReal", QString(), QRect(112, 32, 232, 30));
    LabelInvitorReal->setWordWrap(true);
    // A wrapped inviter keeps its first line beside the caption.
    for (QLabel* l : {LabelInvitor, LabelInvitorReal})
        l->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    for (QLabel* l : {LabelGrpNameReal, LabelInvitorReal}) {
        l->setTextFormat(Qt::PlainText); // names and numbers from the PBX
        l->setFont(Bold(l->font()));
    }
    btnYes = ui::MakeToolbarButton(this, "btnYes", QRect(108, 148, 80, 26));
    btnNo = ui::MakeToolbarButton(this, "btnNo", QRect(196, 148, 80, 26));
    btnYes->OnClick = [this] { btnYesClick(); };
    btnNo->OnClick = [this] { btnNoClick(); };
    // Qt stacks later children above earlier ones, so the frame, made first, has to be raised once
    // the other controls exist.
    Frame->Raise();
    ApplyLanguage();
}

TFormConfAcceptMsg::~TFormConfAcceptMsg()
{
    // The global is cleared only when it points to this object, so deleting another instance
    // leaves it intact.
    if (FormConfAcceptMsg == this)
        FormConfAcceptMsg = nullptr;
}

void TFormConfAcceptMsg::ApplyLanguage()
{
    EnsureBuilt();
    LabelTitle->setText(T("com_confirm"));
    LabelDisplayText->setText(T("conf_grp_call_question"));
    LabelGrpName->setText(T("conf_grp_name"));
    LabelInvitor->setText(T("conf_grp_invitor"));
    btnYes->SetCaption(T("com_btn_yes"));
    btnNo->SetCaption(T("com_btn_no"));
}

void TFormConfAcceptMsg::ShowInvitation()
{
    EnsureBuilt();
    // This window registers no caption routine, unlike the conference window, so its texts are
    // fetched again at each showing to follow a change of language.
    ApplyLanguage();
    // A further invitation while the window is open leaves it where it is.
    if (!isVisible())
        ui::CentreOnMainWindow(this);
    show();
    raise();
}

// An empty name is replaced here by the "not assigned" text; the conference window shows it empty.
void TFormConfAcceptMsg::SetGroupName(const QString& name)
{
    EnsureBuilt();
    LabelGrpNameReal->setText(name.isEmpty() ? T("conf_grp_not_assigned") : name);
}

void TFormConfAcceptMsg::SetInvitor(const QString& number, const QString& name)
{
    EnsureBuilt();
    LabelInvitorReal->setText(number + QLatin1Char('-') + name);
}

// Accepting sends the answer first and the speaker key second, then hides without waiting for a
// reply. The conference window opens later, when UpdateMemberStatus reports the own station with
// call status 27.
void TFormConfAcceptMsg::btnYesClick()
{
    SendConferenceAnswer(true);
    SendKeyEvent(kBtnModeKey, kKeySpeaker, QString(), 1, kBtnKindPlain, 0);
    hide();
}

void TFormConfAcceptMsg::btnNoClick()
{
    SendConferenceAnswer(false);
    hide();
}

// ---------------------------------------------------------------------------
// The conference window

TFormConferenceWindow::TFormConferenceWindow() : QWidget(nullptr, Qt::Window | Qt::FramelessWindowHint)
{
    setObjectName("FormConferenceWindow");
    setFixedSize(357, 229);
    // A change of language before the build reaches the build's captions.
    RegisterCaptionRoutine(QStringLiteral("TFormConferenceWindow"), [this] {
        // ApplyLanguage builds the controls if they are missing, so without this test a change of
        // language would force the build of a window not yet needed.
        if (fBuild.Built())
            ApplyLanguage();
    });
    // The controls may come later (ui/LaterBuild.h).
    fBuild.Set(this, [this] { Build(); });
}

void TFormConferenceWindow::Build()
{
    ui::StyleClient(this, skin::kPanelBack);
    Frame = std::make_unique<ui::TSkinFrame>(ui::MakeSkinFrame(this));
    LabelTitle = Frame->LabelTitle;
    Frame->zwImageBtnClose->OnClick = [this] { hide(); };
    LabelGrpName = ui::MakeLabel(this, "LabelGrpName", QString(), QRect(12, 30, 110, 20));
    LabelGrpNameReal = ui::MakeLabel(this, "LabelGrpNameReal", QString(), QRect(126, 30, 220, 20));
    // By default QLabel guesses whether a text is rich text. Plain text shows a group name with
    // angle brackets letter for letter.
    LabelGrpNameReal->setTextFormat(Qt::PlainText);
    LabelGrpNameReal->setFont(Bold(LabelGrpNameReal->font()));
    ListViewConfGrpCallList = ui::Make<QTreeWidget>(this, "ListViewConfGrpCallList", QRect(12, 54, 333, 132));
    ListViewConfGrpCallList->setColumnCount(3);
    ListViewConfGrpCallList->setRootIsDecorated(false);
    ListViewConfGrpCallList->setSelectionBehavior(QAbstractItemView::SelectRows);
    ListViewConfGrpCallList->setEditTriggers(QAbstractItemView::NoEditTriggers);
    // The rows stay in the order they were added. Sorting this list alone would break its match
    // with the hidden list, and updates would hit the wrong member.
    ListViewConfGrpCallList->header()->setSectionsClickable(false);
    ListViewConfGrpCallList->header()->resizeSection(0, 120);
    ListViewConfGrpCallList->header()->resizeSection(1, 100);
    ListViewConfGrpCallList->header()->resizeSection(2, 100);
    // Holds the conference index of each member as text: row i here belongs to row i of the
    // visible list. Every insertion, removal and clearing must be done to both.
    ListViewConfGrpCallListPair = ui::Make<QTreeWidget>(this, "ListViewConfGrpCallListPair", QRect());
    ListViewConfGrpCallListPair->setColumnCount(1);
    ListViewConfGrpCallListPair->setHeaderLabels({QStringLiteral("ConfIndex")});
    ListViewConfGrpCallListPair->hide();
    btnHangup = ui::MakeToolbarButton(this, "btnHangup", QRect(176, 194, 80, 26));
    btnClose = ui::MakeToolbarButton(this, "btnClose", QRect(264, 194, 80, 26));
    btnHangup->OnClick = [this] { btnHangupClick(); };
    btnClose->OnClick = [this] { hide(); };
    Frame->Raise();
    ApplyLanguage();
}

TFormConferenceWindow::~TFormConferenceWindow()
{
    // The registered routine captures this object, so it must be gone before the object is. The
    // name has to equal the one used in the constructor.
    UnregisterCaptionRoutine(QStringLiteral("TFormConferenceWindow"));
    if (FormConferenceWindow == this)
        FormConferenceWindow = nullptr;
}

// Only captions and headings change. Status texts and unknown names already in the rows keep their
// old language until the next update of that member.
void TFormConferenceWindow::ApplyLanguage()
{
    EnsureBuilt();
    LabelTitle->setText(T("conf_grp_call"));
    LabelGrpName->setText(T("conf_grp_name") + QLatin1Char(':'));
    ListViewConfGrpCallList->setHeaderLabels({T("column_name"), T("com_number"), T("conf_grp_status")});
    btnClose->SetCaption(T("com_btn_close"));
    btnHangup->SetCaption(T("hangup"));
}

void TFormConferenceWindow::TraceConfMsg(const QString& text)
{
    AddTrace(QStringLiteral("CONF MSG ") + text);
}

// Searches the hidden list from the top, comparing the index as decimal text, and returns -1 when
// the member has no row.
int TFormConferenceWindow::RowOfIndex(int index) const
{
    const QString key = QString::number(index);
    for (int i = 0; i < ListViewConfGrpCallListPair->topLevelItemCount(); ++i)
        if (ListViewConfGrpCallListPair->topLevelItem(i)->text(0) == key)
            return i;
    return -1;
}

// The row must exist, since the item is used unchecked. UpdateMemberStatus passes only a row it
// has found or has just added.
void TFormConferenceWindow::FillRow(int row, const QString& number, int type, const QString& status)
{
    QTreeWidgetItem* item = ListViewConfGrpCallList->topLevelItem(row);
    item->setIcon(0, MemberPicture(type == 1 ? 1 : 0));
    // Outside parties are looked up loosely, stations exactly.
    item->setText(0, LookedUpName(number, type != 1));
    item->setText(1, number);
    item->setText(2, status);
}

// Ends the conference on this side only: it empties both lists and hides both windows but sends
// nothing. The controls must already be built.
void TFormConferenceWindow::EndConference()
{
    ListViewConfGrpCallList->clear();
    ListViewConfGrpCallListPair->clear();
    TraceConfMsg(QStringLiteral("Conference is ended....."));
    hide();
    if (FormConfAcceptMsg)
        FormConfAcceptMsg->hide();
}

// Works in two steps: indication, and for most of its values callStatus, decide the text and
// whether the member goes; then the row for index is added, rewritten or deleted. The indications
// that end the whole conference return before the second step.
void TFormConferenceWindow::UpdateMemberStatus(int index, int indication, const QString& number,
                                               int callStatus, int type)
{
    EnsureBuilt();
    const bool own = number == gMyNumber;
    bool removed = false;
    bool known = true;
    QString status;
    switch (indication) {
    case 7:
        // Indication 7 for the own number ends the conference, while for another number it only
        // removes that member.
        if (own) {
            EndConference();
            return;
        }
        removed = true;
        status = T("conf_call_status_diconnect");
        break;
    case 11:
        removed = true;
        status = T("conf_call_status_diconnect");
        break;
    case 12:
        removed = true;
        status = T("conf_call_status_invald");
        break;
    case 13:
    // These two end the conference whatever number they carry.
    case 28:
        EndConference();
        return;
    default:
        // callStatus counts only when the indication is none of those above; with indication 11,
        // for example, it is merely traced.
        switch (callStatus) {
        case 14:
        case 23:
            status = T("conf_call_status_invald");
            removed = true;
            break;
        case 15:
        case 24:
            // The text of a removed member reaches only the trace, because its row is deleted
            // below.
            status = T("conf_call_status_try");
            removed = true;
            break;
        case 16:
        case 17:
        case 25:
            status = T("conf_call_status_try");
            break;
        case 26:
        case 27:
            status = T("conf_call_status_connect");
            break;
        default:
            // An unlisted status keeps or adds the member with the "try" text, and the trace says
            // "Unknown" in its place.
            status = T("conf_call_status_try");
            known = false;
            break;
        }
        TraceConfMsg(known ? status : QStringLiteral("Unknown"));
        // Status 26 has the same text as 27 but does not open the window.
        if (!removed && own && callStatus == 27) {
            // The own station has joined.
            if (FormConfAcceptMsg)
                FormConfAcceptMsg->hide();
            ui::CentreOnMainWindow(this);
            show();
        }
        break;
    }
    TraceConfMsg(QStringLiteral("Info  Index          ->") + QString::number(index));
    TraceConfMsg(QStringLiteral("Info  IndInfo        ->") + QString::number(indication) + QLatin1Char(' ')
                 + status);
    TraceConfMsg(QStringLiteral("Info  Type           ->") + QString::number(type));
    TraceConfMsg(QStringLiteral("Info  nCallStatus    ->") + QString::number(callStatus));
    TraceConfMsg(QStringLiteral("Info  Number         ->") + number);
    // The own station never gets a row. The return stands after the trace lines so that its events
    // are still logged.
    if (own)
        return;
    const int row = RowOfIndex(index);
    // For example, index 4 with call status 16 adds a row, with 26 rewrites it, and with
    // indication 11 deletes it. A second removal finds no row and changes nothing.
    if (row >= 0 && removed) {
        // takeTopLevelItem hands the item over to the caller, hence the delete. The same row
        // leaves both lists, so the rows below move up together.
        delete ListViewConfGrpCallList->takeTopLevelItem(row);
        delete ListViewConfGrpCallListPair->takeTopLevelItem(row);
    } else if (row >= 0) {
        FillRow(row, number, type, status);
    } else if (!removed) {
        // An item constructed with the tree as parent is appended and owned by it. Both lists grow
        // at the end, so the new row is the last one in each.
        new QTreeWidgetItem(ListViewConfGrpCallList);
        new QTreeWidgetItem(ListViewConfGrpCallListPair, {QString::number(index)});
        FillRow(ListViewConfGrpCallList->topLevelItemCount() - 1, number, type, status);
    }
}

void TFormConferenceWindow::ShowConfInvitation(const QString& number)
{
    TraceConfMsg(QStringLiteral("AcceptRejectEvent From ->") + number);
    if (!FormConfAcceptMsg)
        return;
    FormConfAcceptMsg->ShowInvitation();
    // The inviter is looked up exactly, as a station is, and appears as number, hyphen and name.
    FormConfAcceptMsg->SetInvitor(number, LookedUpName(number, true));
}

void TFormConferenceWindow::SetGroupName(const QString& name)
{
    EnsureBuilt();
    TraceConfMsg(QStringLiteral("grp name ->") + name);
    LabelGrpNameReal->setText(name);
    // The invitation gets the name even while it is hidden, so one opened later already shows it.
    if (FormConfAcceptMsg)
        FormConfAcceptMsg->SetGroupName(name);
}

void TFormConferenceWindow::btnHangupClick()
{
    // With the speaker off a click only hides the window. The member rows stay until EndConference
    // or LogOut clears them or their own events remove them.
    if (gSpeakerOn)
        SendKeyEvent(kBtnModeKey, kKeySpeaker, QString(), 1, kBtnKindPlain, 0);
    hide();
}

// Clears the same things as EndConference, but may be called before the controls exist and
// therefore builds them first.
void TFormConferenceWindow::LogOut()
{
    EnsureBuilt();
    // Members of this call must not show up in the next one.
    ListViewConfGrpCallList->clear();
    ListViewConfGrpCallListPair->clear();
    hide();
    if (FormConfAcceptMsg)
        FormConfAcceptMsg->hide();
}

// ---------------------------------------------------------------------------
// The phonebook's group-call items

namespace {

// The selected contacts' main numbers, composed and cleaned to what is
// dialled; contacts without one are left out.
QStringList SelectedMainNumbers()
{
    // Numbers keep the order of the selection and are not checked for duplicates, so two contacts
    // with the same number give two entries.
    QStringList out;
    if (!FormToolbarWin)
        return out;
    const vplat::Dataset* ds = FormToolbarWin->ClientDataSetPhoneBook;
    // Through the window's own lookup: it builds the grid if it still waits.
    for (vplat::Bookmark b : FormToolbarWin->SelectedBookmarks()) {
        const QString main = ds->Row(b).FieldByName(QStringLiteral("MAIN_NUM")).AsString();
        if (main.isEmpty())
            continue;
        // The number is tested again after cleaning, because a field that is not empty may still
        // leave nothing to dial.
        const QString dial = CleanDialString(ComposeDialString(main, QString(), false));
        if (!dial.isEmpty())
            out << dial;
    }
    return out;
}

} // namespace

void AddGroupCallItems()
{
    // The set pointer marks the items as already added, so a second call does not put them into
    // the menu twice.
    if (!FormToolbarWin || dxBarPhoneBookConfGrpCall)
        return;
    QMenu* m = FormToolbarWin->dxBarPopupMenuPhoneBook;
    // After the conference item, in a group of their own.
    QAction* before = nullptr;
    const QList<QAction*> items = m->actions();
    // If the conference item is missing or last, before stays null and insertAction appends at the
    // end. If it is at 2 of 5 items, the new ones go in front of the item at 3.
    const qsizetype at = items.indexOf(FormToolbarWin->dxBarPhoneBookConfCall);
    if (at >= 0 && at + 1 < items.size())
        before = items[at + 1];
    QAction* separator = new QAction(m);
    separator->setSeparator(true);
    m->insertAction(before, separator);
    // Each action is inserted before the same neighbour, so the menu shows them in the order they
    // are made. They stay hidden until SetGroupConferenceAvailable shows them.
    auto item = [m, before](const char* name, const char* caption, void (*handler)()) {
        QAction* a = new QAction(QString::fromLatin1(caption), m);
        a->setObjectName(QLatin1String(name));
        QObject::connect(a, &QAction::triggered, a, handler);
        m->insertAction(before, a);
        a->setVisible(false);
        return a;
    };
    dxBarPhoneBookConfGrpCall
        = item("dxBarPhoneBookConfGrpCall", "Conference Grp Call", &dxBarPhoneBookConfGrpCallClick);
    dxBarPhoneBookConfGrpCallAddNew = item("dxBarPhoneBookConfGrpCallAddNew", "Conf Grp New Member",
                                           &dxBarPhoneBookConfGrpCallAddNewClick);
    // The actions are children of the menu and die with it. Clearing the pointers keeps
    // SetGroupConferenceAvailable from using deleted objects and lets AddGroupCallItems run again.
    QObject::connect(m, &QObject::destroyed, [] {
        dxBarPhoneBookConfGrpCall = nullptr;
        dxBarPhoneBookConfGrpCallAddNew = nullptr;
    });
    auto captions = [] {
        if (dxBarPhoneBookConfGrpCall)
            dxBarPhoneBookConfGrpCall->setText(T("conf_grp_call_start"));
        if (dxBarPhoneBookConfGrpCallAddNew)
            dxBarPhoneBookConfGrpCallAddNew->setText(T("conf_grp_call_add_new"));
    };
    captions();
    // The captions are fetched whenever the menu opens, so a change of language needs no routine
    // of its own here.
    QObject::connect(m, &QMenu::aboutToShow, m, captions);
}

void SetGroupConferenceAvailable(bool available)
{
    // gLastP5System is read only at this moment, so a later change of it shows only after the next
    // call.
    const bool show = available && gLastP5System;
    for (QAction* a : {dxBarPhoneBookConfGrpCall, dxBarPhoneBookConfGrpCallAddNew})
        if (a)
            a->setVisible(show);
}

void dxBarPhoneBookConfGrpCallClick()
{
    if (!FormToolbarWin || FormToolbarWin->SelectedBookmarks().empty())
        return;
    // The list starts afresh with the own number in front: own 201 and selected 305 and 410 give
    // 201, 305, 410. The test above leaves the earlier list untouched when nothing is selected.
    gConfMembers.Clear();
    gConfMembers.AddInvitee(1, gMyNumber);
    for (const QString& number : SelectedMainNumbers())
        gConfMembers.AddInvitee(1, number);
    SendGroupCallInvite(gConfMembers);
}

void dxBarPhoneBookConfGrpCallAddNewClick()
{
    const QStringList numbers = SelectedMainNumbers();
    // Without a usable number nothing is sent and gConfMembers stays as it is. Otherwise the
    // numbers join the members already there, since this handler does not clear the list.
    if (numbers.isEmpty())
        return;
    for (const QString& number : numbers)
        gConfMembers.AddLateInvitee(1, number);
    SendGroupCallAddMembers(gConfMembers);
}
