// A call through the test PBX from a number that a card of the contact
// folder chosen in the pop-up options ("DEFAULT_MFID") holds: the call
// information reaches the terminal over loopback, the call-event display
// hands the number to the contacts, and the caller's card shows, without
// taking the focus. A number no card holds shows nothing.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QLabel>

#include "common/TestEnv.h"
#include "contacts/UnitContactsServices.h"
#include "contacts/UnitOutlookContactPopup.h"
#include "core/UnitCallTable.h"
#include "core/UnitCallerName.h"
#include "core/UnitCommonProc.h"
#include "core/UnitDisplayProc.h"
#include "core/UnitGlobals.h"
#include "integration/LoginFixture.h"
#include "pbx/TestPbx.h"

using namespace testpbx;

namespace {

constexpr uint32_t kStation = 0x105;

// The log-in page's stand-in, with the call display the program runs.
class DisplayingPhone : public logintest::RecordingPhone {
public:
    void ShowCallInfo(const CallInfo& call) override { ::ShowCallInfo(call); }
};

class PimCallerCard : public logintest::LoginTest {
protected:
    void SetUp() override
    {
        LoginTest::SetUp();
        InstallContactsServices();
        const QString store = vtest::MakeTempFolder("pimcalls");
        ASSERT_TRUE(QDir().mkpath(store + "/work"));
        QFile card(store + "/work/jiho.vcf");
        ASSERT_TRUE(card.open(QIODevice::WriteOnly));
        card.write("BEGIN:VCARD\r\nVERSION:3.0\r\nUID:jiho\r\nFN:Park Jiho\r\nORG:Harbour Design\r\n"
                   "TEL;TYPE=WORK:+82 (31) 123-4567\r\nEND:VCARD\r\n");
        card.close();
        WriteSetting("PIM_CONTACTS", store);
        WriteSetting("DEFAULT_MFID", QDir(store + "/work").canonicalPath());
        WriteSetting("MYCOUNTRYCODE", "82");
        WriteSetting("MYAREACODE", "31");
        for (const char* k : {"FILTERINGCODE1", "FILTERINGCODE2", "FILTERINGCODE3", "COACCESSCODE",
                              "PBXACCESSCODE", "INTERNATIONALCODE", "DIALAREACODE", "PREFIXDIALNUMBER"})
            WriteSetting(QLatin1String(k), QString());
        for (const char* k : {"POPUPOUTLOOK", "POPUPRINGING"})
            WriteSetting(QLatin1String(k), QStringLiteral("TRUE"));
        WriteSetting("POPUPOUTLOOK_INTERNAL", QStringLiteral("FALSE"));
        ClearCallerNameCache();
    }
    void TearDown() override
    {
        delete FormOutlookContactPopup;
        for (CallInfo& c : gCallInfos)
            c = CallInfo();
        gContactsServices = nullptr;
        LoginTest::TearDown();
    }
    // An outside line rings this station: the caller's number comes in
    // element 16 beside the line.
    void Ring(uint32_t call, const char* number)
    {
        const QByteArray area = Bytes({0, 0, 0, 0}) + ElW(112, Be32(call)) + ElW(2, Bytes({45}))
            + ElW(114, QByteArray("2")) + ElW(16, QByteArray(number));
        ASSERT_TRUE(session.SendToStation(kStation, Build(kStation, 178, area)));
    }
    DisplayingPhone displaying;

    // The terminal's session timers run on the manual clock.
    bool CardShown(int ms)
    {
        QDeadlineTimer until(ms);
        while (!until.hasExpired()) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
            Advance(20);
            if (FormOutlookContactPopup && FormOutlookContactPopup->isVisible())
                return true;
        }
        return false;
    }
};

TEST_F(PimCallerCard, ACallFromANumberOfTheBookShowsItsCard)
{
    PressLogin();
    Advance(300);
    ASSERT_TRUE(WaitRegistered());
    displaying.request = request;
    gPhoneWindowServices = &displaying;

    Ring(71, "0319999999");
    EXPECT_FALSE(CardShown(400)) << "no card holds the number";

    Ring(72, "1234567");
    ASSERT_TRUE(CardShown(5000));
    EXPECT_EQ(FormOutlookContactPopup->LabelName->text(), "Park Jiho");
    EXPECT_EQ(FormOutlookContactPopup->LabelCompany->text(), "Harbour Design");
    EXPECT_EQ(FormOutlookContactPopup->LabelNumber->text(), "1234567");
    EXPECT_TRUE(FormOutlookContactPopup->testAttribute(Qt::WA_ShowWithoutActivating));
}

} // namespace
