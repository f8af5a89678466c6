#pragma once

#include "RadioTypes.h"

#include <QHash>
#include <QObject>

#include <deque>
#include <memory>

class QTimer;

namespace VelkorGUI {

class KeyringKey;
class Manager;
class Save;
struct KeyringOutcome;

// Where the radio passwords are kept, as the settings page words it.
struct PasswordStorage {
    enum class State {
        Pending,    // the keyring has not answered yet
        Keyring,    // sealed in the settings file under the keyring's key
        NoKeyring,  // no keyring: the file as it is
        Unavailable // a keyring that is locked, refused, failed or did not answer
    };
    State state = State::Pending;
    QString text; // one paragraph in plain words
};

// The one backend object the widgets see: forwards their operations to the
// manager, writes added and removed radios to the settings file, and keeps every
// ACTIVE radio connected with the automatic refresh. GUI thread only.
class Service : public QObject {
    Q_OBJECT

public:
    explicit Service(QObject *parent = nullptr, const QString &settingsFileName = QStringLiteral("/Quilm.ini"));
    ~Service() override;

    Manager *radioManager() const { return manager; }
    Save *radioSave() const { return save; }

    // The automatic refresh's period; 15000 ms unless set before startAutoRefresh().
    void setAutoRefreshInterval(int milliseconds);
    // One automatic-refresh cycle now: every ACTIVE radio, in host order.
    void refreshActiveRadios();
    // The same cycle as the timer starts it: handed out a slice of radios per event-loop
    // turn, so that a large fleet does not hold the window for one long event. A cycle
    // still being handed out is started over.
    void refreshActiveRadiosInSlices();
    // Radios of a sliced cycle are still to be handed out.
    bool refreshCycleHandingOut() const { return cycleNext < cycleHosts.size(); }

    // The automatic refresh leaves a radio out while something else reads it (the antenna
    // alignment); pauses nest, so two readers of one radio both have to let go.
    void pauseAutoRefresh(const QString &host);
    void resumeAutoRefresh(const QString &host);
    bool autoRefreshPaused(const QString &host) const { return refreshPauses.value(host) > 0; }

    // Whether a radio's first key waits for the user's trust (stored in the settings file).
    bool askBeforeTrust() const;

    // How long loading the saved radios waits for the keyring's key at most (default 5 s).
    void setKeyringWait(int milliseconds);
    PasswordStorage passwordStorage() const { return storage; }

signals:
    void radioAdded(QString host, VelkorGUI::RadioInfoResult result);
    void radioRemoved(QString host, VelkorGUI::VoidResult result);
    void radioInfoUpdated(QString host, VelkorGUI::RequestType type, VelkorGUI::QVariantResult update);
    void requestStarted(QString host, VelkorGUI::RequestType requestType);
    // Where the passwords are kept is known (once, when the keyring has answered or not).
    void passwordStorageChanged(const VelkorGUI::PasswordStorage &storage);
    // An alignment read's answer (Manager::readStationsRequest).
    void stationsRead(const QString &host, VelkorGUI::AssociationsVecResult result);

public slots:
    void loadSavedRadios();
    void startAutoRefresh();
    void stopAutoRefresh();
    void addRadio(VelkorGUI::RadioInfo *info);
    void establishConnection(const QString &host) const;
    void removeRadio(const QString &host) const;
    void refreshConnection(const QString &host) const;
    void getFirmwareInfo(const QString &host) const;
    void getWirelessSettings(const QString &host) const;
    void getSupportedFrequencies(const QString &host) const;
    void getAssociations(const QString &host) const;
    void fullRadioInfoRefresh(const QString &host) const;
    void refreshAllRadioInfo(const QString &host, bool manual = false) const;
    void setName(const QString &host, const QString &name) const;
    void setIcon(const QString &host, const QString &iconPath) const;
    void setState(const QString &host, VelkorGUI::DeviceState state) const;
    void setBaseDevice(const QString &host) const;
    void setMcs(const QString &host, const QString &mcs) const;
    void getMcs(const QString &host) const;
    void setPower(const QString &host, const QString &power) const;
    void getPower(const QString &host) const;
    void setFrequency(const QString &host, const Velkor::Frequency &frequency,
                      FrequencyDelivery delivery = FrequencyDelivery::Queued) const;
    void getFrequency(const QString &host) const;
    void setAskBeforeTrust(bool ask) const;
    // Trusts `key`, the key the user was shown, for the radio and connects again.
    void acceptPeerKey(const QString &host, const QString &key) const;
    // The password the user entered for a radio whose stored one could not be opened.
    void enterPassword(const QString &host, const QString &password) const;

private:
    void autoRefreshTimeout();
    void refreshActiveRadio(const QString &host);
    void refreshNextSlice();
    void onRadioAdded(const QString &host, const RadioInfoResult &result);
    void onRadioRemoved(const QString &host, const VoidResult &result);
    void addLoadedRadios();
    void startKeyring();
    void onKeyring(const KeyringOutcome &outcome);

    Manager *manager;
    Save *save;
    QTimer *autoRefreshTimer;
    int autoRefreshIntervalMs = 15000;
    // Radios read from the file that are still to be handed to the manager, in file order.
    std::deque<std::unique_ptr<RadioInfo>> pendingLoads;
    KeyringKey *keyring = nullptr;
    int keyringWaitMs;
    PasswordStorage storage;
    // loadSavedRadios() was called while the keyring had not answered.
    bool loadAfterKeyring = false;
    QHash<QString, int> refreshPauses;
    // The sliced cycle: its hosts, the next to hand out, and whether a slice is queued.
    QStringList cycleHosts;
    qsizetype cycleNext = 0;
    bool cycleSliceQueued = false;
};

} // namespace VelkorGUI
