// Alerts shared through a real PostgreSQL server the test starts itself: what collectors
// recorded shows on a desktop's alerts board and page, marked with its collector, beside
// the desktop's own alerts for radios no collector covers; an acknowledgement made on one
// desktop shows on another and silences the alert there until it recovers.
#include <AlertBoard.h>
#include <AlertHistory.h>
#include <AlertsPanel.h>
#include <PostgresHistoryStore.h>
#include <SharedAlerts.h>
#include <UserPrompts.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTreeWidget>
#include <QtTest>

#include <PostgresServerTarget.h>
#include <TemporaryProfile.h>

using namespace VelkorGUI;

namespace {

// Taken once from the real clock. Every recorded event is placed relative to it, so the engine's
// own notion of "now" lines up with the offsets used in the tests.
const HistoryTime kNow = QDateTime::currentSecsSinceEpoch();

// Both time fields get the same instant. The value defaults to "no answer" and the reason to
// empty. A closed change passes its reason, for example "radio removed".
AlertChange change(const QString &host, AlertRule rule, AlertChangeKind kind, HistoryTime at,
                   const QString &value = QStringLiteral("no answer"), const QString &reason = {})
{
    const QDateTime when = QDateTime::fromSecsSinceEpoch(at, Qt::UTC);
    return AlertChange{host, rule, kind, value, when, when, reason};
}

// A reachable sample for a host. In the coverage test, a collector recording one is what makes the
// board attribute that radio to the collector.
LinkSample sampleOf(const QString &host, HistoryTime at)
{
    LinkSample s;
    s.host = host;
    s.at = at;
    s.reachable = true;
    return s;
}

// Answers the note dialog as an operator would.
class ScriptedPrompts : public UserPrompts {
public:
    // Returned unchanged as the answer to the note dialog. Left empty, the dialog answers with
    // nothing.
    std::optional<QString> note;
    // Label of the last text prompt. The acknowledgement test checks that it names the alert's
    // rule.
    QString asked;

    void warning(QWidget *, const QString &, const QString &) override {}
    void information(QWidget *, const QString &, const QString &) override {}
    // Every confirmation is declined and every save dialog returns an empty name. The shown tests
    // rely only on the text prompt.
    bool confirm(QWidget *, const QString &, const QString &, const QString &) override { return false; }
    QString saveFileName(QWidget *, const QString &, const QString &, const QString &, const QString &) override
    {
        return {};
    }
    std::optional<QString> text(QWidget *, const QString &, const QString &label, int) override
    {
        asked = label;
        return note;
    }
};

// One desktop's side: the engine reading the database, the board and the page.
struct Desktop {
    // The last option is 24 * 3600 = 86400 s. The tests place alerts that ended more than that
    // long ago and expect them absent from the board. The spies are built in the initializer list,
    // so they watch from construction on.
    Desktop(const PostgresTarget &target, const QString &name)
        : alerts(target, name, SharedAlertsOptions{100, 30, 24 * 3600}), notices(&board, &AlertBoard::notice),
          read(&alerts, &SharedAlerts::alertsChanged)
    {
        board.attach(&alerts);
        panel.watch(&board);
        panel.setShared(true);
    }
    // Returns true at once if a read already arrived. Otherwise it waits up to 15 s for the first
    // alertsChanged.
    bool waitForFirstRead() { return !read.isEmpty() || read.wait(15000); }

    // Declaration order matters: alerts and board exist before the spies that point at them, and
    // the spies are destroyed first.
    SharedAlerts alerts;
    AlertBoard board;
    AlertsPanel panel;
    // Each entry is one alert change the board told, with the AlertChange as its first argument.
    QSignalSpy notices;
    QSignalSpy read;
};

} // namespace

