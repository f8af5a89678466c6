#pragma once

#include "AgeText.h"
#include "FrequencyConversions.h"

#include <RadioTypes.h>

#include <QMap>
#include <QWidget>

#include <optional>
#include <utility>

class QComboBox;
class QLabel;
class QVBoxLayout;

namespace VelkorGUI {

class RequestDisplay;

// A radio's operating frequency as three choices (band, channel, bandwidth) drawn from
// the bands it supports; sends the chosen frequency and shows the one last read.
class FrequencyComponent : public QWidget {
    Q_OBJECT

public:
    FrequencyComponent(const std::optional<TimestampedValue<Velkor::Frequency>> &initial,
                       const std::vector<Velkor::SupportedFrequencies> &supported, QWidget *parent = nullptr);

    void setFrequencyDisplay(const Velkor::Frequency &frequency);
    void updateSendEnabled();
    void resultValueGet(const std::expected<QVariant, Velkor::Error> &result);
    void resultValueSet(const std::expected<QVariant, Velkor::Error> &result);
    void resultSupportedFrequenciesGet(const std::expected<QVariant, Velkor::Error> &result);

    // What the three boxes show now.
    FrequencyDisplay currentChoice() const;
    bool sendEnabled() const { return lastSendEnabled; }

signals:
    void requestValueGet(int delay = 0);
    void requestValueSet(const Velkor::Frequency &value);
    void sendEnabledChanged(bool enabled);

public slots:
    void requestStarted(VelkorGUI::RequestType type, const VelkorGUI::RequestData &data);
    void requestResolved(VelkorGUI::RequestType type, VelkorGUI::Status status);
    void setSupportedFrequencies(const VelkorGUI::SupportedFrequenciesVec &frequencies);
    void setHasBaseRadio(bool hasBaseRadio);
    void sendPressed();
    void frequencySelectionUpdated(const QString &band);
    void updateSinceReceivedLabel();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QVBoxLayout *layout = nullptr;
    QLabel *timeSinceLabel = nullptr;
    QLabel *warningLabel = nullptr;
    RequestDisplay *requestDisplay = nullptr;
    QComboBox *bandBox = nullptr;
    QComboBox *channelBox = nullptr;
    QComboBox *bandwidthBox = nullptr;
    std::optional<Velkor::Frequency> value;
    std::optional<QDateTime> receivedAt;
    // Band label -> (channel labels, bandwidth labels), ordered by band label.
    QMap<QString, std::pair<QList<QString>, QList<QString>>> bandTable;
    AgeTicker *ageTicker = nullptr;
    bool lastSendEnabled = false;
};

} // namespace VelkorGUI
