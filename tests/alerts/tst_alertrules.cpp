// Alert rules against a fake clock: thresholds, durations, hysteresis, flapping,
// recovery, and alerts closed by a removed radio or a rule switched off.
#include <AlertEvaluator.h>
#include <AlertRules.h>
#include <SettingsFile.h>
#include <UpdatePayload.h>

#include <QCoreApplication>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include <TemporaryProfile.h>

using namespace VelkorGUI;
using namespace std::chrono_literals;

// Lets AlertRule serve as a QTest data column and be read back by QFETCH.
Q_DECLARE_METATYPE(VelkorGUI::AlertRule)

namespace {

// Every reading in the table tests goes to this one host, and the change handler checks that each
// change names it.
const QString kHost = QStringLiteral("10.0.0.7");

// Seconds that pass, and a wall clock that may be set back or ahead on top of them.
struct FakeClock {
    // A fixed UTC start keeps every wall time reproducible across runs.
    QDateTime start = QDateTime(QDate(2026, 3, 1), QTime(12, 0), Qt::UTC);
    qint64 seconds = 0;
    qint64 wallShift = 0;
    // Wall time is start plus both offsets, e.g. seconds 90 with wallShift -3600 gives 11:01:30.
    QDateTime wall() const { return start.addSecs(seconds + wallShift); }
    // The lambdas capture this, so the FakeClock must outlive the evaluator; each test declares it
    // first so it is destroyed last.
    AlertEvaluator::Clock clock()
    {
        return [this] { return wall(); };
    }
    AlertEvaluator::ElapsedClock elapsed()
    {
        // Elapsed time is reported in milliseconds and ignores wallShift, which is how the J steps
        // move the wall clock without moving the durations.
        return [this] { return seconds * 1000; };
    }
};

// Enables only the named rule, gives all three rules the same duration and uses level both as the
// SNR threshold and as the station minimum; AlertRule(-1) matches none and so switches all of them
// off.
AlertRules rulesWith(AlertRule rule, std::chrono::seconds duration, int level)
{
    AlertRules rules;
    rules.weakSignalEnabled = rule == AlertRule::WeakSignal;
    rules.unreachableEnabled = rule == AlertRule::Unreachable;
    rules.fewStationsEnabled = rule == AlertRule::FewStations;
    rules.weakSignalFor = rules.unreachableFor = rules.fewStationsFor = duration;
    rules.weakSignalBelowDb = level;
    rules.stationsAtLeast = level;
    return rules;
}

QString kindName(AlertChangeKind kind)
{
    switch (kind) {
    case AlertChangeKind::Problem:
        return QStringLiteral("PROBLEM");
    case AlertChangeKind::Recovery:
        return QStringLiteral("RECOVERY");
    case AlertChangeKind::Closed:
        return QStringLiteral("CLOSED");
    }
    return {};
}

// Only signal and noise are set; the weak-signal reading is their difference, e.g. -88 over -95 is
// 7 dB.
Velkor::Association station(int signal, int noise)
{
    Velkor::Association a;
    a.signal = signal;
    a.noise = noise;
    return a;
}

// Static members are needed because qInstallMessageHandler takes a plain function, not a closure;
// only lines in the alerts category are kept.
struct CapturedLog {
    static inline QStringList lines;
    static void handler(QtMsgType, const QMessageLogContext &context, const QString &message)
    {
        if (QByteArray(context.category) == "velkor.gui.alerts")
            lines.append(message);
    }
};

} // namespace

class AlertRulesTest : public QObject {
    Q_OBJECT

private slots:
    void stateChanges_data();
    void stateChanges();
    void backendUpdatesFeedTheRules();
    void passiveOrRemovedRadioClosesItsAlerts();
    void logLinesQuoteTheRadiosText();
    void rulesRoundTripThroughTheSettingsFile();
    void oldOrDamagedFileLoadsDefaults();
};

