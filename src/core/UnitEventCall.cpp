/*
 * Reads a call-information message into a TCallInformation and acts on it in a fixed order. A
 * message without a call identity goes to HandleRoom and ends there; with one, ClassOf maps the
 * code to a class, and the class picks the call-table step. Only after that step do
 * gRecordCallNumber and gRecordCallCoLine take the new values, so a recording stopped on the way
 * still has the previous ones. InstallCallInformation hooks the handler to the event processor.
 */
#include "core/UnitEventCall.h"

#include "core/PbxProtocol.h"
#include "core/Services.h"
#include "core/UIpktsCore.h"
#include "core/Udebug.h"
#include "core/UnitBtnEvent.h"
#include "core/UnitCallRecord.h"
#include "core/UnitCallTable.h"
#include "core/UnitDisplayProc.h"
#include "core/UnitEventSession.h"
#include "core/UnitGlobals.h"
#include "core/UnitRegister.h"

#include <algorithm>
#include <cstring>

namespace {

// The call-information codes by the handling they get.
enum class CtiClass { Ring, RingDialledFirst, Connect, ConfDrop, Disconnect, None };

// A code missing here becomes None: the call table is left alone, yet a code other than 0 still
// replaces the recording's number and line in HandleCallInformation.
CtiClass ClassOf(uint8_t code)
{
    switch (code) {
    case 32: // ICM ring
    case 35: // call-back ring
    case 38: // transferred internal call
    case 39: // picked up
    case 43: // in a conference
    case 45: // outside call ringing
    case 47: // transferred outside call ringing
    case 51: // outside call transferred
    case 68: // wake-up ring
    case 69: // ring back
    case 70: // outside ring back
    case 72: // ring back
        return CtiClass::Ring;
    case 71: // outside line in a conference
        return CtiClass::RingDialledFirst;
    case 34: // answered
    case 54: // ICM connected
    case 55: // outside line connected
        return CtiClass::Connect;
    case 44:
        return CtiClass::ConfDrop;
    case 33:
    case 46:
        return CtiClass::Disconnect;
    default:
        return CtiClass::None;
    }
}

QString Text(const uint8_t* area, int n, uint8_t id, bool* found = nullptr)
{
    const PbxElement e = FindElementW(area, n, id);
    if (found)
        *found = e.found;
    return e.found ? ElementText(e) : QString();
}

void TraceCallInformation(const TCallInformation& c)
{
    if (!TraceActive())
        return;
    AddTrace(QStringLiteral("### CALL LOG : B2 ###"));
    AddTrace(QStringLiteral("CallID : ")
             + QStringLiteral("%1").arg(c.callId, 8, 16, QLatin1Char('0')).toUpper());
    AddTrace(QStringLiteral("CT_IE_MPMESSAGE >>> ") + CtiMessageName(c.code) + QStringLiteral("[")
             + QStringLiteral("%1").arg(c.code, 2, 16, QLatin1Char('0')).toUpper() + QStringLiteral("] "));
    AddTrace(QStringLiteral("sIcmCoNum:") + c.number + QStringLiteral(", sCoDialNum:") + c.dialled);
    AddTrace(QString());
}

// Element 112 absent: only the start and end of a conference room count.
void HandleRoom(const TCallInformation& c)
{
    if (c.code == 0)
        return;
    if (c.code == cti::kIcmConnected && c.hasCallKind) {
        AddTrace(QStringLiteral("start room ") + QString::number(c.callKind));
        if (c.callKind == kCallKindRoom && c.hasRoom) {
            ShowConfRoomMember(true, c.room, QStringLiteral("ROOM_START"), 0, 0);
            // The room number names the recording from here on; the line is cleared so that an
            // earlier outside call's line does not stay with it.
            gRecordCallNumber = c.room;
            gRecordCallCoLine.clear();
        }
        return;
    }
    if (c.code == cti::kIcmDisconnected && c.hasCallKind) {
        AddTrace(QStringLiteral("end room ") + QString::number(c.callKind));
        if (c.callKind == kCallKindRoom && c.hasRoom)
            ShowConfRoomMember(true, c.room, QStringLiteral("ROOM_END"), 0, 0);
        StopOwnRecordingAtCallEnd();
    }
}

} // namespace

