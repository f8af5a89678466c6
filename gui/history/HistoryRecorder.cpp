/*
 * Builds history samples from a Service's refresh answers, one pending LinkSample per host. A
 * connection outcome closes the host's previous sample and opens a new one. The stations answer
 * fills the open sample, and MCS and power values are remembered per host and copied into later
 * samples. Closed samples and frequency events collect in `ready`. A one-second timer closes
 * samples older than kCycleSeconds and hands `ready` to History. A full batch is sent at once, and
 * removing a radio drops everything held for it.
 */
#include "HistoryRecorder.h"

#include "History.h"

#include <Service.h>
#include <UpdatePayload.h>

#include <QTimer>

#include <algorithm>

namespace VelkorGUI {

namespace {

// Because the check runs each second, a sample closes between five and six seconds after it
// opened.
constexpr int kFlushIntervalMs = 1000;
// The results of one refresh cycle arrive within this; the cycle itself is 15 s.
constexpr HistoryTime kCycleSeconds = 5;
// When `ready` reaches this many samples, it is sent at once instead of waiting for the next
// flush.
constexpr std::size_t kBatchSamples = 1000;

} // namespace

// The timer is a child of this object, so it fires on the GUI thread and stops when this object
// goes.
HistoryRecorder::HistoryRecorder(History *history, QObject *parent)
    : QObject(parent), history(history), flushTimer(new QTimer(this))
{
    flushTimer->setInterval(kFlushIntervalMs);
    connect(flushTimer, &QTimer::timeout, this, &HistoryRecorder::flush);
    flushTimer->start();
}

HistoryRecorder::~HistoryRecorder()
{
    // The keys are copied first because close() erases from `pending`. Every open sample is closed
    // whatever its age. The append needs `history` to still exist.
    for (const QString &host : pending.keys())
        close(host);
    history->append(std::exchange(ready, {}));
}

void HistoryRecorder::watch(Service *service)
{
    // Nothing stops connecting several services, and all their answers feed the same pending
    // samples.
    connect(service, &Service::radioInfoUpdated, this, &HistoryRecorder::onRadioInfoUpdated);
    connect(service, &Service::radioRemoved, this, &HistoryRecorder::onRadioRemoved);
}

void HistoryRecorder::recordEvent(const HistoryEvent &event)
{
    // Events go only into `ready` and wait for the next flush, because sendIfFull counts samples,
    // not events.
    ready.events.push_back(event);
}

HistoryRecorder::Pending &HistoryRecorder::pendingFor(const QString &host, bool reachable)
{
    // An existing entry comes back unchanged, and `reachable` is then ignored.
    auto found = pending.find(host);
    if (found == pending.end()) {
        Pending fresh;
        fresh.sample.host = host;
        fresh.sample.at = history->now();
        fresh.sample.reachable = reachable;
        // Remembered MCS and power go only into reachable samples.
        if (reachable) {
            const Settings known = settings.value(host);
            fresh.sample.mcs = known.mcs;
            fresh.sample.power = known.power;
        }
        found = pending.insert(host, fresh);
    }
    return *found;
}

void HistoryRecorder::close(const QString &host)
{
    const auto found = pending.constFind(host);
    // A host with nothing pending adds no sample.
    if (found == pending.cend())
        return;
    ready.samples.push_back(found->sample);
    pending.erase(found);
    sendIfFull();
}

void HistoryRecorder::sendIfFull()
{
    if (ready.samples.size() >= kBatchSamples)
        history->append(std::exchange(ready, {}));
}

void HistoryRecorder::onRadioInfoUpdated(const QString &host, RequestType type, const QVariantResult &update)
{
    switch (type) {
    case RequestType::ESTABLISH_CONNECTION:
    case RequestType::CONNECTION: {
        bool reachable = false;
        if (update) {
            const auto status = updatePayload<RequestType::CONNECTION>(*update);
            // A CONNECTION answer still in progress, or one that does not read as a status, leaves
            // the open sample alone. An ESTABLISH_CONNECTION answer with a value counts as
            // reachable without its status being read.
            if (type == RequestType::CONNECTION && (!status || *status == Status::IN_PROGRESS))
                return;
            reachable = type == RequestType::ESTABLISH_CONNECTION || *status == Status::SUCCESS;
        }
        // A connection outcome starts the radio's cycle.
        close(host);
        // The close above ended the previous cycle, so this always opens a fresh sample stamped
        // with the current time.
        pendingFor(host, reachable);
        // An unreachable cycle is stored at once as a sample with no stations.
        if (!reachable)
            close(host);
        return;
    }
    case RequestType::ASSOCIATION_GET: {
        if (!update)
            return;
        const auto stations = updatePayload<RequestType::ASSOCIATION_GET>(*update);
        if (!stations)
            return;
        // A second stations list for the same sample means a new cycle began without a connection
        // outcome, so the old sample is closed first. contains() guards the operator[], which
        // would otherwise insert an entry.
        if (pending.contains(host) && pending[host].hasStations)
            close(host);
        Pending &p = pendingFor(host, true);
        p.hasStations = true;
        p.sample.reachable = true;
        p.sample.stations = static_cast<int>(stations->size());
        p.sample.stationReadings.clear();
        std::optional<int> weakest;
        // The weakest SNR is the lowest signal minus noise. Stations at -60/-95 and -70/-90 give
        // 35 and 20 dB, so 20 is kept. An empty list gives 0 stations and no SNR. Readings whose
        // MAC parseMac rejects are left out, so stationReadings can be shorter than the station
        // count.
        for (const Velkor::Association &station : *stations) {
            const int snr = station.signal - station.noise;
            weakest = weakest ? std::min(*weakest, snr) : snr;
            if (const auto mac = parseMac(QString::fromStdString(station.mac)))
                p.sample.stationReadings.push_back(StationReading{*mac, station.signal, station.noise});
        }
        p.sample.weakestSnr = weakest;
        return;
    }
    case RequestType::MCS_GET:
    case RequestType::POWER_GET: {
        if (!update)
            return;
        const auto value = type == RequestType::MCS_GET ? updatePayload<RequestType::MCS_GET>(*update)
                                                        : updatePayload<RequestType::POWER_GET>(*update);
        if (!value)
            return;
        // Read now and then, not every cycle: each sample carries the value last read.
        Settings &known = settings[host];
        (type == RequestType::MCS_GET ? known.mcs : known.power) = *value;
        // A value read mid-cycle also lands in the sample already open, not only in later ones.
        if (auto found = pending.find(host); found != pending.end())
            (type == RequestType::MCS_GET ? found->sample.mcs : found->sample.power) = *value;
        return;
    }
    case RequestType::FREQUENCY_GET: {
        if (!update)
            return;
        const auto frequency = updatePayload<RequestType::FREQUENCY_GET>(*update);
        if (!frequency)
            return;
        const QString text = QStringLiteral("%1 MHz, channel %2, %3 MHz wide")
                                 .arg(frequency->frequency)
                                 .arg(frequency->channel)
                                 .arg(frequency->bandwidth);
        // lastFrequency.value() gives an empty string for an unseen host, so the first frequency
        // read for a radio is always recorded as an event.
        if (lastFrequency.value(host) == text)
            return;
        lastFrequency.insert(host, text);
        // The event is stamped with the current time, not with the open sample's time.
        ready.events.push_back(HistoryEvent{host, history->now(), HistoryEventKind::FrequencyChange, text});
        return;
    }
    default:
        return;
    }
}

void HistoryRecorder::onRadioRemoved(const QString &host, const VoidResult &result)
{
    // A failed removal keeps everything.
    if (!result)
        return;
    pending.remove(host);
    lastFrequency.remove(host);
    settings.remove(host);
    // Unsent samples and events of the host are dropped before asking History to remove it.
    // Requests run in order on the history thread, so anything sent later would store the radio
    // again.
    std::erase_if(ready.samples, [&host](const LinkSample &s) { return s.host == host; });
    std::erase_if(ready.events, [&host](const HistoryEvent &e) { return e.host == host; });
    history->removeRadio(host);
}

void HistoryRecorder::flush()
{
    const HistoryTime now = history->now();
    QStringList over;
    // Expired keys are collected first because close() erases from `pending` while the loop walks
    // it. A sample opened at 100 closes at a flush at 105 or later.
    for (auto it = pending.cbegin(); it != pending.cend(); ++it)
        if (now - it->sample.at >= kCycleSeconds)
            over << it.key();
    for (const QString &host : over)
        close(host);
    // An empty batch is sent here too, and History::append drops it.
    history->append(std::exchange(ready, {}));
}

} // namespace VelkorGUI
