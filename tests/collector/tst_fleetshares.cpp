// How collectors share a fleet out: every radio has exactly one owner among the live
// collectors, one joining or leaving moves only its own share, every process computes the
// same owners, and a collector's plan hands radios over without polling one twice.
#include <FleetShares.h>

#include <QtTest>

using namespace VelkorGUI;

namespace {

QStringList fleet(int radios)
{
    QStringList hosts;
    for (int i = 0; i < radios; ++i)
        hosts << QStringLiteral("10.%1.%2.%3").arg(i / 65536).arg(i / 256 % 256).arg(i % 256);
    return hosts;
}

QHash<QString, QString> owners(const QStringList &hosts, const QStringList &live)
{
    QHash<QString, QString> owner;
    for (const QString &host : hosts)
        owner.insert(host, FleetShares::ownerOf(host, live));
    return owner;
}

QStringList sorted(QStringList list)
{
    list.sort();
    return list;
}

} // namespace

class FleetSharesTest : public QObject {
    Q_OBJECT

private slots:
    void everyRadioHasOneOwnerAndSharesAreEven();
    void aChangeMovesOnlyItsOwnShare_data();
    void aChangeMovesOnlyItsOwnShare();
    void ownersAreTheSameInEveryProcess();
    void planHandsOverWithoutPollingTwice();
    void planStandsDownAndWaitsToComeBack();
};

void FleetSharesTest::everyRadioHasOneOwnerAndSharesAreEven()
{
    const QStringList hosts = fleet(2000);
    const QStringList live{QStringLiteral("pi-north"), QStringLiteral("pi-south"), QStringLiteral("pi-east"),
                           QStringLiteral("pi-west")};
    // Each collector's own plan claims its share; together they claim every radio once.
    QHash<QString, int> claims;
    for (const QString &self : live) {
        FleetShares plan(self, hosts, 1000);
        // Started while the others are live: it waits for them to let go first.
        QVERIFY(plan.update(live, 0).take.isEmpty());
        const FleetShares::Change change = plan.update(live, 1000);
        QVERIFY(change.drop.isEmpty());
        QCOMPARE(change.take.size(), plan.polled().size());
        QVERIFY2(plan.polled().size() > 2000 / 4 * 0.85 && plan.polled().size() < 2000 / 4 * 1.15,
                 qPrintable(QStringLiteral("%1 has %2").arg(self).arg(plan.polled().size())));
        for (const QString &host : plan.polled())
            ++claims[host];
    }
    QCOMPARE(claims.size(), hosts.size());
    for (auto it = claims.cbegin(); it != claims.cend(); ++it)
        QCOMPARE(it.value(), 1);
    QCOMPARE(FleetShares::ownerOf(hosts.front(), {}), QString());
}

