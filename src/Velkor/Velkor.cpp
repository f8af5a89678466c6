/*
 * Builds ubus JSON-RPC "call" requests for one radio, posts them over HTTPS and turns the answers
 * into data or typed errors. Requests are serialised strictly, sent with the caller's stop flag
 * and the pinned public key, and parsed as JSON before parseResponse reads the JSON-RPC error or
 * ubus result. authenticate logs in and keeps the session token that ubusCall and command embed in
 * every later request, so a login has to succeed before those requests can be served. query chains
 * sending and parsing, and the command helpers hand its result to the decoders.
 */
#include "Velkor.h"

#include "ControlEscape.h"
#include "Helpers.h"
#include "HttpTransport.h"
#include "Logger.h"
#include "QueryDecoders.h"

#include <mutex>

namespace Velkor {

namespace {

// Shared by every client in the process, so the logger reads its environment settings only once
// however many radios are created.
std::once_flag log_init_flag;

// Session id placed in the login call, which is made before any token exists.
const char *const kNullSession = "00000000000000000000000000000000";

// Compact, keys sorted (the JSON object type is ordered), UTF-8 unescaped.
// Invalid UTF-8 in a string is refused rather than thrown across the boundary.
std::expected<std::string, Error> serialise(const json &request)
{
    try {
        return request.dump(-1, ' ', false, json::error_handler_t::strict);
    } catch (const std::exception &e) {
        // The library's exception text becomes a Parse error with code -1, so callers only ever
        // see an expected.
        return makeError(ErrorKind::Parse, -1, e.what());
    }
}

} // namespace

Velkor::Velkor(const std::string &host, bool formatUrl) : url(formatUrl ? "https://" + host + "/ubus" : host)
{
    std::call_once(log_init_flag, [] { Logger::instance().initFromEnv(); });
}

Velkor::~Velkor() = default;

void Velkor::traceUrl() const
{
    VELKOR_LOG(Level::Trace, url);
}

std::expected<void, Error> Velkor::authenticate(std::string user, std::string pass)
{
    traceUrl();
    // Login goes to object "session", method "login"; the serialiser sorts the credential keys
    // whatever their order here.
    const json params = json::array({kNullSession, "session", "login", json{{"password", pass}, {"username", user}}});
    const auto answer = sendRequest(requestBuilder(params));
    if (!answer)
        return std::unexpected(answer.error());
    const auto data = parseResponse(*answer, RpcResFormatFlags::None);
    if (!data)
        return std::unexpected(data.error());

    std::string newToken;
    try {
        // A missing member yields the empty default and ends in the Authentication error below;
        // value() throws only on a wrong type.
        newToken = data->value("ubus_rpc_session", std::string());
    } catch (const std::exception &e) {
        // A data element that is not an object, or a session id that is not text.
        return makeError(ErrorKind::Parse, -1, e.what());
    }
    // The token is replaced even when empty, so a login that returns no session id also drops the
    // previous token and getToken then fails.
    token = std::move(newToken);
    if (!token.empty()) {
        // Credentials are kept only after a successful login, so the argument-free overload
        // retries with the last pair that worked.
        username = std::move(user);
        password = std::move(pass);
        return {};
    }
    VELKOR_LOG(Level::Error, "Authentication token could not be found");
    return makeError(ErrorKind::Authentication, -1, "Authentication token could not be found");
}

std::expected<void, Error> Velkor::authenticate()
{
    // Before any successful login both members are empty, and that empty pair is sent.
    return authenticate(username, password);
}

std::expected<std::string_view, Error> Velkor::getToken() const
{
    if (token.empty())
        return makeError(ErrorKind::Authentication, -1, "Token is not set");
    // The view points into the member, so the next authenticate call can invalidate it.
    return std::string_view(token);
}

json Velkor::requestBuilder(const json &params)
{
    return json{{"id", 1}, {"jsonrpc", "2.0"}, {"method", "call"}, {"params", params}};
}

std::expected<json, Error> Velkor::sendRequest(const json &request) const
{
    traceUrl();
    const auto body = serialise(request);
    if (!body)
        return std::unexpected(body.error());

    Http::PostOptions options;
    options.stop = stop;
    options.pinnedPublicKey = pin;
    const auto answer = Http::post(url, *body, options);
    if (!answer) {
        std::string message = "Failed to send request: " + answer.error().codeName + " " + answer.error().message;
        VELKOR_LOG(Level::Error, message);
        // Matching the curl code name lets callers tell a refused key (code kPeerKeyMismatch) from
        // any other transport failure (code -1).
        const bool keyRefused = answer.error().codeName == Http::curlCodeName(kPeerKeyMismatch);
        return makeError(ErrorKind::Network, keyRefused ? kPeerKeyMismatch : -1, std::move(message));
    }
    return parseJson(*answer);
}

void Velkor::sendRequestNoWait(const json &request) const
{
    traceUrl();
    auto body = serialise(request);
    if (!body) {
        VELKOR_LOG(Level::Error, "Request not sent: " + body.error().message);
        return;
    }
    // The queued request owns its copies, so the client may be gone before it ends.
    Http::PostOptions options;
    options.pinnedPublicKey = pin;
    if (!Http::postDetached(url, std::move(*body), options))
        VELKOR_LOG(Level::Error, "Failed to queue request for " + url);
}

std::expected<std::string, Error> Velkor::presentedKey() const
{
    traceUrl();
    Http::PostOptions options;
    options.stop = stop;
    // No pin is set in these options, so a key that differs from the pinned one is still read and
    // returned.
    auto key = Http::peerPublicKey(url, options);
    if (!key) {
        // Worded as any request's transport failure: to the window a radio that cannot be
        // reached reads the same whether its key was known yet or not.
        std::string message = "Failed to send request: " + key.error().codeName + " " + key.error().message;
        VELKOR_LOG(Level::Error, message);
        return makeError(ErrorKind::Network, -1, std::move(message));
    }
    return std::move(*key);
}

std::expected<json, Error> Velkor::parseResponse(const json &answer, RpcResFormatFlags flags) const
{
    traceUrl();
    if (answer.is_object()) {
        // An error member takes precedence over any result, e.g.
        // {"error":{"code":5,"message":"x"}} gives a Parse error with code 5 and text "x".
        if (const auto error = answer.find("error"); error != answer.end()) {
            const json &e = *error;
            if (e.is_object()) {
                const auto code = e.find("code");
                if (code == e.end())
                    return makeError(ErrorKind::Parse, -1, "Unknown error shape");
                const auto message = e.find("message");
                const auto codeValue = intValue(*code);
                if (!codeValue || (message != e.end() && !message->is_string()))
                    return makeError(ErrorKind::Parse, -1, "Unknown error shape");
                // The radio's own words: kept, but never as more than one line.
                return makeError(ErrorKind::Parse, *codeValue,
                                 message != e.end() ? escapeControlCharacters(message->get_ref<const std::string &>())
                                                    : "RPC error");
            }
            // An error array such as [6] gives a Ubus error with status 6.
            if (e.is_array() && !e.empty())
                if (const auto status = intValue(e.front()))
                    return makeError(ErrorKind::Ubus, *status, "UBUS error?");
            return makeError(ErrorKind::Parse, -1, "Unknown error shape");
        }
    }

    // A status that is not an integer within int range is as malformed as a missing one.
    const json *result = nullptr;
    std::optional<int> status;
    if (answer.is_object()) {
        // {"result":[0,{"a":1}]} passes with status 0 and data {"a":1}; {"result":[6]} fails below
        // as a Ubus error with status 6.
        if (const auto it = answer.find("result"); it != answer.end() && it->is_array() && !it->empty()) {
            result = &*it;
            status = intValue(it->front());
        }
    }
    if (result == nullptr || !status)
        return makeError(ErrorKind::Ubus, -32700, "Malformed response: missing result array");

    if (*status != 0)
        return makeError(ErrorKind::Ubus, *status, "UBUS status not OK");

    // A result of just [0] yields an empty object, so callers without the Stdout flag always
    // receive a value.
    json data = result->size() > 1 ? (*result)[1] : json::object();
    if (!hasFlag(flags, RpcResFormatFlags::Stdout))
        return data;

    // With Stdout, the data must be an object whose stdout member is a string, and only that
    // string is returned.
    if (!data.is_object() || !data.contains("stdout"))
        return makeError(ErrorKind::Ubus, -32700, "Result missing stdout");
    if (!data["stdout"].is_string())
        return makeError(ErrorKind::Ubus, -32700, "Result stdout is not a string");
    return data["stdout"];
}

json Velkor::ubusCall(const std::string &object, const std::string &method, const json &arguments) const
{
    // The token is inserted as stored, so before a login the call carries an empty session.
    return requestBuilder(json::array({token, object, method, arguments}));
}

json Velkor::command(const std::string &program, const std::vector<std::string> &arguments) const
{
    return requestBuilder(json::array({token, "file", "exec", json{{"command", program}, {"params", arguments}}}));
}

std::expected<json, Error> Velkor::query(const json &request, RpcResFormatFlags flags) const
{
    const auto answer = sendRequest(request);
    if (!answer)
        return std::unexpected(answer.error());
    return parseResponse(*answer, flags);
}

std::expected<std::string, Error> Velkor::commandOutput(const std::string &program,
                                                        const std::vector<std::string> &arguments) const
{
    // The expected is handed over whole, so a transport or RPC error reaches the decoder as well
    // as the data.
    return decode::commandOutput(query(command(program, arguments), RpcResFormatFlags::None));
}

std::expected<void, Error> Velkor::sendCommand(const std::string &program,
                                               const std::vector<std::string> &arguments) const
{
    const auto data = query(command(program, arguments), RpcResFormatFlags::None);
    if (!data)
        return std::unexpected(data.error());
    // The decoder sees only a successful answer, since errors return above.
    return decode::commandExit(*data);
}

} // namespace Velkor
