#include "Worker.h"

#include "LogCategories.h"

#include <QDebug>

namespace VelkorGUI {

namespace {

QString text(const Velkor::Error &error)
{
    return QString::fromStdString(error.message);
}

// An empty text means automatic; anything else must be a base-10 whole number.
std::expected<std::optional<int>, Velkor::Error> parseSetting(const QString &value, const char *failure)
{
    if (value.isEmpty())
        return std::optional<int>();
    bool ok = false;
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
    clientPresent.store(client != nullptr, std::memory_order_release);
}

bool Worker::checkClient(const QString &host)
{
    qCDebug(lcMgrTrc) << host;
    if (client)
        return true;
    qCWarning(lcMgr) << "No Velkor client found - Host: " << host;
    return false;
}

void Worker::doAddVelkor(const QString &host, const QString &username, const QString &password)
{
    qCDebug(lcMgrTrc) << host;
    auto fresh = std::make_unique<Velkor::Velkor>(host.toStdString(), true);
    VoidResult result = fresh->authenticate(username.toStdString(), password.toStdString());
    if (result) {
        setClient(std::move(fresh));
        qCInfo(lcMgr) << "Velkor successfully created - Host: " << host;
    } else {
        qCWarning(lcMgr) << "Failed to add Velkor for host " << host << " : " << text(result.error());
    }
    emit addVelkorResult(host, result);
}

void Worker::doRemoveVelkor(const QString &host)
{
    qCDebug(lcMgrTrc) << host;
    if (!client) {
        qCWarning(lcMgr) << "No Velkor client found - Host: " << host;
        emit removeVelkorResult(host, backendError(Velkor::ErrorKind::Invalid, QStringLiteral("Could not find host ") + host));
        return;
    }
    setClient(nullptr);
    qCInfo(lcMgr) << "Velkor successfully removed - Host: " << host;
    emit removeVelkorResult(host, VoidResult());
}

void Worker::doRefreshConnection(const QString &host)
{
    if (!checkClient(host)) {
        emit refreshConnectionResult(host, backendError(Velkor::ErrorKind::Invalid, QStringLiteral("Client not found")));
        return;
    }
    VoidResult result = client->authenticate();
    if (result)
        qCInfo(lcMgr) << "Successfully refreshed connection - Host: " << host;
    else
        qCWarning(lcMgr) << "Failed to refresh connection - Host: " << host << " - Error: " << text(result.error());
    emit refreshConnectionResult(host, result);
}

void Worker::doSetMcs(const QString &host, const QString &mcs)
{
    if (!checkClient(host)) {
        emit setMcsResult(host, backendError(Velkor::ErrorKind::Invalid, QStringLiteral("Client not found")));
        return;
    }
    const auto value = parseSetting(mcs, "Failed to parse MCS value");
    VoidResult result = value ? client->setMcs(*value) : VoidResult(std::unexpected(value.error()));
    if (result)
        qCInfo(lcMgr) << "Successfully set MCS" << " - Host: " << host << " - Value: " << mcs;
    else
        qCWarning(lcMgr) << "Failed to set MCS - Host: " << host << " - Error: " << text(result.error());
    emit setMcsResult(host, result);
}

void Worker::doGetMcs(const QString &host)
{
    if (!checkClient(host)) {
        emit getMcsResult(host, backendError(Velkor::ErrorKind::Invalid, QStringLiteral("Client not found")));
        return;
    }
    IntResult result = client->getMcs();
    if (result)
        qCInfo(lcMgr) << "Got MCS - Host:" << host << "- Value:" << *result;
    else
        qCWarning(lcMgr) << "Failed to get MCS - Host: " << host << " - Error: " << text(result.error());
    emit getMcsResult(host, result);
}

void Worker::doSetPower(const QString &host, const QString &power)
{
    if (!checkClient(host)) {
        emit setPowerResult(host, backendError(Velkor::ErrorKind::Invalid, QStringLiteral("Client not found")));
        return;
    }
    const auto value = parseSetting(power, "Failed to parse power value");
    VoidResult result = value ? client->setPower(*value, true) : VoidResult(std::unexpected(value.error()));
    if (result)
        qCInfo(lcMgr) << "Successfully set Power - Host: " << host << " - Value: " << power;
    else
        qCWarning(lcMgr) << "Failed to set Power - Host: " << host << " - Error: " << text(result.error());
    emit setPowerResult(host, result);
}

void Worker::doGetPower(const QString &host)
{
    if (!checkClient(host)) {
        emit getPowerResult(host, backendError(Velkor::ErrorKind::Invalid, QStringLiteral("Client not found")));
        return;
    }
    IntResult result = client->getPower();
    if (result)
        qCInfo(lcMgr) << "Got Power - Host:" << host << "- Value:" << *result;
    else
        qCWarning(lcMgr) << "Failed to get Power - Host: " << host << " - Error: " << text(result.error());
    emit getPowerResult(host, result);
}

void Worker::doSetFrequency(const QString &host, const Velkor::Frequency &frequency)
{
    if (!checkClient(host)) {
        emit setFrequencyResult(host, backendError(Velkor::ErrorKind::Invalid, QStringLiteral("Client not found")));
        return;
    }
    VoidResult result = client->setFrequency(frequency.band, std::to_string(frequency.channel),
                                             std::to_string(frequency.bandwidth));
    if (result)
        qCInfo(lcMgr) << "Successfully set Frequency - Host: " << host;
    else
        qCWarning(lcMgr) << "Failed to set Frequency - Host: " << host << " - Error: " << text(result.error());
    emit setFrequencyResult(host, result);
}

void Worker::doGetFrequency(const QString &host)
{
    if (!checkClient(host)) {
        emit getFrequencyResult(host, backendError(Velkor::ErrorKind::Invalid, QStringLiteral("Client not found")));
        return;
    }
    FrequencyResult result = client->getFrequency();
    if (result)
        qCInfo(lcMgr) << "Got Frequency - Host:" << host << "- Band:" << QString::fromStdString(result->band)
                      << "- Ch:" << result->channel << "- BW:" << result->bandwidth;
    else
        qCWarning(lcMgr) << "Failed to get Frequency - Host: " << host << " - Error: " << text(result.error());
    emit getFrequencyResult(host, result);
}

void Worker::doGetFirmware(const QString &host)
{
    if (!checkClient(host)) {
        emit getFirmwareResult(host, backendError(Velkor::ErrorKind::Invalid, QStringLiteral("Client not found")));
        return;
    }
    FirmwareResult result = client->getFirmware();
    if (result)
        qCInfo(lcMgr) << "Got Firmware - Host:" << host;
    else
        qCWarning(lcMgr) << "Failed to get Firmware - Host: " << host << " - Error: " << text(result.error());
    emit getFirmwareResult(host, result);
}

void Worker::doGetWirelessSettings(const QString &host)
{
    if (!checkClient(host)) {
        emit getWirelessSettingsResult(host,
                                       backendError(Velkor::ErrorKind::Invalid, QStringLiteral("Client not found")));
        return;
    }
    WirelessInfoResult result = client->getWirelessInfo();
    if (result)
        qCInfo(lcMgr) << "Got Wireless Settings - Host:" << host;
    else
        qCWarning(lcMgr) << "Failed to get Wireless Settings - Host: " << host << " - Error: " << text(result.error());
    emit getWirelessSettingsResult(host, result);
}

void Worker::doGetSupportedFrequencies(const QString &host)
{
    if (!checkClient(host)) {
        emit getSupportedFrequenciesResult(host,
                                           backendError(Velkor::ErrorKind::Invalid, QStringLiteral("Client not found")));
        return;
    }
    SupportedFrequenciesVecResult result = client->getAllSupportedFrequencies();
    if (result)
        qCInfo(lcMgr) << "Got Supported Frequencies - Host:" << host << "- Count:" << result->size();
    else
        qCWarning(lcMgr) << "Failed to get Supported Frequencies - Host: " << host << " - Error: "
                         << text(result.error());
    emit getSupportedFrequenciesResult(host, result);
}

void Worker::doGetAssociations(const QString &host)
{
    if (!checkClient(host)) {
        emit getAssociationsResult(host, backendError(Velkor::ErrorKind::Invalid, QStringLiteral("Client not found")));
        return;
    }
    AssociationsVecResult result = client->getAssociations();
    if (result)
        qCInfo(lcMgr) << "Got Associations - Host:" << host << "- Count:" << result->size();
    else
        qCWarning(lcMgr) << "Failed to get Associations - Host: " << host << " - Error: " << text(result.error());
    emit getAssociationsResult(host, result);
}

} // namespace VelkorGUI
