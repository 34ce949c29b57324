// The contacts window's scheduled-calls page: plans for a given minute,
// added and edited in the input dialog (from the page or a phonebook
// contact), dialled from the page, and asked for at their minute by
// TimerScheduleDial while the station is registered.
#include "contacts/HistoryGrid.h"
#include "contacts/UnitToolbarWin.h"

#include "contacts/ContactPictures.h"
#include "contacts/UnitScheduleDial.h"
#include "core/Udebug.h"
#include "core/UnitGlobals.h"
#include "core/UnitLanguage.h"
#include "core/UnitSessionTimer.h"
#include "ui/DatasetModel.h"
#include "ui/SkinPalette.h"
#include "ui/WidgetFactory.h"
#include "ui/zwImageBtn.h"

#include <QAction>
#include <QComboBox>
#include <QDateEdit>
#include <QLineEdit>
#include <QMenu>
#include <QPainter>
#include <QTableView>
#include <QTimeEdit>

namespace {

constexpr int kPanelHeight = 31;
constexpr int kButtonWidth = 38;
constexpr int kButtonHeight = 22;
// The width at which the button positions in BuildSchDialPage are laid out. LayoutSchDialPage uses
// it to work out how far the call button sits from the right edge.
constexpr int kDesignedPageWidth = 407;
// Must stay well below a minute: a plan whose minute passes between two ticks is marked PAST
// without its question being asked.
constexpr int kTimerInterval = 5000;

const QString kDateTime = QStringLiteral("DATE_TIME");
const QString kName = QStringLiteral("NAME");
const QString kPhoneNumber = QStringLiteral("PHONE_NUMBER");
const QString kCompany = QStringLiteral("COMPANY");
const QString kStatus = QStringLiteral("STATUS");
const QString kReady = QStringLiteral("READY");
const QString kPast = QStringLiteral("PAST");

// The row order matters: kStatusColumn and kDateColumn index into this list and must change with
// it when a row is added in front or moved.
constexpr contacts::THistoryColumn kSchDialColumns[] = {
    {"SDStatus", "STATUS", "", "", 24},
    {"SDDateTime", "DATE_TIME", "column_date_time", "Date & Time", 132},
    {"SDName", "NAME", "column_name", "Name", 90},
    {"SDPhoneNumber", "PHONE_NUMBER", "column_phone_number", "Phone Number", 90},
    {"SDCompany", "COMPANY", "column_company", "Company", 70},
};
constexpr int kStatusColumn = 0;
constexpr int kDateColumn = 1;

// ImageListSchDial: 0 a clock (READY), 1 the clock ticked off (PAST).
QPixmap StatusPicture(const QString& status)
{
    const bool ready = status == kReady;
    // A status other than the two known ones gets a null pixmap, so such a row shows no icon
    // instead of a misleading one.
    if (!ready && status != kPast)
        return QPixmap();
    QPixmap pm(16, 16);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(ready ? skin::kAccent : skin::kInkDisabled, 1.6));
    p.setBrush(Qt::NoBrush);
    p.drawEllipse(QRectF(2, 2, 12, 12));
    p.drawLine(QPointF(8, 8), QPointF(8, 4.5));
    p.drawLine(QPointF(8, 8), QPointF(10.5, 9.5));
    // A past plan keeps the clock in the disabled colour and gets a stroke from the bottom left to
    // the top right corner, drawn last so that it lies over the clock.
    if (!ready) {
        p.setPen(QPen(skin::kInkMuted, 1.8));
        p.drawLine(QPointF(1, 15), QPointF(15, 1));
    }
    return pm;
}

} // namespace

// ---------------------------------------------------------------------------
// The page

