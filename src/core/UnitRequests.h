// The request senders: what the terminal asks of the PBX on the user's
// behalf apart from keys and dial strings (those go through the key queue,
// UnitBtnEvent.h). Each sender builds one element area and hands it to
// SendPbxMessage with the own station id and the PBX's address; none waits
// for the answer, which arrives through the event processor. A sender that
// keeps a request open until its answer keeps that state here too.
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

// An element area in the making: id, one length byte, value. A value too
// long for its length byte, or for the send buffer, leaves its element out
// and marks the area as not whole (traced by the sender).
class TRequestArea {
public:
    void Put(uint8_t id, const QByteArray& value);
    void Put(uint8_t id, const uint8_t* value, int length);
    void PutByte(uint8_t id, uint8_t value);
    // A text as the PBX's bytes, at most maxChars characters of it.
    void PutText(uint8_t id, const QString& text, int maxChars);

    const QByteArray& Bytes() const { return m_bytes; }
    bool Whole() const { return m_whole; }

private:
    QByteArray m_bytes;
    bool m_whole = true;
};

// Sends the area as one message of that type to gZaroIpText from gStationId;
// an area that is not whole is not sent (traced).
void SendRequest(uint8_t type, const TRequestArea& area);

// The most characters of the user ID and passwords of a password change.
constexpr int kPasswordChangeTextMax = 100;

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
