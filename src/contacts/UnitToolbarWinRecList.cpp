// The contacts window's recordings page: one row per call recording, added
// by AddRecList; a small player (play, pause, stop, next, previous, the
// counter and the progress bar), a spoken comment put in front of a
// recording, a text comment, dialling the other party, the voice e-mail and
// deleting rows with their files (inside the recordings folder only).
#include "contacts/HistoryGrid.h"
#include "contacts/UnitToolbarWin.h"

#include "contacts/ContactPictures.h"
#include "contacts/UnitTextComment.h"
#include "core/Udebug.h"
#include "core/UnitCommonProc.h"
#include "core/UnitEventSession.h"
#include "core/UnitGlobals.h"
#include "core/UnitLanguage.h"
#include "media/UnitCallRecording.h"
#include "media/WavPlayer.h"
#include "ui/DatasetModel.h"
#include "ui/SkinPalette.h"
#include "ui/WidgetFactory.h"
#include "ui/zwImageBtn.h"

#include <QAction>
#include <QDir>
#include <QFileInfo>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPainter>
#include <QTableView>
#include <QTimer>
#include <cmath>

namespace {

// These sizes are the page's geometry in pixels. The two panels take 31 + 50 = 81 of the page's
// height and the grid gets the rest.
constexpr int kPanelHeight = 31;
constexpr int kPlayBoxHeight = 50;
constexpr int kButtonWidth = 38;
constexpr int kButtonHeight = 22;
// The x positions used while building assume a page of this width. LayoutRecListPage turns them
// into distances from the right edge, so a changed position there needs the same change here.
constexpr int kDesignedPageWidth = 407;
constexpr int kTrackWidth = 320;
// The knob's width is taken off the track before a value is scaled, so that at full value the knob
// still ends on the track: 320 - 25 = 295 pixels of travel.
constexpr int kKnobWidth = 25;
constexpr int kCapWidth = 2;
constexpr int kTrackLeft = 10;
constexpr int kTrackTop = 38;

const QString kPath = QStringLiteral("PATH");
const QString kPhoneNumber = QStringLiteral("PHONE_NUMBER");
const QString kCoLine = QStringLiteral("COLINE");
const QString kFileName = QStringLiteral("FILE_NAME");

// The order of these rows is the column order of the grid. kWhoColumn, kDateColumn and the two
// hidden columns 6 and 7 are positions in this table, so moving or inserting a row means changing
// them too.
constexpr contacts::THistoryColumn kRecListColumns[] = {
    {"RLExtType", "WHO", "", "", 24},
    {"RLDateTime", "DATE_TIME", "column_date_time", "Date & Time", 132},
    {"RLExtentionNum", "CALLEE_EXT", "column_owner_ext", "EXT.", 36},
    {"RLName", "NAME", "column_name", "Name", 84},
    {"RLPhoneNumber", "PHONE_NUMBER", "column_phone_number", "Phone Number", 70},
    {"RLFileName", "FILE_NAME", "rec_list_text_comment", "File name", 70},
    {"RLFilePath", "PATH", "rec_list_file_path", "FilePath", 60},
    {"RLCoLine", "COLINE", "", "CoLine", 50},
};
constexpr int kWhoColumn = 0;
constexpr int kDateColumn = 1;

// The player's glyphs: 1 play, 2 pause, 3 stop, 4 next, 5 previous.
skin::GlyphPainter PlayerGlyph(int tag)
{
    // The painter runs after PlayerGlyph has returned, so the tag is captured by value.
    return [tag](QPainter& p, const QRectF& r, const QColor& ink) {
        // Glyphs scale with half the shorter side: a rectangle of 30 by 22 gives s = 11, and the
        // shapes are laid out around the centre in fractions of it.
        const qreal s = std::min(r.width(), r.height()) * 0.5;
        const QPointF c = r.center();
        p.setPen(Qt::NoPen);
        p.setBrush(ink);
        auto triangle = [&p](QPointF at, qreal h, bool right) {
            // The sign of d turns the triangle round: the tip lies at +d/2, which is to the right
            // for a positive d and to the left for a negative one.
            const qreal d = right ? h * 0.8 : -h * 0.8;
            p.drawPolygon(QPolygonF(
                {at + QPointF(-d / 2, -h / 2), at + QPointF(d / 2, 0), at + QPointF(-d / 2, h / 2)}));
        };
        switch (tag) {
        case 1:
            triangle(c, s, true);
            break;
        case 2:
            p.drawRect(QRectF(c.x() - s * 0.4, c.y() - s / 2, s * 0.28, s));
            p.drawRect(QRectF(c.x() + s * 0.12, c.y() - s / 2, s * 0.28, s));
            break;
        case 3:
            p.drawRect(QRectF(c.x() - s * 0.4, c.y() - s * 0.4, s * 0.8, s * 0.8));
            break;
        // Tags 4 and 5 share this branch, and a tag other than 4 is drawn as "previous". The bar
        // covers 0.30 s to 0.44 s right of the centre for "next" and the mirrored range on the
        // left for "previous".
        default: {
            const bool next = tag == 4;
            triangle(c - QPointF(next ? s * 0.15 : -s * 0.15, 0), s, next);
            const qreal bar = next ? c.x() + s * 0.3 : c.x() - s * 0.44;
            p.drawRect(QRectF(bar, c.y() - s / 2, s * 0.14, s));
            break;
        }
        }
    };
}

// WHO's pictures: a head (mine) and a head beside a second one (other).
QPixmap OwnerPicture(const QString& who)
{
    // The text must match exactly what RecordingOwnerKind writes; any other value gives a null
    // pixmap, so the cell has no picture.
    const bool mine = who == QLatin1String("mine");
    if (!mine && who != QLatin1String("other"))
        return QPixmap();
    QPixmap pm(16, 16);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(mine ? skin::kAccent : skin::kInkMuted);
    p.drawEllipse(QPointF(8, 5), 3, 3);
    p.drawRoundedRect(QRectF(3, 9, 10, 6), 3, 3);
    if (!mine) {
        p.setBrush(skin::kAccent);
        p.drawEllipse(QPointF(13, 4), 2, 2);
    }
    return pm;
}

// A strip of one colour (the progress bar's parts).
QLabel* Strip(QWidget* parent, const char* name, const QRect& r, const QColor& colour)
{
    QLabel* l = ui::Make<QLabel>(parent, name, r);
    // A label without this flag does not paint its palette's window colour, and the strip would be
    // invisible.
    l->setAutoFillBackground(true);
    QPalette pal = l->palette();
    pal.setColor(QPalette::Window, colour);
    l->setPalette(pal);
    return l;
}

void SetStripColour(QLabel* l, const QColor& colour)
{
    // palette() gives a read-only reference, so a copy is changed and set again; setPalette also
    // brings the repaint.
    QPalette pal = l->palette();
    pal.setColor(QPalette::Window, colour);
    l->setPalette(pal);
}

const QColor kPlayFill = skin::kAccent;
const QColor kRecordFill = skin::kInkAlert;
// The comment lamp: idle, idle under the mouse, recording, recording under
// the mouse.
const QColor kLamp[4] = {skin::kInkDisabled, skin::kInkMuted, skin::kInkAlert, QColor(0xff, 0x50, 0x50)};

} // namespace

