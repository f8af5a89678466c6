// Snapshots against simulated radios: what they hold, the one before every job, and undo.
#include "../backend/BackendFixture.h"

#include <BulkJob.h>
#include <History.h>
#include <RadioReplacement.h>
#include <JobRunner.h>
#include <Manager.h>
#include <RequestRecord.h>
#include <Service.h>
#include <SnapshotActions.h>
#include <SnapshotArchive.h>
#include <SnapshotSection.h>
#include <TemporaryProfile.h>
#include <TestServers.h>
#include <ScriptedPrompts.h>

#include <QApplication>
#include <QListWidget>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

using namespace VelkorGUI;

namespace {

// Job summaries such as "10 of 10 applied" and the size checks depend on this count.
constexpr int kRadios = 10;

} // namespace

class SnapshotsEndToEndTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();

    void holdsFreshReadsAndMarksWhatTheRadioRefused();
    void undoOfAnMcsJobSkipsTheRadioChangedSince();
    void undoOfAFrequencyJobSetsTheBaseLast();
    void restoreShowsTheDifferenceAndPutsTheSnapshotBack();
    void replacementKeepsTheEntryAndHistoryAndGetsTheSettings();

private:
    QString host(int i) const { return QString::fromStdString(fleet->host(static_cast<std::size_t>(i))); }
    QStringList hosts(int count) const
    {
        QStringList out;
        for (int i = 0; i < count; ++i)
            out << host(i);
        return out;
    }
    // Dereferences twice without checking, so i must name a radio that is still in the manager.
    const RadioInfo &info(int i) const { return **service->radioManager()->getRadioInfo(host(i)); }
    int finishJob(int id);
    int undo(int jobId);

    QTemporaryDir dir;
    qmtest::RequestRecord record;
    std::unique_ptr<radiosim::Fleet> fleet;
    std::unique_ptr<Service> service;
    std::unique_ptr<JobRunner> runner;
    std::unique_ptr<SnapshotArchive> archive;
    std::unique_ptr<SnapshotActions> actions;
    qmtest::ScriptedPrompts prompts;
    // Ids from jobFinished, never cleared, so finishJob also succeeds for a job that ended before
    // it was called.
    QList<int> finished;
};

void SnapshotsEndToEndTest::initTestCase()
{
    fleet = qmtest::startFleet(
        "127.0.84.1", kRadios,
        [](std::vector<radiosim::RadioConfig> &radios) {
            for (auto &radio : radios) {
                // Every radio offers both bands and starts on 2450, channel 6, 20 MHz. Later tests
                // expect undo and restore to bring radios back to that channel.
                radio.bands = {{"QM-2450-2K", {{1, 2412}, {6, 2437}, {11, 2462}}, {10, 20}},
                               {"QM-5800-2K", {{149, 5745}, {157, 5785}}, {20, 40}}};
                radio.band = "QM-2450-2K";
                radio.channel = 6;
                radio.bandwidth = 20;
                radio.stations = {{"", -60, -95, true}}; // no drift: the MCS read stays what it was
                // Each simulated switch takes 300 ms, so a job must wait for the radio before it
                // counts as applied.
                radio.switchDelayMs = 300;
            }
        },
        [this](const std::string &line) { record.add(line); });
    QVERIFY(fleet);

    service = std::make_unique<Service>(nullptr, QStringLiteral("/snapshots-e2e.ini"));
    runner = std::make_unique<JobRunner>(service.get());
    JobTiming timing;
    timing.answerTimeoutMs = 3000;
    timing.valueRetryMs = 200;
    timing.frequency = {1500, 5};
    // Timing is set before any job is started, so every job in this test uses these timeouts and
    // retries.
    runner->setTiming(timing);
    connect(runner.get(), &JobRunner::jobFinished, this, [this](int id) { finished << id; });
    archive = std::make_unique<SnapshotArchive>(SnapshotArchive::sqliteAt(dir.filePath(QStringLiteral("h.sqlite"))));
    actions = std::make_unique<SnapshotActions>(service.get(), runner.get(), archive.get());
    // Questions from undo and restore go to the scripted prompts, which each test primes with
    // answer.
    actions->setPrompts([this] { return &prompts; });

    for (int i = 0; i < kRadios; ++i)
        service->addRadio(qmtest::newRadio(host(i), DeviceState::ACTIVE));
    // Each radio gets up to 20 s to connect, finish its requests and have MCS, power and frequency
    // read. Later tests dereference those values without checking.
    for (int i = 0; i < kRadios; ++i)
        QTRY_VERIFY_WITH_TIMEOUT(info(i).connectionStatus == Status::SUCCESS && info(i).requestsInProgress.isEmpty() &&
                                     info(i).mcs && info(i).power && info(i).frequency,
                                 20000);
}

