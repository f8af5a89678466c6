/*
 * Runs a small HTTPS account service on an IPv4 loopback address, with register and login
 * endpoints backed by an AccountStore. start() loads the store, adds seed users, makes a TLS
 * authority for the address, binds, and runs the listener on its own thread. Both endpoints go
 * through handle(), which records the request, applies the current faults, and passes the body to
 * registerUser or login. The listener threads and control calls share the request log, the faults
 * and the stop flag under mutex_. command() parses text lines that set faults, add users or report
 * status, and stop() wakes slow answers, then stops and joins the listener.
 */
#include "AccountService.h"

#include "TlsAuthority.h"

#include <arpa/inet.h>
#include <httplib.h>
#include <nlohmann/json.hpp>

#include <chrono>
#include <sstream>

namespace accountsim {

namespace {

using nlohmann::json;

bool isLoopbackV4(const std::string &address)
{
    in_addr parsed{};
    return inet_pton(AF_INET, address.c_str(), &parsed) == 1 && (ntohl(parsed.s_addr) >> 24) == 127;
}

std::string errorBody(const std::string &text)
{
    return json{{"error", text}}.dump();
}

// Every field a request needs, as non-empty text; otherwise the name of the first one missing.
std::expected<std::vector<std::string>, std::string> textFields(const json &object,
                                                                std::initializer_list<const char *> names)
{
    std::vector<std::string> values;
    for (const char *name : names) {
        const auto it = object.find(name);
        // A number, a null and an empty string all count as missing. Values come back in the order
        // of names, and callers index them that way.
        if (it == object.end() || !it->is_string() || it->get<std::string>().empty())
            return std::unexpected(std::string(name));
        values.push_back(it->get<std::string>());
    }
    return values;
}

} // namespace

// Splits at the first two colons only, so the password may hold more colons. For "ann:a@x:p:q" the
// password is "p:q". A text with fewer than two colons is rejected.
std::expected<SeedUser, std::string> parseSeedUser(const std::string &text)
{
    const auto first = text.find(':');
    const auto second = first == std::string::npos ? std::string::npos : text.find(':', first + 1);
    if (second == std::string::npos)
        return std::unexpected("expected NAME:EMAIL:PASSWORD, got '" + text + "'");
    SeedUser user{text.substr(0, first), text.substr(first + 1, second - first - 1), text.substr(second + 1)};
    if (user.name.empty() || user.email.empty() || user.password.empty())
        return std::unexpected(std::string("NAME, EMAIL and PASSWORD must not be empty"));
    return user;
}

// Only stores the settings. No file is read and no socket opened until start().
AccountService::AccountService(ServiceOptions options)
    : options_(std::move(options)), store_(options_.storePath), faults_(options_.faults)
{
}

AccountService::~AccountService()
{
    // Joins the listener thread before the members it uses are destroyed.
    stop();
}

std::expected<void, std::string> AccountService::start()
{
    // A second start while running does nothing.
    if (server_)
        return {};
    if (!isLoopbackV4(options_.address))
        return std::unexpected("address " + options_.address + " is not an IPv4 loopback address (127.x.y.z)");
    if (auto loaded = store_.load(); !loaded)
        return std::unexpected(loaded.error());
    // An e-mail address that is already taken is not an error here: add reports it as an outcome,
    // and only a store failure stops the start.
    for (const SeedUser &user : options_.users) {
        auto added = store_.add(user.name, user.email, user.password);
        if (!added)
            return std::unexpected(added.error());
    }

    // The certificate is made for this service's own address, so clients check the host against
    // it.
    auto authority = TlsAuthority::generate(options_.address);
    if (!authority)
        return std::unexpected(authority.error());
    authority_ = std::move(*authority);

    auto server = std::make_unique<httplib::SSLServer>(authority_->serverCertificate(), authority_->serverKey());
    if (!server->is_valid())
        return std::unexpected(std::string("TLS context could not be set up"));
    server->set_read_timeout(10, 0);
    server->set_write_timeout(10, 0);
    // Both paths share one handler, and handle() picks the endpoint by path.
    for (const char *path : {"/v1/register", "/v1/login"}) {
        server->Post(path, [this](const httplib::Request &request, httplib::Response &response) {
            const Answer answer = handle({request.path, request.get_header_value("Content-Type"), request.body});
            response.status = answer.status;
            response.set_content(answer.body, answer.contentType.c_str());
        });
    }

    // Port 0 asks for any free port. The port actually bound is kept in port_ for url().
    int bound = options_.port;
    if (bound == 0) {
        bound = server->bind_to_any_port(options_.address);
        if (bound < 0)
            return std::unexpected("cannot bind " + options_.address + " (any port)");
    } else if (!server->bind_to_port(options_.address, bound)) {
        return std::unexpected("cannot bind " + options_.address + ":" + std::to_string(bound));
    }
    {
        // Reset before the listener runs. A flag left from an earlier stop would make every slow
        // wait end at once.
        std::lock_guard lock(mutex_);
        stopRequested_ = false;
    }
    server_ = std::move(server);
    port_ = bound;
    // The thread gets a raw pointer. server_ keeps ownership, and stop() joins the thread before
    // it frees the server.
    thread_ = std::thread([server = server_.get()] { server->listen_after_bind(); });
    // stop() does nothing until the listener runs: wait for it, or an early stop would hang the join.
    for (int i = 0; i < 2000 && !server_->is_running(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return {};
}

void AccountService::stop()
{
    if (!server_)
        return;
    {
        std::lock_guard lock(mutex_);
        // Set under the lock before notifying, so a waiter's predicate sees it and no wake-up is
        // lost.
        stopRequested_ = true;
    }
    stopping_.notify_all(); // slow answers end now instead of holding up the shutdown
    server_->stop();
    if (thread_.joinable())
        thread_.join();
    server_.reset();
}

std::string AccountService::url() const
{
    // port_ is 0 until start() has bound a port.
    return "https://" + options_.address + ":" + std::to_string(port_);
}

std::string AccountService::caPem() const
{
    // Empty until start() has made the authority.
    return authority_ ? authority_->caPem() : std::string();
}

std::string AccountService::serverCertificatePem() const
{
    return authority_ ? authority_->serverCertificatePem() : std::string();
}

void AccountService::setFaults(const Faults &faults)
{
    std::lock_guard lock(mutex_);
    faults_ = faults;
}

Faults AccountService::faults() const
{
    std::lock_guard lock(mutex_);
    return faults_;
}

std::vector<ReceivedRequest> AccountService::requests() const
{
    std::lock_guard lock(mutex_);
    return requests_;
}

void AccountService::clearRequests()
{
    std::lock_guard lock(mutex_);
    requests_.clear();
}

void AccountService::waitSlowly(int ms)
{
    std::unique_lock lock(mutex_);
    // Sleeps for ms, but returns early once stop() sets the flag. mutex_ is released while it
    // waits.
    stopping_.wait_for(lock, std::chrono::milliseconds(ms), [this] { return stopRequested_; });
}

AccountService::Answer AccountService::handle(const ReceivedRequest &request)
{
    Faults faults;
    {
        std::lock_guard lock(mutex_);
        requests_.push_back(request);
        faults = faults_;
    }
    if (options_.requestLog)
        options_.requestLog(request.path, request.contentType);
    // The delay comes before the non-JSON check, so the two faults add up.
    if (faults.slowMs > 0)
        waitSlowly(faults.slowMs);
    if (faults.nonJson)
        return {200, "<html><body><h1>Service maintenance</h1></body></html>", "text/html"};
    if (request.path == "/v1/register")
        return registerUser(request.body);
    return login(request.body);
}

AccountService::Answer AccountService::registerUser(const std::string &body)
{
    // Parsing without exceptions: bad JSON becomes a discarded value, which is not an object.
    const json request = json::parse(body, nullptr, false);
    if (!request.is_object())
        return {400, errorBody("The request body is not a JSON object.")};
    const auto fields = textFields(request, {"name", "email", "password"});
    if (!fields)
        return {400, errorBody("Missing \"" + fields.error() + "\".")};
    // Checked after validation, so a malformed body still gets 400 under this fault. A valid one
    // gets status 200 with an error field.
    if (faults().errorBody)
        return {200, errorBody("Registrations are closed.")};

    const auto added = store_.add((*fields)[0], (*fields)[1], (*fields)[2]);
    // 500 for a store failure, 409 for a taken address, 201 when the account is created.
    if (!added)
        return {500, errorBody(added.error())};
    if (*added == AccountStore::AddOutcome::Taken)
        return {409, errorBody("An account with this e-mail address already exists.")};
    return {201, json{{"message", "Account created. Please verify your e-mail address."}}.dump()};
}

AccountService::Answer AccountService::login(const std::string &body)
{
    const json request = json::parse(body, nullptr, false);
    if (!request.is_object())
        return {400, errorBody("The request body is not a JSON object.")};
    const auto fields = textFields(request, {"email", "password"});
    if (!fields)
        return {400, errorBody("Missing \"" + fields.error() + "\".")};

    const auto user = store_.authenticate((*fields)[0], (*fields)[1]);
    if (!user)
        return {401, errorBody("Wrong e-mail address or password.")};
    json answer{{"name", user->name}, {"email", user->email}};
    // The no-token fault leaves the token field out of an otherwise normal 200 answer.
    if (!faults().noToken)
        answer["token"] = randomToken();
    return {200, answer.dump()};
}

std::string AccountService::status() const
{
    const Faults current = faults();
    std::ostringstream text;
    text << url() << " users " << store_.size() << " requests " << requests().size() << " faults:";
    if (current.slowMs > 0)
        text << " slow " << current.slowMs;
    if (current.nonJson)
        text << " non-json";
    if (current.noToken)
        text << " no-token";
    if (current.errorBody)
        text << " error-body";
    if (current.slowMs <= 0 && !current.nonJson && !current.noToken && !current.errorBody)
        text << " none";
    return text.str() + "\n";
}

std::string AccountService::command(const std::string &line)
{
    std::istringstream words(line);
    std::string verb;
    words >> verb;
    if (verb == "status")
        return status();
    if (verb == "clear") {
        // Default Faults, so every fault is turned off at once.
        setFaults({});
        return "ok\n";
    }
    if (verb == "user") {
        std::string spec;
        // The spec is read as one word, so a user added here cannot have spaces in any part.
        words >> spec;
        const auto seed = parseSeedUser(spec);
        if (!seed)
            return "error: " + seed.error() + "\n";
        const auto added = store_.add(seed->name, seed->email, seed->password);
        if (!added)
            return "error: " + added.error() + "\n";
        return *added == AccountStore::AddOutcome::Taken ? "error: e-mail already registered\n" : "ok\n";
    }
    if (verb == "fault") {
        std::string kind;
        words >> kind;
        // Starts from the current faults, so faults set one after another add up.
        Faults next = faults();
        if (kind == "slow") {
            int ms = -1;
            // Needs a whole number of 0 or more. "slow 0" turns the delay off, since only a value
            // above 0 delays.
            if (!(words >> ms) || ms < 0)
                return "error: fault slow needs milliseconds\n";
            next.slowMs = ms;
        } else if (kind == "non-json") {
            next.nonJson = true;
        } else if (kind == "no-token") {
            next.noToken = true;
        } else if (kind == "error-body") {
            next.errorBody = true;
        } else {
            // An unknown kind leaves the current faults unchanged.
            return "error: unknown fault '" + kind + "'\n";
        }
        setFaults(next);
        return "ok\n";
    }
    return "error: unknown command '" + line + "'\n";
}

} // namespace accountsim
