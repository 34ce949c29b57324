/*
 * Sends one text to a list of outside numbers, one target at a time, and sets up the window that
 * also holds the page of received messages. The constructor opens the received table and makes the
 * timeout, while the controls wait for Build, so methods that touch them call EnsureBuilt first. A
 * run starts in btnSendNowClick, which puts CurrentTarget on row 0 and calls SendCurrent. Each
 * result reaches FixedSMSSent, either from outside or through ResultMissing, and it marks the row
 * and sends the next. The run ends when CurrentTarget goes back to -1, and the disabled Send
 * button marks it as busy until then.
 */
#include "messaging/UnitFixedLineSMS.h"

#include "core/Services.h"
#include "core/Udebug.h"
#include "core/UnitCallerName.h"
#include "core/UnitCommonProc.h"
#include "core/UnitLanguage.h"
#include "core/UnitRequests.h"
#include "core/UnitSessionTimer.h"
#include "messaging/UnitLeftSlider.h"
#include "messaging/UnitMessagingServices.h"
#include "phone/UnitMessageDlg.h"
#include "ui/SkinPictures.h"
#include "ui/zwImageBtn.h"
#include "ui/zwToolbarBtn.h"

#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPlainTextEdit>
#include <QStackedWidget>
#include <QTreeWidget>

// Set by the constructor and cleared by the destructor, so it is null while no window exists.
TFormFixedLineSMS* FormFixedLineSMS = nullptr;

