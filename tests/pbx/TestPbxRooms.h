// The test PBX's conference rooms: it creates and deletes rooms on the
// station's requests (types 72 and 73) and answers them (193 created or
// refused, 195 deleted or refused), lists its rooms on the room-list
// request (type 77 with element 29: one extension message, type 202, per
// room), and reports a room's members (type 194) when the test asks.
//
// Rooms are numbered by their prefix and index ("400" and 1 give "4001");
// a PBX of system type 4 takes the room number as text (element 4).
#pragma once
#include "pbx/TestPbx.h"

#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace testpbx {

class RoomPbx {
public:
    // prefix: the rooms' number without the index; rooms 1 to 9 exist.
    RoomPbx(TestPbx& pbx, QByteArray prefix = "400", QByteArray directDial = "0215550100");

    struct Room {
        QByteArray number;
        QByteArray password; // empty: none
        std::vector<QByteArray> members;
    };
    // The created rooms by number.
    std::map<QByteArray, Room> Rooms() const;
    // The members a room reports (set by the test when the station joins).
    void SetMembers(const QByteArray& room, std::vector<QByteArray> members);
    // Sends the room's member report (every member joined) to the station.
    bool ReportMembers(uint32_t station, const QByteArray& room);

private:
    std::vector<QByteArray> Create(const Message& m);
    std::vector<QByteArray> Cancel(const Message& m);
    std::vector<QByteArray> List(const Message& m);
    // The room a request names: element 4 as text, else prefix + element 5.
    QByteArray RoomOf(const Message& m, int& index) const;

    TestPbx& m_pbx;
    QByteArray m_prefix;
    QByteArray m_directDial;
    mutable std::mutex m_lock;
    std::map<QByteArray, Room> m_rooms;
};

} // namespace testpbx
