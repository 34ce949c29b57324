// Test entry: a QApplication on the offscreen platform (unless the caller
// chose another, e.g. xcb under Xvfb), with every program folder pointed at a
// fresh temporary folder so no test touches the user's files.
#include <QApplication>
#include <QTemporaryDir>
#include <cstdlib>
#include <gtest/gtest.h>

#include "common/TestEnv.h"

int main(int argc, char** argv)
{
    if (!std::getenv("QT_QPA_PLATFORM"))
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
    // The windows' tests play their tones and rings on the fake sound
    // devices: a build machine has no sound card, and a missing one is a
    // message box at every log-in.
    if (!std::getenv("VOCANTRA_AUDIO"))
        setenv("VOCANTRA_AUDIO", "fake", 1);
    vtest::PrepareProcessFolders();
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