namespace {
constexpr int kClientWidth = 348;
constexpr int kClientHeight = 330;
// Limits both number fields and also the rest that NumberToDigits keeps after a country or area
// code.
constexpr int kNumberEditMax = 25;
// Until the PBX has reported its limit; 160 when it reports none.
constexpr int kLengthBeforeReport = 80;
constexpr int kLengthWithoutLimit = 160;
// How long the PBX may take to answer one target.
constexpr int kResultTimeoutMs = 60000;
// The page buttons end at 32 + 25 = 57, so the pages start 5 pixels below them.
constexpr int kPageTop = 62;

// Each constant is the language key of its state and also its identity: SetTargetState picks the
// picture by comparing addresses.
constexpr char kStateReady[] = "fixed_sms_status_ready";
constexpr char kStateOk[] = "fixed_sms_status_send_ok";
constexpr char kStateFailed[] = "fixed_sms_status_send_failed";

// The state pictures: 0 sent (a green tick), 1 failed (a red cross).
QIcon StatePicture(int picture)
{
    QPixmap p(14, 14);
    // A new pixmap has undefined pixels, so it must be cleared before the strokes are drawn.
    p.fill(Qt::transparent);
    QPainter g(&p);
    g.setRenderHint(QPainter::Antialiasing);
    if (picture == 0) {
        g.setPen(QPen(QColor(0x2e, 0x9e, 0x44), 2.2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        g.drawPolyline(QPolygonF({QPointF(2.5, 7.5), QPointF(5.8, 11), QPointF(11.5, 3)}));
    } else {
        g.setPen(QPen(QColor(0xd0, 0x35, 0x2b), 2.2, Qt::SolidLine, Qt::RoundCap));
        g.drawLine(QPointF(3, 3), QPointF(11, 11));
        g.drawLine(QPointF(11, 3), QPointF(3, 11));
    }
    return QIcon(p);
}
} // namespace

TFormFixedLineSMS::TFormFixedLineSMS()
    : TOptionForm("FormFixedLineSMS", "TFormFixedLineSMS", {kClientWidth, kClientHeight})
{
    // The received table is the services' from the start; the controls may
    // come later (ui/LaterBuild.h).
    ClientDataSetMsgFixedSMS = new vplat::Dataset(this);
    // Opened here and not in Build, so that a message can be filed before the controls exist.
    OpenReceivedTable();
    // The timer gets no parent, so the destructor has to delete it.
    TimerFixedSMSResult = new TSessionTimer(QStringLiteral("TimerFixedSMSResult"), kResultTimeoutMs,
                                            [this] { ResultMissing(); });
    FormFixedLineSMS = this;
    // The hook captures nothing and looks the window up at the call, so it never holds a pointer
    // to a deleted window.
    gShowFixedSmsReceivePage = [] {
        if (FormFixedLineSMS)
            FormFixedLineSMS->ShowReceivedPage();
    };
    FinishFormLater([this] { Build(); });
}

void TFormFixedLineSMS::Build()
{
    btnSMSSendTab = ui::MakeToolbarButton(this, "btnSMSSendTab", QRect(8, 32, 100, 25));
    btnSMSRevTab = ui::MakeToolbarButton(this, "btnSMSRevTab", QRect(112, 32, 100, 25));
    btnSMSSendTab->OnClick = [this] { ShowPage(0); };
    btnSMSRevTab->OnClick = [this] { ShowPage(1); };
    cxPageControlPSTNSMS
        = ui::Make<QStackedWidget>(this, "cxPageControlPSTNSMS", QRect(0, kPageTop, kClientWidth, 232));
    cxTabSheetSend = new QWidget;
    cxTabSheetSend->setObjectName(QStringLiteral("cxTabSheetSend"));
    cxTabSheetRev = new QWidget;
    cxTabSheetRev->setObjectName(QStringLiteral("cxTabSheetRev"));
    // The order of adding gives the page numbers ShowPage uses: 0 for Sending, 1 for Received.
    cxPageControlPSTNSMS->addWidget(cxTabSheetSend);
    cxPageControlPSTNSMS->addWidget(cxTabSheetRev);
    BuildSendPage();
    BuildReceivePage();
    btnOK = ui::MakeToolbarButton(this, "btnOK", QRect(262, 298, 78, 26));
    btnOK->OnClick = [this] { close(); };
    zwImageBtnClose->OnClick = [this] { close(); };
    // Comes last because it needs both page buttons and both pages.
    ShowPage(0);
}

TFormFixedLineSMS::~TFormFixedLineSMS()
{
    delete TimerFixedSMSResult;
    // The globals are cleared only if they still belong to this window.
    if (FormFixedLineSMS == this) {
        FormFixedLineSMS = nullptr;
        gShowFixedSmsReceivePage = nullptr;
    }
}

void TFormFixedLineSMS::BuildSendPage()
{
    QWidget* p = cxTabSheetSend;
    LabelOriginNumber = ui::MakeLabel(p, "LabelOriginNumber", QString(), QRect(8, 4, 110, 22));
    EditOriginNumber = ui::MakeEdit(p, "EditOriginNumber", kNumberEditMax, QRect(120, 4, 220, 22));
    LabelTargetNumber = ui::MakeLabel(p, "LabelTargetNumber", QString(), QRect(8, 30, 110, 22));
    EditTargetNumber = ui::MakeEdit(p, "EditTargetNumber", kNumberEditMax, QRect(120, 30, 192, 22));
    connect(EditTargetNumber, &QLineEdit::returnPressed, this, [this] { btnAddNewClick(); });
    btnAddNew
        = ui::MakeImageButton(p, "btnAddNew", QRect(316, 30, 24, 22), skin::TextGlyph(QStringLiteral("+")));
    btnAddNew->OnClick = [this] { btnAddNewClick(); };

    ListViewFixedSMSTargetList
        = ui::Make<QTreeWidget>(p, "ListViewFixedSMSTargetList", QRect(8, 56, 304, 86));
    QTreeWidget* l = ListViewFixedSMSTargetList;
    l->setColumnCount(3);
    l->setHeaderHidden(true);
    l->setRootIsDecorated(false);
    l->setSelectionMode(QAbstractItemView::ExtendedSelection);
    l->setSelectionBehavior(QAbstractItemView::SelectRows);
    l->setFont(skin::Font(skin::kTextPixelSize));
    l->setColumnWidth(kStateColumn, 60);
    l->setColumnWidth(kNameColumn, 80);
    l->setColumnWidth(kNumberColumn, 105);
    // Brings the list's Delete key to eventFilter.
    l->installEventFilter(this);
    btnListDel = ui::MakeImageButton(p, "btnListDel", QRect(316, 56, 24, 22), skin::CloseGlyph());
    btnListDel->OnClick = [this] { btnListDelClick(); };

    LabelMessage = ui::MakeLabel(p, "LabelMessage", QString(), QRect(8, 146, 200, 18));
    MemoMessageSend = MakeMemo(p, "MemoMessageSend", QRect(8, 164, 332, 36));
    SetMemoMaxLength(MemoMessageSend, kLengthBeforeReport);
    // btnSendNow is made a few lines further down, which is fine because the key handler reads it
    // only when it runs. The check is needed here since btnSendNowClick does not test for a
    // running send itself, and a second start would set CurrentTarget back to 0.
    OnCtrlEnter(MemoMessageSend, [this] {
        if (btnSendNow->isEnabled())
            btnSendNowClick();
    });
    btnClear = ui::MakeToolbarButton(p, "btnClear", QRect(180, 205, 78, 25));
    btnSendNow = ui::MakeToolbarButton(p, "btnSendNow", QRect(262, 205, 78, 25));
    btnClear->OnClick = [this] { btnClearClick(); };
    btnSendNow->OnClick = [this] { btnSendNowClick(); };
}

void TFormFixedLineSMS::ApplyLanguage()
{
    // A language change skips a waiting window (the build captions it);
    // a direct call builds it first.
    EnsureBuilt();
    LabelTitle->setText(GetText("menu_tools_fixed_line_sms"));
    btnSMSSendTab->SetCaption(GetText("fixed_sms_send_tab"));
    btnSMSRevTab->SetCaption(GetText("fixed_sms_receive_tab"));
    LabelOriginNumber->setText(GetText("fixed_sms_sender_num"));
    LabelTargetNumber->setText(GetText("fixed_sms_target_num"));
    btnAddNew->setToolTip(GetText("fixed_sms_add_list"));
    LabelMessage->setText(GetText("fixed_sms_message"));
    btnClear->SetCaption(GetText("fixed_sms_msg_clear"));
    btnSendNow->SetCaption(GetText("fixed_sms_send"));
    btnFixedSMSCall->setToolTip(GetText("com_make_a_call"));
    btnFixedSMSReply->setToolTip(GetText("fixed_sms_reply"));
    btnFixedSMS_Delete->setToolTip(GetText("com_delete"));
    btnFixedSMS_DeleteAll->setToolTip(GetText("com_delete_all"));
    LabelSMSContent->setText(GetText("com_sms_contents"));
    btnOK->SetCaption(GetText("com_btn_close"));
    // The rows keep the language key beside the shown text, so the states can be translated again
    // in the middle of a run.
    for (int row = 0; row < TargetCount(); ++row)
        ListViewFixedSMSTargetList->topLevelItem(row)->setText(kStateColumn, GetText(TargetState(row)));
    ApplyReceivedCaptions();
}

void TFormFixedLineSMS::showEvent(QShowEvent* e)
{
    TOptionForm::showEvent(e);
    ApplyLanguage();
    ShowPage(0);
}

void TFormFixedLineSMS::ShowPage(int page)
{
    EnsureBuilt();
    // The chosen page's button keeps its pressed look.
    TzwToolbarBtn* on = page == 0 ? btnSMSSendTab : btnSMSRevTab;
    TzwToolbarBtn* off = page == 0 ? btnSMSRevTab : btnSMSSendTab;
    off->UnlockState();
    on->LockState(zwLookPress);
    cxPageControlPSTNSMS->setCurrentIndex(page);
}

int TFormFixedLineSMS::CurrentPage() const
{
    // The build opens the Sending page.
    return cxPageControlPSTNSMS ? cxPageControlPSTNSMS->currentIndex() : 0;
}

void TFormFixedLineSMS::ShowReceivedPage()
{
    EnsureBuilt();
    // The order matters: showEvent turns to the Sending page, so the Received page can only be
    // chosen after show().
    show();
    raise();
    ShowPage(1);
}

// A limit of 70 is taken as it is; 0 or a negative value gives 160.
void TFormFixedLineSMS::SetMessageMaxLength(int length)
{
    EnsureBuilt();
    SetMemoMaxLength(MemoMessageSend, length > 0 ? length : kLengthWithoutLimit);
}

// ---------------------------------------------------------------------------
// Targets

QString TFormFixedLineSMS::NumberToDigits(const QString& text)
{
    if (text.isEmpty())
        return QString();
    QString s = text.trimmed();
    // "+cc rest": the plus sign and the country code go.
    if (s.startsWith(QLatin1Char('+'))) {
        // The blank is what ends the country code. Without one the code cannot be told from the
        // rest, so its digits stay and only the plus is dropped in the loop below.
        const qsizetype blank = s.indexOf(QLatin1Char(' '));
        if (blank >= 0)
            s = s.mid(blank, kNumberEditMax).trimmed();
    }
    QString area;
    // An opening bracket with no closing one leaves the area empty, and the loop below skips the
    // bracket.
    if (s.startsWith(QLatin1Char('('))) {
        const qsizetype close = s.indexOf(QLatin1Char(')'));
        if (close >= 0) {
            area = s.mid(1, close - 1);
            s = s.mid(close + 1, kNumberEditMax).trimmed();
        }
    }
    // The own area code is left out, any other kept.
    if (area != ReadSetting(QStringLiteral("MYAREACODE")))
        s = area + s;
    QString digits;
    // Digits, # and * are kept, a dot becomes *, and blanks, hyphens, brackets and plus signs are
    // dropped. Digits of other scripts count as name characters because of the limit of 128.
    for (const QChar c : s) {
        if (c.isDigit() && c.unicode() < 128)
            digits += c;
        else if (c == QLatin1Char('#') || c == QLatin1Char('*'))
            digits += c;
        else if (c == QLatin1Char('.'))
            digits += QLatin1Char('*');
        else if (!QStringLiteral(" -()[]+").contains(c))
            return QString::fromLatin1(kGuessName);
    }
    return digits;
}

int TFormFixedLineSMS::TargetCount() const
{
    return ListViewFixedSMSTargetList ? ListViewFixedSMSTargetList->topLevelItemCount() : 0;
}

// A row outside the list gives an empty text, since topLevelItem answers null for it.
QString TFormFixedLineSMS::TargetState(int row) const
{
    const QTreeWidgetItem* i
        = ListViewFixedSMSTargetList ? ListViewFixedSMSTargetList->topLevelItem(row) : nullptr;
    return i ? i->data(kStateColumn, Qt::UserRole).toString() : QString();
}

// Stores the key for later translation and shows its text and picture. The state must be one of
// the kState constants of this file: the comparisons below are of pointers, so an equal text from
// elsewhere would get no picture.
void TFormFixedLineSMS::SetTargetState(int row, const char* state)
{
    QTreeWidgetItem* i = ListViewFixedSMSTargetList->topLevelItem(row);
    if (!i)
        return;
    i->setData(kStateColumn, Qt::UserRole, QString::fromLatin1(state));
    i->setText(kStateColumn, GetText(QString::fromLatin1(state)));
    if (state == kStateOk)
        i->setIcon(kStateColumn, StatePicture(0));
    else if (state == kStateFailed)
        i->setIcon(kStateColumn, StatePicture(1));
    else
        i->setIcon(kStateColumn, QIcon());
}

// Appends a target in the ready state. A number already listed is left alone, compared by its
// exact text, so callers bring it to digits first where they can.
void TFormFixedLineSMS::AddTargetRow(const QString& number)
{
    QTreeWidget* l = ListViewFixedSMSTargetList;
    for (int row = 0; row < l->topLevelItemCount(); ++row)
        if (l->topLevelItem(row)->text(kNumberColumn) == number)
            return;
    QString found;
    const QString name = LookupCallerName(found, number, false) ? found.trimmed() : GetText("com_unknown");
    // Making the item with the list as parent appends it and hands it to the list, so its row
    // index is known for SetTargetState.
    auto* item = new QTreeWidgetItem(l);
    item->setText(kNameColumn, name);
    item->setText(kNumberColumn, number);
    SetTargetState(l->indexOfTopLevelItem(item), kStateReady);
}

// Takes the typed number, or looks one up when NumberToDigits says the text is a name. The number
// found goes through the same reduction as a typed one.
void TFormFixedLineSMS::btnAddNewClick()
{
    EnsureBuilt();
    const QString typed = EditTargetNumber->text().trimmed();
    QString target = NumberToDigits(typed);
    if (target == QLatin1String(kGuessName)) {
        // A name: its number from the station list or the phonebook.
        QString number;
        target = typed;
        if (LookupNumberByName(typed, number)) {
            const QString digits = NumberToDigits(number);
            if (digits != QLatin1String(kGuessName))
                target = digits;
        }
    }
    // Four characters or fewer are refused and stay in the field for correction: "1234" is not
    // added, "12345" is.
    if (target.size() <= 4)
        return;
    AddTargetRow(target);
    EditTargetNumber->clear();
    EditTargetNumber->setFocus();
}

// The way in for the phonebook and for replies. It works without the edit field and already
// accepts two characters, unlike the Add button.
void TFormFixedLineSMS::AddFixedSMSTarget(const QString& number)
{
    EnsureBuilt();
    QString target = NumberToDigits(number);
    if (target == QLatin1String(kGuessName))
        target = number;
    if (target.size() >= 2)
        AddTargetRow(target);
}

void TFormFixedLineSMS::btnListDelClick()
{
    EnsureBuilt();
    // Not while a sending runs: CurrentTarget names a row.
    if (!btnSendNow->isEnabled())
        return;
    QTreeWidget* l = ListViewFixedSMSTargetList;
    const QList<QTreeWidgetItem*> chosen = l->selectedItems();
    if (chosen.isEmpty())
        return;
    // Deleting an item also takes it out of the list. The selection was copied before, so the loop
    // does not run over a list that changes.
    qDeleteAll(chosen);
    // The row that is now current gets selected, so pressing Delete again removes the next one.
    if (QTreeWidgetItem* now = l->currentItem()) {
        now->setSelected(true);
        l->setFocus();
    }
}

void TFormFixedLineSMS::btnClearClick()
{
    EnsureBuilt();
    MemoMessageSend->clear();
    MemoMessageSend->setFocus();
}

bool TFormFixedLineSMS::eventFilter(QObject* watched, QEvent* e)
{
    // Both the button and the key end in btnListDelClick, so its check for a running send covers
    // both. The event is consumed here; others are offered to the received grid and then to the
    // base class.
    if (watched == ListViewFixedSMSTargetList && e->type() == QEvent::KeyRelease
        && static_cast<QKeyEvent*>(e)->key() == Qt::Key_Delete) {
        btnListDelClick();
        return true;
    }
    if (ReceivedGridEvent(watched, e))
        return true;
    return TOptionForm::eventFilter(watched, e);
}

// ---------------------------------------------------------------------------
// Sending

void TFormFixedLineSMS::SetSendingControlsEnabled(bool on)
{
    EditOriginNumber->setEnabled(on);
    EditTargetNumber->setEnabled(on);
    btnAddNew->SetEnabled(on);
    MemoMessageSend->setEnabled(on);
    btnClear->SetEnabled(on);
    btnSendNow->SetEnabled(on);
}

void TFormFixedLineSMS::btnSendNowClick()
{
    EnsureBuilt();
    if (TargetCount() == 0) {
        ShowMsg(GetText("error_fixed_sms_missed_target_num"), QString(), 0);
        EditTargetNumber->setFocus();
        return;
    }
    if (MemoMessageSend->toPlainText().isEmpty()) {
        ShowMsg(GetText("error_fixed_sms_missed_message"), QString(), 0);
        MemoMessageSend->setFocus();
        return;
    }
    // A new run covers the whole list, including targets marked as sent by an earlier one.
    for (int row = 0; row < TargetCount(); ++row)
        SetTargetState(row, kStateReady);
    SetSendingControlsEnabled(false);
    CurrentTarget = 0;
    SendCurrent();
}

// Sends to the row CurrentTarget names, which must exist: btnSendNowClick refuses an empty list
// and FixedSMSSent checks the end before calling.
void TFormFixedLineSMS::SendCurrent()
{
    QTreeWidget* l = ListViewFixedSMSTargetList;
    QTreeWidgetItem* item = l->topLevelItem(CurrentTarget);
    l->clearSelection();
    item->setSelected(true);
    l->setCurrentItem(item);
    l->scrollToItem(item);
    // Started before the request goes out, so that an answer arriving during the call already
    // finds the timer running and can stop it.
    TimerFixedSMSResult->start();
    SendFixedLineSms(item->text(kNumberColumn), MemoMessageSend->toPlainText().trimmed(),
                     EditOriginNumber->text().trimmed());
}

// Books a result and moves on. The result carries no number, so it counts for the row in
// CurrentTarget. With three targets the index runs 0, 1, 2; at 3 the run is over.
void TFormFixedLineSMS::FixedSMSSent(bool ok)
{
    EnsureBuilt();
    // A result while nothing is being sent names no target.
    if (CurrentTarget < 0 || CurrentTarget >= TargetCount()) {
        AddTrace(QStringLiteral("Fixed SMS: a result while no sending runs, ignored"));
        return;
    }
    TimerFixedSMSResult->stop();
    SetTargetState(CurrentTarget, ok ? kStateOk : kStateFailed);
    ++CurrentTarget;
    // The count is read afresh, so a target added from the phonebook or by a reply during the run
    // is still sent.
    if (CurrentTarget >= TargetCount()) {
        // Reset before the message opens, so a result arriving meanwhile is ignored instead of
        // being booked on a row.
        CurrentTarget = -1;
        ShowMsg(GetText("info_fixed_sms_sending_done"), QString(), 0);
        SetSendingControlsEnabled(true);
        return;
    }
    SendCurrent();
}

void TFormFixedLineSMS::ResultMissing()
{
    TimerFixedSMSResult->stop();
    if (CurrentTarget < 0)
        return;
    AddTrace(QStringLiteral("Fixed SMS: no result from the PBX within 60 s; the target counts as failed"));
    // Takes the same path as a reported failure, so the run goes on with the next target.
    FixedSMSSent(false);
}

// Gives the one window, made at the first call. The constructor stores it in FormFixedLineSMS, so
// the result of new is not needed here.
TFormFixedLineSMS* CreateFormFixedLineSMS()
{
    InstallMessagingServices();
    if (!FormFixedLineSMS)
        new TFormFixedLineSMS();
    return FormFixedLineSMS;
}
