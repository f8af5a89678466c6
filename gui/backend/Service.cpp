/*
 * Connects the manager and the settings store and drives both from the GUI thread. The manager's
 * add and remove results go to Save, which writes or drops the radio in the file, and its field
 * signals go straight to Save's setters. The saved radios load only after the system keyring has
 * answered, when there is one, so that sealed passwords can be opened. They are then handed to the
 * manager 32 per event-loop turn. The automatic refresh walks the host list 64 per turn and skips
 * radios that are paused, not ACTIVE or unknown.
 */
#include "Service.h"

#include "LogCategories.h"
#include "Manager.h"
#include "Save.h"

#include <KeyringKey.h>
#include <PasswordCipher.h>

#include <QDebug>
#include <QDir>
#include <QTimer>

namespace VelkorGUI {

Service::Service(QObject *parent, const QString &settingsFileName)
    : QObject(parent), manager(new Manager(this)), save(new Save(settingsFileName, this)),
      keyringWaitMs(KeyringKey::kDefaultWaitMs)
{
    qCDebug(lcUiTrc) << "";
    // A direct connection runs onRadioAdded inside the manager's emit, so the file write and the
    // radioAdded signal happen without waiting for an event-loop turn. The manager is the context
    // object, so the connection ends with the manager.
    connect(
        manager, &Manager::addRadioResult, manager,
        [this](const QString &host, const RadioInfoResult &result) { onRadioAdded(host, result); },
        Qt::DirectConnection);
    connect(
        manager, &Manager::removeRadioResult, manager,
        [this](const QString &host, const VoidResult &result) { onRadioRemoved(host, result); }, Qt::DirectConnection);

    // Both live on the GUI thread, so each save runs at once.
    connect(manager, &Manager::saveRadioName, save, &Save::saveRadioName);
    connect(manager, &Manager::saveRadioIcon, save, &Save::saveRadioIcon);
    connect(manager, &Manager::saveRadioState, save, &Save::saveRadioState);
    connect(manager, &Manager::saveBaseDevice, save, &Save::saveBaseDevice);
    connect(manager, &Manager::saveRadioFirmware, save, &Save::saveRadioFirmware);
    connect(manager, &Manager::saveRadioWirelessInfo, save, &Save::saveRadioWirelessInfo);
    connect(manager, &Manager::saveRadioSupportedFrequencies, save, &Save::saveRadioSupportedFrequencies);
    connect(manager, &Manager::saveRadioMcsValue, save, &Save::saveMcsValue);
    connect(manager, &Manager::saveRadioPowerValue, save, &Save::savePowerValue);
    connect(manager, &Manager::saveRadioFrequency, save, &Save::saveFrequencyValue);
    connect(manager, &Manager::saveRadioPeerKey, save, &Save::saveRadioPeerKey);
    connect(manager, &Manager::saveRadioPassword, save, &Save::saveRadioPassword);
    // The manager starts with the stored trust setting. Later changes go through
    // setAskBeforeTrust, which updates the file and the manager together.
    manager->setAskBeforeTrust(save->askBeforeTrust());

    connect(manager, &Manager::radioInfoUpdated, this, &Service::radioInfoUpdated);
    // Field updates are written later, in one go; a failure then is announced like a radio error.
    connect(save, &Save::writeFailed, this, [this](const QString &hosts, const Velkor::Error &error) {
        emit radioInfoUpdated(hosts, RequestType::ANNOUNCE, std::unexpected(error));
    });
    connect(manager, &Manager::requestStarted, this, &Service::requestStarted);
    connect(manager, &Manager::stationsRead, this, &Service::stationsRead);

    autoRefreshTimer = new QTimer(this);
    connect(autoRefreshTimer, &QTimer::timeout, this, &Service::autoRefreshTimeout);

    // With a keyring, storage stays Pending until onKeyring runs. The zero-delay timer starts the
    // fetch on the first event-loop turn after construction. Without one, the state is settled
    // here, so loadSavedRadios never waits.
    if (KeyringKey::systemKeyringEnabled()) {
        // Asked at once, so that the answer is usually in before the radios are loaded.
        QTimer::singleShot(0, this, &Service::startKeyring);
    } else {
        storage = {PasswordStorage::State::NoKeyring,
                   tr("Radio passwords are kept in %1 as they are stored there: this program runs without the "
                      "system keyring.")
                       .arg(QDir::toNativeSeparators(save->filePath()))};
    }
}

// Only a fetch that has not started yet uses the new value, because startKeyring reads
// keyringWaitMs when it calls fetch.
void Service::setKeyringWait(int milliseconds)
{
    keyringWaitMs = milliseconds;
}

void Service::startKeyring()
{
    // The constructor's timer and a waiting loadSavedRadios can both get here. Only the first call
    // creates and asks the keyring.
    if (keyring)
        return;
    keyring = new KeyringKey(this);
    connect(keyring, &KeyringKey::finished, this, &Service::onKeyring);
    keyring->fetch(keyringWaitMs);
}

void Service::onKeyring(const KeyringOutcome &outcome)
{
    const QString file = QDir::toNativeSeparators(save->filePath());
    using State = KeyringOutcome::State;
    if (outcome.state == State::Ready) {
        // Only this branch gives Save a cipher. Every other outcome leaves passwords as stored and
        // passes Save a reason instead.
        save->setPasswordCipher(std::make_shared<PasswordCipher>(outcome.key));
        storage = {PasswordStorage::State::Keyring,
                   tr("Radio passwords are stored encrypted in %1. The key that opens them is kept in the system "
                      "keyring, not in the file, so a copy of the file alone does not give them away.")
                       .arg(file)};
    } else {
        QString why;
        switch (outcome.state) {
        case State::NoKeyring:
            why = tr("No system keyring (Secret Service) was found");
            break;
        case State::Locked:
            why = tr("The system keyring is locked or refused access");
            break;
        case State::NoAnswer:
            why = tr("The system keyring did not answer");
            break;
        default:
            why = tr("The system keyring reported an error");
            break;
        }
        // The reason is handed to Save lower-cased. The settings page gets the capitalised form
        // inside its own sentence.
        save->setPasswordCipher(nullptr, why.toLower());
        storage = {outcome.state == State::NoKeyring ? PasswordStorage::State::NoKeyring
                                                     : PasswordStorage::State::Unavailable,
                   tr("%1, so radio passwords stay in %2 as they are: those stored in the clear are used and stay "
                      "in the clear (the file is readable by your user only); encrypted ones are kept untouched, "
                      "and those radios ask for their password when you open them.")
                       .arg(why, file)};
        qCWarning(lcMgr).noquote() << why + QStringLiteral(":") << outcome.detail;
    }
    emit passwordStorageChanged(storage);
    // std::exchange clears the flag before the call, so loadSavedRadios sees storage no longer
    // Pending and goes ahead. It seals clear passwords itself, which is why sealing runs here only
    // when no load was waiting.
    if (std::exchange(loadAfterKeyring, false))
        loadSavedRadios();
    else if (save->hasPasswordCipher())
        save->sealClearPasswords();
}

Service::~Service() = default;

void Service::onRadioAdded(const QString &host, const RadioInfoResult &result)
{
    std::optional<Velkor::Error> notSaved;
    // Radios that came from the file are already stored. Only radios newly added with success are
    // written.
    if (result && !(*result)->loadedFromSettings) {
        if (auto saved = save->saveRadio(*result); !saved) {
            qCWarning(lcMgr) << "Failed to save radio " << host;
            notSaved = saved.error();
        }
    }
    // A failed save does not turn the add into a failure. The widgets get the successful result
    // first, then a separate ANNOUNCE carrying the write error.
    emit radioAdded(host, result);
    // The radio is in use all the same; the user learns that it will not be kept.
    if (notSaved)
        emit radioInfoUpdated(host, RequestType::ANNOUNCE, std::unexpected(*notSaved));
}

void Service::onRadioRemoved(const QString &host, const VoidResult &result)
{
    std::optional<Velkor::Error> notSaved;
    // The entry is removed from the file only when the manager removed the radio. A failed removal
    // leaves the entry in the file.
    if (result) {
        if (auto removed = save->removeRadio(host); !removed) {
            qCWarning(lcMgr) << "Failed to unsave radio " << host
                             << " - Error: " << QString::fromStdString(removed.error().message);
            notSaved = removed.error();
        }
    }
    emit radioRemoved(host, result);
    if (notSaved)
        emit radioInfoUpdated(host, RequestType::ANNOUNCE, std::unexpected(*notSaved));
}

void Service::setAutoRefreshInterval(int milliseconds)
{
    autoRefreshIntervalMs = milliseconds;
    // QTimer::start restarts a running timer, so the new period takes effect now. A stopped timer
    // picks it up at startAutoRefresh.
    if (autoRefreshTimer->isActive())
        autoRefreshTimer->start(autoRefreshIntervalMs);
}

void Service::loadSavedRadios()
{
    qCDebug(lcMgrTrc) << "";
    // While the keyring has not answered, the load is deferred. onKeyring calls this method again
    // once the state has left Pending.
    if (KeyringKey::systemKeyringEnabled() && storage.state == PasswordStorage::State::Pending) {
        // The radios wait for the key (at most the keyring wait), so that sealed passwords open.
        loadAfterKeyring = true;
        startKeyring();
        return;
    }
    // If an earlier load is still being handed out, its zero-delay chain will also drain these
    // entries. Starting a second chain would hand out two slices per turn.
    const bool idle = pendingLoads.empty();
    for (RadioInfo *radio : save->loadRadios())
        pendingLoads.emplace_back(radio);
    // Once the key is there, the passwords still in the clear are sealed in place.
    save->sealClearPasswords();
    if (idle)
        addLoadedRadios();
}

void Service::addLoadedRadios()
{
    // Every ACTIVE radio starts a thread and a log-in when it is added; a large
    // library is handed over a slice per event-loop turn so the window stays live.
    constexpr int kSlice = 32;
    // For example, 100 saved radios go out as 32, 32, 32 and 4 over four turns.
    for (int i = 0; i < kSlice && !pendingLoads.empty(); ++i) {
        std::unique_ptr<RadioInfo> radio = std::move(pendingLoads.front());
        pendingLoads.pop_front();
        // Ownership passes to the manager through the raw pointer. release keeps the unique_ptr
        // from deleting the record.
        manager->addRadioRequest(radio.release());
    }
    if (!pendingLoads.empty())
        QTimer::singleShot(0, this, &Service::addLoadedRadios);
}

void Service::startAutoRefresh()
{
    qCDebug(lcMgrTrc) << "";
    autoRefreshTimer->start(autoRefreshIntervalMs);
}

void Service::stopAutoRefresh()
{
    qCDebug(lcMgrTrc) << "";
    autoRefreshTimer->stop();
    cycleHosts.clear();
    cycleNext = 0;
}

void Service::autoRefreshTimeout()
{
    refreshActiveRadiosInSlices();
}

void Service::refreshActiveRadios()
{
    qCDebug(lcMgrTrc) << "";
    for (const QString &host : manager->hosts())
        refreshActiveRadio(host);
}

void Service::refreshActiveRadiosInSlices()
{
    qCDebug(lcMgrTrc) << "";
    // A new cycle replaces any cycle still being handed out and starts again at its first host.
    cycleHosts = manager->hosts();
    cycleNext = 0;
    // At most one slice is queued at a time. An already queued slice takes up the replaced host
    // list from index 0.
    if (!std::exchange(cycleSliceQueued, true))
        QTimer::singleShot(0, this, &Service::refreshNextSlice);
}

void Service::refreshNextSlice()
{
    // The flag is cleared first, so a refresh that starts a new cycle from inside this loop can
    // queue its own slice.
    cycleSliceQueued = false;
    // A refresh of one radio costs the GUI thread some tens of microseconds: a slice is a
    // millisecond or two, and a cycle of a thousand radios takes a few dozen turns.
    constexpr qsizetype kSlice = 64;
    const qsizetype end = cycleNext + kSlice;
    // With 150 hosts, the turns cover indexes 0–63, 64–127 and 128–149, and the third turn clears
    // the cycle. If stopAutoRefresh empties cycleHosts during the loop, the size check ends it.
    while (cycleNext < end && cycleNext < cycleHosts.size()) {
        // A copy: a listener may stop the refresh or start another cycle meanwhile.
        const QString host = cycleHosts[cycleNext++];
        refreshActiveRadio(host);
    }
    if (cycleNext < cycleHosts.size()) {
        cycleSliceQueued = true;
        QTimer::singleShot(0, this, &Service::refreshNextSlice);
    } else {
        cycleHosts.clear();
        cycleNext = 0;
    }
}

void Service::refreshActiveRadio(const QString &host)
{
    const auto info = manager->getRadioInfo(host);
    // Unknown, non-ACTIVE and paused hosts are skipped, so a host removed since the cycle began
    // costs nothing.
    if (!info || (*info)->state != DeviceState::ACTIVE || autoRefreshPaused(host))
        return;
    // A radio that already has a worker is refreshed. Otherwise a new connection is made, so a
    // dropped ACTIVE radio reconnects on the next cycle.
    if (manager->hasWorker(host))
        refreshConnection(host);
    else
        establishConnection(host);
}

void Service::pauseAutoRefresh(const QString &host)
{
    // Pauses are counted per host. Each pause needs a matching resume before the radio is
    // refreshed again.
    ++refreshPauses[host];
}

void Service::resumeAutoRefresh(const QString &host)
{
    const auto it = refreshPauses.find(host);
    // Resuming a host that is not paused does nothing. A count that reaches zero is erased, so
    // autoRefreshPaused reads the missing entry as 0.
    if (it != refreshPauses.end() && --*it <= 0)
        refreshPauses.erase(it);
}

void Service::addRadio(RadioInfo *info)
{
    qCDebug(lcMgrTrc) << (info ? info->host : QString()) << " - Adding new device";
    manager->addRadioRequest(info);
}

void Service::establishConnection(const QString &host) const
{
    qCDebug(lcMgrTrc) << host << " - Establishing connection to device";
    manager->establishConnectionRequest(host);
}

void Service::removeRadio(const QString &host) const
{
    qCDebug(lcMgrTrc) << host << " - Removing device";
    manager->removeRadioRequest(host);
}

void Service::refreshConnection(const QString &host) const
{
    qCDebug(lcMgrTrc) << host << " - Getting devices connection status";
    manager->refreshConnectionRequest(host);
}

void Service::getFirmwareInfo(const QString &host) const
{
    qCDebug(lcMgrTrc) << host << " - Getting devices firmware info";
    manager->getFirmwareInfoRequest(host);
}

void Service::getWirelessSettings(const QString &host) const
{
    qCDebug(lcMgrTrc) << host << " - Getting devices wireless settings";
    manager->getWirelessSettingsRequest(host);
}

void Service::getSupportedFrequencies(const QString &host) const
{
    qCDebug(lcMgrTrc) << host << " - Getting devices supported frequencies";
    manager->getSupportedFrequenciesRequest(host);
}

void Service::getAssociations(const QString &host) const
{
    qCDebug(lcMgrTrc) << host << " - Getting devices associations";
    manager->getAssociationsRequest(host);
}

void Service::fullRadioInfoRefresh(const QString &host) const
{
    qCDebug(lcMgrTrc) << host << " - Marking device for full info update";
    manager->fullRadioInfoRefreshRequest(host);
}

void Service::refreshAllRadioInfo(const QString &host, bool manual) const
{
    qCDebug(lcMgrTrc) << host << " - Getting fresh radio data";
    manager->refreshDeviceRequest(host, manual);
}

void Service::setName(const QString &host, const QString &name) const
{
    qCDebug(lcMgrTrc) << host << " - Setting Device name to: " << name;
    manager->setNameRequest(host, name);
}

void Service::setIcon(const QString &host, const QString &iconPath) const
{
    qCDebug(lcMgrTrc) << host << " - Setting Device icon to: " << iconPath;
    manager->setIconRequest(host, iconPath);
}

void Service::setState(const QString &host, DeviceState state) const
{
    qCDebug(lcMgrTrc) << host
                      << " - Setting Device state to: " << (state == DeviceState::ACTIVE ? "ACTIVE" : "PASSIVE");
    manager->setStateRequest(host, state);
}

void Service::setBaseDevice(const QString &host) const
{
    qCDebug(lcMgrTrc) << host << " - Setting base device";
    manager->setBaseDeviceRequest(host);
}

void Service::setMcs(const QString &host, const QString &mcs) const
{
    // An empty MCS is logged as Auto but passed to the manager unchanged.
    qCDebug(lcMgrTrc) << host << " - Setting MCS value to: " << (mcs.isEmpty() ? QStringLiteral("Auto") : mcs);
    manager->setMcsRequest(host, mcs);
}

void Service::getMcs(const QString &host) const
{
    qCDebug(lcMgrTrc) << host << " - Getting MCS value";
    manager->getMcsRequest(host);
}

void Service::setPower(const QString &host, const QString &power) const
{
    qCDebug(lcMgrTrc) << host << " - Setting Power value to: " << power;
    manager->setPowerRequest(host, power);
}

void Service::getPower(const QString &host) const
{
    qCDebug(lcMgrTrc) << host << " - Getting Power value";
    manager->getPowerRequest(host);
}

void Service::setFrequency(const QString &host, const Velkor::Frequency &frequency, FrequencyDelivery delivery) const
{
    qCDebug(lcMgrTrc) << host << " - Setting Frequency value to: " << QString::fromStdString(frequency.band) << " : "
                      << frequency.channel << " : " << frequency.bandwidth;
    manager->setFrequencyRequest(host, frequency, delivery);
}

void Service::getFrequency(const QString &host) const
{
    qCDebug(lcMgrTrc) << host << " - Getting Frequency value";
    manager->getFrequencyRequest(host);
}

bool Service::askBeforeTrust() const
{
    return save->askBeforeTrust();
}

void Service::setAskBeforeTrust(bool ask) const
{
    // The file is written before the manager is told, so the setting survives even if the program
    // stops right after.
    save->saveAskBeforeTrust(ask);
    manager->setAskBeforeTrust(ask);
}

void Service::enterPassword(const QString &host, const QString &password) const
{
    manager->enterPasswordRequest(host, password);
}

void Service::acceptPeerKey(const QString &host, const QString &key) const
{
    manager->acceptPeerKeyRequest(host, key);
}

} // namespace VelkorGUI