// An empty owner counts as mine. With my number "101", the owners "" and "101" give "mine" and
// "102" gives "other". OwnerPicture relies on these two words.
QString RecordingOwnerKind(const QString& owner, const QString& myNumber)
{
    return owner.isEmpty() || owner == myNumber ? QStringLiteral("mine") : QStringLiteral("other");
}

// Canonical paths have symbolic links and ".." resolved, so a path such as "rec/../other/a.wav" is
// judged by where it really leads. A file or folder that does not exist has an empty canonical
// path and gives false.
bool IsInsideFolder(const QString& path, const QString& folder)
{
    const QString file = QFileInfo(path).canonicalFilePath();
    const QString dir = QFileInfo(folder).canonicalFilePath();
    // The added slash keeps a sibling with the same beginning out: "/data/rec2/a.wav" starts with
    // "/data/rec" but not with "/data/rec/". The folder itself does not count as inside either.
    return !file.isEmpty() && !dir.isEmpty() && file.startsWith(dir + QLatin1Char('/'));
}

// Both parts are padded to two digits, so 7 and 5 give "07:05". The width is a minimum: 100
// minutes show as "100:05".
QString PlayCounterText(int minutes, int seconds)
{
    return QStringLiteral("%1:%2")
        .arg(minutes, 2, 10, QLatin1Char('0'))
        .arg(seconds, 2, 10, QLatin1Char('0'));
}

// Scales a value to the width of the filled part, rounded to the nearest pixel. With 320, 25, 100
// and 40 it is 295 / 100 * 40 = 118. A total below 1 gives -1, which tells SetPlayProgress to
// leave the bar alone. The value is not clamped, so callers keep it between 0 and the total.
int ProgressFill(int trackWidth, int knobWidth, int total, int value)
{
    if (total < 1)
        return -1;
    return int(std::lround(double(trackWidth - knobWidth) / total * value));
}

// ---------------------------------------------------------------------------
// The page

void TFormToolbarWin::BuildRecListData()
{
    DataSourceRecList
        = contacts::MakeHistoryModel(ClientDataSetRecList, kRecListColumns, this, "DataSourceRecList");
}

