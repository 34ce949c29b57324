// The call display of UnitDisplayProc: the call view, the next call after a
// disconnect, the pop-ups, the idle view, the call-log hand-off and the
// video call table. See UnitDisplayProc.h.
#include "core/Services.h"
#include "core/Udebug.h"
#include "core/UnitCallTable.h"
#include "core/UnitCallerName.h"
#include "core/UnitCommonProc.h"
#include "core/UnitDisplayProc.h"
#include "core/UnitEventSession.h"
#include "core/UnitGlobals.h"
#include "core/UnitLanguage.h"

#include <QLoggingCategory>
#include <exception>

TEventDisplay gEventDisplay;

namespace {

// The video calls' debugging lines, for a debugger's eyes only: off unless
// QT_LOGGING_RULES turns on "vocantra.videocalls.debug".
Q_LOGGING_CATEGORY(lcVideoCalls, "vocantra.videocalls", QtInfoMsg)

// A pop-up option counts only when it is exactly "TRUE".
bool Option(const char* key)
{
    return ReadSetting(QLatin1String(key)) == QLatin1String("TRUE");
}

QString Text(const char* key)
{
    return GetText(QLatin1String(key));
}

QString Trimmed(const QString& text)
{
    return text.trimmed();
}

void Trace(const QString& text)
{
    AddTrace(text);
}

const QString& Rule()
{
    static const QString rule(32, QLatin1Char('='));
    return rule;
}

QString StatusTraceName(uint32_t status)
{
    switch (status) {
    case kCallStatusNone:
        return QStringLiteral("Status :  CTIMSG_CALL_STATUS_NOTHING");
    case kCallStatusRinging:
        return QStringLiteral("Status :  CTIMSG_CALL_STATUS_RINGING");
    case kCallStatusConnected:
        return QStringLiteral("Status :  CTIMSG_CALL_STATUS_CONNECT");
    case kCallStatusDisconnected:
        return QStringLiteral("Status :  CTIMSG_CALL_STATUS_DISCONNECT");
    default:
        return QStringLiteral("Status :  ") + QString::number(status);
    }
}

// The trace block of a call; first: its opening line.
void TraceCall(const CallInfo& c, const QString& first)
{
    if (!TraceActive())
        return;
    const QString letter = CallTypeLetter(int(c.dwCallType));
    Trace(first);
    Trace(QStringLiteral("dwCallID : ") + QString::number(c.dwCallID));
    Trace(QStringLiteral("dwCallType : ") + letter);
    const QString name = CallTraceName(letter);
    if (!name.isEmpty())
        Trace(QStringLiteral("CallType  :  ") + name);
    Trace(StatusTraceName(c.Status));
    Trace(c.dwConnect == kCallAnswered ? QStringLiteral("CallInfo.dwConnect Answered")
                                       : QStringLiteral("CallInfo.dwConnect Not Answered "));
    Trace(QStringLiteral("sCallName : ") + c.sCallName);
    Trace(QStringLiteral("sCallerID : ") + c.sCallerID);
    Trace(QStringLiteral("sCalleeID : ") + c.sCalleeID);
    Trace(QStringLiteral("sConnectedID : ") + c.sConnectedID);
    Trace(QStringLiteral("sCoLine : ") + c.sCoLine);
    Trace(Rule());
}

PhoneWindowServices* Windows()
{
    return gPhoneWindowServices;
}

ContactsServices* Contacts()
{
    return gContactsServices;
}

void StopCommentRecording()
{
    if (Contacts())
        Contacts()->StopCommentRecording();
}

// The call view's animation follows the direction; without one it keeps
// the clip it has.
void SetAnimation(int direction)
{
    if (!Windows() || direction == kCallNoDirection)
        return;
    Windows()->SetCallAnimation(AppFile(direction == kCallIncoming
                                            ? QStringLiteral("\\Resource\\Softphone_incoming_ani.avi")
                                            : QStringLiteral("\\Resource\\Softphone_outgoing_ani.avi")));
}

// The name shown for a call's far end, through the one-entry cache of the
// last number looked up; a miss is remembered as "com_unknown" too, so the
// next report of the same number asks nobody.
QString CallerName(const CallInfo& c)
{
    const QString& number = c.sConnectedID;
    if (!gLastLookupNumber.isEmpty() && gLastLookupNumber == number)
        return gLastLookupName;
    QString name;
    // An internal call is matched only as given; an outside call also in
    // the written forms of a public number.
    if (!LookupCallerName(name, number, c.sCoLine.isEmpty()) || name.isEmpty())
        name = Text("com_unknown");
    gLastLookupNumber = number;
    gLastLookupName = name;
    return name;
}

void ShowInfoLines(const QString& nameLine, const QString& number)
{
    if (Windows())
        Windows()->ShowLcdInfoLines(Trimmed(gLcdLine1), Trimmed(gLcdLine2), nameLine,
                                    Text("lcd_number") + number);
}

// Where the display of a call stops before anything is shown: a camp-on
// (unless the call is shown again as the next call), a pick-up that is not
// connected yet.
bool StopsAtLetter(const QString& letter, uint32_t status, bool nextCall)
{
    if (letter == QLatin1String("E"))
        return !nextCall;
    if (letter == QLatin1String("H"))
        return status != kCallStatusConnected;
    return false;
}

// What the display of one call starts from: its direction and, while it
// rings or is connected, the caller's name and the name line.
struct TCallView {
    CallInfo call;
    int direction = kCallNoDirection;
    QString name;
    QString nameLine;
};

// The first steps of a call's display; false for the calls it leaves alone
// (the own number's while it is up, the letters that stop it). ownTrace:
// the trace line for the own number's call.
bool PrepareCallView(const CallInfo& c, bool nextCall, const char* ownTrace, TCallView& v)
{
    if (c.sConnectedID == gMyNumber && c.Status != kCallStatusDisconnected) {
        Trace(QString::fromUtf8(ownTrace));
        return false;
    }
    const QString letter = CallTypeLetter(int(c.dwCallType));
    if (StopsAtLetter(letter, c.Status, nextCall))
        return false;
    CopyCallInfo(c, v.call);
    v.direction = CallDirectionOfLetter(letter);
    SetAnimation(v.direction);
    if (c.Status == kCallStatusRinging || c.Status == kCallStatusConnected) {
        v.name = CallerName(c);
        v.nameLine = Text("lcd_name") + v.name;
    }
    return true;
}

void ShowPopupsFor(const TCallView& v)
{
    ShowCallPopups(int(v.call.Status), v.direction, v.call.sCoLine, v.name, v.call.sConnectedID);
}

void ShowRingingView(const TCallView& v)
{
    DP_LCDinIdleStats(false);
    ShowInfoLines(v.nameLine, v.call.sConnectedID);
    ShowPopupsFor(v);
}

// switchList: the list panel goes to the connected calls.
void ShowConnectedView(const TCallView& v, bool switchList)
{
    DP_LCDinIdleStats(false);
    if (PhoneWindowServices* w = Windows()) {
        w->ShowCallConnected();
        const int party = v.call.sCoLine.isEmpty() ? 0 : 1;
        w->UpdateCallListItem(v.call.dwCallID, v.call.sConnectedID, -1, party, Trimmed(v.name));
        if (switchList)
            w->ShowListPanel(true);
    }
    ShowPopupsFor(v);
}

enum class NextCall { Shown, Ended, None };

// After a disconnect: the first connected call in table order, else the
// first ringing one, is shown in the ended call's place.
NextCall DP_GetNextExpectNumberOfCall(const CallInfo& ended)
{
    const CallInfo* next = nullptr;
    try {
        for (const CallInfo& e : gCallInfos)
            if (e.dwCallID != 0 && e.Status == kCallStatusConnected) {
                next = &e;
                break;
            }
        if (next && CountActiveCalls() == 1 && next->sConnectedID == gMyNumber) {
            // The only call left is the station's own leg of the ended one.
            ClearCallEntry(next->dwCallID);
            DP_LCDinIdleStats(true);
            if (Windows())
                Windows()->RemoveCallListItem(ended.dwCallID, ended.sConnectedID);
            return NextCall::Ended;
        }
        if (!next)
            for (const CallInfo& e : gCallInfos)
                if (e.dwCallID != 0 && e.Status == kCallStatusRinging) {
                    next = &e;
                    break;
                }
    } catch (const std::exception&) {
        Trace(QStringLiteral("exeption = DP_GetNextExpectNumberOfCall > 0"));
        return NextCall::None;
    }
    if (!next)
        return NextCall::None;

    TraceCall(*next, QString::fromUtf8("=========복구 루틴.======================="));
    TCallView v;
    if (!PrepareCallView(*next, true, "내것이라서 무시함 - 복구 루틴에서", v))
        return NextCall::Ended;
    // Shown in the ended call's place: the list panel stays as it is.
    if (v.call.Status == kCallStatusRinging)
        ShowRingingView(v);
    else if (v.call.Status == kCallStatusConnected)
        ShowConnectedView(v, false);
    return NextCall::Shown;
}

} // namespace

