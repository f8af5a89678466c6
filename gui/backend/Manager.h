#pragma once

#include "RadioTypes.h"
#include "RefreshOutcome.h"

#include <QObject>
#include <QStringList>

#include <memory>
#include <optional>

namespace VelkorGUI {

class RadioThread;
class Worker;

// Owns every radio record, one worker and thread per radio, and the record of
// requests in progress. Lives on the GUI thread; radio work happens on the workers.
class Manager : public QObject {
    Q_OBJECT

public:
    explicit Manager(QObject *parent = nullptr);
    ~Manager() override;

    RadioInfoResult getRadioInfo(const QString &host) const;
    bool hasWorker(const QString &host) const;
    std::optional<RadioInfo *> getBaseRadio() const;
    QStringList hosts() const; // ascending
    // One read of a radio's stations for the antenna alignment, on the radio's own session:
    // nothing is stored in its record, tracked or announced; the answer comes as stationsRead.
    // Refused, with the reason, for a PASSIVE radio or one not connected.
    VoidResult readStationsRequest(const QString &host);

signals:
    void addRadioResult(const QString &host, VelkorGUI::RadioInfoResult result);
    void removeRadioResult(const QString &host, VelkorGUI::VoidResult result);
    void saveRadioName(const QString &host, const QString &name);
    void saveRadioIcon(const QString &host, const QString &iconPath);
    void saveRadioState(const QString &host, VelkorGUI::DeviceState state);
    void saveBaseDevice(const QString &host, bool isBase);
    void saveRadioFirmware(const QString &host, const Velkor::Firmware &firmware);
    void saveRadioWirelessInfo(const QString &host, const Velkor::WirelessInfo &wirelessInfo);
    void saveRadioSupportedFrequencies(const QString &host,
                                       const VelkorGUI::SupportedFrequenciesVec &supportedFrequencies);
    void saveRadioMcsValue(const QString &host, const VelkorGUI::TimestampedValue<int> &value);
    void saveRadioPowerValue(const QString &host, const VelkorGUI::TimestampedValue<int> &value);
    void saveRadioFrequency(const QString &host, const VelkorGUI::TimestampedValue<Velkor::Frequency> &value);
    void radioInfoUpdated(QString host, VelkorGUI::RequestType type, VelkorGUI::QVariantResult update);
    void requestStarted(QString host, VelkorGUI::RequestType type);
    void saveRadioPeerKey(const QString &host, const QString &key);
    // A password the user entered for a radio whose stored one could not be opened, proved by a log-in.
    void saveRadioPassword(const QString &host, const QString &password);
    void stationsRead(const QString &host, VelkorGUI::AssociationsVecResult result);

public slots:
    // Takes ownership of `info`, also when the add is refused.
    void addRadioRequest(VelkorGUI::RadioInfo *info);
    void establishConnectionRequest(const QString &host);
    void removeRadioRequest(const QString &host);
    void setMcsRequest(const QString &host, const QString &mcs);
    void getMcsRequest(const QString &host);
    void setPowerRequest(const QString &host, const QString &power);
    void getPowerRequest(const QString &host);
    // With `delivery` Answered the result comes with the radio's answer (or its failure),
    // not as soon as the change is queued.
    void setFrequencyRequest(const QString &host, const Velkor::Frequency &frequency,
                             VelkorGUI::FrequencyDelivery delivery = VelkorGUI::FrequencyDelivery::Queued);
    void getFrequencyRequest(const QString &host);
    void refreshConnectionRequest(const QString &host);
    void getFirmwareInfoRequest(const QString &host);
    void getWirelessSettingsRequest(const QString &host);
    void getSupportedFrequenciesRequest(const QString &host);
    void getAssociationsRequest(const QString &host);
    void refreshDeviceRequest(const QString &host, bool manual = false);
    void refreshDeviceRequest(VelkorGUI::RadioInfo *info, bool manual = false);
    void fullRadioInfoRefreshRequest(const QString &host);
    void setNameRequest(const QString &host, const QString &name);
    void setIconRequest(const QString &host, const QString &iconPath);
    void setStateRequest(const QString &host, VelkorGUI::DeviceState state);
    void setBaseDeviceRequest(const QString &host);
    // Trusts `key` for the radio (the one the user was shown), stores it and connects again.
    void acceptPeerKeyRequest(const QString &host, const QString &presentedKey);
    // Whether a radio's first key waits for the user instead of being trusted at once.
    void setAskBeforeTrust(bool ask);
    // The password the user entered for a radio whose stored one could not be opened: used
    // for the log-in, and stored once that log-in succeeds.
    void enterPasswordRequest(const QString &host, const QString &password);

