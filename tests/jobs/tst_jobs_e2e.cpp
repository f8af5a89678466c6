// Jobs against simulated radios: a real service, fifty radios with every kind of failure.
#include "../backend/BackendFixture.h"

#include <BulkJob.h>
#include <JobLog.h>
#include <JobPanel.h>
#include <JobRunner.h>
#include <MultiConfig.h>
#include <RequestRecord.h>
#include <Service.h>
#include <TemporaryProfile.h>
#include <TestServers.h>
#include <UserPrompts.h>

#include <QApplication>
#include <QComboBox>
#include <QFile>
#include <QLabel>
#include <QListView>
#include <QPushButton>
#include <QScrollArea>
#include <QSignalSpy>
#include <QtTest>

#include <mutex>

using namespace VelkorGUI;

namespace {

// Size of the simulated fleet. The last two radios are made PASSIVE in initTestCase, so 48 are
// ever contacted.
constexpr int kRadios = 50;

// The addresses that were asked to run `needle`.
QStringList addressesAsked(const std::vector<std::string> &lines, const char *needle)
{
    // Each recorded line starts with the address it was sent to; the text up to the first space is
    // kept. The result is sorted, so callers compare it against a sorted list regardless of the
    // order of requests.
    QStringList found;
    for (const std::string &line : lines)
        if (line.find(needle) != std::string::npos)
            found << QString::fromStdString(line.substr(0, line.find(' ')));
    found.sort();
    return found;
}

// Answers the question about the base device as told, and keeps what it was asked.
class ScriptedPrompts : public UserPrompts {
public:
    void warning(QWidget *, const QString &, const QString &) override {}
    void information(QWidget *, const QString &, const QString &) override {}
    bool confirm(QWidget *, const QString &, const QString &text, const QString &) override
    {
        questions << text;
        return answer;
    }
    QString saveFileName(QWidget *, const QString &, const QString &, const QString &, const QString &) override
    {
        return {};
    }
    bool answer = false;
    QStringList questions;
};

// Global because a Qt message handler is a plain function with no object to hold state.
QStringList jobLines;
QtMessageHandler previousHandler = nullptr;

// Keeps the messages of the velkor.gui.jobs category, then passes every message on to the handler
// that was installed before, so normal output still appears.
void collectJobLines(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    if (context.category && QByteArray(context.category) == "velkor.gui.jobs")
        jobLines << message;
    if (previousHandler)
        previousHandler(type, context, message);
}

} // namespace

class JobsEndToEndTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void cleanup();

    void everyOutcomeThenRetryTheFailedOnly();
    void frequencyJobBaseLastAndReadBackAfterTheSwitch();
    void baseGoesOnlyWhenTheOthersTookIt_data();
    void baseGoesOnlyWhenTheOthersTookIt();

private:
    QString host(int i) const { return QString::fromStdString(fleet->host(static_cast<std::size_t>(i))); }
    QString address(int i) const { return QString::fromStdString(fleet->radio(static_cast<std::size_t>(i)).address()); }
    QStringList hosts(int first, int count) const
    {
        QStringList out;
        for (int i = first; i < first + count; ++i)
            out << host(i);
        return out;
    }
    void waitForJob(QSignalSpy &finished, int id);
    void shot(QWidget *widget, const QString &name);

    // Collects the lines the simulated radios receive; addressesAsked searches it.
    qmtest::RequestRecord record;
    std::unique_ptr<radiosim::Fleet> fleet;
    std::unique_ptr<Service> service;
    std::unique_ptr<qmtest::SignalLog> log;
    std::unique_ptr<JobRunner> runner;
    std::unique_ptr<MultiConfig> column;
    std::unique_ptr<QScrollArea> frame; // only for pictures
    // Radios given faults in a test. cleanup() clears them so the next test starts with healthy
    // radios.
    QList<int> faulted;
};

