/*
 * Collects settings snapshots of several radios in "rounds": take() builds a snapshot per known
 * radio from the manager's information, then asks the service for MCS, power and frequency.
 * Answers arrive through radioInfoUpdated in onUpdate, are written into every round waiting on
 * that host and read, and each answer lowers the round's `awaited` count. A single-shot timer per
 * round marks reads still open as timed out. finishIfDone hands the snapshots to the callback and
 * the `taken` signal once nothing is awaited and asking has ended.
 */
#include "SnapshotTaker.h"

#include <Manager.h>
#include <Service.h>

#include <QTimer>

namespace VelkorGUI {

namespace {

const QList<RequestType> kReads{RequestType::MCS_GET, RequestType::POWER_GET, RequestType::FREQUENCY_GET};

// Prefers the band of a frequency already read, then the firmware's sub-model, else an empty text.
QString bandModel(const RadioInfo &info)
{
    if (info.frequency)
        return QString::fromStdString(info.frequency->value.band);
    if (info.firmware)
        return QString::fromStdString(info.firmware->sub_model);
    return {};
}

} // namespace

SnapshotTaker::SnapshotTaker(Service *service, QObject *parent) : QObject(parent), service(service)
{
    connect(service, &Service::radioInfoUpdated, this, &SnapshotTaker::onUpdate);
}

// Hosts without radio information, and repeats within `hosts`, get no snapshot. With no snapshots
// the round can finish inside this call, so `done` may run before the id is returned.
quint64 SnapshotTaker::take(const QStringList &hosts, SnapshotCause cause, const QString &causeText, Done done)
{
    const quint64 id = nextRound++;
    Round &round = rounds[id];
    round.done = std::move(done);
    const QDateTime now = QDateTime::currentDateTimeUtc();
    Manager *manager = service->radioManager();
    for (const QString &host : hosts) {
        const auto info = manager->getRadioInfo(host);
        if (!info || round.index.contains(host))
            continue;
        const RadioInfo &radio = **info;
        SettingsSnapshot s;
        s.host = host;
        s.takenAt = now;
        s.cause = cause;
        s.causeText = causeText;
        s.name = radio.name.value_or(QString());
        s.iconPath = radio.iconPath.value_or(QString());
        s.state = radio.state;
        s.isBase = radio.isBase;
        s.model = bandModel(radio);
        s.supported = radio.supportedFrequencies;
        // Distance and transport are not read by the backend yet: marked, not guessed.
        s.distance = ReadValue<int>::missing(QStringLiteral("not read by this version"), now);
        s.transport = ReadValue<QString>::missing(QStringLiteral("not read by this version"), now);
        round.index.insert(host, static_cast<int>(round.snapshots.size()));
        round.snapshots.push_back(std::move(s));
    }
    round.timer = new QTimer(this);
    round.timer->setSingleShot(true);
    connect(round.timer, &QTimer::timeout, this, [this, id] { expire(id); });
    round.timer->start(timeoutMs);
    const QStringList asked = round.index.keys();
    for (const QString &host : hosts)
        if (asked.contains(host))
            for (RequestType type : kReads)
                ask(id, host, type);
    // finishIfDone leaves a round alone while `asking` is set; it is cleared only after every ask,
    // so answers arriving synchronously during the asks cannot close the round early.
    rounds.at(id).asking = false;
    finishIfDone(id);
    return id;
}

// The read is counted in `awaited` and listed in `open` before anything is sent, so any answer,
// synchronous or later, can be recorded against it.
void SnapshotTaker::ask(quint64 id, const QString &host, RequestType type)
{
    auto it = rounds.find(id);
    if (it == rounds.end())
        return;
    Round &round = it->second;
    SettingsSnapshot &snapshot = round.snapshots[static_cast<std::size_t>(round.index.value(host))];
    Manager *manager = service->radioManager();
    const auto inProgress = [&] {
        const auto info = manager->getRadioInfo(host);
        return info && (*info)->requestsInProgress.contains(type);
    };
    ++round.awaited;
    round.open[host].append(type);
    if (inProgress())
        return; // a read already on its way is as fresh as one asked now
    // probedHost and probedType let onUpdate catch an answer the service emits synchronously
    // during the call below.
    probedHost = host;
    probedType = type;
    probeAnswer.reset();
    if (!manager->hasWorker(host)) {
        probedHost.clear();
        record(round, snapshot, type, backendError(Velkor::ErrorKind::Invalid, QStringLiteral("not connected")));
        return;
    }
    switch (type) {
    case RequestType::MCS_GET:
        service->getMcs(host);
        break;
    case RequestType::POWER_GET:
        service->getPower(host);
        break;
    default:
        service->getFrequency(host);
        break;
    }
    probedHost.clear();
    // The service said nothing and asked nothing: for the MCS, a radio without stations.
    if (!probeAnswer && !inProgress() && round.open.value(host).contains(type))
        record(round, snapshot, type,
               backendError(Velkor::ErrorKind::Invalid, type == RequestType::MCS_GET
                                                            ? QStringLiteral("no station to read the MCS from")
                                                            : QStringLiteral("the radio could not be asked")));
}

// True if any round still waits for this read from this host.
bool SnapshotTaker::awaits(const QString &host, RequestType type) const
{
    for (const auto &[id, round] : rounds)
        if (round.open.value(host).contains(type))
            return true;
    return false;
}

// A single update answers the same read in every round waiting for it.
void SnapshotTaker::onUpdate(const QString &host, RequestType type, const QVariantResult &update)
{
    if (host == probedHost && type == probedType)
        probeAnswer = update;
    if (!kReads.contains(type))
        return;
    std::vector<quint64> touched;
    for (auto &[id, round] : rounds) {
        if (!round.open.value(host).contains(type))
            continue;
        record(round, round.snapshots[static_cast<std::size_t>(round.index.value(host))], type, update);
        touched.push_back(id);
    }
    // Finished outside the loop: a round's callback may start another round.
    for (quint64 id : touched)
        finishIfDone(id);
}

// removeOne makes each open read count once; a second answer for the same host and read changes
// nothing.
void SnapshotTaker::record(Round &round, SettingsSnapshot &s, RequestType type, const QVariantResult &update)
{
    if (!round.open[s.host].removeOne(type))
        return;
    --round.awaited;
    const QDateTime now = QDateTime::currentDateTimeUtc();
    // A successful update of the wrong kind is recorded as "the radio reported no value"; a failed
    // one keeps its error message.
    const QString why = update ? QStringLiteral("the radio reported no value") : errorMessage(update.error());
    switch (type) {
    case RequestType::MCS_GET:
        s.mcs = update && update->canConvert<int>() ? ReadValue<int>::read(update->toInt(), now)
                                                    : ReadValue<int>::missing(why, now);
        break;
    case RequestType::POWER_GET:
        s.power = update && update->canConvert<int>() ? ReadValue<int>::read(update->toInt(), now)
                                                      : ReadValue<int>::missing(why, now);
        break;
    default:
        if (update && update->canConvert<Velkor::Frequency>()) {
            s.frequency = ReadValue<Velkor::Frequency>::read(update->value<Velkor::Frequency>(), now);
            // A frequency read also replaces the model taken when the round began with the band
            // reported now.
            s.model = QString::fromStdString(s.frequency.value->band);
        } else {
            s.frequency = ReadValue<Velkor::Frequency>::missing(why, now);
        }
        break;
    }
}

// The open list is copied because record removes entries from it while iterating.
void SnapshotTaker::expire(quint64 id)
{
    auto it = rounds.find(id);
    if (it == rounds.end())
        return;
    Round &round = it->second;
    for (SettingsSnapshot &s : round.snapshots)
        for (RequestType type : QList<RequestType>(round.open.value(s.host)))
            record(round, s, type, backendError(Velkor::ErrorKind::Timeout, QStringLiteral("no answer")));
    finishIfDone(id);
}

void SnapshotTaker::finishIfDone(quint64 id)
{
    auto it = rounds.find(id);
    if (it == rounds.end() || it->second.awaited > 0 || it->second.asking)
        return;
    // The round is moved out and erased before the callback runs, so the callback may start new
    // rounds.
    Round round = std::move(it->second);
    rounds.erase(it);
    round.timer->deleteLater();
    if (round.done)
        round.done(round.snapshots);
    emit taken(id, round.snapshots);
}

} // namespace VelkorGUI