// Steps are "seconds:reading"; a reading is the SNR in dB, 1/0 for answers/no answer,
// or the station count; "X" removes the radio, "off"/"on" switch the rule; "J+S"/"J-S"
// set the wall clock S seconds ahead or back (no time passes).
void AlertRulesTest::stateChanges_data()
{
    QTest::addColumn<AlertRule>("rule");
    QTest::addColumn<int>("durationS");
    QTest::addColumn<int>("level");
    QTest::addColumn<QString>("steps");
    QTest::addColumn<QString>("expected");

    const auto weak = AlertRule::WeakSignal;
    // Weak from 0 with a 60 s duration opens at 60, and later weak readings report nothing more.
    QTest::newRow("weak for the duration") << weak << 60 << 10 << "0:5 15:5 30:5 45:5 60:5 75:5" << "60:PROBLEM";
    // The 12 dB reading at 30 resets the count; weak again from 45, the last reading at 90 is only
    // 45 s later.
    QTest::newRow("weak, not long enough") << weak << 60 << 10 << "0:5 15:5 30:12 45:5 60:5 90:5" << "";
    // The threshold is strict: 10 dB against a threshold of 10 never opens, even with no duration.
    QTest::newRow("at the threshold is not weak") << weak << 0 << 10 << "0:10 60:10 120:10" << "";
    // 12 dB is above the threshold of 10 but under 13, the level needed to recover, so the alert
    // stays open.
    QTest::newRow("within the hysteresis stays open") << weak << 60 << 10 << "0:5 60:5 75:12 135:12 300:12"
                                                      << "60:PROBLEM";
    // 13 dB from 75 is held for the full 60 s, so recovery comes at 135.
    QTest::newRow("recovers 3 dB above") << weak << 60 << 10 << "0:5 60:5 75:13 120:13 135:13"
                                         << "60:PROBLEM 135:RECOVERY";
    // The weak reading at 120 restarts the recovery count; 13 dB from 135 recovers at 195.
    QTest::newRow("recovery interrupted starts over") << weak << 60 << 10 << "0:5 60:5 75:13 120:5 135:13 180:13 195:13"
                                                      << "60:PROBLEM 195:RECOVERY";
    // No weak stretch lasts the 60 s duration, so nothing opens at all.
    QTest::newRow("flapping every cycle stays quiet")
        << weak << 60 << 10 << "0:5 15:20 30:5 45:20 60:5 75:20 90:5 105:20 120:5 135:20 150:5" << "";
    QTest::newRow("flapping with no duration reports each change")
        << weak << 0 << 10 << "0:5 15:20 30:5 45:20" << "0:PROBLEM 15:RECOVERY 30:PROBLEM 45:RECOVERY";
    // With threshold -5, -6 opens; recovery needs -2 (three above), so -3 keeps it open and -2
    // closes it.
    QTest::newRow("negative threshold") << weak << 0 << -5 << "0:-4 15:-6 30:-3 45:-2" << "15:PROBLEM 45:RECOVERY";

    const auto reach = AlertRule::Unreachable;
    // Silent from 0 for 120 s opens at 120; answering from 135 recovers at 255.
    QTest::newRow("unreachable and back") << reach << 120 << 0 << "0:0 60:0 120:0 135:1 200:1 255:1"
                                          << "120:PROBLEM 255:RECOVERY";
    // The answer at 90 resets the count; silent again from 120, it opens at 240.
    QTest::newRow("one answer resets the count") << reach << 120 << 0 << "0:0 60:0 90:1 120:0 200:0 240:0"
                                                 << "240:PROBLEM";
    // Durations run on the elapsed clock, so a wall clock set back an hour neither delays nor
    // hastens the alert.
    QTest::newRow("clock set back an hour: opens on time") << reach << 120 << 0 << "0:0 60:0 J-3600 90:0 120:0 135:0"
                                                           << "120:PROBLEM";
    QTest::newRow("clock set ahead an hour: not early") << reach << 120 << 0 << "0:0 J+3600 15:0 60:0 105:0 120:0"
                                                        << "120:PROBLEM";
    QTest::newRow("clock set ahead while recovering") << reach << 120 << 0 << "0:0 120:0 135:1 J+3600 150:1 240:1 255:1"
                                                      << "120:PROBLEM 255:RECOVERY";

    const auto few = AlertRule::FewStations;
    // With a minimum of one, zero stations from 15 opens 300 s later at 315.
    QTest::newRow("no station left") << few << 300 << 1 << "0:2 15:0 75:0 300:0 315:0" << "315:PROBLEM";
    // Here reaching the minimum again (3) is enough to recover, with no margin above it.
    QTest::newRow("below a minimum of three") << few << 0 << 3 << "0:3 15:2 30:3 45:4" << "15:PROBLEM 30:RECOVERY";

    // Removal closes the alert; readings afterwards start fresh, so the count from 80 opens at
    // 140.
    QTest::newRow("radio removed while open") << weak << 60 << 10 << "0:5 60:5 70:X 80:5 120:5 140:5"
                                              << "60:PROBLEM 70:CLOSED 140:PROBLEM";
    // Once the rule is off, later silent readings are ignored.
    QTest::newRow("rule switched off while open") << reach << 60 << 0 << "0:0 60:0 70:off 80:0 200:0"
                                                  << "60:PROBLEM 70:CLOSED";
    // Switching off and on discards the count begun at 0; silent from 70, it opens at 130.
    QTest::newRow("rule switched on again starts fresh") << reach << 60 << 0 << "0:0 50:0 55:off 56:on 70:0 100:0 130:0"
                                                         << "130:PROBLEM";
}