void JobsEndToEndTest::initTestCase()
{
    // The handler goes in first so that job messages from setup onward are collected.
    previousHandler = qInstallMessageHandler(collectJobLines);
    // Fifty simulated radios on one local address, each offering the 2450 and 5800 bands and
    // starting on 2450 channel 6 at 20 MHz. Each has one station, so an MCS read-back has
    // something to read. A frequency change takes effect 400 ms after it is set, so early reads
    // still show the old channel.
    fleet = qmtest::startFleet(
        "127.0.76.1", kRadios,
        [](std::vector<radiosim::RadioConfig> &radios) {
            for (auto &radio : radios) {
                radio.bands = {{"QM-2450-2K", {{1, 2412}, {6, 2437}, {11, 2462}}, {10, 20}},
                               {"QM-5800-2K", {{149, 5745}, {157, 5785}}, {20, 40}}};
                radio.band = "QM-2450-2K";
                radio.channel = 6;
                radio.bandwidth = 20;
                radio.stations = {{"", -60, -95}};
                radio.switchDelayMs = 400;
            }
        },
        [this](const std::string &line) { record.add(line); });
    QVERIFY(fleet);

    // A service with its own settings file; main() runs everything in a temporary profile.
    service = std::make_unique<Service>(nullptr, QStringLiteral("/jobs-e2e.ini"));
    log = std::make_unique<qmtest::SignalLog>(service.get());
    runner = std::make_unique<JobRunner>(service.get());
    // The answer timeout of 1.5 s is what the slow radio's 2.5 s delay exceeds and what its row's
    // detail quotes. The other values are the MCS and frequency read-back timing.
    JobTiming timing;
    timing.answerTimeoutMs = 1500;
    timing.valueRetryMs = 200;
    timing.frequency = {1500, 5};
    runner->setTiming(timing);
    column = std::make_unique<MultiConfig>(SupportedFrequenciesVec{}, true, runner.get());
    column->resize(343, 900);
    column->show();

    // Two of the selection stay PASSIVE: never contacted.
    for (int i = 0; i < kRadios; ++i)
        service->addRadio(qmtest::newRadio(host(i), i >= kRadios - 2 ? DeviceState::PASSIVE : DeviceState::ACTIVE));
    Manager *manager = service->radioManager();
    // Wait up to 20 s for each ACTIVE radio to connect, go idle and report MCS and frequency. The
    // job's from column needs those readings, and no earlier request may still be running when a
    // job starts.
    for (int i = 0; i < kRadios - 2; ++i)
        QTRY_VERIFY_WITH_TIMEOUT((*manager->getRadioInfo(host(i)))->connectionStatus == Status::SUCCESS &&
                                     (*manager->getRadioInfo(host(i)))->requestsInProgress.isEmpty() &&
                                     (*manager->getRadioInfo(host(i)))->mcs.has_value() &&
                                     (*manager->getRadioInfo(host(i)))->frequency.has_value(),
                                 20000);
}

void JobsEndToEndTest::cleanup()
{
    // std::exchange empties the list while it is walked, so each fault is cleared once.
    for (int i : std::exchange(faulted, {}))
        fleet->setFaults(static_cast<std::size_t>(i), radiosim::Faults{});
}

void JobsEndToEndTest::cleanupTestCase()
{
    // The scroll area owns the column once shot() has run. Taking the widget back leaves it owned
    // only by column, which deletes it below.
    if (frame)
        (void)frame->takeWidget(); // the column is deleted below, once
    frame.reset();
    column.reset();
    runner.reset();
    log.reset();
    service.reset();
    fleet.reset();
    qInstallMessageHandler(previousHandler);
}

void JobsEndToEndTest::shot(QWidget *widget, const QString &name)
{
    // Pictures are taken only when QM_JOB_SHOTS names a folder; otherwise this does nothing.
    const QString folder = qEnvironmentVariable("QM_JOB_SHOTS");
    if (folder.isEmpty())
        return;
    if (!frame) {
        // The column as the window holds it: styled, in a page of the window's height that scrolls.
        if (QFile sheet(QStringLiteral(":/resources/main.qss")); sheet.open(QIODevice::ReadOnly))
            qApp->setStyleSheet(QString::fromUtf8(sheet.readAll()));
        frame = std::make_unique<QScrollArea>();
        frame->setWidgetResizable(true);
        frame->setFrameShape(QFrame::NoFrame);
        // The column moves from its unique_ptr into the scroll area, and column is then pointed at
        // it again so the tests keep using it. That is why cleanupTestCase takes the widget back
        // before resetting column.
        column->setParent(nullptr);
        frame->setWidget(column.release());
        column.reset(qobject_cast<MultiConfig *>(frame->widget()));
        // The height comes from QM_JOB_SHOTS_HEIGHT when it is positive, otherwise 875.
        frame->resize(360, qEnvironmentVariableIntValue("QM_JOB_SHOTS_HEIGHT") > 0
                               ? qEnvironmentVariableIntValue("QM_JOB_SHOTS_HEIGHT")
                               : 875);
        frame->show();
    }
    Q_UNUSED(widget);
    // Let the style and layout settle before grabbing.
    QCoreApplication::processEvents();
    frame->grab().save(folder + "/" + name + ".png");
}

