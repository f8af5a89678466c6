#pragma once

#include <PostgresTarget.h>

#include <QString>
#include <QUrl>

#include <expected>

namespace VelkorGUI {

// quillmast-collector --library FILE --database URL [--id NAME] [--interval SECONDS] [--webhook URL]
struct CollectorOptions {
    QString library;          // a file in the settings file's format; read, never written
    HistoryDatabase database; // sqlite:PATH or postgresql://…
    QString id;               // names this collector in the database
    int intervalSeconds = 15; // the desktop's refresh interval
    QUrl webhook;             // https only; empty: none
    bool help = false;
};

inline constexpr int kCollectorUsageExit = 2;

QString collectorUsage();
// `defaultLibrary`, `defaultDatabase` and `defaultId` stand in for what is not given.
std::expected<CollectorOptions, QString> parseCollectorOptions(const QStringList &arguments,
                                                               const QString &defaultLibrary,
                                                               const QString &defaultDatabase,
                                                               const QString &defaultId);

} // namespace VelkorGUI
