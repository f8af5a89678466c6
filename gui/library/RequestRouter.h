#pragma once

#include <RadioTypes.h>

#include <QObject>
#include <QStringList>

#include <functional>

namespace VelkorGUI {

class Service;

// Carries a column's request out on every radio it is for (the library's selection),
// through the service: reads now or after a delay, sets, and refreshes. GUI thread only.
class RequestRouter : public QObject {
    Q_OBJECT

public:
    using Targets = std::function<QStringList()>;
    using Present = std::function<bool(const QString &host)>;

    // `targets` names the radios a request is for, taken when it is made; `present` tells
    // whether a radio is still there when a delayed read comes due.
    RequestRouter(Service *service, Targets targets, Present present, QObject *parent = nullptr);

    void getMcs(int delay);
    void getPower(int delay);
    void getFrequency(int delay);
    void setMcs(const QString &mcs);
    void setPower(const QString &power);
    void setFrequency(const Velkor::Frequency &frequency);
    void fullRadioInfoRefresh();
    void refreshConnection();

private:
    // Calls `read` for each target after `delay` ms; radios removed meanwhile are skipped.
    void readLater(int delay, void (Service::*read)(const QString &) const);

    Service *service;
    Targets targets;
    Present present;
};

} // namespace VelkorGUI
