// The contacts window's call-log page: the history of finished calls, filled
// by AddCallLog, with dialling a row back, starting a contact from a row and
// deleting rows; the ten newest rows make the tray's "Recent Call" menu.
#include "contacts/HistoryGrid.h"
#include "contacts/UnitToolbarWin.h"

#include "contacts/ContactPictures.h"
#include "contacts/UnitDetailInfo.h"
#include "core/Udebug.h"
#include "core/UnitBtnEvent.h"
#include "core/UnitCallerName.h"
#include "core/UnitCommonProc.h"
#include "core/UnitLanguage.h"
#include "phone/UnitDialbeamMain.h"
#include "ui/DatasetModel.h"
#include "ui/WidgetFactory.h"
#include "ui/zwImageBtn.h"

#include <QAction>
#include <QDateTime>
#include <QHeaderView>
#include <QLineEdit>
#include <QMenu>
#include <QStackedWidget>
#include <QTableView>

namespace {

// Codes compared exactly; every other code is "IN".
struct TCallTypeCodes {
    // Holds the CALL_TYPE text that is stored in the row and that CallLogTypeImage later turns
    // back into a picture number, so both places must spell it alike.
    const char* Type;
    std::initializer_list<const char*> Codes;
};
// No code stands in two rows, so the order of the rows does not matter. The IN codes give the same
// result as the fallback in CallLogTypeOfCode; moving a code to another row changes which calls
// count as missed.
const TCallTypeCodes kCallTypeTable[] = {
    {"IN", {"A1", "E1", "E2", "G1", "H1", "I1", "I2", "N1", "P1", "Q1", "R1", "V1", "91", "J1", "J2", "Z1"}},
    {"OUT", {"D1", "X1", "D2", "X2"}},
    {"MISS", {"A2", "G2", "H2", "P2", "N2", "Q2", "R2", "V2", "Z2", "92"}},
    {"CONF", {"L1", "L2", "44"}},
};

// Rows the log may hold before AddCallLog starts to drop one row for each new one.
constexpr int kRowCap = 1000;
constexpr int kRecentItems = 10;
constexpr int kPanelHeight = 31;
constexpr int kButtonWidth = 38;
constexpr int kButtonHeight = 22;
// Page width at which the button positions were drawn; LayoutCallLogPage uses it to keep the call
// button at a fixed distance from the right edge.
constexpr int kDesignedPageWidth = 407;

const QString kPhoneNumber = QStringLiteral("PHONE_NUMBER");
const QString kCoLine = QStringLiteral("COLINE");

// Columns: name, field, caption key, designed caption, width.
constexpr contacts::THistoryColumn kCallLogColumns[] = {
    {"CLCallType", "CALL_TYPE", "", "", 24},
    {"CLDateTime", "DATE_TIME", "column_date_time", "Date & Time", 132},
    {"CLName", "NAME", "column_name", "Name", 96},
    {"CLPhoneNumber", "PHONE_NUMBER", "column_phone_number", "Phone Number", 90},
    {"CLDuration", "DURATION", "column_duration", "Duration", 60},
    {"CLCoLine", "COLINE", "", "CoLine", 50},
};
// Positions within kCallLogColumns, used for sorting, hiding and the icon column. Inserting or
// moving a column there means changing these as well.
constexpr int kTypeColumn = 0;
constexpr int kDateColumn = 1;
constexpr int kCoLineColumn = 5;

} // namespace

// The comparison is case-sensitive: "A2" is found in the third row and gives "MISS", while "a2" is
// in no row and gives "IN".
QString CallLogTypeOfCode(const QString& code)
{
    for (const TCallTypeCodes& t : kCallTypeTable)
        for (const char* c : t.Codes)
            if (code == QLatin1String(c))
                return QString::fromLatin1(t.Type);
    return QStringLiteral("IN");
}

int CallLogTypeImage(const QString& callType)
{
    // The index in this array is the picture number, so the order is part of the result and must
    // follow the pictures.
    static const char* const images[] = {"IN", "OUT", "MISS", "CONF"};
    for (int i = 0; i < 4; ++i)
        if (callType == QLatin1String(images[i]))
            return i;
    return -1;
}