class SharedAlertsTest : public QObject {
    Q_OBJECT

private slots:
    // One server for the whole run. init then gives each test its own fresh database (s1, s2, …),
    // so no test sees another's rows.
    void initTestCase();
    void init();
    void collectorAlertsShowMarkedWithTheirCollector();
    void ownAlertsOnlyForRadiosNoCollectorCovers();
    void acknowledgementTravelsToTheOtherDesktopAndSilencesTheAlert();
    void firstSchemaGainsAcknowledgementsKeepingItsEvents();
    void detachingDoesNotWaitForASilentServer();

private:
    PostgresTarget target() const;
    std::unique_ptr<PostgresHistoryStore> collector(const QString &name);
    void record(PostgresHistoryStore &store, const std::vector<AlertChange> &changes,
                const std::vector<LinkSample> &samples = {});

    std::unique_ptr<qmtest::PostgresServer> server;
    QString database;
    int databases = 0;
};

void SharedAlertsTest::initTestCase()
{
    server = std::make_unique<qmtest::PostgresServer>();
    QVERIFY2(server->running(), qPrintable(server->error()));
}

void SharedAlertsTest::init()
{
    database = QStringLiteral("s%1").arg(++databases);
    QVERIFY2(server->createDatabase(database), qPrintable(server->error()));
}

PostgresTarget SharedAlertsTest::target() const
{
    return qmtest::targetOf(*server, database);
}

std::unique_ptr<PostgresHistoryStore> SharedAlertsTest::collector(const QString &name)
{
    // Opened with the Collector role under the given name. On failure it logs the error and
    // returns null, which every caller checks with QVERIFY.
    auto store = PostgresHistoryStore::open(target(), name, PostgresHistoryStore::Role::Collector);
    if (!store) {
        qWarning().noquote() << store.error();
        return nullptr;
    }
    return std::move(*store);
}

void SharedAlertsTest::record(PostgresHistoryStore &store, const std::vector<AlertChange> &changes,
                              const std::vector<LinkSample> &samples)
{
    // All samples, plus one history event per change, go into a single append.
    HistoryBatch batch;
    batch.samples = samples;
    for (const AlertChange &c : changes)
        batch.events.push_back(alertHistoryEvent(c));
    const auto written = store.append(batch);
    // The error text is only read when the append failed.
    QVERIFY2(written, qPrintable(written ? QString() : written.error()));
}

