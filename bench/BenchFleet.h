#pragma once

#include <QElapsedTimer>
#include <QEventLoop>
#include <QProcess>
#include <QRegularExpression>
#include <QStringList>
#include <QTimer>

#include <functional>

// What the benchmarks that run a simulated fleet next to the GUI share.

// Runs the event loop until `done` holds or `timeoutMs` passes; false on timeout.
inline bool waitUntil(const std::function<bool()> &done, int timeoutMs)
{
    QElapsedTimer clock;
    clock.start();
    while (!done()) {
        if (clock.elapsed() > timeoutMs)
            return false;
        QEventLoop loop;
        QTimer::singleShot(10, &loop, &QEventLoop::quit);
        loop.exec();
    }
    return true;
}

// Starts radiosim (RADIOSIM_PATH) with `radios` radios from `firstAddress` on kernel-chosen
// ports and returns their "ADDRESS:PORT" hosts; fewer when it did not start in time.
inline QStringList startSimulator(QProcess &sim, int radios, int latency, bool pinned, const QString &firstAddress)
{
    // Niced: the radios are other machines, not rivals of the GUI thread for this machine's cores.
    const QStringList arguments{
        "-n",         "19",     RADIOSIM_PATH, "--count",      QString::number(radios), "--first-address",
        firstAddress, "--port", "0",           "--latency-ms", QString::number(latency)};
    if (pinned) {
        sim.setProgram("taskset");
        sim.setArguments(QStringList{"-c", "0", "nice"} + arguments);
    } else {
        sim.setProgram("nice");
        sim.setArguments(arguments);
    }
    sim.start();
    if (!sim.waitForStarted(5000))
        return {};
    QStringList hosts;
    QByteArray output;
    QElapsedTimer wait;
    wait.start();
    const QRegularExpression pair(QStringLiteral("(127\\.\\d+\\.\\d+\\.\\d+:\\d+)"));
    while (hosts.size() < radios && wait.elapsed() < 60000) {
        sim.waitForReadyRead(1000);
        output += sim.readAllStandardOutput();
        hosts.clear();
        for (auto match = pair.globalMatch(QString::fromUtf8(output)); match.hasNext();)
            hosts << match.next().captured(1);
        hosts.removeDuplicates();
    }
    return hosts;
}
