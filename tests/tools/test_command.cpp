// vocantra-command, the companion command client, run as a script runs it,
// against a real companion server: each command line gives the record it
// should, wrong ones are told so and send nothing.
#include "common/TestEnv.h"
#include "platform/CompanionSocket.h"

#include <QObject>
#include <QProcess>

#include <gtest/gtest.h>

namespace {

using namespace vplat;

// Starts the built vocantra-command as a child process and checks its exit status, its messages
// and the record that reaches a CompanionServer inside the test. Command blocks until the client
// has ended, while the server's callback puts frames into Receiver, so the tests wait with
// WaitUntil before they look at them. Two tables hold most cases, a command line and what must
// come of it in each row. The exit status is 0 when the record was sent, 1 when it could not be
// delivered and 2 when the command line was wrong.
struct ClientRun {
    int exitCode = -1;
    QString out, err;
};

// Runs the client to its end and gathers both output streams. If it takes longer than 10 s,
// exitCode stays -1, which no test expects, and the QProcess destructor ends the child.
ClientRun Command(const QStringList& args)
{
    QProcess p;
    p.start(vtest::BuildDir() + "/src/vocantra-command", args);
    ClientRun r;
    if (!p.waitForFinished(10000))
        return r;
    r.exitCode = p.exitCode();
    r.out = QString::fromLocal8Bit(p.readAllStandardOutput());
    r.err = QString::fromLocal8Bit(p.readAllStandardError());
    return r;
}

// The order of the members matters: the server is given the address of context and a callback that
// fills frames, so it is made after both and destroyed before them.
struct Receiver {
    QObject context;
    std::vector<CompanionFrame> frames;
    CompanionServer server{&context, [this](const CompanionFrame& f) { frames.push_back(f); }};
};

TEST(VocantraCommand, EachCommandLineSendsItsRecord)
{
    vtest::FreshProgramFolders folders("command");
    Receiver rx;
    ASSERT_TRUE(rx.server.Listen()); // the default path, as the client finds it
    // Each check decodes the record and compares its fields. An ASSERT inside a check leaves only
    // that lambda, and the loop goes on with the next row.
    const struct {
        QStringList args;
        uint32_t kind;
        std::function<void(const QByteArray&)> check;
    } cases[] = {
        {{"call", "3", "1234"},
         200,
         [](const QByteArray& r) {
             const auto c = DecodeCallRequest(r);
             ASSERT_TRUE(c);
             EXPECT_EQ(c->mode, 3);
             EXPECT_EQ(c->number, "1234");
             // Options that were not given must arrive as 0 or empty text, not as leftover bytes.
             EXPECT_EQ(c->playTone, 0);
             EXPECT_EQ(c->kind, 0);
             EXPECT_EQ(c->outsideLine, 0);
             EXPECT_EQ(c->outsideLineText, "");
         }},
        {{"call", "2", "0301", "--tone", "--kind", "2", "--outside-line", "--outside-text", "SURE_CO"},
         200,
         [](const QByteArray& r) {
             const auto c = DecodeCallRequest(r);
             ASSERT_TRUE(c);
             EXPECT_EQ(c->mode, 2);
             EXPECT_EQ(c->number, "0301");
             EXPECT_EQ(c->playTone, 1);
             EXPECT_EQ(c->kind, 2);
             EXPECT_EQ(c->outsideLine, 1);
             EXPECT_EQ(c->outsideLineText, "SURE_CO");
         }},
        {{"command", "105", "0", "1", "-1"},
         500,
         [](const QByteArray& r) {
             const auto c = DecodeExternalCommand(r);
             ASSERT_TRUE(c);
             EXPECT_EQ(c->command, 105);
             EXPECT_EQ(c->values[0], 0);
             EXPECT_EQ(c->values[1], 1);
             // A leading minus does not make this an option: -1 is taken as the third value, and
             // the fourth, not given, is 0.
             EXPECT_EQ(c->values[2], -1);
             EXPECT_EQ(c->values[3], 0);
         }},
        {{"command", "103", "--text1", "201;202", "--text4", "See you at 10", "--text3", QString(131, 'x')},
         500,
         [](const QByteArray& r) {
             const auto c = DecodeExternalCommand(r);
             ASSERT_TRUE(c);
             EXPECT_EQ(c->command, 103);
             EXPECT_EQ(c->texts[0], "201;202");
             EXPECT_EQ(c->texts[1], "");
             // 131 characters are the longest text that fits this field; the test of wrong command
             // lines shows 132 refused. The options came in the order 1, 4, 3, so each text is
             // placed by its number and the second stays empty.
             EXPECT_EQ(c->texts[2], QByteArray(131, 'x'));
             EXPECT_EQ(c->texts[3], "See you at 10");
         }},
        {{"contact", "1002", "tel:  5678"},
         1000,
         [](const QByteArray& r) {
             const auto c = DecodeContactCommand(r);
             ASSERT_TRUE(c);
             EXPECT_EQ(c->code, 1002);
             // The two spaces inside the argument must survive unchanged.
             EXPECT_EQ(c->texts[0], "tel:  5678");
             EXPECT_EQ(c->texts[4], "");
         }},
        {{"contact", "1010", "Ann", "Sales", "201", "0170", "030"},
         1000,
         [](const QByteArray& r) {
             const auto c = DecodeContactCommand(r);
             ASSERT_TRUE(c);
             EXPECT_EQ(c->texts, (std::array<QByteArray, 5>{"Ann", "Sales", "201", "0170", "030"}));
         }},
    };
    for (const auto& c : cases) {
        // Emptied for each row, so that the count of 1 below speaks of this command line alone.
        rx.frames.clear();
        const ClientRun r = Command(c.args);
        EXPECT_EQ(r.exitCode, 0) << c.args.join(' ').toStdString() << "\n" << r.err.toStdString();
        // The client may have ended before the server's callback has run, so the frame is waited
        // for.
        ASSERT_TRUE(vtest::WaitUntil([&] { return !rx.frames.empty(); })) << c.args.join(' ').toStdString();
        ASSERT_EQ(rx.frames.size(), 1u);
        EXPECT_EQ(rx.frames[0].kind, c.kind);
        c.check(rx.frames[0].record);
    }
}

TEST(VocantraCommand, RawSendsTheFileAsItIs)
{
    vtest::FreshProgramFolders folders("command");
    Receiver rx;
    // A path of its own, handed to the client with --socket, in place of the default one.
    const QString socket = vtest::MakeTempFolder("sock") + "/c.sock";
    ASSERT_TRUE(rx.server.Listen(socket));
    const QString good = vtest::MakeTempFolder("raw") + "/good";
    vtest::WriteFileBytes(good, QByteArray(952, '\0'));
    // Ten bytes against the 952 of the good record: the client does not judge the size and still
    // ends with 0.
    const QString shortFile = vtest::MakeTempFolder("raw") + "/short";
    vtest::WriteFileBytes(shortFile, QByteArray(10, 'x'));

    EXPECT_EQ(Command({"--socket", socket, "raw", "500", good}).exitCode, 0);
    ASSERT_TRUE(vtest::WaitUntil([&] { return rx.frames.size() == 1; }));
    EXPECT_EQ(rx.frames[0].kind, 500u);
    // A record of the wrong size goes out; the terminal is the one to refuse it.
    EXPECT_EQ(Command({"--socket", socket, "raw", "500", shortFile}).exitCode, 0);
    EXPECT_EQ(Command({"--socket", socket, "raw", "500", good}).exitCode, 0);
    // The short record is expected to leave no frame, so the second good one brings the count to
    // 2.
    ASSERT_TRUE(vtest::WaitUntil([&] { return rx.frames.size() == 2; }));
}

TEST(VocantraCommand, WrongCommandLinesAreToldAndSendNothing)
{
    vtest::FreshProgramFolders folders("command");
    Receiver rx;
    ASSERT_TRUE(rx.server.Listen());
    // The second column is a part of the message expected on stderr. Several rows lie just past a
    // limit: 256 digits where 255 may go, 132 characters for a field of 131, a name of 255 where
    // 254 may go. 99999999999 is a whole number but does not fit in 32 bits.
    const struct {
        QStringList args;
        const char* says;
    } cases[] = {
        {{}, "say what to send"},
        {{"dial", "1"}, "unknown record kind dial"},
        {{"call", "3"}, "call takes MODE and NUMBER"},
        {{"call", "x", "1"}, "MODE is a whole number"},
        {{"call", "3", QString(256, '1')}, "longer than 255"},
        {{"call", "3", "1", "--kind"}, "--kind needs a value"},
        {{"call", "3", "1", "--loud"}, "unknown option --loud"},
        {{"command"}, "command takes NUMBER"},
        {{"command", "105", "1", "2", "3", "4", "5"}, "up to four values"},
        {{"command", "103", "--text3", QString(132, 'x')}, "too long for its field"},
        {{"command", "1e3"}, "whole numbers"},
        {{"command", "104", "99999999999"}, "whole numbers"},
        {{"contact", "1010", QString(255, 'n')}, "longer than 254"},
        {{"raw", "500"}, "raw takes DWDATA and FILE"},
        {{"raw", "500", "/nonexistent/file"}, "cannot read"},
        {{"--socket"}, "--socket needs a path"},
    };
    for (const auto& c : cases) {
        const ClientRun r = Command(c.args);
        EXPECT_EQ(r.exitCode, 2) << c.args.join(' ').toStdString();
        EXPECT_TRUE(r.err.contains(c.says)) << c.args.join(' ').toStdString() << ": " << r.err.toStdString();
    }
    // Nothing reached the server: the next good record is the first one.
    ASSERT_EQ(Command({"command", "113"}).exitCode, 0);
    ASSERT_TRUE(vtest::WaitUntil([&] { return !rx.frames.empty(); }));
    // The server has listened since before the first wrong line, so a record sent by one of those
    // would be counted here too.
    EXPECT_EQ(rx.frames.size(), 1u);
}

TEST(VocantraCommand, NoTerminatorListeningIsExitStatusOne)
{
    vtest::FreshProgramFolders folders("command");
    const ClientRun r = Command({"call", "3", "1234"});
    // A status apart from the 2 of a wrong command line lets a script tell that the line was right
    // but nobody took it.
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_TRUE(r.err.contains("not delivered: cannot reach")) << r.err.toStdString();
}

TEST(VocantraCommand, HelpTellsTheUsage)
{
    // Neither a server nor fresh folders are set up, as help must work without them and go to
    // stdout.
    const ClientRun r = Command({"--help"});
    EXPECT_EQ(r.exitCode, 0);
    for (const char* part :
         {"call MODE NUMBER", "command NUMBER", "contact CODE", "raw DWDATA FILE", "--socket"})
        EXPECT_TRUE(r.out.contains(part)) << part;
}

} // namespace
