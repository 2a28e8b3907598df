#include <gtest/gtest.h>

#include <string>

#include "web/RightPasswordCache.h"

namespace korvat::web {
namespace {

using namespace std::string_literals;

const std::string kClient = "\x0a\x00\x00\x01"s;

struct Pair {
    std::string user;
    std::string password;
};

TEST(RightPasswordCache, KnowsOnlyThePairsItWasToldOf) {
    RightPasswordCache cache(4);
    cache.remember(cache.digest(kClient, "alice", "correct horse"));
    EXPECT_TRUE(cache.knows(cache.digest(kClient, "alice", "correct horse")));
    // Nothing else comes out the same: another password, another user, the same bytes split
    // otherwise between the two, a NUL.
    for (const Pair& other :
         {Pair{"alice", "correct horsf"}, Pair{"alice", ""}, Pair{"Alice", "correct horse"},
          Pair{"alicec", "orrect horse"}, Pair{"alic", "ecorrect horse"},
          Pair{"alice", "correct horse\0"s}, Pair{"", "alicecorrect horse"}}) {
        EXPECT_FALSE(cache.knows(cache.digest(kClient, other.user, other.password)))
            << other.user << ":" << other.password;
    }
}

TEST(RightPasswordCache, KnowsAPairOnlyFromTheAddressItWasFoundRightFrom) {
    RightPasswordCache cache(4);
    cache.remember(cache.digest(kClient, "alice", "correct horse"));
    EXPECT_TRUE(cache.knows(cache.digest(kClient, "alice", "correct horse")));
    EXPECT_FALSE(cache.knows(cache.digest("\x0a\x00\x00\x02"s, "alice", "correct horse")));
    // The address's bytes moved into the user do not give the same key.
    EXPECT_FALSE(cache.knows(cache.digest("", kClient + "alice", "correct horse")));
}

TEST(RightPasswordCache, HoldsAKeyedHashNeverThePassword) {
    RightPasswordCache one(4), another(4);
    const auto digest = one.digest(kClient, "alice", "correct horse");
    EXPECT_EQ(digest, one.digest(kClient, "alice", "correct horse"));
    // Each cache has its own random key, so a digest says nothing outside this process.
    EXPECT_NE(digest, another.digest(kClient, "alice", "correct horse"));
    const std::string bytes(digest.begin(), digest.end());
    EXPECT_EQ(bytes.find("correct horse"), std::string::npos);
}

TEST(RightPasswordCache, ForgetsTheFirstRememberedPastItsCapacity) {
    RightPasswordCache cache(2);
    cache.remember(cache.digest(kClient, "a", "1"));
    cache.remember(cache.digest(kClient, "b", "2"));
    cache.remember(cache.digest(kClient, "a", "1"));  // already known: no second entry
    EXPECT_EQ(cache.size(), 2u);
    cache.remember(cache.digest(kClient, "c", "3"));
    EXPECT_EQ(cache.size(), 2u);
    EXPECT_FALSE(cache.knows(cache.digest(kClient, "a", "1")));
    EXPECT_TRUE(cache.knows(cache.digest(kClient, "b", "2")));
    EXPECT_TRUE(cache.knows(cache.digest(kClient, "c", "3")));
}

}  // namespace
}  // namespace korvat::web
