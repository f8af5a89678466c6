/*
 * Converts text to numbers, splits strings, reads bounded integers from JSON values, scans radio
 * report text for channel and width fields, and parses JSON after a depth check. Every numeric or
 * JSON failure is caught and returned through makeError with code -1 instead of being thrown. The
 * scanners walk the text with small character predicates and skip() rather than regular
 * expressions.
 */
#include "Helpers.h"

#include <algorithm>
#include <limits>
#include <stdexcept>

namespace Velkor {

std::expected<int, Error> toInt(const std::string &text)
{
    try {
        // stoi skips leading blanks and stops at the first non-digit, so "12abc" gives 12. Text
        // without digits throws invalid_argument and a value outside int throws out_of_range; both
        // become Invalid.
        return std::stoi(text, nullptr, 10);
    } catch (const std::exception &e) {
        return makeError(ErrorKind::Invalid, -1, e.what());
    }
}

std::expected<std::int64_t, Error> toInt64(const std::string &text)
{
    try {
        return std::stoll(text, nullptr, 10);
    } catch (const std::exception &e) {
        return makeError(ErrorKind::Invalid, -1, e.what());
    }
}

std::expected<double, Error> toDouble(const std::string &text)
{
    try {
        return std::stod(text, nullptr);
    } catch (const std::exception &e) {
        return makeError(ErrorKind::Invalid, -1, e.what());
    }
}

std::vector<std::string> split(std::string &text, const std::string &delimiter)
{
    std::vector<std::string> pieces;
    if (delimiter.empty()) {
        pieces.push_back(text);
        return pieces;
    }
    std::size_t start = 0;
    // Each delimiter found ends a piece. For "a,b,c" with ",", the loop yields "a" and "b" and
    // leaves start at 4. The erase then leaves "c" in text as the last piece.
    for (std::size_t pos = text.find(delimiter); pos != std::string::npos; pos = text.find(delimiter, start)) {
        pieces.push_back(text.substr(start, pos - start));
        start = pos + delimiter.size();
    }
    text.erase(0, start);
    pieces.push_back(text);
    return pieces;
}

namespace {

// The deepest nesting of arrays and objects, brackets inside strings not counted.
// Stops counting once past `limit`.
int nestingDepth(std::string_view text, int limit)
{
    int depth = 0;
    int deepest = 0;
    bool inString = false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (inString) {
            // A backslash skips the character after it, so an escaped quote does not end the
            // string.
            if (c == '\\')
                ++i;
            else if (c == '"')
                inString = false;
        } else if (c == '"') {
            inString = true;
        } else if (c == '[' || c == '{') {
            deepest = std::max(deepest, ++depth);
            // Returning as soon as the limit is passed keeps the scan short on very deep input;
            // the caller only needs to know the limit was exceeded.
            if (deepest > limit)
                return deepest;
        } else if (c == ']' || c == '}') {
            --depth;
        }
    }
    return deepest;
}

// The ECMAScript \s class of the classic locale.
bool isSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

bool isDigit(char c)
{
    return c >= '0' && c <= '9';
}

bool isWordChar(char c)
{
    return isDigit(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_';
}

std::size_t skip(std::string_view text, std::size_t pos, bool (*accept)(char))
{
    while (pos < text.size() && accept(text[pos]))
        ++pos;
    return pos;
}

bool endsWidth(char c)
{
    return c == ',' || c == '\n' || c == '\r';
}

} // namespace

std::optional<int> intValue(const json &value)
{
    // Unsigned and signed JSON integers are checked in separate branches, so each comparison uses
    // its own type and nothing wraps. A floating-point value matches neither branch.
    if (value.is_number_unsigned()) {
        const auto number = value.get<json::number_unsigned_t>();
        if (number <= static_cast<json::number_unsigned_t>(std::numeric_limits<int>::max()))
            return static_cast<int>(number);
        return std::nullopt;
    }
    if (value.is_number_integer()) {
        const auto number = value.get<json::number_integer_t>();
        if (number >= std::numeric_limits<int>::min() && number <= std::numeric_limits<int>::max())
            return static_cast<int>(number);
    }
    return std::nullopt;
}

std::optional<ChannelMatch> matchChannel(std::string_view line)
{
    constexpr std::string_view word = "channel";
    // Every occurrence is tried in turn; a candidate that fails moves the search one character on.
    for (std::size_t at = line.find(word); at != std::string_view::npos; at = line.find(word, at + 1)) {
        // Rejects a match inside a longer word such as "subchannel".
        if (at > 0 && isWordChar(line[at - 1]))
            continue;
        std::size_t pos = at + word.size();
        const std::size_t blanks = skip(line, pos, isSpace);
        // At least one blank must follow the word, so "channel5" fails.
        if (blanks == pos)
            continue;
        const std::size_t channelEnd = skip(line, blanks, isDigit);
        if (channelEnd == blanks)
            continue;
        pos = skip(line, channelEnd, isSpace);
        if (pos >= line.size() || line[pos] != '(')
            continue;
        const std::size_t frequencyStart = skip(line, pos + 1, isSpace);
        const std::size_t frequencyEnd = skip(line, frequencyStart, isDigit);
        if (frequencyEnd == frequencyStart)
            continue;
        pos = skip(line, frequencyEnd, isSpace);
        // For "channel 36 (5180 MHz)" this yields channel "36" and frequency "5180". No blank is
        // allowed between "MHz" and the closing parenthesis.
        if (line.substr(pos, 4) != "MHz)")
            continue;
        return ChannelMatch{std::string(line.substr(blanks, channelEnd - blanks)),
                            std::string(line.substr(frequencyStart, frequencyEnd - frequencyStart))};
    }
    return std::nullopt;
}

std::optional<std::string> matchWidth(std::string_view text)
{
    constexpr std::string_view word = "width:";
    // For "width: ," the blanks stop at the comma, so start steps back onto the blank, and " " is
    // returned. For "width:," start equals afterWord and this occurrence is skipped.
    for (std::size_t at = text.find(word); at != std::string_view::npos; at = text.find(word, at + 1)) {
        const std::size_t afterWord = at + word.size();
        std::size_t start = skip(text, afterWord, isSpace);
        // The value needs one character; when the blanks run into its end, the last
        // blank that is not a line break is that character.
        while (start == text.size() || endsWidth(text[start])) {
            if (start == afterWord)
                break;
            --start;
            if (!endsWidth(text[start]))
                break;
        }
        // Only a comma or line end straight after the word means there is no value here, and the
        // next occurrence is tried.
        if (start == text.size() || endsWidth(text[start]))
            continue;
        std::size_t end = start;
        while (end < text.size() && !endsWidth(text[end]))
            ++end;
        return std::string(text.substr(start, end - start));
    }
    return std::nullopt;
}

std::expected<json, Error> parseJson(const std::string &text)
{
    // The depth scan runs first, so deeply nested text never reaches the recursive parser.
    if (nestingDepth(text, kMaxJsonDepth) > kMaxJsonDepth)
        return makeError(ErrorKind::Parse, -1, "JSON nested deeper than " + std::to_string(kMaxJsonDepth) + " levels");
    try {
        // These arguments ask for exceptions and refuse comments, so malformed text throws and is
        // returned as a Parse error.
        return json::parse(text, nullptr, true, false);
    } catch (const std::exception &e) {
        return makeError(ErrorKind::Parse, -1, e.what());
    }
}

} // namespace Velkor
