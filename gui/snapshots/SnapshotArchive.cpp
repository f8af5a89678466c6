/*
 * Runs snapshot storage on a thread of its own and answers on the GUI thread. SnapshotArchive
 * numbers each call, keeps its callback in `waiting`, and queues the matching SnapshotKeeper slot
 * onto the snapshot thread. The keeper opens the store through the factory on its first call and
 * reports through `answered`, which returns queued to onAnswer; that takes and runs the callback
 * for the request number.
 */
#include "SnapshotArchive.h"

#include "SqliteSnapshotStore.h"

#include <QStandardPaths>
#include <QThread>

namespace VelkorGUI {

namespace {

// Registration lets `answered` carry these types across the queued connection between the two
// threads.
void registerTypes()
{
    qRegisterMetaType<SettingsSnapshot>();
    qRegisterMetaType<std::vector<SettingsSnapshot>>();
}

} // namespace

SnapshotKeeper::SnapshotKeeper(SnapshotStoreFactory factory) : factory(std::move(factory)) {}

SnapshotKeeper::~SnapshotKeeper() = default;

// A failed open leaves `store` empty, so the factory is tried again on the next call.
std::expected<SnapshotStore *, QString> SnapshotKeeper::storeOrError()
{
    if (!store) {
        auto opened = factory();
        if (!opened)
            return std::unexpected(opened.error());
        store = std::move(*opened);
    }
    return store.get();
}

// Snapshots are saved one at a time; on the first failure the ones already stored are answered
// with the error and pruning is skipped. Pruning uses the time the GUI thread captured at the
// call, and its result is dropped.
void SnapshotKeeper::save(quint64 request, const std::vector<SettingsSnapshot> &snapshots, qint64 nowMs)
{
    auto s = storeOrError();
    if (!s) {
        emit answered(request, {}, s.error());
        return;
    }
    std::vector<SettingsSnapshot> stored;
    for (const SettingsSnapshot &snapshot : snapshots) {
        auto id = (*s)->save(snapshot);
        if (!id) {
            emit answered(request, stored, id.error());
            return;
        }
        stored.push_back(snapshot);
        stored.back().id = *id;
    }
    // Retention after each save: the store never holds more than a radio's last 20 past 90 days.
    (void)(*s)->prune(QDateTime::fromMSecsSinceEpoch(nowMs));
    emit answered(request, stored, {});
}

void SnapshotKeeper::list(quint64 request, const QString &host)
{
    auto s = storeOrError();
    if (!s) {
        emit answered(request, {}, s.error());
        return;
    }
    auto found = (*s)->list(host);
    // A failed listing answers an empty list with the error text.
    emit answered(request, found ? *found : std::vector<SettingsSnapshot>{}, found ? QString() : found.error());
}

void SnapshotKeeper::renameHost(quint64 request, const QString &from, const QString &to)
{
    auto s = storeOrError();
    if (!s) {
        emit answered(request, {}, s.error());
        return;
    }
    auto renamed = (*s)->renameHost(from, to);
    emit answered(request, {}, renamed ? QString() : renamed.error());
}

// No answer is sent for a removal, and its errors are dropped.
void SnapshotKeeper::removeRadio(const QString &host)
{
    if (auto s = storeOrError())
        (void)(*s)->removeRadio(host);
}

// The keeper has no parent so it can be moved to `thread`; it is deleted on that thread once the
// thread finishes.
SnapshotArchive::SnapshotArchive(SnapshotStoreFactory factory, QObject *parent)
    : QObject(parent), thread(new QThread(this)), keeper(new SnapshotKeeper(std::move(factory)))
{
    registerTypes();
    thread->setObjectName(QStringLiteral("snapshots"));
    keeper->moveToThread(thread);
    connect(thread, &QThread::finished, keeper, &QObject::deleteLater);
    // Answers come back queued from the snapshot thread to the GUI thread.
    connect(keeper, &SnapshotKeeper::answered, this, &SnapshotArchive::onAnswer, Qt::QueuedConnection);
    thread->start();
}

// Quitting and then waiting blocks until the snapshot thread has ended, so no keeper slot runs
// after the archive is gone.
SnapshotArchive::~SnapshotArchive()
{
    thread->quit();
    thread->wait();
}

QString SnapshotArchive::defaultPath()
{
    return QStandardPaths::writableLocation(QStandardPaths::AppLocalDataLocation) + QStringLiteral("/history.sqlite");
}

// Opening is deferred to the keeper's first call, so the SQLite file is opened on the snapshot
// thread.
SnapshotStoreFactory SnapshotArchive::sqliteAt(const QString &path)
{
    return [path]() -> std::expected<std::unique_ptr<SnapshotStore>, QString> {
        auto store = SqliteSnapshotStore::open(path);
        if (!store)
            return std::unexpected(store.error());
        return std::unique_ptr<SnapshotStore>(std::move(*store));
    };
}

void SnapshotArchive::save(const std::vector<SettingsSnapshot> &snapshots, SnapshotsDone done)
{
    const quint64 request = nextRequest++;
    QStringList hosts;
    for (const SettingsSnapshot &s : snapshots)
        hosts << s.host;
    // The `stored` signal names the hosts of every snapshot passed in, and fires whenever at least
    // one was stored, even when the answer also carries an error.
    waiting.insert(request, [this, hosts, done = std::move(done)](const auto &stored, const QString &error) {
        if (done)
            done(stored, error);
        if (!stored.empty())
            emit this->stored(hosts);
    });
    // Runs SnapshotKeeper::save on the snapshot thread.
    QMetaObject::invokeMethod(keeper, [keeper = keeper, request, snapshots,
                                       now = QDateTime::currentMSecsSinceEpoch()] { keeper->save(request, snapshots, now); },
                              Qt::QueuedConnection);
}

void SnapshotArchive::list(const QString &host, SnapshotsDone done)
{
    const quint64 request = nextRequest++;
    waiting.insert(request, std::move(done));
    QMetaObject::invokeMethod(keeper, [keeper = keeper, request, host] { keeper->list(request, host); },
                              Qt::QueuedConnection);
}

void SnapshotArchive::renameHost(const QString &from, const QString &to, std::function<void(const QString &)> done)
{
    const quint64 request = nextRequest++;
    waiting.insert(request, [done = std::move(done)](const auto &, const QString &error) {
        if (done)
            done(error);
    });
    QMetaObject::invokeMethod(keeper, [keeper = keeper, request, from, to] { keeper->renameHost(request, from, to); },
                              Qt::QueuedConnection);
}

void SnapshotArchive::removeRadio(const QString &host)
{
    QMetaObject::invokeMethod(keeper, [keeper = keeper, host] { keeper->removeRadio(host); }, Qt::QueuedConnection);
}

// take() removes the entry, so each callback runs at most once; an unknown request number yields
// an empty function and nothing is called.
void SnapshotArchive::onAnswer(quint64 request, const std::vector<SettingsSnapshot> &snapshots, const QString &error)
{
    const SnapshotsDone done = waiting.take(request);
    if (done)
        done(snapshots, error);
}

} // namespace VelkorGUI
