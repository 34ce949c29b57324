/*
 * Builds the station's outgoing requests and hands them to the PBX link. Most functions fill a
 * TRequestArea element by element and pass it to SendRequest, which sends it to the current PBX
 * address under the current station id, or not at all if an element did not fit. Voice-mail backup
 * takes a longer path: a helper process is started, a timer waits a second, then the PBX is asked
 * to upload and a second timer watches the helper. Password changes keep state between the request
 * and its answer.
 */
#include "core/UnitRequests.h"

#include "core/PbxProtocol.h"
#include "core/Services.h"
#include "core/SettingKeys.h"
#include "core/UIpktsCore.h"
#include "core/Udebug.h"
#include "core/UnitBtnEvent.h"
#include "core/UnitCommonProc.h"
#include "core/UnitConference.h"
#include "core/UnitDisplayProc.h"
#include "core/UnitEventSession.h"
#include "core/UnitGlobals.h"
#include "core/UnitLanguage.h"
#include "core/UnitRegister.h"
#include "core/UnitRegisterTimer.h"
#include "core/UnitSessionTimer.h"
#include "media/UnitGipsVoiceEngineLib.h"
#include "platform/AppPaths.h"
#include "platform/ByteOrder.h"
#include "platform/NetSocket.h"
#include "sigtrel/Sigtrel.h"

#include <QCoreApplication>
#include <QDir>
#include <QProcess>
#include <memory>

// Zero means no port chosen yet; SendVoiceMailBackup then fills in the fallback port.
int gBackupFtpPort = 0;
QString gBackupStation;
int gBackupState = 0;
uint8_t gSharingUpdated = 0;

