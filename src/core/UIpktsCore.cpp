// IpktsMessage layout (both directions, big-endian unless noted):
//   0  4  station id          4  1  link byte        5  1  version 2
//   6  1  message type        7  2  element-area length
//   9  n  elements: id >= 0x80 single octet; else id, length byte, value
// Sent element area: echo element 0x48 (while gEchoTag), the body, the
// station-id element 0x60 (while gAppendStationIdIE; first for the twin).
#include "core/UIpktsCore.h"

#include "core/UIpkts.h"
#include "core/Udebug.h"
#include "core/UnitGlobals.h"
#include "platform/ByteOrder.h"
#include "sigtrel/Sigtrel.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QStringList>
#include <QThread>
#include <algorithm>
#include <arpa/inet.h>
#include <cstring>

namespace {

// False also while no application object exists, so callers must not take false to mean that a
// worker thread is running.
bool OnUiThread()
{
    QCoreApplication* app = QCoreApplication::instance();
    return app && QThread::currentThread() == app->thread();
}

QString DumpText(const QStringList& lines)
{
    return lines.join(QLatin1Char('\n'));
}

// The dump names the configured PBX address, which belongs to the UI thread;
// from the worker the whole dump is composed there, in order with the
// worker's other trace lines.
void TraceSendDump(const QStringList& messageLines, const QStringList& addInfoLines)
{
    // The lines are captured by value because a queued call runs after Send has returned and its
    // own buffers are gone.
    auto write = [messageLines, addInfoLines] {
        // Send has already tested this, but a queued dump runs later and tracing may have been
        // switched off in between.
        if (!TraceActive())
            return;
        AddTrace(QStringLiteral("send : to -> ZARO:") + gZaroIpText);
        for (const QString& l : messageLines)
            AddTrace(l);
        AddTrace(QStringLiteral("AddInfo : ") + DumpText(addInfoLines));
        AddTrace(QString());
        AddTrace(QString());
    };
    // Without an application object there is no thread to queue to, and the dump is dropped.
    if (OnUiThread())
        write();
    else if (QCoreApplication* app = QCoreApplication::instance())
        QMetaObject::invokeMethod(app, write, Qt::QueuedConnection);
}

// Common path of the three public senders: builds the message in a local buffer, hands it to the
// library's send queue and then traces it. With maskBody only the trace changes; the bytes that go
// out are the same.
void Send(uint32_t stationId, uint8_t type, uint16_t bodyLength, const uint8_t* body,
          const QString& destination, bool idFirst, bool maskBody = false)
{
    if (type == kKeyMessageType && !g_bSetCallID.load() && TraceActive()) {
        AddTrace(QStringLiteral("g_bSetCallID = false"));
        if (g_bSetCadence.load())
            AddTrace(QStringLiteral("g_bSetCadence = true"));
    }
    uint8_t msg[kPbxSendBufferSize];
    int bodyAt = 0;
    const int total
        = BuildPbxMessage(msg, stationId, type, bodyLength, body, idFirst, CurrentPbxSendState(), &bodyAt);
    // BuildPbxMessage returns 0 when the elements do not fit. Nothing is queued then, and the
    // sender gets no result, so the trace line is the only sign of it.
    if (total == 0) {
        AddTrace(
            QStringLiteral("SendPbxMessage: message type %1 with a body of %2 bytes does not fit, not sent")
                .arg(type)
                .arg(bodyLength));
        return;
    }
    uint8_t addInfo[10];
    int addInfoLength = 0;
    // Only a registration without a destination takes this call, which needs no address element.
    // addInfoLength stays 0 there, so the trace shows an empty AddInfo.
    if (type == kRegistrationType && destination.isEmpty()) {
        dllMsgQSendMPPPEvtMC(gSendQueue, 0, msg, total);
    } else {
        addInfoLength = BuildAddInfo(addInfo, destination, kPbxPort);
        dllMsgQSendType3Msg(gSendQueue, 0, 5, 1, addInfo, addInfoLength, msg, total);
    }
    if (!TraceActive())
        return;
    // A key message's body is the terminal-kind byte and the key code: the
    // code is the secret.
    const int maskFrom = type == kKeyMessageType ? bodyAt + 1 : bodyAt;
    // Masking starts from the body offset that BuildPbxMessage reported, since an echo or
    // station-id element may stand before the body. For a key message one byte is masked, whatever
    // bodyLength says.
    const int maskCount = !maskBody ? 0 : (type == kKeyMessageType ? 1 : bodyLength);
    TraceSendDump(MaskedMessageDump(msg, total, maskFrom, maskCount), HexDumpLines(addInfo, addInfoLength));
}

} // namespace

