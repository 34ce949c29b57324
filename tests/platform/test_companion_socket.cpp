// The companion command socket: record layouts byte for byte, the frame
// reader's bounds, and the server over a real Unix socket (whole frames in
// order on the UI thread, bad frames refused, another user's programs
// refused, a stale socket replaced, a live one never taken over).
#include "platform/CompanionSocket.h"

#include "common/TestEnv.h"
#include "platform/AppPaths.h"
#include "platform/ByteOrder.h"
#include "platform/Trace.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QObject>
#include <QThread>

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <grp.h>
#include <map>
#include <mutex>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

using namespace vplat;

// --- helpers ---------------------------------------------------------------------------

// Trace lines of every thread, collected while the object lives.
class TraceLines {
public:
    // The sink captures this object, so it must stay in place until the destructor has taken the
    // sink away. The destructor sets no sink instead of bringing back an earlier one, so two of
    // these should not overlap. Tests declare it before their Receiver, so that it outlives the
    // server and whatever the server traces while closing.
    TraceLines()
    {
        SetTraceSink([this](const std::string& l) {
            std::lock_guard<std::mutex> g(m_mutex);
            m_lines.push_back(l);
        });
    }
    ~TraceLines() { SetTraceSink(nullptr); }
    // The part must lie within one line; a text that spans two lines is not found.
    bool Has(const std::string& part) const
    {
        std::lock_guard<std::mutex> g(m_mutex);
        for (const std::string& l : m_lines)
            if (l.find(part) != std::string::npos)
                return true;
        return false;
    }
    std::string All() const
    {
        std::lock_guard<std::mutex> g(m_mutex);
        std::string s;
        for (const std::string& l : m_lines)
            s += l + "\n";
        return s;
    }

private:
    // Lines may be added by one thread while the test reads on another, so each access takes the
    // lock. It is mutable because the const readers lock it too.
    mutable std::mutex m_mutex;
    std::vector<std::string> m_lines;
};

// A server whose frames are collected on the test's (main) thread.
struct Receiver {
    // The order of the members matters: the server is built from the address of context and its
    // callback writes to frames and allOnMainThread. Being declared last, the server is built
    // after them and destroyed before them.
    QObject context;
    std::vector<CompanionFrame> frames;
    // Combined with &= in the callback, so one frame on a wrong thread leaves it false for good.
    // The comparison needs an existing QCoreApplication.
    bool allOnMainThread = true;
    CompanionServer server{&context, [this](const CompanionFrame& f) {
                               allOnMainThread &= QThread::currentThread() == qApp->thread();
                               frames.push_back(f);
                           }};
    // Returns as soon as at least n frames are there, so it does not notice a surplus. Tests that
    // care about the exact number compare frames.size() afterwards.
    bool WaitFor(size_t n)
    {
        return vtest::WaitUntil([&] { return frames.size() >= n; });
    }
};

QByteArray Zeros(size_t size)
{
    return QByteArray(qsizetype(size), '\0');
}
// Overwrites bytes in place without a bounds check: offset plus the length of bytes must not
// exceed the size of r. What is not patched keeps its zeros, which serve as padding and
// terminators in the expected records.
void Patch(QByteArray& r, size_t offset, const QByteArray& bytes)
{
    std::memcpy(r.data() + offset, bytes.constData(), size_t(bytes.size()));
}
QByteArray Le32(uint32_t v)
{
    QByteArray b(4, '\0');
    PutLE32(reinterpret_cast<uint8_t*>(b.data()), v);
    return b;
}
// The eight bytes ahead of a record, both numbers in little-endian order: Header(200, 532) is C8
// 00 00 00 14 02 00 00. Nothing is checked here, so the tests can announce unknown kinds and
// lengths that do not match.
QByteArray Header(uint32_t kind, uint32_t length)
{
    return Le32(kind) + Le32(length);
}

// The fixed values reappear as hand-placed bytes in LayoutsByteForByte and as expectations in
// DecodersReadBackWhatWasBuilt; change them together. The number may have up to 255 bytes before
// the builder refuses it.
CallRequest SampleCall(const QByteArray& number)
{
    CallRequest r;
    r.mode = 3;
    r.number = number;
    r.playTone = 1;
    r.kind = 2;
    r.outsideLine = 1;
    r.outsideLineText = "SURE_CO";
    return r;
}

