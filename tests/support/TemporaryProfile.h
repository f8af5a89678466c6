#pragma once

#include <QTemporaryDir>
#include <QtTest>

namespace qmtest {

// Runs a Qt Test class with the application named as in production and its
// configuration and data folders in a temporary directory, never the real profile.
template <typename Application, typename Test> int runInTemporaryProfile(int argc, char **argv)
{
    QTemporaryDir config;
    qputenv("XDG_CONFIG_HOME", config.path().toUtf8());
    qputenv("XDG_DATA_HOME", (config.path() + QStringLiteral("/data")).toUtf8());
    Application app(argc, argv);
    Application::setApplicationName(QStringLiteral("Quillmast"));
    Test test;
    return QTest::qExec(&test, argc, argv);
}

} // namespace qmtest
