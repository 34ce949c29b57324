// The main window's share of the option windows: the log-in page's network
// button showing the settings under itself, the menu items at their places
// in the tree and the windows they open, and the start-up rows that create
// the nine windows.
#include <QAction>
#include <QMenu>
#include <QMenuBar>
#include <cstring>

#include "phone/OptionWindowsTest.h"
#include "phone/UnitAbout.h"
#include "phone/UnitDialbeamMain.h"
#include "phone/UnitDialingRules.h"
#include "phone/UnitForwardSetting.h"
#include "phone/UnitHotkeySetting.h"
#include "phone/UnitNetConnection.h"
#include "phone/UnitNetSettingSimple.h"
#include "phone/UnitPasswordChange.h"
#include "phone/UnitPopupSetting.h"
#include "phone/UnitProfileSetting.h"
#include "phone/UnitProgramStart.h"

using namespace optiontest;

namespace {

// Holds the main window and the nine option windows for the tests that click and trigger their way
// through them. The main window is built first and each option window after it; the tests then
// reach the option windows through their Form globals, while the vector only owns them. Teardown
// runs the other way round, option windows first. The start-up row test needs no window, so it
// stands outside this fixture.
class MainOptions : public OptionWindows {
protected:
    void SetUp() override
    {
        OptionWindows::SetUp();
        main = std::make_unique<TFormDialbeamMain>();
        windows.emplace_back(new TFormNetSettingSimple());
        windows.emplace_back(new TFormProfileSetting());
        windows.emplace_back(new TFormNetConnection());
        windows.emplace_back(new TFormPasswordChange());
        windows.emplace_back(new TFormDialingRules());
        windows.emplace_back(new TFormPopupSetting());
        windows.emplace_back(new TFormHotkeySetting());
        windows.emplace_back(new TFormForwardSetting());
        windows.emplace_back(new TFormAbout());
    }
    void TearDown() override
    {
        windows.clear();
        // Closing while the object is still whole lets its close handling run before the
        // destructor.
        main->close();
        main.reset();
        // The flag outlives the fixture, so it is put back for the next test.
        gClosing = false;
        OptionWindows::TearDown();
    }
    std::unique_ptr<TFormDialbeamMain> main;
    // Declared after main, so the option windows would be destroyed before it even if the vector
    // were not cleared.
    std::vector<std::unique_ptr<QWidget>> windows;
};

TEST_F(MainOptions, TheNetworkButtonShowsTheSettingsUnderItself)
{
    main->show();
    TzwToolbarBtn* button = main->zwToolbarBtnNetSetting;
    Click(button);
    ASSERT_TRUE(FormNetSettingSimple->isVisible());
    // This point lies one pixel past the button's last column and row. QRect::right() is left +
    // width - 1, so with the corner at x = 180 the window's right() has to be 179, hence the + 1
    // below.
    const QPoint corner = button->mapToGlobal(QPoint(button->width(), button->height()));
    EXPECT_EQ(corner.x(), FormNetSettingSimple->geometry().right() + 1) << "right-aligned";
    EXPECT_EQ(corner.y(), FormNetSettingSimple->y()) << "under the button";
    EXPECT_TRUE(button->StateHeld());
    EXPECT_EQ(zwLookPress, button->HeldState());

    Click(button);
    EXPECT_FALSE(FormNetSettingSimple->isVisible());
    EXPECT_FALSE(button->StateHeld());

    // Closed by its own buttons, the window lets the button go too.
    Click(button);
    // Without this check the last expectation could pass on a button that was never held.
    ASSERT_TRUE(button->StateHeld());
    Click(FormNetSettingSimple->btnCancel);
    EXPECT_FALSE(FormNetSettingSimple->isVisible());
    EXPECT_FALSE(button->StateHeld());
}

TEST_F(MainOptions, TheMenuItemsStandAtTheirPlacesAndOpenTheirWindows)
{
    main->show();
    main->ShowAfterLoginLayout();
    // A submenu appears in this list as its menuAction(), so the two submenus are looked up that
    // way.
    const QList<QAction*> setting = main->dxBarSubItemSetting->actions();
    const qsizetype language = setting.indexOf(main->dxBarSubItemLang->menuAction());
    const qsizetype callLog = setting.indexOf(main->dxBarSubItemCallLogOnOff->menuAction());
    // The IP bridge and the codec stand between the password and the language.
    ASSERT_GE(language, 4);
    EXPECT_EQ(main->dxBarConnection, setting[language - 4]);
    EXPECT_EQ(main->dxBarPWChange, setting[language - 3]);
    EXPECT_EQ(main->dxBarDialRules, setting[language + 1]);
    EXPECT_EQ(main->dxBarPopup, setting[language + 2]);
    EXPECT_EQ(language + 3, callLog);
    ASSERT_NE(nullptr, main->dxBarSubItemMenuTools);
    EXPECT_TRUE(main->dxBarSubItemMenuTools->actions().contains(main->dxBarSubItemShortCutManager));
    EXPECT_TRUE(main->dxBarSubItemMenuTools->actions().contains(main->dxBarForward));
    ASSERT_NE(nullptr, main->dxBarSubItemMenuHelp);
    EXPECT_TRUE(main->dxBarSubItemMenuHelp->actions().contains(main->dxBarAbout));
    EXPECT_EQ(GetText("menu_file_connection"), main->dxBarConnection->text());
    EXPECT_EQ(GetText("menu_tools"), main->dxBarSubItemMenuTools->title());
    EXPECT_EQ(GetText("menu_help_about"), main->dxBarAbout->text());

    const std::pair<QAction*, QWidget*> items[] = {
        {main->dxBarConnection, FormNetConnection},
        {main->dxBarPWChange, FormPasswordChange},
        {main->dxBarDialRules, FormDialingRules},
        {main->dxBarPopup, FormPopupSetting},
        {main->dxBarSubItemShortCutManager, FormHotkeySetting},
        {main->dxBarForward, FormForwardSetting},
        {main->dxBarAbout, FormAbout},
    };
    for (const auto& [item, window] : items) {
        ASSERT_NE(nullptr, window);
        item->trigger();
        // trigger() has to return with the window already showing, which a blocking modal dialog
        // would not do.
        EXPECT_TRUE(window->isVisible()) << item->objectName().toStdString();
        EXPECT_FALSE(window->isModal());
        // Closed again so that the next item is tried without this window in front.
        window->close();
    }
}

TEST(StartupRows, TheNineOptionWindowsAreCreatedAtStartUp)
{
    const char* const ours[] = {"TFormPasswordChange", "TFormNetConnection",    "TFormProfileSetting",
                                "TFormHotkeySetting",  "TFormNetSettingSimple", "TFormPopupSetting",
                                "TFormDialingRules",   "TFormForwardSetting",   "TFormAbout"};
    int found = 0;
    for (const TStartupForm& row : StartupFormList()) {
        // Rows for other forms match no name and are passed over.
        for (const char* name : ours) {
            if (std::strcmp(row.FormClass, name) != 0)
                continue;
            ++found;
            EXPECT_TRUE(row.Create) << name;
        }
    }
    // The loop sees only rows that exist, so a missing one shows up here as a count below nine.
    EXPECT_EQ(9, found);
}

} // namespace
