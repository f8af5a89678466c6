/*
 * Batches alert changes into toast messages. The first change added starts a single-shot timer,
 * and later changes join the batch while that timer runs. When it fires, flush hands the batch to
 * message and emits ready. The shared elapsed timer keeps each flush at least minSpacingMs after
 * the previous one. Closed changes never enter a batch.
 */
#include "AlertDigest.h"

#include <QSet>

#include <algorithm>

namespace VelkorGUI {

AlertDigest::AlertDigest(QObject *parent, int gatherMs, int minSpacingMs)
    : QObject(parent), gatherMs(gatherMs), minSpacingMs(minSpacingMs)
{
    timer.setSingleShot(true);
    connect(&timer, &QTimer::timeout, this, &AlertDigest::flush);
}

void AlertDigest::setRadioNames(std::function<QString(const QString &)> names)
{
    nameOf = std::move(names);
}

void AlertDigest::add(const AlertChange &change)
{
    if (change.kind == AlertChangeKind::Closed)
        return;
    gathered.push_back(change);
    if (timer.isActive())
        return;
    // The wait is the longer of the gather time and the rest of the spacing. With 1500 and 10000,
    // a flush 4000 ms ago gives 6000 ms; one 12000 ms ago gives 1500 ms.
    int wait = gatherMs;
    if (sinceLast.isValid())
        wait = std::max<qint64>(wait, minSpacingMs - sinceLast.elapsed());
    timer.start(wait);
}

QString AlertDigest::message(const std::vector<AlertChange> &changes) const
{
    // Without a name function installed, the host string itself is shown.
    const auto name = [this](const QString &host) { return nameOf ? nameOf(host) : host; };
    if (changes.size() == 1) {
        const AlertChange &only = changes.front();
        return QStringLiteral("%1 %2: %3 (%4)")
            .arg(only.kind == AlertChangeKind::Problem ? QStringLiteral("PROBLEM") : QStringLiteral("RECOVERY"),
                 name(only.host), alertRuleName(only.rule), only.value);
    }
    const auto problems = std::ranges::count_if(changes, [](const AlertChange &c) {
        return c.kind == AlertChangeKind::Problem;
    });
    // add drops Closed changes, so in a gathered batch every change that is not a problem is a
    // recovery.
    const qsizetype recoveries = static_cast<qsizetype>(changes.size()) - problems;
    QStringList counts;
    if (problems > 0)
        counts << QStringLiteral("%1 PROBLEM").arg(problems);
    if (recoveries > 0)
        counts << QStringLiteral("%1 RECOVERY").arg(recoveries);

    QStringList radios;
    QSet<QString> distinct;
    // Only the first kNamedRadios distinct hosts are named, in batch order. With hosts a, b, a, c,
    // d, e and 3 named, the names are a, b and c, and the text ends "and 2 more radios".
    for (const AlertChange &change : changes) {
        if (distinct.contains(change.host))
            continue;
        distinct.insert(change.host);
        if (radios.size() < kNamedRadios)
            radios.append(name(change.host));
    }
    // The first arg fills %1 with the count, and the two-string arg fills %2 and %3.
    QString text = QStringLiteral("%1 alerts (%2): %3").arg(changes.size()).arg(counts.join(QStringLiteral(", ")),
                                                                               radios.join(QStringLiteral(", ")));
    if (distinct.size() > radios.size())
        text += QStringLiteral(" and %1 more radios").arg(distinct.size() - radios.size());
    return text;
}

void AlertDigest::flush()
{
    if (gathered.empty())
        return;
    std::vector<AlertChange> changes;
    // The swap empties the batch before the signal goes out, so an add made from a handler starts
    // a fresh batch.
    changes.swap(gathered);
    // Marks the flush time that later adds measure the spacing from.
    sinceLast.start();
    const bool problems = std::ranges::any_of(changes, [](const AlertChange &c) {
        return c.kind == AlertChangeKind::Problem;
    });
    emit ready(message(changes), problems);
}

} // namespace VelkorGUI
