/*
 * Builds a test network by running a bash script, runs programs inside it and takes it down again.
 * The constructor picks a name and a subnet and runs the script's "up"; the name then selects this
 * lab in each later call, and the prefix yields its addresses. The start and run methods for each
 * side all end in start, which puts the script in front of the program and keeps the process in
 * processes_. The destructor ends those processes first and runs "down" last.
 */
#include "support/Lab.h"

#include <QDeadlineTimer>
#include <QFileInfo>

#include <unistd.h>

#include <stdexcept>

namespace korvat::testing {

namespace {

std::string Text(const QByteArray& bytes) {
    return bytes.toStdString();
}

// QProcess takes its limits as int, which holds about 24 days of milliseconds.
int Milliseconds(std::chrono::milliseconds duration) {
    return static_cast<int>(duration.count());
}

}  // namespace

QString Lab::Script() {
    // Named by the build: __FILE__ is a relative path when a compiler cache rewrites paths.
    return QStringLiteral(KORVAT_LAB_SCRIPT);
}

// The static is initialized by calling the lambda, so the script is checked on the first call and
// the answer kept for the rest of the process. An empty string means that labs work.
const std::string& Lab::Unavailable() {
    static const std::string reason = [] {
        if (!QFileInfo::exists(Script())) return "no " + Script().toStdString();
        QProcess check;
        check.start("bash", {Script(), "check"});
        // Also false when bash could not be started at all.
        if (!check.waitForFinished(30000)) return std::string("lab.sh check did not finish");
        // An exit code means something only after a normal exit, so the status is tested first.
        if (check.exitStatus() == QProcess::NormalExit && check.exitCode() == 0) {
            return std::string();
        }
        std::string why = Text(check.readAllStandardError().trimmed());
        // A check that failed without a word still needs a reason, since an empty one would read
        // as success.
        return why.empty() ? std::string("lab.sh check failed") : why;
    }();
    return reason;
}

Lab::Lab(LabOptions options) : extraDeviceAddresses_(options.extraDeviceAddresses) {
    // Unique per process and per lab, so labs of tests that run at once never meet.
    static int built = 0;
    const int serial = ++built;
    name_ = "korvat-lab-" + std::to_string(::getpid()) + "-" + std::to_string(serial);
    // Always from 1 to 250, which fits the third part of the address. Process 1234 with its first
    // lab gives (8638 + 1) % 250 + 1 = 140, so the prefix is 10.77.140. The factor 7 sets the
    // first labs of neighbouring process ids seven subnets apart.
    const int subnet = static_cast<int>((::getpid() * 7 + serial) % 250) + 1;
    prefix_ = "10.77." + std::to_string(subnet);

    QStringList arguments{Script(),
                          "up",
                          QString::fromStdString(name_),
                          "--subnet",
                          QString::number(subnet),
                          "--device-addresses",
                          QString::number(options.extraDeviceAddresses)};
    if (options.secondFinder) arguments << "--second-finder";
    if (!options.hostNameAddress.empty()) {
        arguments << "--host-name-address" << QString::fromStdString(options.hostNameAddress);
    }
    QProcess up;
    up.start("bash", arguments);
    const bool finished = up.waitForFinished(30000);
    if (!finished || up.exitStatus() != QProcess::NormalExit || up.exitCode() != 0) {
        const std::string why = Text(up.readAllStandardError().trimmed());
        // The destructor does not run for an object whose constructor throws, so what "up" had
        // already made is removed here.
        QProcess down;
        down.start("bash", {Script(), "down", QString::fromStdString(name_)});
        down.waitForFinished(30000);
        throw std::runtime_error("cannot build lab " + name_ + ": " + why);
    }
}

Lab::~Lab() {
    // The newest goes first. Each process gets two seconds to end by itself after terminate, then
    // is killed and waited for again, so that QProcess can collect it.
    for (auto it = processes_.rbegin(); it != processes_.rend(); ++it) {
        QProcess& process = **it;
        if (process.state() == QProcess::NotRunning) continue;
        process.terminate();
        if (!process.waitForFinished(2000)) {
            process.kill();
            process.waitForFinished(2000);
        }
    }
    // Ends what the processes left behind in the namespaces as well.
    QProcess down;
    down.start("bash", {Script(), "down", QString::fromStdString(name_)});
    down.waitForFinished(30000);
}

// With two extra addresses and prefix 10.77.140 this gives .2, .10 and .11; .1, .3 and .255 belong
// to the finders and the broadcast.
std::vector<std::string> Lab::deviceAddresses() const {
    std::vector<std::string> addresses{prefix_ + ".2"};
    for (int i = 0; i < extraDeviceAddresses_; ++i) {
        addresses.push_back(prefix_ + "." + std::to_string(10 + i));
    }
    return addresses;
}

QProcess& Lab::startInFinder(const QString& program, const QStringList& arguments) {
    return start("finder", program, arguments);
}

QProcess& Lab::startInSecondFinder(const QString& program, const QStringList& arguments) {
    return start("finder2", program, arguments);
}

QProcess& Lab::startInDevices(const QString& program, const QStringList& arguments) {
    return start("devices", program, arguments);
}

Lab::Run Lab::runInFinder(const QString& program, const QStringList& arguments,
                          std::chrono::milliseconds limit) {
    return run("finder", program, arguments, limit);
}

Lab::Run Lab::runInSecondFinder(const QString& program, const QStringList& arguments,
                                std::chrono::milliseconds limit) {
    return run("finder2", program, arguments, limit);
}

Lab::Run Lab::runInDevices(const QString& program, const QStringList& arguments,
                           std::chrono::milliseconds limit) {
    return run("devices", program, arguments, limit);
}

// Runs "bash SCRIPT SIDE NAME PROGRAM ARGUMENTS...". The wait covers the start of bash, not of the
// program behind it, so a caller that needs the program ready has to wait for its output. The list
// holds pointers, so the returned reference stays valid when later starts make the vector grow.
QProcess& Lab::start(const char* side, const QString& program, const QStringList& arguments) {
    auto process = std::make_unique<QProcess>();
    process->start("bash",
                   QStringList{Script(), side, QString::fromStdString(name_), program} + arguments);
    process->waitForStarted(10000);
    processes_.push_back(std::move(process));
    return *processes_.back();
}

Lab::Run Lab::run(const char* side, const QString& program, const QStringList& arguments,
                  std::chrono::milliseconds limit) {
    QProcess& process = start(side, program, arguments);
    Run result;
    result.finished = process.waitForFinished(Milliseconds(limit));
    if (!result.finished) {
        process.kill();
        process.waitForFinished(2000);
    }
    // -1 stands for a program that crashed or was killed at the limit; what it wrote until then is
    // still returned below.
    result.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    result.output = Text(process.readAllStandardOutput());
    result.errors = Text(process.readAllStandardError());
    return result;
}

bool Lab::WaitForOutput(QProcess& process, std::string_view text, std::chrono::milliseconds limit,
                        QProcess::ProcessChannel channel) {
    // peek, bytesAvailable and waitForReadyRead all work on the selected channel, and it stays
    // selected after the return.
    process.setReadChannel(channel);
    QDeadlineTimer deadline(limit);
    for (;;) {
        // peek leaves the output for whoever reads it later.
        if (Text(process.peek(process.bytesAvailable())).find(text) != std::string::npos) {
            return true;
        }
        // Tested after the search, so text that came just before the exit or the deadline still
        // counts.
        if (deadline.hasExpired() || process.state() == QProcess::NotRunning) return false;
        // The remaining time may have dropped to 0 since the test above; waiting at least 1 ms
        // leads to one more search before giving up.
        process.waitForReadyRead(static_cast<int>(std::max<qint64>(1, deadline.remainingTime())));
    }
}

}  // namespace korvat::testing
