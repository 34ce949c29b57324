/*
 * Plays the PBX's side of conference rooms, keeping them in one map by room number. The handlers
 * for create, cancel and list requests work on that map, while the test sets members and asks for
 * member reports, all under the same lock. An entry counts as a created room only when its number
 * field is filled, so finding a key in the map is not enough.
 */
#include "pbx/TestPbxRooms.h"

#include "pbx/TestPbxMessages.h"

namespace testpbx {

namespace {
constexpr uint8_t kCreate = 72, kCancel = 73, kRequest = 77, kRoomListElement = 29;
// Result codes of types 193 and 195.
constexpr int kCreated = 0, kCreateRefused = 1, kDeleted = 2, kDeleteRefused = 3;
constexpr int kReasonNoRoom = 1, kReasonWrongPassword = 2, kReasonTaken = 3;

// Cuts at the first zero byte, so a zero-padded password compares equal to the same text without
// padding.
QByteArray Text(const QByteArray& v)
{
    const int end = v.indexOf('\0');
    return end < 0 ? v : v.left(end);
}
} // namespace

RoomPbx::RoomPbx(TestPbx& pbx, QByteArray prefix, QByteArray directDial)
    : m_pbx(pbx), m_prefix(std::move(prefix)), m_directDial(std::move(directDial))
{
    m_pbx.OnRequest(kCreate, [this](const Message& m) { return Create(m); });
    m_pbx.OnRequest(kCancel, [this](const Message& m) { return Cancel(m); });
    m_pbx.OnRequest(kRequest, [this](const Message& m) { return List(m); });
}

std::map<QByteArray, RoomPbx::Room> RoomPbx::Rooms() const
{
    std::lock_guard<std::mutex> g(m_lock);
    return m_rooms;
}

void RoomPbx::SetMembers(const QByteArray& room, std::vector<QByteArray> members)
{
    std::lock_guard<std::mutex> g(m_lock);
    // Setting members before the room is created leaves an entry with an empty number; Create
    // later fills in the number and keeps these members.
    m_rooms[room].members = std::move(members);
}

// Reads only the request and the prefix, so callers use it before they lock. An empty result means
// the request names no room.
QByteArray RoomPbx::RoomOf(const Message& m, int& index) const
{
    index = -1;
    if (m.Has(4))
        return Text(m.Value(4));
    if (m.Has(5) && m.Value(5).size() == 1) {
        index = uint8_t(m.Value(5)[0]);
        return m_prefix + QByteArray::number(index);
    }
    return {};
}

std::vector<QByteArray> RoomPbx::Create(const Message& m)
{
    int index = -1;
    QByteArray number = RoomOf(m, index);
    std::lock_guard<std::mutex> g(m_lock);
    auto refuse = [&](int reason) {
        return std::vector<QByteArray>{Build(m.stationId, report::kRoomCreateResult,
                                             El(2, Bytes({kCreateRefused})) + El(3, Bytes({reason})))};
    };
    if (number.isEmpty()) {
        // The PBX picks the first free room.
        for (int i = 1; i <= 9 && number.isEmpty(); ++i) {
            const QByteArray n = m_prefix + QByteArray::number(i);
            // count is tested first so that [] does not add an entry for a free room. With "4001"
            // created, the loop stops at "4002" and index 2.
            if (!m_rooms.count(n) || m_rooms[n].number.isEmpty()) {
                number = n;
                index = i;
            }
        }
        if (number.isEmpty())
            return refuse(kReasonNoRoom);
    }
    Room& r = m_rooms[number];
    if (!r.number.isEmpty())
        return refuse(kReasonTaken);
    r.number = number;
    r.password = Text(m.Value(1));
    QByteArray area = El(2, Bytes({kCreated}));
    // A room known by its index is answered as prefix and index, such as "400" and 2; one named by
    // text is answered with its whole number and no element 5.
    if (index >= 0)
        area += El(4, m_prefix) + El(5, Bytes({index}));
    else
        area += El(4, number);
    area += El(6, m_directDial);
    return {Build(m.stationId, report::kRoomCreateResult, area)};
}

std::vector<QByteArray> RoomPbx::Cancel(const Message& m)
{
    int index = -1;
    const QByteArray number = RoomOf(m, index);
    std::lock_guard<std::mutex> g(m_lock);
    auto answer = [&](int result, int reason) {
        QByteArray area = El(2, Bytes({result}));
        if (reason >= 0)
            area += El(3, Bytes({reason}));
        return std::vector<QByteArray>{Build(m.stationId, report::kRoomCancelResult, area)};
    };
    auto it = m_rooms.find(number);
    // The room is checked before the password, so a request that names no created room is refused
    // with the no-room reason whatever password it carries.
    if (it == m_rooms.end() || it->second.number.isEmpty())
        return answer(kDeleteRefused, kReasonNoRoom);
    if (it->second.password != Text(m.Value(1)))
        return answer(kDeleteRefused, kReasonWrongPassword);
    m_rooms.erase(it);
    return answer(kDeleted, -1);
}

std::vector<QByteArray> RoomPbx::List(const Message& m)
{
    if (!m.Has(kRoomListElement))
        return {};
    std::lock_guard<std::mutex> g(m_lock);
    std::vector<QByteArray> out;
    // One message goes out for each of the nine indexes, created or not; only a created room adds
    // elements 33 and 34.
    for (int i = 1; i <= 9; ++i) {
        const QByteArray n = m_prefix + QByteArray::number(i);
        const auto it = m_rooms.find(n);
        const bool created = it != m_rooms.end() && !it->second.number.isEmpty();
        QByteArray info = El(31, n) + El(32, Bytes({created ? 1 : 0}));
        if (created)
            info += El(33, "PBX") + El(34, Bytes({int(it->second.members.size())}));
        out.push_back(Build(m.stationId, report::kExtension, El(28, info)));
    }
    return out;
}

bool RoomPbx::ReportMembers(uint32_t station, const QByteArray& room)
{
    std::vector<RoomMember> members;
    {
        // The members are copied inside this block so that the lock is released before Send. An
        // unknown room gives a report with no members.
        std::lock_guard<std::mutex> g(m_lock);
        const auto it = m_rooms.find(room);
        if (it != m_rooms.end())
            for (const QByteArray& n : it->second.members)
                members.push_back({1, n});
    }
    // The report names the room by its prefix and index.
    const int index
        = room.startsWith(m_prefix) && room.size() == m_prefix.size() + 1 ? room.back() - '0' : -1;
    // "4001" goes out as "400" with index 1. A number that is not the prefix plus one character
    // goes out whole, without element 5.
    return m_pbx.Send(RoomMembers(station, index >= 0 ? m_prefix : room, index, members));
}

} // namespace testpbx
