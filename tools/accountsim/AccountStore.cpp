/*
 * Keeps accounts in a map keyed by the lower-cased e-mail address, each holding a random hex salt,
 * a PBKDF2-HMAC-SHA256 hash in hex and its iteration count. load fills the map from a JSON array
 * in the store file. add hashes the password without the lock, inserts the user, then rewrites the
 * whole file through saveLocked and takes the insert back if the write fails. authenticate copies
 * the entry under the lock and derives the hash outside it. saveLocked expects mutex_ to be held
 * by its caller.
 */
#include "AccountStore.h"

#include <nlohmann/json.hpp>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <vector>

namespace accountsim {

namespace {

// Each user records the count used, so changing this affects only new accounts; loaded entries
// keep the count from the file.
constexpr int kIterations = 100000;
constexpr std::size_t kSaltBytes = 16;
constexpr std::size_t kHashBytes = 32;

// Lower-case hex, two characters per byte: 0xA7 gives 'a' (0xA7 >> 4 is 10) and then '7' (0xA7 &
// 0x0f).
std::string toHex(const unsigned char *data, std::size_t size)
{
    static const char digits[] = "0123456789abcdef";
    std::string text;
    text.reserve(size * 2);
    for (std::size_t i = 0; i < size; ++i) {
        text += digits[data[i] >> 4];
        text += digits[data[i] & 0x0f];
    }
    return text;
}

std::string randomHex(std::size_t bytes)
{
    std::vector<unsigned char> buffer(bytes);
    // An empty string signals failure; add checks for it through the empty salt.
    if (RAND_bytes(buffer.data(), static_cast<int>(buffer.size())) != 1)
        return {};
    return toHex(buffer.data(), buffer.size());
}

// The salt is the hex text itself, so its ASCII characters are hashed, not the decoded bytes (16
// salt bytes make a 32-character salt). Gives 64 hex characters, or an empty string when OpenSSL
// fails.
std::string derive(const std::string &password, const std::string &salt, int iterations)
{
    unsigned char out[kHashBytes];
    if (PKCS5_PBKDF2_HMAC(password.data(), static_cast<int>(password.size()),
                          reinterpret_cast<const unsigned char *>(salt.data()), static_cast<int>(salt.size()),
                          iterations, EVP_sha256(), sizeof out, out) != 1)
        return {};
    return toHex(out, sizeof out);
}

std::string keyOf(std::string email)
{
    std::transform(email.begin(), email.end(), email.begin(), [](unsigned char c) { return std::tolower(c); });
    return email;
}

} // namespace

std::string randomToken()
{
    return randomHex(32);
}

AccountStore::AccountStore(std::string storePath) : storePath_(std::move(storePath))
{
}

std::expected<void, std::string> AccountStore::load()
{
    // A missing file or an empty path is not an error; the store simply starts empty.
    if (storePath_.empty() || !std::filesystem::exists(storePath_))
        return {};
    std::ifstream in(storePath_);
    if (!in)
        return std::unexpected("cannot read " + storePath_);
    std::stringstream text;
    text << in.rdbuf();
    // Parsing without exceptions turns malformed JSON into a discarded value, which fails the
    // array check below.
    const nlohmann::json document = nlohmann::json::parse(text.str(), nullptr, false);
    if (!document.is_array())
        return std::unexpected(storePath_ + " is not a user list");
    // Entries merge into users already present; a later entry with the same key replaces an
    // earlier one.
    std::lock_guard lock(mutex_);
    for (const auto &entry : document) {
        // Non-object entries are skipped silently, while an object with a missing field aborts the
        // load, leaving the entries read before it in place.
        if (!entry.is_object())
            continue;
        User user{entry.value("name", ""), entry.value("email", ""), entry.value("salt", ""), entry.value("hash", ""),
                  entry.value("iterations", 0)};
        if (user.email.empty() || user.salt.empty() || user.hash.empty() || user.iterations <= 0)
            return std::unexpected(storePath_ + " has an incomplete user entry");
        users_[keyOf(user.email)] = std::move(user);
    }
    return {};
}

std::expected<AccountStore::AddOutcome, std::string>
AccountStore::add(const std::string &name, const std::string &email, const std::string &password)
{
    // The slow hash runs before the lock so a registration never stalls sign-ins.
    User user{name, email, randomHex(kSaltBytes), {}, kIterations};
    user.hash = derive(password, user.salt, user.iterations);
    if (user.salt.empty() || user.hash.empty())
        return std::unexpected(std::string("cannot hash the password"));

    std::lock_guard lock(mutex_);
    // An address that differs only in case counts as taken, and the first account is left
    // untouched.
    const auto [it, inserted] = users_.try_emplace(keyOf(email), std::move(user));
    if (!inserted)
        return AddOutcome::Taken;
    // Every add rewrites the whole file while the lock is held; erasing on failure keeps memory
    // and file in agreement.
    if (auto saved = saveLocked(); !saved) {
        users_.erase(it);
        return std::unexpected(saved.error());
    }
    return AddOutcome::Added;
}

std::optional<AccountStore::User> AccountStore::authenticate(const std::string &email,
                                                             const std::string &password) const
{
    User user;
    {
        std::lock_guard lock(mutex_);
        const auto it = users_.find(keyOf(email));
        if (it == users_.end())
            return std::nullopt;
        // Copied so the slow derive below runs without the lock, letting sign-ins proceed in
        // parallel.
        user = it->second;
    }
    const std::string hash = derive(password, user.salt, user.iterations);
    // A failed derive yields an empty hash, which the size check rejects; CRYPTO_memcmp compares
    // in constant time.
    if (hash.size() != user.hash.size() || CRYPTO_memcmp(hash.data(), user.hash.data(), hash.size()) != 0)
        return std::nullopt;
    return user;
}

bool AccountStore::contains(const std::string &email) const
{
    std::lock_guard lock(mutex_);
    return users_.contains(keyOf(email));
}

std::size_t AccountStore::size() const
{
    std::lock_guard lock(mutex_);
    return users_.size();
}

std::expected<void, std::string> AccountStore::saveLocked() const
{
    // With no path this is a successful no-op, so in-memory stores never touch the disk.
    if (storePath_.empty())
        return {};
    nlohmann::json document = nlohmann::json::array();
    // std::map iterates by key, so the file lists users sorted by lower-cased e-mail.
    for (const auto &[key, user] : users_)
        document.push_back({{"name", user.name},
                            {"email", user.email},
                            {"salt", user.salt},
                            {"hash", user.hash},
                            {"iterations", user.iterations}});

    // Written beside the target and renamed over it, so a crash never leaves half a file.
    const std::string temporary = storePath_ + ".tmp";
    {
        // A stale temporary file from an earlier failed save is truncated and reused.
        std::ofstream out(temporary, std::ios::trunc);
        if (!out)
            return std::unexpected("cannot write " + temporary);
        // Hashes still deserve the owner's eyes only; restricted before anything is written.
        std::error_code ignored;
        std::filesystem::permissions(temporary,
                                     std::filesystem::perms::owner_read | std::filesystem::perms::owner_write,
                                     std::filesystem::perm_options::replace, ignored);
        out << document.dump(2) << '\n';
        if (!out.flush())
            return std::unexpected("cannot write " + temporary);
    }
    std::error_code error;
    std::filesystem::rename(temporary, storePath_, error);
    // On failure the temporary file stays beside the target and the old store file is unchanged.
    if (error)
        return std::unexpected("cannot replace " + storePath_ + ": " + error.message());
    return {};
}

} // namespace accountsim