void SnapshotsEndToEndTest::cleanupTestCase()
{
    // Teardown runs in reverse of dependence. Actions goes first because it was built over the
    // runner, service and archive. The fleet goes last so the radios stay up while the service
    // shuts down.
    actions.reset();
    runner.reset();
    service.reset();
    archive.reset();
    fleet.reset();
}

int SnapshotsEndToEndTest::finishJob(int id)
{
    // The lambda keeps QTRY's early return out of a function that returns int.
    [&] { QTRY_VERIFY_WITH_TIMEOUT(finished.contains(id), 30000); }();
    return id;
}

int SnapshotsEndToEndTest::undo(int jobId)
{
    // -1 means no answer yet. The callback's id is awaited as finished only when it is positive,
    // and 0 is passed through without waiting.
    int undoId = -1;
    actions->undoJob(jobId, [&](int id) { undoId = id; });
    [&] { QTRY_VERIFY_WITH_TIMEOUT(undoId >= 0, 20000); }();
    return undoId > 0 ? finishJob(undoId) : 0;
}

void SnapshotsEndToEndTest::holdsFreshReadsAndMarksWhatTheRadioRefused()
{
    // Radio 0 stops reporting its power; the window still remembers the last one it read.
    fleet->command("fault " + fleet->radio(0).address() + " hide-txpower");
    QVERIFY(info(0).power.has_value());
    // Cleared so that only reads made for this snapshot are counted below.
    record.clear();
    std::vector<SettingsSnapshot> taken;
    QString error = QStringLiteral("unanswered");
    actions->takeByHand({host(0), host(1)}, [&](const auto &snapshots, const QString &e) {
        taken = snapshots;
        error = e;
    });
    // error stays "unanswered" until the callback runs, and the callback sets it empty on success.
    QTRY_VERIFY_WITH_TIMEOUT(error.isEmpty(), 15000);
    // Radio 0 reports power again here, so later tests read it normally.
    fleet->setFaults(0, radiosim::Faults{});
    QCOMPARE(taken.size(), std::size_t(2));

    // The snapshots come back in the order the hosts were given, so index 0 is host 0.
    const SettingsSnapshot &refusing = taken[0];
    QCOMPARE(refusing.host, host(0));
    QVERIFY(!refusing.power.known());
    QCOMPARE(refusing.power.unreadable, QStringLiteral("Tx power is empty"));
    QVERIFY(refusing.power.readAt.isValid());
    QVERIFY(refusing.mcs.known() && refusing.frequency.known());
    QCOMPARE(refusing.causeText, QStringLiteral("taken by hand"));

    const SettingsSnapshot &plain = taken[1];
    QCOMPARE(*plain.power.value, fleet->radio(1).txPowerMbm() / 100);
    QCOMPARE(plain.frequency.value->band, std::string("QM-2450-2K"));
    QCOMPARE(plain.frequency.value->channel, 6);
    QCOMPARE(plain.frequency.value->bandwidth, 20);
    QCOMPARE(*plain.mcs.value, info(1).mcs->value);
    // The MCS was read after the snapshot began, not copied from an earlier read.
    QVERIFY(plain.mcs.readAt >= plain.takenAt);
    QVERIFY(!plain.distance.known()); // not read: marked, not guessed
    QVERIFY(plain.id > 0);
    // Read from the radios, not from what the window remembered.
    int interfaceReads = 0;
    for (const std::string &line : record.lines())
        interfaceReads += line.find("wlan0") != std::string::npos ? 1 : 0;
    // Two radios with at least two interface reads each give at least 4 wlan0 lines.
    QVERIFY(interfaceReads >= 4);

    std::vector<SettingsSnapshot> listed;
    archive->list(host(0), [&](const auto &snapshots, const QString &) { listed = snapshots; });
    QTRY_COMPARE(listed.size(), std::size_t(1));
    // The stored copy keeps the reason the power could not be read.
    QCOMPARE(listed[0].power.unreadable, QStringLiteral("Tx power is empty"));
}

