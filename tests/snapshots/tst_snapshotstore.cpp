// The snapshot store and the plans that put snapshots back: no radios needed.
#include <SettingsPlan.h>
#include <SnapshotArchive.h>
#include <SqliteHistoryStore.h>
#include <SqliteSnapshotStore.h>

#include <QJsonDocument>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QtTest>

using namespace VelkorGUI;

namespace {

// A fixed instant, so snapshot ages in the pruning test are exact whatever the clock says when the
// test runs.
const QDateTime kNow = QDateTime(QDate(2026, 12, 14), QTime(12, 0), Qt::UTC);

// Each snapshot carries a model and the supported bands, which planApply and compareSettings check
// the source against.
SettingsSnapshot snapshotOf(const QString &host, const QDateTime &at, int mcs = 5)
{
    SettingsSnapshot s;
    s.host = host;
    s.takenAt = at;
    s.causeText = causeTextByHand();
    s.mcs = ReadValue<int>::read(mcs, at);
    s.power = ReadValue<int>::read(20, at);
    s.frequency = ReadValue<Velkor::Frequency>::read({"QM-2450-2K", 6, 2437, 20}, at);
    s.model = QStringLiteral("QM-2450-2K");
    s.supported = {{"QM-2450-2K", {{1, 2412}, {6, 2437}, {11, 2462}}, {10, 20}},
                   {"QM-5800-2K", {{149, 5745}, {157, 5785}}, {20, 40}}};
    return s;
}

} // namespace

class SnapshotStoreTest : public QObject {
    Q_OBJECT

private slots:
    void keepsEveryValueAndWhatCouldNotBeRead();
    void sharesTheHistoryFileWithoutTouchingIt();
    void retentionKeepsTheLastTwentyPerRadio();
    void renameMovesARadiosSnapshots();
    void archiveAnswersOnTheGuiThread();
    void revertSkipsRadiosChangedSince();
    void applyListsWhatTheTargetDoesNotOffer();
};

void SnapshotStoreTest::keepsEveryValueAndWhatCouldNotBeRead()
{
    QTemporaryDir dir;
    auto store = SqliteSnapshotStore::open(dir.filePath(QStringLiteral("h.sqlite")));
    // open returns an expected, and error() is called only when it holds no store.
    QVERIFY2(store, qPrintable(store ? QString() : store.error()));
    SettingsSnapshot s = snapshotOf(QStringLiteral("127.0.0.9"), kNow);
    // The missing power gets its own read time, one second after the snapshot, to show readAt is
    // stored per value.
    s.power = ReadValue<int>::missing(QStringLiteral("Tx power is empty"), kNow.addSecs(1));
    s.name = QStringLiteral("Mast 2");
    s.isBase = true;
    s.unknown.insert(QStringLiteral("antennaTilt"), 4); // written by a newer version
    QVERIFY((*store)->save(s));

    const auto listed = (*store)->list(s.host);
    QVERIFY(listed && listed->size() == 1);
    const SettingsSnapshot &back = listed->front();
    QVERIFY(back.id > 0);
    QCOMPARE(back.mcs, s.mcs);
    QCOMPARE(back.frequency, s.frequency);
    QVERIFY(!back.power.known());
    QCOMPARE(back.power.unreadable, QStringLiteral("Tx power is empty"));
    QCOMPARE(back.power.readAt, kNow.addSecs(1));
    QCOMPARE(back.name, s.name);
    QVERIFY(back.isBase);
    QCOMPARE(back.supported, s.supported);
    QCOMPARE(back.unknown.value(QStringLiteral("antennaTilt")).toInt(), 4);
    // Unknown keys are written back into the JSON, so they survive a round trip through this
    // version.
    QCOMPARE(snapshotToJson(back).value(QStringLiteral("antennaTilt")).toInt(), 4);
}