namespace {

// Room the send buffer leaves for the element area: the header, the echo
// element and the station-id element come on top of it.
constexpr int kAreaRoom = kPbxSendBufferSize - kPbxHeaderSize - 4 - 6;
constexpr int kMaxRecipients = 101;
// Two digits share an octet, so 20 digits need 10.
constexpr int kMaxBcdDigits = 20;
// The value of the "any station" element of the IM, video and sharing
// requests.
const QByteArray kAnyStation("\xFE\xFE\xFE\xFE", 4);

// True from the sending of a password change until its answer; PasswordChangeAnswered drops an
// answer that comes while it is false.
bool gPasswordChangeOpen = false;

// The PBX's texts are 8-bit, as the event processor reads them.
QByteArray PbxBytes(const QString& text)
{
    return text.toLatin1();
}

// The SMS lists are kept only by PBXs of system types other than 1, 4, 6.
bool KeepsSmsLists()
{
    return gSystemType != 1 && gSystemType != 4 && gSystemType != 6;
}

void SendSingle(uint8_t type, uint8_t id, uint8_t value)
{
    TRequestArea a;
    a.PutByte(id, value);
    SendRequest(type, a);
}

void SendEmpty(uint8_t type)
{
    SendRequest(type, TRequestArea());
}

// The first 8 characters of a station, padded with zero bytes.
QByteArray Station8(const QString& station)
{
    // Cut before padding, so the padding count is never negative: "2001" becomes four characters
    // and four zero bytes.
    QByteArray b = PbxBytes(station).left(8);
    b.append(QByteArray(8 - b.size(), '\0'));
    return b;
}

// A room password: empty or exactly five characters.
bool RoomPasswordAccepted(const QString& password)
{
    if (password.isEmpty() || password.size() == 5)
        return true;
    // The user is told here, so callers just return on false and send nothing.
    ShowMsg(GetText(QStringLiteral("error_password_empty_or_5")), QString(), 2);
    return false;
}

void PutRoomPassword(TRequestArea& a, const QString& password)
{
    // Without a password the element is left out, not sent empty.
    if (!password.isEmpty())
        a.PutText(pbx::room::kPassword, password, 5);
}

void SendRoomByNumber(uint8_t type, const QString& roomNumber, const QString& password)
{
    // Checked before anything is built, so a refused password sends no request.
    if (!RoomPasswordAccepted(password))
        return;
    TRequestArea a;
    if (!roomNumber.isEmpty())
        a.PutText(pbx::room::kNumber, roomNumber, kPasswordChangeTextMax);
    PutRoomPassword(a, password);
    SendRequest(type, a);
}

// Packs the waiting members into one request and marks those it carried as invited. An invitation
// also names our own number and takes the new slots; an addition takes the late ones. Members that
// did not fit keep their status, so a later call picks them up.
void SendGroupCall(TConfMember& members, bool invite)
{
    namespace el = pbx::group;
    TRequestArea a(invite ? kGroupInviteArea : kGroupAddArea);
    if (invite)
        a.PutText(el::kOwnNumber, gMyNumber, kGroupCallTextMax);
    a.PutByte(el::kRequestFlag, members.RequestFlag ? 1 : 0);
    if (!members.Title.isEmpty())
        a.PutText(el::kTitle, members.Title, kGroupCallTextMax);
    const uint8_t wanted = invite ? kConfSlotNew : kConfSlotLate;
    // The member element's id and two length bytes come before its entries.
    const int room = a.Room() - 3;
    QByteArray entries;
    int sent[kConfMemberSlots];
    int count = 0;
    for (int i = 0; i < kConfMemberSlots; ++i) {
        if (members.InUse[i] != 1 || members.Status[i] != wanted)
            continue;
        const QByteArray number = PbxBytes(members.Number[i]).left(kGroupCallTextMax);
        // An entry is index, kind, number length and number, so "2001" takes 7 bytes.
        if (entries.size() + 3 + number.size() > room) {
            AddTrace(QStringLiteral("Group call: no room for member %1; left for the next request").arg(i));
            // The loop goes on instead of stopping, because a shorter number further down may
            // still fit.
            continue;
        }
        entries.append(static_cast<char>(members.Index[i]));
        entries.append(static_cast<char>(members.Kind[i]));
        entries.append(static_cast<char>(number.size()));
        entries.append(number);
        // The slot is only noted here; its status must not change before the whole request is
        // known to fit.
        sent[count++] = i;
    }
    if (count == 0)
        return;
    // The list can pass 255 bytes, so it needs the element form with two length bytes.
    a.PutWide(el::kMembers, entries);
    if (!a.Whole()) {
        AddTrace(QStringLiteral("Group call: the request does not fit; not sent"));
        return;
    }
    // Marked only now, after the last check that could stop the request; a member marked earlier
    // would be skipped by the next call although nobody had invited it.
    for (int k = 0; k < count; ++k)
        members.Status[sent[k]] = kConfSlotInvited;
    SendRequest(+pbx::TxType::GroupCall, a, true);
}

// ---- The backup helper ----

// The running helper, its window line, and the pause before the PBX is
// asked to upload.
struct TBackupHelper {
    std::unique_ptr<QProcess> process;
    QByteArray pending; // a line of its output not ended yet
    bool windowUp = false;
    QString station;
};
TBackupHelper& Helper()
{
    static TBackupHelper h;
    return h;
}

// Takes what the helper has printed so far and handles each finished line. It runs on new output,
// on each watch tick and when the helper ends, so it must cope with nothing to read and with no
// process.
void ReadHelperOutput()
{
    TBackupHelper& h = Helper();
    if (!h.process)
        return;
    h.pending += h.process->readAllStandardOutput();
    qsizetype eol;
    // Output arrives in arbitrary pieces: a line cut in two stays in pending until its line end
    // comes with a later read.
    while ((eol = h.pending.indexOf('\n')) >= 0) {
        const QString line = QString::fromUtf8(h.pending.left(eol)).trimmed();
        h.pending.remove(0, eol + 1);
        // Only this exact line marks the window as up; the end of the process or a new start
        // clears the mark.
        if (line == QStringLiteral("window ") + QLatin1String(kBackupWindowTitle))
            h.windowUp = true;
        AddTrace(QStringLiteral("Backup helper: ") + line);
    }
}

TSessionTimer* BackupPauseTimer();

// TimerFTPServerLive: once a second while the helper's window is up; when
// it is gone the voice-mail page is told.
TSessionTimer* FtpServerLiveTimer()
{
    static TSessionTimer* t = new TSessionTimer(QStringLiteral("TimerFTPServerLive"), 1000, [] {
        // Off first, on again only while the window is up, so the page is told of the end once.
        FtpServerLiveTimer()->SetEnabled(false);
        // Read before the test, so a window line that has just arrived still counts.
        ReadHelperOutput();
        if (BackupHelperWindowUp()) {
            FtpServerLiveTimer()->SetEnabled(true);
            return;
        }
        if (gMessagingServices)
            gMessagingServices->VoiceMailBackupEnded();
    });
    return t;
}

TSessionTimer* BackupPauseTimer()
{
    // Runs once per backup, a second after the start, to give the helper time to come up before
    // the PBX is sent to it.
    static TSessionTimer* t = new TSessionTimer(QStringLiteral("BackupPause"), 1000, [] {
        BackupPauseTimer()->SetEnabled(false);
        TBackupHelper& h = Helper();
        if (!h.process || h.process->state() == QProcess::NotRunning) {
            // Asking the PBX to upload to a server that is not there would
            // only look like a backup that found nothing.
            AddTrace(QStringLiteral("Backup helper did not start: no backup asked for"));
            // The voice-mail page gets its buttons back.
            if (gMessagingServices)
                gMessagingServices->VoiceMailBackupEnded();
            return;
        }
        gBackupState = 1;
        SendVoiceMailBackup(1, 1, h.station);
        // The first look follows a second later, so the helper has about two seconds from its
        // start to report its window before the page is told that the backup ended.
        FtpServerLiveTimer()->SetEnabled(true);
    });
    return t;
}

} // namespace