// Loads each global once. BuildPbxMessage uses the echo tag and the station-id flag both to
// compute the length and to write the elements, so it must see the same values throughout even if
// another thread changes the globals meanwhile.
PbxSendState CurrentPbxSendState()
{
    PbxSendState s;
    s.linkByte = gLinkByte.load();
    s.echoTag = gEchoTag.load();
    s.appendStationId = gAppendStationIdIE.load();
    return s;
}

// Returns the total length including the header, or 0 when the message does not fit. An echo tag
// of 0 means no echo element. bodyAt may be null; when the message does not fit it is left
// untouched.
int BuildPbxMessage(uint8_t (&buf)[kPbxSendBufferSize], uint32_t stationId, uint8_t type, uint16_t bodyLength,
                    const uint8_t* body, bool idFirst, const PbxSendState& st, int* bodyAt)
{
    memset(buf, 0, sizeof buf);
    // A key message always carries two body bytes, so its bodyLength is ignored. For other types a
    // null body counts as empty whatever length was passed, which also keeps memcpy away from a
    // null source.
    const int bodyBytes = type == kKeyMessageType ? 2 : (body ? bodyLength : 0);
    // The echo element takes 4 bytes (id, length, two of value) and the station-id element 6 (id,
    // length, four of value). A 3-byte body with both gives 3 + 4 + 6 = 13. These sums must match
    // what is written below, because the size check and the length field both rest on them.
    const int areaLength = bodyBytes + (st.echoTag ? 4 : 0) + (st.appendStationId ? 6 : 0);
    if (kPbxHeaderSize + areaLength > kPbxSendBufferSize)
        return 0;
    vplat::PutBE32(buf, stationId);
    buf[4] = st.linkByte;
    buf[5] = kPbxVersion;
    buf[6] = type;
    vplat::PutBE16(buf + 7, static_cast<uint16_t>(areaLength));
    int off = kPbxHeaderSize;
    if (st.echoTag) {
        // The two bytes exactly as they arrived (gEchoTag keeps them in
        // arrival order, first byte high).
        buf[off++] = kEchoElementId;
        buf[off++] = 2;
        vplat::PutBE16(buf + off, st.echoTag);
        off += 2;
    }
    // Advances off through the reference capture, so where it is called decides where the element
    // lands. The two calls below have opposite conditions, so it is written at most once.
    auto stationElement = [&] {
        buf[off++] = kStationIdElementId;
        buf[off++] = 4;
        vplat::PutBE32(buf + off, stationId);
        off += 4;
    };
    if (st.appendStationId && idFirst)
        stationElement();
    // Taken after the optional leading elements and before the body, so that it points at the
    // first body byte in either element order.
    if (bodyAt)
        *bodyAt = off;
    if (type == kKeyMessageType) {
        buf[off++] = kTerminalKind;
        // A null body sends key code 0.
        buf[off++] = body ? body[0] : 0;
    } else if (bodyBytes > 0) {
        memcpy(buf + off, body, bodyBytes);
        off += bodyBytes;
    }
    if (st.appendStationId && !idFirst)
        stationElement();
    return off;
}

void SendPbxMessage(uint32_t stationId, uint8_t type, uint16_t bodyLength, const uint8_t* body,
                    const QString& destination)
{
    Send(stationId, type, bodyLength, body, destination, false);
}

// Differs from SendPbxMessage only in the order: the station-id element, if it is switched on,
// goes before the body.
void SendPbxMessageIdFirst(uint32_t stationId, uint8_t type, uint16_t bodyLength, const uint8_t* body,
                           const QString& destination)
{
    Send(stationId, type, bodyLength, body, destination, true);
}

// For bodies that must not appear in the trace: the dump shows "**" in place of the body bytes.
void SendPbxMessageMasked(uint32_t stationId, uint8_t type, uint16_t bodyLength, const uint8_t* body,
                          const QString& destination)
{
    Send(stationId, type, bodyLength, body, destination, false, true);
}

