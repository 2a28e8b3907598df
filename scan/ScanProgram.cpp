#include "scan/ScanProgram.h"

#include <QCoreApplication>

#include <langinfo.h>
#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <clocale>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/Failure.h"
#include "base/HandlerGuard.h"
#include "base/TerminationSignals.h"
#include "scan/CycleCountCells.h"
#include "scan/MetricsText.h"
#include "scan/PollAddresses.h"
#include "scan/ReaderWatch.h"
#include "scan/ScanSession.h"
#include "scan/TerminalTable.h"
#include "web/MetricsServerProcess.h"
#include "web/OpenFileLimit.h"
#include "web/SharedMemory.h"
#include "web/WebConfig.h"

namespace korvat::scan {

namespace {

void Write(std::FILE* stream, std::string_view text) {
    std::fwrite(text.data(), 1, text.size(), stream);
    std::fflush(stream);
}

// Writes all of `text`, however many calls it takes, and says what became of it.
WriteResult WriteFully(int fd, std::string_view text) {
    while (!text.empty()) {
        const ssize_t written = ::write(fd, text.data(), text.size());
        if (written >= 0) {
            text.remove_prefix(static_cast<std::size_t>(written));
        } else if (errno == EAGAIN || errno == EWOULDBLOCK) {
            // Standard output may have come non-blocking from whoever started us.
            pollfd writable{fd, POLLOUT, 0};
            ::poll(&writable, 1, -1);
        } else if (errno == EPIPE) {
            return WriteResult::ReaderGone;
        } else if (errno != EINTR) {
            return WriteResult::Failed;
        }
    }
    return WriteResult::Written;
}

// Standard output, checked; any failure but a reader that has gone is said on standard error.
WriteResult WriteStandardOutput(std::string_view text) {
    const WriteResult result = WriteFully(STDOUT_FILENO, text);
    if (result == WriteResult::Failed) {
        Write(stderr, std::string("korvat-scan: cannot write to standard output: ") +
                          std::strerror(errno) + "\n");
    }
    return result;
}

// What the user's terminal takes, as the locale (LC_ALL, LC_CTYPE, LANG) says.
Charset CharsetOfLocale() {
    std::setlocale(LC_CTYPE, "");
    const std::string_view codeset = ::nl_langinfo(CODESET);
    return codeset == "UTF-8" ? Charset::Utf8 : Charset::Ascii;
}

}  // namespace

int RunScanProgram(int argc, char** argv) {
    // A reader that goes away ends the run with 0, as told by the write or the reader watch,
    // not by this signal's default death; ignored, it would go unnoticed.
    std::signal(SIGPIPE, SIG_IGN);
    ScanOptions options;
    try {
        options = ParseScanOptions(std::vector<std::string>(argv + 1, argv + argc));
    } catch (const ScanUsageError& failure) {
        Write(stderr, std::string("korvat-scan: ") + failure.what() + "\n" + kScanUsage);
        return 2;
    }
    if (options.help) {
        Write(stdout, kScanUsage);
        return 0;
    }
    if (options.version) {
        Write(stdout, "korvat-scan " KORVAT_VERSION "\n");
        return 0;
    }

    // The whole file is read and checked before anything starts: a bad one changes nothing.
    web::WebConfig webConfig;
    std::vector<web::FileStamp> webConfigRead;
    if (!options.webConfigFile.empty()) {
        try {
            webConfig = web::LoadWebConfig(options.webConfigFile, &webConfigRead);
        } catch (const web::WebConfigError& failure) {
            Write(stderr, std::string("korvat-scan: ") + failure.what() + "\n");
            return 2;
        }
    }

    // The metrics server serves from a process of its own, forked here while this is the only
    // thread: the poll cycle shares nothing with it but the counts, in memory both processes
    // share, and each refresh's page, handed over whole.
    std::unique_ptr<web::SharedMemory<CycleCountCells>> counts;
    std::optional<web::MetricsServerProcess> metrics;
    if (options.metrics) {
        // Its slots are bounded by the open files it may have; most hosts allow far more than
        // systemd's default soft limit of 1,024.
        web::RaiseOpenFileLimit();
        try {
            counts = std::make_unique<web::SharedMemory<CycleCountCells>>();
            // Certificates are renewed and passwords change while the agent runs: the server's
            // process reads the web configuration again when its files change and on SIGHUP.
            std::optional<web::MetricsServerProcess::ConfigFiles> files;
            if (!options.webConfigFile.empty()) {
                files = web::MetricsServerProcess::ConfigFiles{
                    options.webConfigFile, std::move(webConfigRead),
                    [](const std::string& message) {
                        // One write, so that its line never mixes with the program's own.
                        const std::string line = "korvat-scan: " + message + "\n";
                        [[maybe_unused]] const ssize_t written =
                            ::write(STDERR_FILENO, line.data(), line.size());
                    }};
            }
            metrics.emplace(
                std::move(webConfig),
                [cells = &**counts] { return FormatCycleMetrics(cells->load(), KORVAT_VERSION); },
                web::ServerLimits{}, std::move(files));
        } catch (const web::ServeError& failure) {
            Write(stderr, std::string("korvat-scan: ") + failure.what() + "\n");
            return 1;
        }
    }

    const Charset charset = CharsetOfLocale();
    QCoreApplication application(argc, argv);
    QCoreApplication::setApplicationName("korvat-scan");
    SetFailureReporter(
        [](const std::string& message) { Write(stderr, "korvat-scan: " + message + "\n"); });
    try {
        // The host name is looked up once, here; every poll after reads only the interfaces.
        const auto ownName =
            options.interfaceNames.empty() ? LookUpOwnName() : std::optional<std::uint32_t>();
        Scanner scanner([addresses = PollAddresses(options.interfaceNames, ownName)]() mutable {
            return addresses.next();
        });
        const bool toTerminal = ::isatty(STDOUT_FILENO) == 1;
        const bool drawsTable = toTerminal && !options.json;
        std::string lastTable;
        ScanSession session(options, scanner,
                            {ChooseFormat(options, toTerminal, charset),
                             [&](std::string_view text) {
                                 if (drawsTable) lastTable = text;
                                 return WriteStandardOutput(text);
                             },
                             [](std::string_view text) { Write(stderr, text); }, drawsTable},
                            [](int exitCode) { QCoreApplication::exit(exitCode); });
        // The refresh's series are made once per refresh and handed over whole; a scrape adds
        // only the counts.
        if (metrics) {
            scanner.keepCountsIn(**counts);
            scanner.onRefresh([&metrics](const ScanReport& report) {
                metrics->publish(FormatDeviceMetrics(report));
            });
        }
        const auto stop = [&scanner] {
            scanner.stop();
            QCoreApplication::exit(0);
        };
        // SIGHUP ends a run in a terminal that hangs up; given a web configuration, it reads that
        // again instead, as daemons do (and nothing, without --metrics), so that the service's
        // reload never stops it.
        std::unique_ptr<SignalsOnEventLoop> stopSignals;
        std::unique_ptr<SignalsOnEventLoop> hangUps;
        if (!options.webConfigFile.empty()) {
            stopSignals = std::make_unique<SignalsOnEventLoop>(
                std::initializer_list<int>{SIGTERM, SIGINT}, stop);
            hangUps = std::make_unique<SignalsOnEventLoop>(std::initializer_list<int>{SIGHUP},
                                                           [&metrics] {
                                                               if (metrics) metrics->reload();
                                                           });
        } else {
            stopSignals = std::make_unique<TerminationSignals>(stop);
        }
        ReaderWatch readerWatch(STDOUT_FILENO, [&session] { session.readerGone(); });
        // A resized terminal gets its table again at once, at the size it has by now.
        std::unique_ptr<SignalsOnEventLoop> resizes;
        if (drawsTable) {
            resizes = std::make_unique<SignalsOnEventLoop>(std::initializer_list<int>{SIGWINCH},
                                                           [&session] { session.redraw(); });
        }
        scanner.start();
        std::unique_ptr<ReaderWatch> serverWatch;
        if (metrics) {
            try {
                metrics->listen(options.metrics->host, options.metrics->port);
            } catch (const web::ServeError& failure) {
                throw Failure(failure.what());
            }
            // An agent whose server has gone ends, so that its service manager starts it again.
            serverWatch = std::make_unique<ReaderWatch>(metrics->descriptor(), [&scanner] {
                Write(stderr, "korvat-scan: the metrics server has stopped\n");
                scanner.stop();
                QCoreApplication::exit(1);
            });
        }
        const int exitCode = application.exec();
        if (drawsTable) WriteFully(STDOUT_FILENO, AfterLastTable(lastTable));
        return exitCode;
    } catch (const Failure& failure) {
        Write(stderr, std::string("korvat-scan: ") + failure.what() + "\n");
        return 1;
    }
}

}  // namespace korvat::scan
