// Station SMS, instant messages and fixed-line SMS through the main window
// against the test PBX on loopback: an SMS to two stations arrives byte for
// byte, an instant message slides the panel out of the main window with
// the chat in front, and three fixed-line targets answered ok, failed, ok
// end in those states with one "done" notice.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QStackedWidget>
#include <QTabWidget>
#include <QTest>
#include <QTreeWidget>
#include <atomic>

#include "common/TestEnv.h"
#include "core/UIpkts.h"
#include "core/UnitBtnEvent.h"
#include "core/UnitCommonProc.h"
#include "core/UnitGlobals.h"
#include "core/UnitLanguage.h"
#include "core/UnitRegister.h"
#include "core/UnitSessionTimer.h"
#include "integration/LoginFixture.h"
#include "messaging/UnitFixedLineSMS.h"
#include "messaging/UnitLeftSlider.h"
#include "messaging/UnitSMSLists.h"
#include "messaging/UnitSMSReply.h"
#include "pbx/TestPbxMessages.h"
#include "phone/UnitDialbeamMain.h"
#include "phone/UnitMessageDlg.h"
#include "phone/UnitPhoneServices.h"
#include "ui/zwImageBtn.h"

using namespace testpbx;

namespace {

constexpr uint32_t kStation = 0x105;

class SmsThroughPbx : public logintest::LoginTest {
protected:
    void SetUp() override
    {
        LoginTest::SetUp();
        ASSERT_TRUE(LoadLanguageFileFrom(vtest::SourceDir() + "/resources/Language.txt"));
        gLanguageMode = 1;
        InstallPhoneWindowServices();
        for (const auto& [key, value] : {std::pair{"bUserID", "TRUE"},
                                         {"UserID", "alice"},
                                         {"bUserPW", "TRUE"},
                                         {"UserPW", "s3cret"},
                                         {"bAutoLogin", "TRUE"}})
            AccessIniValue(false, QString::fromLatin1(key), QString::fromLatin1(value),
                           QStringLiteral("LOGIN"));
        window = new TFormDialbeamMain();
        CreateFormLeftSlider();
        CreateFormSMSLists();
        CreateFormSMSReply();
        CreateFormFixedLineSMS();
    }
    void TearDown() override
    {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (qobject_cast<TFormMessageDlg*>(w))
                w->deleteLater();
        delete FormFixedLineSMS;
        delete FormSMSReply;
        delete FormSMSLists;
        delete FormLeftSlider;
        if (!window->CloseDone())
            window->close();
        delete window;
        gMessagingServices = nullptr;
        LoginTest::TearDown();
    }
    void ShowAndLogIn()
    {
        // A PBX of the newest generation: station SMS go as plain digits.
        session.SetSystem(QByteArray("KTS-E.07"), 7);
        window->move(500, 200);
        window->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
        Advance(200);
        vtest::WaitUntil([] { return gSendQueue.load() > 0; });
        Advance(300);
        ASSERT_TRUE(WaitRegistered());
        ASSERT_TRUE(vtest::WaitUntil(
            [this] { return window->cxPageControlMain->currentWidget() == window->cxTabSheetAfterLogin; }));
        pbx.ClearReceived();
    }
    // Open message boxes showing that text.
    static int Boxes(const QString& text)
    {
        int n = 0;
        for (QWidget* w : QApplication::topLevelWidgets()) {
            auto* box = qobject_cast<TFormMessageDlg*>(w);
            n += box && box->isVisible() && box->LabelDisplayText && box->LabelDisplayText->text() == text;
        }
        return n;
    }
    void Slide() { Advance(1000); }
    static void SaveRender(QWidget* w, const QString& name)
    {
        const QString dir = vtest::BuildDir() + QStringLiteral("/renders");
        QDir().mkpath(dir);
        EXPECT_TRUE(w->grab().toImage().save(dir + QLatin1Char('/') + name + QStringLiteral(".png")));
    }

