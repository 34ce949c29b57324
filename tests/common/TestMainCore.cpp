// Test entry of the platform layer: a core application (no widgets, no
// display), every program folder pointed at a fresh temporary folder.
#include <QCoreApplication>
#include <gtest/gtest.h>

#include "common/TestEnv.h"

int main(int argc, char** argv)
{
    vtest::PrepareProcessFolders();
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
