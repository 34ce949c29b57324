// The fixed-line SMS window's Received page: the table of received
// fixed-line SMS, its grid (newest first), reading, delete, reply and call
// back.
#include "messaging/UnitFixedLineSMS.h"

#include "core/Services.h"
#include "core/Udebug.h"
#include "core/UnitBtnEvent.h"
#include "core/UnitCommonProc.h"
#include "core/UnitGlobals.h"
#include "core/UnitLanguage.h"
#include "core/UnitRegister.h"
#include "messaging/UnitLeftSlider.h"
#include "ui/DatasetModel.h"
#include "ui/PhoneGlyphs.h"
#include "ui/SkinPictures.h"
#include "ui/zwImageBtn.h"

#include <QDir>
#include <QFileInfo>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QPlainTextEdit>
#include <QStyledItemDelegate>
#include <QTableView>
#include <set>

namespace {
// Holds "new" when a message is filed and "read" once RowRead has shown it.
constexpr char kNewRead[] = "NEW_READ";
constexpr char kContent[] = "CONTENT";
constexpr char kNumber[] = "NUMBER";
// Columns of the received grid (the target list has columns of its own).
enum ReceivedColumn { kReadCol, kDateCol, kNameCol, kNumberCol, kContentCol };
// More than the 50 characters a stored number can have, so nothing is lost from a number out of
// the table.
constexpr int kCallBackMax = 100;

// The read column shows its picture, not its text: "new" a closed
// envelope, "read" an open one.
class ReadPictureDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    void paint(QPainter* p, const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        QStyleOptionViewItem o = option;
        initStyleOption(&o, index);
        // Only the exact text "new" gives the closed envelope; an empty or other value is drawn as
        // read.
        const bool unread = o.text == QLatin1String("new");
        o.text.clear();
        QStyledItemDelegate::paint(p, o, index);
        const QRectF r = QRectF(option.rect).adjusted(5, 4, -5, -4);
        // The envelope is 14 by 10 around the middle of the cell. In a cell of 24 by 20 at the
        // origin the middle is (12, 10), so it spans (5, 5) to (19, 15). The flap of a new message
        // then dips to (12, 11), and the fold of a read one rises from the bottom corners to (12,
        // 9).
        const QRectF env(r.center().x() - 7, r.center().y() - 5, 14, 10);
        // The view uses the same painter for other cells, so pen, brush and render hint must be
        // put back afterwards.
        p->save();
        p->setRenderHint(QPainter::Antialiasing);
        p->setPen(QPen(skin::kInk, 1));
        p->setBrush(unread ? QColor(0xf5, 0xc5, 0x42) : QColor(0xff, 0xff, 0xff));
        p->drawRect(env);
        if (unread)
            p->drawPolyline(
                QPolygonF({env.topLeft(), QPointF(env.center().x(), env.center().y() + 1), env.topRight()}));
        else
            p->drawPolyline(QPolygonF(
                {env.bottomLeft(), QPointF(env.center().x(), env.center().y() - 1), env.bottomRight()}));
        p->restore();
    }
};

// Reads exactly count digits at a fixed place and writes value only on success. A text that ends
// too early gives a shorter part and fails. The check of each character is needed because toInt
// alone would also accept a sign or leading blanks, such as "+5" or " 5".
bool FixedDigits(const QString& text, int from, int count, int& value)
{
    const QString part = text.mid(from, count);
    if (part.size() != count)
        return false;
    for (const QChar c : part)
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return false;
    value = part.toInt();
    return true;
}
} // namespace

vplat::FieldList MsgFixedSMSFields()
{
    using namespace vplat;
    // The lengths of 50 for name and number match the cuts in AddReceivedFixedSMS; the content is
    // a memo field and is not cut there.
    return {StringField("NEW_READ", 10), DateTimeField("DATE_TIME"), StringField("NAME", 50),
            StringField("NUMBER", 50), MemoField("CONTENT")};
}

QDateTime ParseMessageDate(const QString& text)
{
    int month = 0, day = 0, year = 0, hour = 0, minute = 0;
    // The month is read at 0, the day at 3, the year at 6, the hour at 11 and the minute at 14.
    // The characters between them are not checked, and text after the minute is ignored.
    if (!FixedDigits(text, 0, 2, month) || !FixedDigits(text, 3, 2, day) || !FixedDigits(text, 6, 4, year)
        || !FixedDigits(text, 11, 2, hour) || !FixedDigits(text, 14, 2, minute))
        return QDateTime();
    const QDate d(year, month, day);
    const QTime t(hour, minute, 0);
    // Digits alone are not enough: month 13, day 31 in a month of 30 days or hour 24 gets this far
    // and is turned down here.
    if (!d.isValid() || !t.isValid())
        return QDateTime();
    return QDateTime(d, t);
}

