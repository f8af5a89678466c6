#include "Save.h"

#include "LogCategories.h"
#include "RecordCodec.h"

#include "SettingsFile.h"

#include <QDebug>
#include <QStandardPaths>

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

Save::Save(const QString &fileName, QObject *parent) : QObject(parent)
{
    file = SettingsFile::open(QStandardPaths::writableLocation(QStandardPaths::AppConfigLocation) + fileName);
    connect(file.get(), &SettingsFile::deferredWriteFinished, this, &Save::afterDeferredWrite);
    qCDebug(lcMgrTrc) << "Constructor";
}

Save::~Save()
{
    (void)writeNow();
}

std::unexpected<Velkor::Error> Save::writeError() const
{
    const auto error =
        backendError(Velkor::ErrorKind::Internal,
                     QStringLiteral("Could not write the settings file %1; changes are not saved").arg(file->path()));
    qCWarning(lcMgr).noquote() << errorMessage(error.error());
    return error;
}

std::expected<void, Velkor::Error> Save::writeNow() const
{
    if (file->writeNow())
        return {};
    return writeError();
}

void Save::afterDeferredWrite(bool written, const QStringList &allHosts) const
{
    if (written) {
        writeFailing = false;
        reportedHosts.clear();
        return;
    }
    const auto error = writeError();
    // Once per radio until a write succeeds again.
    QStringList hosts;
    for (const QString &host : allHosts)
        if (!reportedHosts.contains(host))
            hosts.append(host);
    if (std::exchange(writeFailing, true) && hosts.isEmpty())
        return;
    reportedHosts.unite(QSet<QString>(hosts.cbegin(), hosts.cend()));
    QString names = hosts.isEmpty() ? QStringLiteral("Settings") : hosts.mid(0, 3).join(QStringLiteral(", "));
    if (hosts.size() > 3)
        names += QStringLiteral(" and %1 more").arg(hosts.size() - 3);
    emit writeFailed(names, error.error());
}

QString Save::filePath() const
{
    return file->path();
}

// ---- radios ----------------------------------------------------------------------

std::vector<std::unique_ptr<RadioInfo>> Save::readEntries() const
{
    std::vector<std::unique_ptr<RadioInfo>> radios;
    const int size = arraySize();
    radios.reserve(static_cast<std::size_t>(std::max(0, size)));
    hostIndex.clear();
    for (int i = 0; i < size; ++i) {
        const auto stored = [&](const char *key) { return file->value(radioKey(i, key)); };
        const auto has = [&](const char *key) { return file->contains(radioKey(i, key)); };
        auto radio = std::make_unique<RadioInfo>();
        if (has("name"))
            radio->name = stored("name").toString();
        if (has("icon"))
            radio->iconPath = stored("icon").toString();
        radio->host = stored("host").toString();
        radio->username = stored("username").toString();
        radio->password = stored("password").toString();
        radio->state = has("state") ? static_cast<DeviceState>(stored("state").toInt()) : DeviceState::PASSIVE;
        radio->loadedFromSettings = true;
        radio->isBase = file->value(radioKey(i, "baseDevice"), false).toBool();
        if (has("supportedFrequencies"))
            radio->supportedFrequencies = decodeSupportedFrequencies(stored("supportedFrequencies").toByteArray());
        if (has("mcsValue"))
            radio->mcs = TimestampedValue<int>{stored("mcsValue").toInt(),
                                               QDateTime::fromString(stored("mcsReceivedAt").toString(), Qt::ISODate)};
        if (has("powerValue"))
            radio->power = TimestampedValue<int>{
                stored("powerValue").toInt(), QDateTime::fromString(stored("powerReceivedAt").toString(), Qt::ISODate)};
        if (has("frequencyValue"))
            radio->frequency = TimestampedValue<Velkor::Frequency>{
                decodeFrequency(stored("frequencyValue").toByteArray()),
                QDateTime::fromString(stored("frequencyReceivedAt").toString(), Qt::ISODate)};
        if (has("firmware"))
            radio->firmware = decodeFirmware(stored("firmware").toByteArray());
        if (has("wirelessInfo"))
            radio->wirelessInfo = decodeWirelessInfo(stored("wirelessInfo").toByteArray());
        radio->pinnedKey = storedPeerKey(stored("peerKey"));
        if (!hostIndex.contains(radio->host))
            hostIndex.insert(radio->host, i);
        radios.push_back(std::move(radio));
    }
    indexBuilt = true;
    return radios;
}

