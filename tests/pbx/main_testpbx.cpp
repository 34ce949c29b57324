// The test PBX as a program: listens on a loopback address, prints every
// message it gets, answers registrations with a given reply and plays a
// script of messages after the first registration.
//
//   testpbx [--address A] [--port P] [--reply HEX] [--script FILE] [--seconds N]
//   testpbx --session [--relay] [--address A] [--port P] [--keepalive S] [--seconds N]
//
// HEX is a whole message in hex ("FEFEFEFE 00 02 1F 0000"); FILE holds one
// such message a line (lines starting with # are skipped). --session is a
// small telephone system to try the softphone with (pbx/TestPbxTryOut.h):
// registrations, idle displays, keep-alives and calls between stations.
#include "pbx/TestPbx.h"
#include "pbx/TestPbxTryOut.h"

#include <QByteArray>
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <thread>

int main(int argc, char** argv)
{
    std::string address;
    int port = 5588;
    std::string reply;
    std::string script;
    int seconds = 0;
    int keepAlive = 20;
    bool session = false;
    bool relay = false;
    for (int i = 1; i < argc; ++i) {
        const std::string k = argv[i];
        if (k == "--session" || k == "--relay") {
            (k == "--session" ? session : relay) = true;
            continue;
        }
        if (i + 1 >= argc) {
            std::fprintf(stderr, "option %s needs a value\n", k.c_str());
            return 2;
        }
        const char* v = argv[++i];
        if (k == "--address")
            address = v;
        else if (k == "--port")
            port = std::atoi(v);
        else if (k == "--reply")
            reply = v;
        else if (k == "--script")
            script = v;
        else if (k == "--keepalive")
            keepAlive = std::max(1, std::atoi(v));
        else if (k == "--seconds")
            seconds = std::atoi(v);
        else {
            std::fprintf(stderr, "unknown option %s\n", k.c_str());
            return 2;
        }
    }
    if (session) {
        testpbx::TryOutOptions o;
        o.address = address;
        o.port = port;
        o.relay = relay;
        o.seconds = seconds;
        o.keepAliveSeconds = keepAlive;
        return testpbx::RunTryOut(o);
    }
    testpbx::TestPbx pbx(address, static_cast<uint16_t>(port));
    if (!pbx.Ok()) {
        std::fprintf(stderr, "cannot bind %s:%d\n", address.c_str(), port);
        return 1;
    }
    std::printf("listening on %s:%u\n", pbx.Address().c_str(), pbx.Port());
    std::fflush(stdout);
    if (!reply.empty()) {
        const QByteArray r = testpbx::Hex(reply.c_str());
        pbx.AnswerRegistration([r](const testpbx::Message&) { return std::vector<QByteArray>{r}; });
    }
    if (!script.empty()) {
        std::ifstream f(script);
        std::vector<QByteArray> lines;
        for (std::string line; std::getline(f, line);)
            if (!line.empty() && line[0] != '#')
                lines.push_back(testpbx::Hex(line.c_str()));
        pbx.PlayScript(31, lines);
    }
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (seconds == 0 || std::chrono::steady_clock::now() < end) {
        auto m = pbx.Next(std::chrono::milliseconds(500));
        if (!m)
            continue;
        std::printf(
            "from %s:%u type %u station %08X length %u%s:", testpbx::AddressText(m->fromAddress).c_str(),
            m->fromPort, m->type, m->stationId, m->lengthField, m->wellFormed ? "" : " (malformed)");
        for (char c : m->raw)
            std::printf(" %02X", static_cast<uint8_t>(c));
        std::printf("\n");
        std::fflush(stdout);
    }
    return 0;
}
