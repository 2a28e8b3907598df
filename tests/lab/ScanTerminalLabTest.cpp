#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QProcess>
#include <QStandardPaths>
#include <QThread>

#include <functional>
#include <string>
#include <vector>

#include "support/Lab.h"

namespace korvat {
namespace {

using namespace std::chrono_literals;
using testing::Lab;

using Screen = std::vector<std::string>;

// A terminal of a given size in the lab's finder namespace: a tmux server of its own with one
// window running one command, read back as a person sees it.
class Terminal {
public:
    Terminal(Lab& lab, int width, int height, const QString& command)
        : socket_(QDir::temp().filePath(
              QString("korvat-tmux-%1-%2").arg(QCoreApplication::applicationPid()).arg(++count_))) {
        // tmux counts a character's cells by its locale, as korvat-scan does.
        const Lab::Run started = lab.runInFinder(
            "env",
            {"LANG=C.UTF-8", "tmux", "-S", socket_, "-f", "/dev/null", "new-session", "-d", "-s",
             "scan", "-x", QString::number(width), "-y", QString::number(height), command},
            20s);
        EXPECT_EQ(started.exitCode, 0) << started.errors;
    }
    Terminal(const Terminal&) = delete;
    Terminal& operator=(const Terminal&) = delete;
    ~Terminal() { tmux({"kill-server"}); }