    void establishConnectionResult(const QString &host, VelkorGUI::VoidResult result);
    void removeVelkorResult(const QString &host, VelkorGUI::VoidResult result);
    void refreshConnectionResult(const QString &host, VelkorGUI::VoidResult result);
    void setMcsResult(const QString &host, VelkorGUI::VoidResult result);
    void getMcsResult(const QString &host, VelkorGUI::IntResult result);
    void setPowerResult(const QString &host, VelkorGUI::VoidResult result);
    void getPowerResult(const QString &host, VelkorGUI::IntResult result);
    void setFrequencyResult(const QString &host, VelkorGUI::VoidResult result);
    void getFrequencyResult(const QString &host, VelkorGUI::FrequencyResult result);
    void getFirmwareResult(const QString &host, VelkorGUI::FirmwareResult result);
    void getWirelessSettingsResult(const QString &host, VelkorGUI::WirelessInfoResult result);
    void getSupportedFrequenciesResult(const QString &host, VelkorGUI::SupportedFrequenciesVecResult result);
    void getAssociationsResult(const QString &host, VelkorGUI::AssociationsVecResult result);
    void peerKeyLearned(const QString &host, QString key);
    void peerKeyRefused(const QString &host, QString presentedKey);
    void refreshResult(const QString &host, VelkorGUI::RefreshOutcome outcome);

private:
    // The reads a refresh of `info` asks for (see refreshDeviceRequest), without the session check.
    static Velkor::RefreshPlan readPlan(const RadioInfo &info, bool manual);
    // The batched forms of refreshConnectionRequest and refreshDeviceRequest.
    void refreshConnectionBatched(const QString &host);
    void refreshDeviceBatched(RadioInfo *info, bool manual);
    // Tells the worker which key to require, then queues the log-in that creates its client.
    void queueConnect(const QString &host, const RadioInfo &info);
    Worker *createWorker(const QString &host);
    void connectWorkerSignals(const RadioThread &thread);
    // Relays one worker result to `slot` unless the worker has been replaced or removed since.
    template <typename Result>
    void relayResult(const RadioThread &thread, void (Worker::*signal)(const QString &, Result),
                     void (Manager::*slot)(const QString &, Result));
    bool isCurrentWorker(const QString &host, quint64 generation) const;
    RadioInfo *record(const QString &host) const;
    RadioThread *radioThread(const QString &host) const;
    void retire(std::unique_ptr<RadioThread> thread);
    VoidResult trackRequest(RadioInfo *info, RequestType type);
    VoidResult resolveRequest(const QString &host, RequestType type, Status status);
    RadioInfoResult validateHost(const QString &host, RequestType type);
    VoidResult validateWorkerHost(RadioInfo *info, RequestType type);
    RadioInfoResult validateAndTrackRequest(const QString &host, RequestType type);

    Worker *workerFor(const QString &host) const;
    RadioThread *radioThreadOrCreate(const QString &host);
    // Checks, then queues `slot` on the radio's worker with the host and `args`.
    template <typename Slot, typename... Args>
    bool sendTracked(const QString &host, RequestType type, Slot slot, Args &&...args);
    template <RequestType Type, typename Value, typename Store>
    void valueResult(const QString &host, const std::expected<Value, Velkor::Error> &result, Store store);
    template <RequestType Type> void voidResult(const QString &host, const VoidResult &result);
    void finishRequest(const QString &host, RequestType type, bool success, QVariantResult payload);
    void resolveOrWarn(const QString &host, RequestType type, bool success);
    void clearBase(RadioInfo *info);
    // The record a local setting applies to; an unknown host is logged and, with `report`, announced.
    RadioInfo *localSettingTarget(const QString &host, std::optional<RequestType> report);

    struct Impl;
    std::unique_ptr<Impl> d;
    bool askBeforeTrust = false;
};

} // namespace VelkorGUI
