#include "Manager.h"

#include "LogCategories.h"
#include "UpdatePayload.h"
#include "Worker.h"

#include <QDebug>
#include <QPointer>
#include <QThread>

#include <map>

#ifdef Q_OS_LINUX
#include <sys/resource.h>
#include <unistd.h>
#endif
#include <vector>

namespace VelkorGUI {

using Velkor::ErrorKind;

struct Manager::Impl {
    // Host-ordered: every walk over the radios follows ascending host order.
    std::map<QString, std::unique_ptr<RadioInfo>> radios;
    std::map<QString, std::unique_ptr<QThread>> threads;
    std::map<QString, std::unique_ptr<Worker>> workers;
    // Threads of removed radios that may still be finishing a device call.
    std::vector<QPointer<QThread>> retiring;

    ~Impl()
    {
        qCDebug(lcMgrTrc) << "Destroying Manager - workers:" << workers.size() << "threads:" << threads.size()
                          << "radios:" << radios.size();
        for (auto &[host, thread] : threads) {
            thread->quit();
            thread->wait();
        }
        for (auto &thread : retiring) {
            if (thread) {
                thread->quit();
                thread->wait();
            }
        }
        workers.clear();
        threads.clear();
        for (auto &thread : retiring)
            delete thread.data(); // its own deleteLater would need an event loop that may no longer run
        retiring.clear();
        radios.clear();
    }
};

namespace {

QString message(const Velkor::Error &error)
{
    return QString::fromStdString(error.message);
}

// Runs `slot` later on the worker's thread, with copies of the host and arguments.
template <typename Slot, typename... Args>
void queueOnWorker(Worker *worker, Slot slot, const QString &host, Args... args)
{
    QMetaObject::invokeMethod(
        worker, [worker, slot, host, args...] { (worker->*slot)(host, args...); }, Qt::QueuedConnection);
}

// Qt cannot lower a normal-policy thread on Linux; the thread's nice value can.
void lowerCurrentThreadPriority()
{
#ifdef Q_OS_LINUX
    ::setpriority(PRIO_PROCESS, static_cast<id_t>(::gettid()), 19);
#endif
}

const char *successText(bool success)
{
    return success ? "true" : "false";
}

} // namespace

Manager::Manager(QObject *parent) : QObject(parent), d(std::make_unique<Impl>())
{
    qCDebug(lcMgrTrc) << "Constructor";
    registerMetaTypes();
    QMetaType::registerNormalizedTypedef("RadioInfo", QMetaType::fromType<RadioInfo>());
    QMetaType::registerNormalizedTypedef("SupportedFrequencies", QMetaType::fromType<Velkor::SupportedFrequencies>());
    QMetaType::registerNormalizedTypedef("Channel", QMetaType::fromType<Velkor::Channel>());
}

Manager::~Manager() = default;

// ---- queries ----------------------------------------------------------------

RadioInfoResult Manager::getRadioInfo(const QString &host) const
{
    const auto it = d->radios.find(host);
    if (it == d->radios.end())
        return backendError(ErrorKind::Invalid, QStringLiteral("Host ") + host + QStringLiteral(" is not saved"));
    return it->second.get();
}

Worker *Manager::workerFor(const QString &host) const
{
    const auto it = d->workers.find(host);
    return it == d->workers.end() ? nullptr : it->second.get();
}

bool Manager::hasWorker(const QString &host) const
{
    const Worker *worker = workerFor(host);
    return worker != nullptr && worker->hasClient();
}

std::optional<RadioInfo *> Manager::getBaseRadio() const
{
    for (const auto &[host, info] : d->radios)
        if (info->isBase)
            return info.get();
    return std::nullopt;
}

QStringList Manager::hosts() const
{
    QStringList out;
    out.reserve(static_cast<qsizetype>(d->radios.size()));
    for (const auto &[host, info] : d->radios)
        out << host;
    return out;
}

// ---- workers and request tracking -------------------------------------------

Worker *Manager::createWorker(const QString &host)
{
    qCInfo(lcMgr) << "Creating worker - Host:" << host;
    auto thread = std::make_unique<QThread>();
    auto worker = std::make_unique<Worker>();
    worker->moveToThread(thread.get());
    connectWorkerSignals(worker.get());
    Worker *raw = worker.get();
    // Hundreds of radio threads must not crowd out the GUI thread.
    connect(thread.get(), &QThread::started, raw, &lowerCurrentThreadPriority, Qt::DirectConnection);
    thread->start(QThread::LowPriority);
    d->threads[host] = std::move(thread);
    d->workers[host] = std::move(worker);
    qCInfo(lcMgr) << "Worker thread started - Host:" << host;
    return raw;
}

void Manager::connectWorkerSignals(Worker *worker) const
{
    // Worker signals are emitted on the radio's thread; the manager's slots run on the GUI thread.
    auto *self = const_cast<Manager *>(this);
    connect(worker, &Worker::addVelkorResult, self, &Manager::establishConnectionResult);
    connect(worker, &Worker::removeVelkorResult, self, &Manager::removeVelkorResult);
    connect(worker, &Worker::refreshConnectionResult, self, &Manager::refreshConnectionResult);
    connect(worker, &Worker::setMcsResult, self, &Manager::setMcsResult);
    connect(worker, &Worker::getMcsResult, self, &Manager::getMcsResult);
    connect(worker, &Worker::setPowerResult, self, &Manager::setPowerResult);
    connect(worker, &Worker::getPowerResult, self, &Manager::getPowerResult);
    connect(worker, &Worker::setFrequencyResult, self, &Manager::setFrequencyResult);
    connect(worker, &Worker::getFrequencyResult, self, &Manager::getFrequencyResult);
    connect(worker, &Worker::getFirmwareResult, self, &Manager::getFirmwareResult);
    connect(worker, &Worker::getWirelessSettingsResult, self, &Manager::getWirelessSettingsResult);
    connect(worker, &Worker::getSupportedFrequenciesResult, self, &Manager::getSupportedFrequenciesResult);
    connect(worker, &Worker::getAssociationsResult, self, &Manager::getAssociationsResult);
}

VoidResult Manager::trackRequest(RadioInfo *info, RequestType type)
{
    const QString name = requestTypeToString(type);
    qCDebug(lcMgrTrc) << "Host: " << info->host << " - Type: " << name;
    if (const auto it = info->requestsInProgress.constFind(type); it != info->requestsInProgress.constEnd()) {
        const qint64 age = it->startedAt.secsTo(QDateTime::currentDateTime());
        if (age > 60)
            qCWarning(lcMgr).noquote() << name + QStringLiteral(" request for host ") + info->host +
                                              QStringLiteral(" has been in progress for ") + QString::number(age) +
                                              QStringLiteral(" seconds. The request may be stuck.");
        return backendError(ErrorKind::Invalid,
                            name + QStringLiteral(" request already in progress for host ") + info->host);
    }
    info->requestsInProgress.insert(type, RequestData{QDateTime::currentDateTime(), Status::IN_PROGRESS, QDateTime()});
    qCDebug(lcMgrTrc) << "Emitting requestStarted - Host:" << info->host << "- Type:" << name;
    emit requestStarted(info->host, type);
    return {};
}

VoidResult Manager::resolveRequest(const QString &host, RequestType type, Status status)
{
    const QString name = requestTypeToString(type);
    qCDebug(lcMgrTrc) << "Host: " << host << " - Type: " << name;
    const auto info = getRadioInfo(host);
    if (!info)
        return std::unexpected(info.error());
    if ((*info)->requestsInProgress.remove(type) > 0) {
        qCInfo(lcMgr) << "Request resolved - Host:" << host << "- Type:" << name
                      << "- Status:" << (status == Status::SUCCESS ? "SUCCESS" : "FAILURE");
        return {};
    }
    return backendError(ErrorKind::Invalid, name + QStringLiteral(" could not be found in progress - Host: ") + host);
}

void Manager::resolveOrWarn(const QString &host, RequestType type, bool success)
{
    if (auto resolved = resolveRequest(host, type, success ? Status::SUCCESS : Status::FAILURE); !resolved)
        qCWarning(lcMgr).noquote() << message(resolved.error());
}

RadioInfoResult Manager::validateHost(const QString &host, RequestType type)
{
    if (const auto it = d->radios.find(host); it != d->radios.end())
        return it->second.get();
    const auto error =
        backendError(ErrorKind::Invalid, requestTypeToString(type) + QStringLiteral(" failed: unknown host ") + host);
    emit radioInfoUpdated(host, type, error);
    return error;
}

VoidResult Manager::validateWorkerHost(RadioInfo *info, RequestType type)
{
    const QString &host = info->host;
    if (hasWorker(host))
        return {};
    const auto error =
        backendError(ErrorKind::Invalid, requestTypeToString(type) +
                                             QStringLiteral(" failed. Radio connection never established to ") + host +
                                             QStringLiteral(" reattempting connection..."));
    emit radioInfoUpdated(host, type, error);
    if (info->requestsInProgress.contains(RequestType::ESTABLISH_CONNECTION)) {
        qCWarning(lcMgr) << "Already trying to establish connection to radio for " << host;
        return error;
    }
    Worker *worker = workerFor(host);
    if (!worker)
        worker = createWorker(host);
    queueOnWorker(worker, &Worker::doAddVelkor, host, info->username, info->password);
    if (auto tracked = trackRequest(info, RequestType::ESTABLISH_CONNECTION); !tracked)
        qCWarning(lcMgr).noquote() << message(tracked.error());
    return error;
}

RadioInfoResult Manager::validateAndTrackRequest(const QString &host, RequestType type)
{
    auto info = validateHost(host, type);
    if (!info)
        return info;
    if (auto worker = validateWorkerHost(*info, type); !worker)
        return std::unexpected(worker.error());
    if (auto tracked = trackRequest(*info, type); !tracked)
        return std::unexpected(tracked.error());
    return info;
}

template <typename Slot, typename... Args>
bool Manager::sendTracked(const QString &host, RequestType type, Slot slot, Args &&...args)
{
    if (!validateAndTrackRequest(host, type))
        return false;
    queueOnWorker(workerFor(host), slot, host, std::forward<Args>(args)...);
    return true;
}

void Manager::finishRequest(const QString &host, RequestType type, bool success, QVariantResult payload)
{
    resolveOrWarn(host, type, success);
    qCDebug(lcMgrTrc) << "Emitting radioInfoUpdated - Host:" << host << "- Type:" << requestTypeToString(type)
                      << "- Success:" << successText(success);
    emit radioInfoUpdated(host, type, std::move(payload));
}

// ---- adding, connecting, removing ---------------------------------------------

void Manager::addRadioRequest(RadioInfo *incoming)
{
    std::unique_ptr<RadioInfo> owned(incoming);
    if (!owned)
        return;
    const QString host = owned->host;
    qCDebug(lcMgrTrc) << host;
    if (d->radios.contains(host)) {
        qCWarning(lcMgr) << "Failed: host " << host << " already exists";
        // The caller handed the record over; a refused one is released here.
        emit addRadioResult(
            host, backendError(ErrorKind::Invalid, QStringLiteral("Failed to add radio: Host already exists")));
        return;
    }
    owned->connectionStatus = Status::IN_PROGRESS;
    RadioInfo *info = owned.get();
    d->radios[host] = std::move(owned);
    qCInfo(lcMgr) << "Radio Info created - " << host;
    emit addRadioResult(host, info);

    // Listeners may have removed it again while handling the signal.
    if (!d->radios.contains(host) || info->state != DeviceState::ACTIVE)
        return;
    if (auto tracked = trackRequest(info, RequestType::ESTABLISH_CONNECTION); !tracked)
        qCWarning(lcMgr).noquote() << message(tracked.error());
    Worker *worker = workerFor(host);
    if (!worker)
        worker = createWorker(host);
    queueOnWorker(worker, &Worker::doAddVelkor, host, info->username, info->password);
    qCInfo(lcMgr) << "Velkor creation request sent - " << host;
}

void Manager::establishConnectionRequest(const QString &host)
{
    qCDebug(lcMgrTrc) << host;
    const auto found = d->radios.find(host);
    if (found == d->radios.end()) {
        const QString text = QStringLiteral("Failed to add Velkor: missing radio info for host ") + host;
        qCWarning(lcMgr) << text;
        emit radioInfoUpdated(host, RequestType::ESTABLISH_CONNECTION, backendError(ErrorKind::Invalid, text));
        return;
    }
    if (hasWorker(host))
        return;
    RadioInfo *info = found->second.get();
    if (!trackRequest(info, RequestType::ESTABLISH_CONNECTION))
        return;
    Worker *worker = workerFor(host);
    if (!worker)
        worker = createWorker(host);
    queueOnWorker(worker, &Worker::doAddVelkor, host, info->username, info->password);
}

void Manager::establishConnectionResult(const QString &host, VoidResult result)
{
    qCDebug(lcMgrTrc) << host;
    const auto found = d->radios.find(host);
    if (found == d->radios.end()) {
        qCWarning(lcMgr) << "Failed to add Velkor: missing radio info for host" << host;
        emit radioInfoUpdated(host, RequestType::ESTABLISH_CONNECTION,
                              backendError(ErrorKind::Invalid, QStringLiteral("Host does not exist")));
        return;
    }
    RadioInfo *info = found->second.get();
    const bool success = result.has_value();
    info->connectionStatus = success ? Status::SUCCESS : Status::FAILURE;
    if (success)
        refreshDeviceRequest(info, true);
    resolveOrWarn(host, RequestType::ESTABLISH_CONNECTION, success);

    qCDebug(lcMgrTrc) << "Emitting radioInfoUpdated ESTABLISH_CONNECTION - Host:" << host
                      << "- Success:" << successText(success);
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
    const auto found = d->radios.find(host);
    if (found == d->radios.end()) {
        emit removeRadioResult(host, backendError(ErrorKind::Internal, QStringLiteral("Failed to remove radio info")));
        return;
    }
    d->radios.erase(found);
    qCInfo(lcMgr) << "Device removed - " << host;

    const auto workerIt = d->workers.find(host);
    const auto threadIt = d->threads.find(host);
    const bool hasWorkerEntry = workerIt != d->workers.end();
    const bool hasThreadEntry = threadIt != d->threads.end();
    if (hasWorkerEntry && hasThreadEntry) {
        Worker *worker = workerIt->second.release();
        QThread *thread = threadIt->second.release();
        d->workers.erase(workerIt);
        d->threads.erase(threadIt);
        queueOnWorker(worker, &Worker::doRemoveVelkor, host);
        // From here Qt owns both: each is deleted once the thread has left its event loop.
        connect(thread, &QThread::finished, worker, &QObject::deleteLater);
        connect(thread, &QThread::finished, thread, &QObject::deleteLater);
        d->retiring.erase(std::remove_if(d->retiring.begin(), d->retiring.end(),
                                         [](const QPointer<QThread> &t) { return t.isNull(); }),
                          d->retiring.end());
        d->retiring.emplace_back(thread);
        thread->quit();
        qCInfo(lcMgr) << "Remove Velkor request sent - " << host;
        emit removeRadioResult(host, VoidResult());
        return;
    }
    if (!hasWorkerEntry && !hasThreadEntry) {
        emit removeRadioResult(host, VoidResult());
        return;
    }
    emit removeRadioResult(
        host,
        backendError(ErrorKind::Internal, QStringLiteral("Failed to send Remove Velkor request - Worker exists: %1 - "
                                                         "Thread exists: %2")
                                              .arg(hasWorkerEntry ? 1 : 0)
                                              .arg(hasThreadEntry ? 1 : 0)));
}

void Manager::removeVelkorResult(const QString &host, VoidResult result)
{
    qCDebug(lcMgrTrc) << host;
    if (result)
        return;
    qCWarning(lcMgr) << "Failed to remove Velkor: " << message(result.error());
    emit radioInfoUpdated(host, RequestType::ANNOUNCE, std::unexpected(result.error()));
}

// ---- reading and setting values ---------------------------------------------------

void Manager::refreshDeviceRequest(const QString &host, bool manual)
{
    const auto found = d->radios.find(host);
    if (found == d->radios.end()) {
        qCWarning(lcMgr).noquote() << QStringLiteral("Host ") + host + QStringLiteral(" does not exist");
        return;
    }
    refreshDeviceRequest(found->second.get(), manual);
}

void Manager::refreshDeviceRequest(RadioInfo *info, bool manual)
{
    const QString host = info->host;
    qCDebug(lcMgrTrc) << host;
    if (!info->firmware)
        sendTracked(host, RequestType::FIRMWARE_GET, &Worker::doGetFirmware);
    if (!info->wirelessInfo)
        sendTracked(host, RequestType::WIRELESS_SETTINGS_GET, &Worker::doGetWirelessSettings);
    if (info->supportedFrequencies.empty())
        sendTracked(host, RequestType::SUPPORTED_FREQUENCIES_GET, &Worker::doGetSupportedFrequencies);
    sendTracked(host, RequestType::ASSOCIATION_GET, &Worker::doGetAssociations);

    bool readSettings = manual;
    if (!manual) {
        const bool pending = std::exchange(info->fullRefreshPending, false);
        const QDateTime now = QDateTime::currentDateTime();
        const auto stale = [&now](const auto &value) { return value && value->receivedAt.secsTo(now) >= 60; };
        readSettings = pending || stale(info->power) || stale(info->frequency);
    }
    if (readSettings) {
        sendTracked(host, RequestType::POWER_GET, &Worker::doGetPower);
        sendTracked(host, RequestType::FREQUENCY_GET, &Worker::doGetFrequency);
    }
}

void Manager::fullRadioInfoRefreshRequest(const QString &host)
{
    qCDebug(lcMgrTrc) << host;
    const auto found = d->radios.find(host);
    if (found == d->radios.end()) {
        qCWarning(lcMgr).noquote() << QStringLiteral("Host ") + host + QStringLiteral(" does not exist");
        return;
    }
    found->second->fullRefreshPending = true;
    refreshConnectionRequest(host);
}

void Manager::getMcsRequest(const QString &host)
{
    qCDebug(lcMgrTrc) << host;
    if (const auto found = d->radios.find(host); found != d->radios.end()) {
        const auto &associations = found->second->associations;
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

void Manager::getAssociationsRequest(const QString &host)
{
    qCDebug(lcMgrTrc) << host;
    sendTracked(host, RequestType::ASSOCIATION_GET, &Worker::doGetAssociations);
}

namespace {

// The supported entry the requested band belongs to, and the frequency to send.
std::expected<Velkor::Frequency, Velkor::Error> validateFrequency(const SupportedFrequenciesVec &supported,
                                                                  const Velkor::Frequency &wanted)
{
    if (supported.empty())
        return backendError(ErrorKind::Invalid, QStringLiteral("Supported frequencies is empty"));
    const std::string key = wanted.band.substr(0, wanted.band.find(' '));
    const auto entry = std::find_if(supported.begin(), supported.end(), [&key](const Velkor::SupportedFrequencies &s) {
        return s.model.find(key) != std::string::npos;
    });
    if (entry == supported.end())
        return backendError(ErrorKind::Invalid, QStringLiteral("Could not find frequency band '") +
                                                    QString::fromStdString(wanted.band) +
                                                    QStringLiteral("' in supported frequencies"));
    if (std::none_of(entry->channels.begin(), entry->channels.end(),
                     [&wanted](const Velkor::Channel &c) { return c.freq == wanted.channel; }))
        return backendError(ErrorKind::Invalid,
                            QStringLiteral("Channel '%1' not found in supported frequencies").arg(wanted.channel));
    if (std::find(entry->bandwidths.begin(), entry->bandwidths.end(), wanted.bandwidth) == entry->bandwidths.end())
        return backendError(ErrorKind::Invalid,
                            QStringLiteral("Bandwidth '%1' not found in supported frequencies").arg(wanted.bandwidth));
    return Velkor::Frequency{entry->model, wanted.channel, wanted.frequency, wanted.bandwidth};
}

} // namespace

void Manager::setFrequencyRequest(const QString &host, const Velkor::Frequency &frequency)
{
    qCDebug(lcMgrTrc) << host;
    const auto info = validateAndTrackRequest(host, RequestType::FREQUENCY_SET);
    if (!info)
        return;
    const auto toSend = validateFrequency((*info)->supportedFrequencies, frequency);
    if (!toSend) {
        qCWarning(lcMgr).noquote() << message(toSend.error());
        resolveOrWarn(host, RequestType::FREQUENCY_SET, false);
        emit radioInfoUpdated(host, RequestType::FREQUENCY_SET, std::unexpected(toSend.error()));
        return;
    }
    qCDebug(lcMgr) << "Sending frequency set - Host:" << host << "band:" << QString::fromStdString(toSend->band)
                   << "ch:" << toSend->channel << "bw:" << toSend->bandwidth;
    queueOnWorker(workerFor(host), &Worker::doSetFrequency, host, *toSend);
}

// ---- results ------------------------------------------------------------------

template <RequestType Type, typename Value, typename Store>
void Manager::valueResult(const QString &host, const std::expected<Value, Velkor::Error> &result, Store store)
{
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
        info.mcs = TimestampedValue<int>{value, QDateTime::currentDateTime()};
        emit saveRadioMcsValue(info.host, *info.mcs);
    });
}

void Manager::getPowerResult(const QString &host, IntResult result)
{
    valueResult<RequestType::POWER_GET>(host, result, [this](RadioInfo &info, int value) {
        info.power = TimestampedValue<int>{value, QDateTime::currentDateTime()};
        emit saveRadioPowerValue(info.host, *info.power);
    });
}

void Manager::getFrequencyResult(const QString &host, FrequencyResult result)
{
    valueResult<RequestType::FREQUENCY_GET>(host, result, [this](RadioInfo &info, const Velkor::Frequency &value) {
        info.frequency = TimestampedValue<Velkor::Frequency>{value, QDateTime::currentDateTime()};
        emit saveRadioFrequency(info.host, *info.frequency);
    });
}

void Manager::getFirmwareResult(const QString &host, FirmwareResult result)
{
    valueResult<RequestType::FIRMWARE_GET>(host, result, [this](RadioInfo &info, const Velkor::Firmware &value) {
        info.firmware = value;
        emit saveRadioFirmware(info.host, value);
    });
}

void Manager::getWirelessSettingsResult(const QString &host, WirelessInfoResult result)
{
    valueResult<RequestType::WIRELESS_SETTINGS_GET>(host, result,
                                                    [this](RadioInfo &info, const Velkor::WirelessInfo &value) {
                                                        info.wirelessInfo = value;
                                                        emit saveRadioWirelessInfo(info.host, value);
                                                    });
}

void Manager::getSupportedFrequenciesResult(const QString &host, SupportedFrequenciesVecResult result)
{
    valueResult<RequestType::SUPPORTED_FREQUENCIES_GET>(host, result,
                                                        [this](RadioInfo &info, const SupportedFrequenciesVec &value) {
                                                            info.supportedFrequencies = value;
                                                            emit saveRadioSupportedFrequencies(info.host, value);
                                                        });
}

void Manager::getAssociationsResult(const QString &host, AssociationsVecResult result)
{
    valueResult<RequestType::ASSOCIATION_GET>(
        host, result, [this](RadioInfo &info, const std::vector<Velkor::Association> &value) {
            info.associations = TimestampedValue<std::vector<Velkor::Association>>{value, QDateTime::currentDateTime()};
            if (!value.empty())
                getMcsRequest(info.host);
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

// ---- local settings --------------------------------------------------------------

RadioInfo *Manager::localSettingTarget(const QString &host, std::optional<RequestType> report)
{
    qCDebug(lcMgrTrc) << host;
    const auto found = d->radios.find(host);
    if (found != d->radios.end())
        return found->second.get();
    qCWarning(lcMgr).noquote() << QStringLiteral("Host ") + host + QStringLiteral(" does not exist");
    if (report)
        emit radioInfoUpdated(host, *report, backendError(ErrorKind::Invalid, QStringLiteral("Host does not exist")));
    return nullptr;
}

void Manager::setNameRequest(const QString &host, const QString &name)
{
    RadioInfo *info = localSettingTarget(host, RequestType::NAME_SET);
    if (!info)
        return;
    info->name = name;
    emit saveRadioName(host, name);
    qCInfo(lcMgr) << "Name set - Host:" << host << "- Name:" << name;
    emit radioInfoUpdated(host, RequestType::NAME_SET, makeUpdatePayload<RequestType::NAME_SET>(name));
}

void Manager::setIconRequest(const QString &host, const QString &iconPath)
{
    RadioInfo *info = localSettingTarget(host, std::nullopt);
    if (!info)
        return;
    info->iconPath = iconPath;
    emit saveRadioIcon(host, iconPath);
}

void Manager::clearBase(RadioInfo *info)
{
    info->isBase = false;
    emit saveBaseDevice(info->host, false);
    emit radioInfoUpdated(info->host, RequestType::BASE_DEVICE_SET,
                          makeUpdatePayload<RequestType::BASE_DEVICE_SET>(false));
}

void Manager::setStateRequest(const QString &host, DeviceState state)
{
    RadioInfo *info = localSettingTarget(host, RequestType::STATE_SET);
    if (!info)
        return;
    info->state = state;
    emit saveRadioState(host, state);
    if (state == DeviceState::PASSIVE && info->isBase)
        clearBase(info);
    qCDebug(lcMgrTrc) << "Emitting radioInfoUpdated STATE_SET - Host:" << host;
    emit radioInfoUpdated(host, RequestType::STATE_SET, makeUpdatePayload<RequestType::STATE_SET>(state));
}

void Manager::setBaseDeviceRequest(const QString &host)
{
    RadioInfo *info = localSettingTarget(host, RequestType::BASE_DEVICE_SET);
    if (!info)
        return;
    if (info->state != DeviceState::ACTIVE) {
        qCWarning(lcMgr).noquote() << QStringLiteral("Cannot set base device: host ") + host +
                                          QStringLiteral(" is not ACTIVE");
        emit radioInfoUpdated(host, RequestType::BASE_DEVICE_SET,
                              backendError(ErrorKind::Invalid, QStringLiteral("Base device must be ACTIVE")));
        return;
    }
    if (info->isBase) {
        clearBase(info);
        return;
    }
    for (auto &[otherHost, other] : d->radios)
        if (other->isBase)
            clearBase(other.get());
    info->isBase = true;
    emit saveBaseDevice(host, true);
    qCInfo(lcMgr) << "Base device set - Host:" << host;
    emit radioInfoUpdated(host, RequestType::BASE_DEVICE_SET, makeUpdatePayload<RequestType::BASE_DEVICE_SET>(true));
}

} // namespace VelkorGUI