QString CutOutsidePrefix(const QString& number, const QStringList& prefixes)
{
    if (number.isEmpty())
        return number;
    // The order of the prefixes decides, not their length: "9025551234" with "9" before "90"
    // becomes "025551234", and "90" is not tried any more. A number equal to its prefix becomes
    // empty.
    for (const QString& p : prefixes)
        if (!p.isEmpty() && number.startsWith(p))
            return number.mid(p.size());
    return number;
}

QString CallLogDuration(const QString& digits)
{
    // mid() past the end yields an empty string, so short input is not padded: "000125" gives
    // "00:01:25", "0130" gives "01:30:" and an empty text gives "::".
    return digits.mid(0, 2) + QLatin1Char(':') + digits.mid(2, 2) + QLatin1Char(':') + digits.mid(4, 2);
}

QDateTime DecodeCallLogStart(const QString& key)
{
    if (key.size() != 14)
        return QDateTime();
    // toInt() below would also take a sign or leading blanks, so a pair such as "+5" would pass as
    // 5; only plain 0 to 9 get through here.
    for (QChar c : key)
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return QDateTime();
    auto part = [&key](int from, int n) { return key.mid(from, n).toInt(); };
    const QDate date(part(0, 4), part(4, 2), part(6, 2));
    const QTime time(part(8, 2), part(10, 2), part(12, 2));
    if (!date.isValid() || !time.isValid())
        return QDateTime();
    return QDateTime(date, time);
}

// ---------------------------------------------------------------------------
// The page

void TFormToolbarWin::BuildCallLogData()
{
    // The model is separate from the page because AddCallLog and the tray menu need it even when
    // the grid has not been built.
    DataSourceCallLog
        = contacts::MakeHistoryModel(ClientDataSetCallLog, kCallLogColumns, this, "DataSourceCallLog");
}

void TFormToolbarWin::BuildCallLogPage()
{
    QWidget* page = cxTabSheetCallLog;
    PanelCallLogTop
        = ui::Make<QWidget>(page, "PanelCallLogTop", QRect(0, 0, kDesignedPageWidth, kPanelHeight));
    ui::StyleClient(PanelCallLogTop, skin::kPanelBack);
    auto button = [this](const char* name, int x, const skin::GlyphPainter& glyph) {
        return ui::MakeImageButton(PanelCallLogTop, name, QRect(x, 5, kButtonWidth, kButtonHeight), glyph);
    };
    btnCL_New = button("btnCL_New", 2, contacts::NewGlyph());
    btnCL_Delete = button("btnCL_Delete", 44, contacts::DeleteGlyph());
    btnCL_DeleteAll = button("btnCL_DeleteAll", 86, contacts::DeleteAllGlyph());
    btnCL_makecall = button("btnCL_makecall", 364, contacts::CallGlyph());
    btnCL_makecall->OnClick = [this] { btnCL_makecallClick(); };
    btnCL_New->OnClick = [this] { btnCL_NewClick(); };
    btnCL_Delete->OnClick = [this] { btnCL_DeleteClick(); };
    btnCL_DeleteAll->OnClick = [this] { btnCL_DeleteAllClick(); };

    QTableView* v = contacts::MakeHistoryGrid(page, "cxGridCallLogView", DataSourceCallLog, kCallLogColumns);
    cxGridCallLogView = v;
    // The cell's text is replaced by a picture: the stored type goes through CallLogTypeImage, so
    // "MISS" shows picture 2.
    contacts::ShowIconColumn(v, kTypeColumn, [](const QString& type) {
        return contacts::CallTypePicture(CallLogTypeImage(type));
    });
    // The line is hidden from the user only; dialling a row and the tray menu read it from the
    // table.
    v->setColumnHidden(kCoLineColumn, true);
    v->sortByColumn(kDateColumn, Qt::DescendingOrder);
    connect(v, &QTableView::doubleClicked, this,
            [this](const QModelIndex& i) { cxGridCallLogViewCellDblClick(i.row()); });
    // The Delete key takes the button's path, so it asks the same question before anything is
    // removed.
    contacts::OnDeleteKey(v, [this] { btnCL_DeleteClick(); });
    contacts::OnResize(page, [this] { LayoutCallLogPage(); });

    QMenu* m = new QMenu(this);
    m->setObjectName("dxBarPopupMenuCallLog");
    dxBarPopupMenuCallLog = m;
    // The captions given here are English placeholders that ApplyCallLogLanguage replaces; the
    // object names stay the same in every language.
    auto item = [this, m](const char* name, const char* caption, void (TFormToolbarWin::*handler)()) {
        QAction* a = m->addAction(QString::fromLatin1(caption));
        a->setObjectName(QLatin1String(name));
        connect(a, &QAction::triggered, this, handler);
        return a;
    };
    dxBarCallLogCall = item("dxBarCallLogCall", "Make A Call", &TFormToolbarWin::btnCL_makecallClick);
    dxBarCallLogAdd = item("dxBarCallLogAdd", "Add New(Phone Book)", &TFormToolbarWin::btnCL_NewClick);
    m->addSeparator();
    dxBarCallLogDel = item("dxBarCallLogDel", "Delete", &TFormToolbarWin::btnCL_DeleteClick);
    dxBarCallLogDelAll = item("dxBarCallLogDelAll", "Delete All", &TFormToolbarWin::btnCL_DeleteAllClick);
    contacts::OnContextMenu(v, m);
    // Places the controls for the page's present size, without waiting for the first resize.
    LayoutCallLogPage();
}