void SnapshotStoreTest::sharesTheHistoryFileWithoutTouchingIt()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("history.sqlite"));
    // The history store creates the file first, and its user_version is read through a separate
    // "peek" connection.
    int historyVersion = 0;
    {
        auto history = SqliteHistoryStore::open(path);
        QVERIFY(history);
    }
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("peek"));
        db.setDatabaseName(path);
        QVERIFY(db.open());
        QSqlQuery q(db);
        QVERIFY(q.exec(QStringLiteral("PRAGMA user_version")) && q.next());
        historyVersion = q.value(0).toInt();
    }
    // Removed only after db and q have gone out of scope, since Qt warns about removing a
    // connection that is still in use.
    QSqlDatabase::removeDatabase(QStringLiteral("peek"));
    {
        auto store = SqliteSnapshotStore::open(path);
        QVERIFY(store);
        QVERIFY((*store)->save(snapshotOf(QStringLiteral("127.0.0.9"), kNow)));
    }
    // The history still opens and its version record is its own.
    auto history = SqliteHistoryStore::open(path);
    QVERIFY2(history, qPrintable(history ? QString() : history.error()));
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("peek"));
        db.setDatabaseName(path);
        QVERIFY(db.open());
        QSqlQuery q(db);
        QVERIFY(q.exec(QStringLiteral("PRAGMA user_version")) && q.next());
        // The snapshot store leaves SQLite's user_version to the history and keeps its schema
        // version in its own table.
        QCOMPARE(q.value(0).toInt(), historyVersion);
        QVERIFY(q.exec(QStringLiteral("SELECT version FROM snapshot_schema")) && q.next());
        QCOMPARE(q.value(0).toInt(), 1);
    }
    QSqlDatabase::removeDatabase(QStringLiteral("peek"));
    // Reopening does not add the tables again.
    QVERIFY(SqliteSnapshotStore::open(path));
}

void SnapshotStoreTest::retentionKeepsTheLastTwentyPerRadio()
{
    QTemporaryDir dir;
    auto store = SqliteSnapshotStore::open(dir.filePath(QStringLiteral("h.sqlite")));
    QVERIFY(store);
    const QString busy = QStringLiteral("127.0.0.1"), quiet = QStringLiteral("127.0.0.2");
    // The busy radio: 25 old snapshots and 3 recent ones; the quiet one: 2 very old ones.
    for (int i = 0; i < 25; ++i)
        QVERIFY((*store)->save(snapshotOf(busy, kNow.addDays(-200 + i), i)));
    for (int i = 0; i < 3; ++i)
        QVERIFY((*store)->save(snapshotOf(busy, kNow.addDays(-i), 100 + i)));
    for (int i = 0; i < 2; ++i)
        QVERIFY((*store)->save(snapshotOf(quiet, kNow.addDays(-400 - i))));

    // The busy radio has 28 snapshots. Keeping the newest 20 removes 8, the old ones with MCS 0 to
    // 7. The quiet radio has only 2, so even at 400 days both stay.
    const auto pruned = (*store)->prune(kNow);
    QVERIFY(pruned);
    QCOMPARE(*pruned, 8);
    const auto kept = (*store)->list(busy);
    QCOMPARE(kept->size(), std::size_t(20));
    QCOMPARE(*kept->front().mcs.value, 100); // newest first
    QCOMPARE(*kept->back().mcs.value, 8);    // the oldest eight went
    QCOMPARE((*store)->list(quiet)->size(), std::size_t(2));

    // Past the last 20, only what is younger than 90 days stays.
    for (int i = 0; i < 30; ++i)
        QVERIFY((*store)->save(snapshotOf(quiet, kNow.addDays(-10).addSecs(i))));
    QVERIFY((*store)->prune(kNow));
    QCOMPARE((*store)->list(quiet)->size(), std::size_t(30));
}

