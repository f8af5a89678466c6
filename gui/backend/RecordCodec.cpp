/*
 * Turns firmware, wireless-interface info, supported-frequency lists and a frequency into byte
 * arrays for the settings file, and back again, cutting texts and counts to the StoredLimits
 * bounds on both sides. Each encoder writes its fields in a fixed order through one QDataStream,
 * and its decoder reads them back in the same order, so the two must change together. readText,
 * readInt and readCount give empty text or zero once the stream has failed or been marked corrupt.
 * A short or damaged array therefore decodes to its readable start followed by default fields.
 */
#include "RecordCodec.h"

#include <QDataStream>
#include <QIODevice>

#include <algorithm>
#include <cstdint>
#include <limits>

namespace VelkorGUI {

QString cappedText(QString text, qsizetype limit)
{
    // A negative limit skips this return unless it is -1 or less on empty text, and cut then
    // clamps to zero, giving an empty text.
    if (text.size() <= limit)
        return text;
    qsizetype cut = std::max<qsizetype>(0, limit);
    // Example: limit 3 on "ab" followed by one emoji is four units (a, b, high, low surrogate).
    // cut is 3, unit 2 is a high surrogate, cut becomes 2, and the result is "ab".
    if (cut > 0 && text.at(cut - 1).isHighSurrogate())
        --cut;
    text.truncate(cut);
    return text;
}

namespace {

// No UTF-16 unit takes more than three bytes of UTF-8, so nothing past that is decoded.
QString cappedUtf8(const std::string &text, qsizetype limit)
{
    // Example: a limit of 64 decodes at most 192 bytes, however long the radio's text is.
    const std::size_t bytes = std::min(text.size(), static_cast<std::size_t>(limit) * 3);
    return cappedText(QString::fromUtf8(text.data(), static_cast<qsizetype>(bytes)), limit);
}

void writeText(QDataStream &out, const std::string &text, qsizetype limit)
{
    const QString value = cappedUtf8(text, limit);
    // readText treats both a zero count and the 0xFFFFFFFF marker as empty, so either form reads
    // back as an empty string.
    if (value.isEmpty())
        out << quint32(0); // an empty text is a zero byte count, never the null marker
    else
        out << value;
}

qint64 remaining(const QDataStream &in)
{
    // A QDataStream built over a QByteArray reads through a buffer device, so this is the unread
    // part of that array.
    return in.device() ? in.device()->bytesAvailable() : 0;
}

std::string readText(QDataStream &in, qsizetype limit)
{
    quint32 byteCount = 0;
    in >> byteCount;
    // A failed read of the count, a zero count and the null marker all decode as empty text,
    // without marking the stream.
    if (in.status() != QDataStream::Ok || byteCount == 0 || byteCount == 0xFFFFFFFFu)
        return {};
    // UTF-16 needs an even byte count. A count larger than the bytes left marks the stream corrupt
    // before anything is allocated, so a stored count near 4 GB cannot force a huge buffer.
    if (byteCount % 2 != 0 || byteCount > remaining(in)) {
        in.setStatus(QDataStream::ReadCorruptData);
        return {};
    }
    QByteArray raw(static_cast<qsizetype>(byteCount), Qt::Uninitialized);
    if (in.readRawData(raw.data(), static_cast<int>(byteCount)) != static_cast<int>(byteCount))
        return {};
    QString text(static_cast<qsizetype>(byteCount / 2), Qt::Uninitialized);
    const auto *bytes = reinterpret_cast<const uchar *>(raw.constData());
    for (qsizetype i = 0; i < text.size(); ++i)
        text[i] = QChar(static_cast<char16_t>((bytes[2 * i] << 8) | bytes[2 * i + 1]));
    return cappedText(text, limit).toStdString();
}

// The file keeps every counter in 32 bits, as older files do; the radio's 64-bit
// counters are a snapshot that the next reading replaces, so they are held at the limits.
qint32 clampedToInt(std::int64_t value)
{
    // Example: a tx_bytes of 5000000000 is stored as 2147483647, and -5000000000 as -2147483648.
    return static_cast<qint32>(std::clamp<std::int64_t>(value, std::numeric_limits<qint32>::min(),
                                                        std::numeric_limits<qint32>::max()));
}

int readInt(QDataStream &in)
{
    qint32 value = 0;
    in >> value;
    // A read past the end gives 0 rather than whatever the stream left in value.
    return in.status() == QDataStream::Ok ? value : 0;
}

// A count that the remaining bytes cannot hold marks the rest as damaged.
int readCount(QDataStream &in, int bytesPerItem)
{
    const int count = readInt(in);
    if (count <= 0)
        return 0;
    // Example: a stored count of 1000 channels at 8 bytes each needs 8000 bytes left; with fewer,
    // the stream is marked corrupt and later reads give zeros.
    if (static_cast<qint64>(count) * bytesPerItem > remaining(in)) {
        in.setStatus(QDataStream::ReadCorruptData);
        return 0;
    }
    return count;
}

} // namespace

QByteArray encodeFirmware(const Velkor::Firmware &f)
{
    QByteArray bytes;
    QDataStream out(&bytes, QIODevice::WriteOnly);
    // Twelve texts in a fixed order; decodeFirmware lists the same twelve in the same order.
    for (const std::string *text :
         {&f.kernel, &f.hostname, &f.system, &f.model, &f.board_name, &f.release.distribution, &f.release.version,
          &f.release.revision, &f.release.target, &f.release.description, &f.parent_model, &f.sub_model})
        writeText(out, *text, StoredLimits::kFirmwareChars);
    return bytes;
}

Velkor::Firmware decodeFirmware(const QByteArray &bytes)
{
    QDataStream in(bytes);
    Velkor::Firmware f;
    for (std::string *text :
         {&f.kernel, &f.hostname, &f.system, &f.model, &f.board_name, &f.release.distribution, &f.release.version,
          &f.release.revision, &f.release.target, &f.release.description, &f.parent_model, &f.sub_model})
        *text = readText(in, StoredLimits::kFirmwareChars);
    return f;
}

QByteArray encodeWirelessInfo(const Velkor::WirelessInfo &w)
{
    QByteArray bytes;
    QDataStream out(&bytes, QIODevice::WriteOnly);
    out << qint32(w.ifindex);
    writeText(out, w.wdev, StoredLimits::kWirelessChars);
    writeText(out, w.addr, StoredLimits::kWirelessChars);
    writeText(out, w.type, StoredLimits::kWirelessChars);
    out << qint32(w.wiphy);
    writeText(out, w.channel, StoredLimits::kWirelessChars);
    writeText(out, w.frequency, StoredLimits::kWirelessChars);
    writeText(out, w.width, StoredLimits::kWirelessChars);
    writeText(out, w.txpower, StoredLimits::kWirelessChars);
    const auto &q = w.multicastTxq;
    // Nine counters follow the texts, each clamped to 32 bits; the decoder reads qsz_byt, qsz_pkt
    // and flows, then the other six, in this order.
    for (std::int64_t value :
         {q.qsz_byt, q.qsz_pkt, std::int64_t(q.flows), q.drops, q.marks, q.overlmt, q.hashcol, q.tx_bytes, q.tx_packets})
        out << clampedToInt(value);
    return bytes;
}

Velkor::WirelessInfo decodeWirelessInfo(const QByteArray &bytes)
{
    QDataStream in(bytes);
    Velkor::WirelessInfo w;
    w.ifindex = readInt(in);
    w.wdev = readText(in, StoredLimits::kWirelessChars);
    w.addr = readText(in, StoredLimits::kWirelessChars);
    w.type = readText(in, StoredLimits::kWirelessChars);
    w.wiphy = readInt(in);
    w.channel = readText(in, StoredLimits::kWirelessChars);
    w.frequency = readText(in, StoredLimits::kWirelessChars);
    w.width = readText(in, StoredLimits::kWirelessChars);
    w.txpower = readText(in, StoredLimits::kWirelessChars);
    auto &q = w.multicastTxq;
    q.qsz_byt = readInt(in);
    q.qsz_pkt = readInt(in);
    q.flows = readInt(in);
    for (std::int64_t *value : {&q.drops, &q.marks, &q.overlmt, &q.hashcol, &q.tx_bytes, &q.tx_packets})
        *value = readInt(in);
    return w;
}

QByteArray encodeSupportedFrequencies(const std::vector<Velkor::SupportedFrequencies> &list)
{
    QByteArray bytes;
    QDataStream out(&bytes, QIODevice::WriteOnly);
    // At most kBands entries are written, and the count written matches, so the decoder never sees
    // more than it can keep.
    const std::size_t bands = std::min(list.size(), StoredLimits::kBands);
    out << qint32(bands);
    std::size_t channelsLeft = StoredLimits::kChannels;
    for (std::size_t b = 0; b < bands; ++b) {
        const auto &entry = list[b];
        writeText(out, entry.model, StoredLimits::kBandModelChars);
        // The channel budget is shared by all bands. Example: three bands of 40 channels write 40,
        // 24 and 0 channels against the limit of 64.
        const std::size_t channels = std::min(entry.channels.size(), channelsLeft);
        channelsLeft -= channels;
        out << qint32(channels);
        for (std::size_t c = 0; c < channels; ++c)
            out << qint32(entry.channels[c].freq) << qint32(entry.channels[c].ch);
        const std::size_t bandwidths = std::min(entry.bandwidths.size(), StoredLimits::kBandwidthsPerBand);
        out << qint32(bandwidths);
        for (std::size_t w = 0; w < bandwidths; ++w)
            out << qint32(entry.bandwidths[w]);
    }
    return bytes;
}

std::vector<Velkor::SupportedFrequencies> decodeSupportedFrequencies(const QByteArray &bytes)
{
    QDataStream in(bytes);
    std::vector<Velkor::SupportedFrequencies> list;
    // Each entry takes at least a text count, a channel count and a bandwidth count.
    const int entries = readCount(in, 12);
    std::size_t channelsLeft = StoredLimits::kChannels;
    for (int i = 0; i < entries && in.status() == QDataStream::Ok; ++i) {
        Velkor::SupportedFrequencies entry;
        entry.model = readText(in, StoredLimits::kBandModelChars);
        const int channels = readCount(in, 8);
        // Every stored channel is read, even past the budget, so the stream stays aligned for the
        // bandwidth count that follows; channels over the budget are dropped.
        for (int c = 0; c < channels; ++c) {
            const int freq = readInt(in);
            const int ch = readInt(in);
            if (channelsLeft > 0) {
                entry.channels.push_back(Velkor::Channel{freq, ch});
                --channelsLeft;
            }
        }
        const int bandwidths = readCount(in, 4);
        for (int b = 0; b < bandwidths; ++b) {
            const int bandwidth = readInt(in);
            // Extra bandwidths are still read and discarded, for the same alignment.
            if (entry.bandwidths.size() < StoredLimits::kBandwidthsPerBand)
                entry.bandwidths.push_back(bandwidth);
        }
        // Entries past kBands are parsed and dropped, so the loop still consumes their bytes.
        if (list.size() < StoredLimits::kBands)
            list.push_back(std::move(entry));
    }
    return list;
}

QByteArray encodeFrequency(const Velkor::Frequency &f)
{
    QByteArray bytes;
    QDataStream out(&bytes, QIODevice::WriteOnly);
    writeText(out, f.band, StoredLimits::kBandChars);
    // The band text comes first, then three 32-bit ints; decodeFrequency reads them in this order.
    out << qint32(f.channel) << qint32(f.frequency) << qint32(f.bandwidth);
    return bytes;
}

Velkor::Frequency decodeFrequency(const QByteArray &bytes)
{
    QDataStream in(bytes);
    Velkor::Frequency f;
    f.band = readText(in, StoredLimits::kBandChars);
    f.channel = readInt(in);
    f.frequency = readInt(in);
    f.bandwidth = readInt(in);
    return f;
}

} // namespace VelkorGUI
