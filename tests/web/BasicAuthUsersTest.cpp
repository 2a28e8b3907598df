#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "web/BasicAuthUsers.h"

namespace korvat::web {
namespace {

using namespace std::string_literals;

// Made by htpasswd -nbBC 4 (cost 4 keeps the test quick): alice's password is "correct horse".
const std::string kAliceHash = "$2y$04$FEy8nKE8gzn985pid44GYul23yWypytXHIJx1go79mzwaBc5a3G9a";

struct Attempt {
    const char* name;
    std::string user;
    std::string password;
    bool letIn;
};

void PrintTo(const Attempt& attempt, std::ostream* out) {
    *out << attempt.name;
}

class BasicAuthUsersCheck : public ::testing::TestWithParam<Attempt> {};

TEST_P(BasicAuthUsersCheck, LetsInOnlyTheRightPasswordOfAKnownUser) {
    const BasicAuthUsers users({{"alice", kAliceHash}});
    EXPECT_EQ(users.check(GetParam().user, GetParam().password), GetParam().letIn);
}

INSTANTIATE_TEST_SUITE_P(
    Attempts, BasicAuthUsersCheck,
    ::testing::Values(Attempt{"RightPassword", "alice", "correct horse", true},
                      Attempt{"WrongPassword", "alice", "correct horsf", false},
                      Attempt{"PasswordCutShort", "alice", "correct hors", false},
                      Attempt{"EmptyPassword", "alice", "", false},
                      // crypt reads up to the first NUL: what follows must not be ignored.
                      Attempt{"PasswordWithNulInside", "alice", "correct horse\0x"s, false},
                      Attempt{"UserOfAnotherCase", "Alice", "correct horse", false},
                      Attempt{"UnknownUser", "mallory", "correct horse", false},
                      Attempt{"EmptyUser", "", "correct horse", false},
                      // The hash as the password: what a leaked file must not give.
                      Attempt{"HashAsPassword", "alice", kAliceHash, false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(BasicAuthUsers, NoUsersMeansNoneToCheck) {
    const BasicAuthUsers none;
    EXPECT_TRUE(none.empty());
    EXPECT_FALSE(none.check("", ""));
    EXPECT_EQ(BasicAuthUsers({{"alice", kAliceHash}, {"bob", kAliceHash}}).size(), 2u);
}

}  // namespace
}  // namespace korvat::web
