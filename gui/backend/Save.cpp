#include "Save.h"

#include "LogCategories.h"
#include "RecordCodec.h"

#include <QDebug>
#include <QDir>
#include <QEvent>
#include <QFile>
#include <QFileInfo>
#include <QSettings>
#include <QStandardPaths>
#include <QTimer>

#include <functional>
#include <utility>

namespace VelkorGUI {

namespace {

const QString kRadios = QStringLiteral("Radios");
const QString kUser = QStringLiteral("User");

QString radioKey(int index, const char *key)
{
    return kRadios + QLatin1Char('/') + QString::number(index + 1) + QLatin1Char('/') + QLatin1String(key);
}

QString isoTime(const QDateTime &time)
{
    return time.toString(Qt::ISODate);
}

} // namespace

// QSettings rewrites the whole file once per event-loop turn that changed it. With
// hundreds of radios reporting, that is a rewrite every few milliseconds on the GUI
// thread; this store coalesces them into one rewrite per interval. Each rewrite
// still replaces the file atomically, so an abrupt end loses at most the last
// interval's values, never the file.
class Save::Store : public QSettings {
public:
    Store(const QString &path, std::function<void()> afterSync) : QSettings(path, QSettings::IniFormat)
    {
        timer.setSingleShot(true);
        timer.setInterval(kSyncDelayMs);
        QObject::connect(&timer, &QTimer::timeout, this, [this, afterSync = std::move(afterSync)] {
            sync();
            afterSync();
        });
    }

