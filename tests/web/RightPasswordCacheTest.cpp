#include <gtest/gtest.h>

#include <string>

#include "web/RightPasswordCache.h"

namespace korvat::web {
namespace {

using namespace std::string_literals;

const std::string kClient = "\x0a\x00\x00\x01"s;
// Made by htpasswd -nbBC 4: alice's password is "correct horse", and after a change "new horse".
const std::string kAliceHash = "$2y$04$FEy8nKE8gzn985pid44GYul23yWypytXHIJx1go79mzwaBc5a3G9a";
const std::string kAliceNewHash = "$2y$04$XtQ1Hv.KydpDQmCprsE0n.J0g7Iy0jzqzGUGHZb3Mv6con5A/TvlS";

struct Pair {
    std::string user;
    std::string password;
};

TEST(RightPasswordCache, KnowsOnlyThePairsItWasToldOf) {
    RightPasswordCache cache(4);
    cache.remember(cache.pair(kClient, "alice", kAliceHash, "correct horse"));
    EXPECT_TRUE(cache.knows(cache.pair(kClient, "alice", kAliceHash, "correct horse")));
    // Nothing else comes out the same: another password, another user, the same bytes split
    // otherwise between the two, a NUL.
    for (const Pair& other :
         {Pair{"alice", "correct horsf"}, Pair{"alice", ""}, Pair{"Alice", "correct horse"},
          Pair{"alicec", "orrect horse"}, Pair{"alic", "ecorrect horse"},
          Pair{"alice", "correct horse\0"s}, Pair{"", "alicecorrect horse"}}) {
        EXPECT_FALSE(cache.knows(cache.pair(kClient, other.user, kAliceHash, other.password)))
            << other.user << ":" << other.password;
    }
}

TEST(RightPasswordCache, KnowsAPairOnlyFromTheAddressItWasFoundRightFrom) {
    RightPasswordCache cache(4);
    cache.remember(cache.pair(kClient, "alice", kAliceHash, "correct horse"));
    EXPECT_TRUE(cache.knows(cache.pair(kClient, "alice", kAliceHash, "correct horse")));
    EXPECT_FALSE(
        cache.knows(cache.pair("\x0a\x00\x00\x02"s, "alice", kAliceHash, "correct horse")));
    // The address's bytes moved into the user do not give the same key.
    EXPECT_FALSE(cache.knows(cache.pair("", kClient + "alice", kAliceHash, "correct horse")));
}

// A pair remembered under a hash since replaced (as a check that ends after a reload remembers
// it) is never known under the new one.
TEST(RightPasswordCache, KnowsAPairOnlyUnderTheHashItWasFoundRightUnder) {
    RightPasswordCache cache(4);
    cache.remember(cache.pair(kClient, "alice", kAliceHash, "correct horse"));
    EXPECT_FALSE(cache.knows(cache.pair(kClient, "alice", kAliceNewHash, "correct horse")));
    // The hash's bytes moved into the password do not give the same key.
    EXPECT_FALSE(cache.knows(cache.pair(kClient, "alice", "", kAliceHash + "correct horse")));
}

TEST(RightPasswordCache, HoldsAKeyedHashNeverThePassword) {
    RightPasswordCache one(4), another(4);
    const auto digest = one.pair(kClient, "alice", kAliceHash, "correct horse").digest;
    EXPECT_EQ(digest, one.pair(kClient, "alice", kAliceHash, "correct horse").digest);
    // Each cache has its own random key, so a digest says nothing outside this process.
    EXPECT_NE(digest, another.pair(kClient, "alice", kAliceHash, "correct horse").digest);
    const std::string bytes(digest.begin(), digest.end());
    EXPECT_EQ(bytes.find("correct horse"), std::string::npos);
}

TEST(RightPasswordCache, ForgetsTheFirstRememberedPastItsCapacity) {
    RightPasswordCache cache(2);
    cache.remember(cache.pair(kClient, "a", kAliceHash, "1"));
    cache.remember(cache.pair(kClient, "b", kAliceHash, "2"));
    cache.remember(cache.pair(kClient, "a", kAliceHash, "1"));  // already known: no second entry
    EXPECT_EQ(cache.size(), 2u);
    cache.remember(cache.pair(kClient, "c", kAliceHash, "3"));
    EXPECT_EQ(cache.size(), 2u);
    EXPECT_FALSE(cache.knows(cache.pair(kClient, "a", kAliceHash, "1")));
    EXPECT_TRUE(cache.knows(cache.pair(kClient, "b", kAliceHash, "2")));
    EXPECT_TRUE(cache.knows(cache.pair(kClient, "c", kAliceHash, "3")));
}

// Users read again: the pairs of a user kept with the same hash stay, those of a user taken out
// or given another hash go, and make room for others.
TEST(RightPasswordCache, KeepsOnlyThePairsOfUsersWhoseHashIsTheSame) {
    RightPasswordCache cache(3);
    cache.remember(cache.pair(kClient, "alice", kAliceHash, "correct horse"));
    cache.remember(cache.pair(kClient, "bob", kAliceHash, "correct horse"));
    cache.remember(cache.pair(kClient, "carol", kAliceHash, "correct horse"));
    cache.keepOnly(BasicAuthUsers({{"alice", kAliceHash}, {"bob", kAliceNewHash}}));
    EXPECT_EQ(cache.size(), 1u);
    EXPECT_TRUE(cache.knows(cache.pair(kClient, "alice", kAliceHash, "correct horse")));
    EXPECT_FALSE(cache.knows(cache.pair(kClient, "bob", kAliceHash, "correct horse")));
    EXPECT_FALSE(cache.knows(cache.pair(kClient, "carol", kAliceHash, "correct horse")));
    // The room they held is free: two more fit beside alice's pair, which goes only after.
    cache.remember(cache.pair(kClient, "bob", kAliceNewHash, "new horse"));
    cache.remember(cache.pair(kClient, "dave", kAliceHash, "x"));
    EXPECT_TRUE(cache.knows(cache.pair(kClient, "alice", kAliceHash, "correct horse")));
    cache.remember(cache.pair(kClient, "erin", kAliceHash, "y"));
    EXPECT_FALSE(cache.knows(cache.pair(kClient, "alice", kAliceHash, "correct horse")));
    EXPECT_TRUE(cache.knows(cache.pair(kClient, "bob", kAliceNewHash, "new horse")));
}

}  // namespace
}  // namespace korvat::web
