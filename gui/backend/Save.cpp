/*
 * Keeps radios, a fleet view choice and the user in a SettingsFile under the application's config
 * directory. Radios form an array under "Radios", numbered from 1, with "Radios/size" holding the
 * count. hostIndex maps each host to its 0-based index; it is built lazily, checked on lookup and
 * rebuilt when another writer has renumbered the file. Single-field saves only set values in the
 * file. saveRadio, removeRadio and sealClearPasswords schedule a background write whose result
 * returns through afterDeferredWrite. replaceAllRadios, readRadiosArray and the destructor write
 * at once. Stored passwords are sealed and opened with a PasswordCipher only once a valid one has
 * been given through setPasswordCipher.
 */
#include "Save.h"

#include "LogCategories.h"
#include "RecordCodec.h"

#include "SettingsFile.h"

#include <PasswordCipher.h>

#include <QDebug>
#include <QStandardPaths>

#include <utility>

namespace VelkorGUI {

namespace {

const QString kRadios = QStringLiteral("Radios");
const QString kUser = QStringLiteral("User");

QString radioKey(int index, const char *key)
{
    // Index 0 maps to "Radios/1/<key>", so entry N of the file is index N-1 here.
    return kRadios + QLatin1Char('/') + QString::number(index + 1) + QLatin1Char('/') + QLatin1String(key);
}

QString isoTime(const QDateTime &time)
{
    // An invalid time gives an empty text, which QDateTime::fromString reads back as an invalid
    // time.
    return time.toString(Qt::ISODate);
}

} // namespace

Save::Save(const QString &fileName, QObject *parent) : QObject(parent)
{
    // fileName is appended to the directory as it is, with no separator added, so it must begin
    // with one.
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

// Runs when a background write ends. A success clears the failure state. A failure reports only
// hosts not yet reported since the last success, and the first failure is reported even with no
// hosts, named "Settings". Example: hosts a to e, none reported yet, give "a, b, c and 2 more".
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
    // exchange returns the old flag, so an empty list is suppressed only after an earlier failure
    // has already been reported.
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
    // A missing size key reads as 0, giving an empty list.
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
        // Sets password, sealedPassword and passwordProblem together from the stored text; see
        // readPassword.
        readPassword(*radio, stored("password").toString());
        // A missing state reads as PASSIVE. A stored number is cast without a check, so values
        // other than 0 and 1 pass through as they are.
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
        // When a host appears twice, the first entry wins, matching rebuildIndex.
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
    // release() hands each RadioInfo to the caller, who then owns and must delete it.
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
    // Optional fields that are absent are not written, so any value already at that key stays.
    const auto store = [&](const char *key, const QVariant &value) { file->setValue(radioKey(index, key), value); };
    if (radio.name)
        store("name", cappedText(*radio.name, StoredLimits::kNameChars));
    if (radio.iconPath)
        store("icon", cappedText(*radio.iconPath, StoredLimits::kNameChars));
    // Tagged with the host, so that a failed write names this radio.
    file->setValue(radioKey(index, "host"), radio.host, radio.host);
    store("username", radio.username);
    // A password that could not be opened is written back in its stored sealed form; see
    // storedPassword.
    store("password", storedPassword(radio));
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
    // An already saved host returns success without touching the stored entry; use the field
    // savers to change it.
    if (indexOf(radio->host) >= 0) {
        qCInfo(lcMgr) << "Radio info{" << radio->host << "} is already saved";
        return {};
    }
    const int size = arraySize();
    // The new entry goes at the current size, so it extends the array by one.
    writeEntry(size, *radio);
    hostIndex.insert(radio->host, size);
    // A rewrite of a large library takes longer than a frame: the writer thread does it at
    // once, and a failure arrives as writeFailed naming this radio.
    file->writeSoon();
    qCInfo(lcMgr) << "Radio saved - Host:" << radio->host;
    return {};
}

std::expected<void, Velkor::Error> Save::removeRadio(const QString &host) const
{
    qCDebug(lcMgrTrc) << host;
    // Renumbered here at once and by the settings writer on the file as it is then (others'
    // edits kept, entries copied as stored); a failed write arrives as writeFailed naming it.
    file->dropArrayEntries(kRadios, QStringLiteral("host"), host, host);
    rebuildIndex();
    file->writeSoon();
    qCInfo(lcMgr) << "Radio removed from settings - Host:" << host;
    return {};
}

void Save::replaceAllRadios(const QList<RadioInfo *> &radios) const
{
    qCDebug(lcMgrTrc) << "";
    // The whole Radios group goes first, so no field of an old entry survives under a reused
    // number.
    file->remove(kRadios);
    hostIndex.clear();
    indexBuilt = true;
    int size = 0;
    for (RadioInfo *radio : radios) {
        // A later radio with a host already written is skipped, keeping the array contiguous and
        // the first copy.
        if (hostIndex.contains(radio->host))
            continue;
        writeEntry(size, *radio);
        hostIndex.insert(radio->host, size++);
    }
    (void)writeNow();
}

void Save::saveRadioField(const QString &host, const char *key, const QVariant &value, const QString &label) const
{
    // Only a radio already in the file can take a field; otherwise the change is logged and
    // dropped.
    const int index = indexOf(host);
    if (index < 0) {
        qCWarning(lcMgr) << "Host not found in settings," << label << "not saved - Host:" << host;
        return;
    }
    // Tagged with the host, so that a failed background write names the radio.
    file->setValue(radioKey(index, key), value, host);
    qCDebug(lcMgrTrc) << "Saved" << label << "- Host:" << host;
}

void Save::saveRadioName(const QString &host, const QString &name) const
{
    qCDebug(lcMgrTrc) << host;
    // The name is cut to kNameChars units before storing, as writeEntry does for a new radio.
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
    // The value and its time are saved as two lookups; an unknown host logs twice and saves
    // neither.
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

// ---- passwords --------------------------------------------------------------------

void Save::setPasswordCipher(std::shared_ptr<const PasswordCipher> newCipher, const QString &missingReason)
{
    // A null or invalid cipher is dropped, so later reads keep sealed passwords locked and writes
    // store passwords in the clear.
    cipher = newCipher && newCipher->isValid() ? std::move(newCipher) : nullptr;
    // An empty reason falls back to a default text, so passwordProblem is never blank for a locked
    // password.
    cipherMissing = missingReason.isEmpty() ? QStringLiteral("no keyring key") : missingReason;
}

void Save::readPassword(RadioInfo &radio, const QString &stored) const
{
    // Both fields are cleared first, so reading a radio again leaves no stale lock or problem
    // text.
    radio.sealedPassword.clear();
    radio.passwordProblem.clear();
    if (!PasswordCipher::isSealed(stored)) {
        // Older builds, a hand-written file, the demo profile: in the clear, used as it is.
        radio.password = stored;
        return;
    }
    if (cipher) {
        // Opened with the radio's host, the same value storedPassword and saveRadioPassword seal
        // with.
        if (auto opened = cipher->open(stored, radio.host)) {
            radio.password = *opened;
            return;
        } else {
            radio.passwordProblem = opened.error();
        }
    } else {
        radio.passwordProblem = cipherMissing;
    }
    // A locked radio holds no clear password; passwordLocked() turns true through sealedPassword.
    radio.password.clear();
    radio.sealedPassword = stored;
    qCWarning(lcMgr).noquote() << "The stored password of" << radio.host
                               << "could not be opened:" << radio.passwordProblem;
}

QString Save::storedPassword(const RadioInfo &radio) const
{
    // A locked password is written back exactly as it was read, so an unopened value is never
    // replaced.
    if (radio.passwordLocked())
        return radio.sealedPassword;
    // With no cipher, or an empty password, the text is stored as it is.
    if (!cipher || radio.password.isEmpty())
        return radio.password;
    const QString sealed = cipher->seal(radio.password, radio.host);
    // Sealing cannot fail short of a broken crypto library; the password is not lost then.
    return sealed.isEmpty() ? radio.password : sealed;
}

void Save::saveRadioPassword(const QString &host, const QString &password) const
{
    qCDebug(lcMgrTrc) << host;
    // With no cipher nothing is written, so the file keeps its earlier value for this host.
    if (!cipher)
        return;
    const QString sealed = cipher->seal(password, host);
    if (!sealed.isEmpty())
        saveRadioField(host, "password", sealed, QStringLiteral("password"));
}

int Save::sealClearPasswords() const
{
    if (!cipher)
        return 0;
    int sealed = 0;
    const int size = arraySize();
    for (int i = 0; i < size; ++i) {
        const QString stored = file->value(radioKey(i, "password")).toString();
        // Empty and already sealed values are left alone, so running this again seals nothing new.
        if (stored.isEmpty() || PasswordCipher::isSealed(stored))
            continue;
        const QString host = file->value(radioKey(i, "host")).toString();
        const QString value = cipher->seal(stored, host);
        if (value.isEmpty())
            continue;
        file->setValue(radioKey(i, "password"), value, host);
        ++sealed;
    }
    // The write is scheduled only when something changed; the count returned is the number of
    // entries sealed.
    if (sealed > 0) {
        file->writeSoon();
        qCInfo(lcMgr) << "Sealed" << sealed << "stored password(s) with the keyring's key";
    }
    return sealed;
}

// ---- views --------------------------------------------------------------------------

std::optional<QStringList> Save::fleetHiddenColumns() const
{
    const QString key = QStringLiteral("Fleet/hiddenColumns");
    // A missing key gives nullopt, meaning no choice saved. A stored empty text gives an empty
    // list, meaning hide none.
    if (!file->contains(key))
        return std::nullopt;
    // One text ("model,lastSeen"), so that hiding none reads back as none.
    return file->value(key).toString().split(QLatin1Char(','), Qt::SkipEmptyParts);
}

void Save::saveFleetHiddenColumns(const std::optional<QStringList> &columns) const
{
    const QString key = QStringLiteral("Fleet/hiddenColumns");
    // nullopt removes the key, while an empty list stores an empty text; the two read back
    // differently.
    if (columns)
        file->setValue(key, columns->join(QLatin1Char(',')));
    else
        file->remove(key);
}

// ---- user ------------------------------------------------------------------------

void Save::saveUser(const UserData &user) const
{
    qCDebug(lcMgrTrc) << "";
    // Both texts are cut to kNameChars units before storing.
    file->setValue(kUser + QStringLiteral("/username"), cappedText(user.name, StoredLimits::kNameChars));
    file->setValue(kUser + QStringLiteral("/email"), cappedText(user.email, StoredLimits::kNameChars));
    qCInfo(lcMgr) << "User saved -" << user.name;
}

std::optional<UserData> Save::loadUser() const
{
    qCDebug(lcMgrTrc) << "";
    // The username key alone decides whether a user exists; a missing e-mail reads as empty.
    if (!file->contains(kUser + QStringLiteral("/username"))) {
        qCDebug(lcMgr) << "No user found in settings";
        return std::nullopt;
    }
    // The third field is not stored, so it always loads as an empty QString.
    UserData user{file->value(kUser + QStringLiteral("/username")).toString(),
                  file->value(kUser + QStringLiteral("/email")).toString(), QString()};
    qCInfo(lcMgr) << "User loaded -" << user.name;
    return user;
}

void Save::clearUser() const
{
    qCDebug(lcMgrTrc) << "";
    // Removes the whole User group, so loadUser returns nullopt afterwards.
    file->remove(kUser);
    qCInfo(lcMgr) << "User cleared from settings";
}

} // namespace VelkorGUI
