#include <QApplication>

#include <benchmark/benchmark.h>

#include <iostream>

#include "support/RatioReporter.h"
#include "support/SealedNetwork.h"

// One main for every benchmark: a QApplication (offscreen unless told otherwise) so the refresh
// can be measured with a real view, then the figures as a table after the runs.
int main(int argc, char** argv) {
    // The ingest benchmark sends answers of its own; like the tests, no benchmark runs where they
    // could leave the machine.
    korvat::testing::RequireSealedNetwork(argv[0]);
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 2;
    korvat::bench::RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    const bool met = reporter.printFigures(std::cout);
    benchmark::Shutdown();
    // Missing a goal is news, not a failure of the run.
    (void)met;
    return 0;
}
