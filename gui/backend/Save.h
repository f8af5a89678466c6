#pragma once

#include "RadioTypes.h"
#include "UserData.h"

#include <QHash>
#include <QList>
#include <QObject>
#include <QSet>

#include <memory>

namespace VelkorGUI {

class PasswordCipher;
class SettingsFile;

// The radio library and the signed-in user in the INI settings file. Lives on the
// GUI thread and reads an in-memory copy; field updates reach the file within a
// second from the settings writer thread, radios added or removed at once (from that
// thread too: the GUI thread never waits for either).
class Save : public QObject {
    Q_OBJECT

public:
    // `fileName` is appended to the per-user configuration directory, e.g. "/Quilm.ini".
    explicit Save(const QString &fileName, QObject *parent = nullptr);
    ~Save() override;

    QString filePath() const;

    // Radios, in array order; the caller owns the records.
    QList<RadioInfo *> loadRadios() const;
    QList<RadioInfo *> readRadiosArray() const;
    std::expected<void, Velkor::Error> saveRadio(RadioInfo *radio) const;
    std::expected<void, Velkor::Error> removeRadio(const QString &host) const;
    void replaceAllRadios(const QList<RadioInfo *> &radios) const;

    void saveRadioName(const QString &host, const QString &name) const;
    void saveRadioIcon(const QString &host, const QString &icon) const;
    void saveRadioState(const QString &host, DeviceState state) const;
    void saveBaseDevice(const QString &host, bool isBase) const;
    void saveRadioFirmware(const QString &host, const Velkor::Firmware &firmware) const;
    void saveRadioWirelessInfo(const QString &host, const Velkor::WirelessInfo &wirelessInfo) const;
    void saveRadioSupportedFrequencies(const QString &host,
                                       const std::vector<Velkor::SupportedFrequencies> &list) const;
    void saveMcsValue(const QString &host, const TimestampedValue<int> &value) const;
    void savePowerValue(const QString &host, const TimestampedValue<int> &value) const;
    void saveFrequencyValue(const QString &host, const TimestampedValue<Velkor::Frequency> &value) const;
    void saveRadioPeerKey(const QString &host, const QString &key) const;
    // A password the user entered (and a log-in proved); written sealed, and only with a key:
    // without one nothing stored is replaced.
    void saveRadioPassword(const QString &host, const QString &password) const;

    // The key that seals the passwords from now on; null when there is none (no keyring),
    // with the reason in plain words. Passwords read later are opened with it.
    void setPasswordCipher(std::shared_ptr<const PasswordCipher> cipher, const QString &missingReason = {});
    bool hasPasswordCipher() const { return cipher != nullptr; }
    // Seals every password still stored in the clear, in place (only that key of each entry
    // changes); written by the settings writer, the file keeps the clear values until the
    // write succeeds. The number of passwords sealed.
    int sealClearPasswords() const;
    void saveRadioField(const QString &host, const char *key, const QVariant &value, const QString &label) const;

    void saveUser(const UserData &user) const;
    std::optional<UserData> loadUser() const;
    void clearUser() const;

    // The fleet table's hidden columns by name; nothing when never chosen (the defaults then).
    std::optional<QStringList> fleetHiddenColumns() const;
    // Nothing forgets the choice.
    void saveFleetHiddenColumns(const std::optional<QStringList> &columns) const;

    // Whether a radio's first key waits for the user's trust; false when never set.
    bool askBeforeTrust() const;
    void saveAskBeforeTrust(bool ask) const;

    // The shared history database's libpq URI; empty when none is set (the embedded history).
    // Callers pass an address parsed first, which never holds a password.
    QString sharedDatabase() const;
    void saveSharedDatabase(const QString &url) const;

signals:
    // A deferred write (field updates, an added radio) did not reach the file; `hosts`
    // names the radios affected. Sent once per radio until a write succeeds again.
    void writeFailed(const QString &hosts, const Velkor::Error &error) const;

private:
    // A stored key in the pinned form, else empty (the radio's key is learned again).
    static QString storedPeerKey(const QVariant &value);
    std::vector<std::unique_ptr<RadioInfo>> readEntries() const;
    void writeEntry(int index, const RadioInfo &radio) const;
    int arraySize() const;
    int indexOf(const QString &host) const;
    void rebuildIndex() const;
    // Writes pending changes now and re-reads the file; an error (logged) when it could not be written.
    std::expected<void, Velkor::Error> writeNow() const;
    std::unexpected<Velkor::Error> writeError() const;
    void afterDeferredWrite(bool written, const QStringList &hosts) const;

    // The stored form of a radio's password: sealed when there is a key.
    QString storedPassword(const RadioInfo &radio) const;
    void readPassword(RadioInfo &radio, const QString &stored) const;

    std::shared_ptr<SettingsFile> file;
    std::shared_ptr<const PasswordCipher> cipher;
    QString cipherMissing;
    // Host -> array index, so a field update costs the same with ten radios or a thousand.
    mutable QHash<QString, int> hostIndex;
    mutable bool indexBuilt = false;
    mutable bool writeFailing = false;
    mutable QSet<QString> reportedHosts;
};

} // namespace VelkorGUI
