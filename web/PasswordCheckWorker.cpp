/*
 * Runs password checks one at a time on a single thread fed by a bounded queue. submit() adds to
 * the queue under the mutex and wakes run(), which takes the oldest check and reports its verdict
 * through the callback. stop() takes whatever still waits, joins the thread, and only then answers
 * those checks itself.
 */
#include "web/PasswordCheckWorker.h"

#include <pthread.h>

#include <cstring>

namespace korvat::web {

namespace {

void Wipe(std::string& secret) {
    ::explicit_bzero(secret.data(), secret.size());
    secret.clear();
}

}  // namespace

// thread_ is declared last, so the mutex and queue exist before run() uses them.
PasswordCheckWorker::PasswordCheckWorker(std::size_t waiting)
    : waiting_(waiting), thread_([this] { run(); }) {}

PasswordCheckWorker::~PasswordCheckWorker() {
    stop();
}

bool PasswordCheckWorker::submit(std::shared_ptr<const BasicAuthUsers> users, std::string user,
                                 std::string password, Done done) {
    {
        const std::lock_guard lock(mutex_);
        if (!stopping_ && checks_.size() < waiting_) {
            checks_.push_back(
                {std::move(users), std::move(user), std::move(password), std::move(done)});
            wake_.notify_one();
            return true;
        }
    }
    Wipe(password);
    return false;
}

void PasswordCheckWorker::stop() {
    std::deque<Check> left;
    {
        const std::lock_guard lock(mutex_);
        // A call after a finished stop, such as the destructor's, ends here.
        if (stopping_ && !thread_.joinable()) return;
        stopping_ = true;
        left.swap(checks_);
    }
    wake_.notify_all();
    if (thread_.joinable()) thread_.join();
    for (Check& check : left) {
        Wipe(check.password);
        check.done(Verdict::NotChecked);
    }
}

void PasswordCheckWorker::run() {
    ::pthread_setname_np(::pthread_self(), "korvat-password");
    std::unique_lock lock(mutex_);
    while (true) {
        wake_.wait(lock, [this] { return stopping_ || !checks_.empty(); });
        if (stopping_) return;
        Check check = std::move(checks_.front());
        checks_.pop_front();
        // Unlocked through the check and its callback, so submit() never waits for bcrypt and a
        // callback may itself submit.
        lock.unlock();
        const bool right = check.users->check(check.user, check.password);
        Wipe(check.password);
        check.done(right ? Verdict::Right : Verdict::Wrong);
        lock.lock();
    }
}

}  // namespace korvat::web
