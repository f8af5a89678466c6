/*
 * Every twelve dB doubles the pitch: 12 dB gives 440 Hz and 24 dB gives 880 Hz. A missing or
 * non-finite SNR gives no tone.
 */
#include "TonePitch.h"

#include <algorithm>
#include <cmath>

namespace VelkorGUI {

std::optional<double> tonePitchHz(std::optional<double> snrDb)
{
    if (!snrDb || !std::isfinite(*snrDb))
        return std::nullopt;
    const double semitones = std::clamp(*snrDb, 0.0, double(kToneTopSnrDb));
    return kToneLowestHz * std::exp2(semitones / 12.0);
}

} // namespace VelkorGUI
