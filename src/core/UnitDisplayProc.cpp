/*
 * Turns what the PBX reports into calls on the windows' services, message boxes, tray states and
 * trace lines; nothing is painted here. The service pointers are tested before use, so a report
 * that arrives without its window is dropped or handled only in part, while bookkeeping such as
 * the SMS acknowledgements still runs. Most functions finish their work in one call. Two things
 * span several calls: the SMS batch counters, which lead to the acknowledgements when they run
 * out, and the pending station rows, which are collected one by one and handed over sorted by the
 * end call.
 */
#include "core/UnitDisplayProc.h"

#include "core/Services.h"
#include "core/Udebug.h"
#include "core/UnitCallerName.h"
#include "core/UnitConference.h"
#include "core/UnitEventSession.h"
#include "core/UnitGlobals.h"
#include "core/UnitLanguage.h"
#include "core/UnitRegister.h"
#include "core/UnitRequests.h"

#include <QCollator>
#include <algorithm>

int gCodecPreference = 0;
std::optional<QStringList> gPendingStationRows;

namespace {

const QString kEmptyName = QStringLiteral("$EMPTY$");

// A result box of the PBX: one box per text at a time.
void ShowResultBox(const char* key, int kind)
{
    // A box is recognised by its translated text, not by its key, so two keys with the same
    // wording count as one box. Without a phone window there is no such test and the box is shown
    // each time.
    const QString text = GetText(QLatin1String(key));
    if (gPhoneWindowServices && gPhoneWindowServices->MessageBoxOpen(text)) {
        AddTrace(
            QStringLiteral("Notice %1 again while its box is open: not shown twice").arg(QLatin1String(key)));
        return;
    }
    ShowMsg(text, QString(), kind);
}

// The boxes of a refused room request (reason 7 only for a creation).
void ShowRoomRefusal(int reason, bool creation)
{
    // The reason is the index, so the order is fixed and slot 0 is a filler. The range test below
    // must grow with the table; a reason outside it shows no box at all.
    static const char* const kReasons[] = {
        nullptr,
        "error_invalid_password",
        "error_no_valid_conf_room",
        "error_no_valid_qudo",
        "error_no_empty_member",
        "error_already_deleted",
        "error_conf_room_number",
        "error_conf_room_created_already",
    };
    if (reason < 1 || reason > 7 || (reason == 7 && !creation))
        return;
    ShowResultBox(kReasons[reason], 2);
}

// One SMS of a batch is stored; the last one acknowledges them all.
void CountStoredSms()
{
    // Only the step that brings the counter to exactly 0 sends anything, so gSmsAckPending must
    // hold the size of the batch before its first SMS is stored. A batch of 3 sends nothing twice,
    // then the acknowledgements 1, 2 and 3.
    --gSmsAckPending;
    if (gSmsAckPending != 0)
        return;
    // The index is one byte on the wire.
    const int last = std::min(gSmsAckTotal, 255);
    if (gSmsAckTotal > last)
        AddTrace(QStringLiteral("SMS batch of %1: acknowledged up to %2").arg(gSmsAckTotal).arg(last));
    // The loop variable is an int on purpose: a one-byte counter would wrap after 255 and never
    // pass a limit of 255.
    for (int i = 1; i <= last; ++i)
        SendSmsAck(static_cast<uint8_t>(i));
}

void ShowCounter(int kind, int count, bool lit)
{
    if (gPhoneWindowServices)
        gPhoneWindowServices->ShowMessageCounter(kind, CounterText(count), lit);
}

void SetTray(bool animate, int icon, const char* tipKey)
{
    if (gPhoneWindowServices)
        gPhoneWindowServices->SetTrayState(animate, icon, GetText(QLatin1String(tipKey)));
}

} // namespace

QString CounterText(int count)
{
    return QString::asprintf("%.2d", count);
}

void UpdateMessageCounter(int kind, int count, const QString& station)
{
    switch (kind) {
    case 1: {
        // The count belongs to one station; the messaging service takes it in and returns the
        // total to show. Without that service the single count stands for the total.
        const int total = gMessagingServices ? gMessagingServices->SetVoiceMailCount(station, count) : count;
        ShowCounter(1, total, total > 0);
        // The label is already updated here; only the tray depends on being registered.
        if (!gRegistered)
            return;
        // A total of 0 puts the tray back to its connected state only when no animation is
        // running, so it does not end one. Kinds 2 and 3 below reset the tray at 0 without this
        // test.
        if (total > 0)
            SetTray(true, 2, "tray_new_vm");
        else if (!(gPhoneWindowServices && gPhoneWindowServices->TrayAnimating()))
            SetTray(false, 1, "tray_connect");
        return;
    }
    case 2:
    case 3:
        ShowCounter(kind, count, count > 0);
        if (!gRegistered)
            return;
        if (count > 0)
            SetTray(true, kind == 2 ? 3 : 4, kind == 2 ? "tray_new_sms" : "tray_miss_call");
        else
            SetTray(false, 1, "tray_connect");
        return;
    default:
        return;
    }
}

