/*
 * Works out which frequency bands a set of radios have in common, using a four-character band key
 * taken from each entry's model string, and orders the hosts for a change so that the base radio
 * comes last.
 */
#include "FrequencyRules.h"

#include <QSet>

namespace VelkorGUI {

namespace {

QSet<QString> bandKeys(const RadioInfo &info)
{
    QSet<QString> keys;
    for (const auto &entry : info.supportedFrequencies)
        if (const auto key = FrequencyRules::bandKey(entry))
            keys.insert(*key);
    return keys;
}

} // namespace

// The key is the first four characters of the second dash-separated part, so "ab-cdefg-h" gives
// "cdef"; a model with no dash, or with a short second part, gives no key and drops out.
std::optional<QString> FrequencyRules::bandKey(const Velkor::SupportedFrequencies &entry)
{
    const QStringList parts = QString::fromStdString(entry.model).split(QLatin1Char('-'));
    if (parts.size() < 2 || parts[1].size() < 4)
        return std::nullopt;
    return parts[1].left(4);
}

std::vector<Velkor::SupportedFrequencies> FrequencyRules::inCommon(const std::vector<const RadioInfo *> &radios)
{
    const RadioInfo *first = nullptr;
    QSet<QString> common;
    for (const RadioInfo *info : radios) {
        if (!first) {
            first = info;
            // The first radio's keys seed the set, and each later radio intersects it, so a key
            // survives only if every radio has it. Each pointer is dereferenced, so none may be
            // null.
            common = bandKeys(*info);
        } else {
            common.intersect(bandKeys(*info));
        }
    }
    std::vector<Velkor::SupportedFrequencies> result;
    if (!first || common.isEmpty())
        return result;
    // Entries come from the first radio in its own order, with the model cut down to the key;
    // duplicate keys there give duplicate entries.
    for (const auto &entry : first->supportedFrequencies) {
        const auto key = bandKey(entry);
        if (!key || !common.contains(*key))
            continue;
        Velkor::SupportedFrequencies copy = entry;
        copy.model = key->toStdString();
        result.push_back(std::move(copy));
    }
    return result;
}

QStringList FrequencyRules::changeOrder(const QStringList &hosts, const QString &baseHost)
{
    QStringList order;
    bool baseIncluded = false;
    for (const QString &host : hosts) {
        // Every copy of the base host is held back and the host is appended once at the end; an
        // empty base leaves the order unchanged.
        if (!baseHost.isEmpty() && host == baseHost)
            baseIncluded = true;
        else
            order << host;
    }
    if (baseIncluded)
        order << baseHost;
    return order;
}

} // namespace VelkorGUI
