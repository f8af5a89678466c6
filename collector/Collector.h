#pragma once

#include "CollectorOptions.h"

#include <HistoryWriter.h>

#include <QObject>
#include <QPointer>

#include <RadioTypes.h>

#include <deque>

#include <memory>

namespace VelkorGUI {

class Alerts;
class History;
class HistoryRecorder;
class Service;
class WebhookSender;

// The desktop's engine without a window: one session per radio of the library, the same
// automatic refresh, the link history recorded and the alert rules applied by the same
// code, the history written to the embedded file or the shared database, and alert
// transitions sent to a webhook. GUI (main) thread only.
class Collector : public QObject {
    Q_OBJECT

public:
    // The store the options name, recorded under the collector's id.
    static HistoryStoreFactory storeFactory(const CollectorOptions &options);

    // `settingsFileName` is the library's private copy, relative to the configuration folder.
    Collector(const CollectorOptions &options, const QString &settingsFileName, QObject *parent = nullptr);
    ~Collector() override;

    // Loads the radios (leaving out those it cannot log in to) and starts the refresh.
    void start();
    // Writes what is gathered, ends the radio sessions (bounded) and hands the buffered
    // history one more attempt; then emits stopped.
    void stop();

    Service *service() const { return radios; }
    History *history() const { return historyStore; }
    int radioCount() const { return loaded; }

signals:
    void stopped();

private:
    void addPending();

    CollectorOptions options;
    std::deque<RadioInfo *> pending; // owned until handed to the service
    Service *radios = nullptr;
    Alerts *alerts = nullptr;
    History *historyStore = nullptr;
    HistoryRecorder *recorder = nullptr;
    WebhookSender *webhook = nullptr;
    int loaded = 0;
};

} // namespace VelkorGUI