TCallInformation ReadCallInformation(const uint8_t* msg, int areaLength)
{
    TCallInformation c;
    // Most systems put 4 bytes of their own in front of the elements.
    const int skip = (gSystemType == 1 || gSystemType == 6) ? 0 : 4;
    // Too short for the system's own bytes: valid stays false and the caller drops the message. A
    // length equal to skip is still valid and just holds no elements.
    if (areaLength < skip)
        return c;
    c.valid = true;
    // The elements are read from a copy of their own, so the message the
    // caller keeps is never touched.
    uint8_t work[1025] = {};
    // An area of 1100 bytes less 4 gives 1096 and is cut to 1025, so the copy cannot overrun work.
    const int n = std::min(areaLength - skip, int(sizeof work));
    std::memcpy(work, msg + kPbxHeaderSize + skip, size_t(n));
    const uint8_t* area = work;

    const PbxElement id = FindElementW(area, n, pbx::call::kCallId);
    c.hasCallId = id.found;
    // A shorter identity leaves the remaining bytes 0; a longer one is cut to 4 bytes.
    if (id.found)
        std::memcpy(&c.callId, id.value, size_t(id.length < 4 ? id.length : 4));
    const PbxElement code = FindElementW(area, n, pbx::call::kCtiCode);
    c.code = code.found ? code[0] : 0;
    const PbxElement kind = FindElementW(area, n, pbx::call::kCallKind);
    c.hasCallKind = kind.found;
    // Read even when the element is absent, so hasCallKind has to be checked before the value is
    // used.
    c.callKind = kind[0];
    c.room = Text(area, n, pbx::call::kRoom, &c.hasRoom);
    // HandleRoom needs no more than the code, kind and room read so far.
    if (!c.hasCallId)
        return c;

    bool haveNumber = false;
    c.number = Text(area, n, pbx::call::kNumber, &haveNumber);
    bool haveLine = false;
    const QString lineText = Text(area, n, pbx::call::kCoLine, &haveLine);
    // The line counts only when the number element is absent, not merely empty. Line text 12 gives
    // CO12; 999 with a line number of 7 gives CO7.
    if (!haveNumber && haveLine) {
        c.line = QStringLiteral("CO") + lineText;
        bool haveLineNumber = false;
        const QString lineNumber = Text(area, n, pbx::call::kLineNumber, &haveLineNumber);
        if (lineText == QLatin1String("999") && haveLineNumber)
            c.line = QStringLiteral("CO") + lineNumber;
    }
    c.dialled = Text(area, n, pbx::call::kDialledNumber);
    bool haveOverride = false;
    const QString overrideNumber = Text(area, n, pbx::call::kNumberOverride, &haveOverride);
    // An override replaces the number even with an empty text, which then lets the extra digits
    // below take effect.
    if (haveOverride) {
        c.number = overrideNumber;
        if (c.number.startsWith(QLatin1Char('N')))
            c.line.clear();
    }
    c.direction = FindElementW(area, n, pbx::call::kDirection)[0];
    bool haveExtra = false;
    const QString extra = Text(area, n, pbx::call::kExtraDigits, &haveExtra);
    // Extra digits go in front: extra 9 and dialled 5551234 give 95551234, and extraDigits keeps
    // this joined text, not the 9 alone.
    if (c.number.isEmpty()) {
        if (haveExtra && !extra.isEmpty()) {
            c.dialled = c.dialled.isEmpty() ? extra : extra + c.dialled;
            c.extraDigits = c.dialled;
            c.line.clear();
        }
    } else if (haveExtra) {
        // With a number present, the element's mere presence drops the line, even if it holds no
        // digits.
        c.line.clear();
    }
    return c;
}

void StopOwnRecordingAtCallEnd()
{
    if (!gRecording || gPbxRecording.load())
        return;
    RecordCallOnOff(false);
}

void HandleCallInformation(const uint8_t* msg, int areaLength)
{
    TCallInformation c = ReadCallInformation(msg, areaLength);
    if (!c.valid)
        return;
    if (!c.hasCallId) {
        HandleRoom(c);
        return;
    }
    const CtiClass cls = ClassOf(c.code);
    // The number the call is logged under is the dialled one where it exists.
    QString number = c.number;
    if (cls != CtiClass::None && !c.dialled.isEmpty())
        number = c.dialled;
    switch (cls) {
    case CtiClass::Ring:
    case CtiClass::RingDialledFirst:
        RegisterCallRing(c.callId, c.code, number, c.line);
        break;
    case CtiClass::Connect:
        // Leaves before the table step and before the recording's number and line are replaced.
        if (c.code == cti::kIcmConnected && c.hasCallKind && c.callKind == kCallKindPaging) {
            AddTrace(QStringLiteral("Paging call: not supported"));
            return;
        }
        RegisterCallConnect(c.callId, c.code, number, c.line, c.direction);
        break;
    case CtiClass::ConfDrop:
        RegisterConfDrop(c.callId, number);
        StopOwnRecordingAtCallEnd();
        break;
    case CtiClass::Disconnect:
        // The end is registered first, while whatever the table holds on this call is still there;
        // the entry is cleared only afterwards.
        RegisterCallDisconnect(c.callId, number, c.dialled, c.extraDigits, c.line);
        ClearCallEntry(c.callId);
        StopOwnRecordingAtCallEnd();
        break;
    case CtiClass::None:
        break;
    }
    // ClassOf(0) is None, so no table step ran; the recording's number and line stay as they were.
    if (c.code == 0) {
        AddTrace(QStringLiteral("### CALL LOG : B2 ###   NOT CT_IE_MPMESSAGE(02)"));
        return;
    }
    gRecordCallNumber = c.dialled.isEmpty() ? c.number : c.dialled;
    gRecordCallCoLine = c.line;
    TraceCallInformation(c);
}

void EndAllCalls()
{
    Com_opCallClearInitAll();
    if (gRecording)
        RecordCallOnOff(false);
}

void InstallCallInformation()
{
    SetPbxHandler(+pbx::RxType::CallInformation,
                  [](const uint8_t* msg, int areaLength) { HandleCallInformation(msg, areaLength); });
}
