#include "web/BasicAuthUsers.h"

#include <crypt.h>

#include <algorithm>
#include <cstdio>
#include <memory>

namespace korvat::web {

namespace {

// The cost a bcrypt hash was made with: "$2y$10$..." is 10.
int CostOf(const std::string& hash) {
    return hash.size() > 6 ? std::stoi(hash.substr(4, 2)) : 4;
}

// Compares every byte, so that how long it takes does not say how much of a hash matched.
bool SameText(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    unsigned char difference = 0;
    for (std::size_t i = 0; i < a.size(); ++i)
        difference |= static_cast<unsigned char>(a[i] ^ b[i]);
    return difference == 0;
}

}  // namespace

BasicAuthUsers::BasicAuthUsers(std::map<std::string, std::string> bcryptHashes)
    : hashes_(bcryptHashes.begin(), bcryptHashes.end()) {
    int cost = 4;
    for (const auto& [user, hash] : hashes_)
        cost = std::max(cost, CostOf(hash));
    // A well-formed hash that no password gives (its digest is not one bcrypt makes for this
    // salt): checking an unknown user against it costs what a real user's check costs.
    char prefix[8];
    std::snprintf(prefix, sizeof prefix, "$2b$%02d$", cost);
    dummyHash_ = std::string(prefix) + std::string(22, 'O') + std::string(31, '.');
}

std::string_view BasicAuthUsers::hashOf(std::string_view user) const {
    const auto found = hashes_.find(user);
    return found == hashes_.end() ? std::string_view() : std::string_view(found->second);
}

bool BasicAuthUsers::check(std::string_view user, std::string_view password) const {
    const auto found = hashes_.find(user);
    const std::string& hash = found == hashes_.end() ? dummyHash_ : found->second;
    // crypt_r's state is large (tens of KiB): on the heap, one per check, so that checks on
    // several threads never share it.
    auto state = std::make_unique<crypt_data>();
    const std::string secret(password);  // crypt_r wants it ended by a NUL
    const char* made = ::crypt_r(secret.c_str(), hash.c_str(), state.get());
    const bool matches = made != nullptr && SameText(made, hash);
    return matches && found != hashes_.end() && secret.find('\0') == std::string::npos;
}

}  // namespace korvat::web
