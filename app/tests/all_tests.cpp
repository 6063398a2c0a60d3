#include "app_tests.hpp"

std::vector<std::unique_ptr<QObject>> AllAppTests()
{
    std::vector<std::unique_ptr<QObject>> tests;
    if (qgetenv("KELVARO_APP_TESTS") == "exit-timing") {
        tests.push_back(MakeExitTimingTest());
        return tests;
    }
    // The whole-run tests alone, so that one of them can be named on the
    // command line (scripts/bench does).
    if (qgetenv("KELVARO_APP_TESTS") == "runs") {
        tests.push_back(MakeRunTest());
        return tests;
    }
    tests.push_back(MakeVersionTest());
    tests.push_back(MakeGaugeTest());
    tests.push_back(MakeDialogTest());
    tests.push_back(MakeWindowTest());
    tests.push_back(MakeRunTest());
    tests.push_back(MakeCheckReportTest());
    tests.push_back(MakeCommandsTest());
    tests.push_back(MakeRestoreTest());
    tests.push_back(MakeMenuBarTest());
    tests.push_back(MakeRunFeedbackTest());
    return tests;
}
