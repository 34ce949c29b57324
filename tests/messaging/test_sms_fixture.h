// What the SMS windows' tests share: fresh program folders with the
// language file, the real protocol library towards the test PBX (so each
// request is checked as the PBX receives it), the message boxes recorded
// instead of shown, the program clock on a manual clock, and renders saved
// into the build tree.
#pragma once
#include <gtest/gtest.h>

#include <QDir>
#include <QImage>
#include <QWidget>
#include <memory>
#include <optional>
#include <vector>

#include "common/TestEnv.h"
#include "core/PbxLink.h"
#include "core/Services.h"
#include "core/UIpktsCore.h"
#include "core/UnitCommonProc.h"
#include "core/UnitEventSession.h"
#include "core/UnitGlobals.h"
#include "core/UnitLanguage.h"
#include "core/UnitRegister.h"
#include "core/UnitRequests.h"
#include "core/UnitSessionTimer.h"
#include "pbx/TestPbx.h"
#include "platform/Clock.h"

namespace smstest {

constexpr uint32_t kStation = 0x105;

class Boxes : public PhoneWindowServices {
public:
    int ExecuteMessageDlg(const QString&, const QString& text, int action, bool modal, int, int kind) override
    {
        shown.push_back({text, action, modal, kind});
        return 0;
    }
    bool MessageBoxOpen(const QString& text) override
    {
        for (const Box& b : shown)
            if (b.text == text && b.open)
                return true;
        return false;
    }
    struct Box {
        QString text;
        int action = 0;
        bool modal = false;
        int kind = 0;
        bool open = true;
    };
    int Count(const QString& text) const
    {
        int n = 0;
        for (const Box& b : shown)
            n += b.text == text;
        return n;
    }
    std::vector<Box> shown;
};

class SmsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        folders = std::make_unique<vtest::FreshProgramFolders>("sms");
        gAppFolder.clear();
        InitProgramFolders();
        ASSERT_TRUE(LoadLanguageFileFrom(vtest::SourceDir() + "/resources/Language.txt"));
        gLanguageMode = 1;
        ASSERT_TRUE(link.Ok());
        gStationId.store(kStation);
        gLinkByte.store(0);
        gEchoTag.store(0);
        gAppendStationIdIE.store(false);
        gSystemType = 7;
        gMyNumber = QStringLiteral("2005");
        gPhoneWindowServices = &boxes;
        vplat::SetDefaultClock(&clock);
        RearmSessionTimers();
    }
    void TearDown() override
    {
        gPhoneWindowServices = nullptr;
        gMessagingServices = nullptr;
        gStationId.store(kNoStationId);
        vplat::SetDefaultClock(nullptr);
        RearmSessionTimers();
        gAppFolder.clear();
    }
    std::optional<testpbx::Message> Next() { return pbx.Next(std::chrono::milliseconds(1000)); }
    // The request sent nothing: a marker request is the next message.
    bool NothingSent()
    {
        SendVideoStop();
        const auto m = Next();
        return m && m->type == 66 && m->area.isEmpty();
    }
    void Advance(int64_t ms) { AdvanceSessionTimers(clock, ms); }
    static void SaveRender(QWidget* w, const QString& name)
    {
        const QImage img = w->grab().toImage();
        const QString dir = vtest::BuildDir() + QStringLiteral("/renders");
        QDir().mkpath(dir);
        EXPECT_TRUE(img.save(dir + QLatin1Char('/') + name + QStringLiteral(".png")));
    }

    std::unique_ptr<vtest::FreshProgramFolders> folders;
    testpbx::TestPbx pbx;
    reqtest::PbxLink link{pbx};
    Boxes boxes;
    vplat::ManualClock clock{1000000};
};

} // namespace smstest
