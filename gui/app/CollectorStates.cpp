/*
 * Turns collector summaries into multi-line text: a header with how many of them are live, then
 * one line per collector with its cleaned name, live state and heartbeat age.
 */
#include "CollectorStates.h"

#include <QStringList>

namespace VelkorGUI {

namespace {

constexpr qsizetype kLongestName = 64;

// Keeps only printable characters and stops after 65 of them. Anything longer than kLongestName
// keeps its first 63 characters plus an ellipsis, so a result never exceeds 64 characters. A name
// with nothing printable becomes "(unnamed)".
QString plainName(const QString &name)
{
    QString plain;
    plain.reserve(qMin(name.size(), kLongestName + 1));
    for (const QChar c : name) {
        if (plain.size() > kLongestName)
            break;
        if (c.isPrint())
            plain.append(c);
    }
    if (plain.size() > kLongestName)
        plain = plain.left(kLongestName - 1) + QChar(0x2026);
    return plain.isEmpty() ? QStringLiteral("(unnamed)") : plain;
}

QString age(qint64 seconds)
{
    // Negative ages, which come from heartbeats later than now, read as 0 s.
    seconds = qMax<qint64>(0, seconds);
    // 119 gives "119 s ago", 7199 gives "119 min ago", 7200 gives "2 h ago" and 172800 gives "2
    // days ago".
    if (seconds < 120)
        return QStringLiteral("%1 s ago").arg(seconds);
    if (seconds < 2 * 3600)
        return QStringLiteral("%1 min ago").arg(seconds / 60);
    if (seconds < 2 * 86400)
        return QStringLiteral("%1 h ago").arg(seconds / 3600);
    return QStringLiteral("%1 days ago").arg(seconds / 86400);
}

} // namespace

QString describeCollectors(const CollectorSummaries &collectors, const QDateTime &now)
{
    if (collectors.isEmpty())
        return QStringLiteral("No collector has recorded here yet.");
    QStringList lines;
    int live = 0;
    for (const CollectorSummary &collector : collectors) {
        live += collector.live ? 1 : 0;
        // An invalid heartbeat time reads "no heartbeat" instead of an age.
        const QString beat = collector.lastHeartbeat.isValid()
                                 ? QStringLiteral("last heartbeat %1").arg(age(collector.lastHeartbeat.secsTo(now)))
                                 : QStringLiteral("no heartbeat");
        lines << QStringLiteral("%1 — %2, %3")
                     .arg(plainName(collector.name), collector.live ? QStringLiteral("live") : QStringLiteral("not live"),
                          beat);
    }
    // The header goes in front once the loop has counted the live collectors.
    lines.prepend(QStringLiteral("Collectors: %1 of %2 live").arg(live).arg(collectors.size()));
    return lines.join(QLatin1Char('\n'));
}

} // namespace VelkorGUI
