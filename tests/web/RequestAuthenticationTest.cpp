#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <ostream>
#include <string>

#include "web/RequestAuthentication.h"

namespace korvat::web {
namespace {

using Verdict = RequestAuthentication::Verdict;
using Users = std::map<std::string, std::string>;

// Made by htpasswd -nbBC 4: alice's password is "correct horse" under the first two (the second
// the same password hashed again, with another salt), and "new horse" under the third.
const std::string kAliceHash = "$2y$04$FEy8nKE8gzn985pid44GYul23yWypytXHIJx1go79mzwaBc5a3G9a";
const std::string kAliceHashedAgain =
    "$2y$04$CeZ/V6G74T8A3JBcWwub7.cUwlXWukBcLbE.oz7kIzBS4C4GIf486";
const std::string kAliceNewHash = "$2y$04$XtQ1Hv.KydpDQmCprsE0n.J0g7Iy0jzqzGUGHZb3Mv6con5A/TvlS";

const char* Name(Verdict verdict) {
    switch (verdict) {
        case Verdict::Admitted:
            return "Admitted";
        case Verdict::Checking:
            return "Checking";
        case Verdict::CertificateRefused:
            return "CertificateRefused";
        case Verdict::PasswordAsked:
            return "PasswordAsked";
        case Verdict::TooManyWrong:
            return "TooManyWrong";
        case Verdict::TooManyChecks:
            return "TooManyChecks";
    }
    return "?";
}

WebConfig ConfigOf(Users users) {
    return WebConfig{std::nullopt, BasicAuthUsers(std::move(users))};
}

// One request as the server keeps it between its judgements. Its resume can hold the worker
// until let go, so that checks queued behind it wait.
class Request {
public:
    Request(RequestAuthentication& authentication, std::string user, std::string password,
            std::string address = "\x0a\x00\x00\x01", bool holdWorker = false)
        : authentication_(authentication),
          user_(std::move(user)),
          password_(std::move(password)),
          address_(std::move(address)),
          holdWorker_(holdWorker) {}

    std::string judge() {
        const RequestAuthentication::Client client{nullptr, address_, user_.c_str(),
                                                   password_.c_str()};
        const RequestAuthentication::Suspension suspension{[] {}, [this] { resume(); }};
        return Name(authentication_.judge(client, check_, suspension).verdict);
    }
    // The verdict is in (and, holding the worker, the worker is held); false after 30 s.
    bool waitUntilResumed() {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, std::chrono::seconds(30), [this] { return resumed_; });
    }
    void letWorkerGo() {
        const std::lock_guard lock(mutex_);
        holdWorker_ = false;
        changed_.notify_all();
    }
    // Judged, and once resumed judged again: the verdict given.
    std::string judgeToTheEnd() {
        const std::string first = judge();
        if (first != "Checking") return first;
        return waitUntilResumed() ? judge() : "(never resumed)";
    }

private:
    void resume() {
        std::unique_lock lock(mutex_);
        resumed_ = true;
        changed_.notify_all();
        changed_.wait(lock, [this] { return !holdWorker_; });
    }

