// Refreshes as one request per radio: the worker sends the session check and the reads
// together (a JSON-RPC batch), and the results come back as one outcome that is handed
// to the same result slots the single reads use.
#include "Manager.h"

#include "LogCategories.h"
#include "RadioThread.h"
#include "Worker.h"

#include <QDebug>

#include <utility>

namespace VelkorGUI {

Velkor::RefreshPlan Manager::readPlan(const RadioInfo &info, bool manual)
{
    Velkor::RefreshPlan plan;
    plan.firmware = !info.firmware;
    plan.wirelessInfo = !info.wirelessInfo;
    plan.supportedFrequencies = info.supportedFrequencies.empty();
    plan.associations = true;
    const QDateTime now = QDateTime::currentDateTime();
    const auto stale = [&now](const auto &value) { return value && value->receivedAt.secsTo(now) >= 60; };
    plan.power = plan.frequency = manual || info.fullRefreshPending || stale(info.power) || stale(info.frequency);
    return plan;
}

void Manager::refreshConnectionBatched(const QString &host)
{
    const RadioInfo *info = record(host);
    Velkor::RefreshPlan plan = info ? readPlan(*info, false) : Velkor::RefreshPlan{};
    plan.sessionCheck = true;
    // Only the session check is tracked now: the reads count as started once the session
    // is known to be good, as when they followed the check's outcome.
    if (!validateAndTrackRequest(host, RequestType::CONNECTION))
        return;
    if (RadioThread *thread = radioThread(host)) // requestStarted listeners may have removed the radio
        thread->queue(&Worker::doRefresh, host, plan);
}

void Manager::refreshDeviceBatched(RadioInfo *info, bool manual)
{
    const QString host = info->host;
    qCDebug(lcMgrTrc) << host;
    Velkor::RefreshPlan wanted = readPlan(*info, manual);
    if (!manual)
        info->fullRefreshPending = false;
    // Each read is tracked as if sent alone (each emits; a listener may remove the radio);
    // one already in progress is left out.
    const auto track = [&](bool want, RequestType type) {
        return want && record(host) && validateAndTrackRequest(host, type);
    };
    Velkor::RefreshPlan plan;
    plan.firmware = track(wanted.firmware, RequestType::FIRMWARE_GET);
    plan.wirelessInfo = track(wanted.wirelessInfo, RequestType::WIRELESS_SETTINGS_GET);
    plan.supportedFrequencies = track(wanted.supportedFrequencies, RequestType::SUPPORTED_FREQUENCIES_GET);
    plan.associations = track(wanted.associations, RequestType::ASSOCIATION_GET);
    plan.power = track(wanted.power, RequestType::POWER_GET);
    plan.frequency = track(wanted.frequency, RequestType::FREQUENCY_GET);
    RadioThread *thread = radioThread(host);
    if (thread && plan.any())
        thread->queue(&Worker::doRefresh, host, plan);
}

void Manager::refreshResult(const QString &host, RefreshOutcome outcome)
{
    qCDebug(lcMgrTrc) << host;
    const Velkor::RefreshPlan &plan = outcome.plan;
    Velkor::RefreshResults &r = outcome.results;
    const bool sessionGood = !r.session || *r.session;

    // Which reads go to their result slots: those tracked when asked for, and those
    // tracked here. After a session check every read is tracked before the connection's
    // outcome is announced (its listeners ask for reads; these are in progress then).
    const auto trackNow = [&](RequestType type) {
        RadioInfo *info = record(host);
        return info && trackRequest(info, type).has_value();
    };
    const auto deliverable = [&](bool present, RequestType type) {
        if (!present || !sessionGood)
            return false;
        return plan.sessionCheck ? trackNow(type) : true;
    };
    const bool firmware = deliverable(r.firmware.has_value(), RequestType::FIRMWARE_GET);
    const bool wireless = deliverable(r.wirelessInfo.has_value(), RequestType::WIRELESS_SETTINGS_GET);
    const bool bands = deliverable(r.supportedFrequencies.has_value(), RequestType::SUPPORTED_FREQUENCIES_GET);
    const bool stations = deliverable(r.associations.has_value(), RequestType::ASSOCIATION_GET);
    const bool power = deliverable(r.power.has_value(), RequestType::POWER_GET);
    const bool frequency = deliverable(r.frequency.has_value(), RequestType::FREQUENCY_GET);

    if (r.session) {
        if (RadioInfo *info = record(host); info && *r.session && (plan.power || plan.frequency))
            info->fullRefreshPending = false;
        refreshConnectionResult(host, std::move(*r.session));
    }
    if (firmware)
        getFirmwareResult(host, std::move(*r.firmware));
    if (wireless)
        getWirelessSettingsResult(host, std::move(*r.wirelessInfo));
    if (bands)
        getSupportedFrequenciesResult(host, std::move(*r.supportedFrequencies));
    // The MCS came with the station list: tracked before that list's result would ask
    // for it alone, as it did when it was read after the list.
    const bool mcs = stations && r.mcs && trackNow(RequestType::MCS_GET);
    if (stations)
        getAssociationsResult(host, std::move(*r.associations));
    if (mcs)
        getMcsResult(host, std::move(*r.mcs));
    if (power)
        getPowerResult(host, std::move(*r.power));
    if (frequency)
        getFrequencyResult(host, std::move(*r.frequency));
}

} // namespace VelkorGUI
