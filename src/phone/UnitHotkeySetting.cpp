/*
 * Keeps twelve shortcuts in step between three places: the hot-key file, the edits of the dialog
 * and the actions of the main window. LoadHotkeys() carries the file's values to the edits and
 * actions, with defaults filled in; SpeedButtonClick() and btnDefaultClick() go the other way,
 * from the edits to the file and the actions. The controls may be built after the constructor, so
 * code that reads the edits calls EnsureBuilt() first. While the dialog is visible the actions are
 * suspended.
 */
#include "phone/UnitHotkeySetting.h"

#include "core/Udebug.h"
#include "core/UnitCommonProc.h"
#include "core/UnitLanguage.h"
#include "phone/UnitDialbeamMain.h"
#include "phone/UnitHotKeyEdit.h"
#include "platform/IniFile.h"
#include "ui/zwImageBtn.h"
#include "ui/zwToolbarBtn.h"

#include <QFile>
#include <QLabel>
#include <QToolButton>

TFormHotkeySetting* FormHotkeySetting = nullptr;

// The row order is also the line order of the file and the index given to SetHotkeyShortcut(), so
// moving a row would give stored values to other actions. The defaults are shortcut values: 49228
// is 0xC04C, Ctrl + Alt + L, and 32852 is 0x8054, Alt + T.
const std::array<THotkeyRow, kHotkeyRows> kHotkeyTable = {{
    {"Action_loginout", "LabelLogout", "menu_file_logout", nullptr, 49228},
    {"Action_gototray", "LabelGoToTray", "menu_file_go_to_tray", nullptr, 49223},
    {"Action_exit", "LabelExit", "menu_file_exit", nullptr, 49240},
    {"Action_ipphone", "LabelIPPhone", "menu_view_ip_phone", nullptr, 49225},
    {"Action_flexbtn", "LabelFlexButton", "menu_view_flex_button", nullptr, 49222},
    {"Action_voicerecord", "LabelVoiceRec", "menu_tools_voice_record", nullptr, 49234},
    {"Action_videodisplay", "LabelVideoDisplay", "menu_tools_video_display", nullptr, 49238},
    {"Action_appsharing", "LabelAppSharing", "menu_tools_app_sharing", nullptr, 49235},
    {"Action_transfer", "LabelTransKey", "transfer", "sc_short_cut_key", 32852},
    {"Action_conference", "LabelConfKey", "conference", "sc_short_cut_key", 32835},
    {"Action_hold", "LabelHoldKey", "hold", "sc_short_cut_key", 32840},
    {"Action_speaker", "LabelSpkKey", "speaker", "sc_short_cut_key", 32851},
}};

namespace {

constexpr int kRowTop = 36;
constexpr int kRowStep = 22;

QString HotkeyFile()
{
    return AppFile(QStringLiteral("\\Hotkey"));
}

// A line's value: unsigned decimal of 16 bits; anything else reads as 0.
uint16_t LineValue(const QString& line)
{
    bool ok = false;
    // The trim also removes the CR that splitting at LF leaves behind. "65535" is still accepted,
    // "65536" and "-1" give 0.
    const uint v = line.trimmed().toUInt(&ok, 10);
    return ok && v <= 0xFFFF ? static_cast<uint16_t>(v) : 0;
}

} // namespace

bool ReadHotkeyFile(const QString& path, std::array<uint16_t, kHotkeyRows>& values)
{
    // Cleared before the file is opened, so a failed read or a short file leaves zeros and not the
    // caller's old values.
    values.fill(0);
    QFile f(path);
    if (!f.exists() || !f.open(QIODevice::ReadOnly))
        return false;
    // CR LF after each line; a lone LF is taken as well.
    const QStringList lines = QString::fromLatin1(f.readAll()).split(QLatin1Char('\n'));
    // The CR LF after the last row yields one more, empty entry; the row limit leaves it out.
    for (int i = 0; i < kHotkeyRows && i < lines.size(); ++i)
        values[i] = LineValue(lines[i]);
    return true;
}

