// The test PBX's side of the option windows: a password desk that answers
// the station's password change (type 26 with the user ID in element 6A,
// the current password in 6B and the new one in 69) with a log-in result
// of 2 (changed) or 3 (refused, reason in element 67), keeping each user's
// password as a PBX does; and the keys a station pressed, from its key
// messages (type 160, key code after 0x91; the release is the code + 128).
#pragma once
#include "pbx/TestPbx.h"

#include <map>
#include <mutex>

namespace testpbx {

// Log-in result of a password change: 2 changed, 3 refused (reason 9, the
// password did not match).
QByteArray PasswordChangeResult(uint32_t station, bool changed);

class PasswordDesk {
public:
    // Answers type-26 requests on pbx; user holds password to begin with.
    PasswordDesk(TestPbx& pbx, const QByteArray& user, const QByteArray& password);

    QByteArray Password(const QByteArray& user) const;
    // The password changed behind the station's back (by the operator).
    void SetPassword(const QByteArray& user, const QByteArray& password);
    int Changes() const;
    int Refusals() const;

private:
    std::vector<QByteArray> Answer(const Message& request);

    mutable std::mutex m_lock;
    std::map<QByteArray, QByteArray> m_passwords;
    int m_changes = 0;
    int m_refusals = 0;
};

// The key codes pressed in the messages received so far (releases left
// out), in order, for one station.
std::vector<int> PressedKeys(const std::vector<Message>& received, uint32_t station);

} // namespace testpbx
