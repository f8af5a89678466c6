#pragma once

#include <Velkor/Error.h>
#include <Velkor/Records.h>

#include <QString>

#include <expected>

namespace VelkorGUI {

// The three texts shown for one frequency.
struct FrequencyDisplay {
    QString band;      // "2450 MHz", or "---" when the radio reports no band
    QString channel;   // "36 (5180 MHz)"
    QString bandwidth; // "20 MHz"

    friend bool operator==(const FrequencyDisplay &, const FrequencyDisplay &) = default;
};

// The band choice for a band or model text: "2450" and "XX-2450-YY" both give "2450 MHz".
QString bandLabel(const QString &band);

// "%1 (%2 MHz)": the channel number first, since that is what is read back and checked.
QString channelLabel(int channel, int mhz);

std::expected<FrequencyDisplay, Velkor::Error> convertFrequencyToDisplay(const Velkor::Frequency &frequency);
// The channel frequency is left 0: the radio derives it from band and channel.
std::expected<Velkor::Frequency, Velkor::Error> convertFrequencyToRequestFormat(const FrequencyDisplay &display);

} // namespace VelkorGUI