// ---- The element area ----

TRequestArea::TRequestArea(int room) : m_room(room < 0 || room > kAreaRoom ? kAreaRoom : room)
{ }

// Adds a whole element or nothing. One failure clears m_whole for good, and SendRequest then
// refuses the entire area, so the PBX does not get a request with a gap in it.
void TRequestArea::Put(uint8_t id, const uint8_t* value, int length)
{
    // The length has a single octet, hence 255; the 2 counts the id and length octets.
    if (length < 0 || length > 255 || m_bytes.size() + 2 + length > m_room) {
        m_whole = false;
        return;
    }
    m_bytes.append(static_cast<char>(id));
    m_bytes.append(static_cast<char>(length));
    m_bytes.append(reinterpret_cast<const char*>(value), length);
}

void TRequestArea::Put(uint8_t id, const QByteArray& value)
{
    Put(id, reinterpret_cast<const uint8_t*>(value.constData()), static_cast<int>(value.size()));
}

void TRequestArea::PutByte(uint8_t id, uint8_t value)
{
    Put(id, &value, 1);
}

void TRequestArea::PutText(uint8_t id, const QString& text, int maxChars)
{
    // Latin-1 has one byte per character, so cutting the text to maxChars also bounds the
    // element's length.
    Put(id, PbxBytes(text.left(maxChars)));
}

// As Put, but with a two-octet length, high octet first: 300 bytes are announced as 01 2C. The
// element therefore costs three bytes besides its value.
void TRequestArea::PutWide(uint8_t id, const QByteArray& value)
{
    if (value.size() > 0xFFFF || m_bytes.size() + 3 + value.size() > m_room) {
        m_whole = false;
        return;
    }
    uint8_t head[3] = {id, 0, 0};
    vplat::PutBE16(head + 1, static_cast<uint16_t>(value.size()));
    m_bytes.append(reinterpret_cast<const char*>(head), 3);
    m_bytes.append(value);
}

// The common way out for these requests. The id and address are read at the moment of sending, so
// a request built earlier still goes to the PBX then in use. Of the callers here, only the group
// call asks for idFirst.
void SendRequest(uint8_t type, const TRequestArea& area, bool idFirst)
{
    if (!area.Whole()) {
        AddTrace(QStringLiteral("Request of type %1: an element does not fit; not sent").arg(type));
        return;
    }
    const QByteArray& b = area.Bytes();
    const auto* body = reinterpret_cast<const uint8_t*>(b.constData());
    const auto length = static_cast<uint16_t>(b.size());
    if (idFirst)
        SendPbxMessageIdFirst(gStationId.load(), type, length, body, gZaroIpText);
    else
        SendPbxMessage(gStationId.load(), type, length, body, gZaroIpText);
}

// ---- Plain requests ----

