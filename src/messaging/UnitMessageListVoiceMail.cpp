// The inbox's voice-mail page: the station list and its counts, the list
// rebuilt from the backed-up voice files, playback through the program's
// player, local and PBX delete, the backup through the backup helper.
#include "messaging/UnitMessageList.h"

#include "contacts/ContactPictures.h"
#include "contacts/HistoryGrid.h"
#include "contacts/UnitToolbarWin.h"
#include "core/Udebug.h"
#include "core/UnitBtnEvent.h"
#include "core/UnitCallerName.h"
#include "core/UnitCommonProc.h"
#include "core/UnitEventSession.h"
#include "core/UnitLanguage.h"
#include "core/UnitRequests.h"
#include "core/UnitSessionTimer.h"
#include "media/UnitConvertJov.h"
#include "media/WavPlayer.h"
#include "messaging/MessageTables.h"
#include "messaging/UnitVoiceMail.h"
#include "ui/DatasetModel.h"
#include "ui/SkinPalette.h"
#include "ui/SkinPictures.h"
#include "ui/WidgetFactory.h"
#include "ui/zwImageBtn.h"
#include "ui/zwToolbarBtn.h"

#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPainter>
#include <QStackedWidget>
#include <QTableView>

namespace {

// Keeps a table of the selected station's recordings in step with the backup folder and drives a
// small player over it. SetVoiceMailCount stores a station's count in its combo box item; a new
// count or another station empties the table and reads the folder again. A play button takes the
// focused row's path, converts that voice file to a WAV beside it and opens the WAV, after which
// timers move the clock and the bar and notice the end. Playing links the two halves: no rebuild
// runs while it is set, and RefreshAfterPlay makes up for one that SetVoiceMailCount asked for
// meanwhile.
constexpr contacts::THistoryColumn kVMColumns[] = {
    {"ColumnVMRead", "NEW_READ", "", "", 24},
    {"ColumnVMDateTime", "DATE_TIME", "column_date_time", "Date & Time", 134},
    {"ColumnVMName", "NAME", "column_name", "Name", 74},
    {"ColumnVMNumber", "NUMBER", "column_phone_number", "Phone number", 72},
    {"ColumnVMFileName", "FILENAME", "column_file_name", "File name", 80},
    {"ColumnVMPath", "PATH", "", "Path", 60},
};
// Positions in kVMColumns, counted from 0: they must follow when a column is added or moved, or
// the grid sorts by and hides the wrong ones.
constexpr int kVMDateColumn = 1;
constexpr int kVMPathColumn = 5;
constexpr int kMarkerWidth = 8;
// The item data role that holds a station's count in ComboBoxVMStation; the item's text is the
// station itself, so no second list has to be kept in step.
constexpr int kCountRole = Qt::UserRole + 1;

QString T(const char* key)
{
    return GetText(QString::fromLatin1(key));
}

// At least two digits, never cut: 0 gives "(00)", 7 gives "(07)" and 123 gives "(123)".
QString CountLabel(int count)
{
    return QStringLiteral("(") + QString::asprintf("%.2d", count) + QStringLiteral(")");
}

// A round badge: the own station's voice mail (image 0) in the accent, the
// others' (image 1) in grey.
QPixmap Badge(bool mine)
{
    QPixmap pm(16, 16);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(mine ? skin::kAccent : QColor(0x9a, 0xa3, 0xae));
    p.drawEllipse(QRectF(3, 3, 10, 10));
    return pm;
}

// Turns the NEW_READ text of a row into its badge; a text that is neither mark gets an empty
// picture.
QPixmap OwnerPicture(const QString& state)
{
    // Made at the first call, because a QPixmap needs the running application, and never freed, so
    // no pixmap is destroyed after the application has gone.
    static const QPixmap* pictures = new QPixmap[2]{Badge(true), Badge(false)};
    if (state == QLatin1String(kMsgMine))
        return pictures[0];
    if (state == QLatin1String(kMsgOther))
        return pictures[1];
    return QPixmap();
}

QPixmap Fill(const QColor& c)
{
    QPixmap pm(4, 8);
    pm.fill(c);
    return pm;
}

QString FieldOf(const vplat::Dataset* ds, vplat::Bookmark b, const char* field)
{
    return ds->Row(b).FieldByName(QString::fromLatin1(field)).AsString();
}

} // namespace

