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

// The PBX's label of flex button index + 1 (index 0..47; other indexes
// are ignored), shown by the flex-button window.
void ShowFlexLabel(int index, const QString& text);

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

// ---------------------------------------------------------------------------
// The call display (UnitDisplayProcCall.cpp): each change of a call that the
// call table reports becomes the main window's call view (the four LCD
// information lines, the call animation or the connected picture), the
// connected-call list, the call pop-up and the desktop contact pop-up; the
// last call's end returns the main window to its idle view, and a call that
// ends while others remain shows the next one (connected calls before
// ringing ones, each in table order). Finished calls go on to the call log,
// and the far ends of video calls are kept for the video window.
//
// The painting is the windows' (PhoneWindowServices, ContactsServices):
// this unit decides what shows, in which order. Handlers here never run
// the event loop; every label they change repaints by itself.
//
// Threads: UI thread only.

struct CallInfo;

// Directions of a call: incoming, outgoing, none.
constexpr int kCallIncoming = 0;
constexpr int kCallOutgoing = 1;
constexpr int kCallNoDirection = -1;

// The direction of a call-type letter (A, N, P incoming; D, X outgoing;
// any other none) and its name in the trace (empty for letters without).
int CallDirectionOfLetter(const QString& letter);
QString CallTraceName(const QString& letter);

// The video calls the display knows: 24 entries, each free or holding the
// far end's number and the video channel (0 or 1; -1 not set).
struct TVideoCallEntry {
    uint8_t Free = 1;
    QString Number;
    int Port = -1;
};
constexpr int kVideoCallCount = 24;

// The display's own state, reset together only at program start. UI thread.
struct TEventDisplay {
    // The desktop contact pop-up was shown in the ringing phase of the
    // current call; the number it was last shown for (cleared when idle).
    bool outlookContactShown = false;
    QString lastOutlookNumber;
    // The far-end numbers of video channels 1 and 2 (empty: no video).
    QString videoPeers[2];
    TVideoCallEntry videoCalls[kVideoCallCount];
    // What the video window's two peer labels show.
    QString videoLabel2;
    QString videoLabel3;
};
extern TEventDisplay gEventDisplay;
inline bool& gOutlookContactShown = gEventDisplay.outlookContactShown;
inline QString& gLastOutlookNumber = gEventDisplay.lastOutlookNumber;
inline QString (&gVideoPeers)[2] = gEventDisplay.videoPeers;
inline TVideoCallEntry (&gVideoCalls)[kVideoCallCount] = gEventDisplay.videoCalls;

// The call view for one call (its copy from the call table; a finished
// call has been freed in the table already).
void ShowCallInfo(const CallInfo& call);
// The call pop-up and the desktop contact pop-up for a call's state,
// direction, outside line, name and number, by the pop-up options.
void ShowCallPopups(int status, int direction, const QString& coLine, const QString& name,
                    const QString& number);
// The desktop contact pop-up, at most once for a number until idle.
void ShowOutlookContactOnce(const QString& number, const QString& name, bool outside);
// The main window between its call view (false) and its idle view (true;
// the call view stays while calls remain).
void DP_LCDinIdleStats(bool idle);
// A full copy of a call-table entry.
void CopyCallInfo(const CallInfo& source, CallInfo& destination);
// A finished call for the call log (start key "yyyymmddhhnnss", number,
// two-character type code, duration "hhnnss", outside line): one trace
// line, then the contacts window's call history.
void PassCallToCallLog(const QString& startKey, const QString& number, const QString& callType,
                       const QString& duration, const QString& coLine);

// A video channel (0, 1) starts or stops carrying a call: the video
// window's labels, the call's row in the connected-call list and the video
// call table follow.
void ShowVideoCallStarted(int channel, const QString& number, const QString& address);
void ShowVideoCallStopped(int channel);
// Every video call entry free, then every call still in the table logged
// and the table emptied.
void ResetVideoCalls();
// The entry of the number (an empty number: the first free entry) released,
// or taken with the number and the channel (-1 leaves the channel).
void SetVideoCall(bool release, const QString& number, int port);
// The number of the first entry in use on the channel.
bool FindVideoCallByPort(int port, QString& number);
