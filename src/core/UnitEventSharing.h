// The event processor's window-sharing messages (types 89, 91, 92, 93):
// the connect data the PBX hands out for each of the two destinations, the
// disconnects and the start of relayed sending. The element values are
// kept in the sharing state below; the sharing bar and the viewer do the
// work (SharingServices). Without them installed each message is traced
// and dropped.
//
// Elements: 93 the port (2 bytes, big-endian), 26 the destination (1 or
// 2) and the role (2: this station shares), 2 the IPv4 address (4 bytes),
// 31 the peer station (BCD).
//
// Threads: UI thread only, inside the event processor.
#pragma once
#include <QString>
#include <cstdint>

// Sharing state shared by the terminal and the two sharing windows.
// gSharingDirect: 1 direct between the stations (type 92), 0 through the
// PBX's relay (89, 93). gSharingPeers: slot 0 the destination this viewer
// connects for ("1", "2", empty when direct), slots 1 and 2 the peer of each
// destination. gSharingAddresses: dotted address of destinations 1 and 2.
// gSharingVoicePeer: the voice channel's far end (host order), the sharer
// a viewer accepts when the PBX named no sharing address.
extern uint8_t gSharingDirect;
extern QString gSharingPeers[3];
extern QString gSharingAddresses[2];
extern uint32_t gSharingVoicePeer;

void HandleSharingConnect(const uint8_t* msg, int areaLength);       // 89
void HandleSharingDisconnect(const uint8_t* msg, int areaLength);    // 91
void HandleSharingDirectConnect(const uint8_t* msg, int areaLength); // 92
void HandleSharingStartSending(const uint8_t* msg, int areaLength);  // 93

void InstallSharingHandlers();