void SharedAlertsTest::collectorAlertsShowMarkedWithTheirCollector()
{
    const QString a = QStringLiteral("10.9.0.1"), b = QStringLiteral("10.9.0.2"), c = QStringLiteral("10.9.0.3"),
                  d = QStringLiteral("10.9.0.4"), e = QStringLiteral("10.9.0.5"), f = QStringLiteral("10.9.0.6");
    auto north = collector(QStringLiteral("north"));
    QVERIFY(north);
    record(*north, {
                       change(a, AlertRule::Unreachable, AlertChangeKind::Problem, kNow - 3600),
                       change(b, AlertRule::WeakSignal, AlertChangeKind::Problem, kNow - 7200, QStringLiteral("7 dB")),
                       change(b, AlertRule::WeakSignal, AlertChangeKind::Recovery, kNow - 600, QStringLiteral("15 dB")),
                       // Opened before the day shown and still open: it shows.
                       change(c, AlertRule::FewStations, AlertChangeKind::Problem, kNow - 2 * 86400,
                              QStringLiteral("0 stations")),
                       // Over before the day shown: it does not.
                       change(d, AlertRule::Unreachable, AlertChangeKind::Problem, kNow - 3 * 86400),
                       change(d, AlertRule::Unreachable, AlertChangeKind::Recovery, kNow - 2 * 86400),
                       change(e, AlertRule::Unreachable, AlertChangeKind::Problem, kNow - 1800),
                       change(e, AlertRule::Unreachable, AlertChangeKind::Closed, kNow - 100, {},
                              QStringLiteral("radio removed")),
                   });

    Desktop desktop(target(), QStringLiteral("desk"));
    QVERIFY(desktop.waitForFirstRead());
    // Two alerts are open, a and c. b recovered, e was closed, and d ended before the day shown.
    QTRY_COMPARE(desktop.board.openCount(), 2);
    // An alert is found by host, rule and its opening time.
    const BoardAlert *open = desktop.board.find({a, AlertRule::Unreachable, kNow - 3600});
    QVERIFY(open);
    QVERIFY(open->open() && open->shared);
    QCOMPARE(open->recorder, QStringLiteral("north"));
    QCOMPARE(open->value, QStringLiteral("no answer"));
    QVERIFY(desktop.board.find({c, AlertRule::FewStations, kNow - 2 * 86400}));
    QVERIFY(!desktop.board.find({d, AlertRule::Unreachable, kNow - 3 * 86400}));
    const BoardAlert *recovered = desktop.board.find({b, AlertRule::WeakSignal, kNow - 7200});
    QVERIFY(recovered && recovered->recovered);
    QCOMPARE(recovered->endText, QStringLiteral("15 dB"));
    const BoardAlert *closed = desktop.board.find({e, AlertRule::Unreachable, kNow - 1800});
    QVERIFY(closed && !closed->recovered);
    QCOMPARE(closed->endText, QStringLiteral("radio removed"));
    QCOMPARE(desktop.notices.size(), 0); // what was there before attaching is no news

    // The page names the collector.
    QTreeWidgetItem *row = desktop.panel.rowOf(open->key);
    QVERIFY(row && row->treeWidget() == desktop.panel.openList());
    QCOMPARE(row->text(AlertsPanel::CollectorColumn), QStringLiteral("north"));
    // An open shared alert that nobody has acknowledged shows the button text in its
    // acknowledgement cell.
    QCOMPARE(row->text(AlertsPanel::AcknowledgedColumn), QStringLiteral("Acknowledge…"));
    // History rows use their own column constant for the collector.
    QCOMPARE(desktop.panel.rowOf(recovered->key)->text(AlertsPanel::kHistoryCollectorColumn), QStringLiteral("north"));

    // A batch another collector held while the database was away arrives late, with its
    // old time: it shows and is told.
    auto south = collector(QStringLiteral("south"));
    QVERIFY(south);
    // At kNow − 5000 this alert is older than alerts already shown, yet it is recorded after the
    // desktop attached, so it is told once.
    record(*south, {change(f, AlertRule::Unreachable, AlertChangeKind::Problem, kNow - 5000)});
    QTRY_VERIFY(desktop.board.find({f, AlertRule::Unreachable, kNow - 5000}));
    QCOMPARE(desktop.notices.size(), 1);
    QCOMPARE(desktop.notices.at(0).at(0).value<AlertChange>().host, f);

    // The other collector took radio a over and found it still down: the same alert.
    record(*south, {change(a, AlertRule::Unreachable, AlertChangeKind::Problem, kNow - 60)});
    QTRY_COMPARE(desktop.board.find({a, AlertRule::Unreachable, kNow - 3600})->recorder, QStringLiteral("south"));
    QVERIFY(!desktop.board.find({a, AlertRule::Unreachable, kNow - 60}));
    QCOMPARE(desktop.board.openCount(), 3);
    QCOMPARE(desktop.notices.size(), 1);
}

