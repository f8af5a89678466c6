#include "SettingsFile.h"

#include <QDir>
#include <QEvent>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QMutex>
#include <QSet>
#include <QSettings>
#include <QTimer>

#ifdef Q_OS_LINUX
#include <sys/resource.h>
#include <unistd.h>
#endif

#include <functional>
#include <optional>
#include <utility>
#include <vector>

namespace VelkorGUI {

struct SettingsChange {
    QString key;
    std::optional<QVariant> value; // none: remove
    QString host;
    // An array entry dropped: `key` names the array, `value` holds the field and its value.
    bool dropEntries = false;
};

// Changes made on the GUI thread that the writer has not taken yet.
struct PendingSettingsChanges {
    QMutex mutex;
    std::vector<SettingsChange> changes;
    bool wakeQueued = false;
};

namespace {

// QSettings would rewrite the file once per event-loop turn that changed it; the
// writer decides when instead.
class UndeferredSettings : public QSettings {
public:
    explicit UndeferredSettings(const QString &path) : QSettings(path, QSettings::IniFormat) {}

protected:
    bool event(QEvent *event) override
    {
        if (event->type() == QEvent::UpdateRequest)
            return true;
        return QSettings::event(event);
    }
};

// Both copies of the file, the GUI thread's and the writer's, renumber an array the same way.
template <typename Store>
void dropEntries(Store &store, const QString &array, const QString &field, const QString &value)
{
    const auto entry = [&array](int index) { return array + QLatin1Char('/') + QString::number(index + 1); };
    const int size = store.value(array + QStringLiteral("/size")).toInt();
    int kept = 0;
    for (int i = 0; i < size; ++i) {
        if (store.value(entry(i) + QLatin1Char('/') + field).toString() == value)
            continue;
        if (kept != i) {
            const QStringList keys = store.childKeys(entry(i));
            for (const QString &key : store.childKeys(entry(kept)))
                if (!keys.contains(key))
                    store.remove(entry(kept) + QLatin1Char('/') + key);
            for (const QString &key : keys)
                store.setValue(entry(kept) + QLatin1Char('/') + key, store.value(entry(i) + QLatin1Char('/') + key));
        }
        ++kept;
    }
    for (int i = kept; i < size; ++i)
        store.remove(entry(i));
    store.setValue(array + QStringLiteral("/size"), kept);
}

// The writer's QSettings as such a store.
struct QSettingsStore {
    QSettings &settings;
    QVariant value(const QString &key) const { return settings.value(key); }
    QStringList childKeys(const QString &group) const
    {
        settings.beginGroup(group);
        const QStringList keys = settings.childKeys();
        settings.endGroup();
        return keys;
    }
    void setValue(const QString &key, const QVariant &value) { settings.setValue(key, value); }
    void remove(const QString &key) { settings.remove(key); }
};

// The GUI thread's copy as such a store; the writer does the same to the file.
struct MemoryStore {
    QMap<QString, QVariant> &values;
    QVariant value(const QString &key) const { return values.value(key); }
    QStringList childKeys(const QString &group) const
    {
        const QString prefix = group + QLatin1Char('/');
        QStringList keys;
        for (auto it = values.lowerBound(prefix); it != values.end() && it.key().startsWith(prefix); ++it)
            if (!it.key().mid(prefix.size()).contains(QLatin1Char('/')))
                keys.append(it.key().mid(prefix.size()));
        return keys;
    }
    void setValue(const QString &key, const QVariant &value) { values.insert(key, value); }
    void remove(const QString &key)
    {
        values.remove(key);
        const QString prefix = key + QLatin1Char('/');
        auto it = values.lowerBound(prefix);
        while (it != values.end() && it.key().startsWith(prefix))
            it = values.erase(it);
    }
};

} // namespace

// Lives on the writer thread; the only code of this process that touches the file
// through this path's QSettings.
class SettingsWriter : public QObject {
public:
    SettingsWriter(QString path, std::shared_ptr<PendingSettingsChanges> pending)
        : path(std::move(path)), pending(std::move(pending))
    {
        timer.setSingleShot(true);
        timer.setInterval(SettingsFile::kWriteDelayMs);
        connect(&timer, &QTimer::timeout, this, &SettingsWriter::writeDeferred);
    }