void SendIMText(const QString& text)
{
    TRequestArea a;
    a.Put(pbx::media::kAnyStation, kAnyStation);
    // Longer texts are cut at 255 characters, the most a one-octet length can announce.
    a.PutText(pbx::media::kImText, text, 255);
    SendRequest(+pbx::TxType::InstantMessageText, a);
}

void RequestStationList()
{
    if (KeepsSmsLists())
        SendEmpty(+pbx::TxType::StationListRequest);
}

void RequestSmsList()
{
    if (!KeepsSmsLists() || gNewSmsCount <= 0)
        return;
    // Both counters are set before the request leaves, so they are in place when the answer
    // arrives.
    gSmsAckPending = gNewSmsCount;
    gSmsAckTotal = gNewSmsCount;
    SendEmpty(+pbx::TxType::SmsListRequest);
}

void SendSmsAck(uint8_t index)
{
    if (KeepsSmsLists())
        SendSingle(+pbx::TxType::SmsAck, pbx::sms::kEntryIndex, index);
}

void SendVideoStart()
{
    TRequestArea a;
    a.Put(pbx::media::kAnyStation, kAnyStation);
    SendRequest(+pbx::TxType::VideoStart, a);
}

void SendVideoStop()
{
    SendEmpty(+pbx::TxType::VideoStop);
}

void SendSharingStart()
{
    gSharingUpdated = 1;
    TRequestArea a;
    a.Put(pbx::media::kAnyStation, kAnyStation);
    SendRequest(+pbx::TxType::SharingStart, a);
}

void SendSharingStop()
{
    SendEmpty(+pbx::TxType::SharingStop);
}

void SendVoiceMailDelete(const QString& station)
{
    TRequestArea a;
    a.Put(pbx::backup::kStation, Station8(station));
    SendRequest(+pbx::TxType::VoiceMailDelete, a);
}

void SendConferenceAnswer(bool accept)
{
    SendSingle(+pbx::TxType::Request, pbx::request::kConferenceAnswer, accept ? 1 : 0);
}

void RequestConferenceRoomList()
{
    SendSingle(+pbx::TxType::Request, pbx::request::kRoomList, 0);
}

void RequestElement35()
{
    SendSingle(+pbx::TxType::Request, pbx::request::kOption35, 0);
}

void RequestElement26()
{
    SendSingle(+pbx::TxType::Request, pbx::request::kOption26, 0);
}

void RequestElement24()
{
    SendSingle(+pbx::TxType::Request, pbx::request::kOption24, 0);
}

// SendTerminalInfo calls this after each terminal information; older PBXs are not asked.
void RequestElement24IfLatest()
{
    if (gLastP5System)
        RequestElement24();
}

void SendCodecPreference(uint8_t choice)
{
    SendSingle(+pbx::TxType::Request, pbx::request::kCodecPreference, choice);
}

void SendDialStringNow(const QString& text)
{
    const QByteArray bytes = PbxBytes(text);
    // A cut number would dial someone else.
    if (bytes.size() > kMaxDialMessage) {
        AddTrace(QStringLiteral("Dial text of %1 characters is too long; not sent").arg(bytes.size()));
        return;
    }
    SendDialString(bytes);
}

// ---- Messages ----

QStringList SplitRecipients(const QString& recipients)
{
    const QString text = TrimLowChars(recipients);
    // A text of one character gives no recipients at all, so "5" alone returns an empty list.
    if (text.size() < 2)
        return {};
    QStringList list;
    QString piece;
    // The added semicolon closes the last piece, which needs no code of its own after the loop:
    // "201;,202" gives 201 and 202, the empty piece being skipped.
    for (const QChar c : text + QLatin1Char(';')) {
        if (c != QLatin1Char(';') && c != QLatin1Char(',')) {
            piece += c;
            continue;
        }
        const QString r = TrimLowChars(piece);
        piece.clear();
        if (r.isEmpty())
            continue;
        // Tested before adding, so 101 recipients are kept and the next non-empty one ends the
        // loop.
        if (list.size() == kMaxRecipients) {
            AddTrace(QStringLiteral("SMS: more than %1 recipients; the rest left out").arg(kMaxRecipients));
            break;
        }
        list << r;
    }
    return list;
}