void AlertRulesTest::stateChanges()
{
    QFETCH(AlertRule, rule);
    QFETCH(int, durationS);
    QFETCH(int, level);
    QFETCH(QString, steps);
    QFETCH(QString, expected);

    FakeClock time;
    const AlertRules rules = rulesWith(rule, std::chrono::seconds(durationS), level);
    AlertEvaluator evaluator(rules, time.clock());
    evaluator.setElapsedClock(time.elapsed());
    QStringList seen;
    // Each change is recorded as "seconds:KIND" against the fake elapsed seconds, matching the
    // expected column.
    connect(&evaluator, &AlertEvaluator::changed, this, [&](const AlertChange &change) {
        QCOMPARE(change.host, kHost);
        QCOMPARE(change.rule, rule);
        QCOMPARE(change.at, time.wall()); // shown in wall time
        seen.append(QStringLiteral("%1:%2").arg(time.seconds).arg(kindName(change.kind)));
    });

    for (const QString &step : steps.split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
        if (step.startsWith(QLatin1Char('J'))) {
            // A J step only moves the wall clock; no reading is made and seconds stay as they
            // were.
            time.wallShift += step.mid(1).toInt();
            continue;
        }
        const QStringList parts = step.split(QLatin1Char(':'));
        time.seconds = parts[0].toInt();
        const QString reading = parts[1];
        if (reading == QLatin1String("X")) {
            evaluator.onRadioRemoved(kHost, VoidResult());
        } else if (reading == QLatin1String("off")) {
            // AlertRule(-1) turns every rule off while keeping the same duration and level.
            evaluator.setRules(rulesWith(AlertRule(-1), rules.weakSignalFor, level));
        } else if (reading == QLatin1String("on")) {
            evaluator.setRules(rules);
        } else if (rule == AlertRule::WeakSignal) {
            evaluator.observeWeakestSnr(kHost, reading.toInt());
        } else if (rule == AlertRule::Unreachable) {
            evaluator.observeReachable(kHost, reading == QLatin1String("1"));
        } else {
            evaluator.observeStations(kHost, reading.toInt());
        }
    }
    QCOMPARE(seen.join(QLatin1Char(' ')), expected);
    // Only one host and one rule are active, so the alert is open at the end exactly when the last
    // recorded change opened it, and openCount is then 1.
    const bool openAtEnd = !seen.isEmpty() && seen.last().endsWith(QLatin1String("PROBLEM"));
    QCOMPARE(evaluator.isOpen(kHost, rule), openAtEnd);
    QCOMPARE(evaluator.openCount(), openAtEnd ? 1 : 0);
}