QList<RadioInfo *> Save::readRadiosArray() const
{
    qCDebug(lcMgrTrc) << "";
    // Read what the file holds now, edits made by others included.
    (void)writeNow();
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

int Save::arraySize() const
{
    return file->value(kRadios + QStringLiteral("/size")).toInt();
}

void Save::rebuildIndex() const
{
    hostIndex.clear();
    const int size = arraySize();
    for (int i = 0; i < size; ++i) {
        const QString host = file->value(radioKey(i, "host")).toString();
        if (!hostIndex.contains(host))
            hostIndex.insert(host, i);
    }
    indexBuilt = true;
}

int Save::indexOf(const QString &host) const
{
    if (!indexBuilt)
        rebuildIndex();
    auto it = hostIndex.constFind(host);
    // Another Save on the same file may have rewritten the array: check the entry, rebuild once if stale.
    if (it != hostIndex.constEnd() && file->value(radioKey(*it, "host")).toString() == host)
        return *it;
    rebuildIndex();
    it = hostIndex.constFind(host);
    return it == hostIndex.constEnd() ? -1 : *it;
}

void Save::writeEntry(int index, const RadioInfo &radio) const
{
    const auto store = [&](const char *key, const QVariant &value) { file->setValue(radioKey(index, key), value); };
    if (radio.name)
        store("name", cappedText(*radio.name, StoredLimits::kNameChars));
    if (radio.iconPath)
        store("icon", cappedText(*radio.iconPath, StoredLimits::kNameChars));
    // Tagged with the host, so that a failed write names this radio.
    file->setValue(radioKey(index, "host"), radio.host, radio.host);
    store("username", radio.username);
    store("password", radio.password);
    store("state", static_cast<int>(radio.state));
    store("baseDevice", radio.isBase);
    if (radio.firmware)
        store("firmware", encodeFirmware(*radio.firmware));
    if (radio.wirelessInfo)
        store("wirelessInfo", encodeWirelessInfo(*radio.wirelessInfo));
    if (!radio.supportedFrequencies.empty())
        store("supportedFrequencies", encodeSupportedFrequencies(radio.supportedFrequencies));
    if (radio.mcs) {
        store("mcsValue", radio.mcs->value);
        store("mcsReceivedAt", isoTime(radio.mcs->receivedAt));
    }
    if (radio.power) {
        store("powerValue", radio.power->value);
        store("powerReceivedAt", isoTime(radio.power->receivedAt));
    }
    if (radio.frequency) {
        store("frequencyValue", encodeFrequency(radio.frequency->value));
        store("frequencyReceivedAt", isoTime(radio.frequency->receivedAt));
    }
    if (!radio.pinnedKey.isEmpty())
        store("peerKey", radio.pinnedKey);
    // An array entry written alone makes the array end with it.
    file->setValue(kRadios + QStringLiteral("/size"), index + 1);
}

std::expected<void, Velkor::Error> Save::saveRadio(RadioInfo *radio) const
{
    qCDebug(lcMgrTrc) << radio->host;
    if (indexOf(radio->host) >= 0) {
        qCInfo(lcMgr) << "Radio info{" << radio->host << "} is already saved";
        return {};
    }
    const int size = arraySize();
    writeEntry(size, *radio);
    hostIndex.insert(radio->host, size);
    // A rewrite of a large library takes longer than a frame: the writer thread does it at
    // once, and a failure arrives as writeFailed naming this radio.
    file->writeSoon();
    qCInfo(lcMgr) << "Radio saved - Host:" << radio->host;
    return {};
}

void Save::moveEntry(int from, int to) const
{
    const QString source = kRadios + QLatin1Char('/') + QString::number(from + 1);
    const QString target = kRadios + QLatin1Char('/') + QString::number(to + 1);
    const QStringList keys = file->childKeys(source);
    for (const QString &key : file->childKeys(target))
        if (!keys.contains(key))
            file->remove(target + QLatin1Char('/') + key);
    for (const QString &key : keys)
        file->setValue(target + QLatin1Char('/') + key, file->value(source + QLatin1Char('/') + key));
}

std::expected<void, Velkor::Error> Save::removeRadio(const QString &host) const
{
    qCDebug(lcMgrTrc) << host;
    // Renumber what the file holds now, edits made by others included.
    if (auto written = writeNow(); !written)
        return written;
    // Entries after the removed one move down by one, copied as stored: no decoding,
    // one pass, and keys this version does not know are kept.
    const int size = arraySize();
    int kept = 0;
    for (int i = 0; i < size; ++i) {
        if (file->value(radioKey(i, "host")).toString() == host)
            continue;
        if (kept != i)
            moveEntry(i, kept);
        ++kept;
    }
    for (int i = kept; i < size; ++i)
        file->remove(kRadios + QLatin1Char('/') + QString::number(i + 1));
    file->setValue(kRadios + QStringLiteral("/size"), kept);
    rebuildIndex();
    if (auto written = writeNow(); !written)
        return written;
    qCInfo(lcMgr) << "Radio removed from settings - Host:" << host;
    return {};
}

void Save::replaceAllRadios(const QList<RadioInfo *> &radios) const
{
    qCDebug(lcMgrTrc) << "";
    file->remove(kRadios);
    hostIndex.clear();
    indexBuilt = true;
    int size = 0;
    for (RadioInfo *radio : radios) {
        if (hostIndex.contains(radio->host))
            continue;
        writeEntry(size, *radio);
        hostIndex.insert(radio->host, size++);
    }
    (void)writeNow();
}

void Save::saveRadioField(const QString &host, const char *key, const QVariant &value, const QString &label) const
{
    const int index = indexOf(host);
    if (index < 0) {
        qCWarning(lcMgr) << "Host not found in settings," << label << "not saved - Host:" << host;
        return;
    }
    file->setValue(radioKey(index, key), value, host);
    qCDebug(lcMgrTrc) << "Saved" << label << "- Host:" << host;
}

void Save::saveRadioName(const QString &host, const QString &name) const
{
    qCDebug(lcMgrTrc) << host;
    saveRadioField(host, "name", cappedText(name, StoredLimits::kNameChars), QStringLiteral("name"));
}

void Save::saveRadioIcon(const QString &host, const QString &icon) const
{
    qCDebug(lcMgrTrc) << host;
    saveRadioField(host, "icon", cappedText(icon, StoredLimits::kNameChars), QStringLiteral("icon"));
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
    file->setValue(kUser + QStringLiteral("/username"), cappedText(user.name, StoredLimits::kNameChars));
    file->setValue(kUser + QStringLiteral("/email"), cappedText(user.email, StoredLimits::kNameChars));
    qCInfo(lcMgr) << "User saved -" << user.name;
}

std::optional<UserData> Save::loadUser() const
{
    qCDebug(lcMgrTrc) << "";
    if (!file->contains(kUser + QStringLiteral("/username"))) {
        qCDebug(lcMgr) << "No user found in settings";
        return std::nullopt;
    }
    UserData user{file->value(kUser + QStringLiteral("/username")).toString(),
                  file->value(kUser + QStringLiteral("/email")).toString(), QString()};
    qCInfo(lcMgr) << "User loaded -" << user.name;
    return user;
}

void Save::clearUser() const
{
    qCDebug(lcMgrTrc) << "";
    file->remove(kUser);
    qCInfo(lcMgr) << "User cleared from settings";
}

} // namespace VelkorGUI
