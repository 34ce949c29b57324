// The hot keys ("Hotkey Setting"): the shortcuts of twelve actions of the
// main window, kept in the hot-key file "\Hotkey" of the program folder and
// put on the actions at start-up and whenever one is assigned.
//
// The file is twelve lines, each ended by CR LF: the decimal shortcut value
// of one row (virtual-key code plus 0x2000 Shift, 0x4000 Ctrl, 0x8000 Alt,
// as unsigned 16 bits); 0, and a line that is missing or not a number,
// means the row's default.
#pragma once
#include "phone/UnitOptionForm.h"

#include <array>
#include <cstdint>

class QToolButton;
class THotKey;

constexpr int kHotkeyRows = 12;

// One row: the main window's action, its label's text keys (a second key
// is appended after a blank) and the default shortcut.
struct THotkeyRow {
    const char* Action;
    const char* LabelName;
    const char* TextKey;
    const char* TextKey2;
    uint16_t Default;
};
extern const std::array<THotkeyRow, kHotkeyRows> kHotkeyTable;

// The file's twelve values (missing file: none; a bad line: 0) and the
// file's bytes for twelve values.
bool ReadHotkeyFile(const QString& path, std::array<uint16_t, kHotkeyRows>& values);
QByteArray HotkeyFileBytes(const std::array<uint16_t, kHotkeyRows>& values);
// The shortcut a row's value puts on its action (0: the default).
uint16_t EffectiveHotkey(int row, uint16_t value);

class TFormHotkeySetting : public TOptionForm {
    Q_OBJECT
public:
    TFormHotkeySetting();
    ~TFormHotkeySetting() override;

    std::array<QLabel*, kHotkeyRows> RowLabels{};
    std::array<THotKey*, kHotkeyRows> HotKeys{};
    std::array<QToolButton*, kHotkeyRows> SpeedButtons{};
    TzwToolbarBtn* btnDefault = nullptr;
    TzwToolbarBtn* btnClose = nullptr;

    void ApplyLanguage() override;
    void LoadHotkeys();
    void SaveHotkeys();
    // Row 1..12: another row holds the same non-zero value.
    bool IsHotkeyDuplicate(int row) const;
    void SpeedButtonClick(int row);
    void btnDefaultClick();

protected:
    void showEvent(QShowEvent* e) override;
    void hideEvent(QHideEvent* e) override;

private:
    void Build();
    // The file's shortcuts (a row without one: its default), and the edits
    // showing them.
    static std::array<uint16_t, kHotkeyRows> FileHotkeys();
    void ShowHotkeys(const std::array<uint16_t, kHotkeyRows>& values);
    std::array<uint16_t, kHotkeyRows> Values() const;
};

extern TFormHotkeySetting* FormHotkeySetting;
