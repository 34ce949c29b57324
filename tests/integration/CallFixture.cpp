/*
 * Puts two stations into a call test: the terminal inside this process, and a child program
 * reached through its settings files, sound files, process output and the PBX. SetUp points the
 * program's globals at the fixture's members and BothUp starts the child and waits until both are
 * registered, so a test calls BothUp before it looks for sound. Session timers and key pacing here
 * move only when the test steps the manual clock, while sound and the child run in real time. Tone
 * checks take samples after a mark and compare the wanted frequency with one that is not played.
 * TearDown undoes the globals before the members they point to are destroyed.
 */
#include "integration/CallFixture.h"

#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QProcessEnvironment>
#include <QRegularExpression>

#include "common/TestEnv.h"
#include "common/ToneDetect.h"
#include "core/UIpkts.h"
#include "core/UnitBtnEvent.h"
#include "core/UnitCommonProc.h"
#include "core/UnitEventSession.h"
#include "core/UnitEventVoice.h"
#include "core/UnitGlobals.h"
#include "core/UnitLogin.h"
#include "core/UnitRegister.h"
#include "core/UnitRegisterTimer.h"
#include "core/UnitSessionTimer.h"
#include "media/UnitGipsVoiceEngineLib.h"
#include "platform/SoundDevice.h"
#include "platform/WavFile.h"
#include "qvrtp/VoiceEngine.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace calltest {

namespace {

constexpr double kSilentHz = 1700; // no one plays it
constexpr double kHeard = 300;     // a tone's strength when it is heard (after the gain control)
const QByteArray kLoopbackMac(6, '\0');

// The settings both stations share: the PBX, a signalling address of their
// own, voice straight between the stations, the newest generation (G.729,
// SRTP), the wrap key.
QList<QPair<QString, QString>> StationSettings(const std::string& pbxAddress, const std::string& address,
                                               const QString& wrapKey)
{
    // One list serves both stations: the child gets it as lines of its ini file, this process
    // through WriteSetting. Only the signalling address differs between the two, so a setting
    // changed here changes at both ends of the call.
    return {
        {"ZAROIPADDRESS", QString::fromStdString(pbxAddress)},
        {"SIGNALPORT", "0"},
        {"SIGNALADDRESS", QString::fromStdString(address)},
        {"NETWORKADAPTER", "lo"},
        {"GETPROTOCOLMSG", ""},
        {"ZAROMACADDRESS", "0A0B0C0D0E0F"},
        {"RESETCOUNT", ""},
        {"ISLASTP5SYSTEM", "TRUE"},
        {"USESTUN", "FALSE"},
        {"REMOTEMODE", "LOCAL"},
        {"AUTOMODE", "FALSE"},
        {"SAMELAN", "TRUE"},
        {"LCDLINE_TYPE", ""},
        {"SRTPWRAPKEY", wrapKey},
        // A fake microphone carries no echo of the speaker: an echo
        // canceller would put the far end's voice into it.
        {"TW_ECHOON", "FALSE"},
        {"TW_NOISEON", "FALSE"},
    };
}

// Two limits must both be passed: a floor against near silence, and a ratio against noise that is
// strong at every frequency. With 100 at the silent frequency a tone of 900 is heard (over 300 and
// over 800); with 120 there it is not, as it would have to pass 960.
bool Heard(double strength, double silent)
{
    return strength > kHeard && strength > 8 * silent;
}

} // namespace

void CallPhone::ShowCallInfo(const CallInfo& call)
{
    calls.push_back(call);
}

void CallPhone::PassCallToCallLog(const QString& key, const QString& number, const QString& type,
                                  const QString& duration, const QString& line)
{
    log.push_back({key, number, type, duration, line});
}

void RecordingList::AddRecList(const QString& owner, const QString& name, const QString& number,
                               const QString& fileName, const QString& path, const QString& coLine)
{
    rows.push_back({owner, name, number, fileName, path, coLine});
}

// ---- the child -------------------------------------------------------------

