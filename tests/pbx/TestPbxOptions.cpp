/*
 * Answers a station's password changes from a table of users and passwords, and picks a station's
 * key presses out of received messages. PasswordDesk registers its handler on the PBX when it is
 * built. From then on the handler and the test's calls share the table and the counters under one
 * lock.
 */
#include "pbx/TestPbxOptions.h"

#include "pbx/TestPbxSession.h"

namespace testpbx {

QByteArray PasswordChangeResult(uint32_t station, bool changed)
{
    return LoginResult(station, changed ? 2 : 3, changed ? -1 : 9, QByteArray(), false);
}

PasswordDesk::PasswordDesk(TestPbx& pbx, const QByteArray& user, const QByteArray& password)
{
    m_passwords[user] = password;
    // The handler holds a pointer to this desk, so the desk must live as long as the PBX may call
    // it.
    pbx.OnRequest(26, [this](const Message& m) { return Answer(m); });
}

QByteArray PasswordDesk::Password(const QByteArray& user) const
{
    std::lock_guard<std::mutex> g(m_lock);
    auto it = m_passwords.find(user);
    return it == m_passwords.end() ? QByteArray() : it->second;
}

void PasswordDesk::SetPassword(const QByteArray& user, const QByteArray& password)
{
    std::lock_guard<std::mutex> g(m_lock);
    m_passwords[user] = password;
}

int PasswordDesk::Changes() const
{
    std::lock_guard<std::mutex> g(m_lock);
    return m_changes;
}

int PasswordDesk::Refusals() const
{
    std::lock_guard<std::mutex> g(m_lock);
    return m_refusals;
}

std::vector<QByteArray> PasswordDesk::Answer(const Message& m)
{
    // A request lacking one of the elements gets no answer and changes no counter. An unknown
    // user, by contrast, is refused and counted like a wrong password.
    if (!m.wellFormed || !m.Has(0x6A) || !m.Has(0x6B) || !m.Has(0x69))
        return {};
    std::lock_guard<std::mutex> g(m_lock);
    auto it = m_passwords.find(m.Value(0x6A));
    const bool ok = it != m_passwords.end() && it->second == m.Value(0x6B);
    if (ok) {
        it->second = m.Value(0x69);
        ++m_changes;
    } else {
        ++m_refusals;
    }
    return {PasswordChangeResult(m.stationId, ok)};
}

std::vector<int> PressedKeys(const std::vector<Message>& received, uint32_t station)
{
    std::vector<int> keys;
    for (const Message& m : received) {
        if (m.type != 160 || m.stationId != station)
            continue;
        const QByteArray v = m.Value(0x91);
        // Codes from 128 up are releases: 20 is kept, 148 is dropped.
        if (v.size() == 1 && uint8_t(v[0]) < 128)
            keys.push_back(uint8_t(v[0]));
    }
    return keys;
}

} // namespace testpbx
