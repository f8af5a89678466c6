#include "Velkor.h"

#include "Logger.h"

#include <utility>

namespace Velkor {

// Answers after which a new log-in gets a working session: no session yet, a
// session the radio has forgotten (expired, or the radio restarted), or a radio
// whose session object cannot be asked. Transport failures and broken answers
// would fail the log-in the same way, so they are the outcome as they stand.
bool Velkor::loginWouldMend(const Error &error)
{
    if (error.kind == ErrorKind::Authentication)
        return true;
    if (error.kind != ErrorKind::Parse)
        return false;
    constexpr int kAccessDenied = -32002;
    constexpr int kObjectNotFound = -32000;
    constexpr int kMethodNotFound = -32601;
    return error.code == kAccessDenied || error.code == kObjectNotFound || error.code == kMethodNotFound;
}

json Velkor::sessionCheckCall() const
{
    // Any call renews the session's idle timer; this one only asks about itself.
    return ubusCall("session", "access", json{{"function", "access"}, {"object", "session"}, {"scope", "ubus"}});
}

std::expected<void, Error> Velkor::keepSession()
{
    traceUrl();
    if (!token.empty()) {
        const auto check = query(sessionCheckCall(), RpcResFormatFlags::None);
        if (check)
            return {};
        if (!loginWouldMend(check.error()))
            return std::unexpected(check.error());
        VELKOR_LOG(Level::Info, "Session not accepted (" + check.error().message + "), logging in again");
    }
    return renewLogin();
}

std::expected<void, Error> Velkor::renewLogin()
{
    const std::string replaced = token;
    auto login = authenticate();
    if (login && !replaced.empty() && replaced != token)
        destroySession(replaced);
    return login;
}

void Velkor::endSession()
{
    if (token.empty())
        return;
    const std::string session = std::exchange(token, std::string());
    destroySession(session);
}

void Velkor::destroySession(const std::string &session) const
{
    // The radio destroys only the session a call is made with.
    const auto answer =
        query(requestBuilder(json::array({session, "session", "destroy", json::object()})), RpcResFormatFlags::None);
    if (!answer)
        VELKOR_LOG(Level::Debug, "Replaced session left to expire: " + answer.error().message);
}

} // namespace Velkor