void FleetSharesTest::aChangeMovesOnlyItsOwnShare_data()
{
    QTest::addColumn<QStringList>("before");
    QTest::addColumn<QStringList>("after");
    QTest::addColumn<double>("movedShare"); // of the radios, about

    const QStringList three{QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c")};
    QTest::newRow("a fourth joins") << three << (three + QStringList{QStringLiteral("d")}) << 0.25;
    QTest::newRow("one of four leaves") << QStringList{QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c"),
                                                       QStringLiteral("d")}
                                        << three << 0.25;
    QTest::newRow("one of three leaves") << three << QStringList{QStringLiteral("a"), QStringLiteral("c")} << 1.0 / 3;
}

void FleetSharesTest::aChangeMovesOnlyItsOwnShare()
{
    QFETCH(QStringList, before);
    QFETCH(QStringList, after);
    QFETCH(double, movedShare);
    const QStringList hosts = fleet(2000);
    const QHash<QString, QString> was = owners(hosts, before);
    const QHash<QString, QString> now = owners(hosts, after);
    int moved = 0;
    for (const QString &host : hosts) {
        if (was[host] == now[host])
            continue;
        ++moved;
        // Only to a newcomer, or away from one that left.
        QVERIFY2(!before.contains(now[host]) || !after.contains(was[host]), qPrintable(host));
    }
    QVERIFY2(std::abs(moved / 2000.0 - movedShare) < 0.04, qPrintable(QString::number(moved)));
}

void FleetSharesTest::ownersAreTheSameInEveryProcess()
{
    // Collectors of different builds and machines must agree: these values are fixed for good.
    QCOMPARE(FleetShares::weight(QStringLiteral("pi-north"), QStringLiteral("10.0.0.1")),
             Q_UINT64_C(0x3704597f3cfe97f2));
    QCOMPARE(FleetShares::weight(QStringLiteral("ab"), QStringLiteral("c")), Q_UINT64_C(0x9291f5e7171dc35a));
    QVERIFY(FleetShares::weight(QStringLiteral("ab"), QStringLiteral("c")) !=
            FleetShares::weight(QStringLiteral("a"), QStringLiteral("bc")));
    const QStringList live{QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c")};
    QCOMPARE(FleetShares::ownerOf(QStringLiteral("10.0.0.1"), live), QStringLiteral("b"));
    // The order the ids were read in does not matter.
    QCOMPARE(owners(fleet(300), live), owners(fleet(300), {live[2], live[0], live[1]}));
}

void FleetSharesTest::planHandsOverWithoutPollingTwice()
{
    const QStringList hosts = fleet(400);
    const QStringList three{QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c")};
    const QStringList four = three + QStringList{QStringLiteral("d")};
    FleetShares a(QStringLiteral("a"), hosts, 1000);
    FleetShares d(QStringLiteral("d"), hosts, 1000);
    a.update(three, 0);
    a.update(three, 1000);
    const QSet<QString> aBefore = a.polled();

    // d joins: its radios still polled by a live collector wait for the hand-over time...
    FleetShares::Change joined = d.update(four, 10'000);
    QVERIFY(joined.take.isEmpty());
    QCOMPARE(d.nextDue(), std::optional<qint64>(11'000));
    // ...while a, reading the same live set, lets go of them at once.
    const FleetShares::Change let = a.update(four, 10'400);
    QVERIFY(!let.drop.isEmpty());
    QVERIFY(let.take.isEmpty());
    QVERIFY(d.update(four, 10'999).take.isEmpty());
    joined = d.update(four, 11'000);
    QCOMPARE(sorted(joined.take), sorted(QStringList(d.polled().cbegin(), d.polled().cend())));
    for (const QString &host : joined.take)
        QVERIFY(!a.polled().contains(host));
    const QSet<QString> dFromA = QSet<QString>(let.drop.cbegin(), let.drop.cend());
    QVERIFY(dFromA.size() < joined.take.size());
    QCOMPARE(aBefore - a.polled(), dFromA);

    // d dies: what it had goes at once to the others, a taking only its part.
    const FleetShares::Change failover = a.update(three, 20'000);
    QVERIFY(failover.drop.isEmpty());
    QCOMPARE(QSet<QString>(failover.take.cbegin(), failover.take.cend()), dFromA);
    QCOMPARE(a.polled(), aBefore);
    QVERIFY(!a.nextDue());
}

void FleetSharesTest::planStandsDownAndWaitsToComeBack()
{
    const QStringList hosts = fleet(300);
    const QStringList three{QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c")};
    FleetShares b(QStringLiteral("b"), hosts, 1000);
    b.update(three, 0);
    b.update(three, 1000);
    const QSet<QString> share = b.polled();
    QVERIFY(!share.isEmpty());
    QVERIFY(!b.alone());

    // Paused past the threshold: b lets go of everything; a and c took it meanwhile.
    const QStringList dropped = b.standDown();
    QCOMPARE(QSet<QString>(dropped.cbegin(), dropped.cend()), share);
    QVERIFY(b.polled().isEmpty());
    // Back: it waits for them to let go, then takes the same share again.
    QVERIFY(b.update(three, 50'000).take.isEmpty());
    QVERIFY(b.update(three, 50'500).take.isEmpty());
    QCOMPARE(b.update(three, 51'000).take.size(), share.size());
    QCOMPARE(b.polled(), share);

    // A wait ends early when the one waited for is gone; the last alone takes everything.
    b.standDown();
    QVERIFY(b.update(three, 60'000).take.isEmpty());
    QCOMPARE(b.update({QStringLiteral("b")}, 60'100).take.size(), hosts.size());
    QVERIFY(b.alone());
    // Its own heartbeat not current in what it read: it polls nothing.
    QCOMPARE(b.update({QStringLiteral("a")}, 60'200).drop.size(), hosts.size());
}

QTEST_GUILESS_MAIN(FleetSharesTest)

#include "tst_fleetshares.moc"
