// How late the GUI thread runs while the settings page exports a large log folder.
//   logexport_bench [--megabytes 200] [--files 20] [--sync | --idle SECONDS]
// Fills a temporary profile's log folder with log-like text, clicks "Export logs" and
// samples a 5 ms timer on the GUI thread until the export reports back. --sync packs
// the same files on the GUI thread instead, as the export did before it moved to a
// thread of its own. --idle only samples the timer for that long: the machine's own
// lateness to compare with.
#include "LatenessProbe.h"

#include <AppLog.h>
#include <LogExport.h>
#include <SettingsPanel.h>
#include <UserPrompts.h>

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QPushButton>
#include <QRandomGenerator>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <vector>

using namespace VelkorGUI;

namespace {


struct QuietPrompts : UserPrompts {
    QString target;
    void warning(QWidget *, const QString &, const QString &text) override
    {
        std::printf("warning: %s\n", qPrintable(text));
    }
    void information(QWidget *, const QString &, const QString &) override {}
    bool confirm(QWidget *, const QString &, const QString &, const QString &) override { return true; }
    QString saveFileName(QWidget *, const QString &, const QString &, const QString &, const QString &) override
    {
        return target;
    }
};

// Lines as the application log writes them: time, category, a host and a message.
void writeLogs(const QString &directory, int files, qint64 bytesEach)
{
    QDir().mkpath(directory);
    QRandomGenerator random(7);
    for (int f = 0; f < files; ++f) {
        QFile file(QStringLiteral("%1/Quilm_2026-11-%2.txt").arg(directory).arg(f + 1, 2, 10, QLatin1Char('0')));
        if (!file.open(QIODevice::WriteOnly))
            qFatal("cannot write %s", qPrintable(file.fileName()));
        qint64 written = 0;
        while (written < bytesEach) {
            const QByteArray line = QStringLiteral("2026-11-%1 %2:%3:%4.%5 W velkor.gui.ui: 127.0.%6.%7 - request %8 "
                                                   "took %9 ms, status %10\n")
                                        .arg(f + 1, 2, 10, QLatin1Char('0'))
                                        .arg(random.bounded(24), 2, 10, QLatin1Char('0'))
                                        .arg(random.bounded(60), 2, 10, QLatin1Char('0'))
                                        .arg(random.bounded(60), 2, 10, QLatin1Char('0'))
                                        .arg(random.bounded(1000), 3, 10, QLatin1Char('0'))
                                        .arg(random.bounded(256))
                                        .arg(random.bounded(256))
                                        .arg(random.bounded(16))
                                        .arg(random.bounded(5000))
                                        .arg(random.bounded(3))
                                        .toUtf8();
            file.write(line);
            written += line.size();
        }
    }
}

} // namespace

int main(int argc, char **argv)
{
    QTemporaryDir profile;
    qputenv("XDG_CONFIG_HOME", profile.path().toUtf8());
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Quillmast"));

    int megabytes = 200, files = 20;
    bool sync = false;
    double idleSeconds = 0;
    const QStringList args = app.arguments();
    for (int i = 1; i < args.size(); ++i) {
        if (args[i] == "--megabytes" && i + 1 < args.size())
            megabytes = args[++i].toInt();
        else if (args[i] == "--files" && i + 1 < args.size())
            files = args[++i].toInt();
        else if (args[i] == "--sync")
            sync = true;
        else if (args[i] == "--idle" && i + 1 < args.size())
            idleSeconds = args[++i].toDouble();
    }

    if (idleSeconds > 0) {
        LatenessProbe probe;
        probe.start();
        QElapsedTimer idle;
        idle.start();
        while (idle.elapsed() < qint64(idleSeconds * 1000))
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
        probe.stop();
        std::printf("idle GUI lateness over %zu ticks: p50 %.2f ms, p99 %.2f ms, max %.2f ms\n", probe.samples.size(),
                    probe.percentile(0.50), probe.percentile(0.99), probe.percentile(1.0));
        return 0;
    }

    writeLogs(AppLog::logDirectory(), files, qint64(megabytes) * 1024 * 1024 / files);
    QTemporaryDir target;
    const QString archive = target.filePath(QStringLiteral("logs.zip"));

    SettingsPanel panel;
    auto prompts = std::make_unique<QuietPrompts>();
    prompts->target = archive;
    panel.setPrompts(std::move(prompts));
    panel.show();
    QSignalSpy finished(&panel, &SettingsPanel::logExportFinished);

    LatenessProbe probe;
    probe.start();
    QElapsedTimer elapsed;
    // Let the probe settle before the export starts.
    QTimer::singleShot(200, &panel, [&] {
        elapsed.start();
        if (sync) {
            const auto written = LogExport::writeArchive(archive, LogExport::logFiles(AppLog::logDirectory()));
            // The probe cannot tick while the GUI thread is busy here: the whole call is one stall.
            std::printf("GUI thread blocked for %.0f ms\n", double(elapsed.nsecsElapsed()) / 1e6);
            if (!written)
                std::printf("failed: %s\n", qPrintable(written.error()));
            emit panel.logExportFinished(bool(written));
        } else {
            for (auto *button : panel.findChildren<QPushButton *>())
                if (button->text() == QStringLiteral("Export logs"))
                    button->click();
        }
    });
    while (finished.isEmpty())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    const double seconds = double(elapsed.nsecsElapsed()) / 1e9;
    probe.stop();

    std::printf("%s export of %d MB in %d files: %.2f s, archive %.1f MB\n", sync ? "GUI-thread" : "background",
                megabytes, files, seconds, double(QFileInfo(archive).size()) / 1024 / 1024);
    std::printf("GUI lateness over %zu ticks: p50 %.2f ms, p99 %.2f ms, max %.2f ms; GUI-thread CPU between ticks: "
                "max %.2f ms\n",
                probe.samples.size(), probe.percentile(0.50), probe.percentile(0.99), probe.percentile(1.0),
                probe.cpuMax());
    return finished[0][0].toBool() ? 0 : 1;
}
