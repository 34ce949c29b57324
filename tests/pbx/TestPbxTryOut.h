// The test PBX as a telephone system to try the softphone with
// (`testpbx --session`): it registers every station that asks (200 for the
// first, 201 for the second ...), sends each the LCD lines and lamps of an
// idle key telephone, keeps the session alive, and connects calls between
// the registered stations (dialled by the digits a station presses or
// sends; ringing, answer, voice straight between them or through its
// relay, hang-up), and passes an SMS from one station on to another.
//
// It tells what happens on stdout, one line each:
//   "session on <address>:<port>"
//   "registered <station id> number <number> from <address>:<port>"
//   "alive <station id>"              the station answered a keep-alive
//   "call <state> <caller> <callee>"  idle, ringing, connected, held
//   "sms <sender> <recipient>"        a station SMS passed on
// and takes commands on stdin, one a line, for a station whose keys no one
// can press: "dial <station id> <number>", "press <station id> <key code>".
// Station ids are hexadecimal. Ends on "quit", the end of stdin, or after
// the given seconds.
#pragma once
#include <string>

namespace testpbx {

struct TryOutOptions {
    std::string address; // empty: a random loopback address
    int port = 5588;
    bool relay = false;        // voice through the PBX
    int keepAliveSeconds = 20; // under the softphone's 90 s of silence
    int seconds = 0;           // 0: until told to quit
};

int RunTryOut(const TryOutOptions& options);

} // namespace testpbx
