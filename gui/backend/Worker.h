#pragma once

#include "RadioTypes.h"
#include "RefreshOutcome.h"

#include <Velkor/Velkor.h>

#include <QObject>

#include <atomic>
#include <functional>
#include <memory>

namespace VelkorGUI {

// Runs one radio's device calls on that radio's own thread. Every slot performs
// one device operation and emits exactly one result signal.
class Worker : public QObject {
    Q_OBJECT

public:
    explicit Worker(QObject *parent = nullptr);
    ~Worker() override;

    // Read from the GUI thread while the worker thread may be logging in.
    bool hasClient() const { return clientPresent.load(std::memory_order_acquire); }
    // Set before the worker moves to its thread; every client it makes stops on it.
    void setStopFlag(const std::atomic<bool> *flag) { stopFlag = flag; }
    // Worker thread, as the last call: ends the client's session on the radio and drops the
    // client. `abandon` (raised by the GUI thread) cuts the radio's answer short.
    void endSession(const std::atomic<bool> *abandon);

signals:
    void addVelkorResult(const QString &host, VelkorGUI::VoidResult result);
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
    // An alignment read: the same call, answered apart from the radio's record.
    void stationsRead(const QString &host, VelkorGUI::AssociationsVecResult result);
    void refreshResult(const QString &host, VelkorGUI::RefreshOutcome outcome);
    // Sent before the result of the connection that learned or refused the key.
    void peerKeyLearned(const QString &host, QString key);
    void peerKeyRefused(const QString &host, QString presentedKey);

public slots:
    void doAddVelkor(const QString &host, const QString &username, const QString &password);
    void doRemoveVelkor(const QString &host);
    void doRefreshConnection(const QString &host);
    void doSetMcs(const QString &host, const QString &mcs);
    void doGetMcs(const QString &host);
    void doSetPower(const QString &host, const QString &power);
    void doGetPower(const QString &host);
    // `answered`: wait for the radio's answer instead of returning once the change is queued.
    void doSetFrequency(const QString &host, const Velkor::Frequency &frequency, bool answered = false);
    void doGetFrequency(const QString &host);
    void doGetFirmware(const QString &host);
    void doGetWirelessSettings(const QString &host);
    void doGetSupportedFrequencies(const QString &host);
    void doGetAssociations(const QString &host);
    void doReadStations(const QString &host);
    // The session check (when the plan has it) and the reads in one go: one request to a
    // radio that takes JSON-RPC batches. One refreshResult, whatever happens.
    void doRefresh(const QString &host, const Velkor::RefreshPlan &plan);
    // The key the radio must present (empty: learn it at the next contact) and whether a
    // first key waits for the user's trust instead.
    void doSetTrust(const QString &host, const QString &pinnedKey, bool askFirst);

private:
    // The common shape of every slot but doAddVelkor: no client, or the call, its log line and its signal.
    template <typename Result, typename Signal, typename Call, typename LogSuccess>
    void perform(const QString &host, Signal signal, const char *failure, Call call, LogSuccess logSuccess);
    void setClient(std::unique_ptr<Velkor::Velkor> newClient);
    // Runs a connecting call under the radio's key: pins a first key it learns, and turns
    // a refused key into an error naming both keys.
    VoidResult connectTrusted(const QString &host, Velkor::Velkor &radio, const std::function<VoidResult()> &call);

    std::unique_ptr<Velkor::Velkor> client; // touched on the worker thread only
    std::atomic<bool> clientPresent{false};
    const std::atomic<bool> *stopFlag = nullptr;
    QString trustedKey; // worker thread only, like the client
    bool askBeforeTrust = false;
};

} // namespace VelkorGUI