void AlertRulesTest::backendUpdatesFeedTheRules()
{
    FakeClock time;
    AlertRules rules;
    // Default rules, all three enabled, with zero durations so that each reading takes effect at
    // once.
    rules.weakSignalFor = rules.unreachableFor = rules.fewStationsFor = 0s;
    AlertEvaluator evaluator(rules, time.clock());
    evaluator.setElapsedClock(time.elapsed());
    QSignalSpy changes(&evaluator, &AlertEvaluator::changed);
    QSignalSpy counts(&evaluator, &AlertEvaluator::openCountChanged);

    // The weakest of the stations counts, not the first.
    const std::vector<Velkor::Association> stations{station(-60, -95), station(-88, -95)};
    // SNRs are 35 dB and 7 dB; the 7 dB station is the one reported.
    evaluator.onRadioInfoUpdated(kHost, RequestType::ASSOCIATION_GET,
                                 makeUpdatePayload<RequestType::ASSOCIATION_GET>(stations));
    QVERIFY(evaluator.isOpen(kHost, AlertRule::WeakSignal));
    QCOMPARE(changes.last().at(0).value<AlertChange>().value, QStringLiteral("7 dB"));

    evaluator.onRadioInfoUpdated(kHost, RequestType::ASSOCIATION_GET,
                                 makeUpdatePayload<RequestType::ASSOCIATION_GET>(std::vector<Velkor::Association>{}));
    QVERIFY(evaluator.isOpen(kHost, AlertRule::FewStations));
    // No station is no SNR reading: the weak-signal alert neither recovers nor closes.
    QVERIFY(evaluator.isOpen(kHost, AlertRule::WeakSignal));

    evaluator.onRadioInfoUpdated(kHost, RequestType::CONNECTION,
                                 QVariantResult(std::unexpected(Velkor::Error{Velkor::ErrorKind::Network, 7, "refused"})));
    QVERIFY(evaluator.isOpen(kHost, AlertRule::Unreachable));
    QCOMPARE(changes.last().at(0).value<AlertChange>().value, QStringLiteral("refused"));
    QCOMPARE(evaluator.openCount(), 3);
    QCOMPARE(counts.last().at(0).toInt(), 3);

    evaluator.onRadioInfoUpdated(kHost, RequestType::CONNECTION, makeUpdatePayload<RequestType::CONNECTION>(Status::SUCCESS));
    QVERIFY(!evaluator.isOpen(kHost, AlertRule::Unreachable));
    // Failed reads and other request types are no readings.
    evaluator.onRadioInfoUpdated(kHost, RequestType::ASSOCIATION_GET,
                                 QVariantResult(std::unexpected(Velkor::Error{Velkor::ErrorKind::Timeout, 0, "slow"})));
    evaluator.onRadioInfoUpdated(kHost, RequestType::MCS_GET, makeUpdatePayload<RequestType::MCS_GET>(3));
    // Changes so far: three openings and one recovery; weak signal and few stations stay open,
    // hence 2.
    QCOMPARE(evaluator.openCount(), 2);
    QCOMPARE(changes.size(), 4);
}

void AlertRulesTest::passiveOrRemovedRadioClosesItsAlerts()
{
    FakeClock time;
    AlertRules rules;
    rules.unreachableFor = 0s;
    AlertEvaluator evaluator(rules, time.clock());
    evaluator.setElapsedClock(time.elapsed());
    // Two hosts each open one Unreachable alert.
    evaluator.observeReachable(QStringLiteral("10.0.0.1"), false);
    evaluator.observeReachable(QStringLiteral("10.0.0.2"), false);
    QCOMPARE(evaluator.openCount(), 2);
    QSignalSpy changes(&evaluator, &AlertEvaluator::changed);

    // Setting a radio passive closes its alerts with the reason "radio passive".
    evaluator.onRadioInfoUpdated(QStringLiteral("10.0.0.1"), RequestType::STATE_SET,
                                 makeUpdatePayload<RequestType::STATE_SET>(DeviceState::PASSIVE));
    // A failed removal leaves the radio watched.
    evaluator.onRadioRemoved(QStringLiteral("10.0.0.2"),
                             VoidResult(std::unexpected(Velkor::Error{Velkor::ErrorKind::Internal, -1, "no"})));
    QCOMPARE(evaluator.openCount(), 1);
    // Only the successful removal closes the second host's alert, so the failed call above emits
    // nothing.
    evaluator.onRadioRemoved(QStringLiteral("10.0.0.2"), VoidResult());
    QCOMPARE(evaluator.openCount(), 0);
    QCOMPARE(changes.size(), 2);
    const auto closed = changes.at(1).at(0).value<AlertChange>();
    QCOMPARE(closed.kind, AlertChangeKind::Closed);
    QCOMPARE(closed.reason, QStringLiteral("radio removed"));
    QCOMPARE(changes.at(0).at(0).value<AlertChange>().reason, QStringLiteral("radio passive"));
}

