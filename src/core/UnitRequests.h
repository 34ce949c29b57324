// The request senders: what the terminal asks of the PBX on the user's
// behalf apart from keys and dial strings (those go through the key queue,
// UnitBtnEvent.h). Each sender builds one element area and hands it to
// SendPbxMessage with the own station id and the PBX's address; none waits
// for the answer, which arrives through the event processor. A sender that
// keeps a request open until its answer keeps that state here too.
//
// Beside the senders: the voice-mail backup (our backup helper started
// beside the program, then the PBX asked to upload), the choice of the
// sound devices and the IP bridge switch.
//
// Limits: every element length is one byte (the group call's member
// element two); a text longer than its element allows is cut to the
// limit the PBX takes (passwords, user ID and room number 100 characters,
// group-call texts 50), and a request whose area still would not fit is
// not sent (traced).
//
// Secrets (passwords) travel only in the elements the protocol list marks
// secret, so the trace dump shows them as "**"; no trace line of this unit
// names one.
//
// UI thread.
#pragma once
#include <QByteArray>
#include <QString>
#include <cstdint>

class TConfMember;

// An element area in the making: id, one length byte, value. A value too
// long for its length byte, or for the send buffer, leaves its element out
// and marks the area as not whole (traced by the sender).
class TRequestArea {
public:
    // room: the most bytes the area may hold (the send buffer's room unless
    // a request has a smaller area of its own).
    explicit TRequestArea(int room = -1);
    void Put(uint8_t id, const QByteArray& value);
    void Put(uint8_t id, const uint8_t* value, int length);
    void PutByte(uint8_t id, uint8_t value);
    // A text as the PBX's bytes, at most maxChars characters of it.
    void PutText(uint8_t id, const QString& text, int maxChars);
    // An element with a two-byte length (the group call's members).
    void PutWide(uint8_t id, const QByteArray& value);
    // Bytes still free.
    int Room() const { return m_room - static_cast<int>(m_bytes.size()); }

    const QByteArray& Bytes() const { return m_bytes; }
    bool Whole() const { return m_whole; }

private:
    QByteArray m_bytes;
    int m_room;
    bool m_whole = true;
};

// Sends the area as one message of that type to gZaroIpText from gStationId;
// an area that is not whole is not sent (traced). idFirst: the station-id
// element before the area (the group-call requests).
void SendRequest(uint8_t type, const TRequestArea& area, bool idFirst = false);

// ---- State carried from a request to the PBX's answers ----

// The port announced in a voice-file backup request: 0 until a backup is
// started (then 6779); a request without one announces 21.
extern int gBackupFtpPort;
// The station whose voice mails are being backed up, and the number of the
// voice file asked for (1 at the start, counted up by the answers).
extern QString gBackupStation;
extern int gBackupState;
// The shared window needs a new frame.
extern uint8_t gSharingUpdated;

// The most characters of the user ID, the passwords and a room number, and
// of the group-call texts.
constexpr int kPasswordChangeTextMax = 100;
constexpr int kGroupCallTextMax = 50;
// The group call's element areas.
constexpr int kGroupInviteArea = 1000;
constexpr int kGroupAddArea = 500;
// Backup helper and its port.
constexpr const char* kBackupHelperName = "vocantra-vmbackup";
constexpr int kBackupPort = 6779;
constexpr int kBackupFallbackPort = 21;
// The helper's window title while it runs.
constexpr const char* kBackupWindowTitle = "Backup FTP Server";

// ---- Plain requests ----

void SendIMText(const QString& text);
// The PBX's of system types 1, 4 and 6 keep no SMS lists: these three are
// not sent to them.
void RequestStationList();
// Only while new SMS are reported; opens the SMS batch (both batch counters
// := gNewSmsCount).
void RequestSmsList();
void SendSmsAck(uint8_t index);
void SendVideoStart();
void SendVideoStop();
void SendSharingStart();
void SendSharingStop();
void SendVoiceMailDelete(const QString& station);
void SendConferenceAnswer(bool accept);
void RequestConferenceRoomList();
void RequestElement35();
void RequestElement26();
void RequestElement24();
// Only while the PBX is of the newer generation (the terminal information).
void RequestElement24IfLatest();
// 0 system default, 1 G.711, 4 G.729.
void SendCodecPreference(uint8_t choice);
// Companion command 117: the text as one dial message at once.
void SendDialStringNow(const QString& text);

// ---- Messages ----

// A station SMS: to every station, or to the recipients of the text (cut at
// ";" and ",", at most 101). Nothing is sent for a recipient text of fewer
// than 2 characters. System type 5 takes packed-BCD recipients and type 162.
void SendTextMessage(const QString& recipients, const QString& message, bool toAll);
// An SMS to one fixed-line number (the last of the recipients given), the
// message unchanged, extra as its optional third element.
void SendFixedLineSms(const QString& recipients, const QString& message, const QString& extra);
// The PBX's recipients of a recipient text (the rule of both SMS requests).
QStringList SplitRecipients(const QString& recipients);

// ---- Voice mail ----

// The request for voice file `number` of the station (gMyNumber when empty).
void SendVoiceMailBackup(uint8_t kind, uint8_t number, const QString& station);
// Starts the backup helper beside the program with the backup folder
// (base + "/JOVBackup"), the port, the count and the language ("LOC" when
// empty), and 1000 ms later asks the PBX to upload the station's voice
// files to it. Nothing for an empty station, or while a helper runs.
void BackupVoiceFiles(const QString& baseFolder, const QString& station, int count, const QString& language);
// The helper runs and its window is up (the voice-mail page watches this).
bool BackupHelperWindowUp();
// The helper's process id (0 when none runs): tests.
qint64 BackupHelperPid();
// Ends a running helper (the program's exit); nothing when none runs.
void StopBackupHelper();

// ---- Conference rooms and group calls ----

// Password: empty or exactly 5 characters, else the error box and nothing
// sent. roomIndex -1: no room element (creation only).
void SendConfRoomCreate(const QString& password, int roomIndex);
void SendConfRoomCancel(int roomIndex, const QString& password);
void SendConfRoomCreateByNumber(const QString& roomNumber, const QString& password);
void SendConfRoomCancelByNumber(const QString& roomNumber, const QString& password);
// The members of status 1 (invite) or 2 (add) in slot order; each sent
// member becomes status 3. Nothing is sent without such a member.
void SendGroupCallInvite(TConfMember& members);
void SendGroupCallAddMembers(TConfMember& members);

// ---- Settings the PBX hears of ----

// "IPBRIDGE" and a new registration (with a STUN round when STUN is on).
void SetIpBridge(bool on);
void SetHeadsetAudioLink(bool on);

// ---- Password change ----

// The password change (sent type 26): the local MAC, the terminal kind, the
// log-in user ID, the current and the new password. The new password waits
// as pending (gNewPassword) until the PBX answers.
void SendPasswordChange(const QString& current, const QString& newPassword);
// A password change was sent and its answer has not come.
bool PasswordChangePending();
// The PBX's answer (log-in result 2 accepted, 3 refused with a reason):
// accepted makes the pending password the log-in password; either way the
// user is told and nothing stays pending. An answer without a request of
// ours is traced and dropped: it must not replace the log-in password.
void PasswordChangeAnswered(bool accepted, int reason);
