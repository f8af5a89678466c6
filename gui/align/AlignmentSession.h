#pragma once

#include "StationTrack.h"

#include <RadioTypes.h>

#include <QObject>
#include <QPointer>
#include <QString>

#include <expected>
#include <functional>
#include <vector>

class QTimer;

namespace VelkorGUI {

class Service;

// One station of the aligned radio: what the radio hears of it and, where the station is
// itself a radio of the library, what that radio hears of ours (the other direction).
struct AlignmentStation {
    QString mac;      // lower case, as the radio reported it
    QString peerHost; // the library radio at the other end; empty when it is not one
    QString peerName;
    StationTrack here;
    StationTrack there;
};

// Reads one radio's stations (one associations request per read) twice a second while
// it runs, and the stations' own view of the link where they are library radios. The
// automatic refresh of every radio it reads pauses meanwhile; the reads go over each
// radio's own session. Stops by itself after its duration, or when deleted.
// GUI thread only: the answers arrive queued from the radios' threads through the service.
class AlignmentSession : public QObject {
    Q_OBJECT

public:
    enum class StopReason { TimeUp, User, Closed };
    Q_ENUM(StopReason)
    using Clock = std::function<qint64()>; // milliseconds, steady

    static constexpr int kReadIntervalMs = 500;
    static constexpr qint64 kDefaultDurationMs = 10 * 60 * 1000;

    AlignmentSession(Service *service, QString host, QObject *parent = nullptr);
    ~AlignmentSession() override;

    // For tests: a clock of their own (the duration is measured on it).
    void setClock(Clock steady, Clock wall = {});
    void setDuration(qint64 milliseconds);
    qint64 duration() const { return durationMs; }

    // Starts reading; the reason in plain words when the radio cannot be aligned now.
    std::expected<void, QString> start();
    void stop(StopReason reason = StopReason::User);
    bool running() const { return isRunning; }
    qint64 remainingMs() const;
    // The session's clock, on which the readings' times are taken.
    qint64 nowMs() const { return steadyClock(); }

    QString host() const { return radioHost; }
    const std::vector<AlignmentStation> &stations() const { return list; }
    // Answers taken in since the start (each one a read of the aligned radio).
    int readsAnswered() const { return answered; }
    // The last read's failure; empty after a good one.
    QString lastError() const { return failure; }

signals:
    void updated();
    void stopped(VelkorGUI::AlignmentSession::StopReason reason);

private:
    struct Reader {
        QString host;
        bool waiting = false; // a read is out; the next waits for its answer
        bool due = false;     // a tick passed while the read was out: read again on its answer
        bool paused = false;  // its automatic refresh is paused by this session
    };

    void tick();
    void request(Reader &reader);
    void onStationsRead(const QString &host, const AssociationsVecResult &result);
    void takeOwnView(const std::vector<Velkor::Association> &stations, qint64 now, qint64 wall);
    void takePeerView(const QString &peer, const std::vector<Velkor::Association> &stations, qint64 now, qint64 wall);
    void resolvePeer(AlignmentStation &station);
    QString ownMac() const;
    Reader *readerFor(const QString &host);

    QPointer<Service> service; // may go first when the window closes
    QString radioHost;
    QTimer *timer;
    Clock steadyClock;
    Clock wallClock;
    qint64 durationMs = kDefaultDurationMs;
    qint64 startedAt = 0;
    bool isRunning = false;
    int answered = 0;
    QString failure;
    std::vector<AlignmentStation> list;
    std::vector<Reader> readers; // the aligned radio first, then the peers
};

} // namespace VelkorGUI
