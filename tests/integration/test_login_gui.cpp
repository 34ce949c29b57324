// The real log-in page under the offscreen platform: the user types the
// user id and password, presses Login, and the after-log-in page shows with
// the own number once the test PBX has acknowledged; the log-out label
// brings the log-in page back.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QStackedWidget>
#include <QTest>

#include "common/TestEnv.h"
#include "core/UIpkts.h"
#include "core/UnitCommonProc.h"
#include "core/UnitGlobals.h"
#include "core/UnitLanguage.h"
#include "core/UnitRegisterTimer.h"
#include "core/UnitSessionTimer.h"
#include "integration/LoginFixture.h"
#include "phone/UnitDialbeamMain.h"
#include "phone/UnitPhoneServices.h"
#include "platform/SecretStore.h"
#include "ui/zwToolbarBtn.h"

namespace {

class LoginPage : public logintest::LoginTest {
protected:
    void SetUp() override
    {
        LoginTest::SetUp();
        InstallPhoneWindowServices();
        window = new TFormDialbeamMain();
        window->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
    }
    void TearDown() override
    {
        window->close();
        delete window;
        LoginTest::TearDown();
    }
    TFormDialbeamMain* window = nullptr;
};

TEST_F(LoginPage, TypedCredentialsLogInAndTheAcknowledgementShowsTheNumber)
{
    EXPECT_EQ(window->cxTabSheetBeforeLogin, window->cxPageControlMain->currentWidget());
    window->cxTextEditUserID->clear();
    window->cxTextEditPW->clear();
    QTest::keyClicks(window->cxTextEditUserID, QStringLiteral("bob"));
    QTest::keyClicks(window->cxTextEditPW, QStringLiteral("pw42"));
    // The caption lies over the button and takes the click.
    QTest::mouseClick(window->zwToolbarBtnLogIn->CaptionChild, Qt::LeftButton);
    Advance(200);
    vtest::WaitUntil([] { return gSendQueue.load() > 0; });
    Advance(300);

    auto reg = pbx.NextOfType(31);
    ASSERT_TRUE(reg);
    EXPECT_EQ(QByteArray("bob"), reg->Value(0x6A));
    EXPECT_EQ(QByteArray("pw42"), reg->Value(0x6B));
    ASSERT_TRUE(WaitRegistered());
    EXPECT_EQ(window->cxTabSheetAfterLogin, window->cxPageControlMain->currentWidget());
    ASSERT_TRUE(
        vtest::WaitUntil([this] { return window->LabelTitle->text() == QStringLiteral("Vocantra - 200"); }));
    EXPECT_TRUE(window->LabelMyNumber->text().endsWith(QStringLiteral("200")));

    // The log-out label: log-out notice, the log-in page again.
    QTest::mouseClick(window->cxLabelLogOut, Qt::LeftButton);
    EXPECT_EQ(window->cxTabSheetBeforeLogin, window->cxPageControlMain->currentWidget());
    EXPECT_FALSE(gRegistered);
    EXPECT_EQ(kLoginClientHeight, window->height());
    EXPECT_FALSE(RegisterTimer()->Enabled());
}

TEST_F(LoginPage, EnterInThePasswordBoxActsAsLogin)
{
    window->cxTextEditUserID->setText(QStringLiteral("carol"));
    window->cxTextEditPW->setText(QStringLiteral("x"));
    QTest::keyClick(window->cxTextEditPW, Qt::Key_Return);
    EXPECT_TRUE(LogInDelayTimer()->Enabled());
    Advance(200);
    vtest::WaitUntil([] { return gSendQueue.load() > 0; });
    Advance(300);
    auto reg = pbx.NextOfType(31);
    ASSERT_TRUE(reg);
    EXPECT_EQ(QByteArray("carol"), reg->Value(0x6A));
}

using logintest::LoginTest;

// The main window of one run: shown (the log-in page takes the remembered
// values), then closed (the close writes the log-in values back).
class WindowRun {
public:
    WindowRun()
    {
        gClosing = false;
        gLoginPassword = QStringLiteral("-1"); // no log-in in this run
        window = new TFormDialbeamMain();
        window->show();
        ok = QTest::qWaitForWindowExposed(window);
    }
    ~WindowRun()
    {
        window->close();
        delete window;
    }
    TFormDialbeamMain* window;
    bool ok = false;
};

// A run without a readable key file keeps the remembered password: the log-in
// page comes up without it and says so once, the close does not write the
// empty box over it, and the next run with the key back shows it again.
TEST_F(LoginTest, RememberedPasswordComesBackWithItsKey)
{
    qputenv("VOCANTRA_SECRET_BACKEND", "file");
    vplat::ForgetSecretKeys();
    {
        WindowRun run;
        ASSERT_TRUE(run.ok);
        run.window->cxCheckBoxPW->setChecked(true);
        run.window->cxTextEditPW->setText(QStringLiteral("pw42"));
    }
    const QByteArray key = vtest::ReadFileBytes(vplat::SecretKeyFile());
    ASSERT_FALSE(key.isEmpty());
    for (const char* how : {"removed", "damaged"}) {
        vplat::ForgetSecretKeys();
        if (QByteArray(how) == "removed")
            ASSERT_TRUE(QFile::remove(vplat::SecretKeyFile()));
        else
            vtest::WriteFileBytes(vplat::SecretKeyFile(), "damaged");
        phone.boxes.clear();
        {
            WindowRun run;
            ASSERT_TRUE(run.ok);
            EXPECT_TRUE(run.window->cxCheckBoxPW->isChecked()) << how;
            EXPECT_TRUE(run.window->cxTextEditPW->text().isEmpty()) << how;
            ASSERT_EQ(1u, phone.boxes.size()) << how;
            EXPECT_EQ(GetText("login_saved_pw_unreadable"), phone.boxes[0].text) << how;
        }
        vplat::ForgetSecretKeys();
        vtest::WriteFileBytes(vplat::SecretKeyFile(), key);
        {
            WindowRun run;
            ASSERT_TRUE(run.ok);
            EXPECT_EQ(QStringLiteral("pw42"), run.window->cxTextEditPW->text()) << how << ": the key is back";
        }
    }
    qunsetenv("VOCANTRA_SECRET_BACKEND");
    vplat::ForgetSecretKeys();
}

} // namespace