ChildStation::ChildStation(const std::string& pbxAddress, const std::string& address, double micTone,
                           const QString& wrapKey)
    : m_home(vtest::MakeTempFolder("childhome")),
      m_config(vtest::MakeTempFolder("childconfig")),
      m_runtime(vtest::MakeTempFolder("childruntime")),
      m_speaker(vtest::MakeTempFolder("childspeaker") + "/speaker.wav")
{
    // The XDG rules ask for a runtime folder that only its owner can enter, hence exactly read,
    // write and execute for the owner.
    QFile::setPermissions(m_runtime, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    QByteArray ini = "[IPKTS]\r\n";
    for (const auto& [key, value] : StationSettings(pbxAddress, address, wrapKey))
        ini += key.toLatin1() + '=' + value.toLatin1() + "\r\n";
    vtest::WriteFileBytes(m_home + "/zaro.ini", ini);
    vplat::WavWriter mic;
    const std::vector<int16_t> tone = vtest::SineTone(micTone, 16000);
    mic.Open((m_home + "/mic.wav").toStdString(), 8000, 1);
    mic.Write(tone.data(), tone.size());
    mic.Close();
    // The log-in store of the child: its user id remembered, logging in by
    // itself. Written here with the child's config folder in place.
    QDir().mkpath(m_config + "/vocantra");
    // The store is written by this process but must land in the child's folder, so the variable is
    // switched for these three writes only. If it was unset before, it comes back empty, which the
    // XDG rules treat the same way.
    const QByteArray before = qgetenv("XDG_CONFIG_HOME");
    qputenv("XDG_CONFIG_HOME", m_config.toLocal8Bit());
    AccessLoginStore(false, QStringLiteral("bUserID"), QStringLiteral("TRUE"));
    AccessLoginStore(false, QStringLiteral("UserID"), QStringLiteral("child"));
    AccessLoginStore(false, QStringLiteral("bAutoLogin"), QStringLiteral("TRUE"));
    qputenv("XDG_CONFIG_HOME", before);
}

// Stopping here gives the child its chance to end by itself; QProcess's own destructor would kill
// it outright.
ChildStation::~ChildStation()
{
    Stop();
}

bool ChildStation::Start(const QProcessEnvironment& extra)
{
    // The child inherits the test's environment, then the fixed values go over it, and extra goes
    // last so that a caller can replace any of them.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("QT_QPA_PLATFORM", "offscreen");
    env.insert("XDG_RUNTIME_DIR", m_runtime);
    env.insert("VOCANTRA_HOME", m_home);
    env.insert("XDG_CONFIG_HOME", m_config);
    env.insert("VOCANTRA_AUDIO", "fake");
    env.insert("VOCANTRA_FAKE_AUDIO_DEVICES", "1,1");
    env.insert("VOCANTRA_FAKE_MIC_WAV", m_home + "/mic.wav");
    env.insert("VOCANTRA_FAKE_SPEAKER_WAV", m_speaker);
    env.insert("VOCANTRA_SECRET_BACKEND", "file");
    // Dropped in case the test run itself carries it; extra can still put it back.
    env.remove("VOCANTRA_EXIT_AFTER_SHOW");
    for (const QString& key : extra.keys())
        env.insert(key, extra.value(key));
    m_process.setProcessEnvironment(env);
    // Error output joins standard output, so Output and a reader of the process see both in one
    // stream.
    m_process.setProcessChannelMode(QProcess::MergedChannels);
    m_process.start(vtest::BuildDir() + "/src/vocantra", {});
    // True means only that the process was launched. Whether it has logged in is seen later, at
    // the PBX, by BothUp.
    return m_process.waitForStarted(10000);
}

void ChildStation::Stop()
{
    // Makes a second call harmless: TearDown stops the station and the destructor then comes here
    // again.
    if (m_process.state() == QProcess::NotRunning)
        return;
    // First a request to end, with 10 seconds to follow it, then a forced kill with 5 more, so a
    // hanging child holds the test up for about 15 seconds at most.
    m_process.terminate();
    if (!m_process.waitForFinished(10000)) {
        m_process.kill();
        m_process.waitForFinished(5000);
    }
}

std::vector<int16_t> ChildStation::Speaker(int* rate) const
{
    std::vector<int16_t> pcm;
    vplat::WavInfo info;
    if (!vplat::ReadWavFile(m_speaker.toStdString(), pcm, info))
        pcm.clear();
    // The tap has the format of the first stream on the device: stereo
    // when a tone of the wave mixer played before the call. One channel.
    if (info.channels == 2) {
        // Keeps the first sample of each pair, in place: L0 R0 L1 R1 becomes L0 L1. Reading at 2 *
        // i never falls behind writing at i, so nothing is overwritten before it is used. Marks
        // and rates therefore count single samples whatever the tap's format.
        for (size_t i = 0; i < pcm.size() / 2; ++i)
            pcm[i] = pcm[2 * i];
        pcm.resize(pcm.size() / 2);
    }
    if (rate)
        *rate = info.sampleRate;
    return pcm;
}

QString ChildStation::Output() const
{
    // Reading takes the text out of the process's buffer, so a second call returns only what was
    // printed since. The cast is needed because readAll changes the process object.
    return QString::fromLocal8Bit(const_cast<QProcess&>(m_process).readAll());
}

// ---- the two stations ------------------------------------------------------------

TwoStations::TwoStations() : session(pbx), calls(pbx, session)
{ }

void TwoStations::SetUp()
{
    ASSERT_TRUE(pbx.Ok());
    hereAddress = testpbx::RandomLoopbackAddress();
    // The PBX tells the stations apart by address alone, as both are looked up with the same
    // all-zero MAC; a clash is therefore drawn again.
    do
        childAddress = testpbx::RandomLoopbackAddress();
    while (childAddress == hereAddress || childAddress == pbx.Address());
    // Station ids and numbers before anyone registers: the log-in result
    // carries the number.
    here = session.StationFor(kLoopbackMac, testpbx::ParseAddress(hereAddress));
    child = session.StationFor(kLoopbackMac, testpbx::ParseAddress(childAddress));
    calls.SetNumber(here, "301");
    calls.SetNumber(child, "302");

    InitProgramFolders();
    // The clock is swapped before the timers are re-armed, so that they are set against the manual
    // clock. TearDown repeats the pair in the same order to give them the default clock back.
    vplat::SetDefaultClock(&clock);
    RearmSessionTimers();
    for (const auto& [key, value] : StationSettings(pbx.Address(), hereAddress, wrapKey))
        WriteSetting(key, value);
    // These are globals of the process, so what an earlier test left in them would otherwise show
    // up in this one.
    logintest::ResetSessionState();
    gVoiceChannels = 0;
    gRecording = 0;
    for (CallInfo& e : gCallInfos)
        e = CallInfo{};
    ClearCallerNameCache();

    // The voice engine and the fake devices run in real time, as the child does.
    vplat::SelectSoundBackend("fake");
    vplat::FakeSound::Reset();
    vplat::FakeSound::SetClock(&vplat::RealTime());
    vplat::FakeSound::SetMicrophone(0, vtest::SineTone(kHereTone, 16000), 8000, 1, true);
    qvrtp::VoiceEngine::Options engine;
    engine.clock = &vplat::RealTime();
    ASSERT_TRUE(qvrtp::DefaultEngine().SetOptions(engine));

    InstallVoiceChannelHooks();
    SetVoiceControl(nullptr);
    // The globals borrow members of the fixture and own nothing; TearDown must clear them before
    // the fixture goes.
    gPhoneWindowServices = &phone;
    gContactsServices = &recordings;
    InstallEventProcessor();
    StartBtnEventWorker();
    phone.request = LoginRequest{};
    phone.request.userId = QStringLiteral("here");
    phone.request.password = QStringLiteral("pw");
}

// GoogleTest runs this even when an ASSERT in SetUp failed, and station is null unless BothUp was
// called. The key worker and the session end while the services and the manual clock still stand,
// since they may use them until then; only afterwards are the pointers and the clock taken away.
void TwoStations::TearDown()
{
    if (station)
        station->Stop();
    StopBtnEventWorker();
    ShutdownSession();
    gPhoneWindowServices = nullptr;
    gContactsServices = nullptr;
    gMediaServices = nullptr;
    vplat::SetDefaultClock(nullptr);
    RearmSessionTimers();
    qvrtp::DefaultEngine().SetOptions({});
    vplat::FakeSound::Reset();
}

bool TwoStations::BothUp(const testpbx::CallPbx::Options& options)
{
    calls.SetOptions(options);
    station = std::make_unique<ChildStation>(pbx.Address(), childAddress, kChildTone, wrapKey);
    if (!station->Start())
        return false;
    StartLoginDelay();
    Advance(200);
    // The receive thread opens the queues as it starts; in real time the
    // 300 ms before the first registration cover that.
    if (!WaitFor([] { return gRecvQueue.load() > 0 && gSendQueue.load() > 0; }))
        return false;
    Advance(300);
    // This terminal is judged by its own globals, the child only by what the PBX has learned of
    // it. The voice ports are part of the condition because a call needs them at both ends.
    const bool up = WaitFor(
        [&] {
            return g_bSetCallID.load() && gRegistered && gStationId.load() == here
                && calls.KnowsVoicePorts(here) && calls.KnowsVoicePorts(child);
        },
        30000);
    // Records the failure without leaving the function, so the caller still gets false and decides
    // how to go on.
    if (!up)
        ADD_FAILURE() << "not both up: here acknowledged " << g_bSetCallID.load() << ", registered "
                      << gRegistered << ", station " << std::hex << gStationId.load() << " (" << here
                      << "), voice ports here " << calls.KnowsVoicePorts(here) << ", child "
                      << calls.KnowsVoicePorts(child) << std::dec << ", registrations "
                      << session.Registrations() << "; the child said:\n"
                      << station->Output().toStdString();
    return up;
}

void TwoStations::Advance(int64_t ms)
{
    AdvanceSessionTimers(clock, ms);
}

void TwoStations::PressPacedKey(uint8_t code)
{
    // Counted before the key is sent; taken later, the count might already include this key and
    // the last wait would never end.
    const int before = gBtnEventThread ? gBtnEventThread->Performed() : 0;
    SendKeyEvent(1, code);
    ASSERT_TRUE(gBtnEventThread);
    // The clock may move only once the worker is in its pacing wait. Moved earlier, the wait would
    // start from the later time and nothing would step it to its end.
    ASSERT_TRUE(WaitFor([] { return gBtnEventThread->WaitDueUs() >= 0; }))
        << "the worker waits before the key";
    Advance(kKeyPacingMs + 10);
    ASSERT_TRUE(WaitFor([&] { return gBtnEventThread->Performed() > before && gBtnEventThread->Idle(); }));
}

void TwoStations::Pass(int ms)
{
    // The condition is never true, so the wait always runs its full length.
    vtest::WaitUntil([] { return false; }, std::chrono::milliseconds(ms));
}

bool TwoStations::WaitFor(const std::function<bool()>& pred, int ms)
{
    return vtest::WaitUntil(pred, std::chrono::milliseconds(ms));
}

namespace {
// The last ms of what came after the mark.
std::vector<int16_t> After(const std::vector<int16_t>& pcm, size_t mark, int ms, int rate)
{
    // Nothing after the mark gives an empty result, and the check also keeps the start of the
    // copied range inside the samples.
    if (mark >= pcm.size())
        return {};
    return vtest::LastMs(std::vector<int16_t>(pcm.begin() + long(mark), pcm.end()), ms, rate);
}
} // namespace

double TwoStations::HereHears(double hz, int ms, size_t mark) const
{
    const int rate = vplat::FakeSound::PlayedFormat(0).sampleRate;
    return vtest::ToneStrength(After(vplat::FakeSound::Played(0), mark, ms, rate), hz, rate);
}

double TwoStations::ChildHears(double hz, int ms, size_t mark) const
{
    int rate = 0;
    const std::vector<int16_t> pcm = station ? station->Speaker(&rate) : std::vector<int16_t>{};
    return vtest::ToneStrength(After(pcm, mark, ms, rate), hz, rate);
}

bool TwoStations::HereHearsTone(double hz, size_t mark) const
{
    // At least 200 ms played since the mark: a speaker that stopped keeps
    // its last period or so.
    const size_t rate = size_t(vplat::FakeSound::PlayedFormat(0).sampleRate);
    // A fifth of the rate is 200 ms: at 8000 samples a second and a mark of 4000, at least 5600
    // samples must have been played.
    if (HereMark() < mark + rate / 5)
        return false;
    return Heard(HereHears(hz, 400, mark), HereHears(kSilentHz, 400, mark));
}

bool TwoStations::ChildHearsTone(double hz, size_t mark) const
{
    return Heard(ChildHears(hz, 1000, mark), ChildHears(kSilentHz, 1000, mark));
}

size_t TwoStations::HereMark() const
{
    return vplat::FakeSound::Played(0).size();
}

size_t TwoStations::ChildMark() const
{
    // Zero without a station or before its speaker file can be read, so a mark taken that early
    // lets everything played later count.
    return station ? station->Speaker(nullptr).size() : 0;
}

const CallInfo* TwoStations::LastCallShown() const
{
    // The pointer leads into the vector of recorded calls, so it holds only until the next call
    // view is recorded; copy what must last longer.
    return phone.calls.empty() ? nullptr : &phone.calls.back();
}

bool Hears(const ChildStation& s, double hz, size_t mark)
{
    int rate = 0;
    std::vector<int16_t> pcm = s.Speaker(&rate);
    // Wants a readable file and a full second after the mark: at 8000 samples a second and a mark
    // of 8000, 16000 samples. The same check keeps the erase below within the vector.
    if (rate <= 0 || pcm.size() < mark + size_t(rate))
        return false;
    pcm.erase(pcm.begin(), pcm.begin() + long(mark));
    const std::vector<int16_t> last = vtest::LastMs(pcm, 1000, rate);
    const double tone = vtest::ToneStrength(last, hz, rate);
    const double silent = vtest::ToneStrength(last, 1700, rate);
    return tone > 300 && tone > 8 * silent;
}

QStringList WaitLine(QProcess& program, QStringList& output, const QString& text, int ms)
{
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < ms) {
        // Takes whole lines only; a line still being printed stays in the buffer until its end
        // arrives. Lines behind the matching one stay there too, for the next call.
        while (program.canReadLine()) {
            const QString line = QString::fromUtf8(program.readLine()).trimmed();
            output << line;
            // The words are split at single spaces, so a line "READY 5060" looked for by "READY"
            // gives those two words.
            if (line.startsWith(text))
                return line.split(' ');
        }
        // Waits in short slices so that the time limit is looked at again at least about every 100
        // ms.
        program.waitForReadyRead(100);
    }
    return {};
}