    std::function<void(bool, const QStringList &)> onDeferredWrite;

    // Writer thread: applies what the GUI thread queued; the rewrite follows within the interval.
    void takeChanges()
    {
        std::vector<SettingsChange> changes;
        {
            QMutexLocker lock(&pending->mutex);
            changes.swap(pending->changes);
            pending->wakeQueued = false;
        }
        if (changes.empty())
            return;
        for (SettingsChange &change : changes) {
            if (change.dropEntries) {
                // Renumbered on the file as it is now: the sync first takes in what others wrote to it.
                settings().sync();
                const QStringList match = change.value->toStringList();
                QSettingsStore store{settings()};
                dropEntries(store, change.key, match.value(0), match.value(1));
            } else if (change.value)
                settings().setValue(change.key, *change.value);
            else
                settings().remove(change.key);
            if (!change.host.isEmpty())
                hosts.insert(change.host);
        }
        if (!timer.isActive())
            timer.start();
    }

    // Writer thread: writes now and hands back the file's whole content (after a failed
    // write: what this process holds).
    bool writeNow(QMap<QString, QVariant> &content)
    {
        takeChanges();
        const bool written = write();
        if (written) {
            // Field updates went with it; a failure stays pending for the deferred report.
            hosts.clear();
            timer.stop();
        }
        content = everything(settings());
        return written;
    }

    // Writer thread: the deferred write, now.
    void writeAtOnce() { writeDeferred(); }

    void close()
    {
        takeChanges();
        write();
        timer.stop();
        store.reset();
    }

private:
    static QMap<QString, QVariant> everything(const QSettings &source)
    {
        QMap<QString, QVariant> content;
        for (const QString &key : source.allKeys())
            content.insert(key, source.value(key));
        return content;
    }

    QSettings &settings()
    {
        if (!store)
            store = std::make_unique<UndeferredSettings>(path);
        return *store;
    }

    bool write()
    {
        if (failed)
            renew();
        QDir().mkpath(QFileInfo(path).absolutePath());
        settings().sync();
        // Radio passwords are kept in this file: it is the owner's alone.
        QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
        failed = settings().status() != QSettings::NoError;
        return !failed;
    }

    // A QSettings keeps the first error it met for good, so after a failed write only a
    // fresh one can tell whether the next write works. It is given everything held here.
    void renew()
    {
        const QMap<QString, QVariant> held = everything(*store);
        store.reset();
        QSettings &fresh = settings();
        for (const QString &key : fresh.allKeys())
            if (!held.contains(key))
                fresh.remove(key);
        for (auto it = held.cbegin(); it != held.cend(); ++it)
            fresh.setValue(it.key(), it.value());
    }

    void writeDeferred()
    {
        timer.stop();
        takeChanges();
        const bool written = write();
        QStringList names = hosts.values();
        hosts.clear();
        names.sort();
        if (onDeferredWrite)
            onDeferredWrite(written, names);
    }

