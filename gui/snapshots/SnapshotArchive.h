#pragma once

#include "SnapshotStore.h"

#include <QHash>
#include <QObject>

#include <functional>
#include <memory>

class QThread;

namespace VelkorGUI {

using SnapshotStoreFactory = std::function<std::expected<std::unique_ptr<SnapshotStore>, QString>()>;
using SnapshotsDone = std::function<void(const std::vector<SettingsSnapshot> &snapshots, const QString &error)>;

// Owns the store on the snapshot thread; opens it at the first call. Every slot runs there.
class SnapshotKeeper : public QObject {
    Q_OBJECT

public:
    explicit SnapshotKeeper(SnapshotStoreFactory factory);
    ~SnapshotKeeper() override;

public slots:
    void save(quint64 request, const std::vector<VelkorGUI::SettingsSnapshot> &snapshots, qint64 nowMs);
    void list(quint64 request, const QString &host);
    void renameHost(quint64 request, const QString &from, const QString &to);
    void removeRadio(const QString &host);

signals:
    void answered(quint64 request, const std::vector<VelkorGUI::SettingsSnapshot> &snapshots, const QString &error);

private:
    std::expected<SnapshotStore *, QString> storeOrError();

    SnapshotStoreFactory factory;
    std::unique_ptr<SnapshotStore> store;
};

// The window's way to its snapshots: every call returns at once and is answered later on
// the GUI thread; storage runs on a thread of its own.
class SnapshotArchive : public QObject {
    Q_OBJECT

public:
    explicit SnapshotArchive(SnapshotStoreFactory factory, QObject *parent = nullptr);
    ~SnapshotArchive() override;

    // The SQLite file the link history is kept in.
    static QString defaultPath();
    static SnapshotStoreFactory sqliteAt(const QString &path);

    // Stores them (with their numbers in the answer), then drops what retention lets go.
    void save(const std::vector<SettingsSnapshot> &snapshots, SnapshotsDone done = {});
    // Newest first.
    void list(const QString &host, SnapshotsDone done);
    void renameHost(const QString &from, const QString &to, std::function<void(const QString &error)> done = {});
    void removeRadio(const QString &host);

signals:
    // Snapshots of these radios were stored.
    void stored(const QStringList &hosts);

private:
    void onAnswer(quint64 request, const std::vector<SettingsSnapshot> &snapshots, const QString &error);

    QThread *thread;
    SnapshotKeeper *keeper; // lives on `thread`
    quint64 nextRequest = 1;
    QHash<quint64, SnapshotsDone> waiting;
};

} // namespace VelkorGUI
