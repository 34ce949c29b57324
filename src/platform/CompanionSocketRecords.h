// The three records companion programs send the terminal, their frames on
// the companion socket, and safe readers and builders for their fields.
//
// A frame is dwData and length, 32-bit little-endian each, then the record:
//   200   call request        532 bytes
//   500   numbered command    952 bytes
//   1000  plug-in command    1280 bytes
// Any other dwData, a length that is not its record's size, or a record cut
// short refuses the frame. Integers inside the records are 32-bit
// little-endian; texts are 8-bit characters in the system code page, kept
// here as bytes (the terminal converts them with its code-page setting).
// The call request's and the numbered command's texts are a length byte
// then the characters; the plug-in's texts end with a zero byte. A length
// byte that runs past its field, or a plug-in text without its zero byte,
// refuses the whole record: a record is never read half.
//
// Everything here is pure and may be used from any thread.
#pragma once
#include <QByteArray>
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace vplat {

constexpr uint32_t kCallRequestKind = 200;
constexpr uint32_t kExternalCommandKind = 500;
constexpr uint32_t kContactCommandKind = 1000;

constexpr size_t kCallRequestSize = 532;
constexpr size_t kExternalCommandSize = 952;
constexpr size_t kContactCommandSize = 1280;
constexpr size_t kCompanionMaxRecord = kContactCommandSize;
constexpr size_t kCompanionHeaderSize = 8; // dwData, length

// The record size of a dwData, or nullopt for a kind the terminal does not take.
std::optional<size_t> CompanionRecordSize(uint32_t kind);

// One whole frame as it arrived: the record has exactly its kind's size.
struct CompanionFrame {
    uint32_t kind = 0;
    QByteArray record;
    int peerPid = 0; // the sender's process (from the socket), for trace lines
};

// Reads frames out of a byte stream, with bounds: a header is checked as
// soon as its 8 bytes are in, so no more than one record is ever buffered.
// Once a frame is refused the reader takes nothing more (the stream has lost
// its step; the connection is closed).
class CompanionFrameReader {
public:
    // Takes n bytes; every frame they complete is appended to out. False once
    // the stream is refused (Reason() tells why).
    bool Feed(const uint8_t* data, size_t n, std::vector<CompanionFrame>& out);
    bool Refused() const { return !m_reason.empty(); }
    const std::string& Reason() const { return m_reason; }
    // True between frames (nothing of a frame is buffered).
    bool AtFrameStart() const { return m_have == 0; }
    // A trace text for a stream that ended here: empty at a frame boundary.
    std::string EndOfStreamText() const;

private:
    uint8_t m_header[kCompanionHeaderSize] = {};
    size_t m_have = 0; // bytes of the current frame so far, header included
    uint32_t m_kind = 0;
    size_t m_size = 0; // record size once the header is in
    QByteArray m_record;
    std::string m_reason;
};

// The frame for a record: header and record bytes. Any kind and length (the
// command client's raw mode sends what it is given).
QByteArray BuildCompanionFrame(uint32_t kind, const QByteArray& record);

// Field readers for the dispatchers. Each returns nullopt when the field
// lies outside the record; the text readers also when the length byte
// exceeds fieldSize - 1, or when no zero byte ends the text in its field.
std::optional<int32_t> ReadRecordInt32(const QByteArray& record, size_t offset);
std::optional<QByteArray> ReadLengthPrefixedText(const QByteArray& record, size_t offset, size_t fieldSize);
std::optional<QByteArray> ReadTerminatedText(const QByteArray& record, size_t offset, size_t fieldSize);

// dwData 200. Mode 2 dials key by key, 3 the whole string (other modes are
// the dispatcher's to ignore); kind 0 plain, 1 transfer screened, 2 transfer
// unscreened, 3 add to conference.
struct CallRequest {
    int32_t mode = 0;
    QByteArray number; // up to 255 characters
    uint8_t playTone = 0;
    int32_t kind = 0;
    uint8_t outsideLine = 0;
    QByteArray outsideLineText; // up to 255 characters ("SURE_CO" forces the prefixes)
};

// dwData 500: command 100..134, values 1..12 (5..12 unused), texts 1..4
// (text 3 holds up to 131 characters, the others up to 255).
struct ExternalCommand {
    int32_t command = 0;
    std::array<int32_t, 12> values{};
    std::array<QByteArray, 4> texts;
};

// dwData 1000: code 1001..1012 and five texts of up to 254 characters
// (name, office, number, cellular, home; the dial codes carry the number in
// the first).
struct ContactCommand {
    int32_t code = 0;
    std::array<QByteArray, 5> texts;
};

// Decoders: nullopt, with a trace line naming the field, when the record
// has the wrong size or a text field is bad (see the top of this file).
std::optional<CallRequest> DecodeCallRequest(const QByteArray& record);
std::optional<ExternalCommand> DecodeExternalCommand(const QByteArray& record);
std::optional<ContactCommand> DecodeContactCommand(const QByteArray& record);

// Builders (the command client, tests): nullopt when a text does not fit
// its field; padding and unused bytes are zero.
std::optional<QByteArray> EncodeCallRequest(const CallRequest& r);
std::optional<QByteArray> EncodeExternalCommand(const ExternalCommand& r);
std::optional<QByteArray> EncodeContactCommand(const ContactCommand& r);

// Field layout, offsets in bytes.
namespace companion {
constexpr size_t kCallMode = 0, kCallNumber = 4, kCallTextField = 256, kCallPlayTone = 260, kCallKind = 264,
                 kCallOutsideLine = 268, kCallOutsideText = 269;
constexpr size_t kCmdCommand = 0, kCmdValues = 4;
constexpr std::array<size_t, 4> kCmdTextOffset = {52, 308, 564, 696};
constexpr std::array<size_t, 4> kCmdTextField = {256, 256, 132, 256};
constexpr size_t kContactCode = 0, kContactTextField = 255;
constexpr std::array<size_t, 5> kContactTextOffset = {4, 259, 514, 769, 1024};
} // namespace companion

} // namespace vplat
