#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "web/BasicAuthUsers.h"

namespace korvat::web {

// The one thread that runs bcrypt. A check costs tens of milliseconds of a core on purpose, so
// it never runs on the threads that serve connections, and never more than one at a time: a
// flood of guesses costs one core and a queue, while every other client is served. The queue
// is bounded; a check past it is refused at once.
class PasswordCheckWorker {
public:
    enum class Verdict { Right, Wrong, NotChecked };
    // Called on the worker's thread (or the stopping one, with NotChecked) once per check.
    using Done = std::function<void(Verdict)>;

    explicit PasswordCheckWorker(std::size_t waiting);
    PasswordCheckWorker(const PasswordCheckWorker&) = delete;
    PasswordCheckWorker& operator=(const PasswordCheckWorker&) = delete;
    ~PasswordCheckWorker();

    // Queues a check against `users`, those in force when the request came; false, and `done`
    // never called, when `waiting` checks already wait or the worker has stopped. The password
    // is wiped once it has been checked.
    bool submit(std::shared_ptr<const BasicAuthUsers> users, std::string user, std::string password,
                Done done);
    // Finishes the check that runs, tells every waiting one NotChecked, and takes no more.
    void stop();

private:
    struct Check {
        std::shared_ptr<const BasicAuthUsers> users;
        std::string user;
        std::string password;
        Done done;
    };
    void run();

    const std::size_t waiting_;
    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<Check> checks_;
    bool stopping_ = false;
    std::thread thread_;
};

}  // namespace korvat::web
