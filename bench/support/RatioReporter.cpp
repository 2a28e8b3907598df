#include "support/RatioReporter.h"

#include <algorithm>
#include <cstdio>

namespace korvat::bench {

namespace {
std::vector<Figure>& Figures() {
    static std::vector<Figure> figures;
    return figures;
}

std::string Format(double value, const std::string& unit) {
    char text[64];
    if (unit == "ms") {
        std::snprintf(text, sizeof text, "%.3f ms", value);
    } else {
        std::snprintf(text, sizeof text, "%.4g %s", value, unit.c_str());
    }
    return text;
}

std::string GoalText(const Figure& figure) {
    char text[32];
    switch (figure.goal) {
        case Figure::Goal::AtMost:
            std::snprintf(text, sizeof text, "at most %g", figure.bound);
            return text;
        case Figure::Goal::AtLeast:
            std::snprintf(text, sizeof text, "at least %g", figure.bound);
            return text;
        case Figure::Goal::None:
            break;
    }
    return "-";
}
}  // namespace

bool AddFigure(Figure figure) {
    Figures().push_back(std::move(figure));
    return true;
}

void RatioReporter::ReportRuns(const std::vector<Run>& runs) {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& run : runs) {
        if (run.run_type == Run::RT_Iteration && !run.error_occurred) {
            runs_[run.benchmark_name()].push_back(run);
        }
    }
}

bool RatioReporter::valueOf(const Measure& measure, double& value) const {
    const auto found = runs_.find(measure.benchmark);
    if (found == runs_.end()) return false;
    std::vector<double> values;
    for (const Run& run : found->second) {
        if (measure.counter.empty()) {
            // Times print in ms whatever unit the benchmark reported in.
            values.push_back(run.GetAdjustedRealTime() /
                             benchmark::GetTimeUnitMultiplier(run.time_unit) * 1e3);
        } else {
            const auto counter = run.counters.find(measure.counter);
            if (counter == run.counters.end()) return false;
            values.push_back(counter->second.value);
        }
    }
    std::sort(values.begin(), values.end());
    const std::size_t middle = values.size() / 2;
    value = values.size() % 2 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
    return true;
}

bool RatioReporter::printFigures(std::ostream& out) const {
    bool met = true;
    out << "\n| figure | measured | reference | ratio | goal |\n|---|---|---|---|---|\n";
    for (const Figure& figure : Figures()) {
        double subject = 0;
        double reference = 0;
        if (!valueOf(figure.subject, subject) || !valueOf(figure.reference, reference)) continue;
        const double ratio = reference != 0 ? subject / reference : 0;
        const bool missed = (figure.goal == Figure::Goal::AtMost && ratio > figure.bound) ||
                            (figure.goal == Figure::Goal::AtLeast && ratio < figure.bound);
        met = met && !missed;
        char ratio_text[32];
        std::snprintf(ratio_text, sizeof ratio_text, "%.2f", ratio);
        out << "| " << figure.title << " | " << Format(subject, figure.subject.unit) << " | "
            << Format(reference, figure.reference.unit) << " | " << ratio_text
            << (missed ? " (missed)" : "") << " | " << GoalText(figure) << " |\n";
    }
    return met;
}

}  // namespace korvat::bench