QString TFormMessageList::BackupFolder()
{
    return AppFile(QStringLiteral("\\JOVBackup"));
}

// Creates the controls, then the player and its timers, and connects the list's signals last. The
// model comes before the grid that shows it, and ClientDataSetMsgVM must exist by then.
void TFormMessageList::BuildVoiceMailPage()
{
    QWidget* page = cxTabVM;
    ComboBoxVMStation = ui::Make<QComboBox>(page, "ComboBoxVMStation", QRect(0, 3, 96, 22));
    LabelCurrentStaVMNumber
        = ui::MakeLabel(page, "LabelCurrentStaVMNumber", CountLabel(0), QRect(100, 3, 36, 22));
    btnBackupStart
        = ui::MakeToolbarButton(page, "btnBackupStart", QRect(140, 2, 100, 24), QStringLiteral("Backup"));
    btnRemoveSystem
        = ui::MakeToolbarButton(page, "btnRemoveSystem", QRect(244, 2, 100, 24), QStringLiteral("Delete"));
    auto button = [page](const char* name, int x, int y, const skin::GlyphPainter& g) {
        return ui::MakeImageButton(page, name, QRect(x, y, 26, 24), g);
    };
    btnVMCall = button("btnVMCall", 0, 30, contacts::CallGlyph());
    btnVMRefresh = button("btnVMRefresh", 28, 30, skin::TextGlyph(QStringLiteral("\u21bb")));
    btnVM_Delete = button("btnVM_Delete", 56, 30, contacts::DeleteGlyph());
    btnVM_DeleteAll = button("btnVM_DeleteAll", 84, 30, contacts::DeleteAllGlyph());

    DataSourceVM = contacts::MakeHistoryModel(ClientDataSetMsgVM, kVMColumns, this, "DataSourceVM");
    cxGridDBTableViewVM = contacts::MakeHistoryGrid(page, "cxGridDBTableViewVM", DataSourceVM, kVMColumns);
    cxGridDBTableViewVM->setSelectionMode(QAbstractItemView::SingleSelection);
    contacts::ShowIconColumn(cxGridDBTableViewVM, 0, &OwnerPicture);
    // Hidden from the user but still filled: play and delete read the file's path from the row's
    // PATH field.
    cxGridDBTableViewVM->setColumnHidden(kVMPathColumn, true);
    cxGridDBTableViewVM->sortByColumn(kVMDateColumn, Qt::DescendingOrder);

    // The play row is made at y 0 with its final x; LayoutVoiceMailPage moves it to the foot of
    // the page.
    btnPrev = button("btnPrev", 0, 0, skin::TextGlyph(QStringLiteral("\u00ab")));
    btnPlay = button("btnPlay", 28, 0, skin::TextGlyph(QStringLiteral("\u25b6")));
    btnStop = button("btnStop", 56, 0, skin::TextGlyph(QStringLiteral("\u25a0")));
    btnNext = button("btnNext", 84, 0, skin::TextGlyph(QStringLiteral("\u00bb")));
    // The tags are what PlayControlClick switches on, so both places must change together.
    btnPlay->setProperty("tag", 1);
    btnStop->setProperty("tag", 3);
    btnNext->setProperty("tag", 4);
    btnPrev->setProperty("tag", 5);
    for (TzwImageBtn* b : {btnPlay, btnStop, btnNext, btnPrev})
        b->OnClick = [this, b] { PlayControlClick(b->property("tag").toInt()); };
    ImageMediaBg = ui::MakeImage(page, "ImageMediaBg", Fill(QColor(0xc8, 0xcc, 0xd2)), QRect());
    ImageMediaLeft = ui::MakeImage(page, "ImageMediaLeft", Fill(QColor(0x9a, 0xa3, 0xae)), QRect());
    ImageMediaTab = ui::MakeImage(page, "ImageMediaTab", Fill(skin::kAccentDark), QRect());
    cxLabelTimeMinSec = ui::MakeLabel(page, "cxLabelTimeMinSec", QStringLiteral("00:00"), QRect());

    MediaPlayer1 = new TWavPlayer(this);
    MediaPlayer1->setObjectName("MediaPlayer1");
    // Three rates for three jobs: twice a second for the player's mode, once a second for the
    // clock, ten times a second for the progress bar.
    TimerMedia = new TSessionTimer(QStringLiteral("TimerMedia"), 500, [this] { TimerMediaTimer(); });
    TimerSecCounter
        = new TSessionTimer(QStringLiteral("TimerSecCounter"), 1000, [this] { TimerSecCounterTimer(); });
    TimerReadingProg
        = new TSessionTimer(QStringLiteral("TimerReadingProg"), 100, [this] { TimerReadingProgTimer(); });

    // Connected after the label, the grid and the player exist, since RebuildVoiceMailList uses
    // all of them.
    connect(ComboBoxVMStation, &QComboBox::currentIndexChanged, this, [this] { RebuildVoiceMailList(); });
    btnBackupStart->OnClick = [this] { btnBackupStartClick(); };
    btnRemoveSystem->OnClick = [this] { btnRemoveSystemClick(); };
    btnVMCall->OnClick = [this] { btnVMCallClick(); };
    btnVMRefresh->OnClick = [this] { RebuildVoiceMailList(); };
    btnVM_Delete->OnClick = [this] { btnVM_DeleteClick(); };
    btnVM_DeleteAll->OnClick = [this] { btnVM_DeleteAllClick(); };
    connect(cxGridDBTableViewVM, &QTableView::doubleClicked, this, [this] { VMDoubleClick(); });
    contacts::OnDeleteKey(cxGridDBTableViewVM, [this] { btnVM_DeleteClick(); });
}