// Builds the grid over the table the constructor has opened, with the buttons above and the
// message text below. It runs from Build, after the page widget has been made.
void TFormFixedLineSMS::BuildReceivePage()
{
    QWidget* p = cxTabSheetRev;
    // Each button is 28 wide and sits 32 further right, so they start at 8, 40, 72 and 104.
    const QRect first(8, 4, 28, 22);
    btnFixedSMSCall = ui::MakeImageButton(p, "btnFixedSMSCall", first,
                                          skin::HandsetGlyph(QColor(0x2e, 0x9e, 0x44), false));
    btnFixedSMSReply = ui::MakeImageButton(p, "btnFixedSMSReply", first.translated(32, 0), skin::SmsGlyph());
    btnFixedSMS_Delete
        = ui::MakeImageButton(p, "btnFixedSMS_Delete", first.translated(64, 0), skin::CloseGlyph());
    btnFixedSMS_DeleteAll = ui::MakeImageButton(p, "btnFixedSMS_DeleteAll", first.translated(96, 0),
                                                skin::TextGlyph(QStringLiteral("All")));
    btnFixedSMSCall->OnClick = [this] { btnFixedSMSCallClick(); };
    btnFixedSMSReply->OnClick = [this] { btnFixedSMSReplyClick(); };
    btnFixedSMS_Delete->OnClick = [this] { btnFixedSMS_DeleteClick(); };
    btnFixedSMS_DeleteAll->OnClick = [this] { btnFixedSMS_DeleteAllClick(); };

    // The order of these columns must be that of ReceivedColumn, since widths, captions, sorting
    // and the delegate go by those numbers.
    DataSourceMsgFixedSMS = new vui::DatasetModel(ClientDataSetMsgFixedSMS,
                                                  {{"ColumnFixedSMSRead", kNewRead, QString()},
                                                   {"ColumnFixedSMSDateTime", "DATE_TIME", "Date & Time"},
                                                   {"ColumnFixedSMSName", "NAME", "Name"},
                                                   {"ColumnFixedSMSNumber", kNumber, "Phone number"},
                                                   {"ColumnFixedSMSContent", kContent, QString()}},
                                                  this);
    cxGridDBTableViewFixedSMS = ui::Make<QTableView>(p, "cxGridDBTableViewFixedSMS", QRect(8, 30, 332, 116));
    QTableView* v = cxGridDBTableViewFixedSMS;
    v->setModel(DataSourceMsgFixedSMS);
    v->setFont(skin::Font(skin::kTextPixelSize));
    v->setSelectionBehavior(QAbstractItemView::SelectRows);
    v->setSelectionMode(QAbstractItemView::ExtendedSelection);
    v->setEditTriggers(QAbstractItemView::NoEditTriggers);
    v->verticalHeader()->hide();
    v->verticalHeader()->setDefaultSectionSize(20);
    v->setItemDelegateForColumn(kReadCol, new ReadPictureDelegate(v));
    v->setColumnWidth(kReadCol, 24);
    v->setColumnWidth(kDateCol, 134);
    v->setColumnWidth(kNameCol, 72);
    v->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The three fixed columns take 24 + 134 + 72 = 230 of the 332 pixels. The number column is the
    // last one visible, as the content is hidden, and fills the rest.
    v->horizontalHeader()->setStretchLastSection(true);
    v->setColumnHidden(kContentCol, true);
    v->horizontalHeader()->setSortIndicatorShown(true);
    v->setSortingEnabled(true);
    // Must come before the selection of row 0 below, so that the row chosen is the newest message.
    v->sortByColumn(kDateCol, Qt::DescendingOrder);
    v->installEventFilter(this);
    v->viewport()->installEventFilter(this);
    // A double click delivers a clicked signal first, so the message is marked as read and shown
    // before the call goes out.
    connect(v, &QTableView::clicked, this, [this](const QModelIndex&) { RowRead(); });
    connect(v, &QTableView::doubleClicked, this, [this](const QModelIndex&) { btnFixedSMSCallClick(); });
    // Selecting by code sends no clicked signal, so RowRead does not run and the newest message
    // keeps its unread mark.
    if (DataSourceMsgFixedSMS->rowCount() > 0)
        v->selectRow(0);

    LabelSMSContent = ui::MakeLabel(p, "LabelSMSContent", QString(), QRect(8, 150, 200, 18));
    MemoSMSContent = MakeMemo(p, "MemoSMSContent", QRect(8, 168, 332, 60));
    MemoSMSContent->setReadOnly(true);
    MemoSMSContent->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
}

