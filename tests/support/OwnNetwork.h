#pragma once

#include <QProcessEnvironment>
#include <QString>

namespace korvat::testing {

// Runs a bash script inside a network namespace of its own with loopback up, so a real program
// can hold port 15192 without meeting another test's copy. Gives standard output and error
// merged. `environment` is added to the test's own.
QString RunInOwnNetwork(const QString& script, const QProcessEnvironment& environment = {});

}  // namespace korvat::testing
