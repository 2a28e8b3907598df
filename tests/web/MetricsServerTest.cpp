#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <optional>
#include <ostream>
#include <string>

#include "support/LoopbackHttp.h"
#include "web/MetricsServer.h"

namespace korvat::web {
namespace {

// Made by htpasswd -nbBC 4: alice's password is "correct horse".
const std::string kAliceHash = "$2y$04$FEy8nKE8gzn985pid44GYul23yWypytXHIJx1go79mzwaBc5a3G9a";
const std::string kAlice = "Authorization: Basic YWxpY2U6Y29ycmVjdCBob3JzZQ==\r\n";  // right
const std::string kWrong = "Authorization: Basic YWxpY2U6d3Jvbmc=\r\n";              // alice:wrong
const std::string kStalled = "korvat-scan: the poll cycle has stalled: no refresh for 41 s";

std::string Ask(std::uint16_t port, const std::string& method, const std::string& path,
                const std::string& headers = "") {
    return testing::AskLoopback(port, method, path, headers);
}

// "200 OK" of "HTTP/1.1 200 OK".
std::string Status(const std::string& answer) {
    const std::string line = answer.substr(0, answer.find("\r\n"));
    const auto space = line.find(' ');
    return space == std::string::npos ? line : line.substr(space + 1);
}

std::string Body(const std::string& answer) {
    return testing::BodyOf(answer);
}

bool HasHeader(const std::string& answer, const std::string& line) {
    return answer.substr(0, answer.find("\r\n\r\n") + 2).find("\r\n" + line + "\r\n") !=
           std::string::npos;
}

// What the server is told of the page's freshness, and how often it asked.
class Freshness {
public:
    MetricsServer::Freshness function() {
        return [this]() -> std::optional<std::string> {
            ++asked_;
            const std::lock_guard lock(mutex_);
            return why_;
        };
    }
    void set(std::optional<std::string> why) {
        const std::lock_guard lock(mutex_);
        why_ = std::move(why);
    }
    int asked() const { return asked_; }

private:
    std::atomic<int> asked_ = 0;
    std::mutex mutex_;
    std::optional<std::string> why_;
};

struct Scrape {
    const char* name;
    // One each, and none that another test of the suite listens on: the cases and the other
    // server tests run at the same time, on one loopback.
    std::uint16_t port;
    std::string method;
    std::string path;
    std::string headers;
    std::optional<std::string> why;  // what the freshness function says
    std::string status;
    std::string body;
    bool freshnessAsked;
};

void PrintTo(const Scrape& scrape, std::ostream* out) {
    *out << scrape.name;
}

class MetricsServerFreshness : public ::testing::TestWithParam<Scrape> {};

// A scrape of an admitted client while the page is not fresh is answered 503 with why, for
// nobody to keep; anyone else learns nothing new, and the landing page is as ever.
TEST_P(MetricsServerFreshness, AnswersAnAdmittedScrape503WithWhyWhenThePageIsNotFresh) {
    const Scrape& scrape = GetParam();
    Freshness freshness;
    freshness.set(scrape.why);
    MetricsServer server(
        WebConfig{std::nullopt, BasicAuthUsers({{"alice", kAliceHash}})},
        [] { return std::string("polls 7\n"); }, freshness.function());
    server.publish(std::make_shared<const PageSnapshot>("devices 1\n"));
    server.listen("127.0.0.1", scrape.port);

    const std::string answer = Ask(scrape.port, scrape.method, scrape.path, scrape.headers);
    EXPECT_EQ(Status(answer), scrape.status);
    EXPECT_EQ(Body(answer), scrape.body);
    EXPECT_EQ(freshness.asked(), scrape.freshnessAsked ? 1 : 0);
    if (scrape.status == "503 Service Unavailable") {
        EXPECT_TRUE(HasHeader(answer, "Content-Type: text/plain; charset=utf-8")) << answer;
        EXPECT_TRUE(HasHeader(answer, "Retry-After: 8")) << answer;
        EXPECT_TRUE(HasHeader(answer, "Cache-Control: no-store")) << answer;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Scrapes, MetricsServerFreshness,
    ::testing::Values(Scrape{"Fresh", 9840, "GET", "/metrics", kAlice, std::nullopt, "200 OK",
                             "devices 1\npolls 7\n", true},
                      Scrape{"Stalled", 9841, "GET", "/metrics", kAlice, kStalled,
                             "503 Service Unavailable", kStalled + "\n", true},
                      Scrape{"StalledEndingInANewline", 9842, "GET", "/metrics", kAlice,
                             kStalled + "\n", "503 Service Unavailable", kStalled + "\n", true},
                      Scrape{"StalledHead", 9843, "HEAD", "/metrics", kAlice, kStalled,
                             "503 Service Unavailable", "", true},
                      Scrape{"StalledWithoutAPassword", 9844, "GET", "/metrics", "", kStalled,
                             "401 Unauthorized", "Unauthorized\n", false},
                      Scrape{"StalledWithAWrongPassword", 9845, "GET", "/metrics", kWrong, kStalled,
                             "401 Unauthorized", "Unauthorized\n", false},
                      Scrape{
                          "StalledLandingPage", 9846, "GET", "/", kAlice, kStalled, "200 OK",
                          "<!DOCTYPE html>\n"
                          "<html><head><meta charset=\"utf-8\"><title>korvat-scan</title></head>\n"
                          "<body><h1>korvat-scan</h1>\n"
                          "<p>The Mirovane Systems devices of this subnet, for Prometheus: "
                          "<a href=\"/metrics\">Metrics</a></p></body></html>\n",
                          false}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace korvat::web