void SnapshotStoreTest::renameMovesARadiosSnapshots()
{
    QTemporaryDir dir;
    auto store = SqliteSnapshotStore::open(dir.filePath(QStringLiteral("h.sqlite")));
    QVERIFY(store);
    QVERIFY((*store)->save(snapshotOf(QStringLiteral("127.0.0.1"), kNow)));
    QVERIFY((*store)->save(snapshotOf(QStringLiteral("127.0.0.2"), kNow)));
    QVERIFY((*store)->renameHost(QStringLiteral("127.0.0.1"), QStringLiteral("127.0.0.7")));
    // Renaming leaves nothing under the old host and leaves other hosts alone.
    QVERIFY((*store)->list(QStringLiteral("127.0.0.1"))->empty());
    const auto moved = (*store)->list(QStringLiteral("127.0.0.7"));
    QCOMPARE(moved->size(), std::size_t(1));
    QCOMPARE(moved->front().host, QStringLiteral("127.0.0.7"));
    QCOMPARE((*store)->list(QStringLiteral("127.0.0.2"))->size(), std::size_t(1));
}

void SnapshotStoreTest::archiveAnswersOnTheGuiThread()
{
    QTemporaryDir dir;
    SnapshotArchive archive(SnapshotArchive::sqliteAt(dir.filePath(QStringLiteral("h.sqlite"))));
    QSignalSpy stored(&archive, &SnapshotArchive::stored);
    bool saved = false;
    archive.save({snapshotOf(QStringLiteral("127.0.0.1"), kNow)}, [&](const auto &snapshots, const QString &error) {
        QVERIFY(error.isEmpty());
        QCOMPARE(snapshots.size(), std::size_t(1));
        QVERIFY(snapshots.front().id > 0);
        // The store works off the calling thread, but its callback runs on the GUI thread.
        QCOMPARE(QThread::currentThread(), qApp->thread());
        saved = true;
    });
    QTRY_VERIFY(saved);
    QCOMPARE(stored.size(), 1);
    std::vector<SettingsSnapshot> listed;
    archive.list(QStringLiteral("127.0.0.1"), [&](const auto &snapshots, const QString &) { listed = snapshots; });
    QTRY_COMPARE(listed.size(), std::size_t(1));

    // A store that cannot be opened answers with the reason.
    SnapshotArchive broken([]() -> std::expected<std::unique_ptr<SnapshotStore>, QString> {
        return std::unexpected(QStringLiteral("disk gone"));
    });
    QString error;
    broken.list(QStringLiteral("127.0.0.1"), [&](const auto &, const QString &e) { error = e; });
    QTRY_COMPARE(error, QStringLiteral("disk gone"));
}

void SnapshotStoreTest::revertSkipsRadiosChangedSince()
{
    // Four radios ran "MCS → 7": a took it, b took it and was changed to 4 since, c was not
    // reached, d took it but its MCS could not be read before the job.
    QHash<QString, SettingsSnapshot> before, now;
    // Before the job each radio had MCS 3, and now each has 7.
    for (const char *h : {"a", "b", "c", "d"}) {
        before.insert(h, snapshotOf(h, kNow, 3));
        now.insert(h, snapshotOf(h, kNow.addSecs(60), 7));
    }
    before["d"].mcs = ReadValue<int>::missing(QStringLiteral("no station to read the MCS from"), kNow);
    now["b"].mcs = ReadValue<int>::read(4, kNow);
    // c is marked as not changed by the job.
    std::vector<JobChange> changes{{"a", true, "7", {}}, {"b", true, "7", {}}, {"c", false, "7", {}},
                                   {"d", true, "7", {}}};
    // a is sent back to 3. b, changed since, keeps its planned change so it can still be sent if
    // the question is accepted. c and d are skipped, in that order, with d's reason taken from the
    // missing read.
    const RevertPlan plan = planRevert(SettingField::Mcs, changes, before, now);
    QCOMPARE(plan.send.size(), std::size_t(1));
    QCOMPARE(plan.send[0].host, QStringLiteral("a"));
    QCOMPARE(plan.send[0].value, 3);
    QCOMPARE(plan.changedSince.size(), std::size_t(1));
    QCOMPARE(plan.changedSince[0].host, QStringLiteral("b"));
    QCOMPARE(plan.changedSince[0].why, QStringLiteral("changed since: now 4"));
    QVERIFY(plan.changedSince[0].change && plan.changedSince[0].change->value == 3);
    QCOMPARE(plan.skipped.size(), std::size_t(2));
    QCOMPARE(plan.skipped[0].why, QStringLiteral("not changed by the job"));
    QVERIFY(plan.skipped[1].why.contains(QStringLiteral("no station to read the MCS from")));

    // A frequency job is compared by band family: asked for as "5800", read back as the model.
    before["a"].frequency = ReadValue<Velkor::Frequency>::read({"QM-2450-2K", 6, 2437, 20}, kNow);
    now["a"].frequency = ReadValue<Velkor::Frequency>::read({"QM-5800-2K", 157, 5785, 40}, kNow);
    // The job asked for "5800" and the radio reports the model "QM-5800-2K". They count as the
    // same family, so a is sent back to the 2450 setting.
    const RevertPlan back =
        planRevert(SettingField::Frequency, {{"a", true, {}, {"5800", 157, 0, 40}}}, before, now);
    QCOMPARE(back.send.size(), std::size_t(1));
    QCOMPARE(back.send[0].text(), QStringLiteral("2450 ch 6 / 20 MHz"));
}

