// The vocabulary of the PBX terminal protocol: every message type, every
// information element and every display sub-type by name, each in one list.
// The station filter, the dispatch, the trace names and the masking of
// secrets in dumps all come from these lists; a handler names what it reads
// and writes through them, never by a bare number.
//
// Message types are numbered separately in each direction (the PBX's 66
// starts a voice channel, ours stops a video session), so each direction
// has its own list. Element ids are numbered per message family (id 1 is
// the MAC in a restart and the area code in type 188), so each family is
// a list of its own; a family never names one id twice (checked below).
//
// Plain constants, no Qt: the event processor, the request senders, the
// tests and the fuzz targets share them. The test PBX keeps its own list
// on purpose, so that it checks these numbers from the other side.
#pragma once
#include <cstddef>
#include <cstdint>

namespace pbx {

// ---- Message types ----------------------------------------------------

// How the event processor treats a received type.
enum RxTypeFlags : uint8_t {
    kHandledHere = 0x01,         // the event processor's own session handling
    kHandledElsewhere = 0x02,    // a handler of another unit (SetPbxHandler)
    kPassesUnregistered = 0x04,  // no station check: reaches a station without an id, or all stations
    kNewerGenerationOnly = 0x08, // dropped unless the PBX is of the newer generation
};

// Received types: X(name, type, flags). A type not listed (and every type
// above kHighestRxType) is dropped.
#define VOCANTRA_PBX_RX_TYPES(X)                                                                             \
    X(TerminalInfoRequest, 0, kHandledHere)                                                                  \
    X(Restart, 1, kHandledHere | kPassesUnregistered)                                                        \
    X(MessageWaitingLamp, 4, kHandledElsewhere)                                                              \
    X(NoEffect5, 5, kHandledHere)                                                                            \
    X(Ready, 6, kHandledHere)                                                                                \
    X(Configuration, 7, kHandledHere)                                                                        \
    X(PbxAddressChange, 10, kHandledHere)                                                                    \
    X(LoginResult, 26, kHandledHere | kPassesUnregistered)                                                   \
    X(KeepAlive, 29, kHandledHere)                                                                           \
    X(Reset, 30, kHandledHere | kPassesUnregistered)                                                         \
    X(RegistrationAck, 31, kHandledHere | kPassesUnregistered)                                               \
    X(VoiceStart, 66, kHandledElsewhere)                                                                     \
    X(VoiceStop, 67, kHandledElsewhere)                                                                      \
    X(Tone, 68, kHandledElsewhere)                                                                           \
    X(KeyTone, 71, kHandledElsewhere)                                                                        \
    X(CodecChange, 73, kHandledElsewhere)                                                                    \
    X(ConferenceMixOn, 74, kHandledElsewhere)                                                                \
    X(ConferenceMixOff, 75, kHandledElsewhere)                                                               \
    X(OutsideLineState, 77, kHandledElsewhere)                                                               \
    X(VideoOpen, 88, kHandledElsewhere)                                                                      \
    X(SharingConnect, 89, kHandledElsewhere)                                                                 \
    X(VideoClose, 90, kHandledElsewhere)                                                                     \
    X(SharingDisconnect, 91, kHandledElsewhere)                                                              \
    X(SharingDirectConnect, 92, kHandledElsewhere)                                                           \
    X(SharingStartSending, 93, kHandledElsewhere)                                                            \
    X(InstantMessage, 95, kHandledElsewhere)                                                                 \
    X(Display, 160, kHandledHere)                                                                            \
    X(LampTable, 161, kHandledElsewhere | kPassesUnregistered)                                               \
    X(NoEffect162, 162, kHandledHere)                                                                        \
    X(VolumeStep, 163, kHandledElsewhere)                                                                    \
    X(CallInformation, 178, kHandledElsewhere)                                                               \
    X(SmsStationNumbers, 179, kHandledHere)                                                                  \
    X(NewSmsCount, 180, kHandledElsewhere)                                                                   \
    X(MessageEntry, 181, kHandledElsewhere)                                                                  \
    X(PbxRecordingStarted, 182, kHandledElsewhere)                                                           \
    X(SmsSendResult, 186, kHandledElsewhere)                                                                 \
    X(StationList, 187, kHandledElsewhere)                                                                   \
    X(AccessCodes, 188, kHandledHere)                                                                        \
    X(MessageEntryOrVoiceMailCount, 189, kHandledElsewhere)                                                  \
    X(VoiceMailBackupRecord, 190, kHandledElsewhere)                                                         \
    X(NoEffect191, 191, kHandledHere)                                                                        \
    X(PbxRecordingEnded, 192, kHandledElsewhere)                                                             \
    X(ConfRoomCreateResult, 193, kHandledElsewhere)                                                          \
    X(ConfRoomMembers, 194, kHandledElsewhere)                                                               \
    X(ConfRoomCancelResult, 195, kHandledElsewhere)                                                          \
    X(VoiceMailCounts, 196, kHandledElsewhere)                                                               \
    X(GroupConferenceResult, 197, kHandledElsewhere | kNewerGenerationOnly)                                  \
    X(Extension, 202, kHandledElsewhere | kNewerGenerationOnly)

// Sent types: X(name, type). Type 30 is both the address change and the
// log-out notice; type 77 carries the dial string and the one-element
// requests (conference answer, room list, codec preference and others).
#define VOCANTRA_PBX_TX_TYPES(X)                                                                             \
    X(TerminalInfo, 0)                                                                                       \
    X(PasswordChange, 26)                                                                                    \
    X(KeepAliveReply, 29)                                                                                    \
    X(AddressChangeOrLogOut, 30)                                                                             \
    X(Registration, 31)                                                                                      \
    X(VideoStart, 65)                                                                                        \
    X(VideoStop, 66)                                                                                         \
    X(SharingStart, 67)                                                                                      \
    X(SharingStop, 68)                                                                                       \
    X(InstantMessageText, 71)                                                                                \
    X(ConfRoomCreate, 72)                                                                                    \
    X(ConfRoomCancel, 73)                                                                                    \
    X(GroupCall, 75)                                                                                         \
    X(Request, 77)                                                                                           \
    X(Key, 160)                                                                                              \
    X(StationListRequest, 161)                                                                               \
    X(StationSmsOnSystem5, 162)                                                                              \
    X(SmsListRequest, 163)                                                                                   \
    X(SmsAck, 164)                                                                                           \
    X(RecordRequest, 165)                                                                                    \
    X(VoiceMailBackup, 170)                                                                                  \
    X(VoiceMailDelete, 171)                                                                                  \
    X(StationSms, 189)

// An enum class of a list (a row's name and value, whatever follows them),
// and unary + for its byte.
#define VOCANTRA_PBX_ENUM_ROW(name, value, ...) name = value,
#define VOCANTRA_PBX_ENUM_CLASS(Enum, LIST)                                                                  \
    enum class Enum : uint8_t { LIST(VOCANTRA_PBX_ENUM_ROW) };                                               \
    constexpr uint8_t operator+(Enum e)                                                                      \
    {                                                                                                        \
        return static_cast<uint8_t>(e);                                                                      \
    }
VOCANTRA_PBX_ENUM_CLASS(RxType, VOCANTRA_PBX_RX_TYPES)
VOCANTRA_PBX_ENUM_CLASS(TxType, VOCANTRA_PBX_TX_TYPES)

// The station id of a message sent while no registration assigned one
// (the registration request and the address change always carry it).
constexpr uint32_t kUnassignedStationId = 0xFEFEFEFEu;

// Every received type above this one is dropped unread.
constexpr uint8_t kHighestRxType = 202;

// The flags of a received type; 0 for a type the list does not hold. (A
// switch: a type listed twice does not compile.)
constexpr uint8_t RxFlags(uint8_t type)
{
    switch (type) {
#define VOCANTRA_PBX_CASE(name, value, flags)                                                                \
    case value:                                                                                              \
        return flags;
        VOCANTRA_PBX_RX_TYPES(VOCANTRA_PBX_CASE)
#undef VOCANTRA_PBX_CASE
    default:
        return 0;
    }
}

// Names for the trace; nullptr for a value the list does not hold. (The
// case takes the name and the value of a list row, whatever follows them.)
#define VOCANTRA_PBX_NAME_CASE(name, value, ...)                                                             \
    case value:                                                                                              \
        return #name;
#define VOCANTRA_PBX_NAME_FUNCTION(function, LIST)                                                           \
    constexpr const char* function(uint8_t value)                                                            \
    {                                                                                                        \
        switch (value) {                                                                                     \
            LIST(VOCANTRA_PBX_NAME_CASE)                                                                     \
        default:                                                                                             \
            return nullptr;                                                                                  \
        }                                                                                                    \
    }
VOCANTRA_PBX_NAME_FUNCTION(RxTypeName, VOCANTRA_PBX_RX_TYPES)
VOCANTRA_PBX_NAME_FUNCTION(TxTypeName, VOCANTRA_PBX_TX_TYPES)

constexpr bool PassesUnregistered(uint8_t type)
{
    return (RxFlags(type) & kPassesUnregistered) != 0;
}
constexpr bool HandledElsewhere(uint8_t type)
{
    return (RxFlags(type) & kHandledElsewhere) != 0;
}
constexpr bool NewerGenerationOnly(uint8_t type)
{
    return (RxFlags(type) & kNewerGenerationOnly) != 0;
}

// ---- Display sub-types (type 160: byte 9 the sub-type, byte 10 the data
// length, the data from byte 11) --------------------------------------

#define VOCANTRA_PBX_DISPLAY_SUBTYPES(X)                                                                     \
    X(RingMute, 1)      /* ring commands and the PBX's microphone mute */                                    \
    X(Lamps, 2)         /* one lamp byte per lamp */                                                         \
    X(LcdCommands, 3)   /* a run of 3-byte LCD commands */                                                   \
    X(VersionLine, 8)   /* show the terminal's model and version on line 2 */                                \
    X(OwnStationId, 97) /* the own id: outgoing messages drop the station-id element */

VOCANTRA_PBX_ENUM_CLASS(DisplaySub, VOCANTRA_PBX_DISPLAY_SUBTYPES)
VOCANTRA_PBX_NAME_FUNCTION(DisplaySubName, VOCANTRA_PBX_DISPLAY_SUBTYPES)

// The high nibble of the first data byte of a ring/mute display command.
constexpr uint8_t kRingMuteMicCommand = 0x60;
constexpr uint8_t kRingMuteRingCommand = 0x70;

// ---- Information elements, by message family --------------------------

namespace detail {
template <size_t N> constexpr bool UniqueIds(const uint8_t (&ids)[N])
{
    for (size_t i = 0; i < N; ++i)
        for (size_t j = i + 1; j < N; ++j)
            if (ids[i] == ids[j])
                return false;
    return true;
}
} // namespace detail

#define VOCANTRA_PBX_ELEMENT_CONSTANT(name, id) inline constexpr uint8_t k##name = id;
#define VOCANTRA_PBX_ELEMENT_ID(name, id) id,
// One family: its constants kName and the check that no id is named twice.
#define VOCANTRA_PBX_ELEMENT_FAMILY(family, LIST)                                                            \
    namespace family {                                                                                       \
    LIST(VOCANTRA_PBX_ELEMENT_CONSTANT)                                                                      \
    inline constexpr uint8_t kAllIds[] = {LIST(VOCANTRA_PBX_ELEMENT_ID)};                                    \
    static_assert(detail::UniqueIds(kAllIds), #family ": one element id with two names");                    \
    }

// Registration: the request (sent type 31), the acknowledgement's system
// information (received type 31), the terminal information (sent type 0),
// the address change and log-out notice (sent type 30), and the two
// elements every sent message may carry. Fixed02..: values the PBX expects
// as they are, with no meaning of ours.
#define VOCANTRA_PBX_REGISTRATION_ELEMENTS(X)                                                                \
    X(Mac, 0x01)                                                                                             \
    X(LocalIp, 0x02)                                                                                         \
    X(AssignedStationId, 0x03)                                                                               \
    X(SubnetMask, 0x04)                                                                                      \
    X(SystemAddress, 0x05)                                                                                   \
    X(TerminalKind, 0x06)                                                                                    \
    X(SignalPort, 0x07)                                                                                      \
    X(Fixed08, 0x08)                                                                                         \
    X(StunPeerNat, 0x09)                                                                                     \
    X(SoftwareVersion, 0x0C)                                                                                 \
    X(CountryCode, 0x12)                                                                                     \
    X(VoiceRtpPorts, 0x17)                                                                                   \
    X(VoiceRtcpPorts, 0x18)                                                                                  \
    X(Fixed1B, 0x1B)                                                                                         \
    X(PbxMac, 0x23)                                                                                          \
    X(PbxIp, 0x24)                                                                                           \
    X(ResetCount, 0x2B)                                                                                      \
    X(Fixed2C, 0x2C)                                                                                         \
    X(SystemVersion, 0x2E)                                                                                   \
    X(SoftwareDate, 0x37)                                                                                    \
    X(TerminalFlags, 0x3F)                                                                                   \
    X(Fixed46, 0x46)                                                                                         \
    X(EchoTag, 0x48)                                                                                         \
    X(DeviceNumber, 0x4A)                                                                                    \
    X(StunMappedIp, 0x4C)                                                                                    \
    X(StunMappedPort, 0x4D)                                                                                  \
    X(SrtpOffer, 0x56)                                                                                       \
    X(VideoRtpPorts, 0x5B)                                                                                   \
    X(VideoRtcpPorts, 0x5C)                                                                                  \
    X(ExtraPorts, 0x5D)                                                                                      \
    X(StationId, 0x60)                                                                                       \
    X(LoginMarker, 0x68)                                                                                     \
    X(LoginUserId, 0x6A)                                                                                     \
    X(LoginPassword, 0x6B)                                                                                   \
    X(DesiredNumber, 0x6C)                                                                                   \
    X(SystemType, 0x70)                                                                                      \
    X(Capability, 0x7F)
VOCANTRA_PBX_ELEMENT_FAMILY(reg, VOCANTRA_PBX_REGISTRATION_ELEMENTS)

// The value of the terminal-kind element, and the marker byte in front of
// the key code of a key message.
constexpr uint8_t kTerminalKindValue = 0x91;

// Restart (received type 1) and reset (received type 30).
#define VOCANTRA_PBX_RESTART_ELEMENTS(X)                                                                     \
    X(Mac, 1)                                                                                                \
    X(PbxMac, 35)                                                                                            \
    X(PbxIp, 36)                                                                                             \
    X(ResetCount, 43)                                                                                        \
    X(Mode, 45)                                                                                              \
    X(MacLastByte, 73)                                                                                       \
    X(RestartKind, 119)
VOCANTRA_PBX_ELEMENT_FAMILY(restart, VOCANTRA_PBX_RESTART_ELEMENTS)

// Log-in result (received type 26) and password change (sent type 26).
#define VOCANTRA_PBX_LOGIN_ELEMENTS(X)                                                                       \
    X(Mac, 1)                                                                                                \
    X(TerminalKind, 6)                                                                                       \
    X(PbxIp, 36)                                                                                             \
    X(Result, 102)                                                                                           \
    X(FailReason, 103)                                                                                       \
    X(NewPassword, 105)                                                                                      \
    X(UserId, 106)                                                                                           \
    X(CurrentPassword, 107)                                                                                  \
    X(OwnNumber, 108)
VOCANTRA_PBX_ELEMENT_FAMILY(login, VOCANTRA_PBX_LOGIN_ELEMENTS)

// Configuration (received type 7) and the lamp table (received type 161).
#define VOCANTRA_PBX_CONFIG_ELEMENTS(X)                                                                      \
    X(PayloadType, 27)                                                                                       \
    X(PacketTime, 44)                                                                                        \
    X(FlexNumbers, 52)                                                                                       \
    X(FlexLamps, 53)                                                                                         \
    X(ExcludedStations, 54)                                                                                  \
    X(FlexLabels, 59)                                                                                        \
    X(Tos, 89)                                                                                               \
    X(CoNumPlan, 116)
VOCANTRA_PBX_ELEMENT_FAMILY(config, VOCANTRA_PBX_CONFIG_ELEMENTS)

// Area and outside-line access codes (received type 188), and the two
// elements that received types 191 and 162 carry without effect.
#define VOCANTRA_PBX_ACCESS_ELEMENTS(X)                                                                      \
    X(AreaCode, 1)                                                                                           \
    X(CoAccessCode, 2)                                                                                       \
    X(Notice191, 7)                                                                                          \
    X(Notice162, 32)
VOCANTRA_PBX_ELEMENT_FAMILY(access, VOCANTRA_PBX_ACCESS_ELEMENTS)

// Voice, tones, video, sharing, instant messages and the PBX's recordings
// (received types 66 to 95, 182, 192; sent types 65, 67 and 71).
#define VOCANTRA_PBX_MEDIA_ELEMENTS(X)                                                                       \
    X(RemoteIp, 2)                                                                                           \
    X(RecordedExtension, 12)                                                                                 \
    X(RecordedOtherExtension, 13)                                                                            \
    X(RecordedTrunkCallerId, 14)                                                                             \
    X(RecordOwnCall, 17)                                                                                     \
    X(RemoteRtpPort, 23)                                                                                     \
    X(RemoteRtcpPort, 24)                                                                                    \
    X(Unused25, 25)                                                                                          \
    X(Channel, 26)                                                                                           \
    X(PayloadType, 27)                                                                                       \
    X(ToneOrKey, 28)                                                                                         \
    X(FarEndNumber, 31)                                                                                      \
    X(PacketTime, 44)                                                                                        \
    X(Ssrc, 82)                                                                                              \
    X(SrtpKeyMode, 84)                                                                                       \
    X(SrtpKeyMaterial, 85)                                                                                   \
    X(MediaFlags, 86)                                                                                        \
    X(VideoRtpPort, 91)                                                                                      \
    X(VideoRtcpPort, 92)                                                                                     \
    X(SharingPort, 93)                                                                                       \
    X(AnyStation, 94)                                                                                        \
    X(ImText, 95)
VOCANTRA_PBX_ELEMENT_FAMILY(media, VOCANTRA_PBX_MEDIA_ELEMENTS)

// Bit of the media-flags element: the stream is SRTP.
constexpr uint8_t kMediaFlagSrtp = 0x10;

// Call information (received type 178; two-byte lengths).
#define VOCANTRA_PBX_CALL_ELEMENTS(X)                                                                        \
    X(CtiCode, 2)                                                                                            \
    X(Room, 5)                                                                                               \
    X(LineNumber, 9)                                                                                         \
    X(NumberOverride, 16)                                                                                    \
    X(CallId, 112)                                                                                           \
    X(Number, 113)                                                                                           \
    X(CoLine, 114)                                                                                           \
    X(DialledNumber, 115)                                                                                    \
    X(ExtraDigits, 117)                                                                                      \
    X(Direction, 118)                                                                                        \
    X(CallKind, 254)
VOCANTRA_PBX_ELEMENT_FAMILY(call, VOCANTRA_PBX_CALL_ELEMENTS)

// Station and fixed-line SMS, voice-mail counts (received types 180, 181,
// 189, 196; sent types 189, 162, 164).
#define VOCANTRA_PBX_SMS_ELEMENTS(X)                                                                         \
    X(MailboxStation, 1)                                                                                     \
    X(MailboxCounts, 8)                                                                                      \
    X(SentText, 16)                                                                                          \
    X(Recipients, 17)                                                                                        \
    X(ToAll, 18)                                                                                             \
    X(NewCount, 19)                                                                                          \
    X(EntryIndex, 20)                                                                                        \
    X(ReceivedText, 21)                                                                                      \
    X(Time, 22)                                                                                              \
    X(SenderStation, 23)                                                                                     \
    X(SenderName, 24)                                                                                        \
    X(Kind, 32)                                                                                              \
    X(FixedTarget, 33)                                                                                       \
    X(FixedSenderText, 34)                                                                                   \
    X(FixedSenderNumber, 35)                                                                                 \
    X(FixedMaxLength, 36)
VOCANTRA_PBX_ELEMENT_FAMILY(sms, VOCANTRA_PBX_SMS_ELEMENTS)

// Voice-mail backup and deletion (received type 190; sent types 170, 171).
#define VOCANTRA_PBX_BACKUP_ELEMENTS(X)                                                                      \
    X(LocalIp, 4)                                                                                            \
    X(FtpPort, 5)                                                                                            \
    X(Kind, 6)                                                                                               \
    X(Result, 7)                                                                                             \
    X(Station, 11)                                                                                           \
    X(RecordedExtension, 12)                                                                                 \
    X(RecordedOtherExtension, 13)                                                                            \
    X(RecordedTrunkCallerId, 14)                                                                             \
    X(RecordNumber, 16)
VOCANTRA_PBX_ELEMENT_FAMILY(backup, VOCANTRA_PBX_BACKUP_ELEMENTS)

// Conference rooms (received types 193 to 195; sent types 72, 73).
#define VOCANTRA_PBX_ROOM_ELEMENTS(X)                                                                        \
    X(Password, 1)                                                                                           \
    X(Result, 2)                                                                                             \
    X(Reason, 3)                                                                                             \
    X(Number, 4)                                                                                             \
    X(Index, 5)                                                                                              \
    X(DirectDial, 6)                                                                                         \
    X(MemberCount, 7)
VOCANTRA_PBX_ELEMENT_FAMILY(room, VOCANTRA_PBX_ROOM_ELEMENTS)

// Group calls: the invitation and additions (sent type 75, element 7 with
// a two-byte length) and the start result (received type 197).
#define VOCANTRA_PBX_GROUP_ELEMENTS(X)                                                                       \
    X(OwnNumber, 1)                                                                                          \
    X(RequestFlag, 2)                                                                                        \
    X(Title, 3)                                                                                              \
    X(Members, 7)                                                                                            \
    X(StartResult, 8)
VOCANTRA_PBX_ELEMENT_FAMILY(group, VOCANTRA_PBX_GROUP_ELEMENTS)

// The extension message of the newer generation (received type 202).
#define VOCANTRA_PBX_EXTENSION_ELEMENTS(X)                                                                   \
    X(CallAttemptResult, 11)                                                                                 \
    X(CodecChangeResult, 13)                                                                                 \
    X(MemberIndication, 14)                                                                                  \
    X(MemberNumber, 15)                                                                                      \
    X(MemberIndex, 16)                                                                                       \
    X(Invitation, 17)                                                                                        \
    X(AnswerResult, 19)                                                                                      \
    X(MemberType, 20)                                                                                        \
    X(GroupName, 21)                                                                                         \
    X(InvitingNumber, 22)                                                                                    \
    X(CodecChoice, 23)                                                                                       \
    X(VoiceMailAccessResult, 27)                                                                             \
    X(RoomInfo, 28)                                                                                          \
    X(RoomInfoCode, 30)                                                                                      \
    X(StationGroupResult, 36)                                                                                \
    X(StationGroupNumber, 37)                                                                                \
    X(StationGroupName, 38)                                                                                  \
    X(NewVoiceMails, 39)                                                                                     \
    X(NewExternalVoiceMails, 40)                                                                             \
    X(NewServerMessages, 41)                                                                                 \
    X(ConferenceModule, 42)                                                                                  \
    X(MemberCallStatus, 43)
VOCANTRA_PBX_ELEMENT_FAMILY(ext, VOCANTRA_PBX_EXTENSION_ELEMENTS)

// Inside the room-information element of the extension message.
#define VOCANTRA_PBX_EXTENSION_ROOM_ELEMENTS(X)                                                              \
    X(RoomNumber, 31)                                                                                        \
    X(RoomCreated, 32)                                                                                       \
    X(RoomCreator, 33)                                                                                       \
    X(RoomMemberCount, 34)
VOCANTRA_PBX_ELEMENT_FAMILY(extroom, VOCANTRA_PBX_EXTENSION_ROOM_ELEMENTS)

// The requests of sent type 77: the dial string and the one-element
// requests (the PBX's meaning of elements 24, 26 and 35 is its own).
#define VOCANTRA_PBX_REQUEST_ELEMENTS(X)                                                                     \
    X(DialText, 10)                                                                                          \
    X(CodecPreference, 12)                                                                                   \
    X(ConferenceAnswer, 18)                                                                                  \
    X(Option24, 24)                                                                                          \
    X(Option26, 26)                                                                                          \
    X(RoomList, 29)                                                                                          \
    X(Option35, 35)
VOCANTRA_PBX_ELEMENT_FAMILY(request, VOCANTRA_PBX_REQUEST_ELEMENTS)

// ---- Secrets in dumps --------------------------------------------------

// Elements whose values never appear in a trace dump, by message type: the
// log-in password of the registration, the current and new password of
// the password change, the room password, the SRTP key material of a voice
// start. The rule holds for both directions, so a secret that comes back
// (our own registration looping back by multicast) is masked as well.
struct SecretElement {
    uint8_t type;
    uint8_t element;
};
inline constexpr SecretElement kSecretElements[] = {
    {+TxType::Registration, reg::kLoginPassword},   {+TxType::PasswordChange, login::kCurrentPassword},
    {+TxType::PasswordChange, login::kNewPassword}, {+TxType::ConfRoomCreate, room::kPassword},
    {+TxType::ConfRoomCancel, room::kPassword},     {+RxType::VoiceStart, media::kSrtpKeyMaterial},
};

constexpr bool IsSecretElement(uint8_t type, uint8_t element)
{
    for (const SecretElement& s : kSecretElements)
        if (s.type == type && s.element == element)
            return true;
    return false;
}
constexpr bool CarriesSecrets(uint8_t type)
{
    for (const SecretElement& s : kSecretElements)
        if (s.type == type)
            return true;
    return false;
}

} // namespace pbx
