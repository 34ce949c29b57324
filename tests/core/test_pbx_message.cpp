// The PBX message format byte for byte: builders, address block, finders,
// BCD, the readers' rules, and SendPbxMessage through the real library to
// the test PBX (which parses with its own code).
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QPlainTextEdit>
#include <QSet>
#include <cstring>
#include <thread>

#include "common/TestEnv.h"
#include "core/PbxProtocol.h"
#include "core/UIpkts.h"
#include "core/UIpktsCore.h"
#include "core/Udebug.h"
#include "core/UnitGlobals.h"
#include "pbx/TestPbx.h"
#include "sigtrel/Sigtrel.h"

namespace {

// Blanks in the strings only group the fields for the reader; "00 02 A0" gives three bytes.
QByteArray Hex(const char* h)
{
    return testpbx::Hex(h);
}

// Runs the builder on a scratch buffer and returns just the bytes it reports as written, so a
// refused message (result 0) shows up as an empty array. bodyLength -1 means the real size of
// body; another value lets a test claim a length that differs from the bytes it passes.
QByteArray Built(uint32_t station, uint8_t type, const QByteArray& body, bool idFirst, PbxSendState st,
                 int bodyLength = -1)
{
    uint8_t buf[kPbxSendBufferSize];
    const int n = BuildPbxMessage(buf, station, type,
                                  static_cast<uint16_t>(bodyLength < 0 ? body.size() : bodyLength),
                                  reinterpret_cast<const uint8_t*>(body.constData()), idFirst, st);
    return QByteArray(reinterpret_cast<const char*>(buf), n);
}

// The header is nine bytes: station id (4), link byte, a fixed 02, type, and a 16-bit length with
// the high byte first that counts only what follows the header. In the "echo, body, station id"
// case that is 4 bytes of echo element, 3 of body and 6 of station id element, so 13 or 000D.
TEST(PbxMessageBuild, LayoutTable)
{
    // The three state values are the link byte, the echo tag and whether the station id element is
    // added. A tag of 0 leaves out the 48 element, as the "station id only, key" case shows.
    const PbxSendState plain{};
    const PbxSendState both{7, 0x1234, true};
    struct Case {
        const char* what;
        uint32_t station;
        uint8_t type;
        QByteArray body;
        bool idFirst;
        PbxSendState st;
        QByteArray expected;
    } cases[] = {
        {"key 110 before registration", kNoStationId, 160, Hex("6E"), false, plain,
         Hex("FEFEFEFE 00 02 A0 0002 916E")},
        {"key release 238", kNoStationId, 160, Hex("EE"), false, plain, Hex("FEFEFEFE 00 02 A0 0002 91EE")},
        {"echo, body, station id", 0x123, 50, Hex("010105"), false, both,
         Hex("00000123 07 02 32 000D 48021234 010105 600400000123")},
        {"station id first", 0x123, 75, Hex("010105"), true, both,
         Hex("00000123 07 02 4B 000D 48021234 600400000123 010105")},
        {"echo only", 0x55, 29, QByteArray(), false, PbxSendState{1, 0xABCD, false},
         Hex("00000055 01 02 1D 0004 4802ABCD")},
        {"station id only, key", 0x0A0B0C0D, 160, Hex("05"), false, PbxSendState{0, 0, true},
         Hex("0A0B0C0D 00 02 A0 0008 9105 60040A0B0C0D")},
        {"no elements", 0x1, 29, QByteArray(), false, plain, Hex("00000001 00 02 1D 0000")},
    };
    // Both sides are compared as spaced hex so that a failure prints readable bytes, and c.what
    // names the row.
    for (const auto& c : cases)
        EXPECT_EQ(c.expected.toHex(' '), Built(c.station, c.type, c.body, c.idFirst, c.st).toHex(' '))
            << c.what;
    // A key message carries only the first body byte, whatever the length says.
    EXPECT_EQ(Hex("FEFEFEFE 00 02 A0 0002 9101"), Built(kNoStationId, 160, Hex("0102030405"), false, plain));
}

// Checks the limit from both sides: a message that exactly fills the buffer is built, and one more
// byte makes the builder return 0 instead of a shortened message.
TEST(PbxMessageBuild, BodiesThatDoNotFitAreRefused)
{
    const QByteArray exact(kPbxSendBufferSize - kPbxHeaderSize, '\x11');
    EXPECT_EQ(kPbxSendBufferSize, Built(1, 40, exact, false, {}).size());
    EXPECT_EQ(0, Built(1, 40, exact + '\x11', false, {}).size());
    // The 10 bytes held back are the optional elements: 4 for the echo (48 02 and the tag) and 6
    // for the station id (60 04 and the id). They have to count towards the limit just as the body
    // does.
    const QByteArray withElements(kPbxSendBufferSize - kPbxHeaderSize - 10, '\x22');
    EXPECT_EQ(kPbxSendBufferSize, Built(1, 40, withElements, false, {0, 1, true}).size());
    EXPECT_EQ(0, Built(1, 40, withElements + '\x22', false, {0, 1, true}).size());
    // The length field of a u16 body length near its limit never wraps.
    EXPECT_EQ(0, Built(1, 40, QByteArray(1, 'x'), false, {}, 65535).size());
}

TEST(PbxAddInfo, LayoutTable)
{
    struct Case {
        const char* destination;
        QByteArray expected;
    } cases[] = {
        {"192.168.10.20", Hex("0204 140AA8C0 0702 D415")},    {"10.0.0.1", Hex("0204 0100000A 0702 D415")},
        {"255.255.255.255", Hex("0204 FFFFFFFF 0702 D415")},  {"", Hex("0204 FFFFFFFF 0702 D415")},
        {"pbx.example", Hex("0204 FFFFFFFF 0702 D415")},      {"1.2.3.4.5", Hex("0204 FFFFFFFF 0702 D415")},
        {"192.168.100.1000", Hex("0204 FFFFFFFF 0702 D415")},
    };
    for (const auto& c : cases) {
        uint8_t b[10];
        ASSERT_EQ(10, BuildAddInfo(b, QString::fromLatin1(c.destination), 5588));
        EXPECT_EQ(c.expected.toHex(' '), QByteArray(reinterpret_cast<char*>(b), 10).toHex(' '))
            << c.destination;
    }
}

// Ids with the top bit set are a single byte without length or value; the others are followed by a
// length byte and that many value bytes. In 81 02 01 AA the search steps 1 byte over 81, then 3
// over 02 01 AA, so neither 01 nor AA is ever taken for an id.
TEST(PbxFinders, SingleOctetAndLengthRules)
{
    const QByteArray a = Hex("81 02 01 AA");
    const auto* p = reinterpret_cast<const uint8_t*>(a.constData());
    EXPECT_EQ(p + 1, FindInfoElement(p, 0x02, 4));
    EXPECT_EQ(p + 0, FindInfoElement(p, 0x81, 4));
    EXPECT_EQ(nullptr, FindInfoElement(p, 0xAA, 4)) << "a value byte is not an element";
    EXPECT_EQ(nullptr, FindInfoElement(p, 0x01, 4)) << "nor is a length byte";
    const QByteArray three = Hex("81 83 82 05");
    const auto* t = reinterpret_cast<const uint8_t*>(three.constData());
    EXPECT_EQ(t + 2, FindInfoElement(t, 0x82, 4));
    EXPECT_EQ(nullptr, FindInfoElement(t, 0x05, 3)) << "past the area length";
    EXPECT_EQ(nullptr, FindInfoElement(p, 0x02, 0));
    // The id is compared before the length is used, so 05 is found although its length F0 (240)
    // runs far past the 7 bytes. Stepping over it leaves the area, so the 07 behind it is not
    // reached.
    const QByteArray over = Hex("05 F0 41 42 07 01 00");
    const auto* q = reinterpret_cast<const uint8_t*>(over.constData());
    EXPECT_EQ(q, FindInfoElement(q, 0x05, 7));
    EXPECT_EQ(nullptr, FindInfoElement(q, 0x07, 7)) << "a length that runs past the area ends the search";
    // Here 05 is the last byte of the area and its length byte would lie outside it; the search
    // has to end there with nothing found.
    const QByteArray lastLen = Hex("81 05");
    EXPECT_EQ(nullptr, FindInfoElement(reinterpret_cast<const uint8_t*>(lastLen.constData()), 0x06, 2));
}

// This finder reads a two-byte length, high byte first, after each id, even for ids with the top
// bit set. 70 0002 AABB takes 5 bytes and 71 0001 CC takes 4, which puts 81 at offset 9.
TEST(PbxFinders, WideLengthsNeverWrap)
{
    const QByteArray a = Hex("70 0002 AABB 71 0001 CC 81 0000");
    const auto* p = reinterpret_cast<const uint8_t*>(a.constData());
    EXPECT_EQ(p, FindInfoElementW(p, 0x70, uint16_t(a.size())));
    EXPECT_EQ(p + 5, FindInfoElementW(p, 0x71, uint16_t(a.size())));
    EXPECT_EQ(p + 9, FindInfoElementW(p, 0x81, uint16_t(a.size()))) << "no single-octet elements here";
    // A length of 65535 on a long area must not bring the offset back inside.
    std::vector<uint8_t> big(65535, 0x42);
    // The first element claims 65535 value bytes, so the next offset is 3 + 65535 = 65538. Kept in
    // 16 bits that would be 2, back inside the area, and the search would go on through the 0x42
    // filling and report a false match.
    big[0] = 0x10;
    big[1] = 0xFF;
    big[2] = 0xFF;
    EXPECT_EQ(nullptr, FindInfoElementW(big.data(), 0x42, 65535));
    EXPECT_EQ(big.data(), FindInfoElementW(big.data(), 0x10, 65535));
}

// The digit 0 is stored as nibble A, so "100" becomes 01AA. An odd number of digits gets a leading
// 0 nibble: "123" becomes 0123, which keeps the last digit in the low nibble of the last byte.
TEST(PbxBcd, EncodeTable)
{
    struct Case {
        const char* digits;
        QByteArray expected;
    } cases[] = {
        {"123", Hex("0123")},
        {"100", Hex("01AA")},
        {"12", Hex("12")},
        {"0", Hex("0A")},
        {"1234567890", Hex("123456789A")},
        {"98765432109876543210", Hex("987654321A987654321A")},
        {"12345", Hex("012345")},
    };
    for (const auto& c : cases) {
        uint8_t out[16];
        // The 0xEE filling makes a write past the end visible: it is a value none of the encoded
        // digits give, and the byte behind the last one is checked for it below.
        memset(out, 0xEE, sizeof out);
        const QByteArray d(c.digits);
        EncodeBcdDigits(out, d);
        // Two digits share a byte and an odd count is rounded up, so 5 digits take 3 bytes.
        const int bytes = (d.size() + 1) / 2;
        EXPECT_EQ(c.expected.toHex(' '), QByteArray(reinterpret_cast<char*>(out), bytes).toHex(' '))
            << c.digits;
        EXPECT_EQ(0xEE, out[bytes]) << c.digits << ": nothing written behind the digits";
    }
    // More than 20 digits: the first 20 only, never past 10 bytes.
    uint8_t out[16];
    memset(out, 0xEE, sizeof out);
    EncodeBcdDigits(out, QByteArray("1111111111111111111122222"));
    EXPECT_EQ(0x11, out[9]);
    EXPECT_EQ(0xEE, out[10]);
}

TEST(PbxBcd, NibblesAndBytes)
{
    // Entry n - 1 is the character for nibble n: A is '0', B is '*', C is '#', D and E are blanks
    // and F is '.'. Nibble 0 also reads as '0' and is checked apart, and a value above 15 gives
    // the NUL character.
    const char table[] = "1234567890*#  .";
    for (int n = 1; n <= 15; ++n)
        EXPECT_EQ(table[n - 1], BcdNibbleToChar(uint8_t(n))) << n;
    EXPECT_EQ('0', BcdNibbleToChar(0));
    EXPECT_EQ(0, BcdNibbleToChar(16));
    // The two conversions differ only in the zero nibble: the text form shows a blank, the digit
    // form a '0'. So 05 reads " 5" or "05", while the D of 1D is a blank in both.
    struct Case {
        uint8_t v;
        const char* text;
        const char* digits;
    } cases[] = {
        {0x05, " 5", "05"}, {0x50, "5 ", "50"}, {0xBC, "*#", "*#"},
        {0x00, "  ", "00"}, {0xAF, "0.", "0."}, {0x1D, "1 ", "1 "},
    };
    for (const auto& c : cases) {
        // Two characters and the terminating NUL, which the string comparisons below rely on.
        char t[3];
        char d[3];
        BcdByteToText(t, c.v);
        BcdByteToDigits(d, c.v);
        EXPECT_STREQ(c.text, t) << int(c.v);
        EXPECT_STREQ(c.digits, d) << int(c.v);
    }
}

// Wraps a byte array for FindElement. In the one-line uses the temporary array lives until the end
// of the whole expression, and where the element is kept longer the test holds the array in a
// variable, so the bytes outlast the element in both cases.
PbxElement Elem(const QByteArray& area, uint8_t id)
{
    return FindElement(reinterpret_cast<const uint8_t*>(area.constData()), area.size(), id);
}

// Runs each reader on well-formed elements first, then on overlong, cut and absent ones. The
// readers yield shortened, zero-filled or empty results for those, so a caller gets a value
// without checking the element first.
TEST(PbxReaders, Rules)
{
    // Text: up to NUL, trimmed.
    EXPECT_EQ(QStringLiteral("Hello"), ElementText(Elem(Hex("18 09 20 48656C6C6F 00 5A 20"), 0x18)));
    EXPECT_EQ(QStringLiteral(" Hi\t"), ElementText(Elem(Hex("18 04 20486909"), 0x18), false));
    // At most 250 characters.
    QByteArray longText = Hex("18 FF") + QByteArray(255, 'a');
    EXPECT_EQ(250, ElementText(Elem(longText, 0x18)).size());
    // BCD: two characters a byte, trimmed, at most 125 bytes.
    EXPECT_EQ(QStringLiteral("123*#"), ElementBcdText(Elem(Hex("17 03 123BC0"), 0x17)));
    EXPECT_EQ(QStringLiteral("5"), ElementBcdText(Elem(Hex("17 02 0500"), 0x17)));
    // FA announces 250 bytes, but only 125 are read; at two characters a byte that makes the 250
    // expected below.
    QByteArray longBcd = Hex("17 FA") + QByteArray(250, '\x11');
    EXPECT_EQ(250, ElementBcdText(Elem(longBcd, 0x17)).size());
    // Dotted address and MAC text.
    EXPECT_EQ(QStringLiteral("192.168.1.5"), ElementDotted(Elem(Hex("24 04 C0A80105"), 0x24)));
    EXPECT_EQ(QStringLiteral("001A2B3C4D5E"), ElementMacText(Elem(Hex("23 06 001A2B3C4D5E"), 0x23)));
    // Numbers in elements are read high byte first, over the width given as the last argument;
    // this is the reverse of the order BuildAddInfo writes.
    EXPECT_EQ(0xC0A80105u, ElementNumber(Elem(Hex("05 04 C0A80105"), 0x05), 4));
    EXPECT_EQ(0x15B3u, ElementNumber(Elem(Hex("07 02 15B3"), 0x07), 2));
    // A length that lies is cut to the area; what is missing reads as 0.
    const QByteArray cutArea = Hex("24 10 C0A8");
    const PbxElement cut = Elem(cutArea, 0x24);
    EXPECT_TRUE(cut.found);
    EXPECT_EQ(2, cut.length);
    EXPECT_EQ(QStringLiteral("192.168.0.0"), ElementDotted(cut));
    // Absent elements read as empty.
    EXPECT_FALSE(Elem(Hex("81 82"), 0x24).found);
    EXPECT_EQ(QString(), ElementText(Elem(Hex("81"), 0x24)));
    // Single-octet elements are found with no value.
    const QByteArray singles = Hex("81 82");
    const PbxElement single = Elem(singles, 0x82);
    EXPECT_TRUE(single.found);
    EXPECT_EQ(0, single.length);
}

// The area starts 25 bytes into the receive buffer's message, so a length of 40 leaves 15. Lengths
// of 25 and less, negative ones included, give 0 and not a negative size, and the result is capped
// at 1016 however large the length is.
TEST(PbxReaders, ElementAreaOfShortAndLongMessages)
{
    EXPECT_EQ(15, ElementAreaLength(40));
    EXPECT_EQ(0, ElementAreaLength(25));
    EXPECT_EQ(0, ElementAreaLength(24));
    EXPECT_EQ(0, ElementAreaLength(1));
    EXPECT_EQ(0, ElementAreaLength(-5));
    EXPECT_EQ(1003, ElementAreaLength(1028));
    EXPECT_EQ(1016, ElementAreaLength(5000));
}

// The dump walks the elements and replaces only the value bytes of secret ones, leaving id and
// length readable. Which ids are secret depends on the message type: 6B is masked in types 1F and
// 1A, 69 in type 1A, but 6B in type 1D stays in the clear.
TEST(PbxTraceDump, PasswordsAreMasked)
{
    const QByteArray reg = Hex("FEFEFEFE 00 02 1F 000D 6A03757365 6B03736563 81");
    const QStringList lines
        = MaskedMessageDump(reinterpret_cast<const uint8_t*>(reg.constData()), reg.size());
    // Joining with '|' shows where the dump breaks its lines, which is after 10 bytes; each byte
    // is followed by a blank, the last one too.
    const QString all = lines.join(QLatin1Char('|'));
    EXPECT_EQ(QStringLiteral("FE FE FE FE 00 02 1F 00 0D 6A |03 75 73 65 6B 03 ** ** ** 81 "), all);
    const QByteArray change = Hex("00000001 00 02 1A 000A 6B027878 6902797A 8182");
    EXPECT_EQ(QStringLiteral("00 00 00 01 00 02 1A 00 0A 6B |02 ** ** 69 02 ** ** 81 82 "),
              MaskedMessageDump(reinterpret_cast<const uint8_t*>(change.constData()), change.size())
                  .join(QLatin1Char('|')));
    const QByteArray other = Hex("00000001 00 02 1D 0003 6B0141");
    EXPECT_FALSE(MaskedMessageDump(reinterpret_cast<const uint8_t*>(other.constData()), other.size())
                     .join(QString())
                     .contains(QStringLiteral("**")));
    EXPECT_EQ(QStringList({QStringLiteral("00 01 02 03 04 05 06 07 08 09 "), QStringLiteral("0A ")}),
              HexDumpLines(reinterpret_cast<const uint8_t*>(Hex("000102030405060708090A").constData()), 11));
}

// A received voice start's SRTP key material and our own registration
// coming back (by multicast) are masked like the sent secrets; the key mode
// and the other elements stay readable.
TEST(PbxTraceDump, ReceivedSecretsAreMasked)
{
    const QByteArray voice = Hex("00000105 00 02 42 0016 1A020102 5401 02 550A 00112233445566778899 8601 10");
    const QString dump = MaskedMessageDump(reinterpret_cast<const uint8_t*>(voice.constData()), voice.size())
                             .join(QString());
    // One "**" for each of the 10 value bytes of element 55, so nothing else in the message is
    // masked.
    EXPECT_EQ(10, dump.count(QStringLiteral("**")));
    // Lines end in a blank and are joined without a separator, so a pair of key bytes split over
    // two lines would be found as well.
    for (const char* key : {"11 22", "33 44", "55 66", "77 88"})
        EXPECT_FALSE(dump.contains(QLatin1String(key))) << key;
    EXPECT_TRUE(dump.contains(QStringLiteral("54 01 02"))) << "the key mode is no secret";
    EXPECT_TRUE(dump.contains(QStringLiteral("86 01 10")));
    const QByteArray loop = Hex("FEFEFEFE 00 02 1F 0007 6A0161 6B02 7071");
    EXPECT_EQ(QStringLiteral("FE FE FE FE 00 02 1F 00 07 6A |01 61 6B 02 ** ** "),
              MaskedMessageDump(reinterpret_cast<const uint8_t*>(loop.constData()), loop.size())
                  .join(QLatin1Char('|')));
}

// The type list: every listed type has a name of its own, and each received
// type is handled either here or by another unit.
TEST(PbxVocabulary, TypesAreNamedOnceAndHandledOnce)
{
    QSet<QString> rx;
    QSet<QString> tx;
    // The counter is an int because a uint8_t would wrap from 255 to 0 and the loop would not end.
    for (int t = 0; t < 256; ++t) {
        const uint8_t flags = pbx::RxFlags(uint8_t(t));
        if (const char* n = pbx::RxTypeName(uint8_t(t))) {
            EXPECT_FALSE(rx.contains(QLatin1String(n))) << n;
            rx.insert(QLatin1String(n));
            // Adding the two flags as 0 or 1 gives exactly 1 only if one of them is set: 0 is a
            // named type that nobody handles, 2 a type claimed twice.
            EXPECT_EQ(1, bool(flags & pbx::kHandledHere) + bool(flags & pbx::kHandledElsewhere)) << n;
        } else {
            // A type without a name must not carry handling flags either, or it would be handled
            // without being in the list.
            EXPECT_EQ(0, flags) << t;
        }
        if (const char* n = pbx::TxTypeName(uint8_t(t))) {
            EXPECT_FALSE(tx.contains(QLatin1String(n))) << n;
            tx.insert(QLatin1String(n));
        }
    }
    EXPECT_EQ(nullptr, pbx::RxTypeName(203));
    EXPECT_STREQ("VoiceStart", pbx::RxTypeName(66));
    EXPECT_STREQ("VideoStop", pbx::TxTypeName(66)) << "the two directions number apart";
    EXPECT_STREQ("OwnStationId", pbx::DisplaySubName(97));
}

// SendPbxMessage through the real library to the test PBX.
class PbxSend : public ::testing::Test {
protected:
    // The library is configured before it is initialised, and the shared send state is put back to
    // its defaults because those globals outlive a single test. The station id, link byte, echo
    // tag and append flag all change the bytes the tests compare.
    void SetUp() override
    {
        ASSERT_TRUE(pbx.Ok());
        sigtrel::Config cfg;
        // Port 0 lets the system pick a free port; a test that needs the number asks
        // dllPktRxGetSigPort for it.
        cfg.sigPort = 0;
        cfg.multicastGroup = pbx.Address(); // stands in for the group
        cfg.multicastPort = pbx.Port();
        sigtrel::Configure(cfg);
        dllForceNetAdapterName("lo");
        ASSERT_EQ(0, dllKTSProtInitializeEx(3));
        // The fixture opens the send queue itself, since these tests do not start the receive
        // mode.
        gSendQueue.store(dllMsgQOpen(4, 2, 0));
        gZaroIpText = QString::fromStdString(pbx.Address());
        gStationId.store(kNoStationId);
        gLinkByte.store(0);
        gEchoTag.store(0);
        gAppendStationIdIE.store(false);
        g_bSetCallID.store(false);
        g_bSetCadence.store(false);
        Tfmdebug* w = EnsureTraceWindow();
        w->show();
        w->SetStarted(true);
        w->Memo1->clear();
    }
    void TearDown() override
    {
        fmdebug->SetStarted(false);
        fmdebug->hide();
        // exchange puts 0 into the global in the same step that takes the handle out, and the
        // queue is closed while the library is still running.
        dllMsgQClose(gSendQueue.exchange(0));
        dllKTSProtTerminate();
    }
    // Trace lines can be waiting as events for the UI thread, so pending events are run before the
    // text is read. It has to be called on that thread.
    QString TraceText()
    {
        QCoreApplication::processEvents();
        return fmdebug->Memo1->toPlainText();
    }
    testpbx::TestPbx pbx;
};

TEST_F(PbxSend, KeyMessageArrivesByteForByteAndIsTraced)
{
    const uint8_t key = 110;
    // The length of 2 counts the 91 as well as the key, though only one byte is passed; key 110
    // arrives as 6E.
    SendPbxMessage(gStationId.load(), 160, 2, &key, gZaroIpText);
    auto m = pbx.Next();
    ASSERT_TRUE(m);
    EXPECT_EQ(Hex("FEFEFEFE 00 02 A0 0002 916E"), m->raw);
    EXPECT_TRUE(m->wellFormed);
    EXPECT_EQ(0x91, m->elements.at(0).id);
    EXPECT_EQ(dllPktRxGetSigPort(), m->fromPort);
    const QString t = TraceText();
    EXPECT_TRUE(t.contains(QStringLiteral("g_bSetCallID = false"))) << t.toStdString();
    EXPECT_TRUE(t.contains(QStringLiteral("send : to -> ZARO:") + gZaroIpText)) << t.toStdString();
    // The dump breaks after 10 bytes, so the key byte stands alone on the second line.
    EXPECT_TRUE(t.contains(QStringLiteral("FE FE FE FE 00 02 A0 00 02 91 \n6E "))) << t.toStdString();
    EXPECT_TRUE(t.contains(QStringLiteral("AddInfo : 02 04 "))) << t.toStdString();
}

// The empty destination is what selects multicast. SetUp made the test PBX's own address and port
// the group, so the message still arrives there, and the AddInfo trace line stays empty because no
// address block is used.
TEST_F(PbxSend, RegistrationGoesMulticastWithoutADestination)
{
    const QByteArray body = Hex("060191");
    SendPbxMessage(kNoStationId, 31, uint16_t(body.size()),
                   reinterpret_cast<const uint8_t*>(body.constData()), QString());
    auto m = pbx.Next();
    ASSERT_TRUE(m);
    EXPECT_EQ(Hex("FEFEFEFE 00 02 1F 0003 060191"), m->raw);
    EXPECT_TRUE(TraceText().contains(QStringLiteral("AddInfo : \n")));
    // With a destination it is an addressed send like every other message.
    SendPbxMessage(kNoStationId, 31, uint16_t(body.size()),
                   reinterpret_cast<const uint8_t*>(body.constData()), gZaroIpText);
    ASSERT_TRUE(pbx.Next());
    // After the addressed send the library holds the destination as its PBX address.
    EXPECT_EQ(pbx.AddressHost(), sigtrel::PbxAddress());
}

TEST_F(PbxSend, SharedStateShapesTheMessageAndOversizedBodiesAreRefused)
{
    gStationId.store(0x00000123);
    gLinkByte.store(7);
    gEchoTag.store(0x1234);
    gAppendStationIdIE.store(true);
    const QByteArray body = Hex("010105");
    SendPbxMessage(gStationId.load(), 50, 3, reinterpret_cast<const uint8_t*>(body.constData()), gZaroIpText);
    SendPbxMessageIdFirst(gStationId.load(), 75, 3, reinterpret_cast<const uint8_t*>(body.constData()),
                          gZaroIpText);
    // 1020 body bytes, 10 for the two elements and 9 for the header make 1039 bytes, more than the
    // send buffer takes.
    const QByteArray big(1020, '\x01');
    SendPbxMessage(gStationId.load(), 50, uint16_t(big.size()),
                   reinterpret_cast<const uint8_t*>(big.constData()), gZaroIpText);
    auto a = pbx.Next();
    auto b = pbx.Next();
    ASSERT_TRUE(a && b);
    EXPECT_EQ(Hex("00000123 07 02 32 000D 48021234 010105 600400000123"), a->raw);
    EXPECT_EQ(Hex("00000123 07 02 4B 000D 48021234 600400000123 010105"), b->raw);
    // A missing message can only be shown by waiting; 150 ms keeps the test short. The trace text
    // below confirms that the send was refused and not merely late.
    EXPECT_FALSE(pbx.Next(std::chrono::milliseconds(150))) << "the oversized message must not go out";
    EXPECT_TRUE(TraceText().contains(QStringLiteral("does not fit")));
}

// The message type tells the senders apart, 51 for the worker and 52 for the UI thread, and the
// last body byte counts each one's messages. 200 messages stay below 256, so the count does not
// wrap.
TEST_F(PbxSend, TwoThreadsSendAtOnceAndTheWorkerTraceKeepsItsDump)
{
    gStationId.store(0x42);
    constexpr int kEach = 200;
    // The worker gets its own copy of the destination and so does not read the global string while
    // the UI thread uses it.
    const QString dest = gZaroIpText;
    std::thread worker([dest] {
        for (int i = 0; i < kEach; ++i) {
            const uint8_t body[3] = {0x01, 0x01, uint8_t(i)};
            SendPbxMessage(0x42, 51, 3, body, dest);
        }
    });
    for (int i = 0; i < kEach; ++i) {
        const uint8_t body[3] = {0x01, 0x01, uint8_t(i)};
        SendPbxMessage(0x42, 52, 3, body, dest);
    }
    // Joined before the first ASSERT: a failing ASSERT returns from the test, and destroying a
    // thread that is still joinable ends the program.
    worker.join();
    int fromWorker = 0;
    int fromUi = 0;
    int lastWorker = -1;
    for (int i = 0; i < 2 * kEach; ++i) {
        auto m = pbx.Next();
        ASSERT_TRUE(m) << i;
        ASSERT_TRUE(m->wellFormed);
        // The cast matters from 128 on, where a signed char would give a negative number.
        const int seq = uint8_t(m->Value(0x01).at(0));
        if (m->type == 51) {
            // Only order within one sender is checked; how the two streams interleave is left
            // open.
            EXPECT_EQ(lastWorker + 1, seq);
            lastWorker = seq;
            ++fromWorker;
        } else
            ++fromUi;
    }
    EXPECT_EQ(kEach, fromWorker);
    EXPECT_EQ(kEach, fromUi);
    // The worker's trace lines can reach the window after the join, so the count is polled until
    // both threads' sends are there, 400 in all.
    ASSERT_TRUE(vtest::WaitUntil(
        [&] { return TraceText().count(QStringLiteral("send : to -> ZARO:")) == 2 * kEach; }));
}

} // namespace
