#include "web/RightPasswordCache.h"

#include <gnutls/crypto.h>
#include <gnutls/gnutls.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <stdexcept>

namespace korvat::web {

RightPasswordCache::RightPasswordCache(std::size_t capacity) : capacity_(capacity) {
    if (gnutls_rnd(GNUTLS_RND_KEY, key_.data(), key_.size()) < 0)
        throw std::runtime_error("no random key for the password cache");
}

RightPasswordCache::Pair RightPasswordCache::pair(std::string_view client, std::string_view user,
                                                  std::string_view hash,
                                                  std::string_view password) const {
    // Each part's length before it, so that no other split of the same bytes gives the same
    // input.
    std::string input;
    for (const std::string_view part : {client, user, hash}) {
        const std::uint64_t length = part.size();
        input.append(reinterpret_cast<const char*>(&length), sizeof length);
        input.append(part);
    }
    input.append(password);
    Pair out{{}, std::string(user), std::string(hash)};
    const int result = gnutls_hmac_fast(GNUTLS_MAC_SHA256, key_.data(), key_.size(), input.data(),
                                        input.size(), out.digest.data());
    ::explicit_bzero(input.data(), input.size());
    if (result < 0) throw std::runtime_error("HMAC-SHA256 failed");
    return out;
}

bool RightPasswordCache::knows(const Pair& pair) const {
    const std::lock_guard lock(mutex_);
    return known_.count(pair.digest) != 0;
}

void RightPasswordCache::remember(const Pair& pair) {
    if (capacity_ == 0) return;
    const std::lock_guard lock(mutex_);
    if (!known_.emplace(pair.digest, pair).second) return;
    order_.push_back(pair.digest);
    if (order_.size() > capacity_) {
        known_.erase(order_.front());
        order_.pop_front();
    }
}

void RightPasswordCache::keepOnly(const BasicAuthUsers& users) {
    const std::lock_guard lock(mutex_);
    std::erase_if(known_, [&users](const auto& entry) {
        return users.hashOf(entry.second.user) != entry.second.hash;
    });
    std::erase_if(order_, [this](const Digest& digest) { return known_.count(digest) == 0; });
}

std::size_t RightPasswordCache::size() const {
    const std::lock_guard lock(mutex_);
    return known_.size();
}

}  // namespace korvat::web
