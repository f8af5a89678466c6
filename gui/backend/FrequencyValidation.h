#pragma once

#include "RadioTypes.h"

namespace VelkorGUI {

// The supported entry the requested band belongs to decides the frequency to send;
// an unknown band, channel or bandwidth is refused with a message for the user.
std::expected<Velkor::Frequency, Velkor::Error> validateFrequency(const SupportedFrequenciesVec &supported,
                                                                  const Velkor::Frequency &wanted);

} // namespace VelkorGUI
