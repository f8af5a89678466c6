// The rollout's order and stop rules, without radios.
#include <RolloutPlan.h>

#include <QtTest>

using namespace VelkorGUI;

namespace {

// `count` stations s1..sN and, when asked, base device b after them in the library.
std::vector<RolloutRadio> fleet(int count, bool withBase = true)
{
    std::vector<RolloutRadio> radios;
    // The base is first in the library list; the plan still orders it after every station.
    if (withBase)
        radios.push_back({QStringLiteral("b"), QStringLiteral("base"), DeviceState::ACTIVE, true, true, "3.4.1"});
    for (int i = 1; i <= count; ++i)
        radios.push_back({QStringLiteral("s%1").arg(i), {}, DeviceState::ACTIVE, true, false, "3.4.1"});
    return radios;
}

// Gives the hosts in the order startable returned them.
QStringList hosts(const std::vector<RadioStart> &starts)
{
    QStringList out;
    for (const auto &start : starts)
        out << start.host;
    return out;
}

// Dereferences rowOf unchecked, so host must be in the plan.
const RolloutRow &row(const RolloutPlan &plan, const QString &host)
{
    return plan.rows()[*plan.rowOf(host)];
}

// Reports each host as Upgraded, reading back 3.5.0, the plans' target version, so each row ends
// Applied.
void applyAll(RolloutPlan &plan, const QStringList &started, qint64 now = 0)
{
    for (const QString &host : started)
        plan.finish(host, {RadioResult::Kind::Upgraded, {}, QStringLiteral("3.5.0")}, now);
}

// 100 upload slots, so the upload limit never holds a wave back in tests that are not about it.
RolloutOptions unlimitedUploads()
{
    RolloutOptions options;
    options.parallelUploads = 100;
    return options;
}

} // namespace

class RolloutPlanTest : public QObject {
    Q_OBJECT

private slots:
    void orderCanaryWavesBaseLast();
    void skippedAndUnreachableAreListed();
    void canaryChoice_data();
    void canaryChoice();
    void uploadsAreLimited();
    void failurePauses_data();
    void failurePauses();
    void unreachableIsRetriedWithBackoffThenFails();
    void baseWaitsForEveryStation();
    void versionDecidesApplied();
    void savedStateResumes();
};

void RolloutPlanTest::orderCanaryWavesBaseLast()
{
    RolloutPlan plan("img", "md5", 10, "3.5.0", fleet(19), unlimitedUploads());
    // 19 stations: a canary, 18 more in waves of 10 % (2), then the base device.
    QCOMPARE(plan.waveCount(), 1 + 9 + 1);
    QCOMPARE(plan.rows().front().host, QStringLiteral("s1"));
    QCOMPARE(plan.rows().front().wave, 0);
    // The base's wave is 10, the last of the 11 waves, numbered 0 to 10.
    QCOMPARE(row(plan, "b").wave, 10);
    // The base is at index 19 even though it was pushed first: rows are kept in rollout order.
    QCOMPARE(plan.rows()[19].host, QStringLiteral("b"));

    // startable hands out the canary and marks it busy, so a second call gives nothing while it
    // runs.
    QCOMPARE(hosts(plan.startable(0)), QStringList{"s1"});
    QVERIFY(plan.busy("s1"));
    QVERIFY(plan.startable(0).empty());
    applyAll(plan, {"s1"});
    // After the canary, nothing starts until continueRollout.
    QCOMPARE(plan.pause(), RolloutPlan::Pause::AfterCanary);
    QVERIFY(plan.startable(0).empty());
    plan.continueRollout();

    QStringList order{"s1"};
    // Each of the 9 waves starts exactly two stations and never the base.
    for (int wave = 1; wave <= 9; ++wave) {
        const QStringList started = hosts(plan.startable(0));
        QCOMPARE(started.size(), 2);
        QVERIFY(!started.contains("b"));
        order << started;
        applyAll(plan, started);
        QCOMPARE(plan.pause(), RolloutPlan::Pause::None);
    }
    QCOMPARE(hosts(plan.startable(0)), QStringList{"b"});
    applyAll(plan, {"b"});
    QVERIFY(plan.finished());
    QCOMPARE(order.size(), 19);
    // 20 counts the 19 stations and the base.
    QCOMPARE(plan.summary(), QStringLiteral("20 of 20 applied"));
}

