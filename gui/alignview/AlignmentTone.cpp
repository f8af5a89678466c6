#include "AlignmentTone.h"

#include <TonePitch.h>

#include <QAudioDevice>
#include <QAudioFormat>
#include <QAudioSink>
#include <QIODevice>
#include <QMediaDevices>

#include <atomic>
#include <cmath>
#include <numbers>

namespace VelkorGUI {

// Generates the sine on demand; the sink pulls from it. The pitch is written on the GUI
// thread and read wherever the sink pulls, so it is atomic; the phase carries over
// between pulls and pitch changes so that a change never clicks.
class SineSource : public QIODevice {
public:
    explicit SineSource(int sampleRate) : rate(sampleRate) {}

    void setPitch(double hertz) { pitch.store(hertz); }

    qint64 readData(char *data, qint64 maxSize) override
    {
        const qint64 frames = maxSize / qint64(sizeof(qint16));
        auto *out = reinterpret_cast<qint16 *>(data);
        const double hertz = pitch.load();
        const double target = hertz > 0 ? 0.25 : 0.0;
        for (qint64 i = 0; i < frames; ++i) {
            // The level glides, so silence and sound come in without a click.
            level += (target - level) * 0.002;
            phase += 2 * std::numbers::pi * std::max(hertz, 1.0) / rate;
            if (phase > 2 * std::numbers::pi)
                phase -= 2 * std::numbers::pi;
            out[i] = static_cast<qint16>(std::lround(32767 * level * std::sin(phase)));
        }
        return frames * qint64(sizeof(qint16));
    }
    qint64 writeData(const char *, qint64) override { return -1; }
    qint64 bytesAvailable() const override { return 4096 + QIODevice::bytesAvailable(); }
    bool isSequential() const override { return true; }

private:
    std::atomic<double> pitch{0.0};
    const int rate;
    double phase = 0;
    double level = 0;
};

AlignmentTone::AlignmentTone(QObject *parent) : QObject(parent)
{
    const QAudioDevice device = QMediaDevices::defaultAudioOutput();
    if (device.isNull())
        reason = QStringLiteral("No sound device, so no tone.");
}

AlignmentTone::~AlignmentTone()
{
    if (sink)
        sink->stop();
}

void AlignmentTone::noDevice(const QString &why)
{
    reason = why;
    on = false;
    if (sink) {
        sink->stop();
        sink->deleteLater();
        sink = nullptr;
    }
    emit availabilityChanged();
}

void AlignmentTone::setOn(bool play)
{
    if (!available() || play == on)
        return;
    on = play;
    if (!on) {
        if (sink)
            sink->suspend();
        return;
    }
    if (!sink) {
        QAudioFormat format;
        format.setSampleRate(22050);
        format.setChannelCount(1);
        format.setSampleFormat(QAudioFormat::Int16);
        const QAudioDevice device = QMediaDevices::defaultAudioOutput();
        if (device.isNull() || !device.isFormatSupported(format)) {
            noDevice(QStringLiteral("The sound device cannot play the tone."));
            return;
        }
        source = std::make_unique<SineSource>(format.sampleRate());
        source->open(QIODevice::ReadOnly);
        sink = new QAudioSink(device, format, this);
        sink->setBufferSize(format.bytesForDuration(80'000)); // short, so the pitch follows quickly
        sink->start(source.get());
        if (sink->error() != QAudio::NoError) {
            noDevice(QStringLiteral("The sound device cannot play the tone."));
            return;
        }
    } else {
        sink->resume();
    }
}

void AlignmentTone::setSnr(std::optional<double> snrDb)
{
    if (source)
        source->setPitch(tonePitchHz(snrDb).value_or(0.0));
}

} // namespace VelkorGUI
