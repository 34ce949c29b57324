/*
 * Follows calls through gCallInfos as ring, connect, conference and disconnect reports arrive, and
 * turns each ended call into a call-log record. A report is matched to an entry by call id first
 * and by number second; if neither fits, a ring or connect report opens a new entry. The type set
 * at the start, the answered mark and the start stamp stay in the entry until the end, when they
 * become the letters and duration of the record. Ending code must read these fields before
 * FreeAndShow, which wipes most of them. gCoLineSeized is shared with code outside the table and
 * covers an outside line that was taken without any call being reported.
 */
#include "core/UnitCallTable.h"

#include "core/Services.h"
#include "core/Udebug.h"
#include "core/UnitEventSession.h"
#include "core/UnitLamp.h"
#include "core/UnitRegister.h"
#include "platform/Clock.h"

#include <QDateTime>
#include <exception>

namespace {

// Codes whose ring report is already a call in progress (transferred in,
// in a conference): the entry starts answered.
bool StartsConnected(uint8_t code)
{
    return code == cti::kXferedIcm || code == cti::kOnConf || code == cti::kOnCoConf;
}

// A number of a network line carries an "N" in front; such a call has no
// outside line of ours.
void TakeNetworkPrefix(QString& number, QString& line)
{
    // Number "N201" with line "CO 1" becomes "201" with an empty line. One "N" is removed, and
    // both arguments are changed in the caller's copies.
    if (number.startsWith(QLatin1Char('N'))) {
        number.remove(0, 1);
        line.clear();
    }
}

QString NowKey()
{
    return QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMddHHmmss"));
}

// Local time as days since 1899-12-30, the start-time field's form.
double NowDays()
{
    // The whole part counts days and the fraction is the time of day over the 86400000
    // milliseconds of a day, so noon adds 0.5.
    const QDateTime now = QDateTime::currentDateTime();
    return double(QDate(1899, 12, 30).daysTo(now.date())) + now.time().msecsSinceStartOfDay() / 86400000.0;
}

void Stamp(CallInfo& e)
{
    // The start is kept in three forms: two for display and the log key, and startUs, the only one
    // CallDurationText measures from. It is taken when the entry is opened and not renewed on
    // answer, so a duration includes the ringing time.
    e.dtStartTime = NowDays();
    e.sStartTime = NowKey();
    e.startUs = vplat::DefaultClock().NowUs();
}

void Clear(CallInfo& e)
{
    // Id 0 is what makes the entry free. The start fields are left alone, so a new use of the
    // entry must call Stamp.
    e.dwCallID = 0;
    e.dwCallType = 0;
    e.Status = kCallStatusNone;
    e.dwConnect = 0;
    e.sCallName.clear();
    e.sCallerID.clear();
    e.sCalleeID.clear();
    e.sConnectedID.clear();
    e.sCoLine.clear();
}

void Show(const CallInfo& e)
{
    if (gPhoneWindowServices)
        gPhoneWindowServices->ShowCallInfo(e);
}

void PassToLog(const QString& key, const QString& number, const QString& letters, const QString& duration,
               const QString& line)
{
    if (gPhoneWindowServices)
        gPhoneWindowServices->PassCallToCallLog(key, number, letters, duration, line);
}

QString Answered(const CallInfo& e)
{
    // Second character of the log letters: an answered call of code 45 is logged as "N1", an
    // unanswered one as "N2". It reads dwConnect and not Status, since Status can go back to
    // ringing.
    return e.dwConnect == kCallAnswered ? QStringLiteral("1") : QStringLiteral("2");
}

CallInfo* FindById(uint32_t id)
{
    // Free entries carry id 0, so without this test a search for 0 would return a free entry as if
    // it were a call.
    if (id == 0)
        return nullptr;
    for (CallInfo& e : gCallInfos)
        if (e.dwCallID == id)
            return &e;
    return nullptr;
}

// The first call (never a free entry) that the number names.
CallInfo* FindByNumber(const QString& number)
{
    // An empty number would match an occupied entry that has no number yet and merge two unrelated
    // calls.
    if (number.isEmpty())
        return nullptr;
    for (CallInfo& e : gCallInfos)
        if (e.dwCallID != 0 && e.sConnectedID == number)
            return &e;
    return nullptr;
}

CallInfo* FirstFree()
{
    for (CallInfo& e : gCallInfos)
        if (e.dwCallID == 0)
            return &e;
    return nullptr;
}

// The entry ends: its last state is shown after it is freed.
void FreeAndShow(CallInfo& e)
{
    e.Status = kCallStatusDisconnected;
    // The copy keeps the id, number and line for the display after Clear has wiped the entry.
    // Freeing comes first, so the entry already counts as free while the window handles the
    // change.
    const CallInfo last = e;
    Clear(e);
    Show(last);
}

// An occupied entry that must give way (the table is full): its call goes
// to the log as it stands, so no live call is lost without a record.
void LogDisplaced(CallInfo& e)
{
    AddTrace(QStringLiteral("Call table full: call %1 logged to make room").arg(e.dwCallID));
    // The record is built before FreeAndShow, because letters, number and line all come from
    // fields that it clears.
    const QString number = e.sConnectedID.trimmed().left(kCallLogNumberLength);
    PassToLog(e.sStartTime, number, CallTypeLetter(int(e.dwCallType)) + Answered(e), CallDurationText(e),
              e.sCoLine);
    FreeAndShow(e);
}

// Step 4 of a ring report on an entry of the call (same id or same number).
void UpdateRinging(CallInfo& e, uint8_t code, QString number, const QString& line)
{
    if (number.isEmpty())
        number = line;
    // A plain internal ring (32) does not replace the type the entry already has: an entry opened
    // by code 45 stays 45 and keeps its letter "N". Any other code becomes the new type.
    const uint32_t type = code == cti::kIcmRing ? e.dwCallType : code;
    // The number first stored wins over the reported one, so later reports cannot rename the call.
    const QString connected = e.sConnectedID.isEmpty() ? number : e.sConnectedID;
    // The second ring-back report of a call that still rings back changes
    // nothing: the call stays what it was.
    if (e.dwCallType == cti::kIcmRingBack && type == cti::kIcmRingBack2 && e.Status == kCallStatusRinging
        && connected == number) {
        AddTrace(QStringLiteral("45 >> 48 Status >> Ignore= true"));
        return;
    }
    e.dwCallType = type;
    e.sConnectedID = connected;
    if (!line.isEmpty())
        e.sCoLine = line;
    // Status returns to ringing even for a call answered before, but dwConnect is not reset, so
    // the log still marks that call as answered.
    e.Status = kCallStatusRinging;
    if (StartsConnected(code)) {
        e.dwConnect = kCallAnswered;
        e.Status = kCallStatusConnected;
    }
    Show(e);
}

void UpdateConnected(CallInfo& e, const QString& number, const QString& line)
{
    // dwCallType is left as it is, so the log letter still tells how the call began: a ring of
    // code 45 followed by a connect ends as "N1".
    e.dwConnect = kCallAnswered;
    if (!line.isEmpty())
        e.sCoLine = line;
    if (!number.isEmpty()) {
        // System type 5 keeps the number the call was first reported with.
        if (gSystemType != 5 || e.sConnectedID.isEmpty())
            e.sConnectedID = number;
    } else if (e.sConnectedID.isEmpty()) {
        // With no number from either side the line text takes its place, so the entry has
        // something to show and to log.
        e.sConnectedID = line;
    }
    e.Status = kCallStatusConnected;
    Show(e);
}

void TraceSameNumberSearch()
{
    if (TraceActive())
        AddTrace(QString::fromUtf8("SetCallLogReg 번호로 다시한번더 추가되는 것을 막기."));
}

void TraceSameNumberFound()
{
    if (TraceActive())
        AddTrace(QString::fromUtf8("dwID는 달라도 같은 번호 발견"));
}

// The record of an ended call (by id, or the entry that took the call
// over by number), then the entry freed. Returns the duration handed over,
// empty when the call had no number to log.
QString LogEnded(CallInfo& e, const QString& dialled, const QString& extra, QString line)
{
    // Key, duration and letter are taken now because FreeAndShow clears the type and the answered
    // mark before the record is passed on.
    const QString key = e.sStartTime;
    const QString duration = CallDurationText(e);
    QString letter = CallTypeLetter(int(e.dwCallType));
    if (line.isEmpty())
        line = e.sCoLine;
    // Digits dialled in front make it an internal call of ours.
    if (!extra.isEmpty()) {
        // Only the outside-line letters change: N and P become A, X becomes D, Q becomes G. An
        // answered "X" call with extra digits is therefore logged as "D1".
        if (letter == QLatin1String("N") || letter == QLatin1String("P"))
            letter = QStringLiteral("A");
        else if (letter == QLatin1String("X"))
            letter = QStringLiteral("D");
        else if (letter == QLatin1String("Q"))
            letter = QStringLiteral("G");
    }
    letter += Answered(e);
    // The first text that is not empty wins, in the order dialled, caller id, connected id; extra
    // digits then override all three.
    QString number = dialled.trimmed();
    if (number.isEmpty())
        number = e.sCallerID.trimmed();
    if (number.isEmpty())
        number = e.sConnectedID.trimmed();
    // Ending a call on an outside line releases the seized mark. Otherwise a repeated disconnect
    // report could reach the last part of RegisterCallDisconnect and log the call again as
    // unanswered.
    if (line.contains(QLatin1String("CO")))
        gCoLineSeized = false;
    if (!extra.isEmpty())
        number = extra;
    if (number.isEmpty())
        return QString();
    number = number.left(kCallLogNumberLength);
    FreeAndShow(e);
    PassToLog(key, number, letter, duration, line);
    return duration;
}

} // namespace