    Screen screen() const {
        Screen lines;
        const std::string text = tmux({"capture-pane", "-p", "-t", "scan"});
        std::size_t from = 0;
        for (std::size_t end; (end = text.find('\n', from)) != std::string::npos; from = end + 1)
            lines.push_back(text.substr(from, end - from));
        return lines;
    }
    // Lines that went up out of the window.
    int scrolledAway() const {
        return std::stoi("0" + tmux({"display", "-p", "-t", "scan", "#{history_size}"}));
    }
    void resize(int width, int height) const {
        tmux({"resize-window", "-t", "scan", "-x", QString::number(width), "-y",
              QString::number(height)});
    }
    // Waits until the screen shows what `shows` looks for, and gives the screen then.
    Screen waitFor(const std::function<bool(const Screen&)>& shows,
                   std::chrono::milliseconds limit) const {
        const auto deadline = std::chrono::steady_clock::now() + limit;
        Screen lines = screen();
        while (!shows(lines) && std::chrono::steady_clock::now() < deadline) {
            QThread::msleep(50);
            lines = screen();
        }
        return lines;
    }

private:
    std::string tmux(QStringList arguments) const {
        arguments.prepend(socket_);
        arguments.prepend("-S");
        QProcess tmux;
        tmux.start("tmux", arguments);
        tmux.waitForFinished(10'000);
        return tmux.readAllStandardOutput().toStdString();
    }

    static inline int count_ = 0;
    QString socket_;
};

std::string Joined(const Screen& lines) {
    std::string text;
    for (const std::string& line : lines)
        text += line + "\n";
    return text;
}

std::string Device(int number) {
    char name[16];
    std::snprintf(name, sizeof name, "dev-%03d", number);
    return name;
}

const char* const kMoreRows = " more rows (all of them with --json or in a pipe)";

// In a terminal shorter than the table (120x24, 30 devices) the top line stays on the screen,
// redraw after redraw, and nothing piles up above it; a resize is drawn at once, not at the
// next refresh (the top line still names the same poll).
TEST(ScanOnATerminal, TheTopLineStaysOnAShortScreenAndAResizeRedrawsAtOnce) {
    KORVAT_SKIP_WITHOUT_LAB();
    if (QStandardPaths::findExecutable("tmux").isEmpty()) GTEST_SKIP() << "tmux is not installed";
    Lab lab;
    const std::string device = lab.deviceAddresses().front();
    QProcess& devices = lab.startInDevices(KORVAT_DEVICE, {"--devices", "30", "--duration", "90"});
    ASSERT_TRUE(Lab::WaitForOutput(devices, "listening", 10s));

    const Terminal terminal(lab, 120, 24, "exec env TERM=xterm-256color " KORVAT_SCAN);
    const std::string top = "korvat-scan  host " + lab.finderAddress() + "  broadcast " +
                            lab.broadcastAddress() + "  poll ";
    const auto drawn = [&](int poll, std::size_t height, int hidden) {
        return [=](const Screen& lines) {
            return lines.size() == height &&
                   lines.front().starts_with(top + std::to_string(poll)) &&
                   lines.back() == "... " + std::to_string(hidden) + kMoreRows;
        };
    };
    // Top line, blank line and header, 20 rows and a line for the other 10.
    Screen lines = terminal.waitFor(drawn(1, 24, 10), 20s);
    ASSERT_TRUE(drawn(1, 24, 10)(lines)) << Joined(lines);
    EXPECT_EQ(lines[1], "");
    EXPECT_TRUE(lines[2].starts_with("Remote/VPN IP  Local IP ")) << lines[2];
    for (int row = 1; row <= 20; ++row) {
        EXPECT_TRUE(lines[static_cast<std::size_t>(row) + 2].starts_with(device + " "));
        EXPECT_NE(lines[static_cast<std::size_t>(row) + 2].find("  " + Device(row) + "  "),
                  std::string::npos)
            << Joined(lines);
    }
    EXPECT_EQ(terminal.scrolledAway(), 0);

    // 12 lines: 8 rows and the line for the other 22.
    terminal.resize(80, 12);
    lines = terminal.waitFor(drawn(1, 12, 22), 5s);
    ASSERT_TRUE(drawn(1, 12, 22)(lines)) << Joined(lines);
    EXPECT_NE(lines[10].find("  " + Device(8) + "  "), std::string::npos) << Joined(lines);
    // Shrinking, tmux itself moves lines up out of the window; the refreshes add none.
    const int afterResize = terminal.scrolledAway();

    lines = terminal.waitFor(drawn(2, 12, 22), 20s);
    ASSERT_TRUE(drawn(2, 12, 22)(lines)) << Joined(lines);
    EXPECT_EQ(terminal.scrolledAway(), afterResize);
}

std::string Hex(const std::string& bytes) {
    return QByteArray::fromStdString(bytes).toHex().toStdString();
}

struct NamedDevice {
    std::string name;   // as the device sends it
    std::string shown;  // as the terminal shows it
    int cells;          // how wide it shows
};

// Names with wide, combining and invisible characters: on a terminal the columns after them
// still line up, a narrow terminal cuts the lines without wrapping them or splitting a
// character, and a locale without UTF-8 gets no byte from 0x80 up.
TEST(ScanOnATerminal, WideAndInvisibleCharactersKeepTheColumnsInLine) {
    KORVAT_SKIP_WITHOUT_LAB();
    if (QStandardPaths::findExecutable("tmux").isEmpty()) GTEST_SKIP() << "tmux is not installed";
    Lab lab;
    const std::string device = lab.deviceAddresses().front();
    const std::vector<NamedDevice> named = {
        {"\xe3\x82\xab\xe3\x83\xa1\xe3\x83\xa9-1", "\xe3\x82\xab\xe3\x83\xa1\xe3\x83\xa9-1", 8},
        {"cafe\xcc\x81", "cafe\xcc\x81", 4},
        {"\xf0\x9f\x93\xb7"
         "cam",
         "\xf0\x9f\x93\xb7"
         "cam",
         5},
        {"\xe2\x80\xae"
         "evil",
         "\\u202eevil", 10},
        {"a\xe2\x80\x8b"
         "b",
         "a\\u200bb", 8},
    };
    QStringList arguments = {"--duration", "90"};
    for (std::size_t i = 0; i < named.size(); ++i) {
        const std::string record =
            "MS1," + named[i].name + ",10.0.0.9,1.0,02:00:00:00:00:0" + std::to_string(i + 1);
        arguments << "--raw-hex" << QString::fromStdString(Hex(record));
    }
    QProcess& devices = lab.startInDevices(KORVAT_DEVICE, arguments);
    ASSERT_TRUE(Lab::WaitForOutput(devices, "listening", 10s));

    // In a pipe under LC_ALL=C: every byte from 0x80 up escaped, the text the same.
    const Lab::Run ascii = lab.runInFinder("env", {"LC_ALL=C", KORVAT_SCAN, "--once"}, 20s);
    EXPECT_EQ(ascii.exitCode, 0) << ascii.errors;
    for (const char byte : ascii.output) {
        EXPECT_LT(static_cast<unsigned char>(byte), 0x80) << ascii.output;
    }
    EXPECT_NE(ascii.output.find("\t\\xe3\\x82\\xab\\xe3\\x83\\xa1\\xe3\\x83\\xa9-1\t"),
              std::string::npos)
        << ascii.output;
    EXPECT_NE(ascii.output.find("\t\\xe2\\x80\\xaeevil\t"), std::string::npos) << ascii.output;

    const Terminal terminal(lab, 100, 24, "exec env TERM=xterm-256color " KORVAT_SCAN);
    const auto tableShown = [](const Screen& lines) {
        return lines.size() == 24 && lines[7].starts_with("10.") && lines[8].empty();
    };
    Screen lines = terminal.waitFor(tableShown, 20s);
    ASSERT_TRUE(tableShown(lines)) << Joined(lines);
    // The device's address, the Local IP, the name column (11 cells: its header), the MAC, the
    // version and the timeout, each column two cells after the one before.
    const std::string before = device + std::string(13 - device.size(), ' ') + "  10.0.0.9  ";
    EXPECT_EQ(lines[2],
              "Remote/VPN IP  Local IP  Device name  MAC address        Version  Timeout");
    for (std::size_t i = 0; i < named.size(); ++i) {
        const std::string row = before + named[i].shown +
                                std::string(static_cast<std::size_t>(11 - named[i].cells), ' ') +
                                "  02:00:00:00:00:0" + std::to_string(i + 1) + "  1.0" +
                                std::string(12, ' ') + "0";
        EXPECT_NE(std::find(lines.begin() + 3, lines.begin() + 8, row), lines.begin() + 8)
            << "no line\n"
            << row << "\nin\n"
            << Joined(lines);
    }

    // 30 columns: 5 cells for the names, where the third wide character does not fit.
    terminal.resize(30, 24);
    const auto cut = [&](const Screen& lines) {
        return lines.size() == 24 && lines[2] == "Remote/VPN IP  Local IP  Devic";
    };
    lines = terminal.waitFor(cut, 5s);
    ASSERT_TRUE(cut(lines)) << Joined(lines);
    for (std::size_t row = 3; row < 8; ++row)
        EXPECT_TRUE(lines[row].starts_with(before)) << Joined(lines);
    EXPECT_TRUE(lines[8].empty()) << Joined(lines);
    EXPECT_NE(std::find(lines.begin() + 3, lines.begin() + 8, before + "\xe3\x82\xab\xe3\x83\xa1"),
              lines.begin() + 8)
        << Joined(lines);
}

}  // namespace
}  // namespace korvat
