// The PBX message format: the IpktsMessage header and information elements,
// the address block handed to the protocol library beside each message, the
// packed-BCD digits, the element readers every handler uses, and the one
// sender through which every request of the terminal goes.
#pragma once
#include "core/PbxProtocol.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <cstdint>

constexpr int kPbxSendBufferSize = 1025; // a sent message never exceeds this
constexpr int kPbxRecvBufferSize = 1028; // queue header + message
constexpr int kPbxQueueHeaderSize = 16;
constexpr int kPbxHeaderSize = 9;
constexpr int kPbxRecvOverhead = kPbxQueueHeaderSize + kPbxHeaderSize; // 25
constexpr uint16_t kPbxPort = 5588;
constexpr uint8_t kPbxVersion = 2;
constexpr uint8_t kEchoElementId = pbx::reg::kEchoTag;
constexpr uint8_t kStationIdElementId = pbx::reg::kStationId;
constexpr uint8_t kTerminalKind = pbx::kTerminalKindValue;
constexpr uint8_t kKeyMessageType = +pbx::TxType::Key;
constexpr uint8_t kRegistrationType = +pbx::TxType::Registration;
constexpr uint32_t kNoStationId = pbx::kUnassignedStationId;

// Builds and sends one message (see the format notes in the .cpp); no
// result. destination: dotted PBX address; an empty one sends a
// registration (type 31) as a multicast event. A body that would not fit
// the send buffer is refused with a trace line.
void SendPbxMessage(uint32_t stationId, uint8_t type, uint16_t bodyLength, const uint8_t* body,
                    const QString& destination);
// The same with the station-id element before the body (group-call requests).
void SendPbxMessageIdFirst(uint32_t stationId, uint8_t type, uint16_t bodyLength, const uint8_t* body,
                           const QString& destination);
// The same as SendPbxMessage with the body's bytes shown as "**" in the
// trace dump: a key that is part of a secret (a password keyed digit by
// digit), which no element of the message marks as one.
void SendPbxMessageMasked(uint32_t stationId, uint8_t type, uint16_t bodyLength, const uint8_t* body,
                          const QString& destination);

// The message bytes SendPbxMessage sends, with the given shared state.
// Returns the total length, or 0 when the body does not fit the buffer.
struct PbxSendState {
    uint8_t linkByte = 0;
    uint16_t echoTag = 0;
    bool appendStationId = false;
};
// bodyAt (when given) receives where the body's bytes begin in the buffer.
int BuildPbxMessage(uint8_t (&buffer)[kPbxSendBufferSize], uint32_t stationId, uint8_t type,
                    uint16_t bodyLength, const uint8_t* body, bool stationIdFirst, const PbxSendState& state,
                    int* bodyAt = nullptr);
PbxSendState CurrentPbxSendState();

// Writes the 10-byte address block and returns its length (10).
uint16_t BuildAddInfo(uint8_t* buffer, const QString& destination, uint16_t port);
// Standard dotted-quad parse to host order; 0xFFFFFFFF when it does not parse.
uint32_t DottedToHost(const QString& dotted);
QString HostToDotted(uint32_t hostOrder);

// The first element with that id (pointing at its id byte), or nullptr.
const uint8_t* FindInfoElement(const uint8_t* area, uint8_t id, uint16_t areaLength);
// The same over elements with two-byte lengths (call information).
const uint8_t* FindInfoElementW(const uint8_t* area, uint8_t id, uint16_t areaLength);

// Packed BCD.
void EncodeBcdDigits(uint8_t* destination, const QByteArray& digits);
char BcdNibbleToChar(uint8_t nibble);
void BcdByteToText(char* destination, uint8_t value);   // 3 bytes
void BcdByteToDigits(char* destination, uint8_t value); // 3 bytes

// Element area length of a received message: received bytes (queue header
// included) less 25, never below 0 nor past the work buffer.
int ElementAreaLength(int receivedLength);

// A found element's value, its length cut to what the area holds.
struct PbxElement {
    const uint8_t* value = nullptr;
    int length = 0;
    bool found = false;
    uint8_t operator[](int i) const { return i >= 0 && i < length ? value[i] : 0; }
};
PbxElement FindElement(const uint8_t* area, int areaLength, uint8_t id);
PbxElement FindElementW(const uint8_t* area, int areaLength, uint8_t id);

// Reader rules: text up to NUL, at most 250 characters (trimmed of blanks
// and control characters when trim is set); BCD two characters a byte, at
// most 125 bytes, trimmed; dotted address of four bytes; MAC text of six
// bytes as twelve upper-case hex digits; big-endian number of n bytes.
QByteArray ElementRawText(const PbxElement& e);
QString ElementText(const PbxElement& e, bool trim = true);
QString ElementBcdText(const PbxElement& e);
QString ElementDotted(const PbxElement& e);
QString ElementMacText(const PbxElement& e);
uint32_t ElementNumber(const PbxElement& e, int bytes);
// Trim of leading and trailing characters up to the blank.
QByteArray TrimPbx(const QByteArray& text);
// PBX text bytes to the program's text.
QString PbxBytesToText(const QByteArray& bytes);

// Hex dump lines: two upper-case digits and a blank per byte, ten a line.
QStringList HexDumpLines(const uint8_t* bytes, int count);
// The same with the values of the secret elements of that message type
// (pbx::kSecretElements: passwords, SRTP key material) shown as "**" per
// byte. The one dump for sent and received messages alike.
QStringList MaskedMessageDump(const uint8_t* message, int length);
// The same with count bytes from offset from masked as well.
QStringList MaskedMessageDump(const uint8_t* message, int length, int from, int count);
