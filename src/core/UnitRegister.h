// Registration with the PBX: the registration request and the other small
// messages of that conversation (terminal information, keep-alive reply,
// address change, log-out notice), and the system information that the
// registration acknowledgement carries.
#pragma once
#include <QString>
#include <cstdint>

// PBX system type (1, 4, 5, 6 or 7) and version text (at most 21 characters).
extern uint8_t gSystemType;
extern QString gSystemVersion;
// The PBX belongs to the newer generation ("ISLASTP5SYSTEM").
extern bool gLastP5System;
// Result of the last STUN test, sent in the registration (host order).
extern uint32_t gStunMappedIp;
extern uint16_t gStunMappedPort;
extern uint8_t gStunPeerNat;
// The number asked for at log-in ("Register Number").
extern QString gDesiredNumber;
// SRTP switched off by the user (the key-event entry switches it).
extern bool gSrtpDisabled;

// Element area of the registration request (exposed for tests).
int BuildRegistrationBody(uint8_t (&area)[251]);
// Element area of the terminal information. The voice ports come from the
// media services (0 without them), the video ports from the protocol
// library's video channels once the log-in has set them up (0 before).
int BuildTerminalInfoBody(uint8_t (&area)[251]);

void SendRegistration();
void SendTerminalInfo();
void SendKeepAliveReply();
void SendAddressChange(const QString& newAddress);
void SendLogoutNotice();

// Element 0x24 of the area becomes the PBX address (gZaroIp, gZaroIpText,
// "ZAROIPADDRESS"); at most 251 bytes are walked.
void ApplyNewZaroAddress(int areaLength, const uint8_t* area);
// The system information of an acknowledgement (at most 501 bytes).
void ApplySystemInfo(int areaLength, const uint8_t* area);
// Decides the newer generation and adapts the windows to gSystemType.
void AdaptToSystemType();

// True when the acknowledgement area names (element 0x02) another local
// address than ours.
bool AcknowledgementForOtherAddress(int areaLength, const uint8_t* area);