uint32_t DottedToHost(const QString& dotted)
{
    if (dotted.size() > 15)
        return 0xFFFFFFFFu;
    in_addr a{};
    const QByteArray t = dotted.toLatin1();
    if (inet_aton(t.constData(), &a) == 0)
        return 0xFFFFFFFFu;
    return ntohl(a.s_addr);
}

QString HostToDotted(uint32_t a)
{
    uint8_t b[4];
    vplat::PutBE32(b, a);
    return QStringLiteral("%1.%2.%3.%4").arg(b[0]).arg(b[1]).arg(b[2]).arg(b[3]);
}

uint16_t BuildAddInfo(uint8_t* b, const QString& destination, uint16_t port)
{
    // The library's own element ids (address and port), values least
    // significant byte first.
    b[0] = 0x02;
    b[1] = 0x04;
    vplat::PutLE32(b + 2, DottedToHost(destination));
    b[6] = 0x07;
    b[7] = 0x02;
    vplat::PutLE16(b + 8, port);
    return 10;
}

// Returns a pointer to the element's id byte, not to its value, or null. The first match wins. The
// match is tested before the length is read, so an id in the last byte of the area is still found;
// FindElement allows for that.
const uint8_t* FindInfoElement(const uint8_t* area, uint8_t id, uint16_t areaLength)
{
    if (!area)
        return nullptr;
    // Wider than areaLength on purpose: a declared length that runs past the area then ends the
    // loop instead of wrapping round to an earlier offset.
    uint32_t off = 0;
    while (off < areaLength) {
        const uint8_t b = area[off];
        if (b == id)
            return area + off;
        if (b & 0x80)
            off += 1;
        else {
            if (off + 1 >= areaLength)
                return nullptr; // the length byte itself lies outside
            off += 2u + area[off + 1];
        }
    }
    return nullptr;
}

// Variant for areas whose elements carry a two-byte big-endian length. There are no single-octet
// ids here: an id of 0x80 or above is followed by a length like the others.
const uint8_t* FindInfoElementW(const uint8_t* area, uint8_t id, uint16_t areaLength)
{
    if (!area)
        return nullptr;
    uint32_t off = 0;
    while (off < areaLength) {
        if (area[off] == id)
            return area + off;
        if (off + 2 >= areaLength)
            return nullptr;
        off += 3u + vplat::GetBE16(area + off + 1);
    }
    return nullptr;
}

// Writes one byte per two digits, rounded up, and nothing for empty input. "123" is shifted by one
// and becomes 01 23; "10" becomes 1A, because the digit 0 is coded as 10 and nibble 0 is left for
// padding.
void EncodeBcdDigits(uint8_t* dst, const QByteArray& digits)
{
    // At most 20 digits fit the work area (19 when odd, behind the leading
    // 0 nibble); longer texts are cut. Characters other than digits are
    // coded as their code less 0x30, low nibble only.
    char work[21] = {};
    int len = digits.size();
    if (len > 20)
        len = 20;
    // Taken after the cut, so a 21-digit text is treated as 20 digits and gets no leading 0
    // nibble.
    const int shift = len % 2;
    for (int i = 0; i < len; ++i)
        work[i + shift] = digits[i];
    const int positions = len + shift;
    for (int i = 0; i < positions; ++i) {
        const char c = work[i];
        uint8_t nibble;
        if (c == 0)
            nibble = 0;
        else if (c == '0')
            nibble = 10;
        else
            nibble = static_cast<uint8_t>(c - 0x30) & 0x0F;
        // The high nibble assigns and the low one is ORed in, so dst need not be cleared first.
        // The number of positions is even, so each byte gets both halves.
        if (i % 2 == 0)
            dst[i / 2] = static_cast<uint8_t>(nibble << 4);
        else
            dst[i / 2] |= nibble;
    }
}

char BcdNibbleToChar(uint8_t n)
{
    if (n <= 9)
        return static_cast<char>('0' + n);
    switch (n) {
    case 10:
        return '0';
    case 11:
        return '*';
    case 12:
        return '#';
    case 13:
    case 14:
        return ' ';
    case 15:
        return '.';
    default:
        return 0;
    }
}