// Opens the table file or creates it, making its folder first. The answer is false only if the
// table in memory fails as well.
bool TFormFixedLineSMS::OpenReceivedTable()
{
    vplat::Dataset* ds = ClientDataSetMsgFixedSMS;
    ds->Close();
    const QString name = AppFile(QString::fromLatin1(kMsgFixedSMSFile));
    QDir().mkpath(QFileInfo(name).absolutePath());
    if (ds->OpenOrCreate(name, MsgFixedSMSFields()))
        return true;
    // Never overwritten: an unreadable file stays as it is and the page
    // works on an empty table in memory for this run.
    AddTrace(QStringLiteral("Database: ") + name + QStringLiteral(" cannot be opened: ") + ds->LastError());
    return ds->CreateInMemory(MsgFixedSMSFields());
}

// The read and content columns keep their empty captions: one shows a picture, the other is
// hidden. Needs the model, so ApplyLanguage builds the window before calling.
void TFormFixedLineSMS::ApplyReceivedCaptions()
{
    DataSourceMsgFixedSMS->SetCaption(kDateCol, GetText("column_date_time"));
    DataSourceMsgFixedSMS->SetCaption(kNameCol, GetText("column_name"));
    DataSourceMsgFixedSMS->SetCaption(kNumberCol, GetText("column_phone_number"));
}

// Files a received message as unread and tells the user. True means it is in the table; false
// means that the date could not be read or the insert failed, both of which are traced. Filing
// needs no controls, so it also works before the window has been built.
bool TFormFixedLineSMS::AddReceivedFixedSMS(const QString& date, const QString& name, const QString& number,
                                            const QString& text)
{
    const QDateTime when = ParseMessageDate(date);
    if (!when.isValid()) {
        AddTrace(QStringLiteral("Fixed SMS: date text \"") + date
                 + QStringLiteral("\" is no date; not filed"));
        return false;
    }
    vplat::Dataset* ds = ClientDataSetMsgFixedSMS;
    if (!ds->IsEmpty())
        ds->First();
    vplat::Record r = ds->NewRecord();
    r.SetAsString(QString::fromLatin1(kNewRead), QStringLiteral("new"));
    r.SetAsDateTime(QStringLiteral("DATE_TIME"), when);
    // Cut to the length of the field; a name of 60 characters keeps its first 50.
    r.SetAsString(QStringLiteral("NAME"), name.left(50));
    r.SetAsString(QString::fromLatin1(kNumber), number.left(50));
    r.SetAsString(QString::fromLatin1(kContent), text);
    if (ds->Insert(r) == vplat::kNoBookmark) {
        AddTrace(QStringLiteral("Fixed SMS: the message could not be filed: ") + ds->LastError());
        return false;
    }
    // Here the page itself comes to the front and takes the place of the notice.
    if (gSystemType == 5) {
        ShowReceivedPage();
        return true;
    }
    // One notice at a time: while it is open further messages are only filed.
    const QString notice = GetText("info_fixed_sms_received");
    // Without the phone window's services there is no way to ask for an open notice, so it is
    // shown.
    if (!gPhoneWindowServices || !gPhoneWindowServices->MessageBoxOpen(notice))
        ShowMsg(notice, QString(), 0, 0, false, 1);
    return true;
}

// The message under the grid's cursor, which may differ from the selection. The model turns the
// grid row into a bookmark, because the sorted grid does not follow the order of the table.
// Callers must have built the window.
vplat::Bookmark TFormFixedLineSMS::FocusedRow() const
{
    const QModelIndex i = cxGridDBTableViewFixedSMS->currentIndex();
    return i.isValid() ? DataSourceMsgFixedSMS->BookmarkAt(i.row()) : vplat::kNoBookmark;
}

std::vector<vplat::Bookmark> TFormFixedLineSMS::SelectedRows() const
{
    // Rows with any selected cell (the hidden content column is never
    // selected, so whole-row selections would miss every row).
    std::set<int> rows;
    // The list has one entry per selected cell, so a row turns up several times; the set keeps it
    // once and puts the rows in grid order. Cells in rows 3 and 1 give 1, 3.
    for (const QModelIndex& i : cxGridDBTableViewFixedSMS->selectionModel()->selectedIndexes())
        rows.insert(i.row());
    std::vector<vplat::Bookmark> out;
    for (const int row : rows)
        out.push_back(DataSourceMsgFixedSMS->BookmarkAt(row));
    return out;
}

void TFormFixedLineSMS::ShowContentOf(vplat::Bookmark row)
{
    // No row, or a bookmark whose record is gone, empties the text field, so the text of a deleted
    // message does not stay on show.
    if (row == vplat::kNoBookmark || !ClientDataSetMsgFixedSMS->BookmarkValid(row)) {
        MemoSMSContent->clear();
        return;
    }
    MemoSMSContent->setPlainText(
        ClientDataSetMsgFixedSMS->Row(row).FieldByName(QString::fromLatin1(kContent)).AsString());
}