void SharedAlertsTest::ownAlertsOnlyForRadiosNoCollectorCovers()
{
    const QString covered = QStringLiteral("10.8.0.1"), alone = QStringLiteral("10.8.0.2"),
                  both = QStringLiteral("10.8.0.3");
    auto north = collector(QStringLiteral("north"));
    QVERIFY(north);
    record(*north, {change(both, AlertRule::Unreachable, AlertChangeKind::Problem, kNow - 100)},
           {sampleOf(covered, kNow)});

    Desktop desktop(target(), QStringLiteral("desk"));
    QVERIFY(desktop.waitForFirstRead());
    // The sample north recorded for the covered radio makes the board name north as its collector.
    QTRY_COMPARE(desktop.board.collectorOf(covered), QStringLiteral("north"));

    // This desktop's own evaluation: a covered radio's alert is the collector's to tell.
    desktop.board.applyOwn(change(covered, AlertRule::Unreachable, AlertChangeKind::Problem, kNow));
    QVERIFY(!desktop.board.find({covered, AlertRule::Unreachable, kNow}));
    desktop.board.applyOwn(change(alone, AlertRule::Unreachable, AlertChangeKind::Problem, kNow));
    const BoardAlert *own = desktop.board.find({alone, AlertRule::Unreachable, kNow});
    QVERIFY(own && own->recorder.isEmpty() && !own->shared);
    // One radio and rule shows once, as the database has it.
    desktop.board.applyOwn(change(both, AlertRule::Unreachable, AlertChangeKind::Problem, kNow - 30));
    QVERIFY(!desktop.board.find({both, AlertRule::Unreachable, kNow - 30}));
    // Two alerts are open: both, as the database has it, and alone from this desktop.
    QCOMPARE(desktop.board.openCount(), 2);
    QCOMPARE(desktop.panel.openList()->topLevelItemCount(), 2);
    // Only alone is told. The database alert for both was already there when the desktop attached.
    QCOMPARE(desktop.notices.size(), 1);
    QCOMPARE(desktop.notices.at(0).at(0).value<AlertChange>().host, alone);
    // Only what the database holds can be acknowledged.
    QSignalSpy refused(&desktop.board, &AlertBoard::acknowledgeFailed);
    // Own alerts have no database row, so the refusal comes back through acknowledgeFailed and the
    // cell stays empty.
    desktop.board.acknowledge(own->key, QStringLiteral("Ada"), QString());
    QCOMPARE(refused.size(), 1);
    QVERIFY(desktop.panel.rowOf(own->key)->text(AlertsPanel::AcknowledgedColumn).isEmpty());

    // The collector stops covering the radio: this desktop's alert for it shows again.
    desktop.board.applyCoverage({{covered, QString()}});
    QVERIFY(desktop.board.find({covered, AlertRule::Unreachable, kNow}));
    QCOMPARE(desktop.board.openCount(), 3);
}