void TFormToolbarWin::BuildSchDialData()
{
    DataSourceSchDial
        = contacts::MakeHistoryModel(ClientDataSetSchDial, kSchDialColumns, this, "DataSourceSchDial");

    // The phonebook's pop-up plans a call to its current contact.
    dxBarPhoneBookSchDial = dxBarPopupMenuPhoneBook->addAction(QStringLiteral("Add Scheduled Dial"));
    dxBarPhoneBookSchDial->setObjectName("dxBarPhoneBookSchDial");
    connect(dxBarPhoneBookSchDial, &QAction::triggered, this, &TFormToolbarWin::dxBarPhoneBookSchDialClick);

    // The plans fall due whether or not the page was ever built.
    TimerScheduleDial = new TSessionTimer(QStringLiteral("TimerScheduleDial"), kTimerInterval,
                                          [this] { TimerScheduleDialTimer(); });
    // The window owns the timer, so the callback's captured window pointer cannot outlive the
    // window.
    TimerScheduleDial->setParent(this);
}

// Needs DataSourceSchDial from BuildSchDialData, since the grid is a view on that model. Buttons,
// menu items, the Delete key and the double click lead to the same few handlers, so each check
// belongs in the handler and not at the place of the click.
void TFormToolbarWin::BuildSchDialPage()
{
    QWidget* page = cxTabSheetSchDial;
    PanelSchDialTop
        = ui::Make<QWidget>(page, "PanelSchDialTop", QRect(0, 0, kDesignedPageWidth, kPanelHeight));
    ui::StyleClient(PanelSchDialTop, skin::kPanelBack);
    auto button = [this](const char* name, int x, const skin::GlyphPainter& glyph) {
        return ui::MakeImageButton(PanelSchDialTop, name, QRect(x, 5, kButtonWidth, kButtonHeight), glyph);
    };
    // The left group steps by 42: a button of 38 and a gap of 4. The call button starts at 364 and
    // ends at 402, 5 short of the designed width of 407.
    btnSD_New = button("btnSD_New", 2, contacts::NewGlyph());
    btnSD_Edit = button("btnSD_Edit", 44, contacts::EditGlyph());
    btnSD_Delete = button("btnSD_Delete", 86, contacts::DeleteGlyph());
    btnSD_DeleteAll = button("btnSD_DeleteAll", 128, contacts::DeleteAllGlyph());
    btnSD_MakeCall = button("btnSD_MakeCall", 364, contacts::CallGlyph());
    btnSD_New->OnClick = [this] { btnSD_NewClick(); };
    btnSD_Edit->OnClick = [this] { btnSD_EditClick(); };
    btnSD_Delete->OnClick = [this] { btnSD_DeleteClick(); };
    btnSD_DeleteAll->OnClick = [this] { btnSD_DeleteAllClick(); };
    btnSD_MakeCall->OnClick = [this] { btnSD_MakeCallClick(); };

    QTableView* v
        = contacts::MakeHistoryGrid(page, "cxGridSchDialDBTableView", DataSourceSchDial, kSchDialColumns);
    cxGridSchDialDBTableView = v;
    contacts::ShowIconColumn(v, kStatusColumn, &StatusPicture);
    // The latest date comes first, so plans far ahead stand above those already past.
    v->sortByColumn(kDateColumn, Qt::DescendingOrder);
    connect(v, &QTableView::doubleClicked, this,
            [this](const QModelIndex& i) { cxGridSchDialDBTableViewCellDblClick(i.row()); });
    contacts::OnDeleteKey(v, [this] { btnSD_DeleteClick(); });
    contacts::OnResize(page, [this] { LayoutSchDialPage(); });

    QMenu* m = new QMenu(this);
    m->setObjectName("dxBarPopupMenuSchDial");
    dxBarPopupMenuSchDial = m;
    auto item = [this, m](const char* name, const char* caption, void (TFormToolbarWin::*handler)()) {
        QAction* a = m->addAction(QString::fromLatin1(caption));
        a->setObjectName(QLatin1String(name));
        connect(a, &QAction::triggered, this, handler);
        return a;
    };
    // The English captions are placeholders until ApplySchDialLanguage sets the texts of the
    // current language.
    dxBarSchDialCall = item("dxBarSchDialCall", "Make A Call", &TFormToolbarWin::btnSD_MakeCallClick);
    m->addSeparator();
    dxBarSchDialAdd = item("dxBarSchDialAdd", "Add New", &TFormToolbarWin::btnSD_NewClick);
    dxBarSchDialEdit = item("dxBarSchDialEdit", "Edit", &TFormToolbarWin::btnSD_EditClick);
    dxBarSchDialDel = item("dxBarSchDialDel", "Delete", &TFormToolbarWin::btnSD_DeleteClick);
    dxBarSchDialDelAll = item("dxBarSchDialDelAll", "Delete All", &TFormToolbarWin::btnSD_DeleteAllClick);
    contacts::OnContextMenu(v, m);

    FormScheduleDialInput = new TFormScheduleDialInput(this);
    // The result of SaveSchedulePlan decides whether the dialog may close, so a refused or failed
    // save keeps what was typed.
    FormScheduleDialInput->OnAccept = [this] { return SaveSchedulePlan(); };
    // Undoes the disabling done by btnSD_EditClick. It also runs after a new plan, where the grid
    // was never disabled and the call changes nothing.
    FormScheduleDialInput->OnClosed = [this] { cxGridSchDialDBTableView->setEnabled(true); };
    RegisterCaptionRoutine(QStringLiteral("TFormScheduleDialInput"),
                           [this] { FormScheduleDialInput->ApplyLanguage(); });

    // The question has no owner window; it goes with this one.
    FormConfirmScheduleDial = new TFormConfirmScheduleDial();
    // Closing one question brings up the next waiting plan, which is how the queue filled by the
    // timer drains.
    FormConfirmScheduleDial->OnClosed = [this] { AskNextPlan(); };
    // The question is also the context object of the connection: were it deleted earlier, Qt would
    // drop the connection and it would not be deleted twice.
    connect(this, &QObject::destroyed, FormConfirmScheduleDial, [q = FormConfirmScheduleDial] { delete q; });

    // Comes last because the layout touches the panel, the call button and the grid, which must
    // all exist.
    LayoutSchDialPage();
}

