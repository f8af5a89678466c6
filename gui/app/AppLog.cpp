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
#include <utility>

namespace VelkorGUI::AppLog {

namespace {

QFile logFile;
// The day the open file belongs to, what it holds, and whether it has reached its cap.
QDate logDate;
qint64 logBytes = 0;
bool logCapped = false;
bool logFull = false;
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

void pruneLogs(const QString &directory, int keep, qint64 maxTotalBytes, const QString &current)
{
    QDir dir(directory);
    // Name order is date order: the oldest come first.
    QFileInfoList files = dir.entryInfoList({QStringLiteral("Quilm_*.txt")}, QDir::Files, QDir::Name);
    qint64 total = 0;
    for (const QFileInfo &file : files)
        total += file.size();
    // The newest file and the current one stay whatever they hold.
    for (qsizetype i = 0; i + 1 < files.size() && (files.size() > keep || total > maxTotalBytes);) {
        if (files.at(i).fileName() == current) {
            ++i;
            continue;
        }
        const QFileInfo file = files.takeAt(i);
        // One that cannot be deleted is tried again at the next start.
        if (dir.remove(file.fileName()))
            total -= file.size();
    }
}

namespace {

QString dayFileName(const QDate &date)
{
    return QStringLiteral("Quilm_%1.txt").arg(date.toString(QStringLiteral("yyyy-MM-dd")));
}

void openLocked(const QDate &date)
{
    const QString directory = logDirectory();
    QDir dir(directory);
    if (!dir.exists())
        dir.mkpath(QStringLiteral("."));
    if (logFile.isOpen())
        logFile.close();
    logFile.setFileName(dir.filePath(dayFileName(date)));
    (void)logFile.open(QIODevice::WriteOnly | QIODevice::Append | QIODevice::Text);
    logDate = date;
    logBytes = logFile.isOpen() ? logFile.size() : 0;
    logCapped = false;
    logFull = false;
    pruneLogs(directory, kKeptLogFiles, kLogFilesCapBytes, dayFileName(date));
}

void appendLocked(const QString &text)
{
    const QByteArray bytes = text.toUtf8();
    logFile.write(bytes);
    logFile.flush();
    logBytes += bytes.size();
}

// Says once in the file that it reached `capBytes` and what it takes from now on.
void announceCapLocked(bool &announced, qint64 capBytes, const QString &takes, const QTime &time)
{
    if (std::exchange(announced, true))
        return;
    appendLocked(time.toString(QStringLiteral("HH:mm:ss.zzz")) +
                 QStringLiteral(" - [WARN][velkor.gui.log]: This log file reached %1 MiB; %2 for the rest of the day\n")
                     .arg(capBytes / (1024 * 1024))
                     .arg(takes));
}

// Past the first cap only warnings and errors reach the file, past the second nothing.
void writeToFileLocked(QtMsgType type, const QString &line, const QTime &time)
{
    const bool important = type == QtWarningMsg || type == QtCriticalMsg || type == QtFatalMsg;
    if (logFull || logBytes + line.size() > kDayFileWarningCapBytes) {
        announceCapLocked(logFull, kDayFileWarningCapBytes, QStringLiteral("nothing more is written to it"), time);
        return;
    }
    if (!important && (logCapped || logBytes + line.size() > kDayFileCapBytes)) {
        announceCapLocked(logCapped, kDayFileCapBytes, QStringLiteral("only warnings and errors are written to it"),
                          time);
        return;
    }
    appendLocked(line);
}

} // namespace

void openDailyLog(const QDateTime &now)
{
    std::lock_guard lock(writeMutex);
    openLocked(now.date());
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
    QString category = context.category ? QString::fromUtf8(context.category) : QString();
    if (category == QLatin1String("default"))
        category.clear();

    QString location;
    if (context.file && *context.file)
        location = QStringLiteral(" - (%1:%2)[%3]")
                       .arg(baseName(context.file))
                       .arg(context.line)
                       .arg(shortFunctionName(context.function ? context.function : ""));

    // A message without a category (Qt's own, or plain qDebug) gets a line of its own all the same.
    return time.toString(QStringLiteral("HH:mm:ss.zzz")) + QStringLiteral(" - [%1]").arg(levelText(type)) +
           (category.isEmpty() ? QString() : QStringLiteral("[%1]").arg(category)) + location +
           (msg.isEmpty() ? QString() : QStringLiteral(": %1").arg(msg)) + QLatin1Char('\n');
}

void messageHandler(QtMsgType type, const QMessageLogContext &context, const QString &msg)
{
    // A message may quote a radio or the account service: it must not start lines of its own.
    const QDateTime now = QDateTime::currentDateTime();
    const QString line = formatLine(
        type, context, QString::fromStdString(Velkor::escapeControlCharacters(msg.toStdString())), now.time());
    {
        std::lock_guard lock(writeMutex);
        const bool toStdout = type == QtDebugMsg || type == QtInfoMsg;
        {
            QTextStream console(toStdout ? stdout : stderr);
            console << line;
            console.flush();
        }
        if (logFile.isOpen()) {
            if (now.date() != logDate)
                openLocked(now.date());
            if (logFile.isOpen())
                writeToFileLocked(type, line, now.time());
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
    if (logFile.isOpen())
        appendLocked(banner);
}

} // namespace VelkorGUI::AppLog
