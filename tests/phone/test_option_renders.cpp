// The nine option windows rendered offscreen to PNG files in the build's
// renders folder, each with the skin's frame, panel ground and button
// faces pinned, filled as a user would see them.
#include <QCheckBox>
#include <QComboBox>
#include <QCursor>
#include <QGuiApplication>
#include <QLineEdit>
#include <QScreen>

#include "core/UnitAdapters.h"
#include "core/UnitProfileStore.h"
#include "phone/OptionWindowsTest.h"
#include "phone/UnitAbout.h"
#include "phone/UnitDialingRules.h"
#include "phone/UnitForwardSetting.h"
#include "phone/UnitHotKeyEdit.h"
#include "phone/UnitHotkeySetting.h"
#include "phone/UnitNetConnection.h"
#include "phone/UnitNetSettingSimple.h"
#include "phone/UnitPasswordChange.h"
#include "phone/UnitPopupSetting.h"
#include "phone/UnitProfileSetting.h"
#include "ui/SkinProbe.h"

using namespace optiontest;

namespace {

// Gives the windows one adapter, matching settings and two profiles, so that they look like a
// working installation. Each test shows a window, has Render() grab and save it, and then probes
// that image for button faces and bare panel. The windows are locals of the test body and are gone
// before TearDown runs.
class Renders : public OptionWindows {
protected:
    void SetUp() override
    {
        OptionWindows::SetUp();
        // The buttons in their normal look: the cursor away from every window.
        QCursor::setPos(QGuiApplication::primaryScreen()->availableGeometry().bottomRight());
        // Rows left by another test would appear in the rendered list.
        for (AdapterTableRow& r : gAdapterTable)
            r = AdapterTableRow();
        gAdapterTable[0] = {"eth0",
                            "Intel Ethernet",
                            "192.168.10.21",
                            "00:1A:2B:3C:4D:5E",
                            "192.168.10.21(Intel Ethernet)",
                            "255.255.255.0"};
        gAdapterTable[1] = {kDefaultAdapterName, "Intel Ethernet",    "192.168.10.21",
                            "00:1A:2B:3C:4D:5E", kDefaultAdapterName, "255.255.255.0"};
        // The same adapter again, in the lists that the connection dialog reads; the settings
        // window reads the table above. The count leaves out the default entry at index 1.
        gAdapterCount = 1;
        gAdapterNames = QStringList{"eth0", kDefaultAdapterName};
        gAdapterDescs = QStringList{"Intel Ethernet", ""};
        gAdapterIps = QStringList{"192.168.10.21", ""};
        gAdapterMacs = QStringList{"00:1A:2B:3C:4D:5E", ""};
        gAdapterIndex = 0;
        gLocalIpText = "192.168.10.21";
        gLocalMacText = "00:1A:2B:3C:4D:5E";
        // The settings agree with the profile "Office", so a window shows the same mode and
        // address whichever of the two it reads.
        WriteSetting("ZAROIPADDRESS", "192.168.10.2");
        WriteSetting("REMOTEMODE", "LOCAL");
        WriteSetting("NETWORKADAPTER", "eth0");
        WriteLoginProfile(1, {"Office", "LOCAL", "192.168.10.2", "3001", "secret"});
        WriteLoginProfile(2, {"Home", "REMOTE", "203.0.113.7", "3001", "secret"});
        SetCurrentProfileKey("Profile1");
    }
    // Grabs, saves and checks a shown window; titleX: a free column of
    // its title bar.
    QImage Render(QWidget* w, const char* file, int titleX)
    {
        // Delivers the pending layout and paint events; without it the grab could catch a window
        // that is not finished.
        QApplication::processEvents();
        const QImage img = w->grab().toImage();
        // Saved ahead of the checks, so the picture is there to look at when one of them fails.
        skinprobe::SaveRender(img, file);
        // Holds at a device pixel ratio of 1. A scaled grab would be larger than the window, and
        // the probe points given in window coordinates would miss their targets.
        EXPECT_EQ(img.size(), w->size()) << file;
        skinprobe::ExpectSkinFrame(img, titleX);
        return img;
    }
    void ExpectButtons(const QImage& img, std::initializer_list<TzwToolbarBtn*> buttons)
    {
        // geometry() is relative to the button's parent and is used here as a position in the
        // image, so the buttons must be direct children of the rendered window.
        for (TzwToolbarBtn* b : buttons)
            skinprobe::ExpectButtonFace(img, b->geometry(), zwLookNormal);
    }
    void ExpectPanelGround(const QImage& img, QPoint p)
    {
        // The point must lie where no control covers the panel. The callers pick one for each
        // window, so moving a control may mean moving its point.
        EXPECT_TRUE(skinprobe::Is(img, p, skin::kPanelBack));
    }
};

TEST_F(Renders, NetworkSettingsAndProfileEditor)
{
    TFormNetSettingSimple w;
    w.show();
    QImage img = Render(&w, "net_setting.png", 150);
    ExpectButtons(img, {w.btnOK, w.btnCancel});
    ExpectPanelGround(img, {240, 315});
    EXPECT_EQ("Office", w.cxComboboxProfile->currentText());

    TFormProfileSetting e;
    // The editor is opened here without the Edit button, so the test does that button's part: it
    // marks the profile as an existing one, which gives the title its "edit" ending, and fills the
    // fields.
    e.NewProfile = false;
    e.Fill({"Office", "LOCAL", "192.168.10.2", "3001", "secret"});
    e.show();
    img = Render(&e, "profile_setting.png", 200);
    ExpectButtons(img, {e.btnOK, e.btnCancel});
    ExpectPanelGround(img, {240, 212});
    EXPECT_TRUE(e.LabelTitle->text().endsWith(GetText("com_edit")));
}

TEST_F(Renders, ConnectionDialog)
{
    TFormNetConnection w;
    w.show();
    const QImage img = Render(&w, "net_connection.png", 200);
    ExpectButtons(img, {w.btnMultiCast, w.btnRetry, w.btnClose});
    ExpectPanelGround(img, {290, 310});
}

TEST_F(Renders, DialingRulesAndForward)
{
    // Written before the window is built. The forward window below is instead filled through its
    // controls once it is up.
    WriteSetting("COACCESSCODE", "9");
    WriteSetting("MYCOUNTRYCODE", "82");
    WriteSetting("MYAREACODE", "31");
    WriteSetting("INTERNATIONALCODE", "001");
    WriteSetting("PAUSETIME", "3000");
    WriteSetting("DIALAREACODE", "YES");
    TFormDialingRules d;
    d.show();
    QImage img = Render(&d, "dialing_rules.png", 200);
    ExpectButtons(img, {d.btnSave, d.btnCancel});
    ExpectPanelGround(img, {5, 340});

    TFormForwardSetting f;
    f.show();
    f.cxChkRemote->setChecked(true);
    f.EditPwd->setText("1234");
    f.EditNumber->setText("205");
    img = Render(&f, "forward_setting.png", 200);
    ExpectButtons(img, {f.btnOK, f.btnClose});
    ExpectPanelGround(img, {5, 230});
}

TEST_F(Renders, PopupSettingsAndHotkeys)
{
    TFormPopupSetting p;
    p.show();
    QImage img = Render(&p, "popup_setting.png", 250);
    ExpectButtons(img, {p.btnSave, p.btnCancel});

    TFormHotkeySetting h;
    h.show();
    img = Render(&h, "hotkey_setting.png", 200);
    ExpectButtons(img, {h.btnDefault, h.btnClose});
    // The test sets no hotkey, so the first row shows its starting combination.
    EXPECT_EQ("Ctrl + Alt + L", h.HotKeys[0]->text());
    ExpectPanelGround(img, {300, 200});
}

TEST_F(Renders, PasswordChangeAndAbout)
{
    TFormPasswordChange p;
    p.show();
    // Typed after show(), because showing the window clears its edits.
    p.EditCurrentPW->setText("1111");
    QImage img = Render(&p, "password_change.png", 200);
    ExpectButtons(img, {p.btnOK, p.btnCancel});
    ExpectPanelGround(img, {5, 150});

    TFormAbout a;
    a.show();
    img = Render(&a, "about.png", 200);
    ExpectButtons(img, {a.btnOK});
    ExpectPanelGround(img, {300, 190});
}

} // namespace