// Builds the widgets, the popup menu and the timers, then sets the starting state. The captions
// given here are defaults until ApplyRecListLanguage replaces most of them.
void TFormToolbarWin::BuildRecListPage()
{
    QWidget* page = cxTabSheetRecList;
    PanelRecListTop
        = ui::Make<QWidget>(page, "PanelRecListTop", QRect(0, 0, kDesignedPageWidth, kPanelHeight));
    ui::StyleClient(PanelRecListTop, skin::kPanelBack);
    auto button = [this](const char* name, int x, const skin::GlyphPainter& glyph) {
        return ui::MakeImageButton(PanelRecListTop, name, QRect(x, 5, kButtonWidth, kButtonHeight), glyph);
    };
    btnRL_Delete = button("btnRL_Delete", 2, contacts::DeleteGlyph());
    btnRL_DeleteAll = button("btnRL_DeleteAll", 44, contacts::DeleteAllGlyph());
    btnRL_Email = button("btnRL_Email", 320, contacts::MailGlyph());
    btnRL_MakeCall = button("btnRL_MakeCall", 364, contacts::CallGlyph());
    btnRL_Delete->OnClick = [this] { btnRL_DeleteClick(); };
    btnRL_DeleteAll->OnClick = [this] { btnRL_DeleteAllClick(); };
    btnRL_Email->OnClick = [this] { btnRL_EmailClick(); };
    btnRL_MakeCall->OnClick = [this] { btnRL_MakeCallClick(); };

    QTableView* v
        = contacts::MakeHistoryGrid(page, "cxGridRecListDBTableView", DataSourceRecList, kRecListColumns);
    cxGridRecListDBTableView = v;
    contacts::ShowIconColumn(v, kWhoColumn, &OwnerPicture);
    // Columns 6 and 7 are PATH and COLINE. They are hidden only in the grid; playing, deleting and
    // dialling still read both fields from the dataset.
    v->setColumnHidden(6, true);
    v->setColumnHidden(7, true);
    // The newest recording comes first.
    v->sortByColumn(kDateColumn, Qt::DescendingOrder);
    connect(v, &QTableView::doubleClicked, this,
            [this](const QModelIndex& i) { cxGridRecListDBTableViewCellDblClick(i.row()); });
    contacts::OnDeleteKey(v, [this] { btnRL_DeleteClick(); });
    contacts::OnResize(page, [this] { LayoutRecListPage(); });

    QMenu* m = new QMenu(this);
    m->setObjectName("dxBarPopupMenuRecList");
    dxBarPopupMenuRecList = m;
    // Menu entries use the same handlers as the buttons where both exist, so the checks inside a
    // handler hold for either way in.
    auto item = [this, m](const char* name, const char* caption, void (TFormToolbarWin::*handler)()) {
        QAction* a = m->addAction(QString::fromLatin1(caption));
        a->setObjectName(QLatin1String(name));
        connect(a, &QAction::triggered, this, handler);
        return a;
    };
    dxBarRecListlCall = item("dxBarRecListlCall", "Make A Call", &TFormToolbarWin::btnRL_MakeCallClick);
    dxBarRecListVoiceMail = item("dxBarRecListVoiceMail", "Voice Email", &TFormToolbarWin::btnRL_EmailClick);
    dxBarRecListTextComment
        = item("dxBarRecListTextComment", "Text Comment", &TFormToolbarWin::dxBarRecListTextCommentClick);
    m->addSeparator();
    dxBarRecListDel = item("dxBarRecListDel", "Delete", &TFormToolbarWin::btnRL_DeleteClick);
    dxBarRecListDelAll = item("dxBarRecListDelAll", "Delete All", &TFormToolbarWin::btnRL_DeleteAllClick);
    contacts::OnContextMenu(v, m);

    // The player box at the bottom.
    PanelPlayBox = ui::Make<QWidget>(page, "PanelPlayBox", QRect(0, 0, kDesignedPageWidth, kPlayBoxHeight));
    ui::StyleClient(PanelPlayBox, skin::kPanelBack);
    // The tag picks the glyph and is also the command passed to btnMediaClick, so the numbers
    // here, in PlayerGlyph and in that switch must agree.
    auto player = [this](const char* name, int x, int tag) {
        TzwImageBtn* b = ui::MakeImageButton(PanelPlayBox, name, QRect(x, 6, 30, 22), PlayerGlyph(tag));
        b->setProperty("Tag", tag);
        b->OnClick = [this, tag] { btnMediaClick(tag); };
        return b;
    };
    btnPrev = player("btnPrev", 8, 5);
    btnPlay = player("btnPlay", 42, 1);
    // Pause sits exactly on top of play. One of the two is visible at a time, and ShowPlayButton
    // swaps them.
    btnPause = player("btnPause", 42, 2);
    btnPause->hide();
    btnStop = player("btnStop", 76, 3);
    btnNext = player("btnNext", 110, 4);
    cxLabelTimeMinSec
        = ui::MakeLabel(PanelPlayBox, "cxLabelTimeMinSec", QStringLiteral("00:00"), QRect(150, 8, 48, 18));
    ImageMediaBg
        = Strip(PanelPlayBox, "ImageMediaBg", QRect(kTrackLeft, kTrackTop, kTrackWidth, 3), skin::kFrameLine);
    // The strips overlap, and a later sibling is painted above an earlier one: first the track,
    // then the filled parts, and the knob on top.
    Image1 = Strip(PanelPlayBox, "Image1", QRect(kTrackLeft, kTrackTop, kCapWidth, 3), kPlayFill);
    ImageMediaLeft = Strip(PanelPlayBox, "ImageMediaLeft", QRect(kTrackLeft, kTrackTop, 0, 3), kPlayFill);
    ImageMediaTab = Strip(PanelPlayBox, "ImageMediaTab",
                          QRect(kTrackLeft - kCapWidth, kTrackTop - 4, kKnobWidth, 10), skin::kAccentDark);
    cxLabelComment = ui::MakeLabel(PanelPlayBox, "cxLabelComment", QStringLiteral("Comment"),
                                   QRect(kDesignedPageWidth - 86, 8, 62, 18));
    cxLabelComment->setCursor(Qt::PointingHandCursor);
    cxLabelComment->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    ImageCmtLigth
        = Strip(PanelPlayBox, "ImageCmtLigth", QRect(kDesignedPageWidth - 20, 11, 12, 12), kLamp[0]);
    new contacts::TClickHook(cxLabelComment, [this](int event) {
        // 0 click, 1 enter or up, 2 leave, 3 down.
        if (event == 0) {
            cxLabelCommentClick(true);
            return;
        }
        const bool over = event == 1 || event == 3;
        // The index is 2 while a comment is being recorded, plus 1 while the mouse is over the
        // label: recording with the button down gives kLamp[3], idle after a leave gives kLamp[0].
        SetStripColour(ImageCmtLigth, kLamp[(CommentState == 1 ? 2 : 0) + (over ? 1 : 0)]);
    });

    MediaPlayer1 = new TWavPlayer(this);
    MediaPlayer1->setObjectName("MediaPlayer1");
    auto timer = [this](const char* name, int ms, void (TFormToolbarWin::*handler)()) {
        auto* t = new QTimer(this);
        t->setObjectName(QLatin1String(name));
        t->setInterval(ms);
        connect(t, &QTimer::timeout, this, handler);
        return t;
    };
    // The timers are created stopped. TimerMedia looks for the end of the playback twice a second,
    // TimerSecCounter drives the mm:ss text, and TimerReadingProg moves the bar ten times a
    // second.
    TimerMedia = timer("TimerMedia", 500, &TFormToolbarWin::TimerMediaTimer);
    TimerSecCounter = timer("TimerSecCounter", 1000, &TFormToolbarWin::TimerSecCounterTimer);
    TimerReadingProg = timer("TimerReadingProg", 100, &TFormToolbarWin::TimerReadingProgTimer);
    // Fires once, 50 ms after it is started at the end of a comment, and overwrites whatever
    // colour the label's mouse events left on the lamp.
    TimerRecoverComment = new QTimer(this);
    TimerRecoverComment->setObjectName("TimerRecoverComment");
    TimerRecoverComment->setInterval(50);
    TimerRecoverComment->setSingleShot(true);
    connect(TimerRecoverComment, &QTimer::timeout, this, [this] { SetStripColour(ImageCmtLigth, kLamp[0]); });

    // Nothing has been opened yet, so the first PlayRecordFile must go through Open.
    MediaReopen = true;
    MediaPlaying = false;
    // SetPlayProgress and the layout touch the strips, the delete buttons and the delete menu
    // entries, so both calls stay after the creation of all of them.
    SetPlayProgress(100, 0);
    LayoutRecListPage();
}

