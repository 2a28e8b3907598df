#include <gtest/gtest.h>

#include <QRegularExpression>

#include "support/OwnNetwork.h"

namespace korvat {
namespace {

QString RunIsolated(const QString& script) {
    QProcessEnvironment environment;
    environment.insert("QT_QPA_PLATFORM", "offscreen");
    environment.insert("KORVAT", KORVAT_PROGRAM);
    return testing::RunInOwnNetwork(script, environment);
}

// Waits until the first copy holds the port, so the second one meets it; a start under the
// sanitizers on a busy machine takes seconds.
const char* kStartFirstCopy = R"(
    "$KORVAT" 2>/dev/null & first=$!
    for i in $(seq 400); do ss -Hlun 'sport = :15192' | grep -q . && break; sleep 0.05; done
)";

// The one check of a second copy: it reports the bound port and ends with 1, and the first
// copy goes on and still closes with 0.
TEST(Program, ASecondCopyReportsTheBoundPortAndEndsWith1WhileTheFirstGoesOn) {
    const QString output = RunIsolated(QString(kStartFirstCopy) + R"(
        "$KORVAT" 2>&1; echo "second exit $?"
        sleep 0.5
        kill -0 $first && echo "first alive"
        kill -TERM $first; wait $first; echo "first exit $?"
    )");
    const QRegularExpression report(
        "^Exception BindError in module korvat at [0-9A-F]{16}\\.\n"
        "Could not bind socket\\. Address and port are already in use\\.\n"
        "second exit 1\n",
        QRegularExpression::MultilineOption);
    EXPECT_TRUE(report.match(output).hasMatch()) << output.toStdString();
    EXPECT_TRUE(output.contains("first alive\nfirst exit 0\n")) << output.toStdString();
}

TEST(Program, ClosingTheWindowEndsWith0WithinASecond) {
    const QString output = RunIsolated(QString(kStartFirstCopy) + R"(
        sleep 1.5
        start=$(date +%s%N)
        kill -TERM $first; wait $first; code=$?
        echo "exit $code after $(( ($(date +%s%N) - start) / 1000000 )) ms"
    )");
    const QRegularExpression closed("exit 0 after (\\d+) ms");
    const QRegularExpressionMatch match = closed.match(output);
    ASSERT_TRUE(match.hasMatch()) << output.toStdString();
    EXPECT_LT(match.captured(1).toInt(), 1000);
}

}  // namespace
}  // namespace korvat