QString CallDurationText(const CallInfo& call)
{
    // Start and now must come from the same clock. 3725 seconds give "010205", and 25 hours give
    // "010000" because the hours wrap at 24. A negative difference gives zeros instead of a broken
    // text.
    const int64_t us = vplat::DefaultClock().NowUs() - call.startUs;
    if (us < 0)
        return QStringLiteral("000000");
    const int64_t s = us / 1000000;
    return QStringLiteral("%1%2%3")
        .arg((s / 3600) % 24, 2, 10, QLatin1Char('0'))
        .arg((s / 60) % 60, 2, 10, QLatin1Char('0'))
        .arg(s % 60, 2, 10, QLatin1Char('0'));
}

void RegisterCallRing(uint32_t callId, uint8_t code, QString number, QString line)
{
    if (callId == 0)
        return;
    // The prefix goes before the empty test and the searches, so the number is compared in the
    // form in which entries store it.
    TakeNetworkPrefix(number, line);
    if (number.isEmpty() && line.isEmpty()) {
        if (gSystemType != 4)
            return;
        number = QStringLiteral("?");
    }
    if (code == cti::kIcmRing && TraceActive())
        AddTrace(QString::fromUtf8("SetCall Log까지 왔는데"));
    if (CallInfo* e = FindById(callId)) {
        UpdateRinging(*e, code, number, line);
        return;
    }
    // The own number opens no entry and joins none by number. The test stands after the id search,
    // so a call already in the table is still updated.
    if (!number.isEmpty() && number == gMyNumber)
        return;
    TraceSameNumberSearch();
    if (CallInfo* e = FindByNumber(number)) {
        TraceSameNumberFound();
        // The entry keeps its first call id. The end of the call may come under the new id, which
        // is why RegisterCallDisconnect also searches by number.
        UpdateRinging(*e, code, number, line);
        return;
    }
    CallInfo* e = FirstFree();
    if (!e) {
        // Entry 0 is the one reused when no entry is free; it must be logged before Clear, or its
        // call would leave no record.
        e = &gCallInfos[0];
        LogDisplaced(*e);
    }
    Clear(*e);
    e->dwCallID = callId;
    Stamp(*e);
    e->dwCallType = code;
    e->sConnectedID = number.isEmpty() ? line : number;
    e->sCoLine = line;
    e->Status = kCallStatusRinging;
    if (StartsConnected(code)) {
        e->Status = kCallStatusConnected;
        e->dwConnect = kCallAnswered;
    }
    Show(*e);
}