void TFormToolbarWin::LayoutSchDialPage()
{
    const int w = cxTabSheetSchDial->width();
    const int h = cxTabSheetSchDial->height();
    PanelSchDialTop->setGeometry(0, 0, w, kPanelHeight);
    // Keeps the designed distance of 407 - 364 = 43 from the right edge. With a page 600 wide the
    // button moves to 557 and ends at 595, again leaving 5.
    btnSD_MakeCall->move(w - (kDesignedPageWidth - 364), 5);
    cxGridSchDialDBTableView->setGeometry(0, kPanelHeight, w, h - kPanelHeight);
}

// Call only after both BuildSchDialData and BuildSchDialPage: the phonebook action comes from the
// first, the buttons and menu items from the second, and none of the pointers is checked here.
void TFormToolbarWin::ApplySchDialLanguage()
{
    auto t = [](const char* key) { return GetText(QString::fromLatin1(key)); };
    btnSD_New->setToolTip(t("com_add_new"));
    btnSD_Edit->setToolTip(t("com_edit"));
    btnSD_MakeCall->setToolTip(t("com_make_a_call"));
    btnSD_Delete->setToolTip(t("com_delete"));
    btnSD_DeleteAll->setToolTip(t("com_delete_all"));
    dxBarSchDialCall->setText(t("com_make_a_call"));
    dxBarSchDialAdd->setText(t("com_add_new"));
    dxBarSchDialEdit->setText(t("com_edit"));
    dxBarSchDialDel->setText(t("com_delete"));
    dxBarSchDialDelAll->setText(t("com_delete_all"));
    dxBarPhoneBookSchDial->setText(t("com_add_to_schedule_dial"));
    contacts::ApplyColumnCaptions(DataSourceSchDial, kSchDialColumns);
}