    static constexpr int kSyncDelayMs = 1000;

protected:
    bool event(QEvent *event) override
    {
        if (event->type() == QEvent::UpdateRequest) {
            if (!timer.isActive())
                timer.start();
            return true;
        }
        return QSettings::event(event);
    }

private:
    QTimer timer;
};

Save::Save(const QString &fileName, QObject *parent) : QObject(parent)
{
    const QString path = QStandardPaths::writableLocation(QStandardPaths::AppConfigLocation) + fileName;
    QDir().mkpath(QFileInfo(path).absolutePath());
    // Radio passwords are kept in this file: it is the owner's alone. QSettings
    // rewrites through a save file that keeps these permissions.
    QFile file(path);
    if (!file.exists() && file.open(QIODevice::WriteOnly))
        file.close();
    settings = std::make_unique<Store>(path, [this] { afterDeferredSync(); });
    restrictPermissions();
    qCDebug(lcMgrTrc) << "Constructor";
}

Save::~Save()
{
    if (settings) {
        if (auto written = syncNow(); !written)
            qCWarning(lcMgr).noquote() << QString::fromStdString(written.error().message);
        restrictPermissions();
    }
}

std::expected<void, Velkor::Error> Save::syncNow() const
{
    settings->sync();
    restrictPermissions();
    if (settings->status() == QSettings::NoError)
        return {};
    return backendError(
        Velkor::ErrorKind::Internal,
        QStringLiteral("Could not write the settings file %1; changes are not saved").arg(settings->fileName()));
}

void Save::afterDeferredSync() const
{
    restrictPermissions();
    QStringList hosts = std::exchange(unsyncedHosts, {}).values();
    hosts.sort();
    if (settings->status() == QSettings::NoError) {
        writeFailing = false;
        return;
    }
    const auto error = backendError(
        Velkor::ErrorKind::Internal,
        QStringLiteral("Could not write the settings file %1; changes are not saved").arg(settings->fileName()));
    qCWarning(lcMgr).noquote() << QString::fromStdString(error.error().message);
    if (std::exchange(writeFailing, true))
        return;
    QString names = hosts.isEmpty() ? QStringLiteral("Settings") : hosts.mid(0, 3).join(QStringLiteral(", "));
    if (hosts.size() > 3)
        names += QStringLiteral(" and %1 more").arg(hosts.size() - 3);
    emit writeFailed(names, error.error());
}

QString Save::filePath() const
{
    return settings->fileName();
}

void Save::restrictPermissions() const
{
    QFile::setPermissions(settings->fileName(), QFileDevice::ReadOwner | QFileDevice::WriteOwner);
}

// ---- radios ----------------------------------------------------------------------

std::vector<std::unique_ptr<RadioInfo>> Save::readEntries() const
{
    std::vector<std::unique_ptr<RadioInfo>> radios;
    const int size = settings->beginReadArray(kRadios);
    radios.reserve(static_cast<std::size_t>(std::max(0, size)));
    hostIndex.clear();
    for (int i = 0; i < size; ++i) {
        settings->setArrayIndex(i);
        auto radio = std::make_unique<RadioInfo>();
        if (settings->contains(QStringLiteral("name")))
            radio->name = settings->value(QStringLiteral("name")).toString();
        if (settings->contains(QStringLiteral("icon")))
            radio->iconPath = settings->value(QStringLiteral("icon")).toString();
        radio->host = settings->value(QStringLiteral("host")).toString();
        radio->username = settings->value(QStringLiteral("username")).toString();
        radio->password = settings->value(QStringLiteral("password")).toString();
        radio->state = settings->contains(QStringLiteral("state"))
                           ? static_cast<DeviceState>(settings->value(QStringLiteral("state")).toInt())
                           : DeviceState::PASSIVE;
        radio->loadedFromSettings = true;
        radio->isBase = settings->value(QStringLiteral("baseDevice"), false).toBool();
        if (settings->contains(QStringLiteral("supportedFrequencies")))
            radio->supportedFrequencies =
                decodeSupportedFrequencies(settings->value(QStringLiteral("supportedFrequencies")).toByteArray());
        if (settings->contains(QStringLiteral("mcsValue")))
            radio->mcs = TimestampedValue<int>{
                settings->value(QStringLiteral("mcsValue")).toInt(),
                QDateTime::fromString(settings->value(QStringLiteral("mcsReceivedAt")).toString(), Qt::ISODate)};
        if (settings->contains(QStringLiteral("powerValue")))
            radio->power = TimestampedValue<int>{
                settings->value(QStringLiteral("powerValue")).toInt(),
                QDateTime::fromString(settings->value(QStringLiteral("powerReceivedAt")).toString(), Qt::ISODate)};
        if (settings->contains(QStringLiteral("frequencyValue")))
            radio->frequency = TimestampedValue<Velkor::Frequency>{
                decodeFrequency(settings->value(QStringLiteral("frequencyValue")).toByteArray()),
                QDateTime::fromString(settings->value(QStringLiteral("frequencyReceivedAt")).toString(), Qt::ISODate)};
        if (settings->contains(QStringLiteral("firmware")))
            radio->firmware = decodeFirmware(settings->value(QStringLiteral("firmware")).toByteArray());
        if (settings->contains(QStringLiteral("wirelessInfo")))
            radio->wirelessInfo = decodeWirelessInfo(settings->value(QStringLiteral("wirelessInfo")).toByteArray());
        if (!hostIndex.contains(radio->host))
            hostIndex.insert(radio->host, i);
        radios.push_back(std::move(radio));
    }
    settings->endArray();
    indexBuilt = true;
    return radios;
}

QList<RadioInfo *> Save::readRadiosArray() const
{
    qCDebug(lcMgrTrc) << "";
    QList<RadioInfo *> out;
    for (auto &radio : readEntries())
        out.append(radio.release());
    qCInfo(lcMgr) << "Loaded" << out.size() << "radio(s) from settings";
    return out;
}

QList<RadioInfo *> Save::loadRadios() const
{
    return readRadiosArray();
}

void Save::rebuildIndex() const
{
    hostIndex.clear();
    const int size = settings->beginReadArray(kRadios);
    for (int i = 0; i < size; ++i) {
        settings->setArrayIndex(i);
        const QString host = settings->value(QStringLiteral("host")).toString();
        if (!hostIndex.contains(host))
            hostIndex.insert(host, i);
    }
    settings->endArray();
    indexBuilt = true;
}

int Save::indexOf(const QString &host) const
{
    if (!indexBuilt)
        rebuildIndex();
    auto it = hostIndex.constFind(host);
    // Another Save on the same file may have rewritten the array: check the entry, rebuild once if stale.
    if (it != hostIndex.constEnd() && settings->value(radioKey(*it, "host")).toString() == host)
        return *it;
    rebuildIndex();
    it = hostIndex.constFind(host);
    return it == hostIndex.constEnd() ? -1 : *it;
}

void Save::writeEntry(int index, const RadioInfo &radio) const
{
    settings->beginWriteArray(kRadios);
    settings->setArrayIndex(index);
    if (radio.name)
        settings->setValue(QStringLiteral("name"), *radio.name);
    if (radio.iconPath)
        settings->setValue(QStringLiteral("icon"), *radio.iconPath);
    settings->setValue(QStringLiteral("host"), radio.host);
    settings->setValue(QStringLiteral("username"), radio.username);
    settings->setValue(QStringLiteral("password"), radio.password);
    settings->setValue(QStringLiteral("state"), static_cast<int>(radio.state));
    settings->setValue(QStringLiteral("baseDevice"), radio.isBase);
    if (radio.firmware)
        settings->setValue(QStringLiteral("firmware"), encodeFirmware(*radio.firmware));
    if (radio.wirelessInfo)
        settings->setValue(QStringLiteral("wirelessInfo"), encodeWirelessInfo(*radio.wirelessInfo));
    if (!radio.supportedFrequencies.empty())
        settings->setValue(QStringLiteral("supportedFrequencies"),
                           encodeSupportedFrequencies(radio.supportedFrequencies));
    if (radio.mcs) {
        settings->setValue(QStringLiteral("mcsValue"), radio.mcs->value);
        settings->setValue(QStringLiteral("mcsReceivedAt"), isoTime(radio.mcs->receivedAt));
    }
    if (radio.power) {
        settings->setValue(QStringLiteral("powerValue"), radio.power->value);
        settings->setValue(QStringLiteral("powerReceivedAt"), isoTime(radio.power->receivedAt));
    }
    if (radio.frequency) {
        settings->setValue(QStringLiteral("frequencyValue"), encodeFrequency(radio.frequency->value));
        settings->setValue(QStringLiteral("frequencyReceivedAt"), isoTime(radio.frequency->receivedAt));
    }
    settings->endArray();
}

std::expected<void, Velkor::Error> Save::saveRadio(RadioInfo *radio) const
{
    qCDebug(lcMgrTrc) << radio->host;
    if (indexOf(radio->host) >= 0) {
        qCInfo(lcMgr) << "Radio info{" << radio->host << "} is already saved";
        return {};
    }
    const int size = settings->beginReadArray(kRadios);
    settings->endArray();
    writeEntry(size, *radio);
    hostIndex.insert(radio->host, size);
    if (auto written = syncNow(); !written) {
        qCWarning(lcMgr).noquote() << QString::fromStdString(written.error().message);
        return written;
    }
    qCInfo(lcMgr) << "Radio saved - Host:" << radio->host;
    return {};
}

void Save::moveEntry(int from, int to) const
{
    const QString source = kRadios + QLatin1Char('/') + QString::number(from + 1);
    const QString target = kRadios + QLatin1Char('/') + QString::number(to + 1);
    settings->beginGroup(source);
    const QStringList keys = settings->childKeys();
    settings->endGroup();
    settings->beginGroup(target);
    const QStringList stale = settings->childKeys();
    settings->endGroup();
    for (const QString &key : stale)
        if (!keys.contains(key))
            settings->remove(target + QLatin1Char('/') + key);
    for (const QString &key : keys)
        settings->setValue(target + QLatin1Char('/') + key, settings->value(source + QLatin1Char('/') + key));
}

std::expected<void, Velkor::Error> Save::removeRadio(const QString &host) const
{
    qCDebug(lcMgrTrc) << host;
    // Entries after the removed one move down by one, copied as stored: no decoding,
    // one pass, and keys this version does not know are kept.
    const int size = settings->beginReadArray(kRadios);
    settings->endArray();
    int kept = 0;
    for (int i = 0; i < size; ++i) {
        if (settings->value(radioKey(i, "host")).toString() == host)
            continue;
        if (kept != i)
            moveEntry(i, kept);
        ++kept;
    }
    for (int i = kept; i < size; ++i)
        settings->remove(kRadios + QLatin1Char('/') + QString::number(i + 1));
    settings->setValue(kRadios + QStringLiteral("/size"), kept);
    rebuildIndex();
    if (auto written = syncNow(); !written) {
        qCWarning(lcMgr).noquote() << QString::fromStdString(written.error().message);
        return written;
    }
    qCInfo(lcMgr) << "Radio removed from settings - Host:" << host;
    return {};
}

void Save::replaceAllRadios(const QList<RadioInfo *> &radios) const
{
    qCDebug(lcMgrTrc) << "";
    settings->remove(kRadios);
    hostIndex.clear();
    indexBuilt = true;
    int size = 0;
    for (RadioInfo *radio : radios) {
        if (hostIndex.contains(radio->host))
            continue;
        writeEntry(size, *radio);
        hostIndex.insert(radio->host, size++);
    }
    if (auto written = syncNow(); !written)
        qCWarning(lcMgr).noquote() << QString::fromStdString(written.error().message);
}

void Save::saveRadioField(const QString &host, const char *key, const QVariant &value, const QString &label) const
{
    const int index = indexOf(host);
    if (index < 0) {
        qCWarning(lcMgr) << "Host not found in settings," << label << "not saved - Host:" << host;
        return;
    }
    settings->setValue(radioKey(index, key), value);
    unsyncedHosts.insert(host);
    qCDebug(lcMgrTrc) << "Saved" << label << "- Host:" << host;
}

void Save::saveRadioName(const QString &host, const QString &name) const
{
    qCDebug(lcMgrTrc) << host;
    saveRadioField(host, "name", name, QStringLiteral("name"));
}

void Save::saveRadioIcon(const QString &host, const QString &icon) const
{
    qCDebug(lcMgrTrc) << host;
    saveRadioField(host, "icon", icon, QStringLiteral("icon"));
}

void Save::saveRadioState(const QString &host, DeviceState state) const
{
    qCDebug(lcMgrTrc) << host;
    saveRadioField(host, "state", static_cast<int>(state), QStringLiteral("state"));
}

void Save::saveBaseDevice(const QString &host, bool isBase) const
{
    qCDebug(lcMgrTrc) << host;
    saveRadioField(host, "baseDevice", isBase, QStringLiteral("baseDevice"));
}

void Save::saveRadioFirmware(const QString &host, const Velkor::Firmware &firmware) const
{
    qCDebug(lcMgrTrc) << host;
    saveRadioField(host, "firmware", encodeFirmware(firmware), QStringLiteral("firmware"));
}

void Save::saveRadioWirelessInfo(const QString &host, const Velkor::WirelessInfo &wirelessInfo) const
{
    qCDebug(lcMgrTrc) << host;
    saveRadioField(host, "wirelessInfo", encodeWirelessInfo(wirelessInfo), QStringLiteral("wireless info"));
}

void Save::saveRadioSupportedFrequencies(const QString &host,
                                         const std::vector<Velkor::SupportedFrequencies> &list) const
{
    qCDebug(lcMgrTrc) << host;
    saveRadioField(host, "supportedFrequencies", encodeSupportedFrequencies(list),
                   QStringLiteral("supported frequencies"));
}

void Save::saveMcsValue(const QString &host, const TimestampedValue<int> &value) const
{
    qCDebug(lcMgrTrc) << host;
    saveRadioField(host, "mcsValue", value.value, QStringLiteral("mcs value"));
    saveRadioField(host, "mcsReceivedAt", isoTime(value.receivedAt), QStringLiteral("mcs received at"));
}

void Save::savePowerValue(const QString &host, const TimestampedValue<int> &value) const
{
    qCDebug(lcMgrTrc) << host;
    saveRadioField(host, "powerValue", value.value, QStringLiteral("power value"));
    saveRadioField(host, "powerReceivedAt", isoTime(value.receivedAt), QStringLiteral("power received at"));
}

void Save::saveFrequencyValue(const QString &host, const TimestampedValue<Velkor::Frequency> &value) const
{
    qCDebug(lcMgrTrc) << host;
    saveRadioField(host, "frequencyValue", encodeFrequency(value.value), QStringLiteral("frequency value"));
    saveRadioField(host, "frequencyReceivedAt", isoTime(value.receivedAt), QStringLiteral("frequency received at"));
}

// ---- user ------------------------------------------------------------------------

void Save::saveUser(const UserData &user) const
{
    qCDebug(lcMgrTrc) << "";
    settings->beginGroup(kUser);
    settings->setValue(QStringLiteral("username"), user.name);
    settings->setValue(QStringLiteral("email"), user.email);
    settings->endGroup();
    qCInfo(lcMgr) << "User saved -" << user.name;
}

std::optional<UserData> Save::loadUser() const
{
    qCDebug(lcMgrTrc) << "";
    settings->beginGroup(kUser);
    if (!settings->contains(QStringLiteral("username"))) {
        settings->endGroup();
        qCDebug(lcMgr) << "No user found in settings";
        return std::nullopt;
    }
    UserData user{settings->value(QStringLiteral("username")).toString(),
                  settings->value(QStringLiteral("email")).toString(), QString()};
    settings->endGroup();
    qCInfo(lcMgr) << "User loaded -" << user.name;
    return user;
}

void Save::clearUser() const
{
    qCDebug(lcMgrTrc) << "";
    settings->remove(kUser);
    qCInfo(lcMgr) << "User cleared from settings";
}

} // namespace VelkorGUI
