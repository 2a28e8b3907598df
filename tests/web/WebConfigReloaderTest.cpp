#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "web/WebConfigReloader.h"

namespace korvat::web {
namespace {

using namespace std::chrono_literals;

// Made by htpasswd -nbBC 4.
constexpr const char* kAliceHash = "$2y$04$FEy8nKE8gzn985pid44GYul23yWypytXHIJx1go79mzwaBc5a3G9a";

// What the reloader did, in order, one line each: a configuration applied (its users), or a
// line it logged (the folder's path left out).
class Events {
public:
    explicit Events(std::string folder) : folder_(std::move(folder)) {}

    void add(std::string line) {
        for (std::size_t at; (at = line.find(folder_)) != std::string::npos;)
            line.replace(at, folder_.size(), "DIR");
        const std::lock_guard lock(mutex_);
        lines_.push_back(std::move(line));
        added_.notify_all();
    }
    // Waits until there are `count` lines, for at most half a minute.
    std::vector<std::string> waitFor(std::size_t count) {
        std::unique_lock lock(mutex_);
        added_.wait_for(lock, 30s, [&] { return lines_.size() >= count; });
        return lines_;
    }

private:
    const std::string folder_;
    std::mutex mutex_;
    std::condition_variable added_;
    std::vector<std::string> lines_;
};

// Writes a file whole under another name and moves it into place, as editors and ACME clients
// do.
void Replace(const std::string& path, const std::string& text) {
    std::ofstream(path + ".new") << text;
    std::filesystem::rename(path + ".new", path);
}

// A changed configuration is taken once, a broken one is named once and changes nothing, a
// file that cannot be read is watched until it can, the program's refusal is named like a
// broken file, and a reload asked for reads the files whether they changed or not.
TEST(WebConfigReloader, TakesChangesAndNamesEachBrokenFileOnce) {
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const std::string directory = folder.path().toStdString();
    const std::string path = directory + "/web.yml";
    Replace(path, std::string("basic_auth_users:\n  alice: ") + kAliceHash + "\n");
    std::vector<FileStamp> read;
    LoadWebConfig(path, &read);

    Events events(directory);
    constexpr auto kInterval = 20ms;
    WebConfigReloader reloader(
        path, read,
        [&events](WebConfig config) {
            if (config.users.size() > 1) throw WebConfigError("three is a crowd");
            events.add("applied: " + std::to_string(config.users.size()) + " user(s), " +
                       (config.tls ? "TLS" : "plain HTTP"));
        },
        [&events](const std::string& line) { events.add(line); }, kInterval);

    const std::string bob = std::string("basic_auth_users:\n  bob: ") + kAliceHash + "\n";
    Replace(path, bob);
    events.waitFor(2);
    Replace(path, "basic_auth_users: [\n");
    events.waitFor(3);
    // Looked at many times since, and not named again.
    std::this_thread::sleep_for(kInterval * 10);
    Replace(path, "tls_server_config:\n  cert_file: tls.crt\n  key_file: tls.key\n");
    events.waitFor(4);
    // The certificate it could not read appears (empty): read again, up to the key.
    std::ofstream(directory + "/tls.crt").flush();
    events.waitFor(5);
    Replace(path, bob + "  carol: " + kAliceHash + "\n");
    events.waitFor(6);
    std::this_thread::sleep_for(kInterval * 10);
    reloader.reload();
    events.waitFor(7);
    Replace(path, "");
    EXPECT_EQ(events.waitFor(9), (std::vector<std::string>{
                                     "applied: 1 user(s), plain HTTP",
                                     "web configuration DIR/web.yml reloaded",
                                     "web configuration DIR/web.yml: not YAML: end of sequence "
                                     "flow not found at line 2; the one in force is kept",
                                     "web configuration DIR/web.yml: tls_server_config.cert_file: "
                                     "cannot read DIR/tls.crt: No such file or directory; the one "
                                     "in force is kept",
                                     "web configuration DIR/web.yml: tls_server_config.key_file: "
                                     "cannot read DIR/tls.key: No such file or directory; the one "
                                     "in force is kept",
                                     "web configuration DIR/web.yml: three is a crowd; the one in "
                                     "force is kept",
                                     "web configuration DIR/web.yml: three is a crowd; the one in "
                                     "force is kept",
                                     "applied: 0 user(s), plain HTTP",
                                     "web configuration DIR/web.yml reloaded",
                                 }));
}

// The service hands over a new set of files as a new folder, by moving a link to it: the move is
// taken as a change without being asked, and the folder before going away later is not.
TEST(WebConfigReloader, TakesAFolderItsLinkIsMovedTo) {
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const std::string directory = folder.path().toStdString();
    std::filesystem::create_directory(directory + "/web.1");
    std::filesystem::create_directory(directory + "/web.2");
    std::ofstream(directory + "/web.1/web.yml")
        << "basic_auth_users:\n  alice: " << kAliceHash << "\n";
    std::ofstream(directory + "/web.2/web.yml").flush();
    std::filesystem::create_directory_symlink("web.1", directory + "/web");
    const std::string path = directory + "/web/web.yml";
    std::vector<FileStamp> read;
    ASSERT_EQ(LoadWebConfig(path, &read).users.size(), 1u);

    Events events(directory);
    constexpr auto kInterval = 20ms;
    WebConfigReloader reloader(
        path, read,
        [&events](WebConfig config) {
            events.add("applied: " + std::to_string(config.users.size()) + " user(s)");
        },
        [&events](const std::string& line) { events.add(line); }, kInterval);
    std::this_thread::sleep_for(kInterval * 5);
    std::filesystem::create_directory_symlink("web.2", directory + "/web.new");
    std::filesystem::rename(directory + "/web.new", directory + "/web");
    events.waitFor(2);
    std::filesystem::remove_all(directory + "/web.1");
    std::this_thread::sleep_for(kInterval * 10);
    reloader.reload();
    EXPECT_EQ(events.waitFor(4), (std::vector<std::string>{
                                     "applied: 0 user(s)",
                                     "web configuration DIR/web/web.yml reloaded",
                                     "applied: 0 user(s)",
                                     "web configuration DIR/web/web.yml reloaded",
                                 }));
}

}  // namespace
}  // namespace korvat::web
