// The connection helper: when it is due, the rows it lists, the mode it
// proposes for a row, and what Change, Ignore and a double click save.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>

#include "core/UnitAdapters.h"
#include "core/UnitCommonProc.h"
#include "core/UnitConnectionHelper.h"

namespace {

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
        d->btnChange->click();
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
        d->btnChange->click();
    }));
    EXPECT_EQ("eth9", ReadSetting("NETWORKADAPTER"));
}

TEST_F(Helper, IgnoreWithDoNotShowGoesOnAndSuppressesIt)
{
    EXPECT_FALSE(RunWith([](TFormConnectionHelper* d) {
        d->CheckBox_DoNotShow->click();
        d->btnIgnore->click();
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

} // namespace
