// The main of every test binary, compiled once for each kind of binary: which application it
// makes first (KORVAT_TEST_APPLICATION) and whether it needs a sealed network (korvat_test_main
// in tests/CMakeLists.txt).

#include <gtest/gtest.h>

#if KORVAT_TEST_APPLICATION == 2
#include <QApplication>
#elif KORVAT_TEST_APPLICATION == 1
#include <QCoreApplication>
#endif

#ifdef KORVAT_NEEDS_SEALED_NETWORK
#include <cstring>

#include "support/SealedNetwork.h"

namespace {

// CTest asks every binary for its list of tests while building, outside any namespace of ours;
// listing runs no test, so it needs no sealed network.
bool OnlyListsTests(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--gtest_list_tests") == 0) return true;
    }
    return false;
}

}  // namespace
#endif

int main(int argc, char** argv) {
#ifdef KORVAT_NEEDS_SEALED_NETWORK
    if (!OnlyListsTests(argc, argv)) korvat::testing::RequireSealedNetwork(argv[0]);
#endif
#if KORVAT_TEST_APPLICATION == 2
    // The suite runs headless; a test that needs a real display sets its own platform.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
#elif KORVAT_TEST_APPLICATION == 1
    QCoreApplication application(argc, argv);
#endif
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