void JobsEndToEndTest::waitForJob(QSignalSpy &finished, int id)
{
    // A job is done once any jobFinished emission carries its id as the first argument. Other jobs
    // finishing in the meantime do not count.
    const auto done = [&] {
        for (const auto &args : finished)
            if (args.at(0).toInt() == id)
                return true;
        return false;
    };
    QTRY_VERIFY_WITH_TIMEOUT(done(), 20000);
}

void JobsEndToEndTest::everyOutcomeThenRetryTheFailedOnly()
{
    // Indexes into the fleet: three refuse connections, two answer with Ubus status 6, and one
    // answers only after 2.5 s. The expected outcomes are unreachable, refused and unreachable,
    // giving 50 - 3 - 2 - 1 - 2 skipped = 42 applied.
    const QList<int> unreachable{3, 17, 30}, refusing{8, 21}, slow{40};
    radiosim::Faults closed;
    closed.unreachable = true;
    for (int i : unreachable)
        fleet->setFaults(static_cast<std::size_t>(i), closed);
    radiosim::Faults refuses;
    refuses.ubusStatus = 6;
    for (int i : refusing)
        fleet->setFaults(static_cast<std::size_t>(i), refuses);
    radiosim::Faults sluggish;
    sluggish.slowMs = 2500; // beyond the job's 1.5 s
    fleet->setFaults(static_cast<std::size_t>(slow.first()), sluggish);
    faulted = unreachable + refusing + slow;

    QSignalSpy finished(runner.get(), &JobRunner::jobFinished);
    // Count earlier MCS_SET errors in the service log so that only this job's are measured below.
    const int errorsBefore = static_cast<int>(log->entries.filter(" updated MCS_SET error").size());
    jobLines.clear();
    JobPanel *panel = column->jobPanel();
    QVERIFY(panel && panel->isHidden()); // nothing to show before the first job
    // Starting the job shows the panel on it at once. Retry stays disabled until the job has
    // finished with failures.
    const int id = runner->start({JobKind::Mcs, QStringLiteral("7"), {}}, hosts(0, kRadios));
    QVERIFY(panel->isVisible());
    QCOMPARE(panel->shownJob(), id);
    QVERIFY(!panel->retryButton()->isEnabled());
    waitForJob(finished, id);

    const BulkJob *job = runner->job(id);
    QVERIFY(job);
    QCOMPARE(job->rows().size(), std::size_t(kRadios));
    for (int i = 0; i < kRadios; ++i) {
        const JobRow &row = job->rows()[static_cast<std::size_t>(i)];
        const JobOutcome expected = unreachable.contains(i) || slow.contains(i) ? JobOutcome::Unreachable
                                    : refusing.contains(i)                      ? JobOutcome::Refused
                                    : i >= kRadios - 2                          ? JobOutcome::Skipped
                                                                                : JobOutcome::Applied;
        QVERIFY2(row.outcome == expected, qPrintable(row.host + " " + outcomeText(row.outcome) + " " + row.detail));
        // Every contacted radio shows its value before the job; only the two PASSIVE ones may be
        // empty.
        QVERIFY(!row.from.isEmpty() || i >= kRadios - 2); // the value before the job, as last read
    }
    QCOMPARE(job->rows()[40].detail, QStringLiteral("no answer within 1.5 s"));
    QCOMPARE(job->summary(), QStringLiteral("42 of 50 applied, 4 unreachable, 2 refused, 2 skipped"));
    QCOMPARE(panel->summary()->text(), job->summary());
    QCOMPARE(panel->rowList()->model()->rowCount(), kRadios);
    QVERIFY(panel->retryButton()->isEnabled());
    shot(column.get(), QStringLiteral("mcs-job"));
    QCOMPARE(fleet->radio(0).fixedMcs(), std::optional<int>(7));
    // The job's failures went through the service like any others: the window is told by the job.
    QVERIFY(log->entries.filter(" updated MCS_SET error").size() - errorsBefore >= 5);
    // The log lines can trail the finish signal, so this waits for them. Exactly one summary line
    // and six failure lines, marked by " - ", belong to this job.
    QTRY_VERIFY(jobLines.size() >= 8); // started, summary, six failures
    QCOMPARE(jobLines.filter(QStringLiteral("Job %1 MCS \u2192 7 on 50 radios: 42 of 50 applied").arg(id)).size(), 1);
    QCOMPARE(jobLines.filter(QStringLiteral("Job %1 ").arg(id)).filter(" - ").size(), 6);

    // Everything answers again; the retry asks exactly the six that failed.
    for (int i : unreachable + refusing + slow)
        fleet->setFaults(static_cast<std::size_t>(i), radiosim::Faults{});
    // Radio 40's late answer must have arrived before the retry, so that its old request does not
    // overlap the new one.
    QTRY_VERIFY_WITH_TIMEOUT((*service->radioManager()->getRadioInfo(host(40)))->requestsInProgress.isEmpty(), 10000);
    // From here the record holds only what the retry sends.
    record.clear();
    QTest::mouseClick(panel->retryButton(), Qt::LeftButton);
    const int retry = panel->shownJob();
    QVERIFY(retry != id);
    waitForJob(finished, retry);
    QCOMPARE(panel->summary()->text(), QStringLiteral("6 of 6 applied"));
    QCOMPARE(panel->jobChoice()->count(), 2); // both jobs stay listed
    shot(column.get(), QStringLiteral("mcs-job-retried"));
    const BulkJob *again = runner->job(retry);
    QStringList retried;
    for (const JobRow &row : again->rows())
        retried << row.host;
    QStringList failed;
    for (int i : unreachable + refusing + slow)
        failed << host(i);
    // The retry takes exactly the failed hosts, in the order failedHosts() lists them.
    QCOMPARE(retried, job->failedHosts());
    QCOMPARE(QSet<QString>(retried.begin(), retried.end()), QSet<QString>(failed.begin(), failed.end()));
    QCOMPARE(again->summary(), QStringLiteral("6 of 6 applied"));
    QStringList expectedAddresses;
    for (int i : unreachable + refusing + slow)
        expectedAddresses << address(i);
    expectedAddresses.sort();
    // Only the six radios that failed were sent the change again: the recorded lines naming
    // bitrates come from exactly their addresses.
    QCOMPARE(addressesAsked(record.lines(), "bitrates"), expectedAddresses);
    // Every radio of the retry was applied, so there is nothing left to retry.
    QVERIFY(!runner->retryFailed(retry)); // nothing left to retry
}

