#pragma once

#include <string>
#include <string_view>

namespace Velkor {

// Text from outside (a radio, the account service) made safe for one log line or a
// message shown to the user: C0 controls, DEL, C1 controls and the Unicode line and
// paragraph separators become visible escapes (\n, \r, \t, \xHH, \uHHHH), and so does
// every byte that is not part of valid UTF-8. Backslashes pass unchanged, so escaping
// escaped text changes nothing: the result is for reading, not for unescaping.
std::string escapeControlCharacters(std::string_view text);

} // namespace Velkor