// Fits the page to the page control's size. At 400 by 300 the play row lies at y 272, the grid
// runs from 58 to 268, the track from x 122 to 346 and the clock starts at 354.
void TFormMessageList::LayoutVoiceMailPage()
{
    const int pw = cxPageControlMsgList->width();
    const int ph = cxPageControlMsgList->height();
    const int playY = ph - 28;
    cxGridDBTableViewVM->setGeometry(0, 58, pw, playY - 62);
    for (TzwImageBtn* b : {btnPrev, btnPlay, btnStop, btnNext})
        b->move(b->x(), playY);
    ImageMediaBg->setGeometry(122, playY + 8, pw - 122 - 54, 8);
    cxLabelTimeMinSec->setGeometry(pw - 46, playY + 2, 46, 20);
    // The filled part and the marker are derived from the track's geometry, so they are placed
    // again for the last percent once the track has moved.
    DrawProgress(LastPercent);
}

void TFormMessageList::ApplyVoiceMailLanguage()
{
    btnBackupStart->SetCaption(T("jov_msg_backup"));
    btnRemoveSystem->SetCaption(T("jov_msg_delete"));
    contacts::ApplyColumnCaptions(DataSourceVM, kVMColumns);
}

// ---------------------------------------------------------------------------
// Stations and the list

std::vector<TVMInfo> TFormMessageList::Stations() const
{
    std::vector<TVMInfo> v;
    if (!ComboBoxVMStation)
        return v; // not built: no station was ever listed
    for (int i = 0; i < ComboBoxVMStation->count(); ++i)
        v.push_back({ComboBoxVMStation->itemText(i), ComboBoxVMStation->itemData(i, kCountRole).toInt()});
    return v;
}

// -1 means no station is selected or the page is not built, while 0 is a selected station with no
// messages; callers that need a message test for less than 1.
int TFormMessageList::SelectedCount() const
{
    const int i = ComboBoxVMStation ? ComboBoxVMStation->currentIndex() : -1;
    return i < 0 ? -1 : ComboBoxVMStation->itemData(i, kCountRole).toInt();
}

// An unknown station is added, a known one gets its new count, and the list is rebuilt either way.
// An empty station stores nothing and just answers the present sum.
int TFormMessageList::SetVoiceMailCount(const QString& station, int count)
{
    EnsureBuilt();
    if (Playing)
        RefreshAfterPlay = true;
    auto total = [this] {
        int sum = 0;
        for (const TVMInfo& s : Stations())
            sum += s.Count;
        return sum;
    };
    if (station.isEmpty())
        return total();
    const int at = ComboBoxVMStation->findText(station, Qt::MatchExactly);
    if (at >= 0) {
        ComboBoxVMStation->setItemData(at, count, kCountRole);
    } else {
        // Sorted as the list has always been: the new item at its place.
        const QSignalBlocker block(ComboBoxVMStation);
        // Compared as text without regard to case, not as numbers: with 101 and 103 listed, 102
        // goes to position 1, and 1000 would go before 101.
        int pos = 0;
        while (pos < ComboBoxVMStation->count()
               && QString::compare(ComboBoxVMStation->itemText(pos), station, Qt::CaseInsensitive) < 0)
            ++pos;
        ComboBoxVMStation->insertItem(pos, station, QVariant());
        ComboBoxVMStation->setItemData(pos, count, kCountRole);
    }
    const int sum = total();
    RebuildVoiceMailList();
    return sum;
}