// The values include -1 and 0x7fffffff, so that sign and full width are exercised. Texts 3 and 4
// have 131 and 255 characters, which with their length byte fill fields of 132 and 256 bytes to
// the end.
ExternalCommand SampleCommand(int32_t command, const QByteArray& text1)
{
    ExternalCommand r;
    r.command = command;
    r.values = {1, -1, 3, 4, 5, 6, 7, 8, 9, 10, 11, 0x7fffffff};
    r.texts = {text1, "second", QByteArray(131, 'c'), QByteArray(255, 'd')};
    return r;
}

// The last text has 254 characters, so that with its terminating zero it fills a 255-byte field
// exactly.
ContactCommand SampleContact(const QByteArray& name)
{
    ContactCommand r;
    r.code = 1010;
    r.texts = {name, "Office", "tel:1234", "0170", QByteArray(254, 'h')};
    return r;
}

// Connects without SendCompanionFrame, so that a test can send broken or chopped streams. The path
// must be shorter than sun_path, as its length is not checked; the zeroed structure supplies the
// terminator. The caller closes the descriptor it gets, and -1 means that no connection was made.
int RawConnect(const QString& path)
{
    sockaddr_un sa{};
    sa.sun_family = AF_UNIX;
    const QByteArray native = QFile::encodeName(path);
    std::memcpy(sa.sun_path, native.constData(), size_t(native.size()));
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// Writes bytes in pieces of `chunk`; false once the server has closed.
bool WriteChunks(int fd, const QByteArray& bytes, qsizetype chunk)
{
    for (qsizetype at = 0; at < bytes.size(); at += chunk) {
        // The last piece may be shorter: 16 bytes in chunks of 7 go out as 7, 7 and 2.
        const qsizetype n = std::min(chunk, bytes.size() - at);
        // MSG_NOSIGNAL turns a write to a closed connection into an error return; without it
        // SIGPIPE would end the test program. A send that takes only part of the piece counts as
        // failure too.
        if (::send(fd, bytes.constData() + at, size_t(n), MSG_NOSIGNAL) != n)
            return false;
    }
    return true;
}

// Waits until the server closes the connection (EOF or reset).
bool ClosedByServer(int fd)
{
    pollfd p{fd, POLLIN, 0};
    // Gives up after five seconds, so a server that keeps the connection open fails the test and
    // does not hang it.
    if (::poll(&p, 1, 5000) <= 0)
        return false;
    char c;
    // Read gives 0 at end of stream and -1 on a reset, and both mean closed. If the server sent a
    // byte instead, the result would be false.
    return ::read(fd, &c, 1) <= 0;
}

// Uses lstat, so a link is reported as a link and not as its target. The type bits stay in the
// result for S_ISSOCK, and callers mask with 0777 for the permissions. A missing path gives 0,
// which is not a socket.
mode_t ModeOf(const QString& path)
{
    struct stat st { };
    if (::lstat(QFile::encodeName(path).constData(), &st) != 0)
        return 0;
    return st.st_mode;
}

// A socket file that nothing listens on, as a crashed run leaves it.
void MakeStaleSocket(const QString& path)
{
    sockaddr_un sa{};
    sa.sun_family = AF_UNIX;
    const QByteArray native = QFile::encodeName(path);
    std::memcpy(sa.sun_path, native.constData(), size_t(native.size()));
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    // bind creates the socket file and close does not remove it; without listen a connect is
    // refused. bind fails when the path already exists, so callers must have it free. A failed
    // ASSERT here leaves only this helper, and the calling test goes on.
    ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa), 0);
    ::close(fd);
}

// --- records ---------------------------------------------------------------------------