// Runs on each resize of the page. The e-mail, call and comment controls keep their distance to
// the right edge: at a width of 500 the e-mail button goes to 500 - (407 - 320) = 413. The
// player's buttons and the track stay at the left with a fixed size.
void TFormToolbarWin::LayoutRecListPage()
{
    const int w = cxTabSheetRecList->width();
    const int h = cxTabSheetRecList->height();
    PanelRecListTop->setGeometry(0, 0, w, kPanelHeight);
    btnRL_Email->move(w - (kDesignedPageWidth - 320), 5);
    btnRL_MakeCall->move(w - (kDesignedPageWidth - 364), 5);
    PanelPlayBox->setGeometry(0, h - kPlayBoxHeight, w, kPlayBoxHeight);
    cxLabelComment->move(w - 86, 8);
    ImageCmtLigth->move(w - 20, 11);
    cxGridRecListDBTableView->setGeometry(0, kPanelHeight, w, h - kPanelHeight - kPlayBoxHeight);
}

// Sets the texts that depend on the language; it needs both the page and its model to exist.
void TFormToolbarWin::ApplyRecListLanguage()
{
    auto t = [](const char* key) { return GetText(QString::fromLatin1(key)); };
    btnRL_MakeCall->setToolTip(t("com_make_a_call"));
    btnRL_Email->setToolTip(t("com_send_to_email"));
    btnRL_Delete->setToolTip(t("com_delete"));
    btnRL_DeleteAll->setToolTip(t("com_delete_all"));
    dxBarRecListlCall->setText(t("com_make_a_call"));
    dxBarRecListVoiceMail->setText(t("com_send_to_email"));
    dxBarRecListTextComment->setText(t("rec_list_text_comment"));
    dxBarRecListDel->setText(t("com_delete"));
    dxBarRecListDelAll->setText(t("com_delete_all"));
    cxLabelComment->setText(t("rec_list_description"));
    contacts::ApplyColumnCaptions(DataSourceRecList, kRecListColumns);
}

