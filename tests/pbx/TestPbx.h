// The test PBX: a scriptable peer of the terminal on loopback. It speaks the
// message layouts on its own (no code of the program), so it checks the
// terminal's bytes from the other side.
//
// Message: 4-byte station id, link byte, version (2), type, 2-byte element
// length, elements (id >= 0x80 single octet, else id, length, value; the
// call-information type 178 has two-byte lengths). All big-endian. In the
// terminal's key message (type 160) 0x91 is followed by the key code, which
// the parse keeps as that element's one value byte.
#pragma once
#include <QByteArray>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace testpbx {

struct Element {
    uint8_t id = 0;
    QByteArray value;
};

// A message as the PBX sees it.
struct Message {
    QByteArray raw;
    uint32_t stationId = 0;
    uint8_t linkByte = 0;
    uint8_t version = 0;
    uint8_t type = 0;
    uint16_t lengthField = 0;
    QByteArray area;               // bytes behind the 9-byte header
    std::vector<Element> elements; // parsed from area
    bool wellFormed = false;       // header complete, length field true, elements end exactly
    uint32_t fromAddress = 0;      // host order
    uint16_t fromPort = 0;
    int64_t arrivalUs = 0; // on the arrival clock (TestPbx::SetArrivalClock)

    const Element* Find(uint8_t id) const;
    // Value of the first element with that id (empty when absent).
    QByteArray Value(uint8_t id) const;
    bool Has(uint8_t id) const { return Find(id) != nullptr; }
};

// Parses a datagram; wide: two-byte element lengths.
Message ParseMessage(const QByteArray& datagram, bool wide = false);

// Builders of the PBX's side.
QByteArray El(uint8_t id, const QByteArray& value);  // id, length, value
QByteArray ElW(uint8_t id, const QByteArray& value); // id, 2-byte length, value
QByteArray Single(uint8_t id);                       // single-octet element
QByteArray Be16(uint16_t v);
QByteArray Be32(uint32_t v);
QByteArray Bytes(std::initializer_list<int> bytes);
QByteArray Hex(const char* hex); // "91 6E" -> bytes
// Whole message: header with a true length field, then the area.
QByteArray Build(uint32_t stationId, uint8_t type, const QByteArray& area, uint8_t linkByte = 0,
                 uint8_t version = 2);
// Display message (type 160): sub-type, data length, data.
QByteArray Display(uint32_t stationId, uint8_t subType, const QByteArray& data);

// A fresh loopback address 127.a.b.c (a != 0) so that parallel tests never
// share an address or port.
std::string RandomLoopbackAddress();
uint32_t ParseAddress(const std::string& dotted); // host order
std::string AddressText(uint32_t hostOrder);

class TestPbx {
public:
    using Reply = std::function<std::vector<QByteArray>(const Message& request)>;

    // Binds address:port (port 0 = any); an empty address picks a random
    // loopback address (tried anew when taken). With a multicast group
    // (host order) the PBX also listens in that group at its port on the
    // loopback interface, and answers from its own address and port.
    explicit TestPbx(std::string address = {}, uint16_t port = 5588, uint32_t multicastGroup = 0);
    ~TestPbx();
    TestPbx(const TestPbx&) = delete;
    TestPbx& operator=(const TestPbx&) = delete;

    bool Ok() const { return m_sock >= 0; }
    // Listening in its multicast group (when it was given one).
    bool InGroup() const { return m_groupSock >= 0; }
    const std::string& Address() const { return m_address; }
    uint32_t AddressHost() const { return ParseAddress(m_address); }
    uint16_t Port() const { return m_port; }

    // Every message received so far, in order.
    std::vector<Message> Received() const;
    size_t ReceivedCount() const;
    void ClearReceived();
    // Waits for the next message (after the ones already taken with Next)
    // that matches pred; nullopt on timeout.
    std::optional<Message> Next(std::chrono::milliseconds timeout = std::chrono::milliseconds(3000),
                                const std::function<bool(const Message&)>& pred = {});
    std::optional<Message> NextOfType(uint8_t type,
                                      std::chrono::milliseconds timeout = std::chrono::milliseconds(3000));

    // The station's address (learned from the last message, or set).
    void SetStation(uint32_t hostOrderAddress, uint16_t port);
    uint32_t StationAddress() const;
    uint16_t StationPort() const;

    // Sends to the station. False when no station is known or sendto fails.
    bool Send(const QByteArray& datagram);
    // Sends to the given address and port (host order).
    bool SendTo(const QByteArray& datagram, uint32_t hostOrderAddress, uint16_t port);
    bool SendAll(const std::vector<QByteArray>& datagrams);
    // Sends from another socket of the same address (a second sender).
    bool SendFromOtherPort(const QByteArray& datagram);

    // What stamps each arrival (microseconds); steady time unless set. A
    // test on a manual clock passes that clock's reading.
    void SetArrivalClock(std::function<int64_t()> now);

    // Answers every request of that type with the reply's messages, sent
    // to where the request came from.
    void OnRequest(uint8_t type, Reply reply);
    // The registration (type 31) answered later: same as OnRequest(31, ...).
    void AnswerRegistration(Reply reply) { OnRequest(31, std::move(reply)); }
    // Plays the script to the station once the first request of that type
    // arrived (or at once when the station is known and trigger is -1).
    void PlayScript(int triggerType, std::vector<QByteArray> script);

private:
    void Run();

    std::string m_address;
    uint16_t m_port = 0;
    int m_sock = -1;
    int m_groupSock = -1;
    int m_wake = -1;
    std::thread m_thread;

    mutable std::mutex m_lock;
    std::condition_variable m_cv;
    std::vector<Message> m_received;
    size_t m_nextIndex = 0;
    uint32_t m_stationAddr = 0;
    uint16_t m_stationPort = 0;
    std::map<int, Reply> m_replies;
    std::map<int, std::vector<QByteArray>> m_scripts;
    std::function<int64_t()> m_now;
};

} // namespace testpbx