TEST(CompanionRecords, LayoutsByteForByte)
{
    struct Case {
        const char* what;
        std::optional<QByteArray> built;
        QByteArray expected;
    };
    // Mode at 0, the number with its length byte in the 256 bytes from 4 to 259, a one-byte flag
    // at 260 and kind at 264. Bytes 261 to 263 are padding that must be zero. The second flag at
    // 268 is followed directly by its text at 269.
    QByteArray call = Zeros(532);
    Patch(call, 0, Le32(3));
    // The literal is split because a hex escape takes in as many hex digits as follow: "\x041234"
    // would be read as one escape and not as a length byte before "1234".
    Patch(call, 4,
          QByteArray("\x04"
                     "1234"));
    Patch(call, 260, QByteArray("\x01"));
    Patch(call, 264, Le32(2));
    Patch(call, 268, QByteArray("\x01"));
    Patch(call, 269,
          QByteArray("\x07"
                     "SURE_CO"));

    // The sizes add up without gaps: 4 bytes of command, 12 values of 4 bytes up to offset 52,
    // then text fields of 256, 256, 132 and 256 bytes, which start at 52, 308, 564 and 696 and end
    // at 952.
    QByteArray cmd = Zeros(952);
    Patch(cmd, 0, Le32(103));
    // 0xffffffff is the -1 of SampleCommand as an unsigned number; both have the same four bytes
    // in the record.
    const uint32_t values[12] = {1, 0xffffffff, 3, 4, 5, 6, 7, 8, 9, 10, 11, 0x7fffffff};
    for (int i = 0; i < 12; ++i)
        Patch(cmd, 4 + 4 * size_t(i), Le32(values[i]));
    Patch(cmd, 52,
          QByteArray("\x03"
                     "201"));
    Patch(cmd, 308,
          QByteArray("\x06"
                     "second"));
    Patch(cmd, 564, QByteArray(1, char(131)) + QByteArray(131, 'c'));
    Patch(cmd, 696, QByteArray(1, char(255)) + QByteArray(255, 'd'));

    // Here the texts carry no length byte but end with a zero, which the zeroed record already
    // holds. Five fields of 255 bytes start at 4, so the last one covers 1024 to 1278, and byte
    // 1279 is padding that brings the record to 1280.
    QByteArray contact = Zeros(1280);
    Patch(contact, 0, Le32(1010));
    Patch(contact, 4, QByteArray("Ann"));
    Patch(contact, 259, QByteArray("Office"));
    Patch(contact, 514, QByteArray("tel:1234"));
    Patch(contact, 769, QByteArray("0170"));
    Patch(contact, 1024, QByteArray(254, 'h'));

    const Case cases[] = {
        {"call request", EncodeCallRequest(SampleCall("1234")), call},
        {"numbered command", EncodeExternalCommand(SampleCommand(103, "201")), cmd},
        {"plug-in command", EncodeContactCommand(SampleContact("Ann")), contact},
    };
    for (const Case& c : cases) {
        // ASSERT, because the next line dereferences the optional, which is empty when a builder
        // refuses its input. The comparison in hex keeps a mismatch readable.
        ASSERT_TRUE(c.built) << c.what;
        EXPECT_EQ(c.built->toHex(), c.expected.toHex()) << c.what;
    }
}

TEST(CompanionRecords, DecodersReadBackWhatWasBuilt)
{
    // 255 characters is the longest number that fits, and its length byte is then 0xff; a decoder
    // that took it as a signed char would see -1.
    const auto call = DecodeCallRequest(*EncodeCallRequest(SampleCall(QByteArray(255, '9'))));
    ASSERT_TRUE(call);
    EXPECT_EQ(call->mode, 3);
    EXPECT_EQ(call->number, QByteArray(255, '9'));
    EXPECT_EQ(call->playTone, 1);
    EXPECT_EQ(call->kind, 2);
    EXPECT_EQ(call->outsideLine, 1);
    EXPECT_EQ(call->outsideLineText, "SURE_CO");

    const ExternalCommand sent = SampleCommand(108, "/home/u");
    const auto cmd = DecodeExternalCommand(*EncodeExternalCommand(sent));
    ASSERT_TRUE(cmd);
    EXPECT_EQ(cmd->command, 108);
    EXPECT_EQ(cmd->values, sent.values);
    EXPECT_EQ(cmd->texts, sent.texts);

    // The empty first text must come back as empty and not as missing, with the other four still
    // in their places.
    const auto contact = DecodeContactCommand(*EncodeContactCommand(SampleContact("")));
    ASSERT_TRUE(contact);
    EXPECT_EQ(contact->code, 1010);
    EXPECT_EQ(contact->texts, SampleContact("").texts);
}

