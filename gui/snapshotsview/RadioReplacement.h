#pragma once

#include <SettingsPlan.h>

#include <QObject>
#include <QPointer>

#include <expected>

namespace VelkorGUI {

class History;
class Service;
class SnapshotActions;

// A new radio at a new address takes a broken one's place: the library entry's name, icon,
// list and base flag, its link history and snapshots move to the new address, the old address
// leaves the library, and once the new radio is connected (its key trusted on first use, as
// for any radio) the old radio's last snapshot is applied to it as jobs. GUI thread only.
class RadioReplacement : public QObject {
    Q_OBJECT

public:
    // `history` may be null (no link history kept).
    RadioReplacement(Service *service, SnapshotActions *actions, History *history, QObject *parent = nullptr);

    // How long the new radio may take to connect before its settings are given up (default 60 s).
    void setConnectTimeout(int milliseconds) { connectTimeoutMs = milliseconds; }

    // Checks and starts; the answer comes as `finished`.
    std::expected<void, QString> replace(const QString &oldHost, const QString &newHost);
    bool busy() const { return running; }

signals:
    void progress(const QString &text);
    // `error` is empty when every step was done; `plan` is what was sent and skipped.
    void finished(const QString &oldHost, const QString &newHost, const QString &error,
                  const VelkorGUI::ApplyPlan &plan);

private:
    void moveHistory();
    void swapEntries();
    void awaitConnection();
    void applySettings();
    void fail(const QString &error);

    Service *service;
    SnapshotActions *actions;
    QPointer<History> history;
    int connectTimeoutMs = 60000;
    bool running = false;
    QString from, to;
    struct Entry {
        QString name, iconPath, username, password;
        int state = 0;
        bool isBase = false;
    } entry;
    std::optional<SettingsSnapshot> last;
    QObject *step = nullptr; // the connections of the step under way
};

} // namespace VelkorGUI
