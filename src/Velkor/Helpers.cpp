#include "Helpers.h"

#include <stdexcept>

namespace Velkor {

std::expected<int, Error> toInt(const std::string &text)
{
    try {
        return std::stoi(text, nullptr, 10);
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
    for (std::size_t pos = text.find(delimiter); pos != std::string::npos; pos = text.find(delimiter, start)) {
        pieces.push_back(text.substr(start, pos - start));
        start = pos + delimiter.size();
    }
    text.erase(0, start);
    pieces.push_back(text);
    return pieces;
}

std::expected<json, Error> parseJson(const std::string &text)
{
    try {
        return json::parse(text, nullptr, true, false);
    } catch (const std::exception &e) {
        return makeError(ErrorKind::Parse, -1, e.what());
    }
}

} // namespace Velkor
