#include "core/UnitConnectionMode.h"

#include "core/SettingKeys.h"
#include "core/Udebug.h"
#include "core/UnitCommonProc.h"
#include "core/UnitGlobals.h"
#include "sigtrel/Sigtrel.h"

namespace {

// The settings are read at every call, so a change counts from the next one.
bool ManualMode()
{
    return ReadSetting(ipkts::AUTOMODE) == QLatin1String("FALSE");
}

bool SameUnderMask(uint32_t a, uint32_t b, uint32_t mask)
{
    return (a & mask) == (b & mask);
}

// Manual mode: the user says the terminal is local and not in the PBX's LAN.
bool ManualDirect()
{
    return gSystemAddr != 0 && ReadSetting(ipkts::REMOTEMODE) == QLatin1String("LOCAL")
        && ReadSetting(ipkts::SAMELAN) != QLatin1String("TRUE");
}

bool RemoteWithSystem()
{
    return gSystemAddr != 0 && ReadSetting(ipkts::REMOTEMODE) == QLatin1String("REMOTE");
}

void Tell(bool on)
{
    if (on) {
        dllRegSystemAddr(gSystemAddr, gSubnetMask);
        dllKTSProtEnableDirectSendToZARO(1);
    } else {
        dllRegSystemAddr(0, 0);
        dllKTSProtEnableDirectSendToZARO(0);
    }
}

} // namespace

void ApplyConnectionMode()
{
    if (ManualMode()) {
        Tell(ManualDirect());
        return;
    }
    if (RemoteWithSystem()) {
        Tell(false);
        return;
    }
    Tell(SameUnderMask(gLocalIp, gZaroIp, gSubnetMask) || SameUnderMask(gLocalIp, gSystemAddr, gSubnetMask));
}

bool IsDirectSendMode(uint32_t peer)
{
    if (ManualMode())
        return ManualDirect();
    if (RemoteWithSystem())
        return false;
    return SameUnderMask(gSystemAddr, peer, gSubnetMask);
}
