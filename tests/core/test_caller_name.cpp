// The caller-name lookup: the written forms of a number, favourites stored
// in those forms, the phonebook asked with forms as data, the cache (a
// miss answers "com_unknown" the second time), the own number, and the
// reverse lookup by name.
#include <gtest/gtest.h>

#include "core/CallTestWindows.h"
#include "core/UnitCallerName.h"
#include "core/UnitCommonProc.h"
#include "core/UnitEventSession.h"
#include "core/UnitLanguage.h"

namespace {

class Phonebook : public ContactsServices {
public:
    bool LookupPhonebookName(const std::vector<TDialDigitsForm>& f, QString& name) override
    {
        ++asked;
        forms = f;
        // The forms are the outer loop, so an earlier form wins over an earlier contact. A form
        // that matches nothing leaves the caller's name untouched.
        for (const TDialDigitsForm& form : f)
            for (const auto& [digits, who] : contacts)
                if (form.EndsWith ? digits.endsWith(form.Digits) : digits == form.Digits) {
                    name = who;
                    return true;
                }
        return false;
    }
    bool IsStandardFormatEnabled() override { return formatEnabled; }
    bool IsFormatRunning() override { return formatRunning; }
    // The whole name has to agree, apart from upper and lower case. This path does not count in
    // asked.
    bool LookupNumberByName(const QString& name, QString& number) override
    {
        for (const auto& [digits, who] : contacts)
            if (who.compare(name, Qt::CaseInsensitive) == 0) {
                number = digits;
                return true;
            }
        return false;
    }
    std::vector<std::pair<QString, QString>> contacts; // dial digits, name
    std::vector<TDialDigitsForm> forms;
    int asked = 0;
    bool formatEnabled = false;
    bool formatRunning = false;
};

class CallerName : public ::testing::Test {
protected:
    // The cache must be emptied here, because a name cached by an earlier test would be answered
    // without asking this test's windows or phonebook.
    void SetUp() override
    {
        gPhoneWindowServices = &windows;
        gContactsServices = &phonebook;
        ClearCallerNameCache();
        WriteSetting(QStringLiteral("MYCOUNTRYCODE"), QStringLiteral("82"));
        WriteSetting(QStringLiteral("MYAREACODE"), QStringLiteral("2"));
        // Some tests write a dialling prefix and TearDown does not take it back, so each test
        // starts by blanking all three.
        for (const char* k : {"FILTERINGCODE1", "FILTERINGCODE2", "FILTERINGCODE3"})
            WriteSetting(QLatin1String(k), QString());
        gMyNumber = QStringLiteral("200");
    }
    // The windows and phonebook die with the fixture, so the global pointers to them are cleared
    // first.
    void TearDown() override
    {
        ClearCallerNameCache();
        gPhoneWindowServices = nullptr;
        gContactsServices = nullptr;
        gMyNumber.clear();
    }
    calltest::CallWindows windows;
    Phonebook phonebook;
};

TEST_F(CallerName, StationForms)
{
    // The index is the variant. 0 to 3 keep the whole number, with or without country and area
    // code. 4 to 6 take its first one, two or three digits as the area code behind the country
    // code, and 7 to 9 do the same without the country. 10 drops the first digit, and 11 is past
    // the last form and gives an empty text.
    const char* const expected[] = {
        "12345678",        "+82 12345678",    "(2) 12345678",    "+82 (2) 12345678",
        "+82 (1) 2345678", "+82 (12) 345678", "+82 (123) 45678", "(1) 2345678",
        "(12) 345678",     "(123) 45678",     "2345678",         "",
    };
    for (int i = 0; i < 12; ++i)
        EXPECT_EQ(QLatin1String(expected[i]), BuildNumberFilter(i, "12345678", "82", "2")) << i;
    EXPECT_EQ(QString(), BuildNumberFilter(0, "CO3", "82", "2"));
    EXPECT_EQ(QString(), BuildNumberFilter(0, "", "82", "2"));
    // One dialling prefix is cut: the first that the number begins with.
    WriteSetting(QStringLiteral("FILTERINGCODE1"), QStringLiteral(" 9 "));
    WriteSetting(QStringLiteral("FILTERINGCODE2"), QStringLiteral("90"));
    // 9012345 begins with both 9 and 90. The first setting wins, and the blanks around its 9 do
    // not count, so 012345 is left; cutting 90 would have left 12345.
    EXPECT_EQ(QStringLiteral("012345"), BuildNumberFilter(0, "9012345", "82", "2"));
    // Variant 10 drops the first digit after the prefix is cut: 9012345, then 012345, then 12345.
    EXPECT_EQ(QStringLiteral("12345"), BuildNumberFilter(10, "9012345", "82", "2"));
}

TEST_F(CallerName, PhonebookFormsAreData)
{
    // Variants 0 to 3 are exact digits: the number, then with country, area, or both in front. 4
    // to 7 repeat this without the first digit, so 7 is 82, 2 and 2345678. 8 and 9 match the end
    // of a stored number and need enough digits: 12345 passes, but the 2345 left by variant 9 does
    // not, nor does 123.
    struct Case {
        const char* number;
        int variant;
        const char* digits;
        bool endsWith;
    } cases[] = {
        {"12345678", 0, "12345678", false},
        {"12345678", 1, "8212345678", false},
        {"12345678", 2, "212345678", false},
        {"12345678", 3, "82212345678", false},
        {"12345678", 4, "2345678", false},
        {"12345678", 5, "822345678", false},
        {"12345678", 6, "22345678", false},
        {"12345678", 7, "8222345678", false},
        {"12345678", 8, "12345678", true},
        {"12345678", 9, "2345678", true},
        {"12345678", 10, "", false},
        {"12345", 8, "12345", true},
        {"12345", 9, "", false},
        {"123", 8, "", false},
        {"123", 9, "", false},
        {"CO1", 0, "", false},
    };
    for (const Case& c : cases) {
        const TDialDigitsForm f = BuildPhonebookForm(c.variant, c.number, "82", "2");
        EXPECT_EQ(QLatin1String(c.digits), f.Digits) << c.number << " " << c.variant;
        // An empty form has to be an exact one, since every stored number ends with the empty
        // text.
        EXPECT_EQ(c.endsWith, f.EndsWith) << c.number << " " << c.variant;
    }
}

TEST_F(CallerName, FavouritesInTheirStoredForms)
{
    struct Case {
        const char* stored;
        const char* number;
        bool exact;
        bool found;
    } cases[] = {
        {"+82 (2) 12345678", "12345678", false, true}, // the full international form
        {"+82 12345678", "12345678", false, true},
        {"(2) 12345678", "12345678", false, true},
        {"(02) 5551234", "5551234", false, true},  // the local part after the bracket
        {"(02) 5551234", "05551234", false, true}, // ... against the number without its first digit
        {"+1 5551234", "5551234", false, true},    // another country: the part after the blank
        {"+1 (3) 5551234", "5551234", false, true},
        {"5551234", "5551235", false, false},
        {"CO3", "CO3", false, false}, // a line has no written forms
        {"CO3", "CO3", true, true},
        {"+82 (2) 12345678", "12345678", true, false}, // exact: the number as it is
        {"12345678", "12345678", true, true},
    };
    for (const Case& c : cases) {
        // The same number comes back in several rows with different answers, so a name or a miss
        // cached by one row would decide the next.
        ClearCallerNameCache();
        // The entry without a number stands first, to show that it neither matches nor ends the
        // search.
        windows.favourites = {{QStringLiteral("Nobody"), QString()}, {QStringLiteral("Kim"), c.stored}};
        QString name = QStringLiteral("before");
        EXPECT_EQ(c.found, LookupCallerName(name, c.number, c.exact)) << c.stored << " / " << c.number;
        EXPECT_EQ(c.found ? QStringLiteral("Kim") : QStringLiteral("before"), name) << c.stored;
    }
    WriteSetting(QStringLiteral("FILTERINGCODE1"), QStringLiteral("9"));
    ClearCallerNameCache();
    // The stored number has no 9, so it is found because the prefix is cut before the forms are
    // compared.
    windows.favourites = {{QStringLiteral("Lee"), QStringLiteral("012345")}};
    QString name;
    EXPECT_TRUE(LookupCallerName(name, "9012345", false));
    EXPECT_EQ(QStringLiteral("Lee"), name);
}

TEST_F(CallerName, PhonebookAndCache)
{
    phonebook.contacts = {{QStringLiteral("82212345678"), QStringLiteral("Park")},
                          {QStringLiteral("0317654321"), QStringLiteral("Choi")}};
    QString name;
    EXPECT_TRUE(LookupCallerName(name, "12345678", false));
    EXPECT_EQ(QStringLiteral("Park"), name);
    // Variants 0 to 9 go to the phonebook in one query; the empty variant 10 is not passed on.
    // Park was matched by variant 3, 82 and 2 before 12345678.
    EXPECT_EQ(10u, phonebook.forms.size());
    // A match on the end of the stored number.
    EXPECT_TRUE(LookupCallerName(name, "7654321", false));
    EXPECT_EQ(QStringLiteral("Choi"), name);
    // Exact: one form, the number as it is (no country or area code).
    EXPECT_FALSE(LookupCallerName(name, "2345678", true));
    ASSERT_EQ(1u, phonebook.forms.size());
    EXPECT_EQ(QStringLiteral("2345678"), phonebook.forms[0].Digits);
    // Park's number ends with 2345678, so an ends-with form would have found him here.
    EXPECT_FALSE(phonebook.forms[0].EndsWith);

    // Answers come from the cache from now on, a miss included.
    const int asked = phonebook.asked;
    name = QStringLiteral("kept");
    EXPECT_TRUE(LookupCallerName(name, "12345678", false));
    EXPECT_EQ(QStringLiteral("Park"), name);
    // This same lookup returned false above. The miss was cached as a name, so true does not by
    // itself mean that a contact was found.
    EXPECT_TRUE(LookupCallerName(name, "2345678", true));
    EXPECT_EQ(GetText(QStringLiteral("com_unknown")), name);
    EXPECT_EQ(asked, phonebook.asked);
}

TEST_F(CallerName, ACallerIdReachesThePhonebookAsItIs)
{
    QString name;
    const QString hostile = QStringLiteral("1' OR '1'='1");
    EXPECT_FALSE(LookupCallerName(name, hostile, true));
    ASSERT_EQ(1u, phonebook.forms.size());
    // Quotes and blanks arrive unchanged, so a phonebook has to take Digits as a value to compare
    // and not as query text.
    EXPECT_EQ(hostile, phonebook.forms[0].Digits);
}

TEST_F(CallerName, OwnNumberEmptyNumberAndTheFormatBatch)
{
    QString name;
    EXPECT_TRUE(LookupCallerName(name, "200", true));
    EXPECT_EQ(GetText(QStringLiteral("com_myself")), name);
    // An empty number also returns false, but unlike an ordinary miss it overwrites the name.
    EXPECT_FALSE(LookupCallerName(name, "", true));
    EXPECT_EQ(GetText(QStringLiteral("com_unknown")), name);
    EXPECT_TRUE(gNameCache.isEmpty()) << "neither is cached";

    phonebook.contacts = {{QStringLiteral("301"), QStringLiteral("Yoon")}};
    phonebook.formatEnabled = phonebook.formatRunning = true;
    name = QStringLiteral("kept");
    // While the batch runs the lookup gives up before asking the phonebook, and the name keeps its
    // old value.
    EXPECT_FALSE(LookupCallerName(name, "301", true));
    EXPECT_EQ(QStringLiteral("kept"), name);
    EXPECT_EQ(0, phonebook.asked);
    EXPECT_TRUE(gNameCache.isEmpty()) << "nothing cached while the numbers are rewritten";
    phonebook.formatRunning = false;
    // Had the refused lookup been cached as a miss, this would answer "com_unknown" instead of
    // Yoon.
    EXPECT_TRUE(LookupCallerName(name, "301", true));
    EXPECT_EQ(QStringLiteral("Yoon"), name);
}

TEST_F(CallerName, TheFirstCachedNameStays)
{
    // Adding a number again does not rename it; the old entry has to be cleared first.
    AddNameCacheEntry("201", "First");
    AddNameCacheEntry("201", "Second");
    QString name;
    EXPECT_TRUE(DP_GetSearchPrevValue("201", name));
    EXPECT_EQ(QStringLiteral("First"), name);
    EXPECT_FALSE(DP_GetSearchPrevValue("202", name));
}

TEST_F(CallerName, NumberByName)
{
    windows.favourites = {{QStringLiteral("Alice Kim"), QStringLiteral("201")}};
    // Bob is no favourite, so his number can come from the phonebook alone. Both sources ignore
    // upper and lower case.
    phonebook.contacts = {{QStringLiteral("0315550000"), QStringLiteral("Bob")}};
    QString number;
    EXPECT_TRUE(LookupNumberByName("alice KIM", number));
    EXPECT_EQ(QStringLiteral("201"), number);
    EXPECT_TRUE(LookupNumberByName("bob", number));
    EXPECT_EQ(QStringLiteral("0315550000"), number);
    EXPECT_FALSE(LookupNumberByName("", number));
    EXPECT_FALSE(LookupNumberByName("Carol", number));
}

} // namespace
