#pragma once

// Byte-array forms of the device records in the settings file: QDataStream
// defaults (big-endian, no header), texts as byte count + UTF-16BE.

#include "RadioTypes.h"

#include <QByteArray>
#include <QString>

namespace VelkorGUI {

// What a radio reports is stored at most this long, so that a faulty or hostile radio
// cannot grow the settings file that is rewritten on every add and read at every start.
// Texts count UTF-16 units. The encoders and decoders apply them; longer input is cut.
namespace StoredLimits {
// A radio's name and icon path, the user's name and e-mail.
inline constexpr qsizetype kNameChars = 256;
// Each firmware text; Linux ends its uname fields and a host name at 64 characters.
inline constexpr qsizetype kFirmwareChars = 64;
// Each wireless interface text, as `iw` prints it (a MAC address, "23.00 dBm").
inline constexpr qsizetype kWirelessChars = 32;
// Supported frequencies: bands, each with its model text and bandwidths, and the
// channels of all bands together (a radio of three bands reports about twenty).
inline constexpr std::size_t kBands = 8;
inline constexpr qsizetype kBandModelChars = 32;
inline constexpr std::size_t kChannels = 64;
inline constexpr std::size_t kBandwidthsPerBand = 8;
// The frequency's band names one of those models.
inline constexpr qsizetype kBandChars = kBandModelChars;
} // namespace StoredLimits

// At most `limit` UTF-16 units, never cutting a surrogate pair in two.
QString cappedText(QString text, qsizetype limit);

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
