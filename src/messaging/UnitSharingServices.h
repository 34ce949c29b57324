// The sharing windows' side of the terminal's sharing services: the
// terminal's types 89 to 93 reach the sharing bar and the viewer through
// it. Installed by whichever of the two windows is made first.
//
// Threads: UI thread only.
#pragma once

void InstallSharingServices();