// ---------------------------------------------------------------------------
// Adding a recording

void TFormToolbarWin::AddRecList(const QString& ownerExt, const QString& name, const QString& number,
                                 const QString& fileName, const QString& path, const QString& coLine)
{
    vplat::Dataset* ds = ClientDataSetRecList;
    // A recording can arrive before the list has been opened, so the dataset is opened on demand.
    if (!ds->IsOpen())
        OpenRecList();
    if (!ds->IsEmpty())
        ds->First();
    vplat::Record r = ds->NewRecord();
    // The owner kind is worked out once and stored as text, so a later change of gMyNumber leaves
    // existing rows as they are.
    r.SetAsString(QStringLiteral("WHO"), RecordingOwnerKind(ownerExt, gMyNumber));
    // The row carries the moment it is added; the caller does not pass a time.
    r.SetAsDateTime(QStringLiteral("DATE_TIME"), QDateTime::currentDateTime());
    r.SetAsString(QStringLiteral("CALLEE_EXT"), ownerExt);
    r.SetAsString(QStringLiteral("NAME"), name);
    r.SetAsString(kPhoneNumber, number);
    r.SetAsString(kFileName, fileName);
    r.SetAsString(kPath, path);
    r.SetAsString(kCoLine, coLine);
    // A failed insert is only traced. The caller gets no result, and the recording's file is left
    // where it is.
    if (ds->Insert(r) == vplat::kNoBookmark)
        AddTrace(QStringLiteral("Recordings: the row of ") + path + QStringLiteral(" cannot be written: ")
                 + ds->LastError());
}

// Gives the one row that dialling, e-mail and the text comment work on, or kNoBookmark, which
// those callers test for. Playing, the spoken comment and deleting use RecListSelection instead.
vplat::Bookmark TFormToolbarWin::RecListFocused() const
{
    EnsureBuilt();
    return contacts::FocusedRow(cxGridRecListDBTableView, DataSourceRecList);
}

std::vector<vplat::Bookmark> TFormToolbarWin::RecListSelection() const
{
    EnsureBuilt();
    return contacts::SelectedRows(cxGridRecListDBTableView, DataSourceRecList);
}

// ---------------------------------------------------------------------------
// The player

void TFormToolbarWin::ShowPlayButton(bool play)
{
    btnPlay->setVisible(play);
    btnPause->setVisible(!play);
}

// Setting MediaReopen makes the next PlayRecordFile open its file again even if the path is the
// same. This runs before files are deleted and around the recording of a comment, when the file
// behind a path may be changed or gone.
void TFormToolbarWin::CloseMediaPlayer()
{
    MediaPlayer1->Close();
    MediaReopen = true;
}

