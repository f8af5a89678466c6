#pragma once

#include <optional>

namespace VelkorGUI {

// The tone's pitch for an SNR: one semitone per dB from 220 Hz at 0 dB up to 40 dB
// (about 2.2 kHz), held at both ends, so a technician hears every dB the antenna gains.
// No SNR (the station is not heard): no tone.
inline constexpr double kToneLowestHz = 220.0;
inline constexpr int kToneTopSnrDb = 40;
std::optional<double> tonePitchHz(std::optional<double> snrDb);

} // namespace VelkorGUI
