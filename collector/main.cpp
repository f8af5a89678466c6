// quillmast-collector: the fleet polled around the clock, without a window.
#include "Collector.h"
#include "CollectorLog.h"
#include "CollectorOptions.h"

#include <History.h>
#include <LogCategories.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QSettings>
#include <QSocketNotifier>
#include <QStandardPaths>
#include <QSysInfo>
#include <QTemporaryDir>

#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <memory>
#include <thread>
#include <unistd.h>

using namespace VelkorGUI;

namespace {

constexpr const char *kAppName = "quillmast-collector";
// A stop that has not finished by then ends the process all the same.
constexpr auto kShutdownLimit = std::chrono::milliseconds(4500);

int signalPipe[2] = {-1, -1};

void onSignal(int)
{
    const char byte = 1;
    [[maybe_unused]] const auto written = ::write(signalPipe[1], &byte, 1);
}

int usageError(const QString &message)
{
    std::fprintf(stderr, "quillmast-collector: %s\n", qPrintable(message));
    return kCollectorUsageExit;
}

// The desktop's own library: the settings file of the "Quillmast" application.
QString desktopLibrary()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) +
           QStringLiteral("/Quillmast/Quilm.ini");
}

QString runtimeBase()
{
    for (const char *name : {"RUNTIME_DIRECTORY", "XDG_RUNTIME_DIR"}) {
        const QString folder = QString::fromLocal8Bit(qgetenv(name)).section(QLatin1Char(':'), 0, 0);
        if (!folder.isEmpty() && QDir(folder).exists())
            return folder;
    }
    return QDir::tempPath();
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QString::fromLatin1(kAppName));
    // A credential file handed over by systemd is libpq's password file unless one is named.
    if (qEnvironmentVariableIsEmpty("PGPASSFILE")) {
        const QString credentials = QString::fromLocal8Bit(qgetenv("CREDENTIALS_DIRECTORY"));
        if (!credentials.isEmpty() && QFile::exists(credentials + QStringLiteral("/pgpass")))
            qputenv("PGPASSFILE", QFile::encodeName(credentials + QStringLiteral("/pgpass")));
    }
    const auto options =
        parseCollectorOptions(QCoreApplication::arguments(), desktopLibrary(),
                              QStringLiteral("sqlite:") + History::defaultPath(), QSysInfo::machineHostName());
    if (!options)
        return usageError(options.error());
    if (options->help) {
        std::printf("%s\n", qPrintable(collectorUsage()));
        return 0;
    }
    CollectorOptions settings = *options;
    if (settings.database.kind == HistoryDatabase::Kind::Sqlite && settings.database.sqlitePath.isEmpty())
        settings.database.sqlitePath = History::defaultPath();

    // The library is read, never written: the backend works on a private copy, which
    // also takes what the sessions learn (last values, keys) without touching the original.
    QFile library(settings.library);
    if (!library.open(QIODevice::ReadOnly))
        return usageError(
            QStringLiteral("cannot read the library %1: %2").arg(settings.library, library.errorString()));
    const QByteArray contents = library.readAll();
    library.close();
    QTemporaryDir runtime(runtimeBase() + QStringLiteral("/quillmast-collector-XXXXXX"));
    if (!runtime.isValid())
        return usageError(
            QStringLiteral("cannot make a private folder for the library: %1").arg(runtime.errorString()));
    const QString configFolder = runtime.filePath(QString::fromLatin1(kAppName));
    QDir().mkpath(configFolder);
    const QString copy = configFolder + QStringLiteral("/Quilm.ini");
    {
        QFile out(copy);
        if (!out.open(QIODevice::WriteOnly) || out.write(contents) != contents.size())
            return usageError(QStringLiteral("cannot copy the library: %1").arg(out.errorString()));
        out.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    }
    {
        QSettings check(copy, QSettings::IniFormat);
        if (check.status() != QSettings::NoError)
            return usageError(QStringLiteral("the library %1 is not a settings file").arg(settings.library));
    }
    // The backend finds its settings file in the configuration folder: the copy's.
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(runtime.path()));

    CollectorLog::install();

    if (::pipe2(signalPipe, O_CLOEXEC | O_NONBLOCK) != 0)
        return usageError(QStringLiteral("cannot watch for signals"));
    struct sigaction action {};
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    sigaction(SIGTERM, &action, nullptr);
    sigaction(SIGINT, &action, nullptr);

    auto collector = std::make_unique<Collector>(settings, QStringLiteral("/Quilm.ini"));
    QSocketNotifier signalWatch(signalPipe[0], QSocketNotifier::Read);
    QObject::connect(&signalWatch, &QSocketNotifier::activated, &app, [&] {
        char bytes[16];
        [[maybe_unused]] const auto read = ::read(signalPipe[0], bytes, sizeof(bytes));
        signalWatch.setEnabled(false);
        qCInfo(lcMgr) << "Stopping on a signal";
        // The last resort: a stop that hangs must not outlive the service manager's patience.
        std::thread([] {
            std::this_thread::sleep_for(kShutdownLimit);
            std::fprintf(stderr, "[WARN]: stop took too long; exiting\n");
            std::fflush(stderr);
            ::_exit(0);
        }).detach();
        collector->stop();
        QCoreApplication::exit(0);
    });
    collector->start();
    const int code = QCoreApplication::exec();
    collector.reset();
    return code;
}
