/*
 * Checks a requested frequency against a radio's supported list. The entry is found from the
 * band's first word, then the channel and bandwidth must both be listed there. On success it
 * returns the request with its band replaced by that entry's model string.
 */
#include "FrequencyValidation.h"

#include <algorithm>

namespace VelkorGUI {

using Velkor::ErrorKind;

std::expected<Velkor::Frequency, Velkor::Error> validateFrequency(const SupportedFrequenciesVec &supported,
                                                                  const Velkor::Frequency &wanted)
{
    if (supported.empty())
        return backendError(ErrorKind::Invalid, QStringLiteral("Supported frequencies is empty"));
    // The key is the band up to its first space, or the whole band when there is no space. For
    // example, a band "5 GHz" gives the key "5".
    const std::string key = wanted.band.substr(0, wanted.band.find(' '));
    // The first entry whose model contains the key as a substring is chosen. List order therefore
    // decides between entries that would both match.
    const auto entry = std::find_if(supported.begin(), supported.end(), [&key](const Velkor::SupportedFrequencies &s) {
        return s.model.find(key) != std::string::npos;
    });
    if (entry == supported.end())
        return backendError(ErrorKind::Invalid, QStringLiteral("Could not find frequency band '") +
                                                    QString::fromStdString(wanted.band) +
                                                    QStringLiteral("' in supported frequencies"));
    if (std::none_of(entry->channels.begin(), entry->channels.end(),
                     [&wanted](const Velkor::Channel &c) { return c.freq == wanted.channel; }))
        return backendError(ErrorKind::Invalid,
                            QStringLiteral("Channel '%1' not found in supported frequencies").arg(wanted.channel));
    if (std::find(entry->bandwidths.begin(), entry->bandwidths.end(), wanted.bandwidth) == entry->bandwidths.end())
        return backendError(ErrorKind::Invalid,
                            QStringLiteral("Bandwidth '%1' not found in supported frequencies").arg(wanted.bandwidth));
    // The returned band is the matched entry's model, not the text that was asked for. Channel,
    // frequency and bandwidth pass through unchanged.
    return Velkor::Frequency{entry->model, wanted.channel, wanted.frequency, wanted.bandwidth};
}

} // namespace VelkorGUI
