// The event display of messages and conferences: what the PBX reports
// about the station's messages, requests and conferences, shown to the
// user through the message box and the windows' services. The event
// processor calls these with the values it took from the messages.
//
// UI thread.
#pragma once

// The PBX's answer to a password change: "password_change_ok" as
// information or "password_change_failed" as an error.
void ShowPasswordChangeResult(bool success);
