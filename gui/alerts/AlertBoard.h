#pragma once

#include "AlertEvaluator.h"
#include "SharedAlert.h"

#include <QHash>
#include <QObject>
#include <QPointer>

#include <map>
#include <optional>

namespace VelkorGUI {

class SharedAlerts;

// One alert as the alerts page shows it.
struct BoardAlert {
    AlertKey key;
    QDateTime since; // when the condition was first seen (the opening, for shared alerts)
    QString value;   // the latest problem's reading
    std::optional<HistoryTime> ended;
    bool recovered = false;
    QString endText;  // the recovery's reading, or why it closed
    QString recorder; // the collector (or other desktop) that recorded it; empty: this window's own
    bool shared = false; // held by the shared database, so it can be acknowledged
    std::optional<Acknowledgement> acknowledgement;

    bool open() const { return !ended; }
    friend bool operator==(const BoardAlert &, const BoardAlert &) = default;
};

// The alerts of one window: its own evaluation and, when attached to a shared database,
// what the collectors recorded there. A radio and rule shows once: the shared alert
// where the database has one, this window's own only for radios no collector covers.
// Decides which changes become notices (toasts, desktop notifications): an acknowledged
// alert raises none, and the same opening or ending is never told twice. Each change
// costs its own radio and rule. GUI thread only.
class AlertBoard : public QObject {
    Q_OBJECT

public:
    static constexpr qint64 kHistorySecs = 24 * 3600;
    // A fleet that flaps for a day would otherwise fill the history without end.
    static constexpr int kMaxHistory = 500;

    explicit AlertBoard(QObject *parent = nullptr);

    int openCount() const { return open; }
    const BoardAlert *find(const AlertKey &key) const;
    // Reads and acknowledges through `source` from now on (not owned); none: detached,
    // which drops the shared alerts and shows this window's own for every radio.
    void attach(SharedAlerts *source);
    bool attached() const { return !source.isNull(); }
    // The collector covering the radio; empty when none (or detached).
    QString collectorOf(const QString &host) const { return coverage.value(host); }
    // Stores an acknowledgement of a shared alert; a failure comes back as `acknowledgeFailed`.
    void acknowledge(const AlertKey &key, const QString &by, const QString &note);

public slots:
    void applyOwn(const VelkorGUI::AlertChange &change);
    void applyShared(const VelkorGUI::SharedAlertsUpdate &update);
    void applyCoverage(const VelkorGUI::CollectorCoverage &changed);

signals:
    // An alert to show, new or changed.
    void shown(const VelkorGUI::BoardAlert &alert);
    void hidden(const VelkorGUI::AlertKey &key);
    void openCountChanged(int count);
    // A change worth telling the operator.
    void notice(const VelkorGUI::AlertChange &change);
    void acknowledgeFailed(const VelkorGUI::AlertKey &key, const QString &error);

private:
    using Track = std::pair<QString, int>; // host and rule
    struct Own {
        BoardAlert alert;
        bool visible = true;
    };
    static Track trackOf(const AlertKey &key) { return {key.host, static_cast<int>(key.rule)}; }
    bool ownVisible(const Own &own) const;
    void reconsiderOwn(const Track &track);
    // Shows what the key stands for now, or hides it.
    void refresh(const AlertKey &key);
    void noteEnded(const AlertKey &key, HistoryTime ended);
    void prune();
    void tell(const BoardAlert &alert, AlertChangeKind kind);
    bool acknowledged(const AlertKey &key) const;

    QPointer<SharedAlerts> source;
    QHash<AlertKey, Own> own;
    QHash<Track, AlertKey> ownOpen;
    QHash<AlertKey, BoardAlert> shared;
    QHash<Track, AlertKey> sharedOpen;
    QHash<AlertKey, BoardAlert> displayed;
    CollectorCoverage coverage;
    enum Told : quint8 { ToldProblem = 1, ToldEnd = 2 };
    QHash<AlertKey, quint8> told;
    std::multimap<HistoryTime, AlertKey> endedOrder;
    HistoryTime latest = 0; // the newest time seen: the history ages against it
    int open = 0;
};

} // namespace VelkorGUI

Q_DECLARE_METATYPE(VelkorGUI::BoardAlert)
