/*
 * Hands the script to bash under unshare and returns what it printed; after a minute it is killed,
 * and the output so far is returned.
 */
#include "support/OwnNetwork.h"

#include <QProcess>

namespace korvat::testing {

QString RunInOwnNetwork(const QString& script, const QProcessEnvironment& environment) {
    QProcess shell;
    shell.setProcessChannelMode(QProcess::MergedChannels);
    QProcessEnvironment combined = QProcessEnvironment::systemEnvironment();
    // Inserted second, so the caller's value replaces an inherited one.
    combined.insert(environment);
    shell.setProcessEnvironment(combined);
    shell.start("unshare", {"--net", "--", "bash", "-c", "ip link set lo up\n" + script});
    if (!shell.waitForFinished(60'000)) shell.kill();
    return QString::fromLocal8Bit(shell.readAll());
}

}  // namespace korvat::testing