void SnapshotStoreTest::applyListsWhatTheTargetDoesNotOffer()
{
    SettingsSnapshot source = snapshotOf(QStringLiteral("src"), kNow, 9);
    source.frequency = ReadValue<Velkor::Frequency>::read({"QM-5800-2K", 157, 5785, 40}, kNow);
    source.power = ReadValue<int>::missing(QStringLiteral("Tx power is empty"), kNow);
    SettingsSnapshot sameFamily = snapshotOf(QStringLiteral("t1"), kNow, 9); // MCS already 9
    SettingsSnapshot other = snapshotOf(QStringLiteral("t2"), kNow, 2);
    other.model = QStringLiteral("QM-2450-1K");
    other.supported = {{"QM-2450-1K", {{1, 2412}, {6, 2437}}, {20}}};

    // Same model: MCS is already 9 and is not sent, power is missing from the source and is
    // skipped, and only the frequency goes.
    const ApplyPlan one = planApply(source, sameFamily);
    QCOMPARE(one.send.size(), std::size_t(1)); // the frequency; MCS equal, power unknown
    QCOMPARE(one.send[0].field, SettingField::Frequency);
    QCOMPARE(one.skipped.size(), std::size_t(1));
    QCOMPARE(one.skipped[0].why, QStringLiteral("Power: not in the snapshot"));

    // The other model offers only 2450 at 20 MHz. MCS 9 is sent, power is skipped first, and the
    // 5800 frequency is skipped second as not offered.
    const ApplyPlan two = planApply(source, other);
    QCOMPARE(two.send.size(), std::size_t(1));
    QCOMPARE(two.send[0].field, SettingField::Mcs);
    QCOMPARE(two.send[0].value, 9);
    QCOMPARE(two.skipped.size(), std::size_t(2));
    QCOMPARE(two.skipped[1].why, QStringLiteral("Frequency 5800 ch 157 / 40 MHz: not offered by this radio"));

    // The comparison shown before a restore: unchanged values are told apart.
    const auto diff = compareSettings(sameFamily, source);
    QCOMPARE(diff.size(), std::size_t(3));
    QVERIFY(!diff[0].changed && diff[0].applicable);
    QVERIFY(!diff[1].applicable);
    QVERIFY(diff[2].changed);
    QCOMPARE(diff[2].now, QStringLiteral("2450 ch 6 / 20 MHz"));
    QCOMPARE(diff[2].snapshot, QStringLiteral("5800 ch 157 / 40 MHz"));
}

// No widgets are used here, so the test runs without a GUI application.
QTEST_GUILESS_MAIN(SnapshotStoreTest)
#include "tst_snapshotstore.moc"