void RegisterCallConnect(uint32_t callId, uint8_t code, QString number, QString line, uint8_t direction)
{
    if (callId == 0 || (!number.isEmpty() && number == gMyNumber))
        return;
    TakeNetworkPrefix(number, line);
    if (CallInfo* e = FindById(callId)) {
        UpdateConnected(*e, number, line);
        return;
    }
    TraceSameNumberSearch();
    if (CallInfo* e = FindByNumber(number)) {
        TraceSameNumberFound();
        UpdateConnected(*e, number, line);
        return;
    }
    CallInfo* e = FirstFree();
    if (!e)
        return; // a full table takes no new answered call
    // The direction is a character code, so it is compared with '1' and not with the value 1.
    const bool incoming = direction == '1';
    Clear(*e);
    e->dwCallID = callId;
    e->dwConnect = kCallAnswered;
    e->sConnectedID = number.isEmpty() ? line : number;
    e->sCoLine = line;
    Stamp(*e);
    e->Status = kCallStatusConnected;
    // No ring was seen, so the type is chosen as if there had been one, which gives the log its
    // letter: N or X for an outside call, A or D for an internal one, incoming first.
    if (code == cti::kCoConnected)
        e->dwCallType = incoming ? cti::kCoRing : cti::kCoOutgoing;
    else
        e->dwCallType = incoming ? cti::kIcmRing : cti::kIcmRingBack2;
    Show(*e);
}