TEST(CompanionRecords, BadFieldsRefuseTheWholeRecord)
{
    TraceLines trace;
    QByteArray text3TooLong = *EncodeExternalCommand(SampleCommand(103, "201"));
    // The record keeps its proper size of 952 bytes, so it is the length byte alone that gets it
    // refused.
    text3TooLong[564] = char(132); // the field holds a length byte and 131 characters
    QByteArray text1AtItsEnd = *EncodeExternalCommand(SampleCommand(103, "201"));
    text1AtItsEnd[52] = char(255); // 255 characters fill a 256-byte field exactly
    QByteArray unterminated = *EncodeContactCommand(SampleContact("Ann"));
    // Fills the second field, bytes 259 to 513, so that no zero is left in it. The third field
    // behind it does hold one, and a search that ran on past the field would find it.
    std::memset(unterminated.data() + 259, 'x', 255);
    QByteArray lastUnterminated = *EncodeContactCommand(SampleContact("Ann"));
    // Fills bytes 1024 to 1278. Byte 1279 is still zero but lies outside the field, so it must not
    // pass for the terminator.
    std::memset(lastUnterminated.data() + 1024, 'x', 255);

    struct Case {
        const char* what;
        bool accepted;
        const char* traced; // part of the trace line when refused
    };
    // The decoders run while this table is being built, so their trace lines are all collected
    // before the loop looks for them. A null traced text marks the one record that must be
    // accepted.
    const Case cases[] = {
        {"text 3 length 132", DecodeExternalCommand(text3TooLong).has_value(), "text 3 runs past its field"},
        {"text 1 length 255", DecodeExternalCommand(text1AtItsEnd).has_value(), nullptr},
        {"contact text 2 without zero", DecodeContactCommand(unterminated).has_value(),
         "text 2 has no terminating zero"},
        {"contact text 5 without zero", DecodeContactCommand(lastUnterminated).has_value(),
         "text 5 has no terminating zero"},
        {"call request of 531 bytes", DecodeCallRequest(Zeros(531)).has_value(), "call request of 531 bytes"},
        {"numbered command of 953 bytes", DecodeExternalCommand(Zeros(953)).has_value(),
         "numbered command of 953 bytes"},
        {"plug-in command of 0 bytes", DecodeContactCommand(QByteArray()).has_value(),
         "plug-in command of 0 bytes"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.accepted, c.traced == nullptr) << c.what;
        if (c.traced) {
            EXPECT_TRUE(trace.Has(c.traced)) << c.what << "\n" << trace.All();
        }
    }
}

TEST(CompanionRecords, BuildersRefuseTextsThatDoNotFit)
{
    ExternalCommand text3 = SampleCommand(103, "201");
    text3.texts[2] = QByteArray(132, 'c');
    // The explicit length 3 keeps the zero byte and the "b"; built from the literal alone, the
    // array would end after "a". In a zero-terminated field such a text would be read back as "a".
    ContactCommand withZero = SampleContact(QByteArray("a\0b", 3));
    // Each text is one byte too long for its field, or cannot be read back whole. 256 does not fit
    // into a length byte, 132 characters and a length byte need 133 bytes in a field of 132, and
    // 255 characters with a zero need 256 in a field of 255.
    const struct {
        const char* what;
        bool built;
    } cases[] = {
        {"number of 256", EncodeCallRequest(SampleCall(QByteArray(256, '1'))).has_value()},
        {"text 3 of 132", EncodeExternalCommand(text3).has_value()},
        {"contact text of 255", EncodeContactCommand(SampleContact(QByteArray(255, 'n'))).has_value()},
        {"contact text holding a zero byte", EncodeContactCommand(withZero).has_value()},
    };
    for (const auto& c : cases)
        EXPECT_FALSE(c.built) << c.what;
}

TEST(CompanionRecords, FieldReadersStayInsideTheRecord)
{
    // Five bytes: 03, "abc" and 00. The arguments of the text readers are the record, the offset
    // of the field and its size. A field of 5 at offset 1 would end at 6 and is refused, although
    // the text itself would lie inside the record.
    const QByteArray r = QByteArray("\x03"
                                    "abc"
                                    "\x00",
                                    5);
    EXPECT_EQ(ReadLengthPrefixedText(r, 0, 5), QByteArray("abc"));
    EXPECT_FALSE(ReadLengthPrefixedText(r, 0, 3)); // length 3 needs a field of 4
    EXPECT_FALSE(ReadLengthPrefixedText(r, 1, 5)); // field past the end
    EXPECT_FALSE(ReadLengthPrefixedText(r, 0, 0));
    EXPECT_EQ(ReadTerminatedText(r, 1, 4), QByteArray("abc"));
    EXPECT_FALSE(ReadTerminatedText(r, 1, 3)); // no zero inside the field
    EXPECT_FALSE(ReadTerminatedText(r, 2, 4));
    EXPECT_EQ(ReadRecordInt32(Le32(0xfffffffe), 0), -2);
    // A number at offset 1 needs bytes 1 to 4, but the record ends after byte 3.
    EXPECT_FALSE(ReadRecordInt32(Le32(1), 1));
}

