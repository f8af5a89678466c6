#pragma once

#include <QObject>

namespace VelkorGUI {

// Desktop notifications through the freedesktop notification service on the session
// bus. Without a session bus or such a service it does nothing, after one debug line.
class DesktopNotifier : public QObject {
    Q_OBJECT

public:
    // `busAddress` empty: the session bus.
    explicit DesktopNotifier(QObject *parent = nullptr, const QString &busAddress = {});
    ~DesktopNotifier() override;

    // Never waits: the call is answered later on the GUI thread's event loop.
    void notify(const QString &summary, const QString &body, bool urgent);
    bool available() const { return usable; }

signals:
    // The service answered, or refused (for tests and the log).
    void delivered(bool ok);

private:
    QString connectionName;
    bool usable = false;
};

} // namespace VelkorGUI
