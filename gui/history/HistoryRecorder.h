#pragma once

#include "HistoryWriter.h"

#include <RadioTypes.h>

#include <QHash>
#include <QObject>

class QTimer;

namespace VelkorGUI {

class History;
class Service;

// Turns the refresh results of every radio into history samples: one sample gathers what
// one cycle said about a radio (reachable, stations and their signal, the MCS and power
// last read); a new
// frequency is an event. Hands them to the history in batches. GUI thread only.
class HistoryRecorder : public QObject {
    Q_OBJECT

public:
    explicit HistoryRecorder(History *history, QObject *parent = nullptr);
    ~HistoryRecorder() override;

    void watch(Service *service);
    // Marks that only the radio's owner knows of, such as an alert opening.
    void recordEvent(const HistoryEvent &event);

public slots:
    void onRadioInfoUpdated(const QString &host, VelkorGUI::RequestType type, const VelkorGUI::QVariantResult &update);
    void onRadioRemoved(const QString &host, const VelkorGUI::VoidResult &result);
    // Closes the samples whose cycle is over and sends everything gathered.
    void flush();

private:
    struct Pending {
        LinkSample sample;
        bool hasStations = false;
    };

    struct Settings {
        std::optional<int> mcs;
        std::optional<int> power;
    };

    Pending &pendingFor(const QString &host, bool reachable);
    void close(const QString &host);
    void sendIfFull();

    History *history;
    QHash<QString, Pending> pending;
    QHash<QString, QString> lastFrequency;
    QHash<QString, Settings> settings;
    HistoryBatch ready;
    QTimer *flushTimer;
};

} // namespace VelkorGUI
