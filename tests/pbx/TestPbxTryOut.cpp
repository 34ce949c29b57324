/*
 * Runs the test PBX as a small telephone system by polling the objects that do the work.
 * SessionPbx answers the registrations and CallPbx holds the call, while the main loop compares
 * their counters and state with what it last saw, prints the changes and sends displays,
 * keep-alives and SMS. A second thread turns stdin lines into key presses and dialling, and sets
 * the flag that ends the loop. The greeted map remembers where each station was last seen; it
 * decides who gets keep-alives and when a registration is worth a line.
 */
#include "pbx/TestPbxTryOut.h"

#include "pbx/TestPbxCalls.h"
#include "pbx/TestPbxDisplay.h"
#include "pbx/TestPbxMessages.h"

#include <QDateTime>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <iostream>
#include <map>
#include <thread>

namespace testpbx {

namespace {

constexpr uint32_t kFirstStation = 0x105;
// Covers ids 0x105 to 0x114, with numbers 200 to 215. The display and SMS loops look at no station
// beyond these.
constexpr int kStations = 16;
constexpr uint8_t kPackedSmsRequest = 162;

QByteArray NumberOf(uint32_t station)
{
    return QByteArray::number(int(station - kFirstStation) + 200);
}

// Packs the last two decimal digits into one byte, the tens in the high half: 24 becomes 0x24.
// Hundreds are dropped.
uint8_t Bcd(int v)
{
    return uint8_t(((v / 10) % 10) << 4 | (v % 10));
}

// What an idle key telephone shows: its number on line 1, the date left
// and the clock right on line 2; every lamp off.
std::vector<QByteArray> IdleDisplay(uint32_t station)
{
    const QDateTime now = QDateTime::currentDateTime();
    const QDate d = now.date();
    // The variable shares its name with the lcd namespace. This works because a name before :: is
    // looked up among namespaces and types only.
    QByteArray lcd = lcd::Clear(0) + lcd::Cursor(0) + lcd::Text("STA " + NumberOf(station));
    // Qt counts Monday as 1 and Sunday as 7, while the display gets Sunday as 1: 7 % 7 + 1 is 1,
    // and Saturday's 6 becomes 7.
    lcd += lcd::Year(Bcd(d.year() % 100)) + lcd::MonthDay(Bcd(d.month()), Bcd(d.day()))
        + lcd::Weekday(Bcd(d.dayOfWeek() % 7 + 1))
        + lcd::HourMinute(Bcd(now.time().hour()), Bcd(now.time().minute()));
    lcd += lcd::Show(9, 2) + lcd::Show(4, 3);
    return {LcdMessage(station, lcd), LampMessage(station, FlexLeds({}))};
}

const char* StateName(CallPbx::State s)
{
    switch (s) {
    case CallPbx::State::Idle:
        return "idle";
    case CallPbx::State::Ringing:
        return "ringing";
    case CallPbx::State::Connected:
        return "connected";
    case CallPbx::State::Held:
        return "held";
    }
    return "?";
}

void Say(const std::string& line)
{
    // Each line goes out in one call because both the main loop and the stdin thread print. The
    // flush lets a program reading through a pipe see it at once, where stdout would otherwise be
    // buffered.
    std::printf("%s\n", line.c_str());
    std::fflush(stdout);
}

std::string Hex(uint32_t v)
{
    char b[16];
    std::snprintf(b, sizeof b, "%X", v);
    return b;
}

// A station SMS (type 189, or 162 with packed recipients on the systems
// that pack them; kind 1 in element 32) goes on to each
// registered station it names, from the sender's number; the others are
// dropped. Each one passed on is told: "sms <from id> <to id>".
void PassOnSms(SessionPbx& session, const Message& m)
{
    if (!m.wellFormed || m.Value(32) != QByteArray(1, '\1') || !m.Has(16))
        return;
    const QByteArray time = QDateTime::currentDateTime().toString(QStringLiteral("MMddhhmm")).toLatin1();
    // Recipients are read in both the plain and the packed form and put in one list, so the loop
    // below need not know which the message used.
    std::vector<QByteArray> named = SmsRecipients(m, false);
    for (const QByteArray& packed : SmsRecipients(m, true))
        named.push_back(packed);
    // Going through the stations rather than the names delivers one copy even if a number is named
    // twice. The sender itself and stations with no known endpoint are skipped.
    for (int i = 0; i < kStations; ++i) {
        const uint32_t to = kFirstStation + uint32_t(i);
        if (to == m.stationId || session.StationEndpoint(to).second == 0
            || std::find(named.begin(), named.end(), NumberOf(to)) == named.end())
            continue;
        const QByteArray from = NumberOf(m.stationId);
        // Systems that pack the numbers hand it over as an entry of the
        // recipient's SMS list.
        static int entry = 0;
        // Runs from 1 to 255 and back to 1, never 0: 254 gives 255, and 255 % 255 + 1 gives 1. One
        // counter serves all recipients and moves on with every SMS passed on, stored or not.
        entry = entry % 255 + 1;
        session.SendToStation(to,
                              m.type == kPackedSmsRequest
                                  ? StoredSms(to, entry, time, m.Value(16), from, "STA " + from)
                                  : StationSms(to, time, m.Value(16), from, "STA " + from));
        Say("sms " + Hex(m.stationId) + " " + Hex(to));
    }
}

} // namespace

int RunTryOut(const TryOutOptions& o)
{
    TestPbx pbx(o.address, static_cast<uint16_t>(o.port));
    if (!pbx.Ok()) {
        std::fprintf(stderr, "cannot bind %s:%d\n", o.address.c_str(), o.port);
        return 1;
    }
    SessionPbx session(pbx);
    CallPbx calls(pbx, session);
    CallPbx::Options options;
    options.relay = o.relay;
    calls.SetOptions(options);
    for (int i = 0; i < kStations; ++i)
        calls.SetNumber(kFirstStation + uint32_t(i), NumberOf(kFirstStation + uint32_t(i)));
    Say("session on " + pbx.Address() + ":" + std::to_string(pbx.Port()));

    // Commands from stdin, on a thread of their own: the switch takes them
    // under its lock.
    std::atomic<bool> quit{false};
    std::thread input([&] {
        for (std::string line; std::getline(std::cin, line);) {
            char verb[16] = {};
            unsigned station = 0;
            char arg[64] = {};
            if (line == "quit")
                break;
            // The station is read as hexadecimal, matching the ids printed by Hex, so "dial 105
            // 201" makes station 0x105 dial 201. The widths leave room for the terminating zero,
            // and a line with fewer than three fields is echoed with a question mark.
            if (std::sscanf(line.c_str(), "%15s %x %63s", verb, &station, arg) != 3) {
                Say("? " + line);
                continue;
            }
            if (std::string(verb) == "dial")
                calls.Dial(station, QByteArray(arg));
            else if (std::string(verb) == "press")
                calls.Press(station, uint8_t(std::atoi(arg)));
            else
                Say("? " + line);
        }
        // Reached by "quit" and by the end of stdin alike, so closing the input also ends the run.
        quit = true;
    });
    input.detach();

    using Clock = std::chrono::steady_clock;
    const auto end = Clock::now() + std::chrono::seconds(o.seconds);
    auto nextKeepAlive = Clock::now() + std::chrono::seconds(o.keepAliveSeconds);
    std::map<uint32_t, std::pair<uint32_t, uint16_t>> greeted;
    int registrations = 0;
    CallPbx::State state = CallPbx::State::Idle;
    while (!quit && (o.seconds == 0 || Clock::now() < end)) {
        // Waits at most 100 ms, which bounds how late the loop notices a quit, a new registration
        // or a change of call state when no messages come.
        if (auto m = pbx.Next(std::chrono::milliseconds(100))) {
            if (m->type == 29 && m->stationId != 0xFEFEFEFE)
                Say("alive " + Hex(m->stationId));
            else if (m->type == report::kMessageOrCount || m->type == kPackedSmsRequest)
                PassOnSms(session, *m);
        }
        // A new registration: the station gets its idle display.
        if (session.Registrations() != registrations) {
            // The counter does not tell which station registered, so all known ones get the idle
            // display again. Several registrations within one pass are handled together.
            registrations = session.Registrations();
            for (int i = 0; i < kStations; ++i) {
                const uint32_t station = kFirstStation + uint32_t(i);
                const auto at = session.StationEndpoint(station);
                if (at.second == 0)
                    continue;
                for (const QByteArray& d : IdleDisplay(station))
                    session.SendToStation(station, d);
                // A station not seen before compares against a zero endpoint and is reported.
                // Registering again from the same address and port prints nothing; a new port
                // does.
                if (greeted[station] != at)
                    Say("registered " + Hex(station) + " number " + NumberOf(station).toStdString() + " from "
                        + AddressText(at.first) + ":" + std::to_string(at.second));
                greeted[station] = at;
            }
        }
        if (Clock::now() >= nextKeepAlive) {
            nextKeepAlive = Clock::now() + std::chrono::seconds(o.keepAliveSeconds);
            for (const auto& [station, at] : greeted)
                session.SendToStation(station, KeepAlive(station));
        }
        // The state is sampled once per pass, so one that comes and goes between two passes is not
        // printed. On the return to idle, every greeted station gets its display, not only the two
        // parties.
        const CallPbx::State now = calls.CallState();
        if (now != state) {
            state = now;
            Say(std::string("call ") + StateName(now) + " " + Hex(calls.Caller()) + " "
                + Hex(calls.Callee()));
            // Back to idle: both telephones show their idle display again.
            if (now == CallPbx::State::Idle)
                for (const auto& [station, at] : greeted)
                    for (const QByteArray& d : IdleDisplay(station))
                        session.SendToStation(station, d);
        }
    }
    return 0;
}

} // namespace testpbx
