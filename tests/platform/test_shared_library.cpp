// Libraries opened on first use: a missing file or function is a clear
// reason and one trace line, never a crash; the table is filled once and
// shared by every thread; a test can swap the file and back. The features
// built on it (directory search, workbooks) take their usual error path
// without their library, and none of those libraries is in the process
// before its feature is used.
#include "test_pim_support.h"

#include "common/ProcessMaps.h"
#include "common/TestEnv.h"
#include "platform/Headset.h"
#include "platform/ICalendar.h"
#include "platform/LdapClient.h"
#include "platform/SharedLibrary.h"
#include "platform/Workbook.h"

#include <QDir>

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <functional>
#include <memory>
#include <thread>

namespace {

using vplat::LibraryFile;
using vplat::SetSharedLibraryFileForTesting;
using vplat::SharedLibrary;

int Count(const vtest::TraceLog& trace, const std::string& part)
{
    int n = 0;
    for (const std::string& l : trace.Lines())
        n += l.find(part) != std::string::npos;
    return n;
}

struct MathLib {
    decltype(&::cos) cos;
    decltype(&::ldexp) ldexp;
};

bool FillMath(LibraryFile& f, MathLib& t)
{
    return f.Take(t.cos, "cos") && f.Take(t.ldexp, "ldexp");
}

struct MissingLib {
    decltype(&::cos) cos;
    decltype(&::cos) none;
};

bool FillMissing(LibraryFile& f, MissingLib& t)
{
    return f.Take(t.cos, "cos") && f.Take(t.none, "vocantra_no_such_function");
}

// Waits for what another thread does (the headset's reader), 5 s at most.
bool Eventually(const std::function<bool()>& done)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (!done()) {
        if (std::chrono::steady_clock::now() > end)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

// Sets a soname's stand-in for one test and puts the soname back after.
class FileInstead {
public:
    FileInstead(std::string soname, const std::string& file) : m_soname(std::move(soname))
    {
        SetSharedLibraryFileForTesting(m_soname, file);
    }
    ~FileInstead() { SetSharedLibraryFileForTesting(m_soname, ""); }
    FileInstead(const FileInstead&) = delete;
    FileInstead& operator=(const FileInstead&) = delete;

private:
    std::string m_soname;
};

TEST(SharedLibrary, OpensOnFirstUseAndGivesTheSameTableToEveryThread)
{
    SharedLibrary<MathLib> lib("libm.so.6", "test: libm", FillMath);
    EXPECT_EQ(lib.Reason(), "");
    std::vector<const MathLib*> seen(8, nullptr);
    std::vector<std::thread> threads;
    for (size_t i = 0; i < seen.size(); ++i)
        threads.emplace_back([&, i] { seen[i] = lib.Get(); });
    for (auto& t : threads)
        t.join();
    ASSERT_NE(seen[0], nullptr);
    for (const MathLib* t : seen)
        EXPECT_EQ(t, seen[0]);
    EXPECT_DOUBLE_EQ(seen[0]->cos(0.0), 1.0);
    EXPECT_DOUBLE_EQ(seen[0]->ldexp(3.0, 4), 48.0);
    EXPECT_EQ(lib.Reason(), "");
}

TEST(SharedLibrary, AMissingFileOrFunctionIsAReasonAndOneTraceLine)
{
    struct Case {
        const char* soname;
        bool missingFunction;
        const char* reason; // a part of the reason kept
    };
    const Case cases[] = {
        {"libvocantra-no-such-library.so.7", false, "libvocantra-no-such-library.so.7"},
        {"/nonexistent/folder/libm.so.6", false, "No such file or directory"},
        {"libm.so.6", true, "vocantra_no_such_function"},
    };
    for (const Case& c : cases) {
        vtest::TraceLog trace;
        SharedLibrary<MathLib> plain(c.soname, "test: math", FillMath);
        SharedLibrary<MissingLib> missing(c.soname, "test: math", FillMissing);
        for (int i = 0; i < 3; ++i)
            EXPECT_EQ(c.missingFunction ? static_cast<const void*>(missing.Get()) : plain.Get(), nullptr)
                << c.soname;
        const std::string reason = c.missingFunction ? missing.Reason() : plain.Reason();
        EXPECT_NE(reason.find(c.reason), std::string::npos) << reason;
        // Tried once: one line, with the reason, however often it is asked.
        EXPECT_EQ(Count(trace, "test: math unavailable: " + reason), 1) << c.soname;
        EXPECT_EQ(trace.Lines().size(), 1u) << c.soname;
    }
}

TEST(SharedLibrary, ATestCanSwapTheFileAndBackWhileOldTablesStayValid)
{
    SharedLibrary<MathLib> lib("libm.so.6", "test: libm", FillMath);
    const MathLib* first = lib.Get();
    ASSERT_NE(first, nullptr);
    {
        FileInstead none("libm.so.6", "libvocantra-no-such-libm.so.6");
        EXPECT_EQ(lib.Get(), nullptr);
        EXPECT_NE(lib.Reason().find("libvocantra-no-such-libm.so.6"), std::string::npos) << lib.Reason();
        // Held by a caller across the swap, the first table still works,
        // and stays the one last opened.
        EXPECT_DOUBLE_EQ(first->cos(0.0), 1.0);
        EXPECT_EQ(lib.Opened(), first);
    }
    const MathLib* again = lib.Get();
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(lib.Opened(), again);
    EXPECT_EQ(lib.Reason(), "");
    EXPECT_DOUBLE_EQ(again->ldexp(1.0, 10), 1024.0);
}

TEST(SharedLibrary, OptionalLibrariesAreNotInTheProcessBeforeTheirFeature)
{
    for (const char* name : {"libldap", "liblber", "libxlsxwriter", "libfreexl", "libminizip", "libv4l2",
                             "libhidapi", "libical"})
        EXPECT_FALSE(vtest::MappedInProcess(name)) << name << " is loaded before its first use";
}

TEST(SharedLibrary, ASessionOutlivesTheLibraryBeingTakenAway)
{
    // Making a handle sends nothing: no server is needed.
    auto before = std::make_unique<vplat::LdapSession>(vplat::LdapServer{"127.0.0.1", 389, false, 5});
    ASSERT_TRUE(before->IsOpen());
    FileInstead none("libldap-2.5.so.0", "libvocantra-no-such-ldap.so.0");
    EXPECT_FALSE(vplat::LdapSession({"127.0.0.1", 389, false, 5}).IsOpen());
    // The open session still calls the library that made its handle.
    EXPECT_EQ(before->SetSizeLimit(10), vplat::kLdapSuccess);
    before.reset();
}

TEST(SharedLibrary, WithoutLibldapASearchIsAConnectionThatFailed)
{
    vtest::TraceLog trace;
    FileInstead none("libldap-2.5.so.0", "libvocantra-no-such-ldap.so.0");
    vplat::LdapSession s({"127.0.0.1", 389, false, 5});
    EXPECT_FALSE(s.IsOpen());
    EXPECT_EQ(s.OpenResult(), -1);
    EXPECT_EQ(vplat::LdapErrorText(s.OpenResult()), "Can't contact LDAP server");
    std::vector<vplat::LdapEntry> entries;
    EXPECT_EQ(s.SimpleBind("", ""), -1);
    EXPECT_EQ(s.SearchSubtree("dc=example", vplat::LdapKeywordFilter("x"), {"cn"}, entries), -1);
    EXPECT_TRUE(entries.empty());
    EXPECT_EQ(s.Diagnostic(), "");
    EXPECT_EQ(Count(trace, "LDAP: libldap unavailable: libvocantra-no-such-ldap.so.0"), 1);
}

TEST(SharedLibrary, WithoutTheirLibrariesWorkbooksAreNeitherWrittenNorRead)
{
    const QString dir = vtest::MakeTempFolder();
    vplat::Workbook book;
    book.sheets.append(vplat::WorkbookSheet{});
    book.sheets[0].name = "Sheet1";
    book.sheets[0].SetCell(1, 1, "kept");
    // Written while the library is there: the readers have a file.
    ASSERT_TRUE(vplat::WriteXlsxFile(dir + "/book.xlsx", book));
    vtest::WriteFileBytes(dir + "/old.xls", QByteArray("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8));

    vtest::TraceLog trace;
    {
        FileInstead none("libxlsxwriter.so.4", "libvocantra-no-such-xlsxwriter.so.4");
        QString error;
        EXPECT_FALSE(vplat::WriteXlsxFile(dir + "/new.xlsx", book, &error));
        EXPECT_TRUE(error.contains("libvocantra-no-such-xlsxwriter.so.4")) << error.toStdString();
        // Nothing half-made is left behind.
        EXPECT_EQ(QDir(dir).entryList(QDir::Files | QDir::Hidden), QStringList({"book.xlsx", "old.xls"}));
    }
    {
        FileInstead none("libminizip.so.1", "libvocantra-no-such-minizip.so.1");
        vplat::Workbook read;
        QString error;
        EXPECT_FALSE(vplat::ReadWorkbookFile(dir + "/book.xlsx", read, &error));
        EXPECT_TRUE(error.contains("libvocantra-no-such-minizip.so.1")) << error.toStdString();
        EXPECT_TRUE(read.sheets.isEmpty());
    }
    {
        FileInstead none("libfreexl.so.1", "libvocantra-no-such-freexl.so.1");
        vplat::Workbook read;
        QString error;
        EXPECT_FALSE(vplat::ReadXlsFile(dir + "/old.xls", read, &error));
        EXPECT_TRUE(error.contains("libvocantra-no-such-freexl.so.1")) << error.toStdString();
    }
    for (const char* line : {"workbook: libxlsxwriter unavailable", "workbook: minizip unavailable",
                             "workbook: freexl unavailable"})
        EXPECT_EQ(Count(trace, line), 1) << line;

    // Their libraries back, the same files are written and read.
    vplat::Workbook read;
    ASSERT_TRUE(vplat::WriteXlsxFile(dir + "/new.xlsx", book));
    ASSERT_TRUE(vplat::ReadWorkbookFile(dir + "/new.xlsx", read));
    EXPECT_EQ(read.sheets.value(0).Cell(1, 1), "kept");
}

TEST(SharedLibrary, WithoutLibicalCalendarItemsAreRefusedAndNoneIsMade)
{
    const QDateTime start = QDateTime::fromSecsSinceEpoch(1700000000);
    const QByteArray made = vplat::NewAppointmentItem("uid-1", "Meeting", start, start.addSecs(3600));
    ASSERT_FALSE(made.isEmpty());
    vtest::TraceLog trace;
    {
        FileInstead none("libical.so.3", "libvocantra-no-such-ical.so.3");
        vplat::IcsItem item;
        QString error;
        EXPECT_FALSE(vplat::IcsItem::Parse(made, item, &error));
        EXPECT_TRUE(error.contains("libvocantra-no-such-ical.so.3")) << error.toStdString();
        EXPECT_FALSE(item.IsValid());
        EXPECT_TRUE(vplat::NewAppointmentItem("uid-2", "Other", start, start).isEmpty());
        EXPECT_EQ(Count(trace, "ICalendar: libical unavailable"), 1);
    }
    // Back: the same item reads, with its one occurrence.
    vplat::IcsItem item;
    ASSERT_TRUE(vplat::IcsItem::Parse(made, item));
    const auto found = item.Occurrences(start.addDays(-1), start.addDays(1));
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0].subject, "Meeting");
    EXPECT_EQ(found[0].start, start);
}

TEST(SharedLibrary, TheHeadsetReaderOpensHidapiAndWithoutItFindsNoHeadset)
{
    ASSERT_TRUE(vplat::SelectHeadsetBackend("hidraw"));
    {
        vtest::TraceLog trace;
        FileInstead none("libhidapi-hidraw.so.0", "libvocantra-no-such-hidapi.so.0");
        auto port = vplat::OpenHeadset({});
        EXPECT_TRUE(Eventually([&] { return Count(trace, "headset: hidapi unavailable") == 1; }));
        port->SetLamp(vplat::HeadsetLamp::Ring, true); // dropped, as with nothing plugged in
        EXPECT_FALSE(port->Attached());
        port.reset(); // the reader ends at once
        EXPECT_FALSE(vtest::MappedInProcess("libhidapi"));
    }
    // With the library the reader looks for headsets through it.
    auto port = vplat::OpenHeadset({});
    EXPECT_TRUE(Eventually([] { return vtest::MappedInProcess("libhidapi-hidraw"); }));
    port.reset();
    vplat::ForgetHeadsetChoice();
}

} // namespace
