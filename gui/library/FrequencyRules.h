#pragma once

#include <RadioTypes.h>

#include <QStringList>

#include <optional>
#include <vector>

namespace VelkorGUI {

// The rules for setting one frequency on several radios: which frequencies they can all
// take, and the order they change in. No widgets, no service: plain values in and out.
class FrequencyRules {
public:
    // The band a supported-frequency entry belongs to, e.g. "5800" for "xx-5800-yy"; none
    // when the model text does not have that shape.
    static std::optional<QString> bandKey(const Velkor::SupportedFrequencies &entry);

    // The bands every radio supports, matched across all of them; the channels and
    // bandwidths are those of the first radio. Fewer than two radios: nothing in common.
    static std::vector<Velkor::SupportedFrequencies> inCommon(const std::vector<const RadioInfo *> &radios);

    // The order the radios change in: the base radio last, so the others do not lose it
    // while they follow.
    static QStringList changeOrder(const QStringList &hosts, const QString &baseHost);
};

} // namespace VelkorGUI
