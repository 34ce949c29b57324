/*
 * Cuts a byte stream into whole frames, and turns the records inside them into structs and back.
 * CompanionFrameReader::Feed gathers a header, checks its kind and length against
 * CompanionRecordSize, and only then collects the record. The Decode functions take such a record,
 * check its size again and copy the fields out through the Read helpers. The Encode functions go
 * the other way, placing fields at the same offsets in a zero-filled record, and
 * BuildCompanionFrame sets the header before it. The only state kept between calls is the
 * reader's, so each stream needs a reader of its own.
 */
#include "platform/CompanionSocketRecords.h"

#include "platform/ByteOrder.h"
#include "platform/Trace.h"

#include <algorithm>
#include <cstring>

namespace vplat {

using namespace companion;

// Feed refuses whatever this switch does not list, so a new record kind needs its case here before
// a frame of it can get through.
std::optional<size_t> CompanionRecordSize(uint32_t kind)
{
    switch (kind) {
    case kCallRequestKind:
        return kCallRequestSize;
    case kExternalCommandKind:
        return kExternalCommandSize;
    case kContactCommandKind:
        return kContactCommandSize;
    default:
        return std::nullopt;
    }
}

// The stream may be split anywhere between calls, since the partial header or record stays in the
// members. With a first call of 10 bytes for a kind 200 frame, 8 fill the header and 2 start the
// record; the next 530 complete it. When a later frame is refused, the ones completed earlier in
// the same call stay in out.
bool CompanionFrameReader::Feed(const uint8_t* data, size_t n, std::vector<CompanionFrame>& out)
{
    while (n > 0 && !Refused()) {
        // m_have stops at 8 while the record is being collected, so later passes skip this block
        // until the frame is complete.
        if (m_have < kCompanionHeaderSize) {
            const size_t take = std::min(n, kCompanionHeaderSize - m_have);
            std::memcpy(m_header + m_have, data, take);
            m_have += take;
            data += take;
            n -= take;
            if (m_have < kCompanionHeaderSize)
                break;
            m_kind = GetLE32(m_header);
            const uint32_t length = GetLE32(m_header + 4);
            const std::optional<size_t> size = CompanionRecordSize(m_kind);
            if (!size) {
                // The reason text doubles as the refusal flag, because Refused() tests it for
                // being non-empty.
                m_reason = "dwData " + std::to_string(m_kind) + " is not a record the terminal takes";
                break;
            }
            // The length must match before anything is reserved, so the number in the header never
            // decides how much memory is taken.
            if (length != *size) {
                m_reason = "dwData " + std::to_string(m_kind) + " with " + std::to_string(length)
                    + " bytes (its record has " + std::to_string(*size) + ")";
                break;
            }
            m_size = *size;
            m_record.clear();
            m_record.reserve(qsizetype(m_size));
        }
        // Takes no more than the record still lacks, leaving the rest for the next pass. With 500
        // of 532 bytes held and 100 given, 32 go here and 68 start the next frame.
        const size_t take = std::min(n, m_size - size_t(m_record.size()));
        m_record.append(reinterpret_cast<const char*>(data), qsizetype(take));
        data += take;
        n -= take;
        if (size_t(m_record.size()) == m_size) {
            // The reader sees bytes only and knows no sender, so peerPid is left 0.
            out.push_back(CompanionFrame{m_kind, m_record, 0});
            m_record.clear();
            // This marks the frame boundary; m_kind and m_size keep their old values until the
            // next header is in.
            m_have = 0;
        }
    }
    return !Refused();
}

// A refused stream also gives an empty text, as Reason() already tells the cause. A kind 200
// stream that ends 100 bytes into its record reports 100 of 532 bytes.
std::string CompanionFrameReader::EndOfStreamText() const
{
    if (Refused() || m_have == 0)
        return {};
    if (m_have < kCompanionHeaderSize)
        return "frame header cut short after " + std::to_string(m_have) + " bytes";
    return "dwData " + std::to_string(m_kind) + " record cut short after " + std::to_string(m_record.size())
        + " of " + std::to_string(m_size) + " bytes";
}

QByteArray BuildCompanionFrame(uint32_t kind, const QByteArray& record)
{
    QByteArray frame(qsizetype(kCompanionHeaderSize), '\0');
    auto* p = reinterpret_cast<uint8_t*>(frame.data());
    PutLE32(p, kind);
    PutLE32(p + 4, uint32_t(record.size()));
    return frame + record;
}

// The last offset accepted is the size less 4: in a 532-byte record 528 is read and 529 is not.
// The cast keeps the bit pattern, so four FF bytes read as -1.
std::optional<int32_t> ReadRecordInt32(const QByteArray& record, size_t offset)
{
    if (offset + 4 > size_t(record.size()))
        return std::nullopt;
    return int32_t(GetLE32(reinterpret_cast<const uint8_t*>(record.constData()) + offset));
}

std::optional<QByteArray> ReadLengthPrefixedText(const QByteArray& record, size_t offset, size_t fieldSize)
{
    // A zero fieldSize is turned away first, because fieldSize - 1 below would wrap round to a
    // huge limit.
    if (fieldSize == 0 || offset + fieldSize > size_t(record.size()))
        return std::nullopt;
    // Read as unsigned, since a plain char may be signed and a length of 200 would turn negative.
    const size_t length = uint8_t(record[qsizetype(offset)]);
    if (length > fieldSize - 1)
        return std::nullopt;
    return record.mid(qsizetype(offset + 1), qsizetype(length));
}

std::optional<QByteArray> ReadTerminatedText(const QByteArray& record, size_t offset, size_t fieldSize)
{
    if (offset + fieldSize > size_t(record.size()))
        return std::nullopt;
    const char* begin = record.constData() + offset;
    // The search ends with the field, so a text without its zero byte cannot run on into the next
    // one. A zero in the first place gives an empty text, and bytes after the zero are ignored.
    const void* zero = std::memchr(begin, 0, fieldSize);
    if (!zero)
        return std::nullopt;
    return QByteArray(begin, qsizetype(static_cast<const char*>(zero) - begin));
}

namespace {

// Each decoder calls this first: the fixed offsets they read without further checks are valid only
// in a record of the full size.
bool RightSize(const QByteArray& record, size_t size, const char* what)
{
    if (size_t(record.size()) == size)
        return true;
    Trace(std::string("Companion: ") + what + " of " + std::to_string(record.size())
          + " bytes refused (it has " + std::to_string(size) + ")");
    return false;
}

void TraceBadText(const char* what, const char* field)
{
    Trace(std::string("Companion: ") + what + " refused: " + field + " runs past its field");
}

int32_t Int32At(const QByteArray& record, size_t offset)
{
    return *ReadRecordInt32(record, offset); // callers checked the record's size
}

// Writes text as a length byte and its characters; false when it does not fit.
bool PutLengthPrefixed(QByteArray& record, size_t offset, size_t fieldSize, const QByteArray& text)
{
    // One byte of the field goes to the length. The largest field is 256 bytes, so a text that
    // fits is at most 255 long and its length fits that byte.
    if (size_t(text.size()) > fieldSize - 1)
        return false;
    record[qsizetype(offset)] = char(uint8_t(text.size()));
    std::memcpy(record.data() + offset + 1, text.constData(), size_t(text.size()));
    return true;
}

// Writes text and its zero byte; false when it does not fit or holds a zero byte.
bool PutTerminated(QByteArray& record, size_t offset, size_t fieldSize, const QByteArray& text)
{
    if (size_t(text.size()) > fieldSize - 1 || text.contains('\0'))
        return false;
    // No zero byte is written here: the encoder's record starts zero-filled and the text leaves at
    // least one byte of its field untouched.
    std::memcpy(record.data() + offset, text.constData(), size_t(text.size()));
    return true;
}

void PutInt32(QByteArray& record, size_t offset, int32_t v)
{
    PutLE32(reinterpret_cast<uint8_t*>(record.data()) + offset, uint32_t(v));
}

constexpr const char* kCmdTextNames[4] = {"text 1", "text 2", "text 3", "text 4"};
constexpr const char* kContactTextNames[5] = {"text 1", "text 2", "text 3", "text 4", "text 5"};

} // namespace

// Mode, kind and the two flag bytes are passed on as they stand, with no range check; only the
// size and the texts can refuse the record.
std::optional<CallRequest> DecodeCallRequest(const QByteArray& record)
{
    constexpr const char* what = "call request";
    if (!RightSize(record, kCallRequestSize, what))
        return std::nullopt;
    CallRequest r;
    r.mode = Int32At(record, kCallMode);
    r.playTone = uint8_t(record[kCallPlayTone]);
    r.kind = Int32At(record, kCallKind);
    r.outsideLine = uint8_t(record[kCallOutsideLine]);
    const auto number = ReadLengthPrefixedText(record, kCallNumber, kCallTextField);
    const auto outside = ReadLengthPrefixedText(record, kCallOutsideText, kCallTextField);
    // A length byte holds at most 255, which fits both 256-byte fields: these
    // cannot fail on a record of the right size, but stay checked all the same.
    if (!number || !outside) {
        TraceBadText(what, !number ? "number" : "outside-line text");
        return std::nullopt;
    }
    r.number = *number;
    r.outsideLineText = *outside;
    return r;
}

std::optional<ExternalCommand> DecodeExternalCommand(const QByteArray& record)
{
    constexpr const char* what = "numbered command";
    if (!RightSize(record, kExternalCommandSize, what))
        return std::nullopt;
    ExternalCommand r;
    r.command = Int32At(record, kCmdCommand);
    // Value i lies at 4 + 4 * i, so the twelfth is at 48 and ends at 52, where the first text
    // begins.
    for (size_t i = 0; i < r.values.size(); ++i)
        r.values[i] = Int32At(record, kCmdValues + 4 * i);
    for (size_t i = 0; i < r.texts.size(); ++i) {
        const auto text = ReadLengthPrefixedText(record, kCmdTextOffset[i], kCmdTextField[i]);
        if (!text) {
            TraceBadText(what, kCmdTextNames[i]);
            return std::nullopt;
        }
        r.texts[i] = *text;
    }
    return r;
}

// The five 255-byte fields run from 4 to 1278, so the last byte of the 1280 is never looked at.
std::optional<ContactCommand> DecodeContactCommand(const QByteArray& record)
{
    constexpr const char* what = "plug-in command";
    if (!RightSize(record, kContactCommandSize, what))
        return std::nullopt;
    ContactCommand r;
    r.code = Int32At(record, kContactCode);
    for (size_t i = 0; i < r.texts.size(); ++i) {
        const auto text = ReadTerminatedText(record, kContactTextOffset[i], kContactTextField);
        if (!text) {
            Trace(std::string("Companion: ") + what + " refused: " + kContactTextNames[i]
                  + " has no terminating zero byte");
            return std::nullopt;
        }
        r.texts[i] = *text;
    }
    return r;
}

// Bytes that belong to no field, 261 to 263 and 525 to 531, keep the zeros of the initial fill.
std::optional<QByteArray> EncodeCallRequest(const CallRequest& r)
{
    QByteArray record(qsizetype(kCallRequestSize), '\0');
    PutInt32(record, kCallMode, r.mode);
    record[kCallPlayTone] = char(r.playTone);
    PutInt32(record, kCallKind, r.kind);
    record[kCallOutsideLine] = char(r.outsideLine);
    if (!PutLengthPrefixed(record, kCallNumber, kCallTextField, r.number)
        || !PutLengthPrefixed(record, kCallOutsideText, kCallTextField, r.outsideLineText))
        return std::nullopt;
    return record;
}

std::optional<QByteArray> EncodeExternalCommand(const ExternalCommand& r)
{
    QByteArray record(qsizetype(kExternalCommandSize), '\0');
    PutInt32(record, kCmdCommand, r.command);
    for (size_t i = 0; i < r.values.size(); ++i)
        PutInt32(record, kCmdValues + 4 * i, r.values[i]);
    // One text that is too long gives up the whole record; the third has room for 131 characters,
    // the others for 255.
    for (size_t i = 0; i < r.texts.size(); ++i)
        if (!PutLengthPrefixed(record, kCmdTextOffset[i], kCmdTextField[i], r.texts[i]))
            return std::nullopt;
    return record;
}

std::optional<QByteArray> EncodeContactCommand(const ContactCommand& r)
{
    QByteArray record(qsizetype(kContactCommandSize), '\0');
    PutInt32(record, kContactCode, r.code);
    // A text with a zero byte inside is refused, as the decoder would end it there.
    for (size_t i = 0; i < r.texts.size(); ++i)
        if (!PutTerminated(record, kContactTextOffset[i], kContactTextField, r.texts[i]))
            return std::nullopt;
    return record;
}

} // namespace vplat