void TFormToolbarWin::LayoutCallLogPage()
{
    const int w = cxTabSheetCallLog->width();
    const int h = cxTabSheetCallLog->height();
    PanelCallLogTop->setGeometry(0, 0, w, kPanelHeight);
    // The button stays 43 pixels (407 - 364) left of the right edge: on a page 600 wide it stands
    // at x = 557.
    btnCL_makecall->move(w - (kDesignedPageWidth - 364), 5);
    cxGridCallLogView->setGeometry(0, kPanelHeight, w, h - kPanelHeight);
}

void TFormToolbarWin::ApplyCallLogLanguage()
{
    // Works on the page's buttons and menu items, so BuildCallLogPage must have run before.
    auto t = [](const char* key) { return GetText(QString::fromLatin1(key)); };
    btnCL_makecall->setToolTip(t("com_make_a_call"));
    btnCL_New->setToolTip(t("com_add_new_phonebook"));
    btnCL_Delete->setToolTip(t("com_delete"));
    btnCL_DeleteAll->setToolTip(t("com_delete_all"));
    dxBarCallLogCall->setText(t("com_make_a_call"));
    dxBarCallLogAdd->setText(t("com_add_new_phonebook"));
    dxBarCallLogDel->setText(t("com_delete"));
    dxBarCallLogDelAll->setText(t("com_delete_all"));
    contacts::ApplyColumnCaptions(DataSourceCallLog, kCallLogColumns);
}

// ---------------------------------------------------------------------------
// Adding a call

