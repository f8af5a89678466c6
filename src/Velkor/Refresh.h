#pragma once

#include "Error.h"
#include "Records.h"

#include <optional>
#include <vector>

namespace Velkor {

// What one refresh of a radio asks for. Only quick reads belong here: a batch runs its
// calls one after another on the radio, so a slow command would hold up all of them.
struct RefreshPlan {
    bool sessionCheck = false; // renew the session, or log in again when the radio forgot it
    bool firmware = false;
    bool wirelessInfo = false;
    bool supportedFrequencies = false;
    bool associations = false; // with the first station's MCS from the same answer
    bool power = false;
    bool frequency = false;

    bool any() const
    {
        return sessionCheck || firmware || wirelessInfo || supportedFrequencies || associations || power || frequency;
    }
    friend bool operator==(const RefreshPlan &, const RefreshPlan &) = default;
};

// The outcome of a refresh, each read as its single call would have returned it. With a
// session check that failed, nothing else is reported: the reads ran without a session.
struct RefreshResults {
    std::optional<Result<void>> session;
    std::optional<Result<Firmware>> firmware;
    std::optional<Result<WirelessInfo>> wirelessInfo;
    std::optional<Result<std::vector<SupportedFrequencies>>> supportedFrequencies;
    std::optional<Result<std::vector<Association>>> associations;
    std::optional<Result<int>> mcs; // only beside a station list that is not empty
    std::optional<Result<int>> power;
    std::optional<Result<Frequency>> frequency;
    // Set on the refresh that found the radio refusing batches (it was then answered
    // with single calls, and will be from now on).
    bool batchesRefusedNow = false;
};

// Batching is on unless the environment variable QUILLMAST_NO_BATCH is set to anything
// but "0" or empty: every refresh is then made of single calls, as radios without
// batch support get them.
bool batchingEnabled();

} // namespace Velkor
