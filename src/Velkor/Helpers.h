#pragma once

#include "Error.h"
#include "Records.h"

#include <cstdint>
#include <exception>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace Velkor {

// Decodes a JSON value as T; every exception the decoding raises becomes a Parse error.
template <typename T> std::expected<T, Error> getCustom(const json &value)
{
    try {
        return value.get<T>();
    } catch (const std::exception &e) {
        return makeError(ErrorKind::Parse, -1, e.what());
    }
}

std::expected<int, Error> toInt(const std::string &text);
// The same for the radio's 64-bit counters.
std::expected<std::int64_t, Error> toInt64(const std::string &text);
std::expected<double, Error> toDouble(const std::string &text);

// Cuts text at every delimiter; n delimiters give n + 1 pieces. On return `text`
// holds only the last piece. An empty delimiter yields the whole text as one piece.
std::vector<std::string> split(std::string &text, const std::string &delimiter);

// Strict JSON parsing. Text nested deeper than kMaxJsonDepth is refused before
// parsing: copying, comparing and printing a JSON value recurse once per level.
std::expected<json, Error> parseJson(const std::string &text);
inline constexpr int kMaxJsonDepth = 256;

// A JSON integer that fits in int; nothing for floating-point numbers, other types
// and integers out of range (reading those with get<int>() has no defined result).
std::optional<int> intValue(const json &value);

// The report's "channel N (F MHz)" (digits, free blanks around them), searched
// anywhere in `line` where "channel" starts a word. Plain scanning: radio text of
// any length parses in constant stack.
struct ChannelMatch {
    std::string channel;
    std::string frequency;
};
std::optional<ChannelMatch> matchChannel(std::string_view line);

// The text after the first "width:" and its blanks, up to a comma or line end.
std::optional<std::string> matchWidth(std::string_view text);

} // namespace Velkor
