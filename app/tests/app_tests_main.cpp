// Runs every window test on the offscreen platform, with settings in a
// scratch folder so that the user's own are never touched.

#include <QApplication>
#include <QFile>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>

#include "app_tests.hpp"

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QCoreApplication::setOrganizationName(QStringLiteral("WEDRA"));
    QCoreApplication::setApplicationName(QStringLiteral("Kelvaro"));
    QApplication app(argc, argv);
    QTemporaryDir scratch;
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, scratch.path());
    // A first start backs up: the backups go to the scratch folder too.
    qputenv("XDG_DATA_HOME", QFile::encodeName(scratch.filePath(QStringLiteral("data"))));

    int failed = 0;
    for (auto& test : AllAppTests()) failed += QTest::qExec(test.get(), argc, argv);
    return failed == 0 ? 0 : 1;
}
