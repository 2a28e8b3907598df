#pragma once

#include <map>
#include <string>
#include <string_view>

namespace korvat::web {

// The users of basic_auth_users: each name with its bcrypt hash. A check costs the same time
// whether the user exists or not, so timing tells nobody which names are real.
class BasicAuthUsers {
public:
    BasicAuthUsers() = default;
    // Hashes as htpasswd -nB writes them ($2y$, $2b$ or $2a$); the loader has checked them.
    explicit BasicAuthUsers(std::map<std::string, std::string> bcryptHashes);

    // No users: every request is let in without a password.
    bool empty() const noexcept { return hashes_.empty(); }
    std::size_t size() const noexcept { return hashes_.size(); }

    // Whether `password` is the one of `user`. Safe to call from several threads at once.
    bool check(std::string_view user, std::string_view password) const;
    // The bcrypt hash of `user`; empty for a user not known.
    std::string_view hashOf(std::string_view user) const;

private:
    std::map<std::string, std::string, std::less<>> hashes_;
    std::string dummyHash_;  // checked for an unknown user, at the cost of the real ones
};

}  // namespace korvat::web
