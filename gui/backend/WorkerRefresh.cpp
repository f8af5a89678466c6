// A refresh in one go: the session check and the reads as one JSON-RPC batch.
#include "Worker.h"

#include "LogCategories.h"

#include <QDebug>

namespace VelkorGUI {

namespace {

// Every part the plan asked for, failed with `error`: the manager resolves what it tracked.
Velkor::RefreshResults failedAll(const Velkor::RefreshPlan &plan, const Velkor::Error &error)
{
    // emplace, not assignment: with this standard library an optional's converting
    // assignment from an expected can lose the error's text.
    Velkor::RefreshResults out;
    if (plan.sessionCheck) {
        out.session.emplace(std::unexpect, error);
        return out; // nothing else runs without a session
    }
    if (plan.firmware)
        out.firmware.emplace(std::unexpect, error);
    if (plan.wirelessInfo)
        out.wirelessInfo.emplace(std::unexpect, error);
    if (plan.supportedFrequencies)
        out.supportedFrequencies.emplace(std::unexpect, error);
    if (plan.associations)
        out.associations.emplace(std::unexpect, error);
    if (plan.power)
        out.power.emplace(std::unexpect, error);
    if (plan.frequency)
        out.frequency.emplace(std::unexpect, error);
    return out;
}

template <typename T>
void logRead(const QString &host, const char *failure, const std::optional<T> &result, int &failed)
{
    if (result && !*result) {
        ++failed;
        qCWarning(lcMgr) << failure << host << " - Error: " << errorMessage(result->error());
    }
}

} // namespace

void Worker::doRefresh(const QString &host, const Velkor::RefreshPlan &plan)
{
    qCDebug(lcMgrTrc) << host;
    RefreshOutcome outcome{plan, {}};
    if (!client) {
        qCWarning(lcMgr) << "No Velkor client found - Host: " << host;
        outcome.results =
            failedAll(plan, backendError(Velkor::ErrorKind::Invalid, QStringLiteral("Client not found")).error());
    } else if (plan.sessionCheck) {
        // The radio's key is checked on the refresh's one connection, as on a session check alone.
        const VoidResult session = connectTrusted(host, *client, [&] {
            outcome.results = client->refresh(plan);
            return outcome.results.session.value_or(VoidResult());
        });
        if (!session)
            outcome.results = failedAll(plan, session.error());
    } else {
        outcome.results = client->refresh(plan);
    }

    const Velkor::RefreshResults &r = outcome.results;
    if (r.batchesRefusedNow)
        qCWarning(lcMgr) << "Radio does not take JSON-RPC batches; it gets single calls from now on - Host:" << host;
    if (r.session && !*r.session)
        qCWarning(lcMgr) << "Failed to refresh connection - Host: " << host
                         << " - Error: " << errorMessage(r.session->error());
    int failed = 0;
    logRead(host, "Failed to get Firmware - Host: ", r.firmware, failed);
    logRead(host, "Failed to get Wireless Settings - Host: ", r.wirelessInfo, failed);
    logRead(host, "Failed to get Supported Frequencies - Host: ", r.supportedFrequencies, failed);
    logRead(host, "Failed to get Associations - Host: ", r.associations, failed);
    logRead(host, "Failed to get Power - Host: ", r.power, failed);
    logRead(host, "Failed to get Frequency - Host: ", r.frequency, failed);
    if (!r.session || *r.session)
        qCInfo(lcMgr) << "Refreshed - Host:" << host << "- reads failed:" << failed
                      << (client && !client->batchesRefused() ? "- one batch" : "- single calls");
    emit refreshResult(host, outcome);
}

} // namespace VelkorGUI
