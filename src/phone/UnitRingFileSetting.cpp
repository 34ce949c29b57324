/*
 * Edits four stored ring file paths in a window and lets each be heard before it is stored. The
 * edit fields are the working copy: FormShow fills them from the settings, btnRingClick replaces
 * one with a chosen file, and only btnSaveClick writes them back, so closing any other way drops
 * the changes. PlayingRow links the preview to the button captions and goes back to 0 when the
 * window is shown or closed. The widgets exist only after Build, which is why the click handlers,
 * FormShow and SetListenCaptions call EnsureBuilt first.
 */
#include "phone/UnitRingFileSetting.h"

#include "core/SettingKeys.h"
#include "core/Udebug.h"
#include "core/UnitCommonProc.h"
#include "core/UnitLanguage.h"
#include "core/UnitRegister.h"
#include "media/UnitTones.h"
#include "media/WavPlayer.h"
#include "phone/UnitDialbeamMain.h"
#include "ui/PhoneGlyphs.h"
#include "ui/zwImageBtn.h"
#include "ui/zwToolbarBtn.h"

#include <QApplication>
#include <QCloseEvent>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <exception>

TFormRingFileSetting* FormRingFileSetting = nullptr;
const char* const kRingFileFilter = "WAVE (*.wav);;MP3 (*.mp3)";

namespace {

// Row is 1..4 and is not checked here; the callers pass a loop index of 0..3 plus one.
const char* RingKey(int row)
{
    static const char* const keys[]
        = {ipkts::RINGFILE1, ipkts::RINGFILE2, ipkts::RINGFILE3, ipkts::RINGFILE4};
    return keys[row - 1];
}

// With the cursor at the end, the field scrolls so that a path too long for it shows its file
// name, not its first folders.
void ShowPath(QLineEdit* edit, const QString& path)
{
    edit->setText(path);
    edit->setCursorPosition(int(path.size()));
}

// The comparison is case-sensitive, so the caller must pass the path in upper case already:
// "bell.wav" as it stands would not match.
bool IsWav(const QString& upper)
{
    return upper.contains(QLatin1String(".WAV"));
}

bool IsMp3(const QString& upper)
{
    return upper.contains(QLatin1String(".MP3"));
}

// Does nothing without a main window. An exception ends here as a trace line, so closeEvent and a
// change of preview carry on after it.
void StopMainMp3()
{
    try {
        if (FormDialbeamMain)
            FormDialbeamMain->PlayMp3RingFile(false, QString());
    } catch (const std::exception& e) {
        AddTrace(QStringLiteral("Ring preview: ") + QString::fromLocal8Bit(e.what()));
    }
}

} // namespace

TFormRingFileSetting::TFormRingFileSetting()
    : TOptionForm("FormRingFileSetting", "TFormRingFileSetting", {346, 197})
{
    MediaPlayer1 = new TWavPlayer(this);
    MediaPlayer1->setObjectName(QStringLiteral("MediaPlayer1"));
    // The dialog returns an empty string when cancelled, which btnRingClick takes as "keep the old
    // path".
    OpenDialogRingfile = [this](const QString& filter) {
        return QFileDialog::getOpenFileName(this, QString(), QString(), filter);
    };
    FormRingFileSetting = this;
    FinishFormLater([this] { Build(); });
}

void TFormRingFileSetting::Build()
{
    for (int i = 0; i < 4; ++i) {
        const int row = i + 1;
        // Rows start at 36, 66, 96 and 126, so the last ends above the two buttons at 162.
        const int y = 36 + i * 30;
        const QByteArray n = QByteArray::number(row);
        LabelRing[i]
            = ui::MakeLabel(this, ("LabelRing" + n).constData(), QString(), QRect(12, y + 2, 56, 20));
        EditRing[i] = ui::MakeEdit(this, ("EditRing" + n).constData(), 260, QRect(70, y, 178, 22));
        // Paths come only from the settings or the file dialog; typing one would bypass the file
        // type test in btnRingClick.
        EditRing[i]->setReadOnly(true);
        EditRing[i]->setProperty("Tag", row);
        btnRing[i] = ui::MakeImageButton(this, ("btnRing" + n).constData(), QRect(252, y + 1, 24, 20),
                                         skin::TextGlyph(QStringLiteral("...")));
        btnRing[i]->Tag = row;
        btnListen[i] = ui::MakeToolbarButton(this, ("btnListen" + n).constData(), QRect(280, y - 2, 56, 26));
        btnListen[i]->setProperty("Tag", row);
        // The row is captured by value because the handlers outlive this pass of the loop.
        btnRing[i]->OnClick = [this, row] { btnRingClick(row); };
        btnListen[i]->OnClick = [this, row] { btnListenClick(row); };
    }
    btnSave = ui::MakeToolbarButton(this, "btnSave", QRect(87, 162, 80, 27));
    btnCancel = ui::MakeToolbarButton(this, "btnCancel", QRect(179, 162, 80, 27));
    btnSave->OnClick = [this] { btnSaveClick(); };
    btnCancel->OnClick = [this] { close(); };
    zwImageBtnClose->OnClick = [this] { close(); };
}

TFormRingFileSetting::~TFormRingFileSetting()
{
    // The pointer is cleared only if it still names this window; a window created later has put
    // itself there and must stay reachable.
    if (FormRingFileSetting == this)
        FormRingFileSetting = nullptr;
}

