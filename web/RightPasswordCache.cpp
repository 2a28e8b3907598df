/*
 * Remembers keyed hashes of accepted passwords in a set for lookup and a queue for age, both under
 * one mutex. A caller makes a digest first, then passes it to knows() or remember(). digest()
 * takes no lock, since it reads only the key, which is filled in the constructor and not changed
 * after.
 */
#include "web/RightPasswordCache.h"

#include <gnutls/crypto.h>
#include <gnutls/gnutls.h>

#include <cstdint>
#include <cstring>
#include <stdexcept>
#include <string>

namespace korvat::web {

RightPasswordCache::RightPasswordCache(std::size_t capacity) : capacity_(capacity) {
    if (gnutls_rnd(GNUTLS_RND_KEY, key_.data(), key_.size()) < 0)
        throw std::runtime_error("no random key for the password cache");
}

RightPasswordCache::Digest RightPasswordCache::digest(std::string_view client,
                                                      std::string_view user,
                                                      std::string_view password) const {
    // Each part's length before it, so that no other split of the same bytes gives the same
    // input.
    std::string input;
    // Client "ab" with user "c" and client "a" with user "bc" differ by their lengths, 2 and 1
    // against 1 and 2. The password comes last and needs none.
    for (const std::string_view part : {client, user}) {
        const std::uint64_t length = part.size();
        input.append(reinterpret_cast<const char*>(&length), sizeof length);
        input.append(part);
    }
    input.append(password);
    Digest out{};
    const int result = gnutls_hmac_fast(GNUTLS_MAC_SHA256, key_.data(), key_.size(), input.data(),
                                        input.size(), out.data());
    ::explicit_bzero(input.data(), input.size());
    // Thrown only after the wipe, so a failure leaves no password in the buffer.
    if (result < 0) throw std::runtime_error("HMAC-SHA256 failed");
    return out;
}

bool RightPasswordCache::knows(const Digest& pair) const {
    const std::lock_guard lock(mutex_);
    return known_.count(pair) != 0;
}

void RightPasswordCache::remember(const Digest& pair) {
    if (capacity_ == 0) return;
    const std::lock_guard lock(mutex_);
    // A pair already known keeps its place and is not queued twice, so set and queue hold the same
    // pairs.
    if (!known_.insert(pair).second) return;
    order_.push_back(pair);
    // With a capacity of 2, remembering A, B, then C leaves B and C.
    if (order_.size() > capacity_) {
        known_.erase(order_.front());
        order_.pop_front();
    }
}

std::size_t RightPasswordCache::size() const {
    const std::lock_guard lock(mutex_);
    return known_.size();
}

}  // namespace korvat::web
