/*
 * Turns radio failures into notices and groups failures that share a reason under one group id
 * while they keep arriving within the window. Persistent failures are reported once per host and
 * reason until recovered() forgets the host.
 */
#include "RadioErrorDigest.h"

namespace VelkorGUI {

RadioErrorDigest::RadioErrorDigest(Clock clock, std::chrono::milliseconds window)
    : clock(std::move(clock)), window(window)
{
}

std::optional<RadioErrorDigest::Notice> RadioErrorDigest::failed(const Failure &failure)
{
    if (failure.persists) {
        // A persistent failure repeating the reason already reported for this host gives no
        // notice; a new reason replaces the stored one.
        const auto told = persisting.constFind(failure.host);
        if (told != persisting.cend() && *told == failure.reason)
            return std::nullopt;
        persisting.insert(failure.host, failure.reason);
    }

    const auto now = clock();
    auto group = groups.find(failure.reason);
    // A reason not seen before, or last joined more than window ago, starts a fresh group with a
    // new id that replaces the old entry.
    if (group == groups.end() || now - group->lastJoined > window) {
        Group fresh;
        fresh.id = nextGroup++;
        group = groups.insert(failure.reason, fresh);
    }
    group->lastJoined = now;
    // A host joins a group only once; a repeat only refreshes lastJoined and the notice text.
    if (!group->hosts.contains(failure.host)) {
        group->hosts.append(failure.host);
        group->names.append(failure.name.isEmpty() ? failure.host : failure.name);
    }
    if (group->hosts.size() == 1)
        return Notice{group->id, singleText(failure)};
    return Notice{group->id, groupText(*group, failure)};
}

void RadioErrorDigest::recovered(const QString &host)
{
    persisting.remove(host);
}

QString RadioErrorDigest::singleText(const Failure &failure)
{
    const QString radio =
        failure.name.isEmpty() ? failure.host : QStringLiteral("%1 (%2)").arg(failure.name, failure.host);
    return radio + QLatin1Char('\n') + failure.reason;
}

QString RadioErrorDigest::groupText(const Group &group, const Failure &failure)
{
    // At most kNamesShown names are listed, followed by an ellipsis, while the leading count
    // covers every name in the group.
    QStringList shown = group.names.mid(0, kNamesShown);
    if (group.names.size() > kNamesShown)
        shown.append(QStringLiteral("\u2026"));
    return QStringLiteral("%1 radios %2: %3\n%4")
        .arg(group.names.size())
        .arg(failure.headline, shown.join(QStringLiteral(", ")), failure.reason);
}

} // namespace VelkorGUI
