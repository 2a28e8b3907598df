#pragma once

#include <benchmark/benchmark.h>

#include <map>
#include <ostream>
#include <string>
#include <vector>

namespace korvat::bench {

// One side of a figure: a benchmark run by its full name, and either its real time per
// iteration (counter empty) or one of its counters.
struct Measure {
    std::string benchmark;
    std::string counter;
    std::string unit;  // how the value prints: "ms" for times, else shown after the value
};

// A figure is a ratio of two measures taken in the same run of the same process, so that the
// speed of the machine cancels out.
struct Figure {
    enum class Goal { None, AtMost, AtLeast };
    std::string title;
    Measure subject;
    Measure reference;
    Goal goal = Goal::None;
    double bound = 0;
};

// Declared by each benchmark file, at start-up.
bool AddFigure(Figure figure);

// Prints the runs as the console reporter does and keeps them, so that the figures can be
// printed as a table at the end. Repeated runs count by their median.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override;

    // Returns false when a figure missed its goal.
    bool printFigures(std::ostream& out) const;

private:
    bool valueOf(const Measure& measure, double& value) const;

    std::map<std::string, std::vector<Run>> runs_;
};

}  // namespace korvat::bench