// Setting PlayerClosed makes the next PlayVoiceMail open its file again, even under the same name.
// Playing is left as it is; a caller that ends playback must call PlaybackEnded too.
void TFormMessageList::ClosePlayer()
{
    PlayerClosed = true;
    if (MediaPlayer1)
        MediaPlayer1->Close();
}

// Empties the table and fills it from the backup folder with the voice files whose header names
// the selected station. With no station selected the list stays empty and the label shows "(00)".
void TFormMessageList::RebuildVoiceMailList()
{
    EnsureBuilt();
    // A rebuild would close the player and remove the row being played.
    if (Playing)
        return;
    ClosePlayer();
    cxGridDBTableViewVM->setUpdatesEnabled(false);
    ClientDataSetMsgVM->EmptyDataSet();
    LabelCurrentStaVMNumber->setText(CountLabel(0));
    const int count = SelectedCount();
    const QString station = ComboBoxVMStation->currentText();
    if (count >= 0 && !station.isEmpty()) {
        // The label shows the count stored for the station, not the number of files found; the two
        // differ when messages have not been backed up.
        LabelCurrentStaVMNumber->setText(CountLabel(count));
        const QFileInfoList files = QDir(BackupFolder()).entryInfoList(QDir::Files, QDir::Name);
        const QString unknown = T("com_unknown");
        for (const QFileInfo& f : files) {
            // Testing the end of the name in upper case takes ".pcm" as well and leaves out the
            // converted files, whose names end in ".pcm.wav".
            if (!f.fileName().toUpper().endsWith(QLatin1String(".PCM")) || !f.exists())
                continue;
            JOVINFOHEADER h;
            // A file whose header cannot be read is passed over, as is one that belongs to another
            // station's mailbox.
            if (!ReadJovHeader(f.filePath(), h) || h.MailboxStation != station)
                continue;
            // The caller's number wins; without one the calling station stands in for it, and the
            // lookup is told so by its last argument.
            const bool byNumber = !h.CallerNumber.isEmpty();
            const QString number = byNumber ? h.CallerNumber : h.CallerStation;
            QString name;
            name = LookupCallerName(name, number, !byNumber) ? name.trimmed() : unknown;
            AddVoiceMailRow(h.DateTime, name, number, f.fileName(), f.filePath());
        }
    }
    cxGridDBTableViewVM->setUpdatesEnabled(true);
}

// NEW_READ holds no read state here: it marks whether the number equals gMyNumber, and
// OwnerPicture draws the badge from it.
void TFormMessageList::AddVoiceMailRow(const QDateTime& when, const QString& name, const QString& number,
                                       const QString& fileName, const QString& path)
{
    vplat::Record r = ClientDataSetMsgVM->NewRecord();
    r.SetAsString("NEW_READ", QString::fromLatin1(number == gMyNumber ? kMsgMine : kMsgOther));
    r.SetAsDateTime("DATE_TIME", when);
    r.SetAsString("NAME", name);
    r.SetAsString("NUMBER", number);
    r.SetAsString("FILENAME", fileName);
    r.SetAsString("PATH", path);
    InsertAtTop(ClientDataSetMsgVM, r);
}

// ---------------------------------------------------------------------------
// Playback

void TFormMessageList::ResetTimeLabel()
{
    cxLabelTimeMinSec->setText(QStringLiteral("00:00"));
    TimerSecCounter->SetEnabled(false);
    PlayMinutes = 0;
    PlaySeconds = 0;
}