// --- frame reader ----------------------------------------------------------------------

TEST(CompanionFrameReader, StreamsTable)
{
    // A built frame is the 8-byte header and its record, so these have 540, 960 and 1288 bytes.
    const QByteArray call = BuildCompanionFrame(200, *EncodeCallRequest(SampleCall("1")));
    const QByteArray cmd = BuildCompanionFrame(500, *EncodeExternalCommand(SampleCommand(113, "")));
    const QByteArray contact = BuildCompanionFrame(1000, *EncodeContactCommand(SampleContact("A")));
    struct Case {
        const char* what;
        QByteArray stream;
        qsizetype chunk;
        size_t frames;
        const char* refusal;  // part of Reason(), or nullptr
        const char* leftover; // part of EndOfStreamText(), or nullptr
    };
    // Lengths are judged from the header alone: the case with 4294967295 bytes is refused with no
    // record behind it. In "record cut", 108 bytes less the header leave 100 of 952. Pieces of 7
    // do not divide 540, so the 78th piece holds the last byte of the call and the first six of
    // the next header, and the reader must carry these over.
    const Case cases[] = {
        {"three kinds whole", call + cmd + contact, 4096, 3, nullptr, nullptr},
        {"three kinds a byte at a time", call + cmd + contact, 1, 3, nullptr, nullptr},
        {"unknown dwData", Header(201, 532) + Zeros(532), 4096, 0, "dwData 201 is not", nullptr},
        {"one byte short", Header(200, 531) + Zeros(531), 4096, 0, "dwData 200 with 531 bytes", nullptr},
        {"another kind's size", Header(200, 952) + Zeros(952), 4096, 0, "its record has 532", nullptr},
        {"huge length", Header(1000, 0xffffffff), 4096, 0, "4294967295 bytes", nullptr},
        {"largest plus one", Header(1000, 1281) + Zeros(1281), 4096, 0, "1281 bytes", nullptr},
        {"good frame then a bad one then a good one", call + Header(500, 0) + cmd, 4096, 1,
         "dwData 500 with 0 bytes", nullptr},
        {"header cut", call.left(5), 4096, 0, nullptr, "header cut short after 5 bytes"},
        {"record cut", call + cmd.left(108), 7, 1, nullptr, "record cut short after 100 of 952 bytes"},
    };
    for (const Case& c : cases) {
        // Each case needs a new reader, since a refusal lasts: in the case with a bad frame in the
        // middle, the good one behind it is not delivered.
        CompanionFrameReader reader;
        std::vector<CompanionFrame> out;
        for (qsizetype at = 0; at < c.stream.size(); at += c.chunk) {
            const QByteArray piece = c.stream.mid(at, c.chunk);
            reader.Feed(reinterpret_cast<const uint8_t*>(piece.constData()), size_t(piece.size()), out);
        }
        EXPECT_EQ(out.size(), c.frames) << c.what;
        EXPECT_EQ(reader.Refused(), c.refusal != nullptr) << c.what;
        if (c.refusal) {
            EXPECT_NE(reader.Reason().find(c.refusal), std::string::npos)
                << c.what << ": " << reader.Reason();
        }
        if (c.leftover) {
            EXPECT_NE(reader.EndOfStreamText().find(c.leftover), std::string::npos)
                << c.what << ": " << reader.EndOfStreamText();
        } else {
            // Also holds for refused streams: the bytes left behind a refusal are not reported as
            // a cut frame.
            EXPECT_EQ(reader.EndOfStreamText(), "") << c.what;
        }
        // The record comes without its header and has the one size that belongs to its kind.
        for (const CompanionFrame& f : out)
            EXPECT_EQ(size_t(f.record.size()), *CompanionRecordSize(f.kind)) << c.what;
    }
}

// --- server ----------------------------------------------------------------------------

