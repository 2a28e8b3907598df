#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "web/PasswordCheckWorker.h"

namespace korvat::web {
namespace {

using Verdict = PasswordCheckWorker::Verdict;

// Made by htpasswd -nbBC 4: alice's password is "correct horse", and after a change "new horse".
const std::string kAliceHash = "$2y$04$FEy8nKE8gzn985pid44GYul23yWypytXHIJx1go79mzwaBc5a3G9a";
const std::string kAliceNewHash = "$2y$04$XtQ1Hv.KydpDQmCprsE0n.J0g7Iy0jzqzGUGHZb3Mv6con5A/TvlS";

std::shared_ptr<const BasicAuthUsers> Alice(const std::string& hash) {
    return std::make_shared<const BasicAuthUsers>(
        std::map<std::string, std::string>{{"alice", hash}});
}

// Collects verdicts, and can hold the worker inside a check's `done` until let go.
class Verdicts {
public:
    PasswordCheckWorker::Done record(std::size_t index, bool hold = false) {
        return [this, index, hold](Verdict verdict) {
            std::unique_lock lock(mutex_);
            verdicts_.resize(std::max(verdicts_.size(), index + 1), std::nullopt);
            verdicts_[index] = verdict;
            ++running_;
            overlapped_ = overlapped_ || running_ > 1;
            held_ = hold;
            changed_.notify_all();
            changed_.wait(lock, [this, hold] { return !hold || released_; });
            --running_;
        };
    }
    void waitUntilHeld() {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [this] { return held_; });
    }
    void release() {
        const std::lock_guard lock(mutex_);
        released_ = true;
        changed_.notify_all();
    }
    std::optional<Verdict> at(std::size_t index) {
        std::unique_lock lock(mutex_);
        changed_.wait_for(lock, std::chrono::seconds(30),
                          [&] { return index < verdicts_.size() && verdicts_[index]; });
        return index < verdicts_.size() ? verdicts_[index] : std::nullopt;
    }
    bool overlapped() {
        const std::lock_guard lock(mutex_);
        return overlapped_;
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<std::optional<Verdict>> verdicts_;
    int running_ = 0;
    bool overlapped_ = false;
    bool held_ = false;
    bool released_ = false;
};

TEST(PasswordCheckWorker, ChecksOneAtATimeAndRefusesPastItsQueue) {
    const auto users = Alice(kAliceHash);
    Verdicts verdicts;
    PasswordCheckWorker worker(3);
    // The first check holds the worker, so that the next ones wait.
    ASSERT_TRUE(worker.submit(users, "alice", "correct horse", verdicts.record(0, true)));
    verdicts.waitUntilHeld();
    EXPECT_TRUE(worker.submit(users, "alice", "wrong", verdicts.record(1)));
    EXPECT_TRUE(worker.submit(users, "mallory", "correct horse", verdicts.record(2)));
    EXPECT_TRUE(worker.submit(users, "alice", "correct horse", verdicts.record(3)));
    EXPECT_FALSE(worker.submit(users, "alice", "correct horse", verdicts.record(4)))
        << "past the queue";
    verdicts.release();
    EXPECT_EQ(verdicts.at(0), Verdict::Right);
    EXPECT_EQ(verdicts.at(1), Verdict::Wrong);
    EXPECT_EQ(verdicts.at(2), Verdict::Wrong);  // an unknown user, at a known one's cost
    EXPECT_EQ(verdicts.at(3), Verdict::Right);
    EXPECT_FALSE(verdicts.overlapped()) << "two checks ran at once";
    // Room again once the queue has drained.
    EXPECT_TRUE(worker.submit(users, "alice", "correct horse", verdicts.record(5)));
    EXPECT_EQ(verdicts.at(5), Verdict::Right);
}

TEST(PasswordCheckWorker, StoppingTellsEveryWaitingCheckItWasNotChecked) {
    const auto users = Alice(kAliceHash);
    Verdicts verdicts;
    PasswordCheckWorker worker(1000);
    ASSERT_TRUE(worker.submit(users, "alice", "correct horse", verdicts.record(0, true)));
    verdicts.waitUntilHeld();
    ASSERT_TRUE(worker.submit(users, "alice", "correct horse", verdicts.record(1)));
    ASSERT_TRUE(worker.submit(users, "alice", "wrong", verdicts.record(2)));
    std::thread stopper([&worker] { worker.stop(); });
    // The worker takes no more once stop() has taken the waiting checks: only then is the
    // held check let go, so that the waiting ones cannot have run meanwhile.
    std::size_t more = 3;
    while (worker.submit(users, "alice", "correct horse", verdicts.record(more))) {
        ++more;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    verdicts.release();
    stopper.join();
    EXPECT_EQ(verdicts.at(0), Verdict::Right);
    for (std::size_t i = 1; i < more; ++i)
        EXPECT_EQ(verdicts.at(i), Verdict::NotChecked) << "check " << i;
}

// A check is made against the users in force when its request came: waiting checks from before
// a password changed still use the old users, and the ones after it the new.
TEST(PasswordCheckWorker, ChecksEachAgainstTheUsersItCameWith) {
    const auto before = Alice(kAliceHash);
    const auto after = Alice(kAliceNewHash);
    Verdicts verdicts;
    PasswordCheckWorker worker(8);
    ASSERT_TRUE(worker.submit(before, "alice", "correct horse", verdicts.record(0, true)));
    verdicts.waitUntilHeld();
    ASSERT_TRUE(worker.submit(before, "alice", "new horse", verdicts.record(1)));
    ASSERT_TRUE(worker.submit(after, "alice", "correct horse", verdicts.record(2)));
    ASSERT_TRUE(worker.submit(after, "alice", "new horse", verdicts.record(3)));
    verdicts.release();
    EXPECT_EQ(verdicts.at(0), Verdict::Right);
    EXPECT_EQ(verdicts.at(1), Verdict::Wrong);
    EXPECT_EQ(verdicts.at(2), Verdict::Wrong);
    EXPECT_EQ(verdicts.at(3), Verdict::Right);
}

}  // namespace
}  // namespace korvat::web