void ShowReceivedStationSms(int index, const QString& text, const QString& date, const QString& sender,
                            const QString& senderName)
{
    // The message, its sender and the sender's name stay out of the trace.
    AddTrace(QStringLiteral("nIndex ") + QString::number(index));
    const QString unknown = GetText(QStringLiteral("com_unknown"));
    QString found;
    QString name = LookupCallerName(found, sender, true) ? found.trimmed() : unknown;
    const QString own = senderName.trimmed();
    // A sender found as "Sales" with the own name "Desk 2" is filed as "Sales [Desk 2]". If the
    // lookup gave nothing, "Desk 2" stands alone, and without an own name the unknown text stays.
    if (name == unknown) {
        if (!own.isEmpty())
            name = own;
    } else if (!own.isEmpty()) {
        name += QStringLiteral(" [") + own + QLatin1Char(']');
    }
    if (gMessagingServices && !gMessagingServices->AddReceivedSMS(date, name, sender, text))
        AddTrace(QStringLiteral("SMS not filed: no date in \"") + date + QLatin1Char('"'));
    // Counted even when the SMS could not be filed; otherwise the batch would never reach 0 and
    // none of its messages would be acknowledged.
    CountStoredSms();
}

void ShowReceivedFixedSms(const QString& text, const QString& date, const QString& number)
{
    QString found;
    const QString name
        = LookupCallerName(found, number, false) ? found.trimmed() : GetText(QStringLiteral("com_unknown"));
    if (gMessagingServices)
        gMessagingServices->AddReceivedFixedSMS(date, name, number, text);
    // Only system type 5 includes fixed-line SMS in the acknowledged batch; counting them
    // elsewhere would upset the station SMS counter.
    if (gSystemType == 5)
        CountStoredSms();
}

void SetFixedSmsMode(int kind, int maxLength)
{
    if (!gPhoneWindowServices)
        return;
    if (kind == 4)
        gPhoneWindowServices->SetFixedLineSmsAvailable(true, maxLength);
    else
        gPhoneWindowServices->SetFixedLineSmsAvailable(false, 0);
}

// Rows arrive with last false and are collected; the call with last true sorts and delivers them.
// The number, name and status of that end call are only traced, never added as a row.
void AddStationListRow(const QString& number, const QString& name, bool last, int status)
{
    AddTrace(QStringLiteral("Station Number ") + number);
    AddTrace(QStringLiteral("Station Name ") + name);
    // The first row of a message starts its list (the end call of a list
    // of one row must not start it anew and lose that row).
    if (gSmsStationCount == 1 && !last)
        gPendingStationRows = QStringList();
    if (!last) {
        if (gPendingStationRows)
            gPendingStationRows->prepend(number + QLatin1Char(';') + (name.isEmpty() ? kEmptyName : name)
                                         + QLatin1Char(';') + QString::number(status));
        return;
    }
    // No list was started, or it has been delivered already.
    if (!gPendingStationRows)
        return;
    QStringList rows = std::move(*gPendingStationRows);
    // Moving the rows out leaves the optional engaged, so the reset is what marks the list as
    // finished.
    gPendingStationRows.reset();
    QCollator collator;
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    // Whole rows are compared without regard to case, so the number decides first, and as text:
    // station 10 comes before station 9.
    std::stable_sort(rows.begin(), rows.end(),
                     [&collator](const QString& a, const QString& b) { return collator.compare(a, b) < 0; });
    for (const QString& row : rows) {
        QStringList f = row.split(QLatin1Char(';'));
        while (f.size() < 3)
            f << QString();
        // Only leading blanks go, so a name of nothing but blanks ends up empty.
        for (QString& field : f) {
            qsizetype b = 0;
            while (b < field.size() && field.at(b) == QLatin1Char(' '))
                ++b;
            field.remove(0, b);
        }
        // The marker must not reach the station picker as a name.
        const QString stationName = f[1] == kEmptyName ? QString() : f[1];
        if (gMessagingServices)
            gMessagingServices->AddStation(f[0], stationName, f[2].toInt());
    }
}

