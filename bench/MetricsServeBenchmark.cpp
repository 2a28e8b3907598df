#include <benchmark/benchmark.h>

#include <arpa/inet.h>
#include <malloc.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <stdexcept>
#include <string>
#include <vector>

#include "scan/MetricsText.h"
#include "support/RatioReporter.h"
#include "support/Seconds.h"
#include "web/MetricsServer.h"

namespace korvat::bench {
namespace {

constexpr std::uint16_t kPort = 9816;

// A refresh of 10,000 devices, as many series as the page serves.
scan::ScanReport TenThousandDevices() {
    scan::ScanReport report;
    report.time = std::chrono::system_clock::now();
    for (int i = 0; i < 10'000; ++i) {
        const std::string address =
            "10.1." + std::to_string(i / 250) + "." + std::to_string(i % 250 + 2);
        char mac[18];
        std::snprintf(mac, sizeof mac, "02:00:00:00:%02x:%02x", i / 256, i % 256);
        report.devices.push_back(
            {{address, address, "device-" + std::to_string(i), mac, "2.4.1"}, -(i % 5)});
    }
    return report;
}

int Connect(const char* source) {
    const int socket = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    ::inet_pton(AF_INET, source, &address.sin_addr);
    if (::bind(socket, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        throw std::runtime_error("cannot bind a client to " + std::string(source));
    }
    address.sin_port = htons(kPort);
    ::inet_pton(AF_INET, "127.0.0.1", &address.sin_addr);
    if (::connect(socket, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        throw std::runtime_error("cannot connect to the metrics server");
    }
    return socket;
}

// One keep-alive scrape: the request, then the answer read to its last byte (the headers up to
// the blank line, then Content-Length bytes). Returns the body's length.
std::size_t Scrape(int socket, const std::string& request, std::string& buffer) {
    if (::send(socket, request.data(), request.size(), 0) != static_cast<ssize_t>(request.size())) {
        throw std::runtime_error("cannot send a scrape");
    }
    buffer.clear();
    std::size_t headerEnd = std::string::npos;
    std::size_t length = 0;
    char chunk[65536];
    for (;;) {
        const ssize_t got = ::recv(socket, chunk, sizeof chunk, 0);
        if (got <= 0) throw std::runtime_error("the metrics server closed the connection");
        buffer.append(chunk, static_cast<std::size_t>(got));
        if (headerEnd == std::string::npos) {
            headerEnd = buffer.find("\r\n\r\n");
            if (headerEnd == std::string::npos) continue;
            const std::size_t field = buffer.find("Content-Length: ");
            length = std::stoul(buffer.substr(field + 16));
        }
        if (buffer.size() >= headerEnd + 4 + length) return length;
    }
}

// Scrapes of the 10,000-series page, served plain or gzip-compressed over one keep-alive
// connection on loopback, against formatting the page as the refresh does; the page's one
// compression at the refresh is timed apart.
void ServeMetricsPage(benchmark::State& state) {
    const bool gzip = state.range(0) == 1;
    const scan::ScanReport report = TenThousandDevices();
    web::MetricsServer server({}, [] { return scan::FormatCycleMetrics({12, 0, 0}, "0.1.0"); });
    server.listen("127.0.0.1", kPort);
    const int socket = Connect("127.0.0.1");
    const std::string request = std::string("GET /metrics HTTP/1.1\r\nHost: bench\r\n") +
                                (gzip ? "Accept-Encoding: gzip\r\n" : "") + "\r\n";
    std::string buffer;
    // The page is made anew for the first scrapes only: a refresh comes every 7.8 s, and a
    // scrape costs far less than making the page, which would stretch the run many times.
    constexpr int kPagesMade = 20;
    double formatted = 0, compressed = 0;
    int made = 0;
    std::size_t bytes = 0;
    for (auto _ : state) {
        if (made < kPagesMade) {
            Clock::time_point start = Clock::now();
            std::string page = scan::FormatDeviceMetrics(report);
            formatted += SecondsSince(start);
            start = Clock::now();
            server.publish(std::make_shared<const web::PageSnapshot>(std::move(page)));
            compressed += SecondsSince(start);
            ++made;
        }
        const Clock::time_point start = Clock::now();
        bytes = Scrape(socket, request, buffer);
        state.SetIterationTime(SecondsSince(start));
    }
    ::close(socket);
    state.counters["format_ms"] = formatted * 1e3 / made;
    state.counters["snapshot_ms"] = compressed * 1e3 / made;
    state.counters["body_bytes"] = static_cast<double>(bytes);
}

// Heap bytes in use, in every arena (the server's threads allocate in arenas of their own):
// what malloc has from the system, less its free chunks, plus its mapped blocks. Unlike the
// resident size, memory freed earlier and taken again counts too.
long long HeapBytesInUse() {
    char* text = nullptr;
    std::size_t size = 0;
    std::FILE* stream = ::open_memstream(&text, &size);
    ::malloc_info(0, stream);
    std::fclose(stream);
    const std::string info(text, size);
    std::free(text);
    const auto total = [&info](const std::string& tag) {
        const std::size_t at = info.rfind(tag);
        if (at == std::string::npos) return 0LL;
        const std::size_t value = info.find("size=\"", at) + 6;
        return std::stoll(info.substr(value));
    };
    return total("<system type=\"current\"") - total("<total type=\"fast\"") -
           total("<total type=\"rest\"") + total("<total type=\"mmap\"");
}

// What each open connection costs the server: 56 connections (seven client addresses, eight
// each, as many as one address may open) that have each sent 12 KiB of a request header that
// never ends, the worst a client can make it hold, against the memory the server allows one.
void MemoryPerConnection(benchmark::State& state) {
    const web::ServerLimits limits;
    for (auto _ : state) {
        web::MetricsServer server({}, [] { return std::string(); });
        server.listen("127.0.0.1", kPort);
        const long long before = HeapBytesInUse();
        std::vector<int> sockets;
        const std::string header =
            "GET /metrics HTTP/1.1\r\nHost: bench\r\nX-Long: " + std::string(12 * 1024, 'a');
        for (int address = 0; address < 7; ++address) {
            const std::string source = "127.0.1." + std::to_string(address + 1);
            for (unsigned k = 0; k < limits.connectionsPerAddress; ++k) {
                sockets.push_back(Connect(source.c_str()));
                ::send(sockets.back(), header.data(), header.size(), 0);
            }
        }
        // Let the server's threads take in what was sent.
        ::usleep(300'000);
        const long long after = HeapBytesInUse();
        // A connection the server has answered (431) or closed would hold nothing.
        int answered = 0;
        for (int socket : sockets) {
            char byte;
            answered += ::recv(socket, &byte, 1, MSG_PEEK | MSG_DONTWAIT) >= 0 ? 1 : 0;
            ::close(socket);
        }
        if (answered > 0) {
            state.SkipWithError((std::to_string(answered) + " connections were answered").c_str());
        }
        state.counters["bytes_per_connection"] =
            static_cast<double>(after - before) / static_cast<double>(sockets.size());
        state.counters["limit_bytes"] = static_cast<double>(limits.connectionMemory);
    }
}

const bool kRegistered = [] {
    // First, while the heap holds no freed pages that the connections could take unseen.
    benchmark::RegisterBenchmark("MemoryPerConnection", MemoryPerConnection)->Iterations(1);
    benchmark::RegisterBenchmark("ServeMetricsPage", ServeMetricsPage)
        ->Arg(0)
        ->Arg(1)
        ->UseManualTime()
        ->Unit(benchmark::kMillisecond);
    AddFigure(
        {"korvat-scan: a scrape of the metrics page (10,000 series) served plain, on "
         "loopback, vs formatting the page",
         {"ServeMetricsPage/0/manual_time", "", "ms"},
         {"ServeMetricsPage/0/manual_time", "format_ms", "ms"}});
    AddFigure(
        {"korvat-scan: a scrape of the metrics page (10,000 series) served gzip-compressed "
         "vs formatting the page",
         {"ServeMetricsPage/1/manual_time", "", "ms"},
         {"ServeMetricsPage/1/manual_time", "format_ms", "ms"}});
    AddFigure({"korvat-scan: compressing the metrics page once at the refresh vs formatting it",
               {"ServeMetricsPage/1/manual_time", "snapshot_ms", "ms"},
               {"ServeMetricsPage/1/manual_time", "format_ms", "ms"}});
    AddFigure(
        {"korvat-scan: heap bytes per open metrics connection holding a 12 KiB header vs "
         "the memory one connection may take",
         {"MemoryPerConnection/iterations:1", "bytes_per_connection", "bytes"},
         {"MemoryPerConnection/iterations:1", "limit_bytes", "bytes"}});
    return true;
}();

}  // namespace
}  // namespace korvat::bench