void RegisterConfDrop(uint32_t callId, QString number)
{
    if (callId == 0)
        return;
    QString line;
    TakeNetworkPrefix(number, line); // the number itself is not used
    // The loop does not stop at the first match, since several entries may hold the id. The try is
    // inside it, so an exception on one entry does not keep the others from being handled.
    for (CallInfo& e : gCallInfos) {
        if (e.dwCallID != callId)
            continue;
        try {
            QString n = e.sCallerID.trimmed();
            if (n.isEmpty())
                n = e.sConnectedID.trimmed();
            n = n.left(kCallLogNumberLength);
            const QString key = e.sStartTime;
            const QString letters = CallTypeLetter(int(e.dwCallType)) + Answered(e);
            const QString duration = CallDurationText(e);
            const QString coLine = e.sCoLine;
            FreeAndShow(e);
            PassToLog(key, n, letters, duration, coLine);
        } catch (const std::exception& ex) {
            AddTrace(QStringLiteral("RegisterConfDrop: ") + QString::fromLocal8Bit(ex.what()));
        }
    }
    // The seized mark is dropped even when no entry had the id.
    gCoLineSeized = false;
}

QString RegisterCallDisconnect(uint32_t callId, const QString& number, const QString& dialled,
                               const QString& extraDigits, QString line)
{
    if (callId == 0)
        return QString();
    try {
        // The id is tried before the number, so a call with its own entry is not ended through
        // another entry that shows the same number.
        if (CallInfo* e = FindById(callId))
            return LogEnded(*e, dialled, extraDigits, line);
        // A call an entry of another id took over: it ends here, and its
        // record with it.
        if (CallInfo* e = FindByNumber(number))
            return LogEnded(*e, dialled, extraDigits, line);
        // An outside line seized but never reported as a call: a call out
        // that was not answered.
        if (!line.contains(QLatin1String("CO")) || !gCoLineSeized)
            return QString();
        gCoLineSeized = false;
        const QString key = NowKey();
        const QString letters = extraDigits.isEmpty() ? QStringLiteral("X2") : QStringLiteral("D2");
        QString n = dialled.trimmed();
        if (n.isEmpty())
            n = (number.isEmpty() ? line : number).trimmed();
        if (!extraDigits.isEmpty())
            n = extraDigits;
        if (n.isEmpty())
            return QString();
        n = n.left(kCallLogNumberLength);
        // This entry exists only for the display and takes no place in gCallInfos; the log gets
        // the same key and number with a zero duration.
        CallInfo shown;
        shown.Status = kCallStatusDisconnected;
        shown.dwCallType = cti::kCoOutgoing;
        shown.sStartTime = key;
        shown.sConnectedID = n;
        Show(shown);
        const QString duration = QStringLiteral("000000");
        PassToLog(key, n, letters, duration, line);
        return duration;
    } catch (const std::exception& ex) {
        AddTrace(QStringLiteral("RegisterCallDisconnect: ") + QString::fromLocal8Bit(ex.what()));
        return QString();
    }
}

void ClearCallEntry(uint32_t callId)
{
    // Neither the log nor the display is told, unlike the paths that go through FreeAndShow.
    if (CallInfo* e = FindById(callId))
        Clear(*e);
}

void Com_opCallClearInitAll()
{
    try {
        for (CallInfo& e : gCallInfos) {
            if (e.dwCallID == 0)
                continue;
            if (TraceActive())
                AddTrace(QString::fromUtf8("인위적으로 CallLog를 저장한다."));
            PassToLog(e.sStartTime, e.sConnectedID.trimmed(), CallTypeLetter(int(e.dwCallType)) + Answered(e),
                      CallDurationText(e), e.sCoLine);
        }
    } catch (const std::exception&) {
        AddTrace(QStringLiteral("Exeption => Com_opCallClearInitAll"));
    }
    // Clearing is a second pass outside the try, so the table ends up empty even if logging an
    // entry threw. The single entries are not shown as disconnected here.
    for (CallInfo& e : gCallInfos)
        Clear(e);
}

