// Rollouts against the simulated fleet: one radio from upload to the version read
// back, each way a radio fails, and twenty radios with a base device across a restart.
#include <RolloutDriver.h>
#include <TestServers.h>

#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include <mutex>

using namespace VelkorGUI;

namespace {

// Upper bound for every wait in these tests: the spies on rolloutFinished and the polling in
// waitFor both give up after 60 s.
constexpr int kTestTimeoutMs = 60000;

// Holds a started fleet and the request lines it reports. The mutex is needed because the logging
// callback appends to requests while log() copies them.
struct FleetRun {
    std::unique_ptr<radiosim::Fleet> fleet;
    std::mutex mutex;
    std::vector<std::string> requests;

    // Returns a copy taken under the lock, so callers can count calls without holding the mutex
    // while the fleet keeps logging.
    std::vector<std::string> log()
    {
        std::lock_guard lock(mutex);
        return requests;
    }
};

// Starts count radios beginning at address first. Each radio's upgrade downtime is cut to 300 ms
// before the caller's tweak runs, so a tweak can still change it.
std::unique_ptr<FleetRun> startFleet(const std::string &first, int count,
                                     const std::function<void(std::vector<radiosim::RadioConfig> &)> &tweak = {})
{
    // The FleetRun is allocated on the heap so that the raw pointer captured by the logging
    // callback stays valid after the unique_ptr is moved out to the caller.
    auto run = std::make_unique<FleetRun>();
    run->fleet = qmtest::startFleet(
        first, count,
        [&](std::vector<radiosim::RadioConfig> &radios) {
            for (auto &radio : radios)
                radio.upgradeDownMs = 300;
            if (tweak)
                tweak(radios);
        },
        [raw = run.get()](const std::string &line) {
            std::lock_guard lock(raw->mutex);
            raw->requests.push_back(line);
        });
    // Gives null when qmtest::startFleet produced no fleet, which is why every test begins with
    // QVERIFY(run).
    return run->fleet ? std::move(run) : nullptr;
}

// Builds the driver's credential lookup. Any host in the fleet gets admin/admin, and any other
// host gets nullopt. The fleet is captured by reference, so it must outlive every driver using the
// lookup.
RolloutDriver::AccessLookup accessTo(radiosim::Fleet &fleet)
{
    return [&fleet](const QString &host) -> std::optional<RadioAccess> {
        for (std::size_t i = 0; i < fleet.size(); ++i)
            if (QString::fromStdString(fleet.host(i)) == host)
                return RadioAccess{host, QStringLiteral("admin"), QStringLiteral("admin"), {}};
        return std::nullopt;
    };
}

// Gives one row per radio, named "radio 1", "radio 2" and so on, each ACTIVE, connected and on
// 3.4.1. Only the index equal to base is marked as the base device; with no base, base == i is
// false for every i.
std::vector<RolloutRadio> radiosOf(radiosim::Fleet &fleet, std::optional<std::size_t> base = {})
{
    std::vector<RolloutRadio> radios;
    for (std::size_t i = 0; i < fleet.size(); ++i)
        radios.push_back({QString::fromStdString(fleet.host(i)), QStringLiteral("radio %1").arg(i + 1),
                          DeviceState::ACTIVE, true, base == i, QStringLiteral("3.4.1")});
    return radios;
}

// Writes the bytes under name in dir and returns the path, or an empty QString when the file
// cannot be opened.
QString writeImage(const QTemporaryDir &dir, const std::string &bytes, const QString &name = "fw-3.5.0.bin")
{
    const QString path = dir.filePath(name);
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return {};
    file.write(bytes.data(), static_cast<qint64>(bytes.size()));
    return path;
}

// backWithinMs is how long a radio has to come back from its upgrade. failures() passes 1000,
// which is why the "never comes back" detail reads "within 1 s".
UpgradeTiming fastTiming(int backWithinMs = 15000)
{
    return UpgradeTiming{backWithinMs, 100};
}

// Counts logged request lines that contain what as a substring.
std::size_t countCalls(const std::vector<std::string> &log, const std::string &what)
{
    return static_cast<std::size_t>(
        std::count_if(log.begin(), log.end(), [&](const std::string &line) { return line.find(what) != std::string::npos; }));
}

// Re-checks condition after each signal, or after at most 1 s without one, so a change that
// arrives without the signal is still seen. Returns false once kTestTimeoutMs has passed.
bool waitFor(const std::function<bool()> &condition, QObject *signaller, const char *signal)
{
    QSignalSpy spy(signaller, signal);
    QElapsedTimer timer;
    timer.start();
    while (!condition()) {
        if (timer.elapsed() > kTestTimeoutMs)
            return false;
        spy.wait(1000);
    }
    return true;
}

} // namespace

class RolloutEndToEndTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void oneRadioFromUploadToVersion();
    void failures_data();
    void failures();
    void twentyRadiosWithBaseAcrossRestart();

private:
    // One temporary directory shared by all test functions. Images and state files get distinct
    // names per test, so runs do not overwrite each other.
    QTemporaryDir dir;
};

void RolloutEndToEndTest::initTestCase()
{
    QVERIFY(dir.isValid());
    registerMetaTypes();
}

void RolloutEndToEndTest::oneRadioFromUploadToVersion()
{
    // Each test uses its own loopback range (127.0.94.x, 95.x, 96.x), so the simulated fleets
    // never share addresses.
    auto run = startFleet("127.0.94.1", 1);
    QVERIFY(run);
    // A 300 000-byte image with 3.5.0 in its header, which load reads back as headerVersion.
    const QString path = writeImage(dir, radiosim::makeTestImage("3.5.0", 300'000));
    const auto image = FirmwareImage::load(path);
    QVERIFY(image);
    QCOMPARE(image->headerVersion, QStringLiteral("3.5.0"));

    const QString state = dir.filePath("one/rollout.json");
    RolloutDriver driver(accessTo(*run->fleet), state);
    driver.setTiming(fastTiming());
    QStringList stages;
    // Records each stage the single row passes through, dropping repeats, so the list is the stage
    // sequence compared after the rollout.
    connect(&driver, &RolloutDriver::rowsChanged, this, [&] {
        const QString stage = stageText(driver.plan()->rows().front().stage);
        if (stages.isEmpty() || stages.back() != stage)
            stages << stage;
    });
    QSignalSpy finished(&driver, &RolloutDriver::rolloutFinished);
    QSignalSpy upgraded(&driver, &RolloutDriver::radioUpgraded);
    QVERIFY(driver.start(RolloutPlan(image->name, image->md5, 300'000, image->headerVersion, radiosOf(*run->fleet)),
                         *image));
    // The radio is already busy when start returns, before any signal has been processed.
    QVERIFY(driver.busy(QString::fromStdString(run->fleet->host(0))));
    QVERIFY(finished.wait(kTestTimeoutMs));

    const RolloutRow &row = driver.plan()->rows().front();
    QCOMPARE(row.stage, RadioStage::Applied);
    QCOMPARE(row.detail, QStringLiteral("runs 3.5.0"));
    QCOMPARE(upgraded.size(), 1);
    QCOMPARE(stages, (QStringList{"uploading", "checking upload", "testing image", "upgrading", "back", "applied"}));
    QCOMPARE(run->fleet->radio(0).firmwareVersion(), std::string("3.5.0"));
    const auto log = run->log();
    QVERIFY(countCalls(log, "\"file\" \"write\"") >= 7); // 300 kB in chunks of about 48 kB
    QCOMPARE(countCalls(log, "\"file\" \"md5\""), std::size_t(1));
    // Exactly one image test, whichever of the two logged forms it takes.
    QCOMPARE(countCalls(log, "\"sysupgrade\"") + countCalls(log, "\"/sbin/sysupgrade\" [\"-T\""), std::size_t(1));
    // Exactly one real upgrade, run on the uploaded copy under /tmp named after the image.
    QCOMPARE(countCalls(log, "\"/sbin/sysupgrade\" [\"/tmp/quillmast-fw-3.5.0.bin\"]"), std::size_t(1));
    // Finished: nothing is left to resume.
    driver.flush();
    // After flush, a finished rollout leaves no state file.
    QVERIFY(!QFile::exists(state));
    QVERIFY(!driver.busy(QString::fromStdString(run->fleet->host(0))));
}

void RolloutEndToEndTest::failures_data()
{
    // Columns: the simulator fault set on every radio, the expected final stage, a substring
    // expected in the row's detail, and the expected plan pause.
    QTest::addColumn<QString>("fault");
    QTest::addColumn<int>("stage");
    QTest::addColumn<QString>("detail");
    QTest::addColumn<int>("pause");
    QTest::newRow("image test refused") << "refuse-upgrade-test" << int(RadioStage::Refused)
                                        << "image test: Image test refused by the radio (exit code 1): Device quill"
                                        << int(RolloutPlan::Pause::Failures);
    QTest::newRow("file write not allowed") << "refuse-file-write" << int(RadioStage::Refused)
                                            << "access rules do not allow \"file\" \"write\""
                                            << int(RolloutPlan::Pause::Failures);
    // The 1 s comes from fastTiming(1000) in failures().
    QTest::newRow("never comes back") << "never-back" << int(RadioStage::Unreachable) << "did not come back within 1 s"
                                      << int(RolloutPlan::Pause::NotBack);
    QTest::newRow("comes back on the old version") << "keep-old-firmware" << int(RadioStage::NotConfirmed)
                                                   << "reports 3.4.1, not 3.5.0" << int(RolloutPlan::Pause::Failures);
    // "bad-image" is not a simulator fault: failures() feeds in an image of plain bytes with no
    // header instead.
    QTest::newRow("image without a header") << "bad-image" << int(RadioStage::Refused) << "Invalid image type"
                                            << int(RolloutPlan::Pause::Failures);
    // "2 tries" matches options.attempts = 2 in failures().
    QTest::newRow("unreachable") << "unreachable" << int(RadioStage::Unreachable) << "unreachable after 2 tries"
                                 << int(RolloutPlan::Pause::Failures);
}

void RolloutEndToEndTest::failures()
{
    QFETCH(QString, fault);
    QFETCH(int, stage);
    QFETCH(QString, detail);
    QFETCH(int, pause);
    auto run = startFleet("127.0.95.1", 1);
    QVERIFY(run);
    // Every fault except bad-image is switched on in the simulator, which answers "ok".
    if (fault != "bad-image")
        QCOMPARE(run->fleet->command("fault all " + fault.toStdString()), std::string("ok\n"));
    const std::string bytes =
        fault == "bad-image" ? std::string(100'000, 'x') : radiosim::makeTestImage("3.5.0", 100'000);
    // The image file and state file are named after the fault, so each data row gets its own files
    // in the shared dir.
    const auto image = FirmwareImage::load(writeImage(dir, bytes, fault + ".bin"));
    QVERIFY(image);

    RolloutDriver driver(accessTo(*run->fleet), dir.filePath(fault + ".json"));
    driver.setTiming(fastTiming(1000));
    RolloutOptions options;
    options.attempts = 2;
    options.retryFirstMs = 100;
    // The user names the version when the header does not.
    QVERIFY(driver.start(RolloutPlan(image->name, image->md5, 100'000, QStringLiteral("3.5.0"), radiosOf(*run->fleet),
                                     options),
                         *image));
    // Waits on stateChanged, because a failed rollout ends with the plan finished.
    QVERIFY(waitFor([&] { return driver.plan()->finished(); }, &driver, SIGNAL(stateChanged())));
    const RolloutRow &row = driver.plan()->rows().front();
    QCOMPARE(int(row.stage), stage);
    QVERIFY2(row.detail.contains(detail), qPrintable(row.detail));
    // The detail must stay on one line, even when the radio's error output is longer.
    QVERIFY(!row.detail.contains('\n'));
    QCOMPARE(int(driver.plan()->pause()), pause);
}

void RolloutEndToEndTest::twentyRadiosWithBaseAcrossRestart()
{
    // The tenth radio, index 9, refuses its image test, which later pauses the rollout with
    // Failures.
    auto run = startFleet("127.0.96.1", 20, [](std::vector<radiosim::RadioConfig> &radios) {
        radios[9].faults.upgrade.refuseTest = true;
    });
    QVERIFY(run);
    radiosim::Fleet &fleet = *run->fleet;
    const auto hostOf = [&](std::size_t i) { return QString::fromStdString(fleet.host(i)); };
    const QString imagePath = writeImage(dir, radiosim::makeTestImage("3.5.0", 200'000), "fleet.bin");
    const auto image = FirmwareImage::load(imagePath);
    QVERIFY(image);
    const QString state = dir.filePath("fleet/rollout.json");

    // Hosts in the order they first entered Uploading, collected across both drivers.
    QStringList uploadOrder;
    const auto watch = [&](RolloutDriver &driver) {
        // Each driver gets its own connection. The first one goes away with the first driver when
        // it is destroyed.
        connect(&driver, &RolloutDriver::rowsChanged, this, [&driver, &uploadOrder](const std::vector<int> &rows) {
            for (const int r : rows) {
                const RolloutRow &row = driver.plan()->rows()[r];
                if (row.stage == RadioStage::Uploading && !uploadOrder.contains(row.host))
                    uploadOrder << row.host;
            }
        });
    };

    // Held in a unique_ptr so the driver can be destroyed mid-rollout and rebuilt from the saved
    // state.
    auto driver = std::make_unique<RolloutDriver>(accessTo(fleet), state);
    driver->setTiming(fastTiming());
    watch(*driver);
    RolloutOptions options;
    // Radio 4, index 3, is chosen as the canary.
    options.canary = hostOf(3);
    QVERIFY(driver->start(RolloutPlan(image->name, image->md5, 200'000, image->headerVersion,
                                      radiosOf(fleet, std::size_t{0}), options),
                          *image));
    // The base at index 0 goes alone and last. The 19 stations give a canary plus 18 in 9 waves of
    // 2, so 1 + 9 + 1 waves.
    QCOMPARE(driver->plan()->waveCount(), 1 + 9 + 1);

    // The canary alone, then a pause.
    QVERIFY(waitFor([&] { return driver->plan()->pause() != RolloutPlan::Pause::None; }, driver.get(),
                    SIGNAL(stateChanged())));
    QCOMPARE(driver->plan()->pause(), RolloutPlan::Pause::AfterCanary);
    QCOMPARE(uploadOrder, QStringList{hostOf(3)});
    QCOMPARE(driver->plan()->rows()[*driver->plan()->rowOf(hostOf(3))].stage, RadioStage::Applied);

    // Waves of two, until radio 10 refuses the image: a pause, its wave partner finishing.
    driver->continueRollout();
    QVERIFY(waitFor([&] { return driver->plan()->pause() == RolloutPlan::Pause::Failures; }, driver.get(),
                    SIGNAL(stateChanged())));
    const RolloutRow &refused = driver->plan()->rows()[*driver->plan()->rowOf(hostOf(9))];
    QCOMPARE(refused.stage, RadioStage::Refused);
    // The base has not started while stations remain.
    QVERIFY(!uploadOrder.contains(hostOf(0)));

    // Continue, and close the program while a radio is in its upgrade.
    driver->continueRollout();
    QString caught;
    // Catches the first moment any row is Upgrading, checked on every rowsChanged.
    QVERIFY(waitFor(
        [&] {
            for (const RolloutRow &row : driver->plan()->rows())
                if (row.stage == RadioStage::Upgrading)
                    caught = row.host;
            return !caught.isEmpty();
        },
        driver.get(), SIGNAL(rowsChanged(std::vector<int>))));
    driver->flush();
    // flush writes the state, then destroying the driver acts as closing the program while that
    // radio upgrades.
    driver.reset();

    // The next start finds the rollout and takes it up where it was.
    auto saved = loadSavedRollout(state);
    QVERIFY(saved);
    // The saved state records the image path, so the image can be loaded again from disk.
    QCOMPARE(saved->imagePath, image->path);
    // The radio caught mid-upgrade is still busy in the saved plan, so the new driver takes it up
    // instead of starting it over.
    QVERIFY(saved->plan.busy(caught));
    const auto reread = FirmwareImage::load(saved->imagePath);
    QVERIFY(reread);
    driver = std::make_unique<RolloutDriver>(accessTo(fleet), state);
    driver->setTiming(fastTiming());
    watch(*driver);
    QSignalSpy finished(driver.get(), &RolloutDriver::rolloutFinished);
    QVERIFY(driver->start(std::move(saved->plan), *reread));
    QVERIFY(finished.wait(kTestTimeoutMs));

    const RolloutPlan &plan = *driver->plan();
    // Only radio 10 refused; every other radio, the base included, applied 3.5.0.
    QCOMPARE(plan.summary(), QStringLiteral("19 of 20 applied, 1 refused"));
    QCOMPARE(plan.rows()[*plan.rowOf(caught)].stage, RadioStage::Applied);
    // Stations before their base device, which went last.
    QCOMPARE(uploadOrder.front(), hostOf(3));
    QCOMPARE(uploadOrder.back(), hostOf(0));
    // All 20 radios uploaded, the refused one included, since the image test comes after the
    // upload.
    QCOMPARE(uploadOrder.size(), 20);
    for (std::size_t i = 0; i < fleet.size(); ++i)
        QCOMPARE(fleet.radio(i).firmwareVersion(), std::string(i == 9 ? "3.4.1" : "3.5.0"));
    driver->flush();
    // Once finished and flushed, the resumed rollout removes its state file too.
    QVERIFY(!QFile::exists(state));
}

QTEST_GUILESS_MAIN(RolloutEndToEndTest)
#include "tst_rollout_e2e.moc"
