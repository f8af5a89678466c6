// The fleet page with a whole simulated fleet: how late the GUI thread runs while every
// row is updated each refresh cycle with the page on screen, how long a sort of all rows
// takes, and how long the filter takes to answer.
//   fleet_view_bench [--radios 1000] [--latency-ms 20] [--cycles 3] [--pin] [--hidden]
//                    [--plain] [--first-address 127.0.82.1] [--png FILE]
// --pin runs the simulator on CPU 0 and this process on CPU 1, as fleet_bench does;
// --hidden keeps the page off screen (the model and proxy still follow every update),
// to tell the painting's share from the model's.
#include <FleetFilter.h>
#include <FleetModel.h>
#include <FleetPanel.h>
#include <Manager.h>
#include <Save.h>
#include <Service.h>
#include <UpdatePayload.h>

#include "BenchFleet.h"
#include "LatenessProbe.h"
#include "ProcStatus.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QLineEdit>
#include <QLoggingCategory>
#include <QProcess>
#include <QRegularExpression>
#include <QTableView>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>

#include <sched.h>

#include <algorithm>
#include <cstdio>
#include <functional>

using namespace VelkorGUI;

namespace {

// Finds the longest single event the GUI thread handles.
class TimedApplication : public QApplication {
public:
    using QApplication::QApplication;
    // Times each event that is delivered on the GUI thread and keeps the longest one, named by the
    // receiver's class and the event's type number; events delivered on other threads pass
    // straight through untimed.
    bool notify(QObject *receiver, QEvent *event) override
    {
        // Only the GUI thread may touch longest and longestWhat, since they have no lock.
        if (QThread::currentThread() != thread())
            return QApplication::notify(receiver, event);
        QElapsedTimer t;
        t.start();
        const int type = event->type();
        // The class name is taken before dispatch, because the receiver can be destroyed by its
        // own event, as with a deferred delete.
        const QByteArray name = receiver->metaObject()->className();
        const bool result = QApplication::notify(receiver, event);
        const qint64 ns = t.nsecsElapsed();
        if (ns > longest) {
            longest = ns;
            longestWhat = name + " event " + QByteArray::number(type);
        }
        return result;
    }
    // Nanoseconds. main resets this to 0 before the refresh cycles, so the figure it prints covers
    // only those cycles.
    qint64 longest = 0;
    QByteArray longestWhat;
};

// Runs a nested event loop for ms milliseconds, so that queued updates, timers and paints are
// handled while the bench waits; a plain sleep would stall the GUI thread instead.
void idle(int ms)
{
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

struct Spread {
    double mean = 0, max = 0;
};

// Each value adds v/n to the mean, so {2, 4} gives 1 + 2 = 3, with max 4. An empty vector yields 0
// and 0. Because max starts at 0, only non-negative timings give a true max.
Spread spread(const std::vector<double> &values)
{
    Spread s;
    for (double v : values) {
        s.mean += v / double(values.size());
        s.max = std::max(s.max, v);
    }
    return s;
}

// A phase is "ok" only when the 99th-percentile lateness is at most 16 ms and the worst lateness
// is at most 50 ms; anything else prints OVER TARGET.
void report(const char *phase, const LatenessProbe &probe)
{
    const bool ok = probe.percentile(0.99) <= 16.0 && probe.max() <= 50.0;
    std::printf("%-28s ticks %6zu  lateness p50 %5.2f p99 %5.2f max %6.2f ms  %-11s  GUI busy between ticks p99 "
                "%5.2f max %6.2f ms\n",
                phase, probe.samples.size(), probe.percentile(0.5), probe.percentile(0.99), probe.max(),
                ok ? "ok" : "OVER TARGET", LatenessProbe::percentile(probe.cpuSamples, 0.99), probe.cpuMax());
}

} // namespace

int main(int argc, char **argv)
{
    // --pin is read from the raw argv ahead of the Qt argument loop, because the affinity must be
    // set before QApplication exists; the later loop ignores --pin.
    bool pinned = false;
    for (int i = 1; i < argc; ++i)
        pinned |= std::string(argv[i]) == "--pin";
    if (pinned) {
        // Before any thread starts: every thread of this process inherits CPU 1.
        cpu_set_t cpus;
        CPU_ZERO(&cpus);
        CPU_SET(1, &cpus);
        if (sched_setaffinity(0, sizeof cpus, &cpus) != 0)
            std::perror("sched_setaffinity");
    }
    // Without a platform chosen in the environment, the bench runs offscreen, so it needs no
    // display.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // Settings go to a temporary config directory, which is removed when profile goes out of scope
    // at the end of main.
    QTemporaryDir profile;
    qputenv("XDG_CONFIG_HOME", profile.path().toUtf8());
    TimedApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Quillmast"));
    QLoggingCategory::setFilterRules(QStringLiteral("velkor.*=false\nqt.svg=false"));
    // --plain: without the style sheet, to tell its share of the painting.
    if (QFile sheet(QStringLiteral(":/resources/main.qss"));
        !app.arguments().contains(QStringLiteral("--plain")) && sheet.open(QIODevice::ReadOnly))
        app.setStyleSheet(QString::fromUtf8(sheet.readAll()));

    // Each value is parsed with toInt, so a value that is not a number becomes 0.
    int radios = 1000, latency = 20, cycles = 3;
    bool hidden = false;
    QString firstAddress = QStringLiteral("127.0.82.1"), png;
    const QStringList args = app.arguments();
    for (qsizetype i = 1; i < args.size(); ++i) {
        // An option that needs a value but comes last is skipped. Arguments the loop does not
        // know, such as --pin and --plain, are ignored here.
        const bool value = i + 1 < args.size();
        if (args[i] == "--radios" && value)
            radios = args[++i].toInt();
        else if (args[i] == "--latency-ms" && value)
            latency = args[++i].toInt();
        else if (args[i] == "--cycles" && value)
            cycles = args[++i].toInt();
        else if (args[i] == "--first-address" && value)
            firstAddress = args[++i];
        else if (args[i] == "--png" && value)
            png = args[++i];
        else if (args[i] == "--hidden")
            hidden = true;
    }
    std::printf("fleet_view_bench: %d radios, %d ms per answer, %d refresh cycles, page %s%s\n", radios, latency,
                cycles, hidden ? "hidden" : "shown (1400x875)",
                pinned ? "; simulator pinned to CPU 0, this process to CPU 1" : "");

    QProcess sim;
    const QStringList hosts = startSimulator(sim, radios, latency, pinned, firstAddress);
    // Fewer hosts than requested radios ends the bench with exit code 2 before anything is saved.
    if (hosts.size() < radios) {
        std::fprintf(stderr, "radiosim gave %lld hosts\n", static_cast<long long>(hosts.size()));
        return 2;
    }
    {
        // The vector is sized up front and never grows, so the pointers collected in all stay
        // valid until the save. Both go out of scope when the block ends.
        std::vector<RadioInfo> stored(static_cast<std::size_t>(hosts.size()));
        QList<RadioInfo *> all;
        for (qsizetype i = 0; i < hosts.size(); ++i) {
            RadioInfo &info = stored[static_cast<std::size_t>(i)];
            info.host = hosts[i];
            info.username = info.password = QStringLiteral("admin");
            info.state = DeviceState::ACTIVE;
            info.name = QStringLiteral("Mast %1").arg(i);
            all.append(&info);
        }
        // Replaces the stored radios with one ACTIVE entry per host, each with admin credentials
        // and the name "Mast i".
        Save(QStringLiteral("/fleet-view-bench.ini")).replaceAllRadios(all);
    }

    // Reads the same settings file that was just written.
    Service service(nullptr, QStringLiteral("/fleet-view-bench.ini"));
    // What the library does on every successful connection outcome.
    QObject::connect(&service, &Service::radioInfoUpdated, &service,
                     [&](const QString &host, RequestType type, const QVariantResult &update) {
                         // Only a CONNECTION update that carries a value and reports SUCCESS
                         // starts the full refresh of that host. Failed or empty outcomes start
                         // nothing.
                         if (type == RequestType::CONNECTION && update &&
                             updatePayload<RequestType::CONNECTION>(*update) == Status::SUCCESS)
                             service.refreshAllRadioInfo(host, false);
                     });
    FleetPanel panel(&service);
    panel.resize(1350, 875);
    if (!hidden)
        panel.show();
    // Sorted by SNR, the column that changes most: every SNR change moves its row.
    panel.table()->sortByColumn(FleetModel::SnrColumn, Qt::AscendingOrder);
    // Lets the show, the layout and the first sort settle before any measurement begins.
    idle(100);

    long long rowUpdates = 0;
    // Counts dataChanged signals, not rows: one signal that covers a range of rows counts once.
    QObject::connect(panel.model(), &QAbstractItemModel::dataChanged, [&] { ++rowUpdates; });
    // A host that the manager does not know yet counts as unsettled, just like one with a request
    // still in flight.
    const auto settled = [&] {
        for (const QString &host : hosts)
            if (const auto info = service.radioManager()->getRadioInfo(host);
                !info || !(*info)->requestsInProgress.isEmpty())
                return false;
        return true;
    };
    // Needs at least radios rows, every row with stations, frequency and power filled in, and then
    // every host settled.
    const auto everythingKnown = [&] {
        if (panel.model()->rowCount() < radios)
            return false;
        for (int i = 0; i < panel.model()->rowCount(); ++i) {
            const FleetRow &row = panel.model()->row(i);
            if (!row.stations || !row.frequency || !row.powerDbm)
                return false;
        }
        return settled();
    };

    LatenessProbe probe;
    QElapsedTimer clock;
    probe.start();
    clock.start();
    service.loadSavedRadios();
    // On timeout the bench goes on; it only marks the cold start "(incomplete)".
    const bool complete = waitUntil(everythingKnown, 120000);
    probe.stop();
    std::printf("cold start %.1f s%s\n", double(clock.elapsed()) / 1000.0, complete ? "" : " (incomplete)");
    report("cold start", probe);

    // The counters, the CPU baseline and the probe restart here, so the cold start is left out of
    // the cycle figures.
    app.longest = 0;
    rowUpdates = 0;
    const double gui0 = threadCpuSeconds();
    probe.start();
    clock.restart();
    // settled is checked again after the 200 ms pause, so that work started during the pause is
    // waited for as well.
    for (int c = 0; c < cycles; ++c) {
        service.refreshActiveRadios();
        waitUntil(settled, 120000);
        idle(200);
        waitUntil(settled, 120000);
    }
    probe.stop();
    std::printf("refresh cycles: %.1f s each, %lld row updates in all, GUI-thread CPU %.2f s per cycle\n",
                double(clock.elapsed()) / 1000.0 / cycles, rowUpdates, (threadCpuSeconds() - gui0) / cycles);
    report("refresh cycles, page updating", probe);
    std::printf("longest GUI-thread event during the cycles: %.1f ms (%s)\n", double(app.longest) / 1e6,
                app.longestWhat.constData());

    // Sorting: every column, both ways; the sort alone (wall clock and GUI-thread CPU), then with the
    // table laid out and painted.
    std::vector<double> sortMs, sortCpuMs, sortPaintMs;
    QString slowest;
    double slowestMs = 0;
    // Every column is sorted both ways, giving 2 × ColumnCount samples per vector.
    for (int column = 0; column < FleetModel::ColumnCount; ++column) {
        for (Qt::SortOrder order : {Qt::AscendingOrder, Qt::DescendingOrder}) {
            QElapsedTimer t;
            t.start();
            const double cpu0 = threadCpuSeconds();
            panel.table()->sortByColumn(column, order);
            // Read before the repaint, so sortMs is the sort alone. sortPaintMs reads the same
            // timer after the repaint, so it includes the sort; when the page is hidden, the two
            // are nearly equal.
            const double sorted = double(t.nsecsElapsed()) / 1e6;
            sortCpuMs.push_back((threadCpuSeconds() - cpu0) * 1e3);
            if (!hidden)
                panel.table()->viewport()->repaint();
            sortMs.push_back(sorted);
            sortPaintMs.push_back(double(t.nsecsElapsed()) / 1e6);
            if (sorted > slowestMs) {
                slowestMs = sorted;
                // The slowest sort is named by its column's header text.
                slowest = panel.model()->headerData(column, Qt::Horizontal).toString();
            }
            // Lets queued events run between sorts, so that they are not counted in the next
            // sort's time.
            idle(5);
        }
    }
    const Spread sorts = spread(sortMs), sortsCpu = spread(sortCpuMs), sortsPainted = spread(sortPaintMs);
    std::printf("sort of %d rows (%d columns, both orders): mean %.2f max %.2f ms (slowest: %s), on the GUI thread's "
                "CPU mean %.2f max %.2f ms; with the repaint mean %.2f max %.2f ms\n",
                panel.model()->rowCount(), int(FleetModel::ColumnCount), sorts.mean, sorts.max, qPrintable(slowest),
                sortsCpu.mean, sortsCpu.max, sortsPainted.mean, sortsPainted.max);

    // The filter: as typed, a key at a time, then cleared; the answer alone, then with the repaint.
    std::vector<double> filterMs, filterCpuMs, filterPaintMs;
    // The time measured is whatever setText does before it returns; the repaint is then added on
    // the same timer, as with the sorts.
    const auto type = [&](const QString &text) {
        QElapsedTimer t;
        t.start();
        const double cpu0 = threadCpuSeconds();
        panel.filterField()->setText(text);
        filterMs.push_back(double(t.nsecsElapsed()) / 1e6);
        filterCpuMs.push_back((threadCpuSeconds() - cpu0) * 1e3);
        if (!hidden)
            panel.table()->viewport()->repaint();
        filterPaintMs.push_back(double(t.nsecsElapsed()) / 1e6);
        idle(2);
    };
    // Each text is typed one prefix at a time and then cleared: "QM-5800" gives 7 prefixes plus
    // the clear. The four texts give 7 + 9 + 7 + 13 = 36 prefixes and 4 clears, 40 samples in all.
    for (const QString &text : {QStringLiteral("QM-5800"), QStringLiteral("127.0.83."), QStringLiteral("Mast 99"),
                                QStringLiteral("no such radio")}) {
        for (qsizetype length = 1; length <= text.size(); ++length)
            type(text.left(length));
        type(QString());
    }
    const Spread filters = spread(filterMs), filtersCpu = spread(filterCpuMs), filtersPainted = spread(filterPaintMs);
    std::printf("filter, %zu keystrokes: mean %.2f max %.2f ms, on the GUI thread's CPU mean %.2f max %.2f ms; with "
                "the repaint mean %.2f max %.2f ms (one frame: 16.7 ms)\n",
                filterMs.size(), filters.mean, filters.max, filtersCpu.mean, filtersCpu.max, filtersPainted.mean,
                filtersPainted.max);

    // Captured after every measurement, so the picture shows the last sort, the last column
    // descending, with the filter cleared.
    if (!png.isEmpty())
        panel.grab().save(png);
    // Stops the simulator and waits up to 10 s for it to exit.
    sim.terminate();
    sim.waitForFinished(10000);
    return 0;
}
