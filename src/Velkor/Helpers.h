#pragma once

#include "Error.h"
#include "Records.h"

#include <exception>
#include <string>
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
std::expected<double, Error> toDouble(const std::string &text);

// Cuts text at every delimiter; n delimiters give n + 1 pieces. On return `text`
// holds only the last piece. An empty delimiter yields the whole text as one piece.
std::vector<std::string> split(std::string &text, const std::string &delimiter);

std::expected<json, Error> parseJson(const std::string &text);

} // namespace Velkor