void ForwardReceivedIM(const QString& sender, const QString& text)
{
    if (gMessagingServices)
        gMessagingServices->ShowReceivedIM(sender, text);
}

void ShowSmsSendResult(int result)
{
    if (result == 0)
        ShowResultBox("info_sms_sent_success", 0);
    else
        ShowResultBox("info_sms_sent_failed", 2);
}

void ShowFixedSmsSendResult(int code)
{
    // Here 2 means success, unlike the station SMS result, where 0 does.
    if (gMessagingServices)
        gMessagingServices->FixedSMSSent(code == 2);
}

QString gLcdLine1;
QString gLcdLine2;

void ShowPasswordChangeResult(bool success)
{
    if (success)
        ShowResultBox("password_change_ok", 0);
    else
        ShowResultBox("password_change_failed", 2);
}

void ShowConfRoomCreateResult(bool success, int reason, const QString& room, int roomIndex,
                              const QString& didNumber)
{
    if (!success) {
        ShowRoomRefusal(reason, true);
        return;
    }
    // Type 4 reports the complete room number; for the others the index is appended, so room "75"
    // with index 3 becomes "753".
    const QString roomNumber = gSystemType == 4 ? room : room + QString::number(roomIndex);
    if (gContactsServices) {
        const QString accessCode = gContactsServices->ConfRoomAccessCode();
        gContactsServices->ShowConfRoomFields(roomNumber, didNumber, roomNumber.trimmed(), accessCode);
        gContactsServices->SetConfRoomInfo(1, roomNumber);
        gContactsServices->SetConfRoomInfo(2, didNumber);
        gContactsServices->SetConfRoomInfo(3, accessCode);
    }
    ShowResultBox("info_conf_room_create_ok", 0);
}

void ShowConfRoomCancelResult(bool success, int reason)
{
    if (success)
        ShowResultBox("info_conf_room_delete_ok", 0);
    else
        ShowRoomRefusal(reason, false);
}

void ShowConfRoomMember(bool joined, const QString& room, const QString& member, int index, int count)
{
    if (member == QLatin1String("ROOM_START") || member == QLatin1String("ROOM_END")) {
        AddTrace(member + QLatin1Char(' ') + room);
        return;
    }
    if (gContactsServices)
        gContactsServices->UpdateConfMemberList(joined, room, member, index, count);
}

void ShowGroupMemberEvent(int index, int indication, int type, int callStatus, const QString& number)
{
    // The member table is updated first, and also when there is no messaging window to tell.
    gConfMembers.ApplyEvent(index, indication, type, callStatus, number);
    if (gMessagingServices)
        gMessagingServices->UpdateMemberStatus(index, indication, type, callStatus, number);
}

void AddConfRoomListRow(const QString& room, bool created, const QString& creator, int count)
{
    (void)creator;
    if (gContactsServices)
        gContactsServices->AddConferenceRoom(room, created, count);
}

void SetCodecPreference(int value)
{
    gCodecPreference = value;
}

void TraceConfAnswerResult(int code)
{
    const QString text = code == 0 ? QStringLiteral("Accep/Reject OK")
                                   : QStringLiteral("Accep/Reject ") + QString::number(code);
    if (gMessagingServices)
        gMessagingServices->TraceConfMsg(text);
}

void ShowGroupCallInvitation(const QString& number)
{
    if (gMessagingServices)
        gMessagingServices->ShowConfInvitation(number);
}

void ShowGroupName(const QString& name)
{
    if (gMessagingServices)
        gMessagingServices->SetGroupName(name);
}

void ShowGroupConferenceAvailable(bool available)
{
    if (gPhoneWindowServices)
        gPhoneWindowServices->SetGroupConferenceAvailable(available);
}

void TraceCallAttemptResult(int value)
{
    // The Korean texts say that the dialling succeeded (0) or failed (any other value).
    AddTrace(value == 0 ? QStringLiteral("전화걸기가 성공") : QStringLiteral("전화걸기가 실패"));
}

void ShowFlexLabel(int index, const QString& text)
{
    if (index < 0 || index > 47 || !gPhoneWindowServices)
        return;
    // The index goes on zero-based, although the buttons are numbered from 1.
    gPhoneWindowServices->ShowFlexLabel(index, text);
}
