// The pop-up options (the five defaults of a first start, exact "TRUE",
// the switches written on OK, the calendar asked for once per switch-on,
// the folder picker's refusal) and the hot keys (the file's bytes and its
// bad lines, the defaults in force without a file, a duplicate refused, an
// assignment in force at once, the shortcuts off while the window is open,
// Ctrl+Alt+X in a hot-key edit).
#include <QAction>
#include <QCheckBox>
#include <QFile>
#include <QRadioButton>
#include <QSignalSpy>
#include <QToolButton>

#include "phone/OptionWindowsTest.h"
#include "phone/UnitDialbeamMain.h"
#include "phone/UnitHotKeyEdit.h"
#include "phone/UnitHotkeySetting.h"
#include "phone/UnitPopupSetting.h"
#include "platform/IniFile.h"

using namespace optiontest;

namespace {

// --- pop-up options -----------------------------------------------------------------

class PopupSetting : public OptionWindows {
protected:
    QString Zaro() const { return gAppFolder + "/zaro.ini"; }
};

TEST_F(PopupSetting, AFirstStartWritesTheFiveDefaultsAndNoOtherKey)
{
    // Building the window is enough to write the defaults; it is neither shown nor saved here.
    TFormPopupSetting w;
    const QString file = Zaro();
    const std::pair<const char*, const char*> written[] = {{"POPUPSIMPLE", "TRUE"},
                                                           {"POPUPSIMPLE_SIMPLE", "TRUE"},
                                                           {"POPUPSIMPLE_GRAPHIC", "FALSE"},
                                                           {"POPUPSIMPLE_MULTI", "FALSE"},
                                                           {"POPUPRINGING", "TRUE"}};
    for (const auto& [key, value] : written)
        EXPECT_EQ(QString(value), vplat::IniReadString(file, "IPKTS", key, "<none>")) << key;
    for (const char* key :
         {"POPUPRINGBACK", "POPUPOUTLOOK", "POPUPOUTLOOK_INTERNAL", "USEOUTLOOK", "DEFAULT_MFID"})
        EXPECT_EQ("<none>", vplat::IniReadString(file, "IPKTS", key, "<none>")) << key;
    EXPECT_EQ(0, gUseOutlook);

    // A stored value is never replaced by a default.
    WriteSetting("POPUPSIMPLE", "FALSE");
    // A second window goes through the same start with the key already in the file.
    TFormPopupSetting again;
    EXPECT_EQ("FALSE", ReadSetting("POPUPSIMPLE"));
}

TEST_F(PopupSetting, OnlyExactlyTrueIsOnAndOkWritesEverySwitch)
{
    WriteSetting("POPUPSIMPLE", "true");
    WriteSetting("POPUPSIMPLE_SIMPLE", "FALSE");
    WriteSetting("POPUPSIMPLE_GRAPHIC", "FALSE");
    WriteSetting("POPUPSIMPLE_MULTI", "TRUE");
    WriteSetting("POPUPRINGBACK", "TRUE");
    // The settings have to be in the file before this line, since construction fills in the
    // missing ones. POPUPRINGING was left out above and therefore comes up on.
    TFormPopupSetting w;
    w.show();
    EXPECT_FALSE(w.CheckBoxUseOwnPopup->isChecked()) << "\"true\" is off";
    EXPECT_TRUE(w.RadioMultiCall->isChecked());
    EXPECT_FALSE(w.RadioSimple->isChecked());
    EXPECT_TRUE(w.CheckBoxTimeRingback->isChecked());
    EXPECT_TRUE(w.CheckBoxTimeRinging->isChecked()) << "the default written at creation";

    w.CheckBoxUseOwnPopup->setChecked(true);
    // The radio buttons exclude each other, so checking this one clears RadioMultiCall. That is
    // why POPUPSIMPLE_MULTI goes from TRUE to FALSE in the list below.
    w.RadioGraphic->setChecked(true);
    w.CheckBoxUseOutlookPopup->setChecked(true);
    Click(w.btnSave);
    EXPECT_FALSE(w.isVisible());
    // The list includes switches nobody touched: POPUPOUTLOOK_INTERNAL and USEOUTLOOK had no key
    // before and are now written as FALSE.
    const std::pair<const char*, const char*> stored[] = {
        {"POPUPSIMPLE", "TRUE"},        {"POPUPSIMPLE_SIMPLE", "FALSE"}, {"POPUPSIMPLE_GRAPHIC", "TRUE"},
        {"POPUPSIMPLE_MULTI", "FALSE"}, {"POPUPOUTLOOK", "TRUE"},        {"POPUPOUTLOOK_INTERNAL", "FALSE"},
        {"POPUPRINGING", "TRUE"},       {"POPUPRINGBACK", "TRUE"},       {"USEOUTLOOK", "FALSE"}};
    for (const auto& [key, value] : stored)
        EXPECT_EQ(QString(value), ReadSetting(key)) << key;

    // Cancel writes nothing.
    w.show();
    // The box was on from the stored TRUE, so this is a real change that Cancel has to drop.
    w.CheckBoxTimeRingback->setChecked(false);
    Click(w.btnCancel);
    EXPECT_EQ("TRUE", ReadSetting("POPUPRINGBACK"));
}

TEST_F(PopupSetting, TheCalendarIsLoadedOncePerSwitchOn)
{
    WriteSetting("USEOUTLOOK", "TRUE");
    TFormPopupSetting w;
    EXPECT_EQ(1, gUseOutlook);
    EXPECT_EQ(0, w.CalendarLoads) << "queued until the windows exist";
    // Delivers the load that construction queued.
    QCoreApplication::processEvents();
    EXPECT_EQ(1, w.CalendarLoads);

    w.show();
    // The count follows changes from off to on, not saves: it is 1 after the start, stays 1 when
    // saved while on and when switched off, and becomes 2 when switched on again.
    Click(w.btnSave);
    EXPECT_EQ(1, w.CalendarLoads) << "still on: no reload";
    w.show();
    w.CheckBoxUseOutlook->setChecked(false);
    Click(w.btnSave);
    EXPECT_EQ(0, gUseOutlook);
    EXPECT_EQ("FALSE", ReadSetting("USEOUTLOOK"));
    w.show();
    w.CheckBoxUseOutlook->setChecked(true);
    Click(w.btnSave);
    EXPECT_EQ(2, w.CalendarLoads);
    EXPECT_EQ(1, gUseOutlook);
    // The flag is global, so it is put back for the tests that follow.
    gUseOutlook = 0;
}

TEST_F(PopupSetting, TheFolderPickerFindsNoContactFolder)
{
    // A stored folder id gives the refusal something to spoil; it must still be ABC at the end.
    WriteSetting("DEFAULT_MFID", "ABC");
    TFormPopupSetting w;
    w.show();
    Click(w.btnDefaltMF);
    EXPECT_TRUE(phone.Shown("error_not_contact_folder"));
    EXPECT_EQ(2, phone.boxes.back().kind);
    // Without this, the message of the first click would satisfy the check for the second one.
    phone.boxes.clear();
    QTest::mouseClick(w.LabelSetFolder, Qt::LeftButton);
    EXPECT_TRUE(phone.Shown("error_not_contact_folder")) << "the label runs the same";
    EXPECT_EQ("ABC", ReadSetting("DEFAULT_MFID"));
}

// --- hot keys -----------------------------------------------------------------------

constexpr uint16_t kDefaults[kHotkeyRows]
    = {49228, 49223, 49240, 49225, 49222, 49234, 49238, 49235, 32852, 32835, 32840, 32851};

// Pairs the hot-key window with the main window whose actions it changes. main is built first and
// destroyed last, so the actions outlive the window that sets their shortcuts.
class Hotkeys : public OptionWindows {
protected:
    void SetUp() override
    {
        OptionWindows::SetUp();
        main = std::make_unique<TFormDialbeamMain>();
        w = std::make_unique<TFormHotkeySetting>();
    }
    void TearDown() override
    {
        w.reset();
        main->close();
        main.reset();
        gClosing = false;
        OptionWindows::TearDown();
    }
    QString File() const { return gAppFolder + "/Hotkey"; }
    // Value() is what the edit shows and ShortcutOf() what is in force in the main window. The two
    // can differ until a row is assigned or the file is loaded, so tests check them separately.
    uint16_t Value(int row) const { return w->HotKeys[row]->HotKey(); }
    QKeySequence ShortcutOf(int row) const { return main->HotkeyAction(row)->shortcut(); }