QByteArray HotkeyFileBytes(const std::array<uint16_t, kHotkeyRows>& values)
{
    QByteArray bytes;
    for (uint16_t v : values)
        bytes += QByteArray::number(v) + "\r\n";
    return bytes;
}

// The row counts from 0 here, while SpeedButtonClick() and IsHotkeyDuplicate() take 1 to 12.
// EffectiveHotkey(0, 0) gives 49228.
uint16_t EffectiveHotkey(int row, uint16_t value)
{
    return value != 0 ? value : kHotkeyTable[row].Default;
}

TFormHotkeySetting::TFormHotkeySetting() : TOptionForm("FormHotkeySetting", "TFormHotkeySetting", {307, 338})
{
    FormHotkeySetting = this;
    FinishFormLater([this] { Build(); });
    // The main window's shortcuts are in force from the start, built or not.
    LoadHotkeys();
}

void TFormHotkeySetting::Build()
{
    for (int i = 0; i < kHotkeyRows; ++i) {
        // The last row starts at 36 + 11 * 22 = 278 and ends at 298, just above the buttons at
        // 304.
        const int y = kRowTop + i * kRowStep;
        const THotkeyRow& row = kHotkeyTable[i];
        RowLabels[i] = ui::MakeLabel(this, row.LabelName, QString(), QRect(14, y, 156, 20));
        HotKeys[i] = ui::Make<THotKey>(this, QStringLiteral("HotKey%1").arg(i + 1).toLatin1().constData(),
                                       QRect(172, y, 96, 20));
        SpeedButtons[i] = ui::Make<QToolButton>(
            this, QStringLiteral("SpeedButton%1").arg(i + 1).toLatin1().constData(), QRect(272, y, 22, 20));
        SpeedButtons[i]->setAutoRaise(true);
        SpeedButtons[i]->setText(QString(QChar(0x2713)));
        SpeedButtons[i]->setProperty("Tag", i + 1);
        // A click on the tick leaves the keyboard focus where it was, for instance in the edit
        // being assigned.
        SpeedButtons[i]->setFocusPolicy(Qt::NoFocus);
        connect(SpeedButtons[i], &QToolButton::clicked, this, [this, i] { SpeedButtonClick(i + 1); });
    }
    btnDefault = ui::MakeToolbarButton(this, "btnDefault", QRect(66, 304, 85, 27));
    btnClose = ui::MakeToolbarButton(this, "btnClose", QRect(157, 304, 85, 27));
    btnDefault->OnClick = [this] { btnDefaultClick(); };
    btnClose->OnClick = [this] { close(); };
    zwImageBtnClose->OnClick = [this] { close(); };
    // LoadHotkeys() passes over the edits until they exist, so the build reads the file itself.
    ShowHotkeys(FileHotkeys());
}

TFormHotkeySetting::~TFormHotkeySetting()
{
    if (FormHotkeySetting == this)
        FormHotkeySetting = nullptr;
}

void TFormHotkeySetting::ApplyLanguage()
{
    LabelTitle->setText(GetText("menu_tools_shortcut_manage"));
    for (int i = 0; i < kHotkeyRows; ++i) {
        const THotkeyRow& row = kHotkeyTable[i];
        QString text = GetText(row.TextKey);
        if (row.TextKey2)
            text += QLatin1Char(' ') + GetText(row.TextKey2);
        RowLabels[i]->setText(text);
        SpeedButtons[i]->setToolTip(GetText("sc_key_assign"));
    }
    btnDefault->SetCaption(GetText("com_btn_default"));
    btnClose->SetCaption(GetText("com_btn_close"));
}

std::array<uint16_t, kHotkeyRows> TFormHotkeySetting::Values() const
{
    // The edits are null until the build, so even this const reader has to be able to start it.
    const_cast<TFormHotkeySetting*>(this)->EnsureBuilt();
    std::array<uint16_t, kHotkeyRows> v{};
    for (int i = 0; i < kHotkeyRows; ++i)
        v[i] = HotKeys[i]->HotKey();
    return v;
}