// Reads nibble 0 as padding and shows it as a blank: 0x01 gives " 1" and 0x1A gives "10". d needs
// room for three characters.
void BcdByteToText(char* d, uint8_t v)
{
    d[0] = v < 16 ? ' ' : BcdNibbleToChar(v >> 4);
    d[1] = (v & 0x0F) == 0 ? ' ' : BcdNibbleToChar(v & 0x0F);
    d[2] = 0;
}

// Unlike BcdByteToText, a 0 nibble shows as the digit: 0x05 gives "05".
void BcdByteToDigits(char* d, uint8_t v)
{
    d[0] = BcdNibbleToChar(v >> 4);
    d[1] = BcdNibbleToChar(v & 0x0F);
    d[2] = 0;
}

// Turns a received byte count into the length of the element area, held between 0 and the largest
// area that the send buffer could hold.
int ElementAreaLength(int received)
{
    int n = received - kPbxRecvOverhead;
    if (n < 0)
        return 0;
    if (n > kPbxSendBufferSize - kPbxHeaderSize)
        n = kPbxSendBufferSize - kPbxHeaderSize;
    return n;
}

namespace {
// Cuts the declared length to what the area really holds. With an area of 10, an element at offset
// 6, a 2-byte header and a declared length of 5, the value starts at 8 and its length becomes 2.
// The value pointer never goes beyond the end of the area.
PbxElement MakeElement(const uint8_t* area, int areaLength, const uint8_t* at, int headerBytes, int declared)
{
    PbxElement e;
    if (!at)
        return e;
    e.found = true;
    const int start = static_cast<int>(at - area) + headerBytes;
    const int avail = areaLength - start;
    e.value = area + (start < areaLength ? start : areaLength);
    e.length = avail <= 0 ? 0 : (declared < avail ? declared : avail);
    return e;
}
} // namespace

PbxElement FindElement(const uint8_t* area, int areaLength, uint8_t id)
{
    if (areaLength <= 0)
        return {};
    // The search takes a 16-bit length; without the cap, 65536 would turn into 0.
    const uint16_t len = static_cast<uint16_t>(areaLength > 0xFFFF ? 0xFFFF : areaLength);
    const uint8_t* at = FindInfoElement(area, id, len);
    if (!at)
        return {};
    // A single-octet element has no length byte, so the byte after it belongs to the next element.
    // It is reported as found with an empty value.
    if (*at & 0x80)
        return MakeElement(area, areaLength, at, 1, 0);
    const int off = static_cast<int>(at - area);
    // The id may be the last byte of the area; the length is then taken as 0 rather than read from
    // outside.
    const int declared = off + 1 < areaLength ? at[1] : 0;
    return MakeElement(area, areaLength, at, 2, declared);
}

PbxElement FindElementW(const uint8_t* area, int areaLength, uint8_t id)
{
    if (areaLength <= 0)
        return {};
    const uint16_t len = static_cast<uint16_t>(areaLength > 0xFFFF ? 0xFFFF : areaLength);
    const uint8_t* at = FindInfoElementW(area, id, len);
    if (!at)
        return {};
    const int off = static_cast<int>(at - area);
    const int declared = off + 2 < areaLength ? vplat::GetBE16(at + 1) : 0;
    return MakeElement(area, areaLength, at, 3, declared);
}

// Ends at the first zero byte, at the element's length or after 250 bytes, whichever comes first.
QByteArray ElementRawText(const PbxElement& e)
{
    int n = 0;
    while (n < e.length && n < 250 && e.value[n] != 0)
        ++n;
    return QByteArray(reinterpret_cast<const char*>(e.value), n);
}

// Removes control characters and blanks at both ends. The cast matters where char is signed: bytes
// from 0x80 up would otherwise compare as negative and be trimmed too.
QByteArray TrimPbx(const QByteArray& t)
{
    int b = 0;
    int end = t.size();
    while (b < end && static_cast<uint8_t>(t[b]) <= 0x20)
        ++b;
    while (end > b && static_cast<uint8_t>(t[end - 1]) <= 0x20)
        --end;
    return t.mid(b, end - b);
}

QString PbxBytesToText(const QByteArray& bytes)
{
    return QString::fromLatin1(bytes);
}

