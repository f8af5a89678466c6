/*
 * Defines the error value every client call returns: a kind, a numeric code and a message.
 * makeError builds the std::unexpected that a function returning std::expected can return
 * directly. RpcResFormatFlags is a bit set combined with | and tested with hasFlag.
 */
#pragma once

#include <cstdint>
#include <expected>
#include <string>

namespace Velkor {

enum class ErrorKind : std::int32_t {
    Network = 0,
    Authentication = 1,
    Parse = 2,
    Invalid = 3,
    Ubus = 4,
    Timeout = 6,
    Internal = 7,
};

struct Error {
    ErrorKind kind = ErrorKind::Internal;
    int code = -1;
    std::string message;

    // Two errors compare equal only when kind, code and message all match.
    friend bool operator==(const Error &, const Error &) = default;
};

template <typename T> using Result = std::expected<T, Error>;

inline std::unexpected<Error> makeError(ErrorKind kind, int code, std::string message)
{
    return std::unexpected<Error>(Error{kind, code, std::move(message)});
}

enum class RpcResFormatFlags : std::uint32_t {
    None = 0,
    Stdout = 1u << 0,
};

constexpr RpcResFormatFlags operator|(RpcResFormatFlags a, RpcResFormatFlags b)
{
    return static_cast<RpcResFormatFlags>(static_cast<std::uint32_t>(a) | static_cast<std::uint32_t>(b));
}

constexpr bool hasFlag(RpcResFormatFlags flags, RpcResFormatFlags bit)
{
    return (static_cast<std::uint32_t>(flags) & static_cast<std::uint32_t>(bit)) != 0;
}

} // namespace Velkor
