#pragma once

#include <array>
#include <cstddef>
#include <deque>
#include <map>
#include <mutex>
#include <string>
#include <string_view>

#include "web/BasicAuthUsers.h"

namespace korvat::web {

// Users and passwords that bcrypt has found right, each with the client address it came from
// and the hash it was found right under, so that the next scrape with them from there costs a
// hash rather than a bcrypt. The address is part of the key so that no other address can use the
// cache to try guesses without bcrypt; the user's hash is, so that a pair found right under a hash
// since changed or taken out is never known again, whenever it was remembered. Only a keyed hash
// (HMAC-SHA256, its key made at random for this process and never kept anywhere else) of each
// pair is held, never the password: the memory of the process does not give the password away,
// nor lets one test guesses against it offline. Bounded: past `capacity` the pair remembered first
// is forgotten. Safe from several threads.
class RightPasswordCache {
public:
    using Digest = std::array<unsigned char, 32>;
    // What stands for a client's user and password here: made once per request, before the
    // check.
    struct Pair {
        Digest digest;
        std::string user;
        std::string hash;  // the user's bcrypt hash it stands under
    };

    explicit RightPasswordCache(std::size_t capacity);

    Pair pair(std::string_view client, std::string_view user, std::string_view hash,
              std::string_view password) const;
    bool knows(const Pair& pair) const;
    void remember(const Pair& pair);
    // Forgets the pairs of every user that `users` does not have with the same hash, so that a
    // web configuration read again keeps what is still right under it.
    void keepOnly(const BasicAuthUsers& users);
    std::size_t size() const;

private:
    const std::size_t capacity_;
    std::array<unsigned char, 32> key_;
    mutable std::mutex mutex_;
    std::map<Digest, Pair> known_;
    std::deque<Digest> order_;  // first remembered first
};

}  // namespace korvat::web
