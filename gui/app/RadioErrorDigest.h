#pragma once

#include <QHash>
#include <QString>
#include <QStringList>

#include <chrono>
#include <functional>
#include <optional>

namespace VelkorGUI {

// Decides which radio failures become toasts and with what text, so that a fleet
// of unreachable radios is told in one card instead of one per radio and cycle.
// A failure that persists is told once until the radio recovers; failures with the
// same reason arriving within the grouping window share one card that grows.
class RadioErrorDigest {
public:
    using Clock = std::function<std::chrono::steady_clock::time_point()>;

    struct Failure {
        QString host;
        QString name;     // the radio's name as the library shows it; empty when it has none
        QString reason;   // the user-facing explanation; equal reasons are grouped
        QString headline; // what several radios did, e.g. "could not be reached"
        // A failure of the radio's connection, which the automatic refresh repeats
        // every cycle; others are answers to one request and always told.
        bool persists = false;
    };

    // `group` is the same for every notice of one card: show it once, then rewrite it.
    struct Notice {
        int group = 0;
        QString text;
    };

    static constexpr int kNamesShown = 3;

    explicit RadioErrorDigest(Clock clock = &std::chrono::steady_clock::now,
                              std::chrono::milliseconds window = std::chrono::seconds(10));

    std::optional<Notice> failed(const Failure &failure);
    // The radio answered again (or is gone): its next failure is news.
    void recovered(const QString &host);

private:
    struct Group {
        int id = 0;
        QStringList hosts;
        QStringList names;
        std::chrono::steady_clock::time_point lastJoined;
    };

    static QString singleText(const Failure &failure);
    static QString groupText(const Group &group, const Failure &failure);

    Clock clock;
    std::chrono::milliseconds window;
    QHash<QString, QString> persisting; // host -> reason told and not yet recovered from
    QHash<QString, Group> groups;       // by reason
    int nextGroup = 1;
};

} // namespace VelkorGUI
