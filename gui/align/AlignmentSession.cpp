/*
 * Drives antenna alignment: a precise timer ticks every half second and sends each reader one
 * associations request, never a second while one is still out. The readers are the aligned radio
 * first, then each library radio found among its stations. Answers arrive through the service's
 * stationsRead signal. The aligned radio's answers fill each station's own view and may add peer
 * readers; a peer's answers fill the other direction. Each read radio's automatic refresh stays
 * paused until stop resumes it, and the destructor calls stop too.
 */
#include "AlignmentSession.h"

#include <Manager.h>
#include <Service.h>

#include <QDateTime>
#include <QTimer>

#include <algorithm>
#include <chrono>

namespace VelkorGUI {

namespace {

qint64 steadyNowMs()
{
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

// Trimmed and lower-cased, so the radio's and the library's spellings of one address compare
// equal.
QString macKey(const std::string &mac)
{
    return QString::fromStdString(mac).trimmed().toLower();
}

} // namespace

AlignmentSession::AlignmentSession(Service *service, QString host, QObject *parent)
    : QObject(parent), service(service), radioHost(std::move(host)), timer(new QTimer(this)),
      steadyClock(steadyNowMs), wallClock([] { return QDateTime::currentMSecsSinceEpoch(); })
{
    timer->setInterval(kReadIntervalMs);
    timer->setTimerType(Qt::PreciseTimer);
    connect(timer, &QTimer::timeout, this, &AlignmentSession::tick);
    // Queued from the radios' threads by the manager; runs here on the GUI thread.
    connect(service, &Service::stationsRead, this, &AlignmentSession::onStationsRead);
}

AlignmentSession::~AlignmentSession()
{
    stop(StopReason::Closed);
}

void AlignmentSession::setClock(Clock steady, Clock wall)
{
    if (steady)
        steadyClock = std::move(steady);
    if (wall)
        wallClock = std::move(wall);
}

void AlignmentSession::setDuration(qint64 milliseconds)
{
    // Floored at one read interval: asking for 100 ms gives 500.
    durationMs = std::max<qint64>(kReadIntervalMs, milliseconds);
}

qint64 AlignmentSession::remainingMs() const
{
    // For example, started at 1000 with duration 600000 and now 601500: 1000 + 600000 - 601500 is
    // negative, so the result is 0.
    return isRunning ? std::max<qint64>(0, startedAt + durationMs - steadyClock()) : 0;
}

std::expected<void, QString> AlignmentSession::start()
{
    if (isRunning)
        return {};
    if (!service)
        return std::unexpected(QStringLiteral("The window is closing."));
    const RadioInfoResult radio = service->radioManager()->getRadioInfo(radioHost);
    if (!radio)
        return std::unexpected(QStringLiteral("The radio is no longer in the library."));
    const QString name = (*radio)->name.value_or(radioHost);
    if ((*radio)->state != DeviceState::ACTIVE)
        return std::unexpected(
            QStringLiteral("%1 is PASSIVE, so it is not contacted. Make it ACTIVE to align its antenna.").arg(name));
    if ((*radio)->connectionStatus != Status::SUCCESS)
        return std::unexpected(
            QStringLiteral("%1 cannot be reached now. Alignment needs the radio connected.").arg(name));

    readers = {Reader{radioHost}};
    const VoidResult first = service->radioManager()->readStationsRequest(radioHost);
    if (!first)
        return std::unexpected(QStringLiteral("%1: %2").arg(name, QString::fromStdString(first.error().message)));
    // Set only after the first request was accepted, so a refused start leaves no refresh paused
    // and nothing for stop to resume.
    readers.front().waiting = true;
    readers.front().paused = true;
    service->pauseAutoRefresh(radioHost);
    list.clear();
    answered = 0;
    failure.clear();
    startedAt = steadyClock();
    isRunning = true;
    timer->start();
    return {};
}

void AlignmentSession::stop(StopReason reason)
{
    // A second stop, such as the destructor's after time is up, emits nothing.
    if (!isRunning)
        return;
    isRunning = false;
    timer->stop();
    for (Reader &reader : readers)
        if (reader.paused && service)
            service->resumeAutoRefresh(reader.host);
    readers.clear();
    emit stopped(reason);
}

void AlignmentSession::tick()
{
    if (!service || steadyClock() - startedAt >= durationMs) {
        stop(StopReason::TimeUp);
        return;
    }
    for (Reader &reader : readers) {
        // A reader whose answer is still out gets no second request. It is marked due instead and
        // read again as soon as that answer arrives.
        if (reader.waiting)
            reader.due = true;
        else
            request(reader);
    }
}

void AlignmentSession::request(Reader &reader)
{
    const VoidResult sent = service->radioManager()->readStationsRequest(reader.host);
    // A refusal leaves waiting false, so the next tick simply tries again.
    if (!sent) {
        // A peer that is PASSIVE or away stays unread; the aligned radio's refusal is shown.
        if (reader.host == radioHost) {
            failure = QString::fromStdString(sent.error().message);
            emit updated();
        }
        return;
    }
    reader.waiting = true;
    if (!reader.paused) {
        reader.paused = true;
        service->pauseAutoRefresh(reader.host);
    }
}

AlignmentSession::Reader *AlignmentSession::readerFor(const QString &host)
{
    for (Reader &reader : readers)
        if (reader.host == host)
            return &reader;
    return nullptr;
}

void AlignmentSession::onStationsRead(const QString &host, const AssociationsVecResult &result)
{
    // Answers for hosts this session does not read, or that arrive after stop, are ignored.
    Reader *reader = isRunning ? readerFor(host) : nullptr;
    if (!reader)
        return;
    reader->waiting = false;
    const qint64 now = steadyClock();
    const qint64 wall = wallClock();
    if (host == radioHost) {
        // Failures count too: readsAnswered counts answers from the aligned radio, not good reads.
        ++answered;
        if (!result) {
            failure = QString::fromStdString(result.error().message);
            for (AlignmentStation &station : list)
                station.here.markMissing();
        } else {
            failure.clear();
            takeOwnView(*result, now, wall);
        }
    } else {
        // A failed peer read is treated as an empty list, so that direction is marked missing.
        takePeerView(host, result ? *result : std::vector<Velkor::Association>{}, now, wall);
    }
    // An answer later than the interval would otherwise wait for the next tick, and the
    // technician would get fewer than two readings a second. (The own view may have added
    // readers: look this one up again.)
    if (Reader *again = readerFor(host); again && again->due) {
        again->due = false;
        request(*again);
    }
    emit updated();
}

void AlignmentSession::takeOwnView(const std::vector<Velkor::Association> &stations, qint64 now, qint64 wall)
{
    std::vector<bool> seen(list.size(), false);
    for (const Velkor::Association &association : stations) {
        const QString mac = macKey(association.mac);
        auto it = std::ranges::find(list, mac, &AlignmentStation::mac);
        if (it == list.end()) {
            AlignmentStation station;
            station.mac = mac;
            resolvePeer(station);
            list.push_back(std::move(station));
            seen.push_back(false);
            // Re-taken from the end because push_back may have moved the vector's elements.
            it = std::prev(list.end());
            // A peer gets one reader even when several stations resolve to it. It is first read on
            // the next tick.
            if (!it->peerHost.isEmpty() && !readerFor(it->peerHost))
                readers.push_back(Reader{it->peerHost});
        }
        seen[static_cast<std::size_t>(it - list.begin())] = true;
        // SNR is signal minus noise: a -60 dBm signal over -95 dBm noise gives 35 dB.
        it->here.add({now, wall, association.signal, association.signal - association.noise});
    }
    // Stations listed earlier but absent now keep their trend and peak but lose their latest
    // value.
    for (std::size_t i = 0; i < list.size(); ++i)
        if (!seen[i])
            list[i].here.markMissing();
}

void AlignmentSession::takePeerView(const QString &peer, const std::vector<Velkor::Association> &stations, qint64 now,
                                    qint64 wall)
{
    const QString own = ownMac();
    const Velkor::Association *ours = nullptr;
    for (const Velkor::Association &association : stations)
        if (!own.isEmpty() && macKey(association.mac) == own)
            ours = &association;
    // Without our own address known, a peer with a single station can only be hearing us.
    if (!ours && own.isEmpty() && stations.size() == 1)
        ours = &stations.front();
    // Every station resolved to this peer gets the reading, or is marked missing when our entry
    // was not found.
    for (AlignmentStation &station : list) {
        if (station.peerHost != peer)
            continue;
        if (ours)
            station.there.add({now, wall, ours->signal, ours->signal - ours->noise});
        else
            station.there.markMissing();
    }
}

void AlignmentSession::resolvePeer(AlignmentStation &station)
{
    const Manager *manager = service->radioManager();
    // The first other library radio whose wireless address equals the station's MAC becomes its
    // peer. With none, peerHost stays empty and the station has no other direction.
    for (const QString &host : manager->hosts()) {
        if (host == radioHost)
            continue;
        const RadioInfoResult radio = manager->getRadioInfo(host);
        if (radio && (*radio)->wirelessInfo && macKey((*radio)->wirelessInfo->addr) == station.mac) {
            station.peerHost = host;
            station.peerName = (*radio)->name.value_or(host);
            return;
        }
    }
}

QString AlignmentSession::ownMac() const
{
    const RadioInfoResult radio = service->radioManager()->getRadioInfo(radioHost);
    // Empty when the radio has left the library or reports no wireless info.
    return radio && (*radio)->wirelessInfo ? macKey((*radio)->wirelessInfo->addr) : QString();
}

} // namespace VelkorGUI