int CallDirectionOfLetter(const QString& letter)
{
    if (letter == QLatin1String("A") || letter == QLatin1String("N") || letter == QLatin1String("P"))
        return kCallIncoming;
    if (letter == QLatin1String("D") || letter == QLatin1String("X"))
        return kCallOutgoing;
    return kCallNoDirection;
}

QString CallTraceName(const QString& letter)
{
    static const struct {
        char letter;
        const char* name;
    } names[] = {
        {'A', "ICM Incomming"}, {'D', "ICM Outgoing"}, {'E', "Comp On"},      {'G', "ICM Transfered"},
        {'H', "Picked Up"},     {'L', "Conference"},   {'N', "CO Incomming"}, {'P', "CO Incomming"},
        {'Q', "CO Transferd"},  {'X', "CO Outgoing"},
    };
    if (letter.size() == 1)
        for (const auto& n : names)
            if (letter.at(0) == QLatin1Char(n.letter))
                return QLatin1String(n.name);
    return QString();
}

void CopyCallInfo(const CallInfo& source, CallInfo& destination)
{
    destination = source;
}

void ShowCallInfo(const CallInfo& call)
{
    // A conference room's call owns the display while its members show.
    if (Contacts() && Contacts()->ConfCallListHasRows())
        return;
    TraceCall(call, Rule());
    TCallView v;
    if (!PrepareCallView(call, false, "내것이라서 무시함", v))
        return;
    switch (call.Status) {
    case kCallStatusRinging:
        StopCommentRecording();
        if (Windows())
            Windows()->ReleaseDialPad();
        ShowRingingView(v);
        break;
    case kCallStatusConnected:
        StopCommentRecording();
        ShowConnectedView(v, true);
        break;
    case kCallStatusDisconnected:
        StopCommentRecording();
        DP_LCDinIdleStats(true);
        if (Windows())
            Windows()->RemoveCallListItem(call.dwCallID, call.sConnectedID);
        if (CountActiveCalls() > 0 && DP_GetNextExpectNumberOfCall(call) != NextCall::None)
            return;
        break;
    default:
        break;
    }
    ShowInfoLines(v.nameLine, call.sConnectedID);
}