// Works from the focused row, and does nothing, even for stop, when there is none or its voice
// file no longer exists.
void TFormMessageList::PlayControlClick(int tag)
{
    EnsureBuilt();
    const vplat::Bookmark b = contacts::FocusedRow(cxGridDBTableViewVM, DataSourceVM);
    if (DataSourceVM->rowCount() == 0 || b == vplat::kNoBookmark)
        return;
    const QString path = FieldOf(ClientDataSetMsgVM, b, "PATH");
    if (path.isEmpty() || !QFileInfo::exists(path))
        return;
    Playing = true;
    ImageMediaLeft->setPixmap(Fill(skin::kAccent));
    switch (tag) {
    case 1:
        ConvertAndPlay(path);
        break;
    case 3:
        StopPlayback();
        break;
    case 4:
    case 5: {
        // Next is the row below and previous the row above in the grid. With three rows, next on
        // row 2 gives 3 and previous on row 0 gives -1; both are refused and the selection stays.
        const int row = DataSourceVM->RowOf(b) + (tag == 4 ? 1 : -1);
        if (row < 0 || row >= DataSourceVM->rowCount())
            break;
        cxGridDBTableViewVM->selectRow(row);
        const QString next = FieldOf(ClientDataSetMsgVM, DataSourceVM->BookmarkAt(row), "PATH");
        if (!next.isEmpty() && QFileInfo::exists(next))
            ConvertAndPlay(next);
        break;
    }
    default:
        break;
    }
}

// Converts the voice file afresh at each play, into its own name plus ".wav", and plays the result
// only when the converter answers 1.
void TFormMessageList::ConvertAndPlay(const QString& path)
{
    const QString wav = path + QStringLiteral(".wav");
    if (QFileInfo::exists(wav)) {
        // The player may still hold this WAV, and Windows does not normally delete an open file.
        // Closing also makes PlayVoiceMail open the new file although its name is the same.
        ClosePlayer();
        QFile::remove(wav);
    }
    if (dllConvertJov(0, path.toUtf8().constData(), wav.toUtf8().constData(), 0, 133) == 1)
        PlayVoiceMail(wav);
}

// Opens the file when the player is closed or holds another one; otherwise the file already open
// is played with the clock back at 00:00.
void TFormMessageList::PlayVoiceMail(const QString& wavPath)
{
    EnsureBuilt();
    if (PlayerClosed || MediaPlayer1->FileName() != wavPath) {
        MediaPlayer1->SetFileName(wavPath);
        if (!MediaPlayer1->Open())
            AddTrace(QStringLiteral("Voice mail: ") + MediaPlayer1->LastError());
        TimerMedia->SetEnabled(true);
        PlayerClosed = false;
    }
    // The reset comes first because it switches the second counter off; the other way round the
    // clock would stand still.
    ResetTimeLabel();
    TimerSecCounter->SetEnabled(true);
    PlayLength = MediaPlayer1->Length();
    MediaPlayer1->Play();
    TimerReadingProg->SetEnabled(true);
}

// Puts player, clock and bar back to the start. DrawProgress(0) also enables the delete, refresh
// and station controls again. TimerMedia is left running, so a change of mode is still noticed.
void TFormMessageList::StopPlayback()
{
    MediaPlayer1->Rewind();
    TimerReadingProg->SetEnabled(false);
    ResetTimeLabel();
    DrawProgress(0);
    Playing = false;
}

void TFormMessageList::PlaybackEnded()
{
    // StopPlayback must come first: it clears Playing, without which the rebuild below would
    // return at once.
    StopPlayback();
    if (RefreshAfterPlay) {
        RefreshAfterPlay = false;
        RebuildVoiceMailList();
    }
}

// Acts on a change of mode, not on the mode itself: going from playing to stopped ends the
// playback once, and later ticks that still find it stopped do nothing. A stop and restart between
// two ticks goes unseen.
void TFormMessageList::TimerMediaTimer()
{
    EnsureBuilt();
    const TWavPlayerMode mode = MediaPlayer1->Mode();
    const int now = int(mode);
    const bool changed = now != m_lastMode;
    m_lastMode = now;
    // A closed player has stopped as well: rebuilds must not wait for it.
    if (changed && mode != TWavPlayerMode::Playing && mode != TWavPlayerMode::Paused)
        PlaybackEnded();
}

