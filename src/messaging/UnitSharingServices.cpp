/*
 * Routes sharing calls made through the global gSharingServices pointer to the sharing bar and the
 * viewer window. Each call looks at the window's pointer at that moment and does nothing when it
 * is null, so a caller need not know whether the window exists.
 */
#include "messaging/UnitSharingServices.h"

#include "core/Services.h"
#include "core/Udebug.h"
#include "messaging/UnitSharingMaster.h"
#include "messaging/UnitSharingRemote.h"

namespace {

class TSharingServices final : public SharingServices {
public:
    void StartSharing(int destination, const QString& address, const QString& peer, int port) override
    {
        if (FormSharingMaster)
            FormSharingMaster->StartSharing(destination, address, peer, port);
    }
    void StopSharing(int destination) override
    {
        if (FormSharingMaster)
            FormSharingMaster->StopSharing(destination);
    }
    void StartRelayedSending() override
    {
        if (FormSharingMaster)
            FormSharingMaster->StartRelayedSending();
    }
    bool SharingBarVisible() const override { return FormSharingMaster && FormSharingMaster->isVisible(); }
    void ConnectViewer(const QString& address, int port) override
    {
        if (FormSharingRemote)
            FormSharingRemote->ConnectRemote(address, port);
    }
    void DisconnectViewer() override
    {
        if (FormSharingRemote)
            FormSharingRemote->DisconnectRemote();
    }
};

} // namespace

void InstallSharingServices()
{
    static TSharingServices services;
    // A repeated call changes nothing: the static object is built once, and the same address is
    // stored again.
    gSharingServices = &services;
}