void SharedAlertsTest::acknowledgementTravelsToTheOtherDesktopAndSilencesTheAlert()
{
    const QString mast = QStringLiteral("10.7.0.1"), ridge = QStringLiteral("10.7.0.2");
    auto north = collector(QStringLiteral("north"));
    QVERIFY(north);
    Desktop first(target(), QStringLiteral("desk-1"));
    // Both desktops read the same database under different names.
    Desktop second(target(), QStringLiteral("desk-2"));
    QVERIFY(first.waitForFirstRead());
    QVERIFY(second.waitForFirstRead());
    ScriptedPrompts prompts;
    first.panel.setPrompts([&prompts] { return &prompts; });
    // The panel only asks for an acknowledgement. This connection makes the board store it under a
    // fixed operator name, with the typed note.
    QObject::connect(&first.panel, &AlertsPanel::acknowledgeRequested, &first.board,
                     [&first](const AlertKey &key, const QString &note) {
                         first.board.acknowledge(key, QStringLiteral("Ada"), note);
                     });

    const AlertKey key{mast, AlertRule::Unreachable, kNow - 20};
    const AlertKey other{ridge, AlertRule::WeakSignal, kNow - 20};
    record(*north, {change(mast, AlertRule::Unreachable, AlertChangeKind::Problem, kNow - 20),
                    change(ridge, AlertRule::WeakSignal, AlertChangeKind::Problem, kNow - 20, QStringLiteral("6 dB"))});
    QTRY_VERIFY(second.board.find(key) && second.board.find(other));
    // Each desktop tells both new problems.
    QTRY_COMPARE(first.notices.size(), 2);
    QCOMPARE(second.notices.size(), 2);

    // The operator at the first desktop clicks "Acknowledge…" and types a note.
    first.panel.resize(1200, 600);
    first.panel.show();
    QVERIFY(QTest::qWaitForWindowExposed(&first.panel));
    QTreeWidget *list = first.panel.openList();
    QTreeWidgetItem *row = first.panel.rowOf(key);
    QVERIFY(row);
    prompts.note = QStringLiteral("climbing the mast, back by noon");
    const QRect cell = list->visualRect(list->indexFromItem(row, AlertsPanel::AcknowledgedColumn));
    // Taken before the click, so the stored acknowledgement time must fall between this and now,
    // give or take 1 s.
    const HistoryTime before = QDateTime::currentSecsSinceEpoch();
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, cell.center());
    QVERIFY2(prompts.asked.contains(QStringLiteral("unreachable")), qPrintable(prompts.asked));

    // The second desktop shows who, when and the note.
    QTRY_VERIFY_WITH_TIMEOUT(second.board.find(key)->acknowledgement.has_value(), 10000);
    const Acknowledgement ack = *second.board.find(key)->acknowledgement;
    QCOMPARE(ack.by, QStringLiteral("Ada"));
    QCOMPARE(ack.note, QStringLiteral("climbing the mast, back by noon"));
    QVERIFY(ack.at >= before - 1 && ack.at <= QDateTime::currentSecsSinceEpoch() + 1);
    const QString shown = second.panel.rowOf(key)->text(AlertsPanel::AcknowledgedColumn);
    QVERIFY2(shown.startsWith(QStringLiteral("Ada, ")) && shown.endsWith(QStringLiteral("back by noon")),
             qPrintable(shown));
    QTRY_VERIFY(first.board.find(key)->acknowledgement.has_value());

    // A second acknowledgement does not overwrite the first.
    QSignalSpy stored(&second.alerts, &SharedAlerts::acknowledged);
    second.board.acknowledge(key, QStringLiteral("Bo"), QStringLiteral("me too"));
    QVERIFY(stored.wait(10000));
    // The request succeeds, but the stored acknowledgement still names the first operator.
    QCOMPARE(stored.at(0).at(1).toString(), QString());
    QCOMPARE(second.board.find(key)->acknowledgement->by, QStringLiteral("Ada"));

    // Another collector takes the radio over, still down; then it recovers. The acknowledged
    // alert stays open until then and tells nothing; the other alert still tells its end.
    auto south = collector(QStringLiteral("south"));
    QVERIFY(south);
    // South's problem at kNow − 5 joins the existing alert keyed at kNow − 20. It opens no second
    // alert.
    record(*south, {change(mast, AlertRule::Unreachable, AlertChangeKind::Problem, kNow - 5)});
    QTRY_COMPARE(second.board.find(key)->recorder, QStringLiteral("south"));
    QVERIFY(second.board.find(key)->open());
    record(*south, {change(mast, AlertRule::Unreachable, AlertChangeKind::Recovery, kNow, QStringLiteral("answers")),
                    change(ridge, AlertRule::WeakSignal, AlertChangeKind::Recovery, kNow, QStringLiteral("18 dB"))});
    QTRY_VERIFY(!second.board.find(other)->open());
    QTRY_VERIFY(!second.board.find(key)->open());
    QCOMPARE(second.board.openCount(), 0);
    // The third notice is ridge's recovery. The acknowledged mast alert ends without a notice.
    QCOMPARE(second.notices.size(), 3);
    QCOMPARE(second.notices.at(2).at(0).value<AlertChange>().host, ridge);
    QCOMPARE(second.notices.at(2).at(0).value<AlertChange>().kind, AlertChangeKind::Recovery);
    QTRY_COMPARE(first.notices.size(), 3);

    // The database refuses to acknowledge what it does not hold.
    QSignalSpy refused(&first.alerts, &SharedAlerts::acknowledged);
    first.alerts.acknowledge({mast, AlertRule::Unreachable, kNow - 999}, QStringLiteral("Ada"), QString());
    QVERIFY(refused.wait(10000));
    QVERIFY(!refused.at(0).at(1).toString().isEmpty());
}

