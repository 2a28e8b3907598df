/*
 * Runs one worker thread that sleeps until the interval ends, a reload is asked for or the
 * destructor stops it, then compares file stamps or loads. The mutex guards the two flags; the
 * stamps belong to the worker, which reads files and calls back without holding it. Callbacks run
 * on that thread, so whatever they use must outlive this object.
 */
#include "web/WebConfigReloader.h"

#include <pthread.h>

#include <exception>

namespace korvat::web {

namespace {

// The same files as `read`, as they are now.
std::vector<FileStamp> Restamped(const std::vector<FileStamp>& read) {
    std::vector<FileStamp> now;
    now.reserve(read.size());
    for (const FileStamp& stamp : read)
        now.push_back(FileStamp::Of(stamp.path));
    return now;
}

}  // namespace

WebConfigReloader::WebConfigReloader(std::string path, std::vector<FileStamp> read, Apply apply,
                                     Log log, std::chrono::milliseconds interval)
    : path_(std::move(path)),
      apply_(std::move(apply)),
      log_(std::move(log)),
      interval_(interval),
      read_(std::move(read)),
      thread_([this] { run(); }) {}

WebConfigReloader::~WebConfigReloader() {
    {
        // Set under the mutex, or the worker could miss the wake-up between testing the flags and
        // sleeping.
        const std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_all();
    thread_.join();
}

void WebConfigReloader::reload() {
    {
        const std::lock_guard lock(mutex_);
        asked_ = true;
    }
    wake_.notify_all();
}

void WebConfigReloader::run() {
    ::pthread_setname_np(::pthread_self(), "korvat-reload");
    std::unique_lock lock(mutex_);
    while (true) {
        wake_.wait_for(lock, interval_, [this] { return stopping_ || asked_; });
        if (stopping_) return;
        const bool asked = asked_;
        // Cleared before the load, so a request arriving during it brings another one, while
        // several made earlier share one.
        asked_ = false;
        lock.unlock();
        if (asked) {
            load();
        } else if (std::vector<FileStamp> now = Restamped(read_); now == read_) {
            changed_.clear();
        } else if (now != changed_) {
            changed_ = std::move(now);  // changing: looked at again before it is read
        } else {
            // Two looks in a row agree: with a 1 s interval, a change first seen at 1 s and
            // unaltered at 2 s loads then.
            load();
        }
        lock.lock();
    }
}

void WebConfigReloader::load() {
    changed_.clear();
    std::vector<FileStamp> read;
    try {
        WebConfig config = LoadWebConfig(path_, &read);
        try {
            apply_(std::move(config));
        } catch (const std::exception& refusal) {
            throw WebConfigError("web configuration " + path_ + ": " + refusal.what());
        }
        log_("web configuration " + path_ + " reloaded");
    } catch (const WebConfigError& failure) {
        log_(std::string(failure.what()) + "; the one in force is kept");
    }
    // Stamped as each file was opened, so one replaced during the load differs at the next look.
    read_ = std::move(read);
}

}  // namespace korvat::web