void ShowCallPopups(int status, int direction, const QString& coLine, const QString& name,
                    const QString& number)
{
    const bool simple = Option("POPUPSIMPLE");
    const bool outlook = Option("POPUPOUTLOOK");
    const bool outlookInternal = Option("POPUPOUTLOOK_INTERNAL");
    const bool ringing = Option("POPUPRINGING");
    const bool ringBack = Option("POPUPRINGBACK");
    const bool incoming = direction == kCallIncoming;
    const bool outgoing = direction == kCallOutgoing;
    const bool outside = !coLine.isEmpty();
    PhoneWindowServices* w = Windows();

    if (simple && w) {
        // Brought up: raised above the other windows, never given the
        // keyboard (a stray Space or Enter must not answer or hang up).
        auto bringUp = [&] { w->ShowCallPopup(number, name, incoming, true); };
        switch (status) {
        case kCallStatusNone:
        case kCallStatusDisconnected:
            w->RefreshPopup();
            break;
        case kCallStatusRinging:
            if (incoming && ringing)
                bringUp();
            if (outgoing && ringBack)
                bringUp();
            break;
        case kCallStatusConnected:
            w->ShowCallPopup(number, name, incoming, false);
            if (!w->CallPopupVisible()) {
                if (incoming && ringing)
                    bringUp();
                if (outgoing && ringBack)
                    bringUp();
            }
            break;
        default:
            break;
        }
    }

    if (outlook && (outlookInternal || outside)) {
        switch (status) {
        case kCallStatusNone:
        case kCallStatusDisconnected:
            gOutlookContactShown = false;
            break;
        case kCallStatusRinging:
            if (incoming && ringing) {
                gOutlookContactShown = true;
                ShowOutlookContactOnce(number, name, outside);
            }
            if (outgoing && ringBack) {
                gOutlookContactShown = true;
                ShowOutlookContactOnce(number, name, outside);
            }
            break;
        case kCallStatusConnected:
            if (incoming && ringing && !gOutlookContactShown)
                ShowOutlookContactOnce(number, name, outside);
            if (outgoing && ringBack && !gOutlookContactShown)
                ShowOutlookContactOnce(number, name, outside);
            break;
        default:
            break;
        }
    }
}

void ShowOutlookContactOnce(const QString& number, const QString& name, bool outside)
{
    (void)name;
    if (number == gLastOutlookNumber)
        return;
    if (Contacts())
        Contacts()->ShowOutlookContactPopup(number, ReadSetting(QStringLiteral("DEFAULT_MFID")), outside);
    gLastOutlookNumber = number;
}