void SharedAlertsTest::firstSchemaGainsAcknowledgementsKeepingItsEvents()
{
    {
        // Opening a collector once creates the current schema. The scope then closes it.
        auto north = collector(QStringLiteral("north"));
        QVERIFY(north);
    }
    // Back to the first schema, with an alert recorded there.
    QVERIFY2(server->psql(QStringLiteral("DELETE FROM quillmast_schema WHERE version > 1; "
                                         "DROP TABLE acknowledgements; ALTER TABLE events DROP COLUMN written; "
                                         "INSERT INTO radios(host) VALUES('10.6.0.1'); "
                                         "INSERT INTO events(radio, t, kind, rule, text, collector) "
                                         "SELECT r.id, %1, 1, 'unreachable', 'unreachable: no answer', c.id "
                                         "FROM radios r, collectors c")
                                  .arg(kNow - 60),
                              nullptr, database),
             qPrintable(server->error()));
    Desktop desktop(target(), QStringLiteral("desk"));
    QVERIFY(desktop.waitForFirstRead());
    const AlertKey key{QStringLiteral("10.6.0.1"), AlertRule::Unreachable, kNow - 60};
    QTRY_VERIFY(desktop.board.find(key));
    QSignalSpy stored(&desktop.alerts, &SharedAlerts::acknowledged);
    // The engine must read the older database and store an acknowledgement in it anyway.
    desktop.board.acknowledge(key, QStringLiteral("Ada"), QStringLiteral("known"));
    QVERIFY(stored.wait(10000));
    QCOMPARE(stored.at(0).at(1).toString(), QString());
    QTRY_VERIFY(desktop.board.find(key)->acknowledgement.has_value());
}

// A server that takes the connection and never answers holds the engine's read until the
// connect timeout; detaching meanwhile must not hold the window's thread.
void SharedAlertsTest::detachingDoesNotWaitForASilentServer()
{
    QTcpServer silent;
    // Listens on a free loopback port. It accepts TCP connections but never sends a byte.
    QVERIFY(silent.listen(QHostAddress(QStringLiteral("127.0.0.1"))));
    PostgresTarget target;
    target.host = QStringLiteral("127.0.0.1");
    target.port = silent.serverPort();
    target.database = QStringLiteral("quillmast");
    target.user = QStringLiteral("quillmast");
    // connect_timeout is given in seconds, so the engine's read ends by itself after about 3 s.
    target.options = QStringLiteral("connect_timeout=3");
    auto *engine = new SharedAlerts(target, QStringLiteral("desktop test"));
    QSignalSpy connected(&silent, &QTcpServer::newConnection);
    // The engine starts connecting as soon as it is constructed. Once this spy fires, its read is
    // blocked on the silent server.
    QVERIFY(connected.wait(10000));
    QElapsedTimer held;
    held.start();
    engine->retire();
    // retire must return within 1 s, well before the 3 s timeout ends the read.
    QVERIFY2(held.elapsed() < 1000, qPrintable(QString::number(held.elapsed())));
    // The retired read still ends by itself, at its timeout.
    QTcpSocket *socket = silent.nextPendingConnection();
    QVERIFY(socket);
    // The socket may already be closed by now. Only if it is still open does the test wait, up to
    // 15 s, for the disconnect.
    if (socket->state() == QAbstractSocket::ConnectedState) {
        QSignalSpy closed(socket, &QTcpSocket::disconnected);
        QVERIFY(closed.wait(15000));
    }
}

int main(int argc, char **argv)
{
    // Runs the test class under a QApplication, which the panel widgets need, inside a temporary
    // profile.
    return qmtest::runInTemporaryProfile<QApplication, SharedAlertsTest>(argc, argv);
}

#include "tst_sharedalerts.moc"