// Entry point of the five player buttons. Clicks are ignored while a comment is being recorded or
// the list is empty, and exactly one row must be selected, for pause and stop as well.
void TFormToolbarWin::btnMediaClick(int tag)
{
    EnsureBuilt();
    if (CommentState == 1 || DataSourceRecList->rowCount() == 0)
        return;
    const std::vector<vplat::Bookmark> selected = RecListSelection();
    if (selected.size() != 1) {
        ShowMsg(GetText(QStringLiteral("error_select_record_item")), QString(), 2);
        return;
    }
    const QString path = ClientDataSetRecList->Row(selected[0]).FieldByName(kPath).AsString();
    MediaPlaying = true;
    // The recording of a comment leaves the bar in the recording colour, so it is set back here.
    SetStripColour(ImageMediaLeft, kPlayFill);
    switch (tag) {
    case 1:
        if (!QFileInfo::exists(path))
            ShowMsg(GetText(QStringLiteral("error_file_not_found")), QString(), 2);
        else
            PlayRecordFile(path);
        break;
    case 2:
        PauseRecordPlay();
        break;
    case 3:
        StopRecordPlay();
        SetPlayCounterState(0);
        MediaPlaying = false;
        break;
    case 4:
    case 5: {
        // The last row has no next and the first no previous: nothing moves.
        const int row = DataSourceRecList->RowOf(selected[0]) + (tag == 4 ? 1 : -1);
        if (row < 0 || row >= DataSourceRecList->rowCount())
            break;
        // The selection moves along with the playback. ClearAndSelect leaves exactly one selected
        // row, which the next click on a player button requires.
        cxGridRecListDBTableView->selectionModel()->setCurrentIndex(
            DataSourceRecList->index(row, kDateColumn),
            QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
        const QString next
            = ClientDataSetRecList->Row(DataSourceRecList->BookmarkAt(row)).FieldByName(kPath).AsString();
        if (!QFileInfo::exists(next))
            ShowMsg(GetText(QStringLiteral("error_file_not_found")), QString(), 2);
        else
            PlayRecordFile(next);
        break;
    }
    default:
        break;
    }
}

// Starts a file or resumes it. The file is opened only if a reopen was asked for, the path differs
// or the player is not open; otherwise the open file is used, which lets a paused one go on from
// its position.
void TFormToolbarWin::PlayRecordFile(const QString& path)
{
    EnsureBuilt();
    if (MediaReopen || MediaPlayer1->FileName() != path || !MediaPlayer1->IsOpen()) {
        MediaPlayer1->SetFileName(path);
        if (!MediaPlayer1->Open()) {
            AddTrace(QStringLiteral("Recordings: ") + path + QStringLiteral(" cannot be played: ")
                     + MediaPlayer1->LastError());
            // A file that cannot be opened must not count as playing, or the spoken comment would
            // be refused with the "stop first" message.
            MediaPlaying = false;
            return;
        }
        // Started with the opened file and not stopped by a pause, so it also sees the end of a
        // playback that was resumed.
        TimerMedia->start();
        MediaReopen = false;
    }
    // A paused file continues with its counter as it stands. In any other mode the playback begins
    // anew: counter at 00:00, length read again, position at the start.
    if (MediaPlayer1->Mode() == TWavPlayerMode::Paused) {
        SetPlayCounterState(3);
        MediaPlayer1->Play();
    } else {
        SetPlayCounterState(1);
        // TimerReadingProgTimer divides by this length and gives up when it is 0, so it has to be
        // set before that timer's first tick.
        MediaLength = MediaPlayer1->Length();
        MediaPlayer1->Rewind();
        MediaPlayer1->Play();
    }
    TimerReadingProg->start();
    ShowPlayButton(false);
}

// Holds the counter and the bar where they are and leaves the file open, so that PlayRecordFile
// can resume it.
void TFormToolbarWin::PauseRecordPlay()
{
    EnsureBuilt();
    SetPlayCounterState(2);
    MediaPlayer1->Pause();
    ShowPlayButton(true);
    TimerReadingProg->stop();
}

// The counter and the bar are not reset here; btnMediaClick does that with SetPlayCounterState(0)
// right after.
void TFormToolbarWin::StopRecordPlay()
{
    EnsureBuilt();
    MediaPlayer1->Rewind();
    ShowPlayButton(true);
    TimerReadingProg->stop();
}

// State 0 stops and clears the counter and the bar, 1 starts from 00:00, 2 holds the time, and 3
// goes on from the held time. State 0 reaches the delete controls too, through SetPlayProgress, so
// a caller that ends a comment must clear CommentState first.
void TFormToolbarWin::SetPlayCounterState(int state)
{
    EnsureBuilt();
    switch (state) {
    case 0:
        TimerSecCounter->stop();
        CounterMinutes = CounterSeconds = 0;
        cxLabelTimeMinSec->setText(PlayCounterText(0, 0));
        SetPlayProgress(100, 0);
        break;
    case 1:
        CounterMinutes = CounterSeconds = 0;
        cxLabelTimeMinSec->setText(PlayCounterText(0, 0));
        TimerSecCounter->start();
        break;
    case 2:
        TimerSecCounter->stop();
        break;
    case 3:
        TimerSecCounter->start();
        break;
    default:
        break;
    }
}

// Counts its own ticks and does not ask the player for its position, which is why it also serves
// the recording of a comment. After 12:59 comes 13:00.
void TFormToolbarWin::TimerSecCounterTimer()
{
    EnsureBuilt();
    if (CounterSeconds == 59) {
        CounterSeconds = 0;
        ++CounterMinutes;
    } else {
        ++CounterSeconds;
    }
    cxLabelTimeMinSec->setText(PlayCounterText(CounterMinutes, CounterSeconds));
    // A comment's bar fills once a minute.
    if (CommentState == 1)
        SetPlayProgress(60, CounterSeconds);
}

void TFormToolbarWin::TimerReadingProgTimer()
{
    EnsureBuilt();
    // Without a length no percentage can be computed, and the division below would be by zero. The
    // timers and the counter are shut down instead.
    if (MediaLength == 0) {
        TimerReadingProg->stop();
        TimerMedia->stop();
        SetPlayCounterState(0);
        return;
    }
    // The product is formed in 64 bits, since a position above 21474836 times 100 does not fit a
    // 32-bit int. The division drops the fraction: position 45500 of 90000 gives 50.
    int percent = int(qint64(MediaPlayer1->Position()) * 100 / MediaLength);
    if (percent >= 100) {
        percent = 100;
        TimerReadingProg->stop();
    }
    SetPlayProgress(100, percent);
}

// Acts only when the mode has changed since the last tick, so the clean-up for a stopped player
// runs once per stop and not twice a second.
void TFormToolbarWin::TimerMediaTimer()
{
    EnsureBuilt();
    const int mode = int(MediaPlayer1->Mode());
    if (mode == LastMediaMode)
        return;
    LastMediaMode = mode;
    if (MediaPlayer1->Mode() != TWavPlayerMode::Stopped)
        return;
    // The end of the playback.
    MediaPlaying = false;
    MediaPlayer1->Rewind();
    ShowPlayButton(true);
    SetPlayCounterState(0);
    TimerReadingProg->stop();
    // This comes after SetPlayCounterState(0), which sets the bar to zero; the other way round the
    // bar would not stay full at the end of a playback.
    SetPlayProgress(100, 100);
}

// Draws the bar for a value out of a total: 100 for playback in percent, 60 for the seconds of a
// comment. For 40 of 100 the fill is 118 pixels and the knob goes to 10 + 118 - 2 = 126. A total
// below 1 changes nothing.
void TFormToolbarWin::SetPlayProgress(int total, int value)
{
    EnsureBuilt();
    const int fill = ProgressFill(kTrackWidth, kKnobWidth, total, value);
    if (fill < 0)
        return;
    ProgressTotal = total;
    ProgressValue = value;
    ImageMediaLeft->resize(fill, ImageMediaLeft->height());
    ImageMediaTab->move(ImageMediaLeft->x() + fill - kCapWidth, ImageMediaTab->y());
    // Deleting is possible only with the bar at zero and no comment being recorded. This is
    // decided anew on each move of the bar, so it overrides an earlier SetDeleteControlsEnabled.
    SetDeleteControlsEnabled(value == 0 && CommentState == 0);
}

// The buttons and the menu entries are switched together, because both lead to the same handlers.
void TFormToolbarWin::SetDeleteControlsEnabled(bool enabled)
{
    btnRL_Delete->SetEnabled(enabled);
    btnRL_DeleteAll->SetEnabled(enabled);
    dxBarRecListDel->setEnabled(enabled);
    dxBarRecListDelAll->setEnabled(enabled);
}

// Locks the page while a comment is recorded. The disabled grid matters most: cxLabelCommentClick
// reads the selected row again when the comment ends, and a selection moved by the user would lead
// it to another file.
void TFormToolbarWin::SetRecListControlsEnabled(bool enabled)
{
    cxGridRecListDBTableView->setEnabled(enabled);
    for (TzwImageBtn* b : {btnPlay, btnPause, btnStop, btnNext, btnPrev, btnRL_MakeCall, btnRL_Email})
        b->SetEnabled(enabled);
    SetDeleteControlsEnabled(enabled);
}

// ---------------------------------------------------------------------------
// The spoken comment

void TFormToolbarWin::cxLabelCommentClick(bool withSender)
{
    EnsureBuilt();
    const std::vector<vplat::Bookmark> selected = RecListSelection();
    if (selected.empty())
        return;
    const QString path = ClientDataSetRecList->Row(selected[0]).FieldByName(kPath).AsString();
    if (CommentState == 0) {
        if (!withSender)
            return;
        // Nothing has been changed up to here, so each refusal can simply return: a running
        // playback, the speaker in use, or a missing file.
        if (MediaPlaying) {
            ShowMsg(GetText(QStringLiteral("error_stop_first")), QString(), 2);
            return;
        }
        if (gSpeakerOn) {
            ShowMsg(GetText(QStringLiteral("error_not_support_with_busy")), QString(), 2);
            return;
        }
        if (!QFileInfo::exists(path)) {
            ShowMsg(GetText(QStringLiteral("error_file_not_found")), QString(), 2);
            return;
        }
        CloseMediaPlayer();
        SetStripColour(ImageMediaLeft, kRecordFill);
        StartCommentRecording();
        // The counter started next shares its tick with playback, and TimerSecCounterTimer moves
        // the bar only while this is 1.
        CommentState = 1;
        SetPlayCounterState(1);
        SetRecListControlsEnabled(false);
        SetStripColour(ImageCmtLigth, kLamp[2]);
        return;
    }
    CloseMediaPlayer();
    StopMicRecording();
    // Cleared before the counter is reset, because SetPlayProgress keeps the delete controls
    // disabled as long as a comment is marked as running.
    CommentState = 0;
    SetPlayCounterState(0);
    SetPlayProgress(60, 0);
    SetRecListControlsEnabled(true);
    SetStripColour(ImageCmtLigth, kLamp[0]);
    bool keep = false;
    if (withSender) {
        // The comment is kept only on the answer 1. Without gPhoneWindowServices no question can
        // be asked, and it is dropped.
        keep = gPhoneWindowServices
            && gPhoneWindowServices->ExecuteMessageDlg(GetText(QStringLiteral("com_confirm")),
                                                       GetText(QStringLiteral("confirm_comment_save_ok")), 0,
                                                       true, 1, 1)
                == 1;
        TimerRecoverComment->start();
    }
    // The comment goes in front only through a complete new file; "_Head.wav"
    // goes in every case.
    FinishCommentRecording(path, keep);
}

// ---------------------------------------------------------------------------
// Text comment, dialling, e-mail

void TFormToolbarWin::dxBarRecListTextCommentClick()
{
    EnsureBuilt();
    if (!ClientDataSetRecList->IsOpen())
        OpenRecList();
    const vplat::Bookmark b = RecListFocused();
    if (b == vplat::kNoBookmark)
        return;
    TFormTextComment dialog(this);
    dialog.EditTextComment->setText(ClientDataSetRecList->Row(b).FieldByName(kFileName).AsString());
    if (dialog.exec() != 1)
        return;
    // The whole record is fetched, one field is changed and all of it is posted back, so the other
    // fields keep their values. The text is trimmed: "  call back " is stored as "call back", and
    // blanks alone become an empty comment.
    vplat::Record r = ClientDataSetRecList->RecordAt(b);
    r.SetAsString(kFileName, dialog.EditTextComment->text().trimmed());
    if (!ClientDataSetRecList->Post(b, r))
        AddTrace(QStringLiteral("Recordings: the comment cannot be written: ")
                 + ClientDataSetRecList->LastError());
}

// Dials the focused row's number together with its stored COLINE, which the grid does not show.
void TFormToolbarWin::btnRL_MakeCallClick()
{
    EnsureBuilt();
    const vplat::Bookmark b = RecListFocused();
    if (b == vplat::kNoBookmark)
        return;
    const vplat::RowView row = ClientDataSetRecList->Row(b);
    contacts::DialRow(row.FieldByName(kPhoneNumber).AsString(), row.FieldByName(kCoLine).AsString(), false);
}

// Works on the row that was double-clicked, not on the focused one, and does nothing if that row
// has no number.
void TFormToolbarWin::cxGridRecListDBTableViewCellDblClick(int row)
{
    EnsureBuilt();
    const vplat::RowView r = ClientDataSetRecList->Row(DataSourceRecList->BookmarkAt(row));
    const QString number = r.FieldByName(kPhoneNumber).AsString();
    if (!number.isEmpty())
        contacts::DialRow(number, r.FieldByName(kCoLine).AsString(), false);
}

// Puts the focused row's details into the body, one "caption   : value" line each, joined by CR
// LF. The text comment goes both into the body and to SendEmail on its own; the last argument is
// the recording's path.
void TFormToolbarWin::btnRL_EmailClick()
{
    EnsureBuilt();
    const vplat::Bookmark b = RecListFocused();
    if (b == vplat::kNoBookmark)
        return;
    const vplat::RowView row = ClientDataSetRecList->Row(b);
    const QString comment = row.FieldByName(kFileName).AsString();
    auto line = [](const char* key, const QString& value) {
        return GetText(QString::fromLatin1(key)) + QStringLiteral("   : ") + value;
    };
    const QString body = QStringList{line("com_date", row.FieldByName("DATE_TIME").AsString()),
                                     line("column_name", row.FieldByName("NAME").AsString()),
                                     line("column_phone_number", row.FieldByName(kPhoneNumber).AsString()),
                                     line("rec_list_text_comment", comment)}
                             .join(QStringLiteral("\r\n"));
    SendEmail(QString(), GetText(QStringLiteral("recorded_list")), body, comment,
              row.FieldByName(kPath).AsString());
}

// ---------------------------------------------------------------------------
// Deleting

void TFormToolbarWin::DeleteRecordingFile(const QString& path)
{
    if (path.isEmpty() || !QFileInfo::exists(path))
        return;
    // A row names its file; only the recordings folder's files are ours to delete.
    if (!IsInsideFolder(path, QFileInfo(RecordingFolderFile(QStringLiteral("x"))).absolutePath())) {
        AddTrace(QStringLiteral("Recordings: ") + path
                 + QStringLiteral(" lies outside the recordings folder; kept"));
        return;
    }
    if (!QFile::remove(path))
        AddTrace(QStringLiteral("Recordings: ") + path + QStringLiteral(" cannot be deleted"));
}

// The files go before the rows, because the path is stored in the row and could not be read
// afterwards. The player is closed first, as one of the files may be open in it.
void TFormToolbarWin::btnRL_DeleteClick()
{
    EnsureBuilt();
    if (!AskYesNo(QStringLiteral("confirm_delete_selected_list")))
        return;
    CloseMediaPlayer();
    // The bookmarks are collected once, before anything is removed, and serve both the loop and
    // the Delete call. With nothing selected neither does any work.
    const std::vector<vplat::Bookmark> rows = RecListSelection();
    for (vplat::Bookmark b : rows)
        DeleteRecordingFile(ClientDataSetRecList->Row(b).FieldByName(kPath).AsString());
    if (!rows.empty() && !ClientDataSetRecList->Delete(rows))
        AddTrace(QStringLiteral("Recordings: delete failed: ") + ClientDataSetRecList->LastError());
}

// Follows the same order as btnRL_DeleteClick but takes its rows from the dataset itself, so the
// selection plays no part.
void TFormToolbarWin::btnRL_DeleteAllClick()
{
    EnsureBuilt();
    if (!AskYesNo(QStringLiteral("confirm_delete_all_list")))
        return;
    CloseMediaPlayer();
    const std::vector<vplat::Bookmark> rows = ClientDataSetRecList->Bookmarks();
    for (vplat::Bookmark b : rows)
        DeleteRecordingFile(ClientDataSetRecList->Row(b).FieldByName(kPath).AsString());
    if (!rows.empty() && !ClientDataSetRecList->Delete(rows))
        AddTrace(QStringLiteral("Recordings: delete failed: ") + ClientDataSetRecList->LastError());
}