// Sends one text to a list of stations or to all of them. System type 5 gets its own message type
// and recipients as packed digits; other types get plain characters. With toAll the recipients
// argument is not looked at.
void SendTextMessage(const QString& recipients, const QString& message, bool toAll)
{
    namespace el = pbx::sms;
    const bool system5 = gSystemType == 5;
    TRequestArea a;
    if (toAll) {
        a.Put(el::kToAll, QByteArray(2, '\0'));
        a.PutByte(el::kKind, 1);
    } else {
        const QStringList list = SplitRecipients(recipients);
        if (list.isEmpty())
            return;
        QByteArray packed;
        for (const QString& r : list) {
            QByteArray digits = PbxBytes(r);
            if (system5) {
                digits = digits.left(kMaxBcdDigits);
                uint8_t bcd[kMaxBcdDigits / 2] = {};
                EncodeBcdDigits(bcd, digits);
                // The length in front of each number counts octets, not digits, and an odd digit
                // takes a whole octet: 5 digits give 3, 20 give 10.
                const int n = (static_cast<int>(digits.size()) + 1) / 2;
                packed.append(static_cast<char>(n));
                packed.append(reinterpret_cast<const char*>(bcd), n);
            } else {
                packed.append(static_cast<char>(qMin<qsizetype>(digits.size(), 255)));
                packed.append(digits.left(255));
            }
        }
        a.PutByte(el::kKind, 1);
        // The whole list must fit one element of 255 bytes. At 11 bytes for a 20-digit number that
        // is at most 23 of them (253 bytes); with a longer list SendRequest sends nothing.
        a.Put(el::kRecipients, packed);
    }
    QString text = message;
    // Each break character becomes one space, so a carriage return with line feed leaves two.
    text.replace(QLatin1Char('\r'), QLatin1Char(' '));
    text.replace(QLatin1Char('\n'), QLatin1Char(' '));
    a.PutText(el::kSentText, text, 255);
    SendRequest(system5 ? +pbx::TxType::StationSmsOnSystem5 : +pbx::TxType::StationSms, a);
}

void SendFixedLineSms(const QString& recipients, const QString& message, const QString& extra)
{
    namespace el = pbx::sms;
    // The same splitting as for station messages, but only the last entry is used. Kind 2 marks
    // the request, and the text goes out with its line breaks.
    const QStringList list = SplitRecipients(recipients);
    if (list.isEmpty())
        return;
    TRequestArea a;
    a.PutByte(el::kKind, 2);
    // One target per request: the window sends them one by one.
    a.PutText(el::kFixedTarget, list.last(), 255);
    a.PutText(el::kSentText, message, 255);
    if (!extra.isEmpty())
        a.PutText(el::kFixedSenderText, extra, 255);
    SendRequest(gSystemType == 5 ? +pbx::TxType::StationSmsOnSystem5 : +pbx::TxType::StationSms, a);
}

// ---- Voice mail ----

void SendVoiceMailBackup(uint8_t kind, uint8_t number, const QString& station)
{
    namespace el = pbx::backup;
    // An empty station means our own; the choice is kept in gBackupStation.
    const QString who = station.isEmpty() ? gMyNumber : station;
    gBackupStation = who;
    if (gBackupFtpPort == 0)
        gBackupFtpPort = kBackupFallbackPort;
    uint8_t kindValue[2] = {kind, 0xFF};
    uint8_t ip[4];
    // The address and port tell the PBX where to upload, so they must match what the helper
    // listens on; BackupVoiceFiles starts it with the same local address and sets the port
    // beforehand.
    vplat::PutBE32(ip, gLocalIp);
    uint8_t port[2];
    vplat::PutBE16(port, static_cast<uint16_t>(gBackupFtpPort));
    TRequestArea a;
    a.Put(el::kKind, kindValue, 2);
    a.Put(el::kStation, Station8(who));
    a.Put(el::kLocalIp, ip, 4);
    a.Put(el::kFtpPort, port, 2);
    a.PutByte(el::kRecordNumber, number);
    SendRequest(+pbx::TxType::VoiceMailBackup, a);
}