void SnapshotsEndToEndTest::undoOfAnMcsJobSkipsTheRadioChangedSince()
{
    std::map<int, int> mcsBefore;
    for (int i = 0; i < kRadios; ++i)
        mcsBefore[i] = info(i).mcs->value;
    // An MCS job to 7 on all ten radios.
    const int id = runner->start({JobKind::Mcs, QStringLiteral("7"), {}}, hosts(kRadios));
    QVERIFY(runner->held(id)); // nothing is sent before the snapshot is taken
    finishJob(id);
    QCOMPARE(runner->job(id)->summary(), QStringLiteral("10 of 10 applied"));

    // The snapshot before the job holds each radio's value before it, and is stored.
    const auto before = actions->beforeJob(id);
    QCOMPARE(before.size(), kRadios);
    for (int i = 0; i < kRadios; ++i)
        QCOMPARE(*before.value(host(i)).mcs.value, mcsBefore[i]);
    std::vector<SettingsSnapshot> listed;
    archive->list(host(4), [&](const auto &snapshots, const QString &) { listed = snapshots; });
    QTRY_VERIFY(!listed.empty());
    QVERIFY(listed[0].causeText.startsWith(QStringLiteral("before job ")));
    QVERIFY(listed[0].causeText.endsWith(QStringLiteral(" MCS \u2192 7")));

    // Someone else changes radio 3 meanwhile.
    const int changed = 3;
    service->setMcs(host(changed), QStringLiteral("4"));
    QTRY_COMPARE(fleet->radio(changed).fixedMcs(), std::optional<int>(4));

    prompts.questions.clear();
    // Declining the question leaves radio 3 out of the undo, so the undo covers 9 radios.
    prompts.answer = false; // skip it
    const int undoId = undo(id);
    QVERIFY(undoId > 0);
    QCOMPARE(prompts.questions.size(), 1);
    QVERIFY(prompts.questions[0].contains(host(changed) + QStringLiteral(": changed since: now 4")));
    const BulkJob *job = runner->job(undoId);
    QCOMPARE(job->title(), QStringLiteral("Undo: MCS \u2192 7"));
    QCOMPARE(job->summary(), QStringLiteral("9 of 9 applied"));
    QVERIFY(!job->rowOf(host(changed)));
    for (int i = 0; i < kRadios; ++i)
        QCOMPARE(fleet->radio(static_cast<std::size_t>(i)).fixedMcs(), std::optional<int>(i == changed ? 4 : mcsBefore[i]));
    // Each undo row starts from the value the job had set.
    QVERIFY(job->rows()[0].from == QStringLiteral("7"));
}

void SnapshotsEndToEndTest::undoOfAFrequencyJobSetsTheBaseLast()
{
    // Radio 5 is the base and radio 2 is changed by hand after the job.
    const int base = 5, changed = 2;
    service->setBaseDevice(host(base));
    QTRY_VERIFY_WITH_TIMEOUT(service->radioManager()->getBaseRadio().has_value(), 5000);
    // The job moves all ten radios to 5800, channel 157, 40 MHz.
    const int id = finishJob(runner->start({JobKind::Frequency, {}, Velkor::Frequency{"5800", 157, 0, 40}}, hosts(kRadios)));
    QCOMPARE(runner->job(id)->summary(), QStringLiteral("10 of 10 applied"));

    service->setFrequency(host(changed), Velkor::Frequency{"2450", 11, 0, 20});
    QTRY_COMPARE_WITH_TIMEOUT(fleet->radio(changed).channel(), 11, 5000);

    QStringList order;
    // Connections made with scope as context end when the function returns, so the lambda, which
    // holds order by reference, cannot outlive it.
    QObject scope;
    connect(service.get(), &Service::requestStarted, &scope, [&](const QString &h, RequestType type) {
        if (type == RequestType::FREQUENCY_SET)
            order << h;
    });
    prompts.questions.clear();
    prompts.answer = false;
    const int undoId = undo(id);
    QVERIFY(undoId > 0);
    QCOMPARE(prompts.questions.size(), 1);
    QVERIFY(prompts.questions[0].contains(host(changed) + QStringLiteral(": changed since: now 2450 ch 11 / 20 MHz")));
    QCOMPARE(runner->job(undoId)->summary(), QStringLiteral("9 of 9 applied"));
    QCOMPARE(order.size(), 9);
    // Of the nine frequency sets in the undo, the base's is sent last.
    QCOMPARE(order.last(), host(base));
    for (int i = 0; i < kRadios; ++i)
        QCOMPARE(fleet->radio(static_cast<std::size_t>(i)).channel(), i == changed ? 11 : 6);
}

