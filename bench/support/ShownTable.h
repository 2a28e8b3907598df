#pragma once

#include "app/StringGridView.h"
#include "table/StringGridModel.h"

namespace korvat::bench {

// The device table as the window shows it: the model under a real view, shown and painted (on
// the offscreen platform in the benchmarks), with the header row written.
class ShownTable {
public:
    ShownTable();

    StringGridModel& model() { return model_; }

    // Lets the view take in the model's changes: layout and painting.
    static void Settle();

private:
    StringGridModel model_;
    StringGridView view_;
};

}  // namespace korvat::bench
