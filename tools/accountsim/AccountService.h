#pragma once

#include "AccountStore.h"

#include <atomic>
#include <condition_variable>
#include <expected>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace httplib {
class SSLServer;
}

namespace accountsim {

class TlsAuthority;

// Ways to misbehave, switched at start or at run time, so a client meets every answer it must handle.
struct Faults {
    int slowMs = 0;         // answer after this delay
    bool nonJson = false;   // answer 200 with an HTML page
    bool noToken = false;   // sign-in answer without "token"
    bool errorBody = false; // registration refused with 200 and {"error": ...}
};

struct ReceivedRequest {
    std::string path;
    std::string contentType;
    std::string body;
};

struct SeedUser {
    std::string name;
    std::string email;
    std::string password;
};

struct ServiceOptions {
    std::string address = "127.0.94.1";
    int port = 8443; // 0: chosen by the kernel
    std::string storePath;
    std::vector<SeedUser> users;
    Faults faults;
    // Called on a server thread for every request; bodies carry passwords and are never passed.
    std::function<void(const std::string &path, const std::string &contentType)> requestLog;
};

// "NAME:EMAIL:PASSWORD"; the password may itself contain ':'.
std::expected<SeedUser, std::string> parseSeedUser(const std::string &text);

// A simulated account service: POST /v1/register and /v1/login over HTTPS on one loopback
// address, with a certificate from its own throwaway CA.
class AccountService {
public:
    explicit AccountService(ServiceOptions options);
    ~AccountService();

    std::expected<void, std::string> start();
    void stop();

    std::string url() const; // https://ADDRESS:PORT
    int port() const { return port_; }
    std::string caPem() const;
    std::string serverCertificatePem() const;

    // One control line ("fault slow 500", "clear", "status", ...); returns the answer text.
    std::string command(const std::string &line);
    void setFaults(const Faults &faults);
    Faults faults() const;

    std::vector<ReceivedRequest> requests() const;
    void clearRequests();
    AccountStore &store() { return store_; }

    AccountService(const AccountService &) = delete;
    AccountService &operator=(const AccountService &) = delete;

private:
    struct Answer {
        int status;
        std::string body;
        std::string contentType = "application/json";
    };
    Answer handle(const ReceivedRequest &request);
    Answer registerUser(const std::string &body);
    Answer login(const std::string &body);
    void waitSlowly(int ms);
    std::string status() const;

    ServiceOptions options_;
    AccountStore store_;
    std::unique_ptr<TlsAuthority> authority_;
    std::unique_ptr<httplib::SSLServer> server_;
    std::thread thread_;
    int port_ = 0;

    mutable std::mutex mutex_;
    std::condition_variable stopping_;
    bool stopRequested_ = false;
    Faults faults_;
    std::vector<ReceivedRequest> requests_;
};

} // namespace accountsim
