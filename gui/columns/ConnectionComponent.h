#pragma once

#include <RadioTypes.h>

#include <QWidget>

class QLabel;

namespace VelkorGUI {

class SignalBars;

// Whether the application is connected to the radio, and its weakest link's SNR.
class ConnectionComponent : public QWidget {
    Q_OBJECT

public:
    ConnectionComponent(const std::vector<Velkor::Association> &associations, Status connectionStatus,
                        QWidget *parent = nullptr);

    void setConnected(Status status);
    // A PASSIVE radio is never contacted: until a connection exists it says so instead of "In Progress".
    void setDeviceState(DeviceState state);
    void setSNR(int snr);
    void showSnrSection();
    void hideSnrSection();
    void updateSnrFromAssociations(const std::vector<Velkor::Association> &associations);
    void connectionUpdateReceived(const std::expected<QVariant, Velkor::Error> &result);
    void associationUpdateReceived(const std::expected<QVariant, Velkor::Error> &result);

    QString statusText() const;
    QString snrText() const;
    bool snrSectionVisible() const;
    int barsStrength() const { return strength; }

private:
    SignalBars *signalBars = nullptr;
    QLabel *snrKeyLabel = nullptr;
    QLabel *snrValueLabel = nullptr;
    QLabel *statusKeyLabel = nullptr;
    QLabel *statusValueLabel = nullptr;
    int strength = 0;
    Status connection = Status::IN_PROGRESS;
    DeviceState deviceState = DeviceState::ACTIVE;
};

// The weakest station's SNR (signal minus noise); nothing for an empty list.
std::optional<int> weakestSnr(const std::vector<Velkor::Association> &associations);

} // namespace VelkorGUI