// Only starts the helper and the pause timer, then returns. The request to the PBX follows from
// BackupPauseTimer, which takes the station from the helper record because the argument is gone by
// then.
void BackupVoiceFiles(const QString& baseFolder, const QString& station, int count, const QString& language)
{
    if (station.isEmpty())
        return;
    TBackupHelper& h = Helper();
    // One helper at a time: replacing the record below would destroy a process that still runs.
    if (h.process && h.process->state() != QProcess::NotRunning) {
        AddTrace(QStringLiteral("Backup helper runs already: a second backup is not started"));
        return;
    }
    const QString folder = vplat::ProgramPath(baseFolder, QStringLiteral("\\JOVBackup"));
    gBackupFtpPort = kBackupPort;
    const QString lang = language.isEmpty() ? QStringLiteral("LOC") : language;
    // Always our own helper beside the program: the base folder names the
    // backup folder only, never what runs. An argument list, no shell.
    const QString program = QCoreApplication::applicationDirPath() + QLatin1Char('/') + kBackupHelperName;
    QStringList args = {folder, QString::number(kBackupPort), QString::number(count), lang};
    // The peer option is given only when a PBX address is known; the listen address is passed in
    // every case.
    if (!gZaroIpText.isEmpty())
        args << QStringLiteral("--peer") << gZaroIpText;
    args << QStringLiteral("--listen") << QString::fromStdString(vplat::DottedText(gLocalIp));
    QDir().mkpath(folder);
    h.process = std::make_unique<QProcess>();
    h.pending.clear();
    // Pending text and the window mark of the last run must go before the start, or the watch
    // timer could take the old window for the new one.
    h.windowUp = false;
    h.station = station;
    // Keeps error output apart and discards it, so the line parser sees standard output only.
    h.process->setProcessChannelMode(QProcess::SeparateChannels);
    h.process->setStandardErrorFile(QProcess::nullDevice());
    // The process is also the receiver's context, so both connections end when it is destroyed.
    QObject::connect(h.process.get(), &QProcess::readyReadStandardOutput, h.process.get(), &ReadHelperOutput);
    QObject::connect(h.process.get(), &QProcess::finished, h.process.get(),
                     [](int code, QProcess::ExitStatus) {
                         // The rest of the output is read before the mark is cleared; the other
                         // way round, a late window line would set it again on a helper that has
                         // ended.
                         ReadHelperOutput();
                         Helper().windowUp = false;
                         AddTrace(QStringLiteral("Backup helper ended"), code);
                     });
    h.process->start(program, args);
    // Switched off and on so that the pause counts a full second from this start.
    BackupPauseTimer()->SetEnabled(false);
    BackupPauseTimer()->SetEnabled(true);
}

bool BackupHelperWindowUp()
{
    const TBackupHelper& h = Helper();
    // The mark alone is not enough: the process must also be running, since the mark is cleared
    // only when its end is reported.
    return h.process && h.process->state() == QProcess::Running && h.windowUp;
}

qint64 BackupHelperPid()
{
    const TBackupHelper& h = Helper();
    // Zero stands for no helper; one that is still starting counts as present.
    return h.process && h.process->state() != QProcess::NotRunning ? h.process->processId() : 0;
}

// Ends a backup at once. Both timers stop first, so neither the upload request nor the end notice
// to the voice-mail page can follow.
void StopBackupHelper()
{
    TBackupHelper& h = Helper();
    BackupPauseTimer()->SetEnabled(false);
    FtpServerLiveTimer()->SetEnabled(false);
    if (!h.process)
        return;
    if (h.process->state() != QProcess::NotRunning) {
        // The helper ends its run on SIGTERM as on its Stop button.
        h.process->terminate();
        // Three seconds for an orderly end, then it is killed and given one more. The calling
        // thread waits meanwhile, up to about four seconds.
        if (!h.process->waitForFinished(3000))
            h.process->kill();
        h.process->waitForFinished(1000);
    }
    h.process.reset();
    h.windowUp = false;
}

// ---- Conference rooms and group calls ----

void SendConfRoomCreate(const QString& password, int roomIndex)
{
    if (!RoomPasswordAccepted(password))
        return;
    TRequestArea a;
    // The value -1 leaves the index out of the request, while a cancellation names its room's
    // index in every case.
    if (roomIndex != -1)
        a.PutByte(pbx::room::kIndex, static_cast<uint8_t>(roomIndex));
    PutRoomPassword(a, password);
    SendRequest(+pbx::TxType::ConfRoomCreate, a);
}