    RequestAuthentication& authentication_;
    std::string user_, password_, address_;
    RequestAuthentication::PasswordCheck check_;
    std::mutex mutex_;
    std::condition_variable changed_;
    bool resumed_ = false;
    bool holdWorker_;
};

struct Reload {
    const char* name;
    Users users;             // read again after alice's password was found right
    std::string judgedNext;  // the next request with it, from the same address
    std::string given;       // and the verdict it is given
};

void PrintTo(const Reload& reload, std::ostream* out) {
    *out << reload.name;
}

class RequestAuthenticationReload : public ::testing::TestWithParam<Reload> {};

// A password found right stays known across a reload that keeps its user's hash, so the next
// scrape costs no bcrypt (nor a share of the address's checks); a user taken out or given
// another hash is checked again, by the users read.
TEST_P(RequestAuthenticationReload, KeepsThePasswordsFoundRightForTheUsersItKeeps) {
    RequestAuthentication authentication(ConfigOf({{"alice", kAliceHash}}), {});
    ASSERT_EQ(Request(authentication, "alice", "correct horse").judgeToTheEnd(), "Admitted");
    ASSERT_EQ(Request(authentication, "alice", "correct horse").judge(), "Admitted")
        << "found right, then known without a check";

    authentication.configure(ConfigOf(GetParam().users));
    Request next(authentication, "alice", "correct horse");
    EXPECT_EQ(next.judge(), GetParam().judgedNext);
    if (GetParam().judgedNext == "Checking") {
        ASSERT_TRUE(next.waitUntilResumed());
        EXPECT_EQ(next.judge(), GetParam().given);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Reloads, RequestAuthenticationReload,
    ::testing::Values(
        Reload{"TheSameUsers", {{"alice", kAliceHash}}, "Admitted", "Admitted"},
        Reload{"AnotherUserAdded",
               {{"alice", kAliceHash}, {"bob", kAliceNewHash}},
               "Admitted",
               "Admitted"},
        Reload{"NewPassword", {{"alice", kAliceNewHash}}, "Checking", "PasswordAsked"},
        Reload{"SamePasswordHashedAgain", {{"alice", kAliceHashedAgain}}, "Checking", "Admitted"},
        Reload{"UserTakenOut", {{"bob", kAliceHash}}, "Checking", "PasswordAsked"},
        Reload{"NoUsersAnyMore", {}, "Admitted", "Admitted"}),
    [](const auto& info) { return std::string(info.param.name); });

struct LateVerdict {
    const char* name;
    bool reloadWhileQueued;  // else after the worker's verdict is in, before it is given
    Users users;
    std::string given;
};

void PrintTo(const LateVerdict& late, std::ostream* out) {
    *out << late.name;
}

class RequestAuthenticationLateVerdict : public ::testing::TestWithParam<LateVerdict> {};

// A check asked for before a reload and ended after it is judged by the users in force when its
// verdict is given, not those it was checked against: once configure() has returned, a user taken
// out or given another hash is never let in.
TEST_P(RequestAuthenticationLateVerdict, IsGivenByTheUsersInForceThen) {
    RequestAuthentication authentication(ConfigOf({{"alice", kAliceHash}}), {});
    // Another client's check holds the worker, so that alice's waits in the queue.
    Request holder(authentication, "bob", "guess", "\x0a\x00\x00\x09", true);
    ASSERT_EQ(holder.judge(), "Checking");
    ASSERT_TRUE(holder.waitUntilResumed());

    Request alice(authentication, "alice", "correct horse");
    ASSERT_EQ(alice.judge(), "Checking");
    if (GetParam().reloadWhileQueued) authentication.configure(ConfigOf(GetParam().users));
    holder.letWorkerGo();
    ASSERT_TRUE(alice.waitUntilResumed());
    if (!GetParam().reloadWhileQueued) authentication.configure(ConfigOf(GetParam().users));
    EXPECT_EQ(alice.judge(), GetParam().given);
    EXPECT_EQ(holder.judge(), "PasswordAsked");
}

INSTANTIATE_TEST_SUITE_P(
    Reloads, RequestAuthenticationLateVerdict,
    ::testing::Values(
        LateVerdict{"UserTakenOutWhileQueued", true, {{"bob", kAliceHash}}, "PasswordAsked"},
        LateVerdict{"UserTakenOutAfterTheCheck", false, {{"bob", kAliceHash}}, "PasswordAsked"},
        LateVerdict{"NewPasswordWhileQueued", true, {{"alice", kAliceNewHash}}, "PasswordAsked"},
        LateVerdict{"NewPasswordAfterTheCheck", false, {{"alice", kAliceNewHash}}, "PasswordAsked"},
        LateVerdict{"SameUsersWhileQueued", true, {{"alice", kAliceHash}}, "Admitted"},
        LateVerdict{"SameUsersAfterTheCheck", false, {{"alice", kAliceHash}}, "Admitted"}),
    [](const auto& info) { return std::string(info.param.name); });

// What the server answered before the verdicts moved out of it, each from a fresh address.
TEST(RequestAuthentication, RefusesWithoutAPasswordAndPastTheAddresssChecks) {
    ServerLimits limits;
    limits.failedChecksPerMinute = 2;
    RequestAuthentication authentication(ConfigOf({{"alice", kAliceHash}}), limits);
    RequestAuthentication::PasswordCheck check;
    const RequestAuthentication::Suspension never{[] {}, [] {}};
    EXPECT_EQ(Name(authentication.judge({nullptr, "a", nullptr, nullptr}, check, never).verdict),
              std::string("PasswordAsked"));

    EXPECT_EQ(Request(authentication, "alice", "wrong", "b").judgeToTheEnd(), "PasswordAsked");
    EXPECT_EQ(Request(authentication, "mallory", "x", "b").judgeToTheEnd(), "PasswordAsked");
    RequestAuthentication::PasswordCheck third;
    const auto refused = authentication.judge({nullptr, "b", "alice", "x"}, third, never);
    EXPECT_EQ(Name(refused.verdict), std::string("TooManyWrong"));
    EXPECT_GE(refused.retryAfter.count(), 1);
    // The right password from there is let in only once a check comes back; elsewhere at once.
    EXPECT_EQ(Request(authentication, "alice", "correct horse", "c").judgeToTheEnd(), "Admitted");
}

}  // namespace
}  // namespace korvat::web
