#pragma once

#include <string>

namespace Velkor::Http {

// libcurl's name of a CURLcode without the CURLE_ prefix, e.g. "COULDNT_CONNECT";
// "UNKNOWN_ERROR" for a code this build does not know.
std::string curlCodeName(int code);

} // namespace Velkor::Http