// Counts its own ticks rather than asking the player for its position. After 00:59 the seconds
// return to 0 and the minute goes up, giving 01:00.
void TFormMessageList::TimerSecCounterTimer()
{
    EnsureBuilt();
    if (PlaySeconds >= 59) {
        PlaySeconds = 0;
        ++PlayMinutes;
    } else {
        ++PlaySeconds;
    }
    cxLabelTimeMinSec->setText(QString::asprintf("%.2d", PlayMinutes) + QLatin1Char(':')
                               + QString::asprintf("%.2d", PlaySeconds));
}

void TFormMessageList::TimerReadingProgTimer()
{
    EnsureBuilt();
    // Without a length there is no percentage to work out, and the division below would be by
    // zero.
    if (PlayLength == 0) {
        TimerReadingProg->SetEnabled(false);
        TimerMedia->SetEnabled(false);
        ResetTimeLabel();
        return;
    }
    // Position 1500 of 6000 ms gives 25. The product is taken in 64 bits, since a position above
    // about 21.4 million ms times 100 would overflow an int.
    int p = int(qint64(MediaPlayer1->Position()) * 100 / PlayLength);
    // Held at 100 so that the marker never leaves the track. The bar needs no more ticks; it stays
    // full until StopPlayback draws 0.
    if (p >= 100) {
        p = 100;
        TimerReadingProg->SetEnabled(false);
    }
    DrawProgress(p);
}

void TFormMessageList::SetVoiceMailControlsEnabled(bool on)
{
    btnVM_Delete->SetEnabled(on);
    btnVM_DeleteAll->SetEnabled(on);
    ComboBoxVMStation->setEnabled(on);
    btnVMRefresh->SetEnabled(on);
    // The PBX delete also waits for the backup. DrawProgress(0) comes here on a mere resize too,
    // which would otherwise enable the button in the middle of a backup.
    btnRemoveSystem->SetEnabled(on && !m_backupRunning);
}

// Places the filled part and the marker, and locks the page's controls while the percent is not 0.
// The percent is kept in LastPercent for the next layout.
void TFormMessageList::DrawProgress(int percent)
{
    EnsureBuilt();
    LastPercent = percent;
    const QRect track = ImageMediaBg->geometry();
    // Multiplied before the division, so a narrow track still moves.
    const int fill = (track.width() - kMarkerWidth) * percent / 100;
    ImageMediaLeft->setGeometry(track.x(), track.y(), fill, track.height());
    ImageMediaTab->setGeometry(track.x() + fill, track.y() - 3, kMarkerWidth, track.height() + 6);
    if (percent != 0) {
        // The delete button stands for the whole group: once it is off, later ticks need not
        // disable the controls again.
        if (btnVM_Delete->isEnabled())
            SetVoiceMailControlsEnabled(false);
    } else {
        SetVoiceMailControlsEnabled(true);
    }
}

// ---------------------------------------------------------------------------
// Backup and delete

void TFormMessageList::btnBackupStartClick()
{
    EnsureBuilt();
    const QString station = ComboBoxVMStation->currentText();
    if (station.isEmpty() || SelectedCount() < 1)
        return;
    const QString language = gLanguageMode == 1 ? QStringLiteral("ENG") : QStringLiteral("LOC");
    // Flag and buttons are set before the helper starts, so a second click cannot start another;
    // BackupEnded undoes all three.
    m_backupRunning = true;
    btnBackupStart->SetEnabled(false);
    btnRemoveSystem->SetEnabled(false);
    BackupVoiceFiles(gAppFolder, station, SelectedCount(), language);
}

void TFormMessageList::BackupEnded()
{
    EnsureBuilt();
    m_backupRunning = false;
    btnBackupStart->SetEnabled(true);
    btnRemoveSystem->SetEnabled(true);
    RebuildVoiceMailList();
}

// Sends the PBX a delete for the whole station, not for one message. The backed-up files and the
// rows are not touched here.
void TFormMessageList::btnRemoveSystemClick()
{
    EnsureBuilt();
    if (!AskYesNo(QStringLiteral("confirm_delete_voice_mail")))
        return;
    const QString station = ComboBoxVMStation->currentText();
    if (!station.isEmpty() && SelectedCount() >= 1)
        SendVoiceMailDelete(station);
}