void AlertRulesTest::logLinesQuoteTheRadiosText()
{
    FakeClock time;
    AlertRules rules;
    rules.unreachableFor = 0s;
    AlertEvaluator evaluator(rules, time.clock());
    evaluator.setElapsedClock(time.elapsed());
    CapturedLog::lines.clear();
    // The previous handler is put back right after the two readings, so later tests log as usual.
    const QtMessageHandler previous = qInstallMessageHandler(&CapturedLog::handler);
    // The reason contains a newline and quotes; the checks below show it is escaped so that it
    // cannot start a log line of its own or end the quoted field early.
    evaluator.observeReachable(kHost, false, QStringLiteral("bad\nRECOVERY \"10.0.0.7\""));
    evaluator.observeReachable(kHost, true);
    qInstallMessageHandler(previous);

    QCOMPARE(CapturedLog::lines.size(), 2);
    const QString problem = CapturedLog::lines.at(0);
    QVERIFY2(problem.startsWith(QLatin1String("PROBLEM \"10.0.0.7\" \"unreachable\" ")), qPrintable(problem));
    QVERIFY2(!problem.contains(QLatin1Char('\n')), qPrintable(problem));
    // Quotes inside the reason appear escaped as backslash-quote.
    QVERIFY2(problem.contains(QLatin1String("\\\"10.0.0.7\\\"")), qPrintable(problem));
    QCOMPARE(CapturedLog::lines.at(1), QStringLiteral("RECOVERY \"10.0.0.7\" \"unreachable\" \"answers\""));
}

void AlertRulesTest::rulesRoundTripThroughTheSettingsFile()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("Quilm.ini"));
    AlertRules rules;
    rules.weakSignalEnabled = false;
    rules.weakSignalBelowDb = -3;
    rules.unreachableFor = 45s;
    rules.stationsAtLeast = 4;
    rules.fewStationsFor = 0s;
    {
        auto file = SettingsFile::open(path);
        saveAlertRules(*file, rules);
    }
    auto file = SettingsFile::open(path);
    QCOMPARE(loadAlertRules(*file), rules);
}

void AlertRulesTest::oldOrDamagedFileLoadsDefaults()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("Quilm.ini"));
    {
        QFile old(path);
        QVERIFY(old.open(QIODevice::WriteOnly));
        // Unreadable values fall back to defaults, while out-of-range ones are clamped: -4
        // stations becomes 1 and 99999999 seconds becomes 24 hours.
        old.write("[User]\nusername=ann\n\n[Alerts]\nunreachableSeconds=soon\nstationsAtLeast=-4\n"
                  "weakSignalEnabled=perhaps\nfewStationsSeconds=99999999\n");
    }
    auto file = SettingsFile::open(path);
    const AlertRules loaded = loadAlertRules(*file);
    AlertRules expected;
    expected.stationsAtLeast = 1;           // clamped
    expected.fewStationsFor = 24h;          // clamped
    QCOMPARE(loaded, expected);
    // Loading the alert rules leaves the other groups of the file untouched.
    QCOMPARE(file->value(QStringLiteral("User/username")).toString(), QStringLiteral("ann"));
}

int main(int argc, char **argv)
{
    return qmtest::runInTemporaryProfile<QCoreApplication, AlertRulesTest>(argc, argv);
}

#include "tst_alertrules.moc"