void JobsEndToEndTest::frequencyJobBaseLastAndReadBackAfterTheSwitch()
{
    // Radio 5 becomes the base device. Its row must come first and wait, even though it is sixth
    // in the selection.
    const int base = 5;
    service->setBaseDevice(host(base));
    QTRY_VERIFY_WITH_TIMEOUT(service->radioManager()->getBaseRadio().has_value(), 5000);

    // The base device's set goes out only after every other radio answered its own.
    QStringList order;
    int othersRunningAtBaseStart = -1;
    QObject scope; // ends the connection with this test
    // Records the order in which frequency sets start. When the base's set starts, it counts how
    // many of the other nine still have a frequency set in progress; that count must be 0.
    connect(service.get(), &Service::requestStarted, &scope, [&, this](const QString &h, RequestType type) {
        if (type != RequestType::FREQUENCY_SET)
            return;
        order << h;
        if (h != host(base))
            return;
        othersRunningAtBaseStart = 0;
        for (int i = 0; i < 10; ++i)
            if (i != base && (*service->radioManager()->getRadioInfo(host(i)))
                                 ->requestsInProgress.contains(RequestType::FREQUENCY_SET))
                ++othersRunningAtBaseStart;
    });
    QSignalSpy finished(runner.get(), &JobRunner::jobFinished);
    const QStringList selection = hosts(0, 10);
    // Target 5800 channel 157 at 40 MHz, which the simulated radios offer.
    const int id = runner->start({JobKind::Frequency, {}, Velkor::Frequency{"5800", 157, 0, 40}}, selection);
    const BulkJob *job = runner->job(id);
    QCOMPARE(job->rows()[0].host, host(base));
    QVERIFY(job->rows()[0].waiting);
    // Taken while the base row still shows its wait.
    shot(column.get(), QStringLiteral("frequency-job-base-waits"));
    waitForJob(finished, id);
    shot(column.get(), QStringLiteral("frequency-job"));

    QCOMPARE(job->summary(), QStringLiteral("10 of 10 applied"));
    for (int i = 0; i < 10; ++i)
        QCOMPARE(fleet->radio(static_cast<std::size_t>(i)).channel(), 157);
    QCOMPARE(order.size(), 10);
    QCOMPARE(order.last(), host(base));
    QCOMPARE(othersRunningAtBaseStart, 0);
    // Row 1 is the first non-base radio. Its from is the 2450 channel 6 the fleet started on.
    QCOMPARE(job->rows()[1].from, QStringLiteral("2450 ch 6 / 20 MHz"));
    // Applied only once the read-back showed the new channel: the radios switch 400 ms after the
    // set, and the stored frequency is what was read last.
    for (int i = 0; i < 10; ++i)
        QCOMPARE((*service->radioManager()->getRadioInfo(host(i)))->frequency->value.channel, 157);
}

