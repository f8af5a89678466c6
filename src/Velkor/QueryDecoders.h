#pragma once

#include "Error.h"
#include "Records.h"

#include <string>
#include <vector>

// How each read's answer becomes its record, shared by a call sent alone and the same
// call inside a batch: `data` is the answer's result (or error) as parseResponse gives it.
namespace Velkor::decode {

// A "file exec" answer's exit code: zero (or none given) is success; anything else is
// the command's failure, with the first line of its error output.
Result<void> commandExit(const json &data);
// A command's output; a non-zero exit code is the read's error, not empty output.
Result<std::string> commandOutput(const Result<json> &data);

Result<Firmware> firmware(const Result<json> &data);
Result<WirelessInfo> wirelessInfo(const Result<json> &data);
Result<std::vector<Association>> associations(const Result<json> &data);
Result<std::vector<SupportedFrequencies>> supportedFrequencies(const Result<json> &data);
// The first station's transmit MCS.
Result<int> mcs(const Result<std::vector<Association>> &stations);
Result<int> power(const Result<WirelessInfo> &info);
Result<Frequency> frequency(const WirelessInfo &info, const Firmware &firmware);

} // namespace Velkor::decode
