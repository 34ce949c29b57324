// Test entry of the Qt-free layers (protocol library, voice engine): no Qt
// application object, so nothing in them can lean on an event loop.
#include <gtest/gtest.h>

#include "common/TestEnv.h"

int main(int argc, char** argv)
{
    vtest::PrepareProcessFolders();
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