// Runs on a click or an arrow key: marks the focused message as read and shows its text.
void TFormFixedLineSMS::RowRead()
{
    EnsureBuilt();
    const vplat::Bookmark b = FocusedRow();
    if (b == vplat::kNoBookmark)
        return;
    vplat::Dataset* ds = ClientDataSetMsgFixedSMS;
    // Written only on the first reading, so moving through messages already read does not touch
    // the table.
    if (ds->Row(b).FieldByName(QString::fromLatin1(kNewRead)).AsString() != QLatin1String("read")) {
        // The whole record is fetched and one field changed, so the other fields go back as they
        // were.
        vplat::Record r = ds->RecordAt(b);
        r.SetAsString(QString::fromLatin1(kNewRead), QStringLiteral("read"));
        if (!ds->Post(b, r))
            AddTrace(QStringLiteral("Fixed SMS: the read mark could not be stored: ") + ds->LastError());
    }
    // Shown even if the mark could not be stored. The bookmark still names the same message should
    // the new mark move its row in the sorted grid.
    ShowContentOf(b);
}

// Reacts to the release of the key because the grid moves its cursor on the press; by now
// FocusedRow gives the new row. The answer is false even when handled, so the grid still gets the
// key.
bool TFormFixedLineSMS::ReceivedGridEvent(QObject* watched, QEvent* e)
{
    if (watched != cxGridDBTableViewFixedSMS || e->type() != QEvent::KeyRelease)
        return false;
    const int key = static_cast<QKeyEvent*>(e)->key();
    if (key == Qt::Key_Up || key == Qt::Key_Down)
        RowRead();
    return false;
}

void TFormFixedLineSMS::btnFixedSMS_DeleteClick()
{
    EnsureBuilt();
    vplat::Dataset* ds = ClientDataSetMsgFixedSMS;
    // Bookmarks are collected before anything is deleted, as grid rows shift when records go.
    const std::vector<vplat::Bookmark> rows = SelectedRows();
    if (ds->IsEmpty() || rows.empty())
        return;
    if (!ds->Delete(rows))
        AddTrace(QStringLiteral("Fixed SMS: delete failed: ") + ds->LastError());
    // Shows the message the cursor has landed on, or nothing if the grid is empty. It does not go
    // through RowRead, so that message is not marked as read.
    ShowContentOf(FocusedRow());
}

void TFormFixedLineSMS::btnFixedSMS_DeleteAllClick()
{
    EnsureBuilt();
    vplat::Dataset* ds = ClientDataSetMsgFixedSMS;
    std::vector<vplat::Bookmark> all;
    // Gathers what the grid lists and deletes it in one call; an empty grid skips the call.
    for (int row = 0; row < DataSourceMsgFixedSMS->rowCount(); ++row)
        all.push_back(DataSourceMsgFixedSMS->BookmarkAt(row));
    if (!all.empty() && !ds->Delete(all))
        AddTrace(QStringLiteral("Fixed SMS: delete failed: ") + ds->LastError());
    MemoSMSContent->clear();
}

// Makes the senders of the selected messages targets and turns to the Sending page. Two messages
// from one number give one target, since AddTargetRow skips duplicates. The page changes even if
// nothing was added.
void TFormFixedLineSMS::btnFixedSMSReplyClick()
{
    EnsureBuilt();
    for (const vplat::Bookmark b : SelectedRows()) {
        const QString number
            = ClientDataSetMsgFixedSMS->Row(b).FieldByName(QString::fromLatin1(kNumber)).AsString();
        if (!number.isEmpty())
            AddFixedSMSTarget(number);
    }
    ShowPage(0);
}

void TFormFixedLineSMS::btnFixedSMSCallClick()
{
    EnsureBuilt();
    // Calls the focused message only, however many are selected. A message without a number starts
    // no call.
    const vplat::Bookmark b = FocusedRow();
    if (b == vplat::kNoBookmark)
        return;
    const QString number
        = ClientDataSetMsgFixedSMS->Row(b).FieldByName(QString::fromLatin1(kNumber)).AsString();
    if (!number.isEmpty())
        SendKeyEvent(kBtnModeDialKeys, 0, CallBackNumber(number), 1, kBtnKindPlain, 0, QString());
}

// With area code 030 and country code 49, "03012345" loses "030" and becomes "+49 12345". With
// neither set, the number comes back unchanged. The blank after the country code is also what
// NumberToDigits looks for when it removes the code again.
QString TFormFixedLineSMS::CallBackNumber(const QString& dialled)
{
    QString number = dialled;
    const QString area = ReadSetting(QStringLiteral("MYAREACODE"));
    if (!area.isEmpty() && number.startsWith(area))
        number = number.mid(area.size(), kCallBackMax);
    const QString country = ReadSetting(QStringLiteral("MYCOUNTRYCODE"));
    if (!country.isEmpty())
        number = QLatin1Char('+') + country + QLatin1Char(' ') + number;
    return number;
}