QString ElementText(const PbxElement& e, bool trim)
{
    const QByteArray raw = ElementRawText(e);
    return PbxBytesToText(trim ? TrimPbx(raw) : raw);
}

// Undoes EncodeBcdDigits: 01 23 gives " 123", and the trim removes the blank that came from the
// padding nibble. Blanks between digits stay. At most 125 bytes are read, which makes 250
// characters.
QString ElementBcdText(const PbxElement& e)
{
    QByteArray out;
    const int n = e.length < 125 ? e.length : 125;
    for (int i = 0; i < n; ++i) {
        char two[3];
        BcdByteToText(two, e.value[i]);
        if (two[0] == 0)
            break;
        out.append(two[0]);
        if (two[1] == 0)
            break;
        out.append(two[1]);
    }
    return QString::fromLatin1(TrimPbx(out));
}

QString ElementDotted(const PbxElement& e)
{
    return QStringLiteral("%1.%2.%3.%4").arg(e[0]).arg(e[1]).arg(e[2]).arg(e[3]);
}

// Twelve upper-case hex digits without separators.
QString ElementMacText(const PbxElement& e)
{
    QString s;
    for (int i = 0; i < 6; ++i)
        s += QStringLiteral("%1").arg(e[i], 2, 16, QLatin1Char('0')).toUpper();
    return s;
}

// Big-endian number from the first bytes of the value. A one-byte value 5 read with bytes = 2
// gives 0x0500, that is 1280, not 5. More than 4 reads four bytes; 0 or less gives 0.
uint32_t ElementNumber(const PbxElement& e, int bytes)
{
    // A short value reads as zeros behind it (e[i] is 0 past the value).
    const uint8_t v[4] = {e[0], e[1], e[2], e[3]};
    switch (bytes) {
    case 1:
        return v[0];
    case 2:
        return vplat::GetBE16(v);
    case 3:
        return vplat::GetBE24(v);
    default:
        return bytes >= 4 ? vplat::GetBE32(v) : 0;
    }
}

namespace {
// Ten bytes a line, each two upper-case hex digits and a blank; a byte
// whose mask entry is set shows as "**".
QStringList DumpLines(const uint8_t* bytes, int count, const QByteArray& mask)
{
    QStringList lines;
    QString line;
    for (int i = 0; i < count; ++i) {
        // A mask shorter than the data leaves the rest readable; HexDumpLines passes an empty one
        // to show everything.
        line += i < mask.size() && mask[i]
            ? QStringLiteral("** ")
            : QStringLiteral("%1 ").arg(bytes[i], 2, 16, QLatin1Char('0')).toUpper();
        if (i % 10 == 9) {
            lines << line;
            line.clear();
        }
    }
    if (!line.isEmpty())
        lines << line;
    return lines;
}
} // namespace

QStringList HexDumpLines(const uint8_t* bytes, int count)
{
    return DumpLines(bytes, count, QByteArray());
}

QStringList MaskedMessageDump(const uint8_t* msg, int length)
{
    return MaskedMessageDump(msg, length, 0, 0);
}

// Combines two masks: the range given by the caller, clipped to the message, and the values of
// secret elements found by walking the element area. Ids and length bytes found by the walk are
// not masked by it, so the structure can still be read.
QStringList MaskedMessageDump(const uint8_t* msg, int length, int from, int count)
{
    QByteArray mask(length > 0 ? length : 0, 0);
    for (int i = std::max(from, 0); i < from + count && i < length; ++i)
        mask[i] = 1;
    // The length test must come first, since a message shorter than the header may have no type
    // byte at offset 6.
    if (length < kPbxHeaderSize || !pbx::CarriesSecrets(msg[6]))
        return DumpLines(msg, length, mask);
    const uint8_t type = msg[6];
    int off = kPbxHeaderSize;
    while (off < length) {
        const uint8_t id = msg[off];
        if (id & 0x80) {
            ++off;
            continue;
        }
        if (off + 1 >= length)
            break;
        const int n = msg[off + 1];
        // A declared length that runs past the message masks up to its last byte, and the walk
        // then ends.
        if (pbx::IsSecretElement(type, id))
            for (int i = off + 2; i < off + 2 + n && i < length; ++i)
                mask[i] = 1;
        off += 2 + n;
    }
    return DumpLines(msg, length, mask);
}
