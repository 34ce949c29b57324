// The password change in the terminal: the PBX's answer (accepted,
// refused, or one nobody asked for) and what it does to the log-in
// password and the user's box; the trace dump of the request and of a
// secret key with the secret bytes masked. No network: the dumps are made
// whether or not a queue is open.
#include <gtest/gtest.h>

#include <QPlainTextEdit>
#include <vector>

#include "core/PbxProtocol.h"
#include "core/Services.h"
#include "core/UIpktsCore.h"
#include "core/Udebug.h"
#include "core/UnitBtnEvent.h"
#include "core/UnitEventSession.h"
#include "core/UnitGlobals.h"
#include "core/UnitLanguage.h"
#include "core/UnitRequests.h"

namespace {

class Boxes : public PhoneWindowServices {
public:
    int ExecuteMessageDlg(const QString&, const QString& text, int, bool, int, int kind) override
    {
        shown.push_back({text, kind});
        return 0;
    }
    struct Box {
        QString text;
        int kind;
    };
    std::vector<Box> shown;
};

class PasswordChange : public ::testing::Test {
protected:
    void SetUp() override
    {
        gPhoneWindowServices = &boxes;
        gStationId = 0x105;
        gLoginUserID = QStringLiteral("alice");
        gLoginPassword = QStringLiteral("old1");
        // Nothing left open by another test.
        PasswordChangeAnswered(false, 0);
        boxes.shown.clear();
    }
    void TearDown() override
    {
        gPhoneWindowServices = nullptr;
        gStationId = kNoStationId;
    }
    // A log-in result (type 26) for this station with result and reason.
    static void Answer(int result, int reason = -1)
    {
        std::vector<uint8_t> m(16, 0);
        const std::vector<uint8_t> header = {0x00, 0x00, 0x01, 0x05, 0, 2, 26};
        m.insert(m.end(), header.begin(), header.end());
        std::vector<uint8_t> area = {pbx::login::kResult, 1, uint8_t(result)};
        if (reason >= 0)
            area.insert(area.end(), {pbx::login::kFailReason, 1, uint8_t(reason)});
        m.push_back(0);
        m.push_back(uint8_t(area.size()));
        m.insert(m.end(), area.begin(), area.end());
        ProcessPbxBytes(m.data(), int(m.size()));
    }
    Boxes boxes;
};

TEST_F(PasswordChange, TheAnswerDecidesTheLogInPassword)
{
    struct Case {
        bool asked;
        int result;
        const char* loginAfter;
        const char* box; // nullptr: none
        int kind;
    };
    const Case cases[] = {
        {true, 2, "new2", "password_change_ok", 0},
        {true, 3, "old1", "password_change_failed", 2},
        // Nobody asked: the log-in password must not become an empty one.
        {false, 2, "old1", nullptr, 0},
        {false, 3, "old1", nullptr, 0},
    };
    for (const Case& c : cases) {
        gLoginPassword = QStringLiteral("old1");
        boxes.shown.clear();
        if (c.asked)
            SendPasswordChange(gLoginPassword, QStringLiteral("new2"));
        EXPECT_EQ(c.asked, PasswordChangePending());
        Answer(c.result, c.result == 3 ? 9 : -1);
        EXPECT_EQ(QString(c.loginAfter), gLoginPassword) << c.result << " asked " << c.asked;
        EXPECT_FALSE(PasswordChangePending());
        EXPECT_TRUE(gNewPassword.isEmpty()) << "nothing stays pending";
        if (!c.box) {
            EXPECT_TRUE(boxes.shown.empty());
            continue;
        }
        ASSERT_EQ(1u, boxes.shown.size());
        EXPECT_EQ(GetText(c.box), boxes.shown[0].text);
        EXPECT_EQ(c.kind, boxes.shown[0].kind);
    }
    // A second answer to one request is no answer.
    SendPasswordChange(gLoginPassword, QStringLiteral("n3"));
    Answer(2);
    EXPECT_EQ(QStringLiteral("n3"), gLoginPassword);
    Answer(2);
    EXPECT_EQ(QStringLiteral("n3"), gLoginPassword);
}

TEST_F(PasswordChange, TheDumpsMaskPasswordsAndSecretKeys)
{
    Tfmdebug* trace = EnsureTraceWindow();
    trace->show();
    trace->SetStarted(true);
    trace->ClearLines();
    // Bytes that stand out in a dump: "QRST" and "WXYZ".
    SendPasswordChange(QStringLiteral("QRST"), QStringLiteral("WXYZ"));
    SendSecretKey(0x13);
    SendKey(0x14);
    // A dump is lines of ten bytes: joined, a message's bytes run on.
    const QString text = trace->Memo1->toPlainText().remove(QLatin1Char('\n'));
    trace->SetStarted(false);
    trace->hide();
    EXPECT_FALSE(text.contains(QStringLiteral("51 52 53 54"))) << "QRST";
    EXPECT_FALSE(text.contains(QStringLiteral("57 58 59 5A"))) << "WXYZ";
    EXPECT_TRUE(text.contains(QStringLiteral("6A 05 61 6C 69 63 65"))) << "the user id is no secret";
    EXPECT_TRUE(text.contains(QStringLiteral("6B 04 ** ** ** **")));
    EXPECT_TRUE(text.contains(QStringLiteral("69 04 ** ** ** **")));
    // The secret key's press and release: the terminal-kind byte, then the
    // masked code; a plain key shows its code.
    EXPECT_EQ(2, text.count(QStringLiteral("91 ** "))) << text.toStdString();
    EXPECT_FALSE(text.contains(QStringLiteral("91 13"))) << text.toStdString();
    EXPECT_FALSE(text.contains(QStringLiteral("91 93"))) << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("91 14"))) << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("91 94"))) << text.toStdString();
    PasswordChangeAnswered(false, 0);
}

} // namespace
