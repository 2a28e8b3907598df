#pragma once

#include <array>
#include <cstddef>
#include <deque>
#include <mutex>
#include <set>
#include <string_view>

namespace korvat::web {

// Users and passwords that bcrypt has found right, each with the client address it came from,
// so that the next scrape with them from there costs a hash rather than a bcrypt. The address is
// part of the key so that no other address can use the cache to try guesses without bcrypt. Only a
// keyed hash (HMAC-SHA256, its key made at random for this process and never kept anywhere else) of
// each pair is held, never the password: the memory of the process does not give the password away,
// nor lets one test guesses against it offline. Bounded: past `capacity` the pair remembered first
// is forgotten. Safe from several threads.
class RightPasswordCache {
public:
    using Digest = std::array<unsigned char, 32>;

    explicit RightPasswordCache(std::size_t capacity);

    // What stands for a client's user and password here: made once per request, before the
    // check.
    Digest digest(std::string_view client, std::string_view user, std::string_view password) const;
    bool knows(const Digest& pair) const;
    void remember(const Digest& pair);
    std::size_t size() const;

private:
    const std::size_t capacity_;
    std::array<unsigned char, 32> key_;
    mutable std::mutex mutex_;
    std::set<Digest> known_;
    std::deque<Digest> order_;  // first remembered first
};

}  // namespace korvat::web
