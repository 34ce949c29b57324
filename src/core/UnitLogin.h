// Log-in and log-out: the log-in delay timer that prepares the protocol
// library (and, through the media services, the voice engine and the send
// relay) on the first log-in of a run and then starts the registration;
// the log-out; the forced log-out when the PBX reports the user logged in
// elsewhere; and the teardown at exit, which never leaves a thread behind.
#pragma once
#include <QString>
#include <atomic>
#include <cstdint>

class TSessionTimer;

// The next log-in must choose the receive mode (set at start and log-out).
extern bool gSessionInitNeeded;
// Network adapter of the log-in ("Windows Default Adapter" when none).
extern QString gLoginAdapterName;
// PBX address for which a routing-table entry was added at log-in.
extern QString gRoutedZaroAddress;
// The clock shows 12 hours (the locale's time format has no "H").
extern bool gUse12HourClock;
// 2 once the H.263 encoders and decoders of video channels 0 and 1 are
// initialised (the first log-in of a run; read by the video send path).
extern std::atomic<uint8_t> gH263State;

TSessionTimer* LogInDelayTimer();
TSessionTimer* ForceLogOutDelayTimer();

// The Login button: starts the 200 ms log-in delay.
void StartLoginDelay();
void TimerLogInDelayTimer();
void StartLogin(bool initNeeded, const QString& userId, const QString& password, const QString& number);
// The wave mixer, and once a run the video channels (bound to the
// station's address) and the H.263 coders.
void InitSessionMedia();
void InitReceiveModeAndAudio();
// Ends the registration (every step runs; a failing one is traced).
void Logout();
// The log-out label and menu: log-out, then the log-in page.
void LogOutAction();
void TimerForceLogOutDelayTimer();
// Teardown at exit, in every state.
void ShutdownSession();

// The main window's title after a log-in result, and the station label.
void ShowLoginResult(bool success, const QString& number, int reason);
void ShowStationLabel(const QString& text, bool isStatus);

// The set PBX address ("ZAROIPADDRESS") is malformed: not empty, and not a
// dotted IPv4 address.
bool PbxAddressSettingMalformed();
// A PBX address text the program uses: three dots between non-empty parts,
// four decimal parts that read alike everywhere, and not the broadcast
// address (a registration there would send the password to everyone).
bool PbxAddressTextValid(const QString& text);

// The host route to the PBX (gZaroIpText) through the adapter in use when
// the PBX lies outside that adapter's subnet: a route kept for another
// address (gRoutedZaroAddress) is removed first. Errors of the route calls
// are traced and ignored. Used at log-in and by the connection dialog.
void AddPbxRoute();
