// `testpbx --session` as a new user runs it: the program on a loopback
// address, two `vocantra` programs against it, each with its own folders and
// its own address. Both register by themselves, answer the keep-alives, and
// a call between them rings, is answered, carries each one's voice to the
// other (directly, or through the PBX's relay) and is hung up; then each
// program ends cleanly.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>

#include "common/TestEnv.h"
#include "common/ToneDetect.h"
#include "integration/CallFixture.h"
#include "pbx/TestPbx.h"

namespace {

class TryOut : public ::testing::TestWithParam<bool> {
protected:
    void SetUp() override
    {
        address = testpbx::RandomLoopbackAddress();
        QStringList args{"--session", "--address", QString::fromStdString(address), "--keepalive", "1"};
        if (GetParam())
            args << "--relay";
        program.setProcessChannelMode(QProcess::SeparateChannels);
        program.start(vtest::BuildDir() + "/tests/testpbx", args);
        ASSERT_TRUE(program.waitForStarted(10000));
        ASSERT_FALSE(WaitLine("session on " + QString::fromStdString(address)).isEmpty());
    }
    void TearDown() override
    {
        a.reset();
        b.reset();
        if (program.state() == QProcess::Running) {
            program.write("quit\n");
            if (!program.waitForFinished(5000)) {
                program.kill();
                program.waitForFinished(5000);
            }
        }
    }
    // Waits for a line of the program that starts with text; its words.
    QStringList WaitLine(const QString& text, int ms = 20000)
    {
        return calltest::WaitLine(program, output, text, ms);
    }
    void Tell(const QString& command) { program.write((command + "\n").toUtf8()); }

    std::string address;
    QProcess program;
    QStringList output;
    std::unique_ptr<calltest::ChildStation> a, b;
};

TEST_P(TryOut, TwoSoftphonesRegisterAndCallEachOther)
{
    const std::string addressA = testpbx::RandomLoopbackAddress();
    const std::string addressB = testpbx::RandomLoopbackAddress();
    const QString wrapKey = QStringLiteral("ThisIsTheWrapKey24chars!");
    a = std::make_unique<calltest::ChildStation>(address, addressA, 1000, wrapKey);
    b = std::make_unique<calltest::ChildStation>(address, addressB, 600, wrapKey);
    ASSERT_TRUE(a->Start());
    ASSERT_TRUE(b->Start());

    // "registered <id> number <n> from <address>:<port>", one for each.
    QString idA, idB, numberB;
    for (int i = 0; i < 2; ++i) {
        const QStringList r = WaitLine("registered ");
        ASSERT_EQ(6, r.size()) << output.join('\n').toStdString();
        if (r[5].startsWith(QString::fromStdString(addressA) + ":"))
            idA = r[1];
        else if (r[5].startsWith(QString::fromStdString(addressB) + ":")) {
            idB = r[1];
            numberB = r[3];
        }
    }
    ASSERT_FALSE(idA.isEmpty()) << output.join('\n').toStdString();
    ASSERT_FALSE(idB.isEmpty()) << output.join('\n').toStdString();
    EXPECT_FALSE(WaitLine("alive " + idA).isEmpty()) << "the keep-alive is answered";

    // A dials B (its dial message, or with the relay its digit keys one by
    // one: '1'..'9' are 16..24, '0' is 25): ringing; B answers with its
    // speaker key: connected.
    const size_t markA = a->Speaker(nullptr).size();
    const size_t markB = b->Speaker(nullptr).size();
    if (!GetParam())
        Tell("dial " + idA + " " + numberB);
    else
        for (QChar c : numberB)
            Tell("press " + idA + " " + QString::number(c == '0' ? 25 : 16 + (c.unicode() - '1')));
    EXPECT_EQ((QStringList{"call", "ringing", idA, idB}), WaitLine("call "));
    Tell("press " + idB + " 110");
    EXPECT_EQ((QStringList{"call", "connected", idA, idB}), WaitLine("call "));

    // Each hears the other's tone.
    EXPECT_TRUE(
        vtest::WaitUntil([&] { return calltest::Hears(*a, 600, markA); }, std::chrono::milliseconds(15000)))
        << "A hears B";
    EXPECT_TRUE(
        vtest::WaitUntil([&] { return calltest::Hears(*b, 1000, markB); }, std::chrono::milliseconds(15000)))
        << "B hears A";

    Tell("press " + idA + " 110");
    EXPECT_EQ(QStringLiteral("idle"), WaitLine("call ").value(1));

    // Each ends as its close button ends it, within a second, and leaves no
    // process, no held lock and no temporary file.
    for (calltest::ChildStation* s : {a.get(), b.get()}) {
        QElapsedTimer t;
        t.start();
        s->Process().terminate();
        ASSERT_TRUE(s->Process().waitForFinished(10000));
        EXPECT_LT(t.elapsed(), 1000);
        EXPECT_EQ(QProcess::NormalExit, s->Process().exitStatus());
        EXPECT_EQ(0, s->Process().exitCode());
        EXPECT_TRUE(calltest::LockIsFree(s->Runtime())) << s->Runtime().toStdString();
        for (const QString& folder : {s->Home(), s->Config(), s->Runtime()})
            EXPECT_EQ(QStringList(), calltest::Leftovers(folder)) << folder.toStdString();
    }
    Tell("quit");
    ASSERT_TRUE(program.waitForFinished(5000));
    EXPECT_EQ(0, program.exitCode());
}

INSTANTIATE_TEST_SUITE_P(Voice, TryOut, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "Relayed" : "Direct"; });

} // namespace
