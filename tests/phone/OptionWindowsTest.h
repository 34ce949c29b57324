// What the tests of the option windows share: fresh program folders with
// the language file, the phone services replaced by a recorder of message
// boxes that answers modal questions from a script, and clicks on skinned
// buttons the way the mouse makes them.
#pragma once
#include <QApplication>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

#include <deque>
#include <functional>
#include <vector>

#include "common/TestEnv.h"
#include "core/Services.h"
#include "core/UnitCommonProc.h"
#include "core/UnitGlobals.h"
#include "core/UnitLanguage.h"
#include "platform/SecretStore.h"
#include "ui/zwImageBtn.h"
#include "ui/zwToolbarBtn.h"

namespace optiontest {

class RecordingBoxes : public PhoneWindowServices {
public:
    int ExecuteMessageDlg(const QString& caption, const QString& text, int, bool modal, int buttons,
                          int kind) override
    {
        boxes.push_back({caption, text, kind, modal, buttons});
        if (!modal)
            return 0;
        if (answers.empty())
            return 2;
        const int a = answers.front();
        answers.pop_front();
        return a;
    }
    void ShowNetConnection() override { ++netConnectionShown; }

    struct Box {
        QString caption;
        QString text;
        int kind;
        bool modal;
        int buttons;
    };
    std::vector<Box> boxes;
    // Answers of the modal boxes, in turn (none left: 2, Cancel).
    std::deque<int> answers;
    int netConnectionShown = 0;

    bool Shown(const char* textKey) const
    {
        for (const Box& b : boxes)
            if (b.text == GetText(textKey))
                return true;
        return false;
    }
};

// Fresh folders and texts for each test; the boxes recorder installed.
class OptionWindows : public ::testing::Test {
protected:
    static void SetUpTestSuite() { LoadLanguageFileFrom(vtest::SourceDir() + "/resources/Language.txt"); }
    void SetUp() override
    {
        folders = std::make_unique<vtest::FreshProgramFolders>("opt");
        qputenv("VOCANTRA_SECRET_BACKEND", "file");
        vplat::ForgetSecretKeys();
        gAppFolder = folders->Home();
        InitProgramFolders();
        gClosing = false;
        saved = gPhoneWindowServices;
        gPhoneWindowServices = &phone;
    }
    void TearDown() override
    {
        gPhoneWindowServices = saved;
        gAppFolder.clear();
        qunsetenv("VOCANTRA_SECRET_BACKEND");
        vplat::ForgetSecretKeys();
        folders.reset();
    }

    std::unique_ptr<vtest::FreshProgramFolders> folders;
    RecordingBoxes phone;
    PhoneWindowServices* saved = nullptr;
};

// A click on a captioned skinned button where the mouse makes it.
inline void Click(TzwToolbarBtn* b)
{
    QTest::mouseClick(b->CaptionChild, Qt::LeftButton);
}
inline void Click(TzwImageBtn* b)
{
    QTest::mouseClick(b, Qt::LeftButton);
}

// Runs act once the modal dialog the next step opens is up.
inline void WhenModal(std::function<void()> act)
{
    QTimer::singleShot(0, qApp, [act] { act(); });
}

} // namespace optiontest
