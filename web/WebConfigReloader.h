#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "web/FileStamp.h"
#include "web/WebConfig.h"

namespace korvat::web {

// Reads the web configuration again, on a thread of its own, so that nobody who serves or
// polls waits for it: when asked (SIGHUP), and when the file or a file it names has changed.
// The files' stamps are looked at every `interval`, and a change is taken once they have held
// still for one more, so that a set of files being replaced one by one is read whole.
//
// A configuration that loads is handed to `apply`; one that does not, or that `apply` refuses
// (by throwing), leaves the one in force as it is, and `log` says why once: its files are not
// read again until they change again or a reload is asked for.
class WebConfigReloader {
public:
    using Apply = std::function<void(WebConfig)>;
    using Log = std::function<void(const std::string&)>;

    // `read`: the stamps LoadWebConfig gave for the configuration in force.
    WebConfigReloader(std::string path, std::vector<FileStamp> read, Apply apply, Log log,
                      std::chrono::milliseconds interval = std::chrono::seconds(1));
    WebConfigReloader(const WebConfigReloader&) = delete;
    WebConfigReloader& operator=(const WebConfigReloader&) = delete;
    // Waits for a reload under way, if any.
    ~WebConfigReloader();

    // Asks for the files to be read again; returns at once. From any thread.
    void reload();

private:
    void run();
    void load();  // on the thread, no lock held

    const std::string path_;
    const Apply apply_;
    const Log log_;
    const std::chrono::milliseconds interval_;
    std::vector<FileStamp> read_;     // as the latest load found them, whether it was taken or not
    std::vector<FileStamp> changed_;  // as the latest look found them, when they differed
    std::mutex mutex_;
    std::condition_variable wake_;
    bool asked_ = false;
    bool stopping_ = false;
    std::thread thread_;
};

}  // namespace korvat::web
