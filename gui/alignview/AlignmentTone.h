#pragma once

#include <QObject>

#include <memory>
#include <optional>

class QAudioSink;

namespace VelkorGUI {

class SineSource;

// A continuous sine whose pitch follows the SNR (tonePitchHz), for listening while
// looking at the antenna. Off until switched on; without a sound device it stays off
// and says so in available()/unavailableReason(). GUI thread only.
class AlignmentTone : public QObject {
    Q_OBJECT

public:
    explicit AlignmentTone(QObject *parent = nullptr);
    ~AlignmentTone() override;

    bool available() const { return reason.isEmpty(); }
    QString unavailableReason() const { return reason; }
    bool playing() const { return on; }

    void setOn(bool play);
    // Nothing to follow (no station heard) silences the tone without switching it off.
    void setSnr(std::optional<double> snrDb);

signals:
    void availabilityChanged();

private:
    void noDevice(const QString &why);

    QString reason;
    bool on = false;
    std::unique_ptr<SineSource> source;
    QAudioSink *sink = nullptr;
};

} // namespace VelkorGUI