void RolloutPlanTest::skippedAndUnreachableAreListed()
{
    auto radios = fleet(4);
    // fleet(4) puts b at index 0, so s1 is made PASSIVE, s2 disconnected and s3 already on 3.5.0.
    radios[1].state = DeviceState::PASSIVE;
    radios[2].connected = false;
    radios[3].version = "3.5.0";
    RolloutPlan plan("img", "md5", 10, "3.5.0", radios, unlimitedUploads());
    QCOMPARE(row(plan, "s1").stage, RadioStage::Skipped);
    QCOMPARE(row(plan, "s1").detail, QStringLiteral("PASSIVE"));
    QCOMPARE(row(plan, "s3").stage, RadioStage::Skipped);
    QVERIFY(row(plan, "s3").detail.contains("already runs"));
    QCOMPARE(row(plan, "s2").stage, RadioStage::Pending);
    QVERIFY(row(plan, "s2").detail.contains("not connected"));
    QCOMPARE(plan.options().canary, QStringLiteral("s4")); // connected stations first
    // Skipped rows are listed after the base: the summary counts b as pending, so the last row is
    // one of the skipped ones.
    QCOMPARE(plan.rows().back().stage, RadioStage::Skipped);
    // 5 radios: s1 and s3 are skipped, while s2, s4 and b are pending.
    QCOMPARE(plan.summary(), QStringLiteral("0 of 5 applied, 2 skipped, 3 pending"));
}

void RolloutPlanTest::canaryChoice_data()
{
    QTest::addColumn<QString>("picked");
    QTest::addColumn<QString>("canary");
    QTest::newRow("default") << QString() << "s1";
    QTest::newRow("user's pick") << "s3" << "s3";
    // Asking for the base falls back to the first station.
    QTest::newRow("base is never the canary") << "b" << "s1";
    QTest::newRow("unknown host") << "nobody" << "s1";
}

void RolloutPlanTest::canaryChoice()
{
    QFETCH(QString, picked);
    QFETCH(QString, canary);
    RolloutOptions options = unlimitedUploads();
    options.canary = picked;
    RolloutPlan plan("img", "md5", 10, "3.5.0", fleet(4), options);
    QCOMPARE(plan.options().canary, canary);
    // The canary is the only radio startable at first.
    QCOMPARE(hosts(plan.startable(0)), QStringList{canary});
}

void RolloutPlanTest::uploadsAreLimited()
{
    RolloutOptions options;
    options.parallelUploads = 2;
    // With 100 %, every station left after the canary is in one wave, and only 2 may upload at a
    // time.
    options.wavePercent = 100;
    RolloutPlan plan("img", "md5", 10, "3.5.0", fleet(6, false), options);
    applyAll(plan, hosts(plan.startable(0)));
    plan.continueRollout();
    const QStringList first = hosts(plan.startable(0));
    QCOMPARE(first.size(), 2);
    // A radio past its upload no longer holds a slot.
    plan.progress(first[0], RadioStage::Testing);
    QCOMPARE(hosts(plan.startable(0)).size(), 1);
    // Both slots are taken again, by first[1] and the radio just started.
    QVERIFY(plan.startable(0).empty());
}

void RolloutPlanTest::failurePauses_data()
{
    QTest::addColumn<int>("allowed");
    QTest::addColumn<int>("result"); // RadioResult::Kind
    QTest::addColumn<int>("pauseAfter"); // failed radios before the pause; 0: none
    QTest::addColumn<int>("pause");
    // With none allowed, the first refusal pauses.
    QTest::newRow("first refusal pauses") << 0 << int(RadioResult::Kind::Refused) << 1 << int(RolloutPlan::Pause::Failures);
    // With two allowed, the third refusal pauses.
    QTest::newRow("more than two pause") << 2 << int(RadioResult::Kind::Refused) << 3 << int(RolloutPlan::Pause::Failures);
    // Upgraded but reading back 3.4.1 counts as a failure.
    QTest::newRow("old version read back") << 0 << int(RadioResult::Kind::Upgraded) << 1
                                           << int(RolloutPlan::Pause::Failures);
    // NotBack pauses at once with its own kind, even with 5 failures allowed.
    QTest::newRow("not back pauses whatever is allowed")
        << 5 << int(RadioResult::Kind::NotBack) << 1 << int(RolloutPlan::Pause::NotBack);
}