// Removes a voice file and the WAV that ConvertAndPlay made beside it; a message never played has
// no WAV, so a missing file is passed over. A file that cannot be removed is traced and the other
// is still tried.
void TFormMessageList::DeleteVoiceFiles(const QString& path)
{
    // Only the backup folder's own files: a row's path never reaches
    // anything else, whatever the table holds.
    const QString folder = BackupFolder();
    for (const QString& file : {path, path + QStringLiteral(".wav")}) {
        if (!QFileInfo::exists(file))
            continue;
        if (!IsInsideFolder(file, folder)) {
            AddTrace(QStringLiteral("Voice mail: ") + file
                     + QStringLiteral(" lies outside the backup folder; kept"));
            continue;
        }
        if (!QFile::remove(file))
            AddTrace(QStringLiteral("Voice mail: ") + file + QStringLiteral(" cannot be deleted"));
    }
}

void TFormMessageList::btnVM_DeleteClick()
{
    EnsureBuilt();
    if (!AskYesNo(QStringLiteral("confirm_delete_selected_list")))
        return;
    // The player lets go of its WAV before the files are deleted. PlaybackEnded may rebuild the
    // list, so the selected rows are fetched after it; bookmarks taken earlier could belong to
    // rows that are gone.
    ClosePlayer();
    if (Playing)
        PlaybackEnded();
    if (DataSourceVM->rowCount() == 0)
        return;
    const std::vector<vplat::Bookmark> rows = contacts::SelectedRows(cxGridDBTableViewVM, DataSourceVM);
    if (rows.empty()) {
        ShowMsg(T("error_select_record_item"), QString(), 2);
        return;
    }
    for (vplat::Bookmark b : rows) {
        const QString path = FieldOf(ClientDataSetMsgVM, b, "PATH");
        if (!path.isEmpty())
            DeleteVoiceFiles(path);
    }
    // The rows go last because their PATH fields are needed for the files. They go even if a file
    // could not be removed, and such a file is listed again at the next rebuild.
    ClientDataSetMsgVM->Delete(rows);
}

// Goes by the rows in the table, not by the folder's contents, so voice files without a row, such
// as those of other stations, stay.
void TFormMessageList::btnVM_DeleteAllClick()
{
    EnsureBuilt();
    // The question has always been the one of Delete.
    if (!AskYesNo(QStringLiteral("confirm_delete_selected_list")))
        return;
    ClosePlayer();
    if (Playing)
        PlaybackEnded();
    cxGridDBTableViewVM->setUpdatesEnabled(false);
    // The bookmarks are gathered first, since the loop deletes from the very table it walks
    // through.
    const std::vector<vplat::Bookmark> rows = ClientDataSetMsgVM->AllBookmarks();
    for (vplat::Bookmark b : rows) {
        // Read before the delete, as the row and its path are gone afterwards.
        const QString path = FieldOf(ClientDataSetMsgVM, b, "PATH");
        ClientDataSetMsgVM->Delete(b);
        if (!path.isEmpty())
            DeleteVoiceFiles(path);
    }
    cxGridDBTableViewVM->setUpdatesEnabled(true);
}

// Needs a selected row as well as a focused one, and dials the number of the focused row.
void TFormMessageList::btnVMCallClick()
{
    EnsureBuilt();
    if (contacts::SelectedRows(cxGridDBTableViewVM, DataSourceVM).empty())
        return;
    const vplat::Bookmark b = contacts::FocusedRow(cxGridDBTableViewVM, DataSourceVM);
    if (b == vplat::kNoBookmark)
        return;
    const QString number = FieldOf(ClientDataSetMsgVM, b, "NUMBER");
    // Seven characters or more: an outside number.
    SendKeyEvent(kBtnModeDialKeys, 0, number, 1, kBtnKindPlain, number.size() >= 7 ? 1 : 0);
}

// Looks at the focused row alone, not at the selection; a row without a number sends nothing.
void TFormMessageList::VMDoubleClick()
{
    EnsureBuilt();
    const vplat::Bookmark b = contacts::FocusedRow(cxGridDBTableViewVM, DataSourceVM);
    if (b == vplat::kNoBookmark)
        return;
    const QString number = FieldOf(ClientDataSetMsgVM, b, "NUMBER");
    if (!number.isEmpty())
        SendKeyEvent(kBtnModeDialKeys, 0, number, 1, kBtnKindPlain, 0);
}
