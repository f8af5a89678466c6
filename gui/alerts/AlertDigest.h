#pragma once

#include "AlertEvaluator.h"

#include <QElapsedTimer>
#include <QObject>
#include <QTimer>

#include <vector>

namespace VelkorGUI {

// Gathers the alerts that open and close close together into one message, so that a
// refresh cycle in which many radios change raises one toast naming the count and the
// first radios. Closed alerts (radio removed, rule off) are no news. GUI thread only.
class AlertDigest : public QObject {
    Q_OBJECT

public:
    static constexpr int kGatherMs = 1500;
    // A cycle's answers arrive over several seconds; later ones join the next message.
    static constexpr int kMinSpacingMs = 10000;
    static constexpr int kNamedRadios = 3;

    explicit AlertDigest(QObject *parent = nullptr, int gatherMs = kGatherMs, int minSpacingMs = kMinSpacingMs);

    void add(const VelkorGUI::AlertChange &change);
    // `nameOf` turns a host into the text a message shows; the host itself by default.
    void setRadioNames(std::function<QString(const QString &host)> nameOf);

    // The message for these changes, oldest first.
    QString message(const std::vector<AlertChange> &changes) const;

signals:
    // `problems`: whether any of them opened an alert (the message is a warning then).
    void ready(const QString &message, bool problems);

private:
    void flush();

    std::vector<AlertChange> gathered;
    std::function<QString(const QString &)> nameOf;
    QTimer timer;
    QElapsedTimer sinceLast;
    int gatherMs;
    int minSpacingMs;
};

} // namespace VelkorGUI