// Builds the page first when needed, because the focus lives in the grid. Callers must expect
// kNoBookmark when no row has the focus.
vplat::Bookmark TFormToolbarWin::SchDialFocused() const
{
    EnsureBuilt();
    return contacts::FocusedRow(cxGridSchDialDBTableView, DataSourceSchDial);
}

std::vector<vplat::Bookmark> TFormToolbarWin::SchDialSelection() const
{
    EnsureBuilt();
    return contacts::SelectedRows(cxGridSchDialDBTableView, DataSourceSchDial);
}

// ---------------------------------------------------------------------------
// The input dialog

void TFormToolbarWin::OpenScheduleInput(const QString& name, const QStringList& numbers,
                                        const QString& number, const QString& company, const QDateTime& when,
                                        bool edit)
{
    // The caller sets m_editedPlan beforehand; this only fills the fields and records in EditMode
    // whether SaveSchedulePlan will overwrite that plan or insert a new one.
    TFormScheduleDialInput* d = FormScheduleDialInput;
    d->EditName->setText(name);
    d->EditCompany->setText(company);
    d->ComboBoxNumber->clear();
    d->ComboBoxNumber->addItems(numbers);
    // Set after the list is filled, since clearing the box drops its text and filling an empty box
    // selects its first entry.
    d->ComboBoxNumber->setCurrentText(number);
    d->cxDateEditReserved->setDate(when.date());
    d->DateTimeReserved->setTime(when.time());
    d->EditMode = edit;
    d->ApplyLanguage();
    d->show();
    d->raise();
    d->EditName->setFocus();
}

void TFormToolbarWin::btnSD_NewClick()
{
    EnsureBuilt();
    m_editedPlan = vplat::kNoBookmark;
    OpenScheduleInput(QString(), {}, QString(), QString(), contacts::ScheduleNow(), false);
}

void TFormToolbarWin::dxBarPhoneBookSchDialClick()
{
    EnsureBuilt();
    const vplat::Bookmark b = FocusedBookmark();
    if (b == vplat::kNoBookmark)
        return;
    const vplat::RowView row = ClientDataSetPhoneBook->Row(b);
    QStringList numbers;
    // Only filled-in number fields are offered, in the order of kNumberFields. MAIN_NUM is
    // preselected below, and the contact's OFFICE is used as the plan's company.
    for (const char* field : kNumberFields) {
        const QString n = row.FieldByName(QString::fromLatin1(field)).AsString();
        if (!n.isEmpty())
            numbers << n;
    }
    m_editedPlan = vplat::kNoBookmark;
    OpenScheduleInput(row.FieldByName(kName).AsString(), numbers,
                      row.FieldByName(QStringLiteral("MAIN_NUM")).AsString(),
                      row.FieldByName(QStringLiteral("OFFICE")).AsString(), contacts::ScheduleNow(), false);
}

void TFormToolbarWin::btnSD_EditClick()
{
    EnsureBuilt();
    if (ClientDataSetSchDial->IsEmpty())
        return;
    const vplat::Bookmark b = SchDialFocused();
    if (b == vplat::kNoBookmark)
        return;
    const vplat::RowView row = ClientDataSetSchDial->Row(b);
    // The bookmark is kept, not the row's position, so sorting the grid does not change which plan
    // is saved.
    m_editedPlan = b;
    OpenScheduleInput(row.FieldByName(kName).AsString(), {}, row.FieldByName(kPhoneNumber).AsString(),
                      row.FieldByName(kCompany).AsString(), row.FieldByName(kDateTime).AsDateTime(), true);
    // Keeps the row being edited from being double-clicked or deleted by key in the grid. Only the
    // grid is disabled, and the dialog's OnClosed enables it again.
    cxGridSchDialDBTableView->setEnabled(false);
}