void JobsEndToEndTest::baseGoesOnlyWhenTheOthersTookIt_data()
{
    // Each row uses fresh radios from index first onward: the base, the remote with the fault, and
    // a healthy radio. These radios are still on 2450 channel 6, which is why a kept base reads
    // channel 6 afterwards.
    QTest::addColumn<QString>("fault"); // of the remote radio
    QTest::addColumn<int>("first");     // three radios from here: base, remote, a healthy one
    QTest::addColumn<bool>("switchAnyway");
    QTest::addColumn<QString>("summary");

    // A 1 s delay stays within this test's 3 s answer timeout, so the base waits for the answer
    // and no question is asked.
    QTest::newRow("slow remote: the base waits for its answer") << "slow" << 20 << false << "3 of 3 applied";
    QTest::newRow("answer lost, read-back shows the new channel: the base goes")
        << "switch-answer-lost" << 23 << false << "3 of 3 applied";
    // Answering no keeps the base unsent: only the healthy radio is applied.
    QTest::newRow("unreachable remote, kept: the base stays")
        << "unreachable" << 26 << false << "1 of 3 applied, 1 unreachable, 1 not sent";
    QTest::newRow("unreachable remote, switched anyway")
        << "unreachable" << 29 << true << "2 of 3 applied, 1 unreachable";
}

