#pragma once

#include <QMap>
#include <QObject>
#include <QStringList>
#include <QThread>
#include <QVariant>

#include <memory>

namespace VelkorGUI {

class SettingsWriter;
struct PendingSettingsChanges;

// One INI settings file of this process: an in-memory copy that the GUI thread reads
// and changes at no disk cost, and a writer thread that owns the QSettings behind it
// and rewrites the file at most once per interval. Every object that opens the same
// path shares one instance, so they see each other's changes at once.
class SettingsFile : public QObject {
    Q_OBJECT

public:
    // Reads the file (waiting for the writer thread) the first time a path is opened.
    static std::shared_ptr<SettingsFile> open(const QString &path);
    ~SettingsFile() override;

    static constexpr int kWriteDelayMs = 1000;

    QString path() const { return filePath; }

    QVariant value(const QString &key, const QVariant &fallback = {}) const;
    bool contains(const QString &key) const;
    // Keys directly below `group`, without the group prefix.
    QStringList childKeys(const QString &group) const;
    // `host` names the radio a deferred write failure would affect; empty for none.
    void setValue(const QString &key, const QVariant &value, const QString &host = {});
    // Removes the key and everything below it.
    void remove(const QString &keyOrGroup);
    // Drops every entry of the settings array `array` whose `field` is `value`; the entries
    // after it move down, copied key by key as stored. Done here at once and by the writer
    // thread on the file as it is then, so that what others wrote to the file meanwhile is
    // kept. `host` as for setValue.
    void dropArrayEntries(const QString &array, const QString &field, const QString &value, const QString &host = {});

    // Writes every change now and re-reads the whole file, so changes made to it by
    // others are seen. False when the file could not be written.
    bool writeNow();
    // Has the writer thread write every change right away, without waiting for it; the
    // outcome arrives as deferredWriteFinished.
    void writeSoon();

signals:
    // A deferred rewrite ended; `hosts` names the radios whose changes it carried.
    void deferredWriteFinished(bool written, const QStringList &hosts);

private:
    explicit SettingsFile(const QString &path);
    void queue(const QString &key, const std::optional<QVariant> &value, const QString &host, bool drop = false);

    QString filePath;
    QMap<QString, QVariant> values;
    std::shared_ptr<PendingSettingsChanges> pending;
    QThread thread;
    std::unique_ptr<SettingsWriter> writer;
};

} // namespace VelkorGUI