// Returns true when the dialog is done, including when the edited row has vanished, and false when
// the input should stay open for correction.
bool TFormToolbarWin::SaveSchedulePlan()
{
    TFormScheduleDialInput* d = FormScheduleDialInput;
    const QDateTime when = d->PickedDateTime();
    vplat::Dataset* ds = ClientDataSetSchDial;
    // An edit starts from the stored record, so fields the dialog does not show keep their values.
    vplat::Record r = d->EditMode ? ds->RecordAt(m_editedPlan) : ds->NewRecord();
    if (!r.IsValid()) {
        // The row went while the dialog was open (deleted from the page).
        AddTrace(QStringLiteral("Scheduled Dial: the edited plan no longer exists"));
        return true;
    }
    // A new plan is refused when its minute key is already taken. The status is not looked at, so
    // a plan already PAST blocks its minute too until it is deleted or moved.
    if (!d->EditMode) {
        const QString key = contacts::ScheduleMinuteKey(when);
        for (vplat::Bookmark b : ds->AllBookmarks())
            if (contacts::ScheduleMinuteKey(ds->Row(b).FieldByName(kDateTime).AsDateTime()) == key) {
                ShowMsg(GetText(QStringLiteral("error_same_time_schedule")));
                return false;
            }
    }
    r.SetAsDateTime(kDateTime, when);
    r.SetAsString(kName, d->EditName->text().trimmed());
    r.SetAsString(kPhoneNumber, d->ComboBoxNumber->currentText());
    r.SetAsString(kCompany, d->EditCompany->text());
    // Saving arms the plan again, even one that was PAST. If its time still lies in the past, the
    // next tick sets it back to PAST without asking.
    r.SetAsString(kStatus, kReady);
    bool written;
    if (d->EditMode) {
        written = ds->Post(m_editedPlan, r);
    } else {
        if (!ds->IsEmpty())
            ds->First();
        written = ds->Insert(r) != vplat::kNoBookmark;
    }
    if (!written) {
        // The input stays for another try.
        AddTrace(QStringLiteral("Scheduled Dial: write failed: ") + ds->LastError());
        return false;
    }
    return true;
}

// ---------------------------------------------------------------------------
// Dialling and deleting

void TFormToolbarWin::btnSD_MakeCallClick()
{
    EnsureBuilt();
    if (DataSourceSchDial->rowCount() == 0)
        return;
    const vplat::Bookmark b = SchDialFocused();
    if (b != vplat::kNoBookmark)
        contacts::DialRow(ClientDataSetSchDial->Row(b).FieldByName(kPhoneNumber).AsString(), QString(),
                          false);
}

void TFormToolbarWin::cxGridSchDialDBTableViewCellDblClick(int row)
{
    EnsureBuilt();
    // The view reports a row position, while the dataset reads rows by bookmark, so the model
    // translates between them.
    const vplat::Bookmark b = DataSourceSchDial->BookmarkAt(row);
    if (b == vplat::kNoBookmark)
        return;
    const QString number = ClientDataSetSchDial->Row(b).FieldByName(kPhoneNumber).AsString();
    // SaveSchedulePlan does not refuse an empty number, so a plan may have none; a double click on
    // it does nothing.
    if (!number.isEmpty())
        contacts::DialRow(number, QString(), false);
}

void TFormToolbarWin::btnSD_DeleteClick()
{
    EnsureBuilt();
    if (!AskYesNo(QStringLiteral("confirm_delete_selected_list")))
        return;
    // Read after the confirmation, so the rows deleted are those selected when the user answers.
    const std::vector<vplat::Bookmark> rows = SchDialSelection();
    if (!rows.empty() && !ClientDataSetSchDial->Delete(rows))
        AddTrace(QStringLiteral("Scheduled Dial: delete failed: ") + ClientDataSetSchDial->LastError());
    cxGridSchDialDBTableView->clearSelection();
    // Clearing the selection leaves the current index alone, so the row now current is selected
    // again, or the first if there is none. Repeated deletes thus work without a new click.
    if (DataSourceSchDial->rowCount() > 0)
        cxGridSchDialDBTableView->selectRow(cxGridSchDialDBTableView->currentIndex().isValid()
                                                ? cxGridSchDialDBTableView->currentIndex().row()
                                                : 0);
}