QString CallTypeLetter(int code)
{
    // 35, the call-back ring, has no letter of its own.
    static constexpr struct {
        int code;
        char letter;
    } letters[] = {
        {32, 'A'}, {33, 'B'}, {34, 'C'}, {36, 'E'}, {37, 'F'}, {38, 'G'}, {39, 'H'}, {40, 'I'}, {41, 'J'},
        {42, 'K'}, {43, 'L'}, {44, 'M'}, {45, 'N'}, {46, 'O'}, {47, 'P'}, {51, 'Q'}, {52, 'R'}, {54, 'S'},
        {55, 'T'}, {56, 'U'}, {68, 'V'}, {69, 'D'}, {70, 'X'}, {71, 'L'}, {72, 'D'}, {88, 'X'}, {120, 'Y'},
    };
    // Several codes share a letter, such as 43 and 71 with "L" or 70 and 88 with "X", so a letter
    // cannot be turned back into its code.
    for (const auto& l : letters)
        if (l.code == code)
            return QString(QLatin1Char(l.letter));
    return QStringLiteral("Z");
}

QString CtiMessageName(int code)
{
    static const char* const names[] = {
        "CTIMSG_ICM_RING",          "CTIMSG_ICM_DISCONNECTED",
        "CTIMSG_ICM_ANSED",         "CTIMSG_CALL_BACK_RING",
        "CTIMSG_CAMPED_ON",         "CTIMSG_ON_HOLD",
        "CTIMSG_XFERED_ICM",        "CTIMSG_PICKED_UP",
        "CTIMSG_INTRUDED",          "CTIMSG_CANCEL_CAMP_ON",
        "CTIMSG_REMOVED_FROM_CONF", "CTIMSG_ON_CONF",
        "CTIMSG_CONF_DROP",         "CTIMSG_CO_RING",
        "CTIMSG_CO_DISCONNECTED",   "CTIMSG_CO_XFER_RING",
        "CTIMSG_CO_HOLD_RECALL",    "CTIMSG_CO_PARK_RECALL",
        "CTIMSG_CO_XFER_RECALL",    "CTIMSG_XFERED_CO",
        "CTIMSG_CO_QUEUE_RING",     "CTIMSG_ASC_CHANGED",
        "CTIMSG_ICM_CONNECTED",     "CTIMSG_CO_CONNECTED",
        "CTIMSG_CO_HELD",           "CTIMSG_ICM_HELD",
        "CTIMSG_RECALL_TO_ASC",     "CTIMSG_RESTART",
        "CTIMSG_KEYSET_INFO",       "CTIMSG_ENTER_PASSWORD",
        "CTIMSG_STA_NO_CHANGED",    "CTIMSG_SMDR",
        "CTIMSG_CONTROL",           "CTIMSG_CALLPARK_INFO",
        "CTIMSG_CALL_INFO",         "CTIMSG_TERM_INFO",
        "CTIMSG_WAKEUP_RING",       "CTIMSG_ICM_RING_BACK",
        "CTIMSG_CO_RING_BACK",      "CTIMSG_ON_CO_CONF",
        "CTIMSG_ICM_RING_BACK",     "CTIMSG_NET_RING",
        "CTIMSG_NET_DISCONNECTED",  "CTIMSG_NET_CONNECTED",
        "CTIMSG_NET_RINGSTART_ACK",
    };
    constexpr int kFirst = 32;
    constexpr int kCount = int(sizeof names / sizeof names[0]);
    // A name's position is its code less 32: code 45 reads index 13, "CTIMSG_CO_RING". The check
    // catches a wrong count but not a wrong order, so a name put in the middle shifts all that
    // follow.
    static_assert(kFirst + kCount - 1 == 76, "names run from 32 to 76");
    if (code < kFirst || code >= kFirst + kCount)
        return QStringLiteral("NONE");
    return QLatin1String(names[code - kFirst]);
}

int CountActiveCalls()
{
    int n = 0;
    for (const CallInfo& e : gCallInfos)
        if (e.dwCallID != 0)
            ++n;
    return n;
}
