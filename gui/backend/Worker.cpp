/*
 * Worker holds at most one Velkor client and runs radio operations on it. Each do* slot except add
 * and remove goes through perform: with no client it emits an Invalid error, otherwise it runs the
 * call, logs the outcome and emits the matching result signal together with the host. doAddVelkor
 * builds and authenticates a new client before it takes the place of the old one. endSession ends
 * the session under a separate abandon flag and drops the client.
 */
#include "Worker.h"

#include "LogCategories.h"

#include <QDebug>

namespace VelkorGUI {

namespace {

// An empty text means automatic; anything else must be a base-10 whole number.
std::expected<std::optional<int>, Velkor::Error> parseSetting(const QString &value, const char *failure)
{
    // An empty text gives an engaged result holding an empty optional, which is passed on to the
    // client as it is.
    if (value.isEmpty())
        return std::optional<int>();
    bool ok = false;
    // Base 10 only: "12" gives 12, while "0x0C" or "abc" fails and becomes an Internal error
    // carrying the `failure` text.
    const int number = value.toInt(&ok, 10);
    if (!ok)
        return backendError(Velkor::ErrorKind::Internal, QString::fromLatin1(failure));
    return std::optional<int>(number);
}

} // namespace

Worker::Worker(QObject *parent) : QObject(parent)
{
    qCDebug(lcMgrTrc) << "Constructor";
}

Worker::~Worker() = default;

void Worker::setClient(std::unique_ptr<Velkor::Velkor> newClient)
{
    client = std::move(newClient);
    // Stored after the pointer changes, with release ordering, so a reader that loads the flag
    // with acquire and sees it set also sees the assignment.
    clientPresent.store(client != nullptr, std::memory_order_release);
}

void Worker::doAddVelkor(const QString &host, const QString &username, const QString &password)
{
    qCDebug(lcMgrTrc) << host;
    // The new client is configured and authenticated on its own; only on success does it replace
    // `client`, so a failed add leaves any existing client in place.
    auto fresh = std::make_unique<Velkor::Velkor>(host.toStdString(), true);
    fresh->setStopFlag(stopFlag);
    fresh->setPinnedKey(trustedKey.toStdString());
    VoidResult result = connectTrusted(
        host, *fresh, [&] { return fresh->authenticate(username.toStdString(), password.toStdString()); });
    if (result) {
        setClient(std::move(fresh));
        qCInfo(lcMgr) << "Velkor successfully created - Host: " << host;
    } else {
        qCWarning(lcMgr) << "Failed to add Velkor for host " << host << " : " << errorMessage(result.error());
    }
    // Emitted on success and on failure alike, carrying the result.
    emit addVelkorResult(host, result);
}

void Worker::doRemoveVelkor(const QString &host)
{
    qCDebug(lcMgrTrc) << host;
    if (!client) {
        qCWarning(lcMgr) << "No Velkor client found - Host: " << host;
        emit removeVelkorResult(
            host, backendError(Velkor::ErrorKind::Invalid, QStringLiteral("Could not find host ") + host));
        return;
    }
    // Drops whatever client is present; `host` is only used for logging and the signal, not
    // compared with the client.
    setClient(nullptr);
    qCInfo(lcMgr) << "Velkor successfully removed - Host: " << host;
    emit removeVelkorResult(host, VoidResult());
}

void Worker::endSession(const std::atomic<bool> *abandon)
{
    if (!client)
        return;
    // The stop flag is raised by now; the session is ended under a flag of its own.
    client->setStopFlag(abandon);
    // The session is ended before the client is destroyed.
    client->endSession();
    setClient(nullptr);
}

// Result is given explicitly because it is the signal's argument type, and the no-client branch
// must build one from a backendError.
template <typename Result, typename Signal, typename Call, typename LogSuccess>
void Worker::perform(const QString &host, Signal signal, const char *failure, Call call, LogSuccess logSuccess)
{
    qCDebug(lcMgrTrc) << host;
    if (!client) {
        qCWarning(lcMgr) << "No Velkor client found - Host: " << host;
        emit(this->*signal)(host, Result(backendError(Velkor::ErrorKind::Invalid, QStringLiteral("Client not found"))));
        return;
    }
    Result result = call();
    // logSuccess runs only on success, so the loggers may dereference the result (*r, r->size()).
    if (result)
        logSuccess(result);
    else
        qCWarning(lcMgr) << failure << host << " - Error: " << errorMessage(result.error());
    emit(this->*signal)(host, result);
}

void Worker::doRefreshConnection(const QString &host)
{
    // keepSession is run through connectTrusted with the same host, just as authenticate is when a
    // client is added.
    perform<VoidResult>(
        host, &Worker::refreshConnectionResult, "Failed to refresh connection - Host: ",
        [this, &host] { return connectTrusted(host, *client, [this] { return client->keepSession(); }); },
        [&host](const VoidResult &) { qCInfo(lcMgr) << "Successfully refreshed connection - Host: " << host; });
}

void Worker::doSetMcs(const QString &host, const QString &mcs)
{
    perform<VoidResult>(
        host, &Worker::setMcsResult, "Failed to set MCS - Host: ",
        [&] {
            // A parse failure becomes this operation's error and is emitted through setMcsResult
            // like a client failure; for "abc" the client is never called.
            const auto value = parseSetting(mcs, "Failed to parse MCS value");
            return value ? client->setMcs(*value) : VoidResult(std::unexpected(value.error()));
        },
        [&](const VoidResult &) {
            qCInfo(lcMgr) << "Successfully set MCS"
                          << " - Host: " << host << " - Value: " << mcs;
        });
}

void Worker::doGetMcs(const QString &host)
{
    perform<IntResult>(
        host, &Worker::getMcsResult, "Failed to get MCS - Host: ", [this] { return client->getMcs(); },
        [&host](const IntResult &r) { qCInfo(lcMgr) << "Got MCS - Host:" << host << "- Value:" << *r; });
}

void Worker::doSetPower(const QString &host, const QString &power)
{
    perform<VoidResult>(
        host, &Worker::setPowerResult, "Failed to set Power - Host: ",
        [&] {
            const auto value = parseSetting(power, "Failed to parse power value");
            return value ? client->setPower(*value, true) : VoidResult(std::unexpected(value.error()));
        },
        [&](const VoidResult &) {
            qCInfo(lcMgr) << "Successfully set Power - Host: " << host << " - Value: " << power;
        });
}

void Worker::doGetPower(const QString &host)
{
    perform<IntResult>(
        host, &Worker::getPowerResult, "Failed to get Power - Host: ", [this] { return client->getPower(); },
        [&host](const IntResult &r) { qCInfo(lcMgr) << "Got Power - Host:" << host << "- Value:" << *r; });
}

void Worker::doSetFrequency(const QString &host, const Velkor::Frequency &frequency, bool answered)
{
    perform<VoidResult>(
        host, &Worker::setFrequencyResult, "Failed to set Frequency - Host: ",
        [&] {
            // Channel and bandwidth are passed as decimal strings: channel 36 becomes "36".
            const std::string channel = std::to_string(frequency.channel);
            const std::string bandwidth = std::to_string(frequency.bandwidth);
            // `answered` picks which of the two client calls sets the frequency; both take the
            // same three arguments.
            return answered ? client->setFrequencyAnswered(frequency.band, channel, bandwidth)
                            : client->setFrequency(frequency.band, channel, bandwidth);
        },
        [&host](const VoidResult &) { qCInfo(lcMgr) << "Successfully set Frequency - Host: " << host; });
}

void Worker::doGetFrequency(const QString &host)
{
    perform<FrequencyResult>(
        host, &Worker::getFrequencyResult,
        "Failed to get Frequency - Host: ", [this] { return client->getFrequency(); },
        [&host](const FrequencyResult &r) {
            qCInfo(lcMgr) << "Got Frequency - Host:" << host << "- Band:" << QString::fromStdString(r->band)
                          << "- Ch:" << r->channel << "- BW:" << r->bandwidth;
        });
}

void Worker::doGetFirmware(const QString &host)
{
    perform<FirmwareResult>(
        host, &Worker::getFirmwareResult, "Failed to get Firmware - Host: ", [this] { return client->getFirmware(); },
        [&host](const FirmwareResult &) { qCInfo(lcMgr) << "Got Firmware - Host:" << host; });
}

void Worker::doGetWirelessSettings(const QString &host)
{
    perform<WirelessInfoResult>(
        host, &Worker::getWirelessSettingsResult,
        "Failed to get Wireless Settings - Host: ", [this] { return client->getWirelessInfo(); },
        [&host](const WirelessInfoResult &) { qCInfo(lcMgr) << "Got Wireless Settings - Host:" << host; });
}

void Worker::doGetSupportedFrequencies(const QString &host)
{
    perform<SupportedFrequenciesVecResult>(
        host, &Worker::getSupportedFrequenciesResult,
        "Failed to get Supported Frequencies - Host: ", [this] { return client->getAllSupportedFrequencies(); },
        [&host](const SupportedFrequenciesVecResult &r) {
            qCInfo(lcMgr) << "Got Supported Frequencies - Host:" << host << "- Count:" << r->size();
        });
}

void Worker::doGetAssociations(const QString &host)
{
    perform<AssociationsVecResult>(
        host, &Worker::getAssociationsResult,
        "Failed to get Associations - Host: ", [this] { return client->getAssociations(); },
        [&host](const AssociationsVecResult &r) {
            qCInfo(lcMgr) << "Got Associations - Host:" << host << "- Count:" << r->size();
        });
}

void Worker::doReadStations(const QString &host)
{
    // Same client call as doGetAssociations, but the result goes out through stationsRead and
    // success is not logged; only failures are.
    perform<AssociationsVecResult>(
        host, &Worker::stationsRead, "Failed to read stations - Host: ", [this] { return client->getAssociations(); },
        [](const AssociationsVecResult &) {});
}

} // namespace VelkorGUI