TEST(CompanionServer, FramesOfEachKindArriveWholeAndInOrderOnTheUiThread)
{
    // Declared before the Receiver, so that the server is destroyed first and the folders object
    // after it.
    vtest::FreshProgramFolders folders("companion");
    Receiver rx;
    ASSERT_TRUE(rx.server.Listen());
    const QString path = CompanionSocketPath();
    EXPECT_EQ(path, RuntimeFolder() + "/companion.sock");
    EXPECT_TRUE(S_ISSOCK(ModeOf(path)));
    EXPECT_EQ(ModeOf(path) & 0777, 0600u);
    EXPECT_EQ(ModeOf(RuntimeFolder()) & 0777, 0700u);

    // Connection A sends four frames in 7-byte pieces while connection B
    // sends two whole; then three frames by the client call, one by one.
    const QByteArray a = BuildCompanionFrame(200, *EncodeCallRequest(SampleCall("A1")))
        + BuildCompanionFrame(500, *EncodeExternalCommand(SampleCommand(103, "A2")))
        + BuildCompanionFrame(1000, *EncodeContactCommand(SampleContact("A3")))
        + BuildCompanionFrame(500, *EncodeExternalCommand(SampleCommand(104, "A4")));
    const QByteArray b = BuildCompanionFrame(1000, *EncodeContactCommand(SampleContact("B1")))
        + BuildCompanionFrame(200, *EncodeCallRequest(SampleCall("B2")));
    const int fa = RawConnect(path);
    const int fb = RawConnect(path);
    ASSERT_GE(fa, 0);
    ASSERT_GE(fb, 0);
    // 300 bytes end inside A1, whose frame has 540, so B's frames arrive while A's first is half
    // read. The server therefore has to keep the state of each connection apart.
    ASSERT_TRUE(WriteChunks(fa, a.left(300), 7));
    ASSERT_TRUE(WriteChunks(fb, b, b.size()));
    ASSERT_TRUE(WriteChunks(fa, a.mid(300), 7));
    ::close(fa);
    ::close(fb);
    std::string error;
    EXPECT_TRUE(SendCompanionFrame(path, 500, *EncodeExternalCommand(SampleCommand(105, "C1")), &error))
        << error;
    EXPECT_TRUE(SendCompanionFrame(path, 200, *EncodeCallRequest(SampleCall("C2")), &error)) << error;
    EXPECT_TRUE(SendCompanionFrame(path, 1000, *EncodeContactCommand(SampleContact("C3")), &error)) << error;
    // Four frames from A, two from B and three from the client call.
    ASSERT_TRUE(rx.WaitFor(9));
    ASSERT_EQ(rx.frames.size(), 9u);
    EXPECT_TRUE(rx.allOnMainThread);

    // The tag of each frame: the first text of its record.
    std::map<char, std::string> order;
    // How frames of different connections interleave is not fixed, so the tags are gathered by
    // letter: A1, B1, A2 gives "A1A2" under A and "B1" under B. Only the order within a letter is
    // compared. The three C frames use a connection each, sent one after another.
    for (const CompanionFrame& f : rx.frames) {
        QByteArray tag;
        if (f.kind == 200)
            tag = DecodeCallRequest(f.record)->number;
        else if (f.kind == 500)
            tag = DecodeExternalCommand(f.record)->texts[0];
        else
            tag = DecodeContactCommand(f.record)->texts[0];
        ASSERT_EQ(tag.size(), 2) << f.kind;
        order[tag[0]] += tag.toStdString();
        // The test sends to its own server, so the peer is this very process.
        EXPECT_EQ(f.peerPid, ::getpid());
    }
    EXPECT_EQ(order['A'], "A1A2A3A4");
    EXPECT_EQ(order['B'], "B1B2");
    EXPECT_EQ(order['C'], "C1C2C3");
}