void DP_LCDinIdleStats(bool idle)
{
    PhoneWindowServices* w = Windows();
    if (!idle) {
        if (w)
            w->ShowLcdIdleView(false);
        return;
    }
    try {
        if (CountActiveCalls() > 0) {
            if (Option("POPUPSIMPLE_MULTI") && w)
                w->FillMultiCallList();
            return;
        }
    } catch (const std::exception&) {
        Trace(QStringLiteral("Exeption => DP_LCDinIdleStats1"));
    }
    try {
        ResetVideoCalls();
        if (w) {
            w->ShowLcdIdleView(true);
            w->RefreshPopup();
            w->ShowListPanel(false);
        }
        if (Contacts())
            Contacts()->ClearConfCallList();
        gLastOutlookNumber.clear();
    } catch (const std::exception&) {
        Trace(QStringLiteral("Exeption => DP_LCDinIdleStats2"));
    }
}

void PassCallToCallLog(const QString& startKey, const QString& number, const QString& callType,
                       const QString& duration, const QString& coLine)
{
    Trace(QStringLiteral("PassCallToCallLog : ") + startKey + QStringLiteral("Number") + number
          + QStringLiteral("CallType") + callType + QStringLiteral("Duration") + duration
          + QStringLiteral("CoLine") + coLine);
    if (Contacts())
        Contacts()->AddCallLog(startKey, number, callType, duration, coLine);
}

// ---------------------------------------------------------------------------
// Video calls

namespace {

// The name a video label shows for a number: the caller's name, or the
// number itself when nobody knows it.
QString VideoDisplayName(const QString& number)
{
    QString name;
    if (LookupCallerName(name, number, true) && !name.trimmed().isEmpty() && name != Text("com_unknown"))
        return name.trimmed();
    return number;
}

bool ValidChannel(int channel)
{
    return channel == 0 || channel == 1;
}

} // namespace

void ShowVideoCallStarted(int channel, const QString& number, const QString& address)
{
    qCDebug(lcVideoCalls) << "nCalledPort " << channel;
    qCDebug(lcVideoCalls) << "strCalledNumber" << number;
    qCDebug(lcVideoCalls) << "strCalledIPAddress" << address;
    if (!ValidChannel(channel)) {
        Trace(QStringLiteral("Video call on channel %1 dropped").arg(channel));
        return;
    }
    gVideoPeers[channel] = number;
    if (!gVideoPeers[0].isEmpty() && !gVideoPeers[1].isEmpty()) {
        gEventDisplay.videoLabel2 = VideoDisplayName(gVideoPeers[0]);
        gEventDisplay.videoLabel3 = VideoDisplayName(gVideoPeers[1]);
    } else {
        gEventDisplay.videoLabel2 = VideoDisplayName(number);
    }
    // The row of this call gets this call's name, whichever label shows it.
    if (Windows())
        Windows()->UpdateCallListItem(0, number, 0, -1, VideoDisplayName(number));
    SetVideoCall(false, number, channel);
}

void ShowVideoCallStopped(int channel)
{
    qCDebug(lcVideoCalls) << "nCalledPort " << channel;
    if (!ValidChannel(channel))
        return;
    QString number;
    if (FindVideoCallByPort(channel, number)) {
        gVideoPeers[channel].clear();
        if (!gVideoPeers[0].isEmpty())
            gEventDisplay.videoLabel2 = VideoDisplayName(gVideoPeers[0]);
        else if (!gVideoPeers[1].isEmpty())
            gEventDisplay.videoLabel2 = VideoDisplayName(gVideoPeers[1]);
        else
            gEventDisplay.videoLabel2.clear();
        gEventDisplay.videoLabel3.clear();
        QString name;
        if (!LookupCallerName(name, number, true))
            name.clear();
        if (Windows())
            Windows()->UpdateCallListItem(0, number, 1, -1, name.trimmed());
    }
    SetVideoCall(true, number, channel);
}

void ResetVideoCalls()
{
    for (TVideoCallEntry& e : gVideoCalls)
        e = TVideoCallEntry{};
    Com_opCallClearInitAll();
}

void SetVideoCall(bool release, const QString& number, int port)
{
    TVideoCallEntry* target = nullptr;
    for (TVideoCallEntry& e : gVideoCalls)
        if (e.Number == number) {
            target = &e;
            break;
        }
    if (release) {
        if (target)
            *target = TVideoCallEntry{};
        return;
    }
    if (!target)
        for (TVideoCallEntry& e : gVideoCalls)
            if (e.Free == 1) {
                target = &e;
                break;
            }
    // A 25th video call at once is not kept.
    if (!target)
        return;
    target->Free = 0;
    if (!number.isEmpty())
        target->Number = number;
    if (port != -1)
        target->Port = port;
}

bool FindVideoCallByPort(int port, QString& number)
{
    for (const TVideoCallEntry& e : gVideoCalls)
        if (e.Free == 0 && e.Port == port) {
            number = e.Number;
            return true;
        }
    return false;
}