void RolloutPlanTest::failurePauses()
{
    QFETCH(int, allowed);
    QFETCH(int, result);
    QFETCH(int, pauseAfter);
    QFETCH(int, pause);
    RolloutOptions options = unlimitedUploads();
    options.failuresAllowed = allowed;
    options.wavePercent = 100;
    // s1 is the canary, then all 7 remaining stations form one wave, then b.
    RolloutPlan plan("img", "md5", 10, "3.5.0", fleet(8), options);
    applyAll(plan, hosts(plan.startable(0)));
    plan.continueRollout();
    const QStringList wave = hosts(plan.startable(0));
    QCOMPARE(wave.size(), 7);
    const RadioResult failure{static_cast<RadioResult::Kind>(result), QStringLiteral("no"), QStringLiteral("3.4.1")};
    for (int i = 0; i < pauseAfter; ++i) {
        QCOMPARE(plan.pause(), RolloutPlan::Pause::None);
        plan.finish(wave[i], failure, 0);
    }
    QCOMPARE(int(plan.pause()), pause);
    // The first failed radio ends in a failure stage.
    QVERIFY(isFailure(row(plan, wave[0]).stage));
    // The radios under way finish; the base does not start while paused.
    applyAll(plan, wave.mid(pauseAfter));
    QVERIFY(plan.startable(0).empty());
    plan.continueRollout();
    // After continuing, only the base remains.
    QCOMPARE(hosts(plan.startable(0)), QStringList{"b"});
}

void RolloutPlanTest::unreachableIsRetriedWithBackoffThenFails()
{
    RolloutOptions options = unlimitedUploads();
    // The waits grow 1 s, 2 s, then 3 s, the last held to retryMaxMs.
    options.retryFirstMs = 1000;
    options.retryMaxMs = 3000;
    // 4 attempts: three failures are retried, and the fourth is final.
    options.attempts = 4;
    RolloutPlan plan("img", "md5", 10, "3.5.0", fleet(2, false), options);
    QCOMPARE(hosts(plan.startable(0)), QStringList{"s1"});
    const RadioResult away{RadioResult::Kind::Unreachable, QStringLiteral("timeout"), {}};
    qint64 now = 0;
    for (const qint64 wait : {1000, 2000, 3000}) {
        plan.finish("s1", away, now);
        // While attempts remain, an unreachable radio goes back to Pending, not to a failure
        // stage.
        QCOMPARE(row(plan, "s1").stage, RadioStage::Pending);
        QCOMPARE(plan.nextRetryAt(), std::optional<qint64>(now + wait));
        QCOMPARE(plan.pause(), RolloutPlan::Pause::None);
        // One millisecond before its retry time, s1 is not offered.
        QVERIFY(hosts(plan.startable(now + wait - 1)).isEmpty() ||
                !hosts(plan.startable(now + wait - 1)).contains("s1"));
        now += wait;
        QVERIFY(hosts(plan.startable(now)).contains("s1"));
    }
    // The fourth failure uses the last attempt: Unreachable, and the rollout pauses.
    plan.finish("s1", away, now);
    QCOMPARE(row(plan, "s1").stage, RadioStage::Unreachable);
    QCOMPARE(plan.pause(), RolloutPlan::Pause::Failures);
}