TEST(CompanionServer, BadFramesAreRefusedAndTheServerGoesOn)
{
    vtest::FreshProgramFolders folders("companion");
    TraceLines trace;
    Receiver rx;
    ASSERT_TRUE(rx.server.Listen());
    const QByteArray good = BuildCompanionFrame(200, *EncodeCallRequest(SampleCall("ok")));
    struct Case {
        const char* what;
        QByteArray stream;
        const char* traced;
    };
    const Case cases[] = {
        {"unknown dwData", Header(300, 532) + Zeros(532), "dwData 300 is not"},
        {"wrong length", Header(500, 532) + Zeros(532), "dwData 500 with 532 bytes"},
        {"more than the largest record", Header(1000, 70000) + Zeros(4000), "dwData 1000 with 70000 bytes"},
        {"header cut short", Header(200, 532).left(6), "header cut short after 6 bytes"},
        {"record cut short", Header(1000, 1280) + Zeros(900), "cut short after 900 of 1280"},
        // After a refusal nothing more of the stream is read as a frame.
        {"a good frame behind a bad header", Header(7, 7) + good, "dwData 7 is not"},
    };
    for (const Case& c : cases) {
        const int fd = RawConnect(CompanionSocketPath());
        ASSERT_GE(fd, 0) << c.what;
        // The result is ignored on purpose: the server may close at the bad header, before the
        // rest has been sent. The shutdown that follows ends the sending side only. It lets the
        // server see the end of a cut stream, while the test can still read to notice the close.
        WriteChunks(fd, c.stream, c.stream.size());
        ::shutdown(fd, SHUT_WR);
        EXPECT_TRUE(ClosedByServer(fd)) << c.what;
        ::close(fd);
        // The trace line need not be there yet when the close is seen, hence the wait.
        EXPECT_TRUE(vtest::WaitUntil([&] { return trace.Has(c.traced); })) << c.what << "\n" << trace.All();
    }
    std::string error;
    ASSERT_TRUE(SendCompanionFrame(CompanionSocketPath(), 200, *EncodeCallRequest(SampleCall("ok")), &error))
        << error;
    ASSERT_TRUE(rx.WaitFor(1));
    // Exactly one frame also shows that the good frame behind the bad header was not delivered
    // earlier.
    EXPECT_EQ(rx.frames.size(), 1u);
}

