/*
 * Carries the device columns' requests out on the radios that the targets callback names, asking
 * it afresh at each call. Sets and refreshes go straight to the service, host by host. Reads go
 * through readLater, which runs them after a delay from the event loop and skips hosts that
 * present no longer reports. Frequency changes follow the order that FrequencyRules::changeOrder
 * gives.
 */
#include "RequestRouter.h"

#include "FrequencyRules.h"

#include <Manager.h>
#include <Service.h>

#include <QTimer>

namespace VelkorGUI {

RequestRouter::RequestRouter(Service *service, Targets targets, Present present, QObject *parent)
    : QObject(parent), service(service), targets(std::move(targets)), present(std::move(present))
{
}

void RequestRouter::readLater(int delay, void (Service::*read)(const QString &) const)
{
    // The hosts are taken now: a read-back after a set belongs to the radios that were set.
    QTimer::singleShot(delay, this, [this, read, hosts = targets()] {
        for (const QString &host : hosts)
            if (present(host)) // removed meanwhile: nothing to read
                (service->*read)(host);
    });
}

void RequestRouter::getMcs(int delay)
{
    readLater(delay, &Service::getMcs);
}

void RequestRouter::getPower(int delay)
{
    readLater(delay, &Service::getPower);
}

void RequestRouter::getFrequency(int delay)
{
    readLater(delay, &Service::getFrequency);
}

void RequestRouter::setMcs(const QString &mcs)
{
    for (const QString &host : targets())
        service->setMcs(host, mcs);
}

void RequestRouter::setPower(const QString &power)
{
    for (const QString &host : targets())
        service->setPower(host, power);
}

void RequestRouter::setFrequency(const Velkor::Frequency &frequency)
{
    const auto base = service->radioManager()->getBaseRadio();
    // Without a base radio, an empty host is passed to the ordering.
    for (const QString &host : FrequencyRules::changeOrder(targets(), base ? (*base)->host : QString()))
        service->setFrequency(host, frequency);
}

void RequestRouter::fullRadioInfoRefresh()
{
    for (const QString &host : targets())
        service->fullRadioInfoRefresh(host);
}

void RequestRouter::refreshConnection()
{
    for (const QString &host : targets())
        service->refreshConnection(host);
}

} // namespace VelkorGUI