void RolloutPlanTest::baseWaitsForEveryStation()
{
    RolloutOptions options = unlimitedUploads();
    // 50 % of the 4 stations after the canary gives waves of 2.
    options.wavePercent = 50;
    options.retryFirstMs = 100;
    options.attempts = 2;
    // Allowed failures are high enough that s3's final failure does not pause the rollout.
    options.failuresAllowed = 10;
    RolloutPlan plan("img", "md5", 10, "3.5.0", fleet(5), options);
    applyAll(plan, hosts(plan.startable(0)));
    plan.continueRollout();
    // s2 and s3 go together; s3 cannot be reached for now: the next wave goes on meanwhile.
    QCOMPARE(hosts(plan.startable(0)), (QStringList{"s2", "s3"}));
    applyAll(plan, {"s2"});
    // s3 becomes due for a retry at 100, after retryFirstMs.
    plan.finish("s3", {RadioResult::Kind::Unreachable, QStringLiteral("timeout"), {}}, 0);
    // The next wave starts while s3 waits.
    QCOMPARE(hosts(plan.startable(0)), (QStringList{"s4", "s5"}));
    applyAll(plan, {"s4", "s5"});
    // The base device waits for s3's outcome.
    QCOMPARE(hosts(plan.startable(50)), QStringList());
    QCOMPARE(hosts(plan.startable(100)), QStringList{"s3"});
    QVERIFY(!plan.busy("b"));
    // The second failure uses s3's last attempt.
    plan.finish("s3", {RadioResult::Kind::Unreachable, QStringLiteral("timeout"), {}}, 100);
    QCOMPARE(row(plan, "s3").stage, RadioStage::Unreachable);
    // With s3 settled, the base starts without a pause.
    QCOMPARE(hosts(plan.startable(200)), QStringList{"b"});
}

void RolloutPlanTest::versionDecidesApplied()
{
    RolloutPlan plan("img", "md5", 10, "3.5.0", fleet(1, false));
    QCOMPARE(hosts(plan.startable(0)), QStringList{"s1"});
    plan.progress("s1", RadioStage::Upgrading);
    plan.finish("s1", {RadioResult::Kind::Upgraded, {}, QStringLiteral("3.4.1")}, 0);
    // An Upgraded result reading back the old version ends as NotConfirmed.
    QCOMPARE(row(plan, "s1").stage, RadioStage::NotConfirmed);
    QCOMPARE(row(plan, "s1").detail, QStringLiteral("reports 3.4.1, not 3.5.0"));
    // A NotConfirmed radio still counts as finished.
    QVERIFY(plan.finished());
}

void RolloutPlanTest::savedStateResumes()
{
    RolloutOptions options = unlimitedUploads();
    options.wavePercent = 100;
    // 1234 bytes, so imageBytes can be checked after the round trip.
    RolloutPlan plan("img", "md5", 1234, "3.5.0", fleet(4), options);
    applyAll(plan, hosts(plan.startable(0)));
    plan.continueRollout();
    QCOMPARE(hosts(plan.startable(0)), (QStringList{"s2", "s3", "s4"}));
    // s2 is left mid-upload, s3 mid-upgrade, and s4 done.
    plan.progress("s2", RadioStage::Uploading, 500);
    plan.progress("s3", RadioStage::Upgrading);
    applyAll(plan, {"s4"});

    const auto restored = RolloutPlan::fromJson(plan.toJson());
    QVERIFY(restored);
    RolloutPlan again = *restored;
    QCOMPARE(again.imageBytes(), qint64(1234));
    QCOMPARE(again.options(), plan.options());
    QCOMPARE(row(again, "s1").stage, RadioStage::Applied);
    QCOMPARE(row(again, "s2").stage, RadioStage::Pending); // cut off mid-upload: uploads again
    QCOMPARE(row(again, "s3").stage, RadioStage::Upgrading);
    // s3 stays busy after the restore.
    QVERIFY(again.busy("s3"));
    const auto starts = again.startable(0);
    QCOMPARE(starts.size(), std::size_t(2));
    // s3 is taken up first, by waiting for it to return; s2 starts a full upgrade again.
    QCOMPARE(starts[0], (RadioStart{"s3", RadioStart::Kind::AwaitReturn}));
    QCOMPARE(starts[1], (RadioStart{"s2", RadioStart::Kind::Upgrade}));

    QJsonObject broken = plan.toJson();
    // An unknown format number is rejected.
    broken.insert(QStringLiteral("format"), 2);
    QVERIFY(!RolloutPlan::fromJson(broken));
    // An empty object is rejected too.
    QVERIFY(!RolloutPlan::fromJson(QJsonObject{}));
}

QTEST_GUILESS_MAIN(RolloutPlanTest)
#include "tst_rolloutplan.moc"
