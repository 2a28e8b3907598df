#pragma once

#include <QProcess>
#include <QString>
#include <QStringList>

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace korvat::testing {

struct LabOptions {
    // Addresses of the devices namespace besides its first: .10, .11, ..., at most 244 (.253).
    int extraDeviceAddresses = 0;
    // What the finder's hosts file maps the host name to; empty: the finder's lab address.
    std::string hostNameAddress;
    // A second finder namespace on the same /24 (address .3), for two finders that watch the
    // same devices.
    bool secondFinder = false;
};

// Two network namespaces joined by one /24, built by tests/lab/lab.sh: the finder, where korvat
// or a test client runs, and the devices namespace, where korvat-device runs. The lab is torn
// down with the fixture, ending whatever still runs in it. Needs root.
class Lab {
public:
    // Empty when labs can be built here, else why not (for GTEST_SKIP). Probed once.
    static const std::string& Unavailable();

    // Throws std::runtime_error with lab.sh's complaint when the lab cannot be built.
    explicit Lab(LabOptions options = {});
    Lab(const Lab&) = delete;
    Lab& operator=(const Lab&) = delete;
    ~Lab();

    const std::string& name() const { return name_; }
    std::string finderAddress() const { return prefix_ + ".1"; }
    std::string secondFinderAddress() const { return prefix_ + ".3"; }
    // The first one is the devices namespace's primary address.
    std::vector<std::string> deviceAddresses() const;
    std::string broadcastAddress() const { return prefix_ + ".255"; }

    // Starts a program in one of the namespaces; the lab ends it at teardown at the latest.
    QProcess& startInFinder(const QString& program, const QStringList& arguments = {});
    QProcess& startInSecondFinder(const QString& program, const QStringList& arguments = {});
    QProcess& startInDevices(const QString& program, const QStringList& arguments = {});

    struct Run {
        bool finished = false;
        int exitCode = -1;
        std::string output;
        std::string errors;
    };
    // Runs a program to its end, killing it after the limit.
    Run runInFinder(const QString& program, const QStringList& arguments,
                    std::chrono::milliseconds limit);
    Run runInSecondFinder(const QString& program, const QStringList& arguments,
                          std::chrono::milliseconds limit);
    Run runInDevices(const QString& program, const QStringList& arguments,
                     std::chrono::milliseconds limit);

    // Waits until the process has written text to its standard output (or `channel`).
    static bool WaitForOutput(QProcess& process, std::string_view text,
                              std::chrono::milliseconds limit,
                              QProcess::ProcessChannel channel = QProcess::StandardOutput);

    static QString Script();

private:
    QProcess& start(const char* side, const QString& program, const QStringList& arguments);
    Run run(const char* side, const QString& program, const QStringList& arguments,
            std::chrono::milliseconds limit);

    std::string name_;
    std::string prefix_;
    int extraDeviceAddresses_;
    std::vector<std::unique_ptr<QProcess>> processes_;
};

}  // namespace korvat::testing

#define KORVAT_SKIP_WITHOUT_LAB()                                               \
    if (const std::string& unavailable = ::korvat::testing::Lab::Unavailable(); \
        !unavailable.empty())                                                   \
    GTEST_SKIP() << "no network lab here: " << unavailable
