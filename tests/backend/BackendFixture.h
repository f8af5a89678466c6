/*
 * Test helpers for the backend. SignalLog subscribes to a source's requestStarted and
 * radioInfoUpdated signals and keeps a text line per emission; for updates it also keeps the host,
 * request type and result. Tests can then count exact lines or look up the latest outcome.
 * newRadio makes a heap RadioInfo with the given host, state and password and an admin user name,
 * for the caller to hand on or delete.
 */
#pragma once

#include <Manager.h>
#include <UpdatePayload.h>

#include <QObject>
#include <QStringList>

namespace qmtest {

// Records what a Manager (or Service) emits, in order, as short texts:
// "started TYPE", "updated TYPE ok|error", "added", "removed ok|error".
class SignalLog : public QObject {
public:
    // Works with any source type that has these two signals with these arguments; the log is the
    // connections' context object, so they end when the log is destroyed.
    template <typename Source> explicit SignalLog(Source *source, QObject *parent = nullptr) : QObject(parent)
    {
        connect(source, &Source::requestStarted, this, [this](const QString &host, VelkorGUI::RequestType type) {
            entries << host + " started " + VelkorGUI::requestTypeToString(type);
        });
        connect(source, &Source::radioInfoUpdated, this,
                [this](const QString &host, VelkorGUI::RequestType type, const VelkorGUI::QVariantResult &update) {
                    entries << host + " updated " + VelkorGUI::requestTypeToString(type) + (update ? " ok" : " error");
                    updates.append({host, type, update});
                });
    }

    struct Update {
        QString host;
        VelkorGUI::RequestType type;
        VelkorGUI::QVariantResult update;
    };

    void clear()
    {
        entries.clear();
        updates.clear();
    }
    // Counts lines equal to entry in full, such as a host followed by " updated POWER_GET ok".
    int count(const QString &entry) const { return static_cast<int>(entries.count(entry)); }
    // The last update of a type for a host; nothing when there was none.
    std::optional<VelkorGUI::QVariantResult> last(const QString &host, VelkorGUI::RequestType type) const
    {
        // Walks back from the newest update, so the latest match wins.
        for (auto it = updates.crbegin(); it != updates.crend(); ++it)
            if (it->host == host && it->type == type)
                return it->update;
        return std::nullopt;
    }
    QString lastError(const QString &host, VelkorGUI::RequestType type) const
    {
        const auto update = last(host, type);
        // Empty both when no update was seen and when the latest one succeeded.
        return update && !*update ? QString::fromStdString((*update).error().message) : QString();
    }

    QStringList entries;
    QList<Update> updates;
};

inline VelkorGUI::RadioInfo *newRadio(const QString &host, VelkorGUI::DeviceState state,
                                      const QString &password = QStringLiteral("admin"))
{
    auto *info = new VelkorGUI::RadioInfo;
    info->host = host;
    info->username = QStringLiteral("admin");
    info->password = password;
    info->state = state;
    return info;
}

} // namespace qmtest
