#pragma once
// The window's test classes, each in a file of its own.

#include <QObject>
#include <QSettings>
#include <QString>
#include <memory>
#include <vector>

std::vector<std::unique_ptr<QObject>> AllAppTests();

std::unique_ptr<QObject> MakeVersionTest();
std::unique_ptr<QObject> MakeGaugeTest();
std::unique_ptr<QObject> MakeDialogTest();
std::unique_ptr<QObject> MakeWindowTest();
std::unique_ptr<QObject> MakeRunTest();
std::unique_ptr<QObject> MakeCheckReportTest();
std::unique_ptr<QObject> MakeCommandsTest();
std::unique_ptr<QObject> MakeRestoreTest();
std::unique_ptr<QObject> MakeMenuBarTest();
std::unique_ptr<QObject> MakeRunFeedbackTest();
// Long real-time runs, a test of their own: chosen with KELVARO_APP_TESTS=exit-timing.
std::unique_ptr<QObject> MakeExitTimingTest();

// The settings file the window reads and writes in the tests, emptied.
inline QString FreshSettings()
{
    QSettings settings;
    settings.clear();
    settings.sync();
    return settings.fileName();
}