void TFormRingFileSetting::ApplyLanguage()
{
    LabelTitle->setText(GetText("menu_file_differential_ring"));
    for (int i = 0; i < 4; ++i) {
        LabelRing[i]->setText(GetText("com_ring") + QStringLiteral(" %1").arg(i + 1));
        btnRing[i]->setToolTip(GetText("com_file_search"));
    }
    SetListenCaptions();
    btnSave->SetCaption(GetText("com_btn_ok"));
    btnCancel->SetCaption(GetText("com_btn_cancel"));
    // A change of language closes the window (its preview with it).
    if (isVisible())
        close();
}

void TFormRingFileSetting::SetListenCaptions()
{
    EnsureBuilt();
    for (int i = 0; i < 4; ++i)
        btnListen[i]->SetCaption(GetText(PlayingRow == i + 1 ? "com_stop" : "com_listen"));
}

void TFormRingFileSetting::showEvent(QShowEvent* e)
{
    TOptionForm::showEvent(e);
    FormShow();
}

void TFormRingFileSetting::FormShow()
{
    EnsureBuilt();
    // Reading afresh at each show discards choices that were left unsaved the last time.
    for (int i = 0; i < 4; ++i)
        ShowPath(EditRing[i], ReadSetting(QLatin1String(RingKey(i + 1))));
    // Must come before SetListenCaptions, which derives the captions from it.
    PlayingRow = 0;
    SetListenCaptions();
    // These systems know one ring only.
    const bool oneRing = gSystemType == 1 || gSystemType == 6;
    // Starts at index 1, so the first row stays usable on every system. The flag is set both ways,
    // so the other rows come back if the system type has changed since the last show.
    for (int i = 1; i < 4; ++i)
        for (QWidget* w : {static_cast<QWidget*>(EditRing[i]), static_cast<QWidget*>(btnRing[i]),
                           static_cast<QWidget*>(btnListen[i])})
            w->setEnabled(!oneRing);
}

void TFormRingFileSetting::btnRingClick(int row)
{
    EnsureBuilt();
    // An empty function object would throw when called, so it is tested along with the row.
    if (row < 1 || row > 4 || !OpenDialogRingfile)
        return;
    const QString chosen = OpenDialogRingfile(QLatin1String(kRingFileFilter));
    if (chosen.isEmpty())
        return;
    // The name is tested in upper case; the path is kept as it is (file
    // names on this system tell upper from lower case).
    const QString upper = chosen.toUpper();
    if (!IsWav(upper) && !IsMp3(upper))
        return;
    ShowPath(EditRing[row - 1], chosen);
}

// Starts or stops the preview of one row. With row 2 playing, a click on row 2 stops it and sets
// PlayingRow to 0; a click on row 3, if it holds a playable file, starts that one and sets
// PlayingRow to 3.
void TFormRingFileSetting::btnListenClick(int row)
{
    EnsureBuilt();
    if (row < 1 || row > 4)
        return;
    const QString path = EditRing[row - 1]->text();
    const QString upper = path.toUpper();
    // Taken before PlayingRow is changed below; it tells a second click on the playing row from a
    // first one.
    const bool again = PlayingRow == row;
    for (int i = 0; i < 4; ++i)
        btnListen[i]->SetCaption(GetText("com_listen"));
    if (path.isEmpty() || (!IsWav(upper) && !IsMp3(upper)))
        return;
    if (IsWav(upper)) {
        // Each branch first silences the player of the other kind, so a WAV and an MP3 preview do
        // not sound together.
        StopMainMp3();
        if (again) {
            MediaPlayer1->Stop();
            PlayingRow = 0;
            return;
        }
        // The previous file is closed first; name and device are set before Open.
        MediaPlayer1->Close();
        MediaPlayer1->SetFileName(path);
        MediaPlayer1->SetDeviceID(gRingOutDevice);
        if (!MediaPlayer1->Open() || !MediaPlayer1->Play())
            AddTrace(QStringLiteral("Ring preview of %1: %2").arg(path, MediaPlayer1->LastError()));
    } else {
        MediaPlayer1->Stop();
        if (again) {
            StopMainMp3();
            PlayingRow = 0;
            return;
        }
        if (FormDialbeamMain)
            FormDialbeamMain->PlayMp3RingFile(true, path);
    }
    PlayingRow = row;
    btnListen[row - 1]->SetCaption(GetText("com_stop"));
}

void TFormRingFileSetting::btnSaveClick()
{
    EnsureBuilt();
    QApplication::setOverrideCursor(Qt::WaitCursor);
    for (int i = 0; i < 4; ++i) {
        const QString path = EditRing[i]->text();
        // An empty row is skipped, so it does not overwrite a stored path. Rows disabled for a
        // one-ring system are not skipped: they write back the path they were loaded with.
        if (!path.isEmpty())
            WriteSetting(QLatin1String(RingKey(i + 1)), path);
    }
    QApplication::restoreOverrideCursor();
    close();
}

// Stops both players without asking which one was in use, so it also serves when nothing is
// playing.
void TFormRingFileSetting::closeEvent(QCloseEvent* e)
{
    MediaPlayer1->Close();
    StopMainMp3();
    PlayingRow = 0;
    TOptionForm::closeEvent(e);
}
