/*
 * Keeps the radio library on the GUI thread and sends device work to one RadioThread per radio.
 * Requests are checked and tracked, then queued to that thread's Worker. The worker's result
 * signals come back through relayResult, which drops results from a thread that is no longer the
 * host's current one by comparing generations. Result handlers update the RadioInfo record, emit
 * save signals for persistence, and emit radioInfoUpdated for the views. Listeners may remove a
 * radio during any emit, so records are looked up again by host afterwards instead of being held
 * across the emit.
 */
#include "Manager.h"

#include "FrequencyValidation.h"
#include "LogCategories.h"
#include "RadioThread.h"
#include "UpdatePayload.h"
#include "Worker.h"

#include <QDebug>

#include <map>
#include <utility>
#include <vector>

namespace VelkorGUI {

using Velkor::ErrorKind;

namespace {

// One radio: its record and, once a connection was attempted, its thread with the
// worker. Kept together so that they cannot fall out of step.
struct RadioEntry {
    // Set when the radio is added. Walks such as getBaseRadio and the destructor's loops
    // dereference it without a null check.
    std::unique_ptr<RadioInfo> info;
    // Null until createWorker runs for this host. On removal it is handed to retire rather than
    // destroyed at once.
    std::unique_ptr<RadioThread> thread;
};

} // namespace

struct Manager::Impl {
    // Host-ordered: every walk over the radios follows ascending host order.
    std::map<QString, RadioEntry> radios;
    // Threads of removed radios, stopped, until they have ended.
    std::vector<std::unique_ptr<RadioThread>> retiring;
    // Stamped into each new RadioThread and then incremented. A host that is removed and added
    // again therefore gets a new number, and relayResult can tell the new thread's results from
    // the old one's.
    quint64 nextGeneration = 1;