    std::unique_ptr<TFormDialbeamMain> main;
    std::unique_ptr<TFormHotkeySetting> w;
};

TEST_F(Hotkeys, WithoutAFileTheDefaultsAreInForce)
{
    EXPECT_FALSE(QFile::exists(File()));
    for (int row = 0; row < kHotkeyRows; ++row)
        EXPECT_EQ(kDefaults[row], Value(row)) << row;
    for (int row = 3; row < kHotkeyRows; ++row)
        EXPECT_EQ(QString(kHotkeyTable[row].Action), main->HotkeyAction(row)->objectName());
    // A value holds the modifiers in its high byte, 0x4000 for Ctrl and 0x8000 for Alt, and the
    // key code in its low byte. 49228 is 0xC04C, so Ctrl+Alt+L; row 10's 32840 is 0x8048, so
    // Alt+H.
    EXPECT_EQ(QKeySequence(Qt::CTRL | Qt::ALT | Qt::Key_L), ShortcutOf(0));
    EXPECT_EQ(QKeySequence(Qt::ALT | Qt::Key_H), ShortcutOf(10));
    EXPECT_EQ(main->dxBarLogOut, main->Action_loginout) << "the File menu's item is the action";
    EXPECT_EQ("Ctrl + Alt + L", THotKey::Text(49228));
    EXPECT_EQ("None", THotKey::Text(0));

    // The shortcuts run their actions in the main window.
    main->show();
    main->activateWindow();
    // Qt runs a window's shortcuts only while that window is active, so sending the keys earlier
    // could leave both counts at 0.
    ASSERT_TRUE(QTest::qWaitForWindowActive(main.get()));
    QSignalSpy logout(main->Action_loginout, &QAction::triggered);
    QSignalSpy hold(main->Action_hold, &QAction::triggered);
    QTest::keyClick(main.get(), Qt::Key_L, Qt::ControlModifier | Qt::AltModifier);
    QTest::keyClick(main.get(), Qt::Key_H, Qt::AltModifier);
    EXPECT_EQ(1, logout.count());
    EXPECT_EQ(1, hold.count());
    EXPECT_FALSE(QFile::exists(File())) << "nothing written without an assignment";
}

TEST_F(Hotkeys, TheFileAndItsBadLines)
{
    std::array<uint16_t, kHotkeyRows> v{};
    v.fill(0);
    v[0] = 49228;
    // 0x4000 + 0x70 = 16384 + 112 = 16496, the fifth line of the expected bytes, which loads as
    // Ctrl+F1.
    v[4] = 0x4000 | 0x70;
    v[11] = 65535;
    const QByteArray bytes = HotkeyFileBytes(v);
    // Each row is one decimal line ended by CR LF, the last one included, and 0 is written as it
    // stands.
    EXPECT_EQ(QByteArray("49228\r\n0\r\n0\r\n0\r\n16496\r\n0\r\n0\r\n0\r\n0\r\n0\r\n0\r\n65535\r\n"), bytes);
    vtest::WriteFileBytes(File(), bytes);
    w->LoadHotkeys();
    for (int row : {1, 2, 3, 5, 6, 7, 8, 9, 10})
        EXPECT_EQ(kDefaults[row], Value(row)) << "a 0 line is the default";
    EXPECT_EQ(16496, Value(4));
    EXPECT_EQ(QKeySequence(Qt::CTRL | Qt::Key_F1), ShortcutOf(4));

    // Lines that are no numbers, a short file, LF alone: each bad or missing
    // line is its row's default, and the reader never fails.
    vtest::WriteFileBytes(File(), "abc\r\n-5\r\n70000\r\n 49235 \n12.5\r\n");
    // "abc" is no number, -5 and 70000 lie outside 16 bits and 12.5 is not whole, so rows 0, 1, 2
    // and 4 get their defaults. Cut to 16 bits, 70000 would have passed as 4464. Row 3 is accepted
    // despite its blanks and the bare LF, and rows 5 to 11 have no line.
    w->LoadHotkeys();
    EXPECT_EQ(kDefaults[0], Value(0));
    EXPECT_EQ(kDefaults[1], Value(1));
    EXPECT_EQ(kDefaults[2], Value(2));
    EXPECT_EQ(49235, Value(3));
    for (int row = 4; row < kHotkeyRows; ++row)
        EXPECT_EQ(kDefaults[row], Value(row)) << row;

    // Line 1 49228 and the rest 0 is the default set.
    v.fill(0);
    v[0] = 49228;
    vtest::WriteFileBytes(File(), HotkeyFileBytes(v));
    // Row 3 still holds 49235 from the load before, so this also shows that a 0 line sets the
    // default and doesn't just keep the old value.
    w->LoadHotkeys();
    for (int row = 0; row < kHotkeyRows; ++row)
        EXPECT_EQ(kDefaults[row], Value(row));
}

TEST_F(Hotkeys, AssignRefusesADuplicateAndPutsANewShortcutInForceAtOnce)
{
    w->show();
    // Row 3 given row 1's shortcut: refused, row 3 shows its stored value.
    w->HotKeys[2]->SetHotKey(49228);
    // SetHotKey() only changes the edit; the row's button does the assigning. 49228 is already
    // held by HotKeys[0], so the edit goes back to its stored value.
    w->SpeedButtons[2]->click();
    EXPECT_TRUE(phone.Shown("error_duplicated_hotkey"));
    EXPECT_EQ(kDefaults[2], Value(2));
    EXPECT_FALSE(QFile::exists(File())) << "nothing saved";

    // A new one: told, saved, and in force before the window shows again.
    phone.boxes.clear();
    w->HotKeys[2]->SetHotKey(0x4000 | 0x51); // Ctrl+Q
    w->SpeedButtons[2]->click();
    EXPECT_TRUE(phone.Shown("info_hotkey_assigned"));
    EXPECT_EQ(QKeySequence(Qt::CTRL | Qt::Key_Q), ShortcutOf(2));
    std::array<uint16_t, kHotkeyRows> v{};
    // The file holds every row, not just the one assigned, so row 0's default is found in it as
    // well.
    ASSERT_TRUE(ReadHotkeyFile(File(), v));
    EXPECT_EQ(0x4051, v[2]);
    EXPECT_EQ(kDefaults[0], v[0]);

    // Cleared and assigned: 0 is saved, with no message, and reads back as
    // the default.
    phone.boxes.clear();
    w->HotKeys[2]->SetHotKey(0);
    w->SpeedButtons[2]->click();
    EXPECT_TRUE(phone.boxes.empty());
    ASSERT_TRUE(ReadHotkeyFile(File(), v));
    EXPECT_EQ(0, v[2]);
    // The cleared row's action falls back to its default, 49240 or Ctrl+Alt+X, while the file
    // keeps the plain 0. The edit shows the default again after the reload below.
    EXPECT_EQ(QKeySequence(Qt::CTRL | Qt::ALT | Qt::Key_X), ShortcutOf(2));
    w->LoadHotkeys();
    EXPECT_EQ(kDefaults[2], Value(2));

    // Default: every row back and saved.
    w->HotKeys[8]->SetHotKey(0x8000 | 0x55);
    w->SpeedButtons[8]->click();
    // Restores and saves all rows in one step, with no row button clicked; row 8 goes from Alt+U
    // back to Alt+T.
    Click(w->btnDefault);
    ASSERT_TRUE(ReadHotkeyFile(File(), v));
    for (int row = 0; row < kHotkeyRows; ++row) {
        EXPECT_EQ(kDefaults[row], v[row]);
        EXPECT_EQ(kDefaults[row], Value(row));
    }
    EXPECT_EQ(QKeySequence(Qt::ALT | Qt::Key_T), ShortcutOf(8));
}

TEST_F(Hotkeys, WhileOpenNoShortcutRunsAndCtrlAltXIsTyped)
{
    main->show();
    w->show();
    // Opening the window switches off the main window's actions, which leaves their key
    // combinations free to be typed into the edits.
    for (int row = 0; row < kHotkeyRows; ++row)
        EXPECT_FALSE(main->HotkeyAction(row)->isEnabled()) << row;
    w->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(w.get()));
    w->HotKeys[0]->setFocus();
    QSignalSpy exit(main->Action_exit, &QAction::triggered);
    // This combination is the default of HotKeys[2] too. The edit takes it without complaint, as
    // duplicates are refused on assigning and not while typing.
    QTest::keyClick(w->HotKeys[0], Qt::Key_X, Qt::ControlModifier | Qt::AltModifier);
    EXPECT_EQ(0, exit.count());
    EXPECT_TRUE(main->isVisible()) << "the program did not end";
    EXPECT_FALSE(main->CloseDone());
    EXPECT_EQ(49240, Value(0)) << "the edit took the keys";
    EXPECT_EQ("Ctrl + Alt + X", w->HotKeys[0]->text());
    // A key without a code changes nothing; Backspace clears.
    QTest::keyClick(w->HotKeys[0], Qt::Key_Adiaeresis, Qt::ControlModifier);
    EXPECT_EQ(49240, Value(0));
    QTest::keyClick(w->HotKeys[0], Qt::Key_Backspace);
    EXPECT_EQ(0, Value(0));
    // The focused edit doesn't keep Esc for itself as it does other keys, so it reaches the
    // window. Closing then has to enable every action again, or the shortcuts would stay dead.
    QTest::keyClick(w->HotKeys[0], Qt::Key_Escape);
    EXPECT_FALSE(w->isVisible()) << "Esc closes the window";
    for (int row = 0; row < kHotkeyRows; ++row)
        EXPECT_TRUE(main->HotkeyAction(row)->isEnabled()) << row;
}

} // namespace