void TFormToolbarWin::btnSD_DeleteAllClick()
{
    EnsureBuilt();
    if (!AskYesNo(QStringLiteral("confirm_delete_all_list")))
        return;
    // An already empty list is not passed on and leaves no error in the trace.
    if (!ClientDataSetSchDial->IsEmpty() && !ClientDataSetSchDial->EmptyDataSet())
        AddTrace(QStringLiteral("Scheduled Dial: delete failed: ") + ClientDataSetSchDial->LastError());
}

// ---------------------------------------------------------------------------
// The timer and the question

void TFormToolbarWin::TimerScheduleDialTimer()
{
    // Stopped for the length of the pass so that ticks cannot overlap. Every way out must start it
    // again, or no later plan would fall due.
    TimerScheduleDial->stop();
    vplat::Dataset* ds = ClientDataSetSchDial;
    // Without registration the plans stay READY. A plan for 10:15 with the station back at 10:20
    // is therefore marked PAST on the next tick and not asked for.
    if (!gRegistered || ds->IsEmpty()) {
        TimerScheduleDial->start();
        return;
    }
    // Taken once, so that every plan in the pass is judged against the same minute.
    const QDateTime now = contacts::ScheduleNow();
    const QString nowKey = contacts::ScheduleMinuteKey(now);
    for (vplat::Bookmark b : ds->AllBookmarks()) {
        const vplat::RowView row = ds->Row(b);
        const QDateTime when = row.FieldByName(kDateTime).AsDateTime();
        if (!when.isValid() || row.FieldByName(kStatus).AsString() == kPast)
            continue;
        const bool due = contacts::ScheduleMinuteKey(when) == nowKey;
        if (!due && !contacts::IsScheduleInPast(when, now))
            continue;
        // Copied out of the row, so the question can still be asked if the plan is deleted while
        // it waits.
        const TSchedulePlan plan{row.FieldByName(kName).AsString(), row.FieldByName(kPhoneNumber).AsString(),
                                 row.FieldByName(kCompany).AsString()};
        vplat::Record r = ds->RecordAt(b);
        // Set before the question is asked, so later ticks within the same minute skip this plan.
        r.SetAsString(kStatus, kPast);
        if (!ds->Post(b, r))
            AddTrace(QStringLiteral("Scheduled Dial: write failed: ") + ds->LastError());
        // Overdue plans are only marked and the loop goes on; a due plan ends the pass. Another
        // plan due in the same minute stays READY for the next tick.
        if (due) {
            // One question at a time: a plan due meanwhile waits its turn.
            m_waitingPlans.push_back(plan);
            EnsureBuilt(); // the question is made with the page
            // If a question is already open, the plan stays queued and the question's OnClosed
            // fetches it.
            if (!FormConfirmScheduleDial->isVisible())
                AskNextPlan();
            break;
        }
    }
    TimerScheduleDial->start();
}

void TFormToolbarWin::AskNextPlan()
{
    if (m_waitingPlans.empty())
        return;
    // Copied and removed before Ask, so the plan is neither lost with the queue entry nor asked
    // for a second time when the question closes.
    const TSchedulePlan plan = m_waitingPlans.front();
    m_waitingPlans.pop_front();
    FormConfirmScheduleDial->Ask(plan.Name, plan.Number, plan.Company);
}

void TFormToolbarWin::RestartScheduleDial()
{
    // The check allows a call before BuildSchDialData has made the timer.
    if (TimerScheduleDial)
        TimerScheduleDial->start();
}

void TFormToolbarWin::StopScheduleDial()
{
    // Only the checking for due plans stops: an open question stays, and plans already queued are
    // still asked for as questions close.
    if (TimerScheduleDial)
        TimerScheduleDial->stop();
}