TEST(CompanionServer, AnotherUsersProgramIsRefusedByItsUid)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "skipped: a sender of another uid needs root to make (setresuid to 65534)";
    TraceLines trace;
    // The socket sits in a folder everyone may enter and is opened to
    // everyone here, so that only the uid check stands between the other
    // user and the terminal.
    const QString folder = vtest::MakeTempFolder("uid");
    ASSERT_EQ(::chmod(QFile::encodeName(folder).constData(), 0755), 0);
    const QString path = folder + "/companion.sock";
    Receiver rx;
    ASSERT_TRUE(rx.server.Listen(path));
    // Has to follow Listen, which leaves the socket at 0600; connecting to a Unix socket needs
    // write permission on its file.
    ASSERT_EQ(::chmod(QFile::encodeName(path).constData(), 0666), 0);

    // Everything the child needs is made before fork: it only makes calls.
    const QByteArray frame = BuildCompanionFrame(200, *EncodeCallRequest(SampleCall("65")));
    sockaddr_un sa{};
    sa.sun_family = AF_UNIX;
    const QByteArray native = QFile::encodeName(path);
    std::memcpy(sa.sun_path, native.constData(), size_t(native.size()));
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // Groups go first and the user id last, because after giving up uid 0 the process may no
        // longer change its groups. The child leaves by _exit, so that it runs none of the exit
        // handlers and flushes none of the output buffers copied from the parent.
        if (::setgroups(0, nullptr) != 0 || ::setresgid(65534, 65534, 65534) != 0
            || ::setresuid(65534, 65534, 65534) != 0)
            ::_exit(2);
        const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
        if (::connect(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0)
            ::_exit(3);
        ::send(fd, frame.constData(), size_t(frame.size()), MSG_NOSIGNAL);
        ::shutdown(fd, SHUT_WR);
        // Keeps the connection open until the server reacts, for at most five seconds. The child
        // exits with 0 either way; whether it was refused is judged from the trace in the parent.
        pollfd p{fd, POLLIN, 0};
        ::poll(&p, 1, 5000);
        ::_exit(0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    ASSERT_EQ(WEXITSTATUS(status), 0) << "the other user could not connect (2: no uid change, 3: no connect)";
    EXPECT_TRUE(vtest::WaitUntil([&] { return trace.Has("connection of uid 65534"); })) << trace.All();
    EXPECT_TRUE(trace.Has("only this user's programs may send"));

    std::string error;
    ASSERT_TRUE(SendCompanionFrame(path, 200, *EncodeCallRequest(SampleCall("me")), &error)) << error;
    ASSERT_TRUE(rx.WaitFor(1));
    ASSERT_EQ(rx.frames.size(), 1u);
    // A single frame, and it is "me": the "65" sent by the other user was not delivered, and the
    // server still accepts this user after the refusal.
    EXPECT_EQ(DecodeCallRequest(rx.frames[0].record)->number, "me");
}

TEST(CompanionServer, WhatAnEarlierRunLeftIsReplaced)
{
    vtest::FreshProgramFolders folders("companion");
    const QString path = CompanionSocketPath();
    struct Case {
        const char* what;
        std::function<void()> leave;
    };
    const Case cases[] = {
        {"stale socket", [&] { MakeStaleSocket(path); }},
        {"plain file", [&] { vtest::WriteFileBytes(path, "left over"); }},
        {"half-made socket beside it",
         [&] {
             MakeStaleSocket(path);
             // The name ends in the pid of this process, which is also the server's, so Listen
             // meets its own temporary name already taken. The file must be gone once Listen has
             // returned.
             vtest::WriteFileBytes(path + ".new-" + QString::number(::getpid()), "x");
         }},
    };
    for (const Case& c : cases) {
        c.leave();
        Receiver rx;
        ASSERT_TRUE(rx.server.Listen(path)) << c.what;
        EXPECT_TRUE(S_ISSOCK(ModeOf(path))) << c.what;
        EXPECT_EQ(ModeOf(path) & 0777, 0600u) << c.what;
        EXPECT_FALSE(QFileInfo::exists(path + ".new-" + QString::number(::getpid()))) << c.what;
        std::string error;
        ASSERT_TRUE(SendCompanionFrame(path, 1000, *EncodeContactCommand(SampleContact("x")), &error))
            << c.what << ": " << error;
        EXPECT_TRUE(rx.WaitFor(1)) << c.what;
        // Close removes the socket file, which the next case relies on: MakeStaleSocket can bind
        // only where no file exists.
        rx.server.Close();
        EXPECT_FALSE(QFileInfo::exists(path)) << c.what;
    }
}

TEST(CompanionServer, ALiveServerIsNeverTakenOver)
{
    vtest::FreshProgramFolders folders("companion");
    TraceLines trace;
    const QString path = CompanionSocketPath();
    Receiver first;
    Receiver second;
    ASSERT_TRUE(first.server.Listen(path));
    // Both servers belong to the same process, yet the second is refused while the first listens,
    // and the first goes on receiving.
    EXPECT_FALSE(second.server.Listen(path));
    EXPECT_TRUE(trace.Has("another program listens on"));
    std::string error;
    ASSERT_TRUE(SendCompanionFrame(path, 200, *EncodeCallRequest(SampleCall("1")), &error)) << error;
    ASSERT_TRUE(first.WaitFor(1));
    EXPECT_TRUE(second.frames.empty());

    // Once the file is gone (removed by hand) a new server may listen; the
    // first one, closing later, leaves the new server's file alone.
    ASSERT_EQ(::unlink(QFile::encodeName(path).constData()), 0);
    ASSERT_TRUE(second.server.Listen(path));
    // unlink took away only the name, so the first server still held its socket until now.
    // Removing the path without checking whose file it is would cut off the second server, which
    // the next send would show.
    first.server.Close();
    ASSERT_TRUE(S_ISSOCK(ModeOf(path)));
    ASSERT_TRUE(SendCompanionFrame(path, 200, *EncodeCallRequest(SampleCall("2")), &error)) << error;
    ASSERT_TRUE(second.WaitFor(1));
    // Still one frame, so "2" went to the second server alone.
    EXPECT_EQ(first.frames.size(), 1u);
}

// Tells two failures apart: with no socket file the error says "cannot reach", and with a file
// that nobody listens on it says "refused". The first attempt must not leave a file behind, or the
// bind in MakeStaleSocket would fail.
TEST(CompanionServer, SendingWithNobodyListeningSaysWhy)
{
    vtest::FreshProgramFolders folders("companion");
    std::string error;
    EXPECT_FALSE(SendCompanionFrame(CompanionSocketPath(), 200, Zeros(532), &error));
    EXPECT_NE(error.find("cannot reach"), std::string::npos) << error;
    MakeStaleSocket(CompanionSocketPath());
    EXPECT_FALSE(SendCompanionFrame(CompanionSocketPath(), 200, Zeros(532), &error));
    EXPECT_NE(error.find("refused"), std::string::npos) << error;
}

} // namespace
