// Connection mode: whether the protocol library may send straight to the
// PBX interface module in the system's subnet, and whether a voice channel
// sends through the send relay.
#pragma once
#include <cstdint>

// Tells the library the mode (system address and mask, direct sending on or
// off). Called once per registration by the event processor.
void ApplyConnectionMode();
// True when a channel sending to peer (host order) must use the send relay.
bool IsDirectSendMode(uint32_t peer);
