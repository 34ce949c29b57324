// Two stations through the test PBX on loopback: the terminal of this test
// process (windows left out: recording stand-ins for the phone window's
// and the contacts' services, the real voice engine on the fake sound
// devices in real time, the session timers and the key worker on a manual
// clock) and a `vocantra` program as a child process with its own folders
// and loopback address (its microphone and speaker are WAV files, the only
// way into it). Each station has its own address; the PBX tells them apart
// by it.
#pragma once
#include <gtest/gtest.h>

#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>
#include <memory>
#include <vector>

#include "core/Services.h"
#include "integration/LoginFixture.h"
#include "pbx/TestPbxCalls.h"
#include "platform/Clock.h"

namespace calltest {

// The in-test terminal's phone window: the log-in page and every call view
// and call-log record.
class CallPhone : public logintest::RecordingPhone {
public:
    void ShowCallInfo(const CallInfo& call) override;
    void PassCallToCallLog(const QString& key, const QString& number, const QString& type,
                           const QString& duration, const QString& line) override;
    void ShowRecordingState(bool on) override { recording.push_back(on); }

    struct Record {
        QString key, number, type, duration, line;
    };
    std::vector<CallInfo> calls;
    std::vector<Record> log;
    std::vector<bool> recording;
};

class RecordingList : public ContactsServices {
public:
    void AddRecList(const QString& owner, const QString& name, const QString& number, const QString& fileName,
                    const QString& path, const QString& coLine) override;
    struct Row {
        QString owner, name, number, fileName, path, coLine;
    };
    std::vector<Row> rows;
};

// The `vocantra` program as the second station.
class ChildStation {
public:
    // address: its loopback address; micTone: the tone its microphone plays.
    ChildStation(const std::string& pbxAddress, const std::string& address, double micTone,
                 const QString& wrapKey);
    ~ChildStation();
    // extra: variables over the defaults (a real display, say).
    bool Start(const QProcessEnvironment& extra = QProcessEnvironment());
    void Stop();
    bool Running() const { return m_process.state() == QProcess::Running; }
    // What its speaker played so far (8 kHz or the device's rate: see rate).
    std::vector<int16_t> Speaker(int* rate) const;
    QString Output() const;
    // Its data, config and runtime folders; its process.
    QString Home() const { return m_home; }
    QString Config() const { return m_config; }
    QString Runtime() const { return m_runtime; }
    QProcess& Process() { return m_process; }

private:
    QString m_home, m_config, m_runtime, m_speaker;
    QProcess m_process;
};

class TwoStations : public ::testing::Test {
protected:
    TwoStations();
    void SetUp() override;
    void TearDown() override;

    // Logs this terminal in and starts the child; both registered and
    // their voice ports known to the PBX. False when the machine cannot.
    bool BothUp(const testpbx::CallPbx::Options& options);
    // The session timers' clock (and the key worker's waits).
    void Advance(int64_t ms);
    // A key of the dial pad or a feature key, through the key worker: its
    // pacing wait is stepped on the clock.
    void PressPacedKey(uint8_t code);
    // Real time passes (the engines and the child run on it), events run.
    void Pass(int ms);
    bool WaitFor(const std::function<bool()>& pred, int ms = 8000);

    // The tones of each microphone, heard at the other end.
    static constexpr double kHereTone = 1000;
    static constexpr double kChildTone = 600;
    // How strongly the tone stands in the last ms of this terminal's / the
    // child's speaker, against a frequency no one plays.
    // A speaker that stops playing (its engine idle) keeps what it played:
    // a mark (the samples so far) limits a look to what came after it.
    double HereHears(double hz, int ms = 400, size_t mark = 0) const;
    double ChildHears(double hz, int ms = 400, size_t mark = 0) const;
    bool HereHearsTone(double hz, size_t mark = 0) const;
    bool ChildHearsTone(double hz, size_t mark = 0) const;
    size_t HereMark() const;
    size_t ChildMark() const;

    const CallInfo* LastCallShown() const;

    testpbx::TestPbx pbx;
    testpbx::SessionPbx session;
    testpbx::CallPbx calls;
    vplat::ManualClock clock;
    CallPhone phone;
    RecordingList recordings;
    std::string hereAddress;
    std::string childAddress;
    uint32_t here = 0; // station ids
    uint32_t child = 0;
    QString wrapKey = QStringLiteral("ThisIsTheWrapKey24chars!");
    std::unique_ptr<ChildStation> station;
};

// The checks of a child program's run: it hears the tone of hz in the
// last second of its speaker after mark samples; its single-instance lock
// can be taken again (false when it left none); the temporary files of
// atomic writes (".<name>.XXXXXX") and sockets left anywhere below folder.
bool Hears(const ChildStation& s, double hz, size_t mark);
// Reads the lines a program prints (each kept in output) until one starts
// with text, for at most ms; that line's words, empty when none came.
QStringList WaitLine(QProcess& program, QStringList& output, const QString& text, int ms = 20000);
bool LockIsFree(const QString& runtime);
QStringList Leftovers(const QString& folder);

} // namespace calltest