std::array<uint16_t, kHotkeyRows> TFormHotkeySetting::FileHotkeys()
{
    std::array<uint16_t, kHotkeyRows> values{};
    // A missing file reads as all zeros: every row its default.
    ReadHotkeyFile(HotkeyFile(), values);
    for (int i = 0; i < kHotkeyRows; ++i)
        values[i] = EffectiveHotkey(i, values[i]);
    return values;
}

void TFormHotkeySetting::ShowHotkeys(const std::array<uint16_t, kHotkeyRows>& values)
{
    for (int i = 0; i < kHotkeyRows; ++i)
        HotKeys[i]->SetHotKey(values[i]);
}

void TFormHotkeySetting::LoadHotkeys()
{
    const std::array<uint16_t, kHotkeyRows> values = FileHotkeys();
    if (ControlsBuilt()) // else the build shows them
        ShowHotkeys(values);
    // The actions get their shortcuts even when the dialog has no controls yet.
    for (int i = 0; i < kHotkeyRows; ++i)
        if (FormDialbeamMain)
            FormDialbeamMain->SetHotkeyShortcut(i, values[i]);
}

void TFormHotkeySetting::SaveHotkeys()
{
    // The file has no single-row update: each save writes all twelve edits. A failed write is only
    // traced, and the callers still set the actions.
    if (!vplat::WriteFileAtomically(HotkeyFile(), HotkeyFileBytes(Values()), 0644))
        AddTrace(QStringLiteral("Hot keys: cannot write ") + HotkeyFile());
}

bool TFormHotkeySetting::IsHotkeyDuplicate(int row) const
{
    const_cast<TFormHotkeySetting*>(this)->EnsureBuilt();
    if (row < 1 || row > kHotkeyRows)
        return false;
    const uint16_t v = HotKeys[row - 1]->HotKey();
    // The row itself is skipped, and 0 never counts, so several empty edits are no duplicates.
    for (int i = 0; i < kHotkeyRows; ++i)
        if (i != row - 1 && v != 0 && HotKeys[i]->HotKey() == v)
            return true;
    return false;
}

void TFormHotkeySetting::SpeedButtonClick(int row)
{
    EnsureBuilt();
    if (row < 1 || row > kHotkeyRows)
        return;
    const uint16_t v = HotKeys[row - 1]->HotKey();
    // A duplicate is neither saved nor put on an action; the reload returns all the edits to the
    // file's values.
    if (v != 0 && IsHotkeyDuplicate(row)) {
        ShowMsg(GetText("error_duplicated_hotkey"), QString(), 2);
        LoadHotkeys();
        return;
    }
    if (v != 0)
        ShowMsg(GetText("info_hotkey_assigned"), QString(), 0);
    SaveHotkeys();
    // In force at once, not only from the next showing.
    if (FormDialbeamMain)
        FormDialbeamMain->SetHotkeyShortcut(row - 1, v);
}

void TFormHotkeySetting::btnDefaultClick()
{
    EnsureBuilt();
    for (int i = 0; i < kHotkeyRows; ++i)
        HotKeys[i]->SetHotKey(kHotkeyTable[i].Default);
    SaveHotkeys();
    for (int i = 0; i < kHotkeyRows; ++i)
        if (FormDialbeamMain)
            FormDialbeamMain->SetHotkeyShortcut(i, kHotkeyTable[i].Default);
}

void TFormHotkeySetting::showEvent(QShowEvent* e)
{
    TOptionForm::showEvent(e);
    // Each showing starts from the file, so edits left unassigned last time are gone.
    LoadHotkeys();
    // A shortcut pressed in an edit must not run its action meanwhile.
    if (FormDialbeamMain)
        FormDialbeamMain->SuspendHotkeyActions(true);
}

void TFormHotkeySetting::hideEvent(QHideEvent* e)
{
    TOptionForm::hideEvent(e);
    // The counterpart of showEvent(); without it the main window's shortcuts would stay suspended
    // after the dialog is closed.
    if (FormDialbeamMain)
        FormDialbeamMain->SuspendHotkeyActions(false);
}
