// The connection helper: when it is due, the rows it lists, the mode it
// proposes for a row, what Change, Ignore and a double click save, and its
// look rendered to a picture.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QCursor>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>

#include "core/UnitAdapters.h"
#include "core/UnitCommonProc.h"
#include "core/UnitConnectionHelper.h"
#include "core/UnitLanguage.h"
#include "ui/SkinProbe.h"
#include "ui/zwImageBtn.h"
#include "ui/zwToolbarBtn.h"

namespace {

// Clicks a skinned button the way the mouse does: on its caption.
void Click(TzwToolbarBtn* b)
{
    QTest::mouseClick(b->CaptionChild, Qt::LeftButton);
}

class Helper : public ::testing::Test {
protected:
    void SetUp() override
    {
        InitProgramFolders();
        for (auto& r : gAdapterTable)
            r = AdapterTableRow{};
        gAdapterTable[0] = {"eth9", "Cable adapter", "0.0.0.0", "", "", "0.0.0.0"};
        gAdapterTable[1] = {"wlan0", "Wireless", "10.1.5.7", "", "", "255.255.0.0"};
        gAdapterTable[2] = {"eth2", "Second", "192.168.7.2", "", "", "255.255.255.0"};
        gAdapterTable[3]
            = {kDefaultAdapterName, "Cable adapter", "0.0.0.0", "", kDefaultAdapterName, "0.0.0.0"};
        AccessIniValue(false, "HELP_DONOT_SHOW", "FALSE", "OPTION_DATA");
        WriteSetting("ZAROIPADDRESS", "10.1.2.3");
        WriteSetting("NETWORKADAPTER", "eth9");
        WriteSetting("REMOTEMODE", "");
    }
    // Runs the dialog's log-in check with `act` done to it once it shows.
    bool RunWith(const std::function<void(TFormConnectionHelper*)>& act)
    {
        QTimer::singleShot(0, [act] {
            ASSERT_TRUE(FormConnectionHelper);
            act(FormConnectionHelper);
        });
        return ConnectionHelperRestartsLogin("eth9");
    }
};

TEST_F(Helper, DueOnlyForANamedAdapterWithoutAddress)
{
    EXPECT_TRUE(ConnectionHelperDue("eth9"));
    EXPECT_FALSE(ConnectionHelperDue("wlan0"));
    EXPECT_FALSE(ConnectionHelperDue(kDefaultAdapterName));
    EXPECT_FALSE(ConnectionHelperDue("gone0"));
    AccessIniValue(false, "HELP_DONOT_SHOW", "TRUE", "OPTION_DATA");
    EXPECT_FALSE(ConnectionHelperDue("eth9"));
}

TEST_F(Helper, ListsUsableAdaptersAndProposesTheModeByMask)
{
    bool ok = false;
    const bool restart = RunWith([&ok](TFormConnectionHelper* d) {
        ASSERT_EQ(2, d->ListViewIPList->topLevelItemCount()) << "no address, default row left out";
        EXPECT_EQ("10.1.5.7", d->ListViewIPList->topLevelItem(0)->text(0));
        EXPECT_EQ("wlan0", d->ListViewIPList->topLevelItem(0)->text(3));
        EXPECT_EQ("0.0.0.0", d->LabelIPReal->text());
        EXPECT_TRUE(d->EditAdapterReal->text().contains("Cable adapter"));
        // 10.1.5.7/16 and the PBX 10.1.2.3 share a subnet: local.
        d->ListViewIPList->setCurrentItem(d->ListViewIPList->topLevelItem(0));
        EXPECT_TRUE(d->radioLocal->isChecked());
        // 192.168.7.2/24: remote.
        d->ListViewIPList->setCurrentItem(d->ListViewIPList->topLevelItem(1));
        EXPECT_TRUE(d->radioRemote->isChecked());
        ok = true;
        Click(d->btnChange);
    });
    EXPECT_TRUE(ok);
    EXPECT_TRUE(restart);
    EXPECT_EQ("eth2", ReadSetting("NETWORKADAPTER"));
    EXPECT_EQ("REMOTE", ReadSetting("REMOTEMODE"));
}

TEST_F(Helper, ChangeWithoutSelectionSavesNothingButRestarts)
{
    EXPECT_TRUE(RunWith([](TFormConnectionHelper* d) {
        d->ListViewIPList->clearSelection();
        d->ListViewIPList->setCurrentItem(nullptr);
        Click(d->btnChange);
    }));
    EXPECT_EQ("eth9", ReadSetting("NETWORKADAPTER"));
}

TEST_F(Helper, IgnoreWithDoNotShowGoesOnAndSuppressesIt)
{
    EXPECT_FALSE(RunWith([](TFormConnectionHelper* d) {
        d->CheckBox_DoNotShow->click();
        Click(d->btnIgnore);
    }));
    EXPECT_EQ("eth9", ReadSetting("NETWORKADAPTER"));
    EXPECT_EQ("TRUE", AccessIniValue(true, "HELP_DONOT_SHOW", "", "OPTION_DATA"));
    EXPECT_FALSE(ConnectionHelperDue("eth9"));
}

TEST_F(Helper, DoubleClickSavesThatRow)
{
    EXPECT_TRUE(RunWith([](TFormConnectionHelper* d) {
        QTreeWidgetItem* row = d->ListViewIPList->topLevelItem(0);
        d->ListViewIPList->setCurrentItem(row);
        emit d->ListViewIPList->itemDoubleClicked(row, 0);
    }));
    EXPECT_EQ("wlan0", ReadSetting("NETWORKADAPTER"));
    EXPECT_EQ("LOCAL", ReadSetting("REMOTEMODE"));
}

TEST_F(Helper, RendersInTheSkin)
{
    LoadLanguageFileFrom(vtest::SourceDir() + "/resources/Language.txt");
    // The buttons in their normal look: the cursor away from the dialog
    // (the clicks of the tests before leave no leave behind them).
    QCursor::setPos(QGuiApplication::primaryScreen()->availableGeometry().topLeft());
    QImage img;
    bool shown = false;
    QPoint offCentre;
    RunWith([&](TFormConnectionHelper* d) {
        d->ListViewIPList->setCurrentItem(d->ListViewIPList->topLevelItem(0));
        shown = d->isVisible() && !d->zwImageBtnClose->isVisible();
        for (TzwToolbarBtn* b : {d->btnChange, d->btnIgnore}) {
            QEvent leave(QEvent::Leave);
            QApplication::sendEvent(b->CaptionChild, &leave);
        }
        // No main window here: in the middle of the screen.
        offCentre = d->geometry().center() - QGuiApplication::primaryScreen()->availableGeometry().center();
        img = d->grab().toImage();
        Click(d->btnIgnore);
    });
    ASSERT_TRUE(shown);
    EXPECT_LE(offCentre.manhattanLength(), 2);
    ASSERT_EQ(img.size(), QSize(359, 265));
    skinprobe::SaveRender(img, "connection_helper.png");
    skinprobe::ExpectSkinFrame(img, 320);
    // The grey client, the bands with their white texts, the two buttons.
    EXPECT_TRUE(skinprobe::Is(img, {8, 200}, skin::kPanelBack));
    EXPECT_TRUE(skinprobe::Is(img, {340, 40}, skin::kBandBack));
    EXPECT_TRUE(skinprobe::Is(img, {340, 107}, skin::kBandBack));
    skinprobe::ExpectButtonFace(img, QRect(39, 230, 137, 27), zwLookNormal);
    skinprobe::ExpectButtonFace(img, QRect(186, 230, 137, 27), zwLookNormal);
}

} // namespace
