// A call from a number the phonebook keeps in the standard form: the PBX's
// ringing message goes through the event processor, the call table, the
// caller-name lookup over the phonebook of the contacts window and the
// event display, and the call pop-up shows the contact's name.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QLabel>

#include "contacts/ContactsFixture.h"
#include "core/UIpktsCore.h"
#include "core/UnitCallTable.h"
#include "core/UnitCallerName.h"
#include "core/UnitCommonProc.h"
#include "core/UnitEventSession.h"
#include "core/UnitGlobals.h"
#include "core/UnitLanguage.h"
#include "core/UnitRegister.h"
#include "pbx/TestPbx.h"
#include "phone/UnitPhoneServices.h"
#include "phone/UnitSimplePopup.h"

namespace {

constexpr uint32_t kStation = 0x105;

class CallerPopup : public ctest::ContactsTest {
protected:
    void SetUp() override
    {
        ContactsTest::SetUp();
        // The real phone window's services: they show the pop-up.
        InstallPhoneWindowServices();
        for (const char* k : {"POPUPSIMPLE", "POPUPRINGING", "POPUPSIMPLE_SIMPLE"})
            WriteSetting(QLatin1String(k), QStringLiteral("TRUE"));
        WriteSetting(QStringLiteral("POPUPSIMPLE_MULTI"), QStringLiteral("FALSE"));
        WriteSetting(QStringLiteral("MYCOUNTRYCODE"), QStringLiteral("82"));
        WriteSetting(QStringLiteral("MYAREACODE"), QStringLiteral("31"));
        popup = CreateFormSimplePopup();
        InstallEventProcessor();
        gStationId = kStation;
        gSystemType = 5;
    }
    void TearDown() override
    {
        for (CallInfo& c : gCallInfos)
            c = CallInfo();
        delete FormSimplePopup;
        gStationId = pbx::kUnassignedStationId;
        gPhoneWindowServices = &phone;
        ContactsTest::TearDown();
    }
    // The PBX's call information: call id, state code, the other party;
    // with an outside line the number comes in element 16 beside the line.
    static void CallFromPbx(uint32_t id, uint8_t code, const char* number, const char* line)
    {
        using namespace testpbx;
        QByteArray area = Bytes({0xAA, 0xBB, 0xCC, 0xDD}) + ElW(112, Be32(id)) + ElW(2, Bytes({code}));
        if (*line)
            area += ElW(114, QByteArray(line)) + ElW(16, QByteArray(number));
        else
            area += ElW(113, QByteArray(number));
        QByteArray received(kPbxQueueHeaderSize, '\0');
        received += Build(kStation, 178, area);
        ProcessPbxBytes(reinterpret_cast<const uint8_t*>(received.constData()), int(received.size()));
    }

    TFormSimplePopup* popup = nullptr;
};

TEST_F(CallerPopup, ContactsInTheStandardFormAreNamedForTheNumbersThePbxReports)
{
    Add("PARK, JIHO", "+82 (31) 123-4567");
    Add("LEE, SORA", "+82 (2) 555-0100");
    struct Case {
        uint32_t call;
        uint8_t code;         // 32: a station rings here; 45: an outside line does
        const char* line;     // the outside line; empty: none
        const char* reported; // as the PBX reports the caller
        const char* name;     // shown in the pop-up; empty: unknown
    };
    const Case cases[] = {
        // An outside caller from the own area, and from another area with
        // the trunk prefix: the number's forms meet the stored standard form.
        {41, 45, "2", "1234567", "PARK, JIHO"},
        {42, 45, "2", "025550100", "LEE, SORA"},
        {43, 45, "2", "0319999999", ""}, // no contact holds it
        // A station's number is taken only as it stands.
        {44, 32, "", "25550100", "LEE, SORA"},
        {45, 32, "", "5550100", ""},
    };
    for (const Case& c : cases) {
        ClearCallerNameCache();
        CallFromPbx(c.call, c.code, c.reported, c.line);
        ASSERT_TRUE(popup->isVisible()) << c.reported;
        EXPECT_EQ(popup->LabelRealName->text(), *c.name ? QString::fromUtf8(c.name) : GetText("com_unknown"))
            << c.reported;
        CallFromPbx(c.call, 33, c.reported, c.line); // the call is gone and the pop-up closes
        popup->TimerCloseTimerTimer();
        QCoreApplication::sendPostedEvents();
        EXPECT_FALSE(popup->isVisible());
    }
}

} // namespace