    QString path;
    std::shared_ptr<PendingSettingsChanges> pending;
    std::unique_ptr<QSettings> store;
    bool failed = false;
    QSet<QString> hosts;
    QTimer timer{this};
};

namespace {

QMutex registryMutex;

QHash<QString, std::weak_ptr<SettingsFile>> &registry()
{
    static QHash<QString, std::weak_ptr<SettingsFile>> files;
    return files;
}

} // namespace

std::shared_ptr<SettingsFile> SettingsFile::open(const QString &path)
{
    const QString key = QFileInfo(path).absoluteFilePath();
    QMutexLocker lock(&registryMutex);
    if (auto existing = registry().value(key).lock())
        return existing;
    std::shared_ptr<SettingsFile> file(new SettingsFile(key));
    registry().insert(key, file);
    return file;
}

SettingsFile::SettingsFile(const QString &path)
    : filePath(path), pending(std::make_shared<PendingSettingsChanges>()),
      writer(std::make_unique<SettingsWriter>(path, pending))
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    if (!file.exists() && file.open(QIODevice::WriteOnly))
        file.close();
    QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner);

    thread.setObjectName(QStringLiteral("settings writer"));
    writer->moveToThread(&thread);
    // Writer thread -> GUI thread: the outcome of a deferred rewrite.
    writer->onDeferredWrite = [this](bool written, const QStringList &hosts) {
        QMetaObject::invokeMethod(
            this, [this, written, hosts] { emit deferredWriteFinished(written, hosts); }, Qt::QueuedConnection);
    };
    // Qt cannot lower a normal-policy thread on Linux; its nice value can. A rewrite
    // of a thousand radios takes tens of milliseconds and must not delay the window.
    connect(
        &thread, &QThread::started, writer.get(),
        [] {
#ifdef Q_OS_LINUX
            ::setpriority(PRIO_PROCESS, static_cast<id_t>(::gettid()), 10);
#endif
        },
        Qt::DirectConnection);
    thread.start();
    // GUI thread waits on the writer thread: the first read of the file.
    QMetaObject::invokeMethod(
        writer.get(), [this] { writer->writeNow(values); }, Qt::BlockingQueuedConnection);
}

SettingsFile::~SettingsFile()
{
    // GUI thread waits on the writer thread: the last changes reach the file before the
    // program goes on (or ends).
    QMetaObject::invokeMethod(
        writer.get(), [this] { writer->close(); }, Qt::BlockingQueuedConnection);
    thread.quit();
    thread.wait();
    QMutexLocker lock(&registryMutex);
    auto it = registry().find(filePath);
    if (it != registry().end() && it->expired())
        registry().erase(it);
}

QVariant SettingsFile::value(const QString &key, const QVariant &fallback) const
{
    return values.value(key, fallback);
}

bool SettingsFile::contains(const QString &key) const
{
    return values.contains(key);
}

QStringList SettingsFile::childKeys(const QString &group) const
{
    return MemoryStore{const_cast<QMap<QString, QVariant> &>(values)}.childKeys(group);
}

void SettingsFile::setValue(const QString &key, const QVariant &value, const QString &host)
{
    values.insert(key, value);
    queue(key, value, host);
}

void SettingsFile::remove(const QString &keyOrGroup)
{
    MemoryStore{values}.remove(keyOrGroup);
    queue(keyOrGroup, std::nullopt, QString());
}

void SettingsFile::dropArrayEntries(const QString &array, const QString &field, const QString &value,
                                    const QString &host)
{
    MemoryStore store{values};
    dropEntries(store, array, field, value);
    queue(array, QVariant(QStringList{field, value}), host, true);
}

void SettingsFile::queue(const QString &key, const std::optional<QVariant> &value, const QString &host, bool drop)
{
    QMutexLocker lock(&pending->mutex);
    pending->changes.push_back(SettingsChange{key, value, host, drop});
    if (std::exchange(pending->wakeQueued, true))
        return;
    // GUI thread -> writer thread: take the queued changes.
    QMetaObject::invokeMethod(
        writer.get(), [writer = writer.get()] { writer->takeChanges(); }, Qt::QueuedConnection);
}

void SettingsFile::writeSoon()
{
    // GUI thread -> writer thread: write what is queued (taken there first) now.
    QMetaObject::invokeMethod(
        writer.get(), [writer = writer.get()] { writer->writeAtOnce(); }, Qt::QueuedConnection);
}

bool SettingsFile::writeNow()
{
    bool written = false;
    QMap<QString, QVariant> content;
    // GUI thread waits on the writer thread: callers need the outcome now.
    QMetaObject::invokeMethod(
        writer.get(), [&] { written = writer->writeNow(content); }, Qt::BlockingQueuedConnection);
    values = std::move(content);
    return written;
}

} // namespace VelkorGUI