    TFormDialbeamMain* window = nullptr;
};

TEST_F(SmsThroughPbx, AnSmsToTwoStationsArrivesByteForByte)
{
    ShowAndLogIn();
    ASSERT_EQ(gSystemType, 7);
    // The slider button opens the panel beside the main window.
    window->zwImageBtnLeftSlider->OnClick();
    Slide();
    TFormLeftSlider* panel = FormLeftSlider;
    ASSERT_TRUE(panel->isVisible());
    EXPECT_TRUE(panel->Opened);
    EXPECT_EQ(panel->x(), window->x() - panel->width());
    EXPECT_EQ(panel->y(), window->y() + 78);
    EXPECT_TRUE(window->zwImageBtnLeftSlider->isHidden());
    EXPECT_FALSE(window->zwImageBtnLeftSlider2->isHidden());
    SaveRender(window, "main_window_sms_slider_open");

    panel->cxPageControlLeftSlider->setCurrentWidget(panel->cxTabSheetSMS);
    panel->EditSMSTarget->setText(QStringLiteral("1001; 1002"));
    panel->MemoSMSContent->setPlainText(QStringLiteral("Hello"));
    panel->btnSMSSendClick();
    const auto m = pbx.NextOfType(189);
    ASSERT_TRUE(m);
    EXPECT_TRUE(m->wellFormed);
    EXPECT_EQ(m->raw.mid(0, 4), Be32(kStation));
    // Kind 1, the two numbers after their lengths, the text, and the
    // station id element this generation of PBX asks for.
    EXPECT_EQ(m->area,
              Hex("20 01 01  11 0A 04 31 30 30 31 04 31 30 30 32  10 05 48 65 6C 6C 6F  60 04 00 00 01 05"));

    // The PBX's result is told to the user.
    ASSERT_TRUE(pbx.Send(SmsResult(kStation, 0)));
    EXPECT_TRUE(vtest::WaitUntil([] { return Boxes(GetText("info_sms_sent_success")) == 1; }));

    // The second slider button closes it again, back under the main window.
    window->zwImageBtnLeftSlider2->OnClick();
    Slide();
    EXPECT_FALSE(panel->isVisible());
    EXPECT_FALSE(panel->Opened);
    EXPECT_FALSE(window->zwImageBtnLeftSlider->isHidden());
}

TEST_F(SmsThroughPbx, AnInstantMessageSlidesThePanelOutWithTheChatInFront)
{
    ShowAndLogIn();
    TFormLeftSlider* panel = FormLeftSlider;
    ASSERT_FALSE(panel->isVisible());
    SaveRender(window, "main_window_sms_slider_closed");
    ASSERT_TRUE(pbx.Send(Build(kStation, 95, El(31, Bcd("1007")) + El(95, "Coffee?"))));
    ASSERT_TRUE(vtest::WaitUntil([panel] { return panel->isVisible(); }));
    Slide();
    EXPECT_TRUE(panel->Opened);
    EXPECT_EQ(panel->cxPageControlLeftSlider->currentWidget(), panel->cxTabSheetIM);
    EXPECT_EQ(panel->x(), window->x() - panel->width());
    EXPECT_EQ(panel->MemoIMDisplay->toPlainText(), "1007 : Coffee?");
    EXPECT_FALSE(window->zwImageBtnLeftSlider2->isHidden());

    // The answer goes out as an instant message and into the chat.
    QTest::keyClicks(panel->EditIMInput, QStringLiteral("Sure"));
    QTest::keyClick(panel->EditIMInput, Qt::Key_Return);
    const auto m = pbx.NextOfType(71);
    ASSERT_TRUE(m);
    EXPECT_EQ(m->Value(0x5F), "Sure");
    EXPECT_TRUE(panel->MemoIMDisplay->toPlainText().endsWith(GetText("com_myself") + " : Sure"));

    // Log-out puts the panel away.
    window->cxLabelMainBtnClick(1);
    EXPECT_FALSE(panel->isVisible());
}

TEST_F(SmsThroughPbx, ThreeFixedLineTargetsEndOkFailedOk)
{
    ShowAndLogIn();
    // The PBX offers fixed-line SMS of at most 120 characters.
    ASSERT_TRUE(pbx.Send(Build(kStation, 189, El(32, Bytes({4})) + El(36, Bytes({120})))));
    ASSERT_TRUE(vtest::WaitUntil([this] { return window->dxBarFixedLineSMS->isVisible(); }));
    EXPECT_TRUE(window->dxBarButton_Friend_FixedSMSAdd->isVisible());
    EXPECT_TRUE(window->dxBarSubItemMenuTools->actions().contains(window->dxBarFixedLineSMS));
    TFormFixedLineSMS* w = FormFixedLineSMS;
    EXPECT_EQ(MemoMaxLength(w->MemoMessageSend), 120);

    // The PBX answers the targets' requests with results 2 (sent), 3, 2.
    std::atomic<int> answered{0};
    pbx.OnRequest(189, [&answered](const Message& request) -> std::vector<QByteArray> {
        if (request.Value(0x20) != QByteArray(1, 2))
            return {};
        const int n = answered++;
        return {SmsResult(kStation, n == 1 ? 3 : 2)};
    });
    window->dxBarFixedLineSMS->trigger();
    ASSERT_TRUE(w->isVisible());
    for (const char* n : {"0311110001", "0311110002", "0311110003"}) {
        w->EditTargetNumber->setText(QString::fromLatin1(n));
        w->btnAddNewClick();
    }
    w->MemoMessageSend->setPlainText(QStringLiteral("Table for two at eight"));
    w->btnSendNowClick();
    ASSERT_TRUE(vtest::WaitUntil([w] { return w->CurrentTarget == -1; }));
    EXPECT_EQ(answered.load(), 3);
    QStringList states;
    for (int row = 0; row < w->TargetCount(); ++row)
        states << w->TargetState(row);
    EXPECT_EQ(states,
              QStringList(
                  {"fixed_sms_status_send_ok", "fixed_sms_status_send_failed", "fixed_sms_status_send_ok"}));
    EXPECT_EQ(Boxes(GetText("info_fixed_sms_sending_done")), 1);
    std::vector<QByteArray> targets;
    for (const Message& m : pbx.Received())
        if (m.type == 189 && m.Value(0x20) == QByteArray(1, 2)) {
            targets.push_back(m.Value(0x21));
            EXPECT_EQ(m.Value(16), "Table for two at eight");
        }
    EXPECT_EQ(targets, std::vector<QByteArray>({"0311110001", "0311110002", "0311110003"}));

    // Kind 3: the service is gone; the items hide, the limit stays.
    ASSERT_TRUE(pbx.Send(Build(kStation, 189, El(32, Bytes({3})))));
    ASSERT_TRUE(vtest::WaitUntil([this] { return !window->dxBarFixedLineSMS->isVisible(); }));
    EXPECT_FALSE(window->dxBarButton_Friend_FixedSMSAdd->isVisible());
    EXPECT_EQ(MemoMaxLength(w->MemoMessageSend), 120);
}

} // namespace
