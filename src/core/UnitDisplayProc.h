// The terminal's displays: what the PBX reports, shown through the
// windows' services.
// - LCD, lamp and status display: the two LCD lines as the windows last
//   showed them, and what each lamp number is. The windows paint (the phone
//   window's ShowLcdLines and ShowLamp services); the station label and the
//   log-in result are UnitLogin's.
// - Messages and conferences: the PBX's answers about the station's
//   messages, requests and conferences, shown through the message box and
//   the windows' services; the event processor calls these with the values
//   it took from the messages. A result box of the PBX opens once: while
//   a box with the same text is still open, the same notice again is
//   counted in the trace, so a PBX that repeats itself never stacks boxes.
//   SMS texts and senders never go to the trace.
//
// Threads: UI thread.
#pragma once
#include <QString>
#include <QStringList>
#include <cstdint>
#include <optional>

// The two LCD lines as last shown, as program text (an "&" is an
// ampersand: the windows show texts plainly, nothing is doubled).
extern QString gLcdLine1;
extern QString gLcdLine2;

// Lamps with a meaning of their own. 24..35 are the on-screen phone's
// feature-key lamps (lamp n belongs to the key with code n + 74).
constexpr int kFirstKeyLamp = 24;
constexpr int kLastKeyLamp = 35;
constexpr int kLampConference = 27;
constexpr int kLampMute = 30;
constexpr int kLampSpeaker = 36;
constexpr int kLampHold = 37;

// A lamp's display state: 9 dark, anything else lit (flashing included).
constexpr bool LampLit(uint8_t state)
{
    return state != 9;
}

// The flex button (1..48) of a lamp: 0..23 are buttons 1..24, 48..71
// buttons 25..48; 0 for any other lamp.
constexpr int FlexButtonOfLamp(int lamp)
{
    if (lamp >= 0 && lamp <= 23)
        return lamp + 1;
    if (lamp >= 48 && lamp <= 71)
        return lamp - 23;
    return 0;
}

// The preferred codec the PBX reports: 0 system default, 1 G.711, 4 G.729
// (the main window's codec menu marks it). 0 until reported.
extern int gCodecPreference;
// The rows of the station-list message being read ("number;name;status",
// an empty name as "$EMPTY$"); present from its first row to its end.
extern std::optional<QStringList> gPendingStationRows;

// The label text of a counter: at least two digits ("07", "123").
QString CounterText(int count);
// kind 1 voice mail (station: whose boxes; the total over all stations is
// shown), 2 SMS, 3 missed calls; other kinds nothing. The tray follows
// while registered.
void UpdateMessageCounter(int kind, int count, const QString& station = QString());

// A station SMS filed in the inbox under the name found for the sender
// (with the sender's own name in brackets), and the acknowledgements of
// an SMS batch once its last SMS is stored.
void ShowReceivedStationSms(int index, const QString& text, const QString& date, const QString& sender,
                            const QString& senderName);
void ShowReceivedFixedSms(const QString& text, const QString& date, const QString& number);
// kind 4: fixed-line SMS available with that length limit; others: not.
void SetFixedSmsMode(int kind, int maxLength);
// One row of a station-list message, then once with last set: the rows go
// to the station picker sorted as text.
void AddStationListRow(const QString& number, const QString& name, bool last, int status);
void ForwardReceivedIM(const QString& sender, const QString& text);

void ShowSmsSendResult(int result);
void ShowFixedSmsSendResult(int code);
// The PBX's answer to a password change: "password_change_ok" as
// information or "password_change_failed" as an error.
void ShowPasswordChangeResult(bool success);
void ShowConfRoomCreateResult(bool success, int reason, const QString& room, int roomIndex,
                              const QString& didNumber);
void ShowConfRoomCancelResult(bool success, int reason);
// A member of a room, or the room's start or end marker ("ROOM_START",
// "ROOM_END"), which stop here.
void ShowConfRoomMember(bool joined, const QString& room, const QString& member, int index, int count);

// Group calls (the newer generation's extension message).
void ShowGroupMemberEvent(int index, int indication, int type, int callStatus, const QString& number);
void AddConfRoomListRow(const QString& room, bool created, const QString& creator, int count);
void SetCodecPreference(int value);
void TraceConfAnswerResult(int code);
void ShowGroupCallInvitation(const QString& number);
void ShowGroupName(const QString& name);
void ShowGroupConferenceAvailable(bool available);
void TraceCallAttemptResult(int value);
