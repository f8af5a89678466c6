#pragma once

#include <PostgresTarget.h>

#include <QObject>
#include <QStringList>

#include <chrono>
#include <memory>

class QTimer;

namespace VelkorGUI {

class PostgresHistoryStore;

// Keeps this collector's heartbeat in the shared history and reads which collectors are
// live, every period, on a thread of its own: a slow or unreachable database never holds
// up the polling, and a heartbeat that stops arriving is what tells the collector so.
// Every slot runs on the heartbeat thread; only plain values leave it.
class Heartbeat : public QObject {
    Q_OBJECT

public:
    Heartbeat(PostgresTarget target, QString id, std::chrono::milliseconds period, std::chrono::milliseconds threshold);
    ~Heartbeat() override;

    // The process's monotonic clock in milliseconds: the same on every thread, and it runs
    // on while the process is stopped, so a pause shows as time that passed.
    static qint64 monotonicMs();

public slots:
    void start();
    // Withdraws the heartbeat, so that the others take over at once, and lets go of the database.
    void finish();

signals:
    // A round is done: the heartbeat was written between `sentAtMs` and `writtenAtMs` (the
    // monotonic clock) and these collectors are live.
    void beaten(qint64 sentAtMs, qint64 writtenAtMs, const QStringList &live);
    void failed(const QString &error);

private:
    void round();

    PostgresTarget target;
    QString id;
    std::chrono::milliseconds threshold;
    std::unique_ptr<PostgresHistoryStore> store;
    QTimer *timer;
};

} // namespace VelkorGUI
