// The real protocol library open towards the test PBX for the tests of the
// requests: the local side on the loopback adapter at any free port, the
// send queue open and the PBX's address as the destination of every
// request. Closed again when the object goes.
#pragma once
#include <gtest/gtest.h>

#include "core/UIpkts.h"
#include "core/UnitGlobals.h"
#include "pbx/TestPbx.h"
#include "sigtrel/Sigtrel.h"

namespace reqtest {

class PbxLink {
public:
    explicit PbxLink(const testpbx::TestPbx& pbx)
    {
        sigtrel::Config cfg;
        cfg.sigPort = 0;
        sigtrel::Configure(cfg);
        dllForceNetAdapterName("lo");
        m_ok = pbx.Ok() && dllKTSProtInitializeEx(3) == 0;
        gSendQueue.store(dllMsgQOpen(4, 2, 0));
        gZaroIpText = QString::fromStdString(pbx.Address());
    }
    ~PbxLink()
    {
        dllMsgQClose(gSendQueue.exchange(0));
        dllKTSProtTerminate();
    }
    PbxLink(const PbxLink&) = delete;
    PbxLink& operator=(const PbxLink&) = delete;
    bool Ok() const { return m_ok; }

private:
    bool m_ok = false;
};

} // namespace reqtest
