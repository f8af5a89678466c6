#pragma once

#include <expected>
#include <map>
#include <mutex>
#include <optional>
#include <string>

namespace accountsim {

// The service's users, keyed by e-mail address (compared without regard to case).
// Only a salted PBKDF2-HMAC-SHA256 hash of each password is kept, in memory and in the
// optional store file, so neither ever holds a password in clear.
class AccountStore {
public:
    struct User {
        std::string name;
        std::string email;
        std::string salt; // hex
        std::string hash; // hex
        int iterations = 0;
    };

    enum class AddOutcome { Added, Taken };

    // An empty path keeps the users in memory only.
    explicit AccountStore(std::string storePath = {});

    std::expected<void, std::string> load();
    std::expected<AddOutcome, std::string> add(const std::string &name, const std::string &email,
                                               const std::string &password);
    // The user when the password is right; nothing otherwise (unknown e-mail included).
    std::optional<User> authenticate(const std::string &email, const std::string &password) const;
    bool contains(const std::string &email) const;
    std::size_t size() const;
    const std::string &storePath() const { return storePath_; }

private:
    std::expected<void, std::string> saveLocked() const;

    std::string storePath_;
    mutable std::mutex mutex_;
    std::map<std::string, User> users_;
};

// A fresh random token, 32 bytes as hex.
std::string randomToken();

} // namespace accountsim
