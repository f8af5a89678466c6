#pragma once

// Byte-array forms of the device records in the settings file: QDataStream
// defaults (big-endian, no header), texts as byte count + UTF-16BE.

#include "RadioTypes.h"

#include <QByteArray>

namespace VelkorGUI {

QByteArray encodeFirmware(const Velkor::Firmware &firmware);
QByteArray encodeWirelessInfo(const Velkor::WirelessInfo &info);
QByteArray encodeSupportedFrequencies(const std::vector<Velkor::SupportedFrequencies> &list);
QByteArray encodeFrequency(const Velkor::Frequency &frequency);

// Decoders never trust a stored count beyond the bytes present: damaged data
// yields empty or zero fields.
Velkor::Firmware decodeFirmware(const QByteArray &bytes);
Velkor::WirelessInfo decodeWirelessInfo(const QByteArray &bytes);
std::vector<Velkor::SupportedFrequencies> decodeSupportedFrequencies(const QByteArray &bytes);
Velkor::Frequency decodeFrequency(const QByteArray &bytes);

} // namespace VelkorGUI