    ~Impl()
    {
        // Workers are counted as threads, since each RadioThread carries one worker.
        std::size_t threads = 0;
        for (const auto &[host, entry] : radios)
            threads += entry.thread ? 1 : 0;
        qCDebug(lcMgrTrc) << "Destroying Manager - workers:" << threads << "threads:" << threads
                          << "radios:" << radios.size();
        // Every thread is told first, so their device calls and the ends of their sessions
        // run together rather than one after another; all of them get one second together.
        for (auto &[host, entry] : radios)
            if (entry.thread)
                entry.thread->requestStop();
        for (auto &thread : retiring)
            thread->requestStop();
        // One deadline of kSessionEndMs is shared by every wait below. Once a wait in a loop times
        // out, that loop stops waiting, and later waits find the deadline already passed.
        const QDeadlineTimer deadline(RadioThread::kSessionEndMs);
        for (auto &[host, entry] : radios)
            if (entry.thread && !entry.thread->waitUntil(deadline))
                break;
        for (auto &thread : retiring)
            if (!thread->waitUntil(deadline))
                break;
        // Every thread is abandoned, whether or not it ended in time, before any of them is
        // released.
        for (auto &[host, entry] : radios)
            if (entry.thread)
                entry.thread->abandon();
        for (auto &thread : retiring)
            thread->abandon();
        // The threads are released while the records still exist; the records go last.
        for (auto &[host, entry] : radios)
            entry.thread.reset();
        retiring.clear();
        radios.clear();
    }
};

// Besides the shared types, the result types are also registered under their short names. This
// lets queued connections that spell them as RadioInfo, SupportedFrequencies or Channel marshal
// them across threads.
Manager::Manager(QObject *parent) : QObject(parent), d(std::make_unique<Impl>())
{
    qCDebug(lcMgrTrc) << "Constructor";
    registerMetaTypes();
    QMetaType::registerNormalizedTypedef("RadioInfo", QMetaType::fromType<RadioInfo>());
    QMetaType::registerNormalizedTypedef("SupportedFrequencies", QMetaType::fromType<Velkor::SupportedFrequencies>());
    QMetaType::registerNormalizedTypedef("Channel", QMetaType::fromType<Velkor::Channel>());
    qRegisterMetaType<RefreshOutcome>();
}

Manager::~Manager() = default;

// ---- queries ----------------------------------------------------------------

RadioInfoResult Manager::getRadioInfo(const QString &host) const
{
    // The result points into the map's own record and lives until the radio is removed. An unknown
    // host gives an Invalid error.
    if (RadioInfo *info = record(host))
        return info;
    return backendError(ErrorKind::Invalid, QStringLiteral("Host ") + host + QStringLiteral(" is not saved"));
}

// Null for an unknown host. Handlers call this again after each emit instead of keeping the
// pointer.
RadioInfo *Manager::record(const QString &host) const
{
    const auto it = d->radios.find(host);
    return it == d->radios.end() ? nullptr : it->second.info.get();
}

// Null both for an unknown host and for a radio whose connection was never attempted.
RadioThread *Manager::radioThread(const QString &host) const
{
    const auto it = d->radios.find(host);
    return it == d->radios.end() ? nullptr : it->second.thread.get();
}

Worker *Manager::workerFor(const QString &host) const
{
    const RadioThread *thread = radioThread(host);
    return thread ? thread->worker() : nullptr;
}

// True only when the radio has a thread and that thread's worker reports a client.
bool Manager::hasWorker(const QString &host) const
{
    const Worker *worker = workerFor(host);
    return worker != nullptr && worker->hasClient();
}

// Returns the first radio with isBase set, in ascending host order, so with several base radios
// the lowest host wins. Returns nullopt when no radio is marked as base.
std::optional<RadioInfo *> Manager::getBaseRadio() const
{
    for (const auto &[host, entry] : d->radios)
        if (entry.info->isBase)
            return entry.info.get();
    return std::nullopt;
}

// Hosts come out in ascending order, the map's key order.
QStringList Manager::hosts() const
{
    QStringList out;
    out.reserve(static_cast<qsizetype>(d->radios.size()));
    for (const auto &[host, entry] : d->radios)
        out << host;
    return out;
}

// ---- workers and request tracking -------------------------------------------

Worker *Manager::createWorker(const QString &host)
{
    qCInfo(lcMgr) << "Creating worker - Host:" << host;
    auto thread = std::make_unique<RadioThread>(d->nextGeneration++);
    // The signals are wired, with the thread's generation captured, before the thread is stored.
    // Results are therefore relayed from the first one onwards.
    connectWorkerSignals(*thread);
    Worker *worker = thread->worker();
    // at() throws std::out_of_range when the host has no record.
    d->radios.at(host).thread = std::move(thread);
    qCInfo(lcMgr) << "Worker thread started - Host:" << host;
    return worker;
}

// The thread is looked up again after creation, because createWorker returns the worker rather
// than the thread.
RadioThread *Manager::radioThreadOrCreate(const QString &host)
{
    if (!radioThread(host))
        createWorker(host);
    return radioThread(host);
}

// False once the host is removed or re-added with a newer thread. For example, a result from
// generation 3 that arrives after a re-add created generation 4 no longer matches.
bool Manager::isCurrentWorker(const QString &host, quint64 generation) const
{
    const RadioThread *thread = radioThread(host);
    return thread != nullptr && thread->generation() == generation;
}

template <typename Result>
void Manager::relayResult(const RadioThread &thread, void (Worker::*signal)(const QString &, Result),
                          void (Manager::*slot)(const QString &, Result))
{
    // Emitted on the radio's thread, run queued on the GUI thread. A result queued
    // before its radio was removed (or removed and added again) is dropped here.
    const quint64 generation = thread.generation();
    // The generation is captured by value, so the check compares against the thread this
    // connection was made for, not whichever thread the host has now.
    connect(thread.worker(), signal, this, [this, generation, slot](const QString &host, Result result) {
        if (isCurrentWorker(host, generation))
            (this->*slot)(host, std::move(result));
        else
            qCDebug(lcMgrTrc) << "Dropping a result of a removed worker - Host:" << host;
    });
}

// Every listed Worker signal is forwarded, through the generation check, to the Manager handler
// with the same result type.
void Manager::connectWorkerSignals(const RadioThread &thread)
{
    relayResult(thread, &Worker::addVelkorResult, &Manager::establishConnectionResult);
    relayResult(thread, &Worker::removeVelkorResult, &Manager::removeVelkorResult);
    relayResult(thread, &Worker::refreshConnectionResult, &Manager::refreshConnectionResult);
    relayResult(thread, &Worker::setMcsResult, &Manager::setMcsResult);
    relayResult(thread, &Worker::getMcsResult, &Manager::getMcsResult);
    relayResult(thread, &Worker::setPowerResult, &Manager::setPowerResult);
    relayResult(thread, &Worker::getPowerResult, &Manager::getPowerResult);
    relayResult(thread, &Worker::setFrequencyResult, &Manager::setFrequencyResult);
    relayResult(thread, &Worker::getFrequencyResult, &Manager::getFrequencyResult);
    relayResult(thread, &Worker::getFirmwareResult, &Manager::getFirmwareResult);
    relayResult(thread, &Worker::getWirelessSettingsResult, &Manager::getWirelessSettingsResult);
    relayResult(thread, &Worker::getSupportedFrequenciesResult, &Manager::getSupportedFrequenciesResult);
    relayResult(thread, &Worker::getAssociationsResult, &Manager::getAssociationsResult);
    relayResult(thread, &Worker::stationsRead, &Manager::stationsRead);
    relayResult(thread, &Worker::peerKeyLearned, &Manager::peerKeyLearned);
    relayResult(thread, &Worker::peerKeyRefused, &Manager::peerKeyRefused);
    relayResult(thread, &Worker::refreshResult, &Manager::refreshResult);
}

void Manager::retire(std::unique_ptr<RadioThread> thread)
{
    // Every connection from this worker to the Manager is cut first, so nothing it still emits
    // reaches the handlers.
    disconnect(thread->worker(), nullptr, this, nullptr);
    RadioThread *raw = thread.get();
    // When the thread ends, its entry is erased from retiring, which destroys the RadioThread. The
    // raw pointer is only compared, never dereferenced, here.
    raw->whenFinished(this, [this, raw] {
        // Its thread is leaving its event loop; the wait in the destructor is short.
        std::erase_if(d->retiring, [raw](const std::unique_ptr<RadioThread> &t) { return t.get() == raw; });
    });
    // The thread stays in retiring after the stop request. This way the destructor can still stop,
    // wait for and abandon it if it has not ended yet.
    raw->requestStop();
    d->retiring.push_back(std::move(thread));
}

template <typename Slot, typename... Args>
bool Manager::sendTracked(const QString &host, RequestType type, Slot slot, Args &&...args)
{
    // Returns false without queueing when validation or tracking refuses the request. True means
    // only that the call was queued, not that the device accepted it.
    if (!validateAndTrackRequest(host, type))
        return false;
    // requestStarted listeners may have removed the radio meanwhile.
    RadioThread *thread = radioThread(host);
    if (!thread)
        return false;
    // The Worker slot is queued to run on the radio's thread, with the host first and the
    // forwarded arguments after it.
    thread->queue(slot, host, std::forward<Args>(args)...);
    return true;
}

// ---- adding, connecting, removing ---------------------------------------------

void Manager::addRadioRequest(RadioInfo *incoming)
{
    // Ownership is taken at once, so the record is freed on every early return, including a
    // duplicate host.
    std::unique_ptr<RadioInfo> owned(incoming);
    if (!owned)
        return;
    const QString host = owned->host;
    qCDebug(lcMgrTrc) << host;
    if (record(host)) {
        qCWarning(lcMgr) << "Failed: host " << host << " already exists";
        // The caller handed the record over; a refused one is released here.
        emit addRadioResult(
            host, backendError(ErrorKind::Invalid, QStringLiteral("Failed to add radio: Host already exists")));
        return;
    }
    // The status is set to in progress before listeners see the record through addRadioResult.
    owned->connectionStatus = Status::IN_PROGRESS;
    RadioInfo *info = owned.get();
    // operator[] creates the entry, then the record is moved in. The raw pointer stays valid
    // because only the unique_ptr moves, not the record.
    d->radios[host].info = std::move(owned);
    qCInfo(lcMgr) << "Radio Info created - " << host;
    emit addRadioResult(host, info);

    // Listeners may have removed it again, or even replaced it, while handling the signal.
    info = record(host);
    // Only ACTIVE radios are contacted; any other radio stays a record with no thread.
    if (!info || info->state != DeviceState::ACTIVE)
        return;
    // A refused tracking is only logged here, and the connect is still queued.
    if (auto tracked = trackRequest(info, RequestType::ESTABLISH_CONNECTION); !tracked)
        qCWarning(lcMgr).noquote() << errorMessage(tracked.error());
    info = record(host);
    if (!info)
        return;
    queueConnect(host, *info);
    qCInfo(lcMgr) << "Velkor creation request sent - " << host;
}

void Manager::establishConnectionRequest(const QString &host)
{
    qCDebug(lcMgrTrc) << host;
    RadioInfo *info = record(host);
    if (!info) {
        const QString text = QStringLiteral("Failed to add Velkor: missing radio info for host ") + host;
        qCWarning(lcMgr) << text;
        emit radioInfoUpdated(host, RequestType::ESTABLISH_CONNECTION, backendError(ErrorKind::Invalid, text));
        return;
    }
    // Nothing is done when a worker with a client already exists for this host.
    if (hasWorker(host))
        return;
    // Said once when the radio was added; the automatic refresh does not repeat it.
    if (info->passwordLocked())
        return;
    // Unlike adding, a refused tracking here stops the connect.
    if (!trackRequest(info, RequestType::ESTABLISH_CONNECTION))
        return;
    info = record(host);
    if (!info)
        return;
    queueConnect(host, *info);
}

void Manager::establishConnectionResult(const QString &host, VoidResult result)
{
    qCDebug(lcMgrTrc) << host;
    RadioInfo *info = record(host);
    if (!info) {
        qCWarning(lcMgr) << "Failed to add Velkor: missing radio info for host" << host;
        emit radioInfoUpdated(host, RequestType::ESTABLISH_CONNECTION,
                              backendError(ErrorKind::Invalid, QStringLiteral("Host does not exist")));
        return;
    }
    // exchange consumes the pending flag, so saveRadioPassword is emitted once per stored
    // password, even if a later connect also succeeds.
    const bool success = result.has_value();
    info->connectionStatus = success ? Status::SUCCESS : Status::FAILURE;
    if (success && std::exchange(info->passwordToStore, false))
        emit saveRadioPassword(host, info->password);
    // Looked up again because saveRadioPassword listeners may have removed the radio.
    info = record(host);
    if (!info)
        return;
    // With manual set to true, the device read that follows a connect always includes power and
    // frequency.
    if (success)
        refreshDeviceRequest(info, true);
    resolveOrWarn(host, RequestType::ESTABLISH_CONNECTION, success);

    qCDebug(lcMgrTrc) << "Emitting radioInfoUpdated ESTABLISH_CONNECTION - Host:" << host
                      << "- Success:" << successText(success);
    // Two updates go out: first the request's own outcome, then a CONNECTION status. On failure,
    // only the first carries the error; the second carries FAILURE.
    emit radioInfoUpdated(host, RequestType::ESTABLISH_CONNECTION,
                          success ? QVariantResult(makeUpdatePayload<RequestType::ESTABLISH_CONNECTION>())
                                  : QVariantResult(std::unexpected(result.error())));
    qCDebug(lcMgrTrc) << "Emitting radioInfoUpdated CONNECTION - Host:" << host << "- Success:" << successText(success);
    emit radioInfoUpdated(host, RequestType::CONNECTION,
                          makeUpdatePayload<RequestType::CONNECTION>(success ? Status::SUCCESS : Status::FAILURE));
}

void Manager::refreshConnectionRequest(const QString &host)
{
    qCDebug(lcMgrTrc) << host;
    // With batching on, the batched path handles the request instead of this one.
    if (Velkor::batchingEnabled())
        return refreshConnectionBatched(host);
    sendTracked(host, RequestType::CONNECTION, &Worker::doRefreshConnection);
}

void Manager::refreshConnectionResult(const QString &host, VoidResult result)
{
    qCDebug(lcMgrTrc) << host;
    const auto info = validateHost(host, RequestType::CONNECTION);
    if (!info)
        return;
    const bool success = result.has_value();
    (*info)->connectionStatus = success ? Status::SUCCESS : Status::FAILURE;
    resolveOrWarn(host, RequestType::CONNECTION, success);
    qCDebug(lcMgrTrc) << "Emitting radioInfoUpdated CONNECTION - Host:" << host << "- Success:" << successText(success);
    emit radioInfoUpdated(host, RequestType::CONNECTION,
                          success ? QVariantResult(makeUpdatePayload<RequestType::CONNECTION>(Status::SUCCESS))
                                  : QVariantResult(std::unexpected(result.error())));
}

void Manager::removeRadioRequest(const QString &host)
{
    qCDebug(lcMgrTrc) << host;
    // The entry is moved out and erased before anything is emitted, so removeRadioResult listeners
    // already find the host gone.
    const auto found = d->radios.find(host);
    if (found == d->radios.end()) {
        emit removeRadioResult(host, backendError(ErrorKind::Internal, QStringLiteral("Failed to remove radio info")));
        return;
    }
    RadioEntry entry = std::move(found->second);
    d->radios.erase(found);
    entry.info.reset();
    qCInfo(lcMgr) << "Device removed - " << host;

    // A radio whose connection was never attempted has no thread, and its removal only drops the
    // record.
    if (entry.thread) {
        // Nothing more reaches this radio: queued calls are dropped, a call in flight
        // is aborted, and whatever the worker still reports is not delivered. Its
        // client is released with the worker once the thread has ended.
        retire(std::move(entry.thread));
        qCInfo(lcMgr) << "Remove Velkor request sent - " << host;
    }
    // Success is reported as soon as the entry is erased; the retired thread ends later.
    emit removeRadioResult(host, VoidResult());
}

void Manager::removeVelkorResult(const QString &host, VoidResult result)
{
    qCDebug(lcMgrTrc) << host;
    // Success is silent. Only a failure is reported, as an ANNOUNCE update.
    if (result)
        return;
    qCWarning(lcMgr) << "Failed to remove Velkor: " << errorMessage(result.error());
    emit radioInfoUpdated(host, RequestType::ANNOUNCE, std::unexpected(result.error()));
}

// ---- reading and setting values ---------------------------------------------------

void Manager::refreshDeviceRequest(const QString &host, bool manual)
{
    RadioInfo *info = record(host);
    if (!info) {
        qCWarning(lcMgr).noquote() << QStringLiteral("Host ") + host + QStringLiteral(" does not exist");
        return;
    }
    refreshDeviceRequest(info, manual);
}

// info must be non-null. The host is copied first because listeners of the requests below may free
// the record.
void Manager::refreshDeviceRequest(RadioInfo *info, bool manual)
{
    if (Velkor::batchingEnabled())
        return refreshDeviceBatched(info, manual);
    const QString host = info->host;
    qCDebug(lcMgrTrc) << host;
    // Each request emits; a listener may remove the radio, so the record is looked up again each time.
    if (!info->firmware)
        sendTracked(host, RequestType::FIRMWARE_GET, &Worker::doGetFirmware);
    if (info = record(host); info && !info->wirelessInfo)
        sendTracked(host, RequestType::WIRELESS_SETTINGS_GET, &Worker::doGetWirelessSettings);
    if (info = record(host); info && info->supportedFrequencies.empty())
        sendTracked(host, RequestType::SUPPORTED_FREQUENCIES_GET, &Worker::doGetSupportedFrequencies);
    if (info = record(host); info)
        sendTracked(host, RequestType::ASSOCIATION_GET, &Worker::doGetAssociations);
    info = record(host);
    if (!info)
        return;

    // A manual refresh always reads power and frequency. An automatic refresh reads them only when
    // a full refresh is pending or either stored value is at least 60 seconds old. For example,
    // power received 75 s ago makes both reads happen, while a value never received counts as not
    // stale.
    bool readSettings = manual;
    if (!manual) {
        // Only automatic refreshes consume the flag; a manual refresh leaves it set.
        const bool pending = std::exchange(info->fullRefreshPending, false);
        const QDateTime now = QDateTime::currentDateTime();
        const auto stale = [&now](const auto &value) { return value && value->receivedAt.secsTo(now) >= 60; };
        readSettings = pending || stale(info->power) || stale(info->frequency);
    }
    if (readSettings) {
        // sendTracked itself returns false if the first request's listeners removed the radio, so
        // no lookup is needed between these two calls.
        sendTracked(host, RequestType::POWER_GET, &Worker::doGetPower);
        sendTracked(host, RequestType::FREQUENCY_GET, &Worker::doGetFrequency);
    }
}

void Manager::fullRadioInfoRefreshRequest(const QString &host)
{
    qCDebug(lcMgrTrc) << host;
    RadioInfo *info = record(host);
    if (!info) {
        qCWarning(lcMgr).noquote() << QStringLiteral("Host ") + host + QStringLiteral(" does not exist");
        return;
    }
    // Sets the flag that the next automatic refreshDeviceRequest of this record consumes, then
    // refreshes the connection.
    info->fullRefreshPending = true;
    refreshConnectionRequest(host);
}

void Manager::getMcsRequest(const QString &host)
{
    qCDebug(lcMgrTrc) << host;
    // The request is skipped only when associations are known and empty. When associations are
    // unknown it is still sent, and an unknown host falls through to sendTracked, which does not
    // queue it.
    if (const RadioInfo *info = record(host)) {
        const auto &associations = info->associations;
        if (associations && associations->value.empty())
            return; // nobody to read the MCS from
    }
    sendTracked(host, RequestType::MCS_GET, &Worker::doGetMcs);
}

void Manager::setMcsRequest(const QString &host, const QString &mcs)
{
    qCDebug(lcMgrTrc) << host;
    sendTracked(host, RequestType::MCS_SET, &Worker::doSetMcs, mcs);
}

void Manager::getPowerRequest(const QString &host)
{
    qCDebug(lcMgrTrc) << host;
    sendTracked(host, RequestType::POWER_GET, &Worker::doGetPower);
}

void Manager::setPowerRequest(const QString &host, const QString &power)
{
    qCDebug(lcMgrTrc) << host;
    sendTracked(host, RequestType::POWER_SET, &Worker::doSetPower, power);
}

void Manager::getFrequencyRequest(const QString &host)
{
    qCDebug(lcMgrTrc) << host;
    sendTracked(host, RequestType::FREQUENCY_GET, &Worker::doGetFrequency);
}

void Manager::getFirmwareInfoRequest(const QString &host)
{
    qCDebug(lcMgrTrc) << host;
    sendTracked(host, RequestType::FIRMWARE_GET, &Worker::doGetFirmware);
}

void Manager::getWirelessSettingsRequest(const QString &host)
{
    qCDebug(lcMgrTrc) << host;
    sendTracked(host, RequestType::WIRELESS_SETTINGS_GET, &Worker::doGetWirelessSettings);
}

void Manager::getSupportedFrequenciesRequest(const QString &host)
{
    qCDebug(lcMgrTrc) << host;
    sendTracked(host, RequestType::SUPPORTED_FREQUENCIES_GET, &Worker::doGetSupportedFrequencies);
}

// The checks run up front and the request is untracked. The caller receives any refusal as the
// return value, and success means only that the read was queued. The order is: not in the library,
// then not ACTIVE (both Invalid), then no thread, no client or not connected (Network).
VoidResult Manager::readStationsRequest(const QString &host)
{
    const RadioInfo *info = record(host);
    if (!info)
        return backendError(ErrorKind::Invalid, QStringLiteral("The radio is not in the library."));
    if (info->state != DeviceState::ACTIVE)
        return backendError(ErrorKind::Invalid, QStringLiteral("The radio is PASSIVE: it is not contacted."));
    RadioThread *thread = radioThread(host);
    if (!thread || !hasWorker(host) || info->connectionStatus != Status::SUCCESS)
        return backendError(ErrorKind::Network, QStringLiteral("The radio is not connected."));
    thread->queue(&Worker::doReadStations, host);
    return {};
}

void Manager::getAssociationsRequest(const QString &host)
{
    qCDebug(lcMgrTrc) << host;
    sendTracked(host, RequestType::ASSOCIATION_GET, &Worker::doGetAssociations);
}

void Manager::setFrequencyRequest(const QString &host, const Velkor::Frequency &frequency,
                                  FrequencyDelivery delivery)
{
    qCDebug(lcMgrTrc) << host;
    // The value is validated after tracking, so a refused frequency must still resolve the tracked
    // request, as happens below.
    if (!validateAndTrackRequest(host, RequestType::FREQUENCY_SET))
        return;
    // requestStarted listeners may have removed the radio meanwhile.
    const RadioInfo *info = record(host);
    RadioThread *thread = radioThread(host);
    if (!info || !thread)
        return;
    // Checked against the stored supported list. While none has been read, the list is empty and
    // the request is refused.
    const auto toSend = validateFrequency(info->supportedFrequencies, frequency);
    if (!toSend) {
        qCWarning(lcMgr).noquote() << errorMessage(toSend.error());
        resolveOrWarn(host, RequestType::FREQUENCY_SET, false);
        emit radioInfoUpdated(host, RequestType::FREQUENCY_SET, std::unexpected(toSend.error()));
        return;
    }
    qCDebug(lcMgr) << "Sending frequency set - Host:" << host << "band:" << QString::fromStdString(toSend->band)
                   << "ch:" << toSend->channel << "bw:" << toSend->bandwidth;
    // The final flag is true only for FrequencyDelivery::Answered.
    thread->queue(&Worker::doSetFrequency, host, *toSend, delivery == FrequencyDelivery::Answered);
}

// ---- results ------------------------------------------------------------------

template <RequestType Type, typename Value, typename Store>
void Manager::valueResult(const QString &host, const std::expected<Value, Velkor::Error> &result, Store store)
{
    // On failure, the stored value is left as it was and finishRequest gets the error. On success,
    // store runs before finishRequest, so listeners already find the new value in the record.
    qCDebug(lcMgrTrc) << host;
    const auto info = validateHost(host, Type);
    if (!info)
        return;
    if (!result) {
        finishRequest(host, Type, false, std::unexpected(result.error()));
        return;
    }
    store(**info, *result);
    finishRequest(host, Type, true, makeUpdatePayload<Type>(*result));
}

// A set result stores nothing; only the outcome and an empty payload are passed on.
template <RequestType Type> void Manager::voidResult(const QString &host, const VoidResult &result)
{
    qCDebug(lcMgrTrc) << host;
    if (!validateHost(host, Type))
        return;
    finishRequest(host, Type, result.has_value(),
                  result ? QVariantResult(makeUpdatePayload<Type>()) : QVariantResult(std::unexpected(result.error())));
}

void Manager::getMcsResult(const QString &host, IntResult result)
{
    valueResult<RequestType::MCS_GET>(host, result, [this](RadioInfo &info, int value) {
        const TimestampedValue<int> stamped{value, QDateTime::currentDateTime()};
        info.mcs = stamped;
        // QString(info.host) passes a copy, so the argument stays valid even if a listener frees
        // the record.
        emit saveRadioMcsValue(QString(info.host), stamped);
    });
}

void Manager::getPowerResult(const QString &host, IntResult result)
{
    valueResult<RequestType::POWER_GET>(host, result, [this](RadioInfo &info, int value) {
        // The GUI thread's receive time is stored, and refreshDeviceRequest's 60-second staleness
        // check measures from it.
        const TimestampedValue<int> stamped{value, QDateTime::currentDateTime()};
        info.power = stamped;
        emit saveRadioPowerValue(QString(info.host), stamped);
    });
}

void Manager::getFrequencyResult(const QString &host, FrequencyResult result)
{
    valueResult<RequestType::FREQUENCY_GET>(host, result, [this](RadioInfo &info, const Velkor::Frequency &value) {
        const TimestampedValue<Velkor::Frequency> stamped{value, QDateTime::currentDateTime()};
        info.frequency = stamped;
        emit saveRadioFrequency(QString(info.host), stamped);
    });
}

void Manager::getFirmwareResult(const QString &host, FirmwareResult result)
{
    valueResult<RequestType::FIRMWARE_GET>(host, result, [this](RadioInfo &info, const Velkor::Firmware &value) {
        // Firmware is stored without a time, so refreshDeviceRequest asks for it only while it is
        // unset.
        info.firmware = value;
        emit saveRadioFirmware(QString(info.host), value);
    });
}

void Manager::getWirelessSettingsResult(const QString &host, WirelessInfoResult result)
{
    valueResult<RequestType::WIRELESS_SETTINGS_GET>(host, result,
                                                    [this](RadioInfo &info, const Velkor::WirelessInfo &value) {
                                                        info.wirelessInfo = value;
                                                        emit saveRadioWirelessInfo(QString(info.host), value);
                                                    });
}

void Manager::getSupportedFrequenciesResult(const QString &host, SupportedFrequenciesVecResult result)
{
    valueResult<RequestType::SUPPORTED_FREQUENCIES_GET>(
        host, result, [this](RadioInfo &info, const SupportedFrequenciesVec &value) {
            info.supportedFrequencies = value;
            emit saveRadioSupportedFrequencies(QString(info.host), value);
        });
}

void Manager::getAssociationsResult(const QString &host, AssociationsVecResult result)
{
    valueResult<RequestType::ASSOCIATION_GET>(
        host, result, [this](RadioInfo &info, const std::vector<Velkor::Association> &value) {
            // An empty list is stored too, so getMcsRequest later skips the read. A non-empty list
            // triggers an MCS read right away.
            info.associations = TimestampedValue<std::vector<Velkor::Association>>{value, QDateTime::currentDateTime()};
            if (!value.empty())
                getMcsRequest(QString(info.host));
        });
}

void Manager::setMcsResult(const QString &host, VoidResult result)
{
    voidResult<RequestType::MCS_SET>(host, result);
}

void Manager::setPowerResult(const QString &host, VoidResult result)
{
    voidResult<RequestType::POWER_SET>(host, result);
}

void Manager::setFrequencyResult(const QString &host, VoidResult result)
{
    voidResult<RequestType::FREQUENCY_SET>(host, result);
}

} // namespace VelkorGUI