void TFormToolbarWin::AddCallLog(const QString& dateKey, const QString& number, const QString& callType,
                                 const QString& duration, const QString& coLine)
{
    const bool exact = coLine.isEmpty();
    QString name;
    // Reuses the last lookup's name when it was for this very number. The empty test keeps a call
    // without a number from matching an empty last number.
    if (!gLastLookupNumber.isEmpty() && gLastLookupNumber == number) {
        name = gLastLookupName;
    } else {
        QString found;
        // A failed lookup still gives the row a name, the translated "unknown" text, which is
        // stored as it reads in the language of that moment.
        name = LookupCallerName(found, number, exact) ? found.trimmed()
                                                      : GetText(QStringLiteral("com_unknown"));
    }
    QDateTime start = DecodeCallLogStart(dateKey);
    if (!start.isValid()) {
        // The row and the missed call are worth more than the PBX's clock.
        AddTrace(QStringLiteral("Call Log: start key ") + dateKey + QStringLiteral(" does not decode"));
        start = QDateTime::currentDateTime();
        // Cuts the milliseconds, so a substituted start has whole seconds like a decoded one.
        start.setTime(QTime(start.time().hour(), start.time().minute(), start.time().second()));
    }
    // Read anew for each call, so a changed setting applies from the next call on. A setting of
    // blanks becomes empty by trimming and is then passed over.
    const QStringList prefixes = {ReadSetting(QStringLiteral("FILTERINGCODE1")).trimmed(),
                                  ReadSetting(QStringLiteral("FILTERINGCODE2")).trimmed(),
                                  ReadSetting(QStringLiteral("FILTERINGCODE3")).trimmed()};
    // The name was looked up with the full number; from here on the missed call, the row and the
    // tray menu use the shortened one.
    const QString cut = CutOutsidePrefix(number, prefixes);
    const QString type = CallLogTypeOfCode(callType);
    // Stands before the On/Off test on purpose: a missed call is reported even while the call log
    // is switched off.
    if (type == QLatin1String("MISS") && gMessagingServices)
        gMessagingServices->AddMissedCall(name, cut, coLine, start);
    // The main window's On/Off switch; without a main window the log keeps
    // its default, on.
    if (FormDialbeamMain && !FormDialbeamMain->dxBarCallLogOn->isChecked())
        return;

    vplat::Dataset* ds = ClientDataSetCallLog;
    if (!ds->IsEmpty())
        ds->First();
    vplat::Record r = ds->NewRecord();
    r.SetAsString(QStringLiteral("CALL_TYPE"), type);
    r.SetAsDateTime(QStringLiteral("DATE_TIME"), start);
    r.SetAsString(QStringLiteral("NAME"), name);
    r.SetAsString(kPhoneNumber, cut);
    r.SetAsString(QStringLiteral("DURATION"), CallLogDuration(duration));
    r.SetAsString(kCoLine, coLine);
    // After a failed insert the tray menu and the row count are as before, so both following steps
    // are left out.
    if (ds->Insert(r) == vplat::kNoBookmark) {
        AddTrace(QStringLiteral("Exeption => Call Log Exeption"));
        return;
    }
    // Must run before the cap is applied, because it sorts the model by date again. With a sort by
    // name still in force, the last row would not be the oldest.
    RebuildRecentCallMenu();
    // One row goes per added call: the oldest one, the grid's last.
    if (ds->RecordCount() > kRowCap) {
        // At 1001 rows the row at index 1000 goes and 1000 remain. A table that starts out larger,
        // say 1200 rows, does not shrink to the cap but stays at its size.
        const int last = DataSourceCallLog->rowCount() - 1;
        if (!ds->Delete(DataSourceCallLog->BookmarkAt(last)))
            AddTrace(QStringLiteral("Exeption => Call Log Exeption"));
    }
}

void TFormToolbarWin::RebuildRecentCallMenu()
{
    // A header click's sort lasts until the next call; before the grid is
    // built the model alone is sorted, as the grid would sort it.
    if (cxGridCallLogView)
        cxGridCallLogView->sortByColumn(kDateColumn, Qt::DescendingOrder);
    else
        DataSourceCallLog->sort(kDateColumn, Qt::DescendingOrder);
    // The sort above comes before this test because AddCallLog relies on it even without a main
    // window.
    if (!FormDialbeamMain)
        return;
    // The menu is filled from scratch each time; without clearing, the earlier items would appear
    // again.
    FormDialbeamMain->ClearTrayRecentCalls();
    const int n = std::min(DataSourceCallLog->rowCount(), kRecentItems);
    for (int i = 0; i < n; ++i) {
        const vplat::RowView row = ClientDataSetCallLog->Row(DataSourceCallLog->BookmarkAt(i));
        const QString number = row.FieldByName(kPhoneNumber).AsString();
        // The item carries the number and line themselves, not a bookmark, so it does not depend
        // on the row still being there.
        TCallLogInfo info{number, row.FieldByName(kCoLine).AsString()};
        QAction* a
            = FormDialbeamMain->AddTrayRecentCall(row.FieldByName(QStringLiteral("NAME")).AsString()
                                                      + QStringLiteral(" (") + number + QLatin1Char(')'),
                                                  info);
        const int image = CallLogTypeImage(row.FieldByName(QStringLiteral("CALL_TYPE")).AsString());
        // A type outside the four known ones gives -1, and the item then has no icon.
        if (image >= 0)
            a->setIcon(QIcon(contacts::CallTypePicture(image)));
    }
}

