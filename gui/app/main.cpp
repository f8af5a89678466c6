#include "AppLog.h"
#include "Application.h"

#include <KeyringKey.h>
#include <Velkor/Logger.h>

#include <QApplication>
#include <QFile>

#include <memory>

int main(int argc, char *argv[])
{
    auto app = std::make_unique<QApplication>(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Quillmast"));
    QApplication::setApplicationDisplayName(QStringLiteral("Quillmast"));
    QApplication::setDesktopFileName(QStringLiteral(QM_APP_ID));

    VelkorGUI::AppLog::openDailyLog();
    VelkorGUI::AppLog::install();
    // The device client's own log files go beside the application log.
    Velkor::Logger::instance().setLogDirectory(
        (VelkorGUI::AppLog::logDirectory() + QStringLiteral("/core")).toStdString());

    QFile styleSheet(QStringLiteral(":/resources/main.qss"));
    if (styleSheet.open(QIODevice::ReadOnly))
        app->setStyleSheet(QString::fromLatin1(styleSheet.readAll()));

    // The radio passwords are sealed under a key kept in the desktop's keyring.
    VelkorGUI::KeyringKey::setSystemKeyringEnabled(true);

    auto window = std::make_unique<VelkorGUI::Application>();
    window->show();
    const int exitCode = app->exec();

    window->hide();
    window.reset();
    app.reset();
    return exitCode;
}