bool LockIsFree(const QString& runtime)
{
    const QStringList locks = QDir(runtime + "/vocantra").entryList({"*.lock"}, QDir::Files | QDir::Hidden);
    if (locks.isEmpty())
        return false; // it ran there: its lock file stays
    for (const QString& name : locks) {
        const int fd
            = ::open(QFile::encodeName(runtime + "/vocantra/" + name).constData(), O_RDWR | O_CLOEXEC);
        if (fd < 0)
            return false;
        // Tries the lock without waiting, so a program that still holds it gives false instead of
        // hanging the test. Closing the descriptor releases the lock just taken, which leaves the
        // folder ready for another start.
        const bool taken = ::flock(fd, LOCK_EX | LOCK_NB) == 0;
        ::close(fd);
        if (!taken)
            return false;
    }
    return true;
}

QStringList Leftovers(const QString& folder)
{
    // A dot, a name, another dot and exactly six letters or digits: ".zaro.ini.a1B2c3" matches,
    // "zaro.ini" does not.
    static const QRegularExpression temp(QStringLiteral("^\\..+\\.[A-Za-z0-9]{6}$"));
    QStringList found;
    // Hidden is needed for names that start with a dot, and System because Qt lists sockets there
    // and not among plain files.
    QDirIterator it(folder, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        it.next();
        const QFileInfo f = it.fileInfo();
        if (temp.match(f.fileName()).hasMatch() || f.fileName().endsWith(QLatin1String(".sock")))
            found << f.filePath();
    }
    return found;
}

} // namespace calltest