// ---------------------------------------------------------------------------
// The rows the user works on

vplat::Bookmark TFormToolbarWin::CallLogFocused() const
{
    // The grid pointer is null until the page is built, so even this const lookup builds it first.
    EnsureBuilt();
    return contacts::FocusedRow(cxGridCallLogView, DataSourceCallLog);
}

std::vector<vplat::Bookmark> TFormToolbarWin::CallLogSelection() const
{
    EnsureBuilt();
    return contacts::SelectedRows(cxGridCallLogView, DataSourceCallLog);
}

void TFormToolbarWin::DialCallLogRow(vplat::Bookmark b)
{
    // Reached when no row is focused or a row index has no bookmark; nothing is dialled then.
    if (b == vplat::kNoBookmark)
        return;
    const vplat::RowView row = ClientDataSetCallLog->Row(b);
    contacts::DialRow(row.FieldByName(kPhoneNumber).AsString(), row.FieldByName(kCoLine).AsString(), true);
}

void TFormToolbarWin::btnCL_makecallClick()
{
    EnsureBuilt();
    if (DataSourceCallLog->rowCount() == 0)
        return;
    DialCallLogRow(CallLogFocused());
}

void TFormToolbarWin::cxGridCallLogViewCellDblClick(int row)
{
    EnsureBuilt();
    DialCallLogRow(DataSourceCallLog->BookmarkAt(row));
}

void TFormToolbarWin::btnCL_NewClick()
{
    EnsureBuilt();
    ClearCallerNameCache();
    TFormDetailInfo* editor = CreateContactEditor(this);
    // New editors fall in a cascade from the last one still open.
    if (LastEditorHandle)
        editor->move(LastEditorHandle->x() + 10, LastEditorHandle->y() + 27);
    else
        editor->move(x() + 100, y() + 50);
    // The next editor opens 10 right and 27 below this one. The handle is a QPointer and turns
    // null when the editor is destroyed, and the cascade then starts again at the window's own
    // offset.
    LastEditorHandle = editor;
    // Starts from an empty record; the focused call's number is put in afterwards, and without a
    // focused row the editor just stays blank.
    editor->SetContactData(this, DETAIL_INFO(), 0);
    editor->show();
    const vplat::Bookmark b = CallLogFocused();
    if (b != vplat::kNoBookmark) {
        // The number arrives as the log stored it, without the outside prefix, and goes into the
        // office field; the caller's name is not carried over.
        editor->EditOfficeTel1->setText(ClientDataSetCallLog->Row(b).FieldByName(kPhoneNumber).AsString());
        editor->EditOfficeTel1->update();
    }
}

void TFormToolbarWin::btnCL_DeleteClick()
{
    EnsureBuilt();
    if (!AskYesNo(QStringLiteral("confirm_delete_selected_list")))
        return;
    // Read after the question is answered, so what is deleted is the selection at that moment. An
    // empty selection deletes nothing and leaves no trace.
    const std::vector<vplat::Bookmark> rows = CallLogSelection();
    if (!rows.empty() && !ClientDataSetCallLog->Delete(rows))
        AddTrace(QStringLiteral("Call Log: delete failed: ") + ClientDataSetCallLog->LastError());
}

void TFormToolbarWin::btnCL_DeleteAllClick()
{
    EnsureBuilt();
    if (!AskYesNo(QStringLiteral("confirm_delete_all_list")))
        return;
    // An empty table is left alone, so the trace line appears only for a real failure; the user
    // gets no message in either case.
    if (!ClientDataSetCallLog->IsEmpty() && !ClientDataSetCallLog->EmptyDataSet())
        AddTrace(QStringLiteral("Call Log: delete failed: ") + ClientDataSetCallLog->LastError());
}