void SnapshotsEndToEndTest::restoreShowsTheDifferenceAndPutsTheSnapshotBack()
{
    const int radio = 6;
    // The snapshot taken below holds MCS 5.
    service->setMcs(host(radio), QStringLiteral("5"));
    QTRY_COMPARE(fleet->radio(radio).fixedMcs(), std::optional<int>(5));
    SnapshotSection section(actions.get(), host(radio));
    QSignalSpy listed(&section, &SnapshotSection::listShown);
    section.takeButton()->click();
    // The list may still be loading. The test waits until it is enabled and its first item is the
    // snapshot just taken.
    QTRY_VERIFY_WITH_TIMEOUT(section.list()->isEnabled() && section.list()->count() >= 1 &&
                                 section.list()->item(0)->text().contains(QStringLiteral("taken by hand")),
                             15000);

    // Changed behind the snapshot's back; the comparison reads the radio, not the window's memory.
    service->setMcs(host(radio), QStringLiteral("2"));
    QTRY_COMPARE(fleet->radio(radio).fixedMcs(), std::optional<int>(2));
    QSignalSpy compared(&section, &SnapshotSection::diffShown);
    section.list()->setCurrentRow(0);
    QVERIFY(compared.wait(15000));
    const QStringList lines = section.diffLines();
    // One line each for MCS, power and frequency. The first line shows current → snapshot, here 2
    // → 5.
    QCOMPARE(lines.size(), 3);
    QCOMPARE(lines[0], QStringLiteral("MCS 2 \u2192 5"));
    QVERIFY(lines[2].startsWith(QStringLiteral("Frequency 2450 ch 6 / 20 MHz")));
    QVERIFY(section.restoreButton()->isEnabled());

    QSignalSpy started(actions.get(), &SnapshotActions::jobStarted);
    section.restoreButton()->click();
    QTRY_COMPARE_WITH_TIMEOUT(started.size(), 1, 15000);
    // The job id is jobStarted's first argument.
    const int id = finishJob(started[0][0].toInt());
    // Only MCS differed, so the restore job covers that field alone and one radio.
    QCOMPARE(runner->job(id)->title(), QStringLiteral("Restore: MCS")); // only what differed
    QCOMPARE(runner->job(id)->summary(), QStringLiteral("1 of 1 applied"));
    QCOMPARE(fleet->radio(radio).fixedMcs(), std::optional<int>(5));
}

