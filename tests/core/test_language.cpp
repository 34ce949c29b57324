// Language texts: the reading rules of Language.txt, the look-ups, the
// caption routines and the language switch, weekmonth.ini.
#include "common/TestEnv.h"
#include "core/Services.h"
#include "core/UnitCommonProc.h"
#include "core/UnitLanguage.h"
#include "platform/IniFile.h"

#include <QDir>
#include <QFile>
#include <QSet>
#include <gtest/gtest.h>

namespace {

// One row of the line-reading table: a raw line, whether it counts as an entry, and the three
// texts it must yield. The expected texts are compared for counting rows alone, so rejected rows
// leave them empty.
struct LineCase {
    const char* name;
    const char* line;
    bool counts;
    const char* key;
    const char* english;
    const char* local;
};

// The rows agree on one rule: a line counts when exactly three fields were read by the time the L
// field closes. Two `#` fields and an L make three, so that row counts, with the later key "b" and
// an empty English text. `#`, E, E, L make four and are refused; `#`, L make two and are refused,
// even though an E follows. A tag met before the quoted text drops the pending one, so in `E
// L:"x"` the E never becomes a field.
const LineCase kLineCases[] = {
    {"well_formed", "#:\"com_btn_ok\" E:\"OK\" L:\"\"", true, "com_btn_ok", "OK", ""},
    {"blanks_around_colon", "# : \"k\" E : \"e\" L : \"l\"", true, "k", "e", "l"},
    {"l_closes_early", "#:\"k\" L:\"x\" E:\"y\"", false, "", "", ""},
    {"colon_in_text", "#:\"k\" E:\"Time: now\" L:\"\"", true, "k", "Time: now", ""},
    {"tag_letters_in_text", "#:\"k\" E:\"LEE#\" L:\"E:L\"", true, "k", "LEE#", "E:L"},
    {"two_fields_only", "#:\"k\" E:\"e\"", false, "", "", ""},
    {"field_twice_counts_twice", "#:\"a\" #:\"b\" L:\"l\"", true, "b", "", "l"},
    {"field_twice_later_wins", "#:\"a\" E:\"x\" E:\"y\" L:\"z\"", false, "", "", ""},
    {"later_tag_restarts", "#:\"k\" E L:\"x\"", false, "", "", ""},
    {"junk_between_fields", "#:\"k\" junk E:\"e\" 123 L:\"l\"", true, "k", "e", "l"},
    {"junk_before_colon_ignored", "# x: \"k\" E y:\"e\" L z : \"l\"", true, "k", "e", "l"},
    {"quote_before_colon_ignored", "#\"k\":\"k2\" E:\"e\" L:\"l\"", true, "k2", "e", "l"},
    {"empty_texts", "#:\"\" E:\"\" L:\"\"", true, "", "", ""},
    {"no_trim", "#:\" k \" E:\"  e \" L:\"\"", true, " k ", "  e ", ""},
    {"reading_stops_at_l", "#:\"k\" E:\"e\" L:\"l\" E:\"late\"", true, "k", "e", "l"},
    {"unterminated_text", "#:\"k\" E:\"e\" L:\"never", false, "", "", ""},
};

// GoogleTest finds this overload through the namespace of LineCase and prints the row's name in a
// failure instead of a dump of the struct's bytes.
void PrintTo(const LineCase& c, std::ostream* os)
{
    *os << c.name;
}

class LanguageLineTest : public ::testing::TestWithParam<LineCase> { };

TEST_P(LanguageLineTest, ReadsByTheRules)
{
    const LineCase& c = GetParam();
    QString key, en, lo;
    bool counts = ParseLanguageLine(QString::fromUtf8(c.line), key, en, lo);
    EXPECT_EQ(counts, c.counts);
    // What a refused line leaves in the three output strings is deliberately not pinned, so
    // callers must look at the result before using them.
    if (c.counts) {
        EXPECT_EQ(key, QString::fromUtf8(c.key));
        EXPECT_EQ(en, QString::fromUtf8(c.english));
        EXPECT_EQ(lo, QString::fromUtf8(c.local));
    }
}

// Row names become test names, so they must be unique and consist of letters, digits and
// underscores; a blank or hyphen would make GoogleTest reject the suite.
INSTANTIATE_TEST_SUITE_P(Rules, LanguageLineTest, ::testing::ValuesIn(kLineCases),
                         [](const auto& info) { return std::string(info.param.name); });

class LanguageFileTest : public ::testing::Test {
protected:
    // A fresh folder per test keeps Language.txt and weekmonth.ini of one test out of the next.
    // Mode 1 selects the English texts. The text table is not cleared here, so a test that looks
    // up texts has to load first.
    void SetUp() override
    {
        gAppFolder = vtest::MakeTempFolder("lang");
        gLanguageMode = 1;
    }
    // Takes bytes rather than a QString, so that a test decides itself on line endings and on the
    // UTF-8 sequences in the file.
    void WriteLanguage(const QByteArray& text) { vtest::WriteFileBytes(AppFile("\\Language.txt"), text); }
};

TEST_F(LanguageFileTest, LoadsEntriesAndSkipsTheRest)
{
    // Of the eight lines five become entries: com_btn_ok, indented, both dup lines and utf. The
    // title has no fields, the "bad" line closes with L too early, and the line behind a tab is
    // not accepted although leading spaces are. The mix of CRLF and LF must make no difference.
    WriteLanguage("Vocantra texts\n"
                  "#:\"com_btn_ok\" E:\"OK\" L:\"\"\r\n"
                  "   #:\"indented\" E:\"Indented\" L:\"Eingerueckt\"\n"
                  "\t#:\"tabbed\" E:\"Tab\" L:\"\"\n"
                  "#:\"dup\" E:\"first\" L:\"erste\"\n"
                  "#:\"bad\" L:\"x\" E:\"y\"\n"
                  "#:\"dup\" E:\"second\" L:\"zweite\"\n"
                  "#:\"utf\" E:\"Caf\xc3\xa9\" L:\"\"\n");
    ASSERT_TRUE(LoadLanguageFile());
    ASSERT_EQ(gLanguageTable.size(), 4u + 1u); // the duplicate is kept in the table
    EXPECT_EQ(GetText("com_btn_ok"), "OK");
    EXPECT_EQ(GetText("indented"), "Indented");
    EXPECT_EQ(GetText("tabbed"), "");
    EXPECT_EQ(GetText("bad"), "");
    // Between lines the first entry of a key wins, the opposite of a repeated field inside one
    // line, where the later text wins.
    EXPECT_EQ(GetText("dup"), "first");
    EXPECT_EQ(GetText("utf"), QString::fromUtf8("Caf\xc3\xa9"));
    EXPECT_EQ(GetText("missing"), "");

    // The table is not loaded again: an entry holds both texts and the mode is consulted at the
    // look-up.
    gLanguageMode = 2;
    EXPECT_EQ(GetText("com_btn_ok"), "OK"); // empty local falls back to English
    EXPECT_EQ(GetText("indented"), "Eingerueckt");
    EXPECT_EQ(GetText("dup"), "erste");
    EXPECT_EQ(GetText("missing"), "");
    // The flag decides here, not gLanguageMode, which is still 2: true gives the English text,
    // false the local one.
    EXPECT_EQ(GetTextForMode("indented", true), "Indented");
    EXPECT_EQ(GetTextForMode("indented", false), "Eingerueckt");
}

TEST_F(LanguageFileTest, MissingFileShowsKeys)
{
    EXPECT_FALSE(LoadLanguageFile());
    EXPECT_TRUE(gLanguageTable.empty());
    // With an empty table a look-up returns the key, so captions stay recognisable. With a loaded
    // table an unknown key returns an empty text, as the test above expects for "missing".
    EXPECT_EQ(GetText("com_btn_ok"), "com_btn_ok");
    EXPECT_EQ(GetTextForMode("lcd_hold", false), "lcd_hold");
}

TEST_F(LanguageFileTest, KeysAreCaseSensitive)
{
    WriteLanguage("#:\"Key\" E:\"upper\" L:\"\"\n#:\"key\" E:\"lower\" L:\"\"\n");
    ASSERT_TRUE(LoadLanguageFile());
    EXPECT_EQ(GetText("Key"), "upper");
    EXPECT_EQ(GetText("key"), "lower");
    EXPECT_EQ(GetText("KEY"), "");
}

TEST_F(LanguageFileTest, ShippedFileLoadsWithEveryKeyOnce)
{
    QString shipped = vtest::SourceDir() + "/resources/Language.txt";
    ASSERT_TRUE(LoadLanguageFileFrom(shipped));
    // Without this floor a nearly empty table would pass the loop below, which has nothing to
    // object to when there are no entries.
    ASSERT_GT(gLanguageTable.size(), 300u);
    QSet<QString> seen;
    for (const LanguageEntry& e : gLanguageTable) {
        // Must come before the insert. A duplicate would otherwise go unnoticed, since look-ups
        // silently take the first entry.
        EXPECT_FALSE(seen.contains(e.Key)) << e.Key.toStdString();
        seen.insert(e.Key);
        // English is the fallback for an empty local text, so an entry without it would show
        // nothing in either language.
        EXPECT_FALSE(e.Info.English.isEmpty()) << e.Key.toStdString();
    }
    for (const char* key : {"com_btn_ok", "com_info", "com_confirm", "com_error", "com_unknown",
                            "lcd_station", "log_in_failed_no_response", "call_month_jan", "call_week_sat"})
        EXPECT_TRUE(seen.contains(QString::fromLatin1(key))) << key;
}

// Takes the place of the phone window: message boxes are recorded instead of opened, and the
// answer is 0 each time, so no test waits for a user.
class RecordingServices : public PhoneWindowServices {
public:
    int ExecuteMessageDlg(const QString& caption, const QString& text, int action, bool modal, int buttons,
                          int kind) override
    {
        calls.push_back({caption, text, action, modal, buttons, kind});
        return 0;
    }
    // The members must stay in the order of the arguments in ExecuteMessageDlg, because push_back
    // fills them by position.
    struct Call {
        QString caption, text;
        int action;
        bool modal;
        int buttons, kind;
    };
    std::vector<Call> calls;
};

TEST_F(LanguageFileTest, ShowMsgFillsTheCaptionByKind)
{
    WriteLanguage("#:\"com_info\" E:\"Information\" L:\"\"\n#:\"com_confirm\" E:\"Confirm\" L:\"\"\n"
                  "#:\"com_error\" E:\"Error\" L:\"\"\n");
    ASSERT_TRUE(LoadLanguageFile());
    RecordingServices services;
    gPhoneWindowServices = &services;
    // The arguments run text, caption, kind, buttons, modal, action. An empty caption is filled by
    // kind: 0, the default, gives com_info, 1 com_confirm, 2 com_error. The fourth call is kind 2
    // but keeps its own caption "Own".
    ShowMsg("a");
    ShowMsg("b", "", 1, 2, true, 0);
    ShowMsg("c", "", 2);
    ShowMsg("d", "Own", 2, 0, false, 1);
    // Cleared before the next call to show that ShowMsg copes without windows, and before
    // `services` goes out of scope, as the global would otherwise dangle.
    gPhoneWindowServices = nullptr;
    ShowMsg("no windows: traced, no crash");
    // Four, not five: the call without windows left no record. ASSERT also stops the test before
    // the indexing below.
    ASSERT_EQ(services.calls.size(), 4u);
    EXPECT_EQ(services.calls[0].caption, "Information");
    EXPECT_EQ(services.calls[1].caption, "Confirm");
    EXPECT_TRUE(services.calls[1].modal);
    EXPECT_EQ(services.calls[1].buttons, 2);
    EXPECT_EQ(services.calls[2].caption, "Error");
    EXPECT_EQ(services.calls[3].caption, "Own");
    EXPECT_EQ(services.calls[3].action, 1);
    EXPECT_EQ(services.calls[3].text, "d");
}

TEST_F(LanguageFileTest, ApplyLanguageRunsRoutinesInTheFixedOrder)
{
    std::vector<QString> ran;
    int modeSeen = 0;
    // Registered in a different order from the expected one, so plain registration order would
    // fail. The routines capture locals by reference and must be unregistered before the test
    // returns.
    RegisterCaptionRoutine("TFormToolbarWin", [&] { ran.push_back("TFormToolbarWin"); });
    RegisterCaptionRoutine("TFormZzzLater", [&] { ran.push_back("TFormZzzLater"); });
    RegisterCaptionRoutine("TFormDialbeamMain", [&] {
        ran.push_back("TFormDialbeamMain");
        // Read inside the routine: the new mode has to be set before captions are rebuilt, or they
        // would come out in the old language.
        modeSeen = gLanguageMode;
    });
    RegisterCaptionRoutine("TFormIPPhone", [&] { ran.push_back("TFormIPPhone"); });
    ApplyLanguage(2);
    EXPECT_EQ(modeSeen, 2);
    std::vector<QString> expected = {"TFormDialbeamMain", "TFormIPPhone", "TFormToolbarWin", "TFormZzzLater"};
    EXPECT_EQ(ran, expected);
    for (const char* n : {"TFormToolbarWin", "TFormZzzLater", "TFormDialbeamMain", "TFormIPPhone"})
        UnregisterCaptionRoutine(n);
    ran.clear();
    ApplyLanguage(1);
    EXPECT_TRUE(ran.empty());
}

// The phone window's check marks, and the message boxes of the tests.
class MarkingPhone : public PhoneWindowServices {
public:
    int ExecuteMessageDlg(const QString&, const QString&, int, bool, int, int) override { return 0; }
    void SetLanguageCheckMarks(int mode) override { marks = mode; }
    // Starts at -1, which is neither language mode, so a missing call shows up.
    int marks = -1;
};

TEST_F(LanguageFileTest, SwitchLanguage)
{
    QDir().mkpath(gAppFolder + "/Database");
    int applied = 0;
    RegisterCaptionRoutine("TFormDialbeamMain", [&] { ++applied; });
    MarkingPhone phone;
    gPhoneWindowServices = &phone;
    const int& marks = phone.marks;
    // A cached name of the old language.
    auto cache = [] {
        // The name cache and the last look-up are two separate memories of a name; a switch has to
        // empty both, or the old language's name would come back through the other.
        gNameCache.insert("201", "Operator");
        gLastLookupNumber = "201";
        gLastLookupName = "Operator";
    };
    cache();

    gLanguageMode = 1;
    EXPECT_EQ(SwitchLanguage(1), 1); // already current: only the check marks
    EXPECT_EQ(applied, 0);
    EXPECT_EQ(gNameCache.size(), 1) << "the cache stays";
    EXPECT_EQ(marks, 1);
    // Still empty: choosing the current language returns before the option is written.
    EXPECT_EQ(AccessIniValue(true, "Language", "", "OPTION_DATA"), "");

    ExportWeekMonthNames("5.0Ae", AppFile("\\weekmonth.ini"));
    QByteArray before = vtest::ReadFileBytes(AppFile("\\weekmonth.ini"));
    EXPECT_EQ(SwitchLanguage(2), 2);
    EXPECT_EQ(applied, 1);
    EXPECT_TRUE(gNameCache.isEmpty()) << "names of the old language are gone";
    EXPECT_TRUE(gLastLookupNumber.isEmpty());
    EXPECT_TRUE(gLastLookupName.isEmpty());
    EXPECT_EQ(marks, 2);
    EXPECT_EQ(gLanguageMode, 2);
    EXPECT_EQ(AccessIniValue(true, "Language", "", "OPTION_DATA"), "LOCAL");
    EXPECT_EQ(vtest::ReadFileBytes(AppFile("\\weekmonth.ini")), before); // written only at start

    EXPECT_EQ(SwitchLanguage(1), 1);
    EXPECT_EQ(AccessIniValue(true, "Language", "", "OPTION_DATA"), "ENG");
    UnregisterCaptionRoutine("TFormDialbeamMain");
    gPhoneWindowServices = nullptr;
}

TEST_F(LanguageFileTest, StartupModeWritesTheOptionBack)
{
    QDir().mkpath(gAppFolder + "/Database");
    // Just an empty option and the exact "ENG" mean English. Whatever else is stored, even "eng",
    // becomes mode 2, and the start writes the normalised word back.
    struct {
        const char* stored;
        int mode;
        const char* written;
    } cases[] = {
        {"", 1, "ENG"}, {"ENG", 1, "ENG"}, {"LOCAL", 2, "LOCAL"}, {"eng", 2, "LOCAL"}, {"xyz", 2, "LOCAL"}};
    for (const auto& c : cases) {
        AccessIniValue(false, "Language", c.stored, "OPTION_DATA");
        EXPECT_EQ(ReadStartupLanguageMode(), c.mode) << c.stored;
        EXPECT_EQ(AccessIniValue(true, "Language", "", "OPTION_DATA"), c.written) << c.stored;
    }
}

TEST_F(LanguageFileTest, WeekMonthNamesExportAndLoad)
{
    WriteLanguage("#:\"call_month_jan\" E:\"JAN\" L:\"JANV\"\n"
                  "#:\"call_month_feb\" E:\"FEB\" L:\"\"\n"
                  "#:\"call_week_sun\" E:\"SUN\" L:\"DIM\"\n");
    ASSERT_TRUE(LoadLanguageFile());
    const QString file = AppFile("\\weekmonth.ini");
    ExportWeekMonthNames("5.0Ae", file);
    EXPECT_EQ(vplat::IniReadString(file, "WEEKMONTH", "version", ""), "5.0Ae");
    EXPECT_EQ(vplat::IniReadString(file, "WEEKMONTH", "call_month_jan_eng", ""), "JAN");
    EXPECT_EQ(vplat::IniReadString(file, "WEEKMONTH", "call_month_jan_local", ""), "JANV");
    EXPECT_EQ(vplat::IniReadString(file, "WEEKMONTH", "call_month_feb_local", ""), "FEB");
    // The default "x" tells a missing key from an empty one: March has no text in the table, yet
    // the export wrote its key with an empty value.
    EXPECT_EQ(vplat::IniReadString(file, "WEEKMONTH", "call_month_mar_eng", "x"), "");

    // False loads the local names, true the English ones. Slots count from 1, so gWeekNames[1] is
    // Sunday, and slot 0 keeps its "...".
    LoadWeekMonthNames(false);
    EXPECT_STREQ(gMonthNames[1], "JAN"); // cut to the slot's three bytes
    EXPECT_STREQ(gMonthNames[2], "FEB");
    EXPECT_STREQ(gMonthNames[3], "MAR"); // empty value leaves the slot
    EXPECT_STREQ(gWeekNames[1], "DIM");
    EXPECT_STREQ(gWeekNames[0], "...");

    vplat::IniWriteString(file, "WEEKMONTH", "call_week_mon_local", QString::fromUtf8("L\xc3\xbcn"));
    LoadWeekMonthNames(false);
    // "Lün" is four bytes, L, C3, BC, n. Cutting at three keeps the two-byte ü whole and drops the
    // n.
    EXPECT_EQ(QByteArray(gWeekNames[2]), QByteArray("L\xc3\xbc")); // never splits a character
    LoadWeekMonthNames(true);
    EXPECT_STREQ(gWeekNames[1], "SUN");
}

} // namespace
