#include "AppLog.h"

#include <Velkor/ControlEscape.h>

#include <QDir>
#include <QFile>
#include <QLoggingCategory>
#include <QStandardPaths>
#include <QTextStream>

#include <cstdio>
#include <cstdlib>
#include <mutex>

namespace VelkorGUI::AppLog {

namespace {

QFile logFile;
// Worker threads log too: one lock keeps each line whole on the console and in the file.
std::mutex writeMutex;

QString levelText(QtMsgType type)
{
    switch (type) {
    case QtDebugMsg:
        return QStringLiteral("DEBUG");
    case QtWarningMsg:
        return QStringLiteral("WARN");
    case QtCriticalMsg:
        return QStringLiteral("CRIT");
    case QtFatalMsg:
        return QStringLiteral("FATAL");
    default:
        return QStringLiteral("INFO");
    }
}

QString baseName(const char *file)
{
    const QString path = QString::fromUtf8(file);
    const qsizetype cut = std::max(path.lastIndexOf(QLatin1Char('/')), path.lastIndexOf(QLatin1Char('\\')));
    return cut < 0 ? path : path.mid(cut + 1);
}

QString shortFunctionName(const char *function)
{
    QString signature = QString::fromUtf8(function);
    const qsizetype paren = signature.indexOf(QLatin1Char('('));
    if (paren >= 0)
        signature.truncate(paren);
    return signature.split(QStringLiteral("::")).constLast();
}

} // namespace

QString logDirectory()
{
    return QStandardPaths::writableLocation(QStandardPaths::AppConfigLocation) + QStringLiteral("/logs");
}

void pruneLogs(const QString &directory, int keep)
{
    QDir dir(directory);
    QStringList names = dir.entryList({QStringLiteral("Quilm_*.txt")}, QDir::Files, QDir::Name);
    while (names.size() > keep)
        dir.remove(names.takeFirst());
}

void openDailyLog(const QDateTime &now)
{
    const QString directory = logDirectory();
    QDir dir(directory);
    if (!dir.exists())
        dir.mkpath(QStringLiteral("."));

    std::lock_guard lock(writeMutex);
    if (logFile.isOpen())
        logFile.close();
    logFile.setFileName(directory +
                        QStringLiteral("/Quilm_%1.txt").arg(now.date().toString(QStringLiteral("yyyy-MM-dd"))));
    (void)logFile.open(QIODevice::WriteOnly | QIODevice::Append | QIODevice::Text);
    pruneLogs(directory);
}

QString currentLogFilePath()
{
    std::lock_guard lock(writeMutex);
    return logFile.fileName();
}

void closeLog()
{
    std::lock_guard lock(writeMutex);
    logFile.close();
}

QString formatLine(QtMsgType type, const QMessageLogContext &context, const QString &msg, const QTime &time)
{
    const QString category = context.category ? QString::fromUtf8(context.category) : QString();
    if (category.isEmpty() || category == QLatin1String("default"))
        return msg;

    QString location;
    if (context.file && *context.file)
        location = QStringLiteral(" - (%1:%2)[%3]")
                       .arg(baseName(context.file))
                       .arg(context.line)
                       .arg(shortFunctionName(context.function ? context.function : ""));

    return time.toString(QStringLiteral("HH:mm:ss.zzz")) + QStringLiteral(" - [%1]").arg(levelText(type)) +
           QStringLiteral("[%1]").arg(category) + location +
           (msg.isEmpty() ? QString() : QStringLiteral(": %1").arg(msg)) + QLatin1Char('\n');
}

void messageHandler(QtMsgType type, const QMessageLogContext &context, const QString &msg)
{
    // A message may quote a radio or the account service: it must not start lines of its own.
    const QString line =
        formatLine(type, context, QString::fromStdString(Velkor::escapeControlCharacters(msg.toStdString())),
                   QTime::currentTime());
    {
        std::lock_guard lock(writeMutex);
        const bool toStdout = type == QtDebugMsg || type == QtInfoMsg;
        {
            QTextStream console(toStdout ? stdout : stderr);
            console << line;
            console.flush();
        }
        if (logFile.isOpen()) {
            QTextStream file(&logFile);
            file << line;
            file.flush();
        }
    }
    if (type == QtFatalMsg)
        std::abort();
}

void install()
{
    qInstallMessageHandler(messageHandler);
    QLoggingCategory::setFilterRules(QStringLiteral("velkor.gui.ui.trace=false\nvelkor.gui.manager.trace=false"));

    const QString banner = QStringLiteral("\n%1 ---APPLICATION START---\n")
                               .arg(QTime::currentTime().toString(QStringLiteral("HH:mm:ss.zzz")));
    std::lock_guard lock(writeMutex);
    if (logFile.isOpen()) {
        QTextStream file(&logFile);
        file << banner;
        file.flush();
    }
}

} // namespace VelkorGUI::AppLog
