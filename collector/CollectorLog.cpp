/*
 * Routes every Qt log message through one handler that writes it to stderr as a single line.
 * formatLine builds "[LEVEL][category]: text" plus a newline, leaving out the default category and
 * empty text, and handler writes the result under a mutex. install must run before the messages it
 * should catch. For example, qWarning("x") comes out as "[WARN]: x".
 */
#include "CollectorLog.h"

#include <Velkor/ControlEscape.h>

#include <QLoggingCategory>

#include <cstdio>
#include <mutex>

namespace VelkorGUI::CollectorLog {

namespace {

// Shared by every thread that logs, so each line is written and flushed before the next one starts
// and lines never interleave.
std::mutex writeMutex;

const char *levelText(QtMsgType type)
{
    switch (type) {
    case QtDebugMsg:
        return "DEBUG";
    case QtWarningMsg:
        return "WARN";
    case QtCriticalMsg:
        return "CRIT";
    case QtFatalMsg:
        return "FATAL";
    // QtInfoMsg and any type not listed above are shown as INFO.
    default:
        return "INFO";
    }
}

void handler(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    const QByteArray line = formatLine(type, context, message).toUtf8();
    {
        std::lock_guard lock(writeMutex);
        std::fwrite(line.constData(), 1, static_cast<std::size_t>(line.size()), stderr);
        std::fflush(stderr);
    }
    // The fatal line is already written and flushed here, so it is out before the abort.
    if (type == QtFatalMsg)
        std::abort();
}

} // namespace

QString formatLine(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    QString category = context.category ? QString::fromUtf8(context.category) : QString();
    // Messages logged without a category of their own carry "default"; they get no category
    // bracket.
    if (category == QLatin1String("default"))
        category.clear();
    const QString text = QString::fromStdString(Velkor::escapeControlCharacters(message.toStdString()));
    // The journal stamps the time itself.
    return QStringLiteral("[%1]").arg(QLatin1String(levelText(type))) +
           (category.isEmpty() ? QString() : QStringLiteral("[%1]").arg(category)) +
           (text.isEmpty() ? QString() : QStringLiteral(": %1").arg(text)) + QLatin1Char('\n');
}

void install()
{
    qInstallMessageHandler(handler);
    // "*.debug=false" silences debug output in every category, so only info and above reach the
    // handler.
    QLoggingCategory::setFilterRules(QStringLiteral("velkor.gui.ui.trace=false\nvelkor.gui.manager.trace=false\n"
                                                    "*.debug=false"));
}

} // namespace VelkorGUI::CollectorLog