void SnapshotsEndToEndTest::replacementKeepsTheEntryAndHistoryAndGetsTheSettings()
{
    // The broken radio is radio 9, the base device, with its own settings; the new one listens
    // at an address the library does not know yet.
    const int broken = 9;
    // The spare starts on channel 1, 10 MHz and 1500 mBm, all different from the broken radio's
    // snapshot, so every applied setting shows a change.
    auto spare = qmtest::startFleet("127.0.85.1", 1, [](std::vector<radiosim::RadioConfig> &radios) {
        radios[0].bands = {{"QM-2450-2K", {{1, 2412}, {6, 2437}, {11, 2462}}, {10, 20}},
                           {"QM-5800-2K", {{149, 5745}, {157, 5785}}, {20, 40}}};
        radios[0].band = "QM-2450-2K";
        radios[0].channel = 1;
        radios[0].bandwidth = 10;
        radios[0].stations = {{"", -60, -95, true}};
        radios[0].txPowerMbm = 1500;
        radios[0].switchDelayMs = 300;
    });
    QVERIFY(spare);
    const QString newHost = QString::fromStdString(spare->host(0));
    const QString oldHost = host(broken);
    service->setName(oldHost, QStringLiteral("Ridge base"));
    service->setIcon(oldHost, QStringLiteral(":/resources/icons/Tower_WT.svg"));
    // Radio 5 was made base by the frequency test, so radio 9 is set as base here.
    if (!info(broken).isBase)
        service->setBaseDevice(oldHost);
    service->setMcs(oldHost, QStringLiteral("3"));
    QTRY_COMPARE(fleet->radio(broken).fixedMcs(), std::optional<int>(3));
    std::vector<SettingsSnapshot> taken;
    actions->takeByHand({oldHost}, [&](const auto &s, const QString &) { taken = s; });
    // The snapshot that replacement copies from is the one taken here, with MCS 3.
    QTRY_COMPARE_WITH_TIMEOUT(taken.size(), std::size_t(1), 15000);
    QCOMPARE(*taken[0].mcs.value, 3);

    // Its link history, recorded under the old address.
    History history(History::sqliteAt(dir.filePath(QStringLiteral("h.sqlite"))));
    HistoryBatch batch;
    LinkSample sample;
    sample.host = oldHost;
    // Two minutes back, so the ±10 s range read later finds exactly this sample.
    sample.at = QDateTime::currentSecsSinceEpoch() - 120;
    sample.reachable = true;
    batch.samples.push_back(sample);
    QSignalSpy appended(&history, &History::appended);
    history.append(batch);
    QTRY_COMPARE(appended.size(), 1);

    // The old radio becomes unreachable, as a broken one would be.
    fleet->command("fault " + fleet->radio(broken).address() + " unreachable");
    RadioReplacement replacement(service.get(), actions.get(), &history);
    std::optional<QString> outcome;
    ApplyPlan plan;
    connect(&replacement, &RadioReplacement::finished, this,
            [&](const QString &, const QString &, const QString &error, const ApplyPlan &p) {
                outcome = error;
                plan = p;
            });
    // replace refuses at once when the new host is not an address or is already in the library,
    // and only then starts.
    QVERIFY(!replacement.replace(oldHost, QStringLiteral("not an address")));
    QVERIFY(!replacement.replace(oldHost, host(0))); // in the library already
    QVERIFY(replacement.replace(oldHost, newHost));
    QTRY_VERIFY_WITH_TIMEOUT(outcome.has_value(), 30000);
    QCOMPARE(*outcome, QString());

    QVERIFY(!service->radioManager()->getRadioInfo(oldHost));
    const RadioInfo &now = **service->radioManager()->getRadioInfo(newHost);
    QCOMPARE(now.name, std::optional<QString>(QStringLiteral("Ridge base")));
    QCOMPARE(now.iconPath, std::optional<QString>(QStringLiteral(":/resources/icons/Tower_WT.svg")));
    QCOMPARE(now.state, DeviceState::ACTIVE);
    // The replacement takes over the base role of the radio it replaces.
    QTRY_VERIFY(now.isBase);
    QVERIFY(!now.pinnedKey.isEmpty()); // trusted on first use
    // The snapshot's settings went out as jobs: MCS, power, then the frequency.
    QCOMPARE(plan.send.size(), std::size_t(3));
    QVERIFY(plan.skipped.empty());
    QTRY_COMPARE_WITH_TIMEOUT(spare->radio(0).fixedMcs(), std::optional<int>(3), 15000);
    // The snapshot holds power in dBm and the simulator reports mBm, hence ×100.
    QTRY_COMPARE_WITH_TIMEOUT(spare->radio(0).txPowerMbm(), *taken[0].power.value * 100, 15000);
    // Channel 6 comes from the snapshot, not from the spare's starting channel 1.
    QTRY_COMPARE_WITH_TIMEOUT(spare->radio(0).channel(), 6, 15000);

    // The history and the snapshots answer to the new address.
    QSignalSpy read(&history, &History::rangeRead);
    const quint64 request = history.requestRange(newHost, sample.at - 10, sample.at + 10);
    QTRY_COMPARE(read.size(), 1);
    // The first signal argument matches the id requestRange returned, and the second holds the
    // points.
    QCOMPARE(read[0][0].value<quint64>(), request);
    QCOMPARE(read[0][1].value<HistorySeries>().points.size(), std::size_t(1));
    std::vector<SettingsSnapshot> moved;
    archive->list(newHost, [&](const auto &s, const QString &) { moved = s; });
    QTRY_VERIFY(!moved.empty());
    QCOMPARE(moved.back().host, newHost);
    // Radio 9 is reachable again for any test that follows.
    fleet->setFaults(broken, radiosim::Faults{});
}

int main(int argc, char **argv)
{
    return qmtest::runInTemporaryProfile<QApplication, SnapshotsEndToEndTest>(argc, argv);
}

#include "tst_snapshots_e2e.moc"