void JobsEndToEndTest::baseGoesOnlyWhenTheOthersTookIt()
{
    QFETCH(QString, fault);
    QFETCH(int, first);
    QFETCH(bool, switchAnyway);
    QFETCH(QString, summary);
    const int base = first, remote = first + 1;

    // Wait until the manager reports this host as the base before the job starts, so the job sees
    // it as the base device.
    service->setBaseDevice(host(base));
    QTRY_VERIFY_WITH_TIMEOUT(service->radioManager()->getBaseRadio() &&
                                 (*service->radioManager()->getBaseRadio())->host == host(base),
                             5000);
    radiosim::Faults faults;
    // Only one fault is turned on, according to the row's fault column.
    faults.slowMs = fault == "slow" ? 1000 : 0;
    faults.switchAnswerLost = fault == "switch-answer-lost";
    faults.unreachable = fault == "unreachable";
    fleet->setFaults(static_cast<std::size_t>(remote), faults);
    faulted << remote;
    ScriptedPrompts prompts;
    prompts.answer = switchAnyway;
    JobTiming timing;
    // Long enough for the slow remote's 1 s answer to arrive in time.
    timing.answerTimeoutMs = 3000;
    timing.valueRetryMs = 200;
    timing.frequency = {1500, 5};

    // When the remote took the change (its answer, or a reading of the new channel), and when
    // the base device's change went out.
    qint64 remoteTookIt = -1, baseSent = -1;
    QElapsedTimer clock;
    clock.start();
    QObject scope;
    connect(service.get(), &Service::requestStarted, &scope, [&, this](const QString &h, RequestType type) {
        if (type == RequestType::FREQUENCY_SET && h == host(base))
            baseSent = clock.elapsed();
    });
    connect(service.get(), &Service::radioInfoUpdated, &scope,
            [&, this](const QString &h, RequestType type, const QVariantResult &update) {
                // Only the remote's first successful update counts: either the answer to its set,
                // or a reading that already shows the target channel 149.
                if (h != host(remote) || remoteTookIt >= 0 || !update)
                    return;
                if (type == RequestType::FREQUENCY_SET ||
                    (type == RequestType::FREQUENCY_GET && update->value<Velkor::Frequency>().channel == 149))
                    remoteTookIt = clock.elapsed();
            });
    // A runner of its own, made after these connections hears each update after them: the base it sends in
    // reaction to the remote's answer is then timed after that answer, not a moment before.
    JobRunner ownRunner(service.get());
    JobRunner *const jobs = &ownRunner;
    jobs->setPrompts([&prompts] { return &prompts; });
    jobs->setTiming(timing);
    QSignalSpy finished(jobs, &JobRunner::jobFinished);
    // The target is 5800 channel 149 at 20 MHz. It differs from the 157 of the earlier test and is
    // offered by the fleet.
    const int id = jobs->start({JobKind::Frequency, {}, Velkor::Frequency{"5800", 149, 0, 20}}, hosts(first, 3));
    waitForJob(finished, id);

    const BulkJob *job = jobs->job(id);
    QCOMPARE(job->summary(), summary);
    const int baseChannel = fleet->radio(static_cast<std::size_t>(base)).channel();
    if (fault == "unreachable") {
        // Held, and the operator asked once, with the radio that holds it and what happens to it named.
        QCOMPARE(prompts.questions.size(), 1);
        // The question names the remote with its outcome, "host: unreachable", and says what
        // happens to the radios left behind.
        QVERIFY2(prompts.questions.first().contains(host(remote) + ": unreachable"),
                 qPrintable(prompts.questions.first()));
        QVERIFY(prompts.questions.first().contains("stay on their old frequency"));
        // The base moved to 149 only if the operator agreed. Otherwise it is still on channel 6,
        // no set was ever started for it, and its row explains why.
        QCOMPARE(baseChannel, switchAnyway ? 149 : 6);
        QCOMPARE(job->rows()[0].outcome, switchAnyway ? JobOutcome::Applied : JobOutcome::NotSent);
        if (!switchAnyway) {
            QCOMPARE(baseSent, qint64(-1));
            QCOMPARE(job->rows()[0].detail,
                     QStringLiteral("kept on its frequency: 1 radio did not confirm the change"));
        }
    } else {
        QVERIFY(prompts.questions.isEmpty());
        QCOMPARE(baseChannel, 149);
        QVERIFY(remoteTookIt >= 0);
        // The base's set may start only after the remote took the change, whether by its answer or
        // by a read-back of the new channel.
        QVERIFY2(
            baseSent >= remoteTookIt,
            qPrintable(QStringLiteral("base sent at %1 ms, remote took it at %2 ms").arg(baseSent).arg(remoteTookIt)));
        QCOMPARE(fleet->radio(static_cast<std::size_t>(remote)).channel(), 149);
    }
}

int main(int argc, char **argv)
{
    // The widgets of the panel need a QApplication, and the test runs inside a temporary profile
    // so that its settings stay out of the user's.
    return qmtest::runInTemporaryProfile<QApplication, JobsEndToEndTest>(argc, argv);
}

#include "tst_jobs_e2e.moc"