void SendConfRoomCancel(int roomIndex, const QString& password)
{
    if (!RoomPasswordAccepted(password))
        return;
    TRequestArea a;
    a.PutByte(pbx::room::kIndex, static_cast<uint8_t>(roomIndex));
    PutRoomPassword(a, password);
    SendRequest(+pbx::TxType::ConfRoomCancel, a);
}

void SendConfRoomCreateByNumber(const QString& roomNumber, const QString& password)
{
    SendRoomByNumber(+pbx::TxType::ConfRoomCreate, roomNumber, password);
}

void SendConfRoomCancelByNumber(const QString& roomNumber, const QString& password)
{
    SendRoomByNumber(+pbx::TxType::ConfRoomCancel, roomNumber, password);
}

void SendGroupCallInvite(TConfMember& members)
{
    SendGroupCall(members, true);
}

void SendGroupCallAddMembers(TConfMember& members)
{
    SendGroupCall(members, false);
}

// ---- Settings the PBX hears of ----

void SetIpBridge(bool on)
{
    // Stored before the new registration, because the terminal information sent after the
    // acknowledgement reads this setting.
    WriteSetting(ipkts::IPBRIDGE, on ? QStringLiteral("TRUE") : QStringLiteral("FALSE"));
    RegisterTimer()->SetEnabled(false);
    // Leaves one request in the new cycle; the flags below are cleared so that its acknowledgement
    // starts from a fresh state.
    gRegisterAttempts = 1;
    g_bSetCallID.store(false);
    gAppendStationIdIE.store(false);
    g_bSetCadence.store(false);
    gStunWanted = true;
    RegisterTimer()->SetInterval(500);
    RegisterTimer()->SetEnabled(true);
    // Starting the test now gives it 500 ms before the first tick; if it still runs then, the tick
    // polls on. A running test is left alone.
    if (dllPktCmnCheckSTUNEnabled() && dllPktCmnGetSTUNProcState() != PT_PKT_CMN_STUN_TEST_STATE_PROCEEDING)
        dllPktCmnStartSTUNProc(0, gZaroIp, kPbxPort);
}

void SetHeadsetAudioLink(bool on)
{
    if (gPhoneWindowServices)
        gPhoneWindowServices->SetHeadsetAudio(on);
}

// ---- Password change ----

void SendPasswordChange(const QString& current, const QString& newPassword)
{
    namespace el = pbx::login;
    // What the PBX is sent is what becomes the log-in password.
    gNewPassword = newPassword.left(kPasswordChangeTextMax);
    // Opened before the request goes out, so that its answer finds the change pending.
    gPasswordChangeOpen = true;
    TRequestArea a;
    a.Put(el::kMac, gLocalMac, sizeof gLocalMac);
    a.PutByte(el::kTerminalKind, pbx::kTerminalKindValue);
    a.PutText(el::kUserId, gLoginUserID, kPasswordChangeTextMax);
    a.PutText(el::kCurrentPassword, current, kPasswordChangeTextMax);
    a.PutText(el::kNewPassword, gNewPassword, kPasswordChangeTextMax);
    SendRequest(+pbx::TxType::PasswordChange, a);
}

bool PasswordChangePending()
{
    return gPasswordChangeOpen;
}

// Closes the change that SendPasswordChange opened. On acceptance the kept text becomes the log-in
// password used by the next log-in registration; on refusal the old one stays. Both outcomes are
// shown to the user.
void PasswordChangeAnswered(bool accepted, int reason)
{
    if (!gPasswordChangeOpen) {
        AddTrace(QStringLiteral("Password change answer without a request of ours: dropped"));
        return;
    }
    gPasswordChangeOpen = false;
    if (accepted)
        gLoginPassword = gNewPassword;
    else
        AddTrace(QStringLiteral("Password change refused, reason %1").arg(reason));
    // Cleared after either outcome, but only once an accepted password has been copied.
    gNewPassword.clear();
    ShowPasswordChangeResult(accepted);
}
