// The quillmast-collector program against simulated radios on loopback and a real
// PostgreSQL server: its command line, what it records into either store, a database
// that goes away mid-run, a stop on SIGTERM, and that it links no GUI library. The waits
// run on wall time (qWaitFor): each database check is a psql run of its own.
#include <CollectorOptions.h>
#include <Save.h>
#include <SqliteHistoryStore.h>

#include <QProcess>
#include <QRegularExpression>
#include <QtTest>

#include <BackendFixture.h>
#include <PostgresServer.h>
#include <TemporaryProfile.h>
#include <TestServers.h>

#include <atomic>
#include <csignal>

using namespace VelkorGUI;

namespace {

// The collector's path comes from the COLLECTOR_PATH macro, so the build must define it for this
// file to compile.
const QString kCollector = QStringLiteral(COLLECTOR_PATH);
// Every simulated radio and every library entry uses this password, and the Postgres test checks
// that it never shows up in the collector's standard error.
const QString kPassword = QStringLiteral("pw-never-logged-31");
// Host of the library entry whose password is stored in the "enc:v1:" form; the Postgres test
// expects it to be named once as left out and never to get a radios row.
const QString kSealedHost = QStringLiteral("127.0.61.250");
// The SQLite test waits for the literal text "watching 3 ACTIVE radio(s)", so changing this count
// also means changing that string.
constexpr int kRadios = 3;
constexpr int kWaitMs = 40000;

struct Run {
    int exitCode = -1;
    QByteArray standardError;
};

// Waits up to 30 s for the process to end. A crash, or a run still going when the wait ends,
// reports exit code -1, because the exit code is only read after a normal exit.
Run runToEnd(const QStringList &arguments)
{
    QProcess process;
    process.start(kCollector, arguments);
    process.waitForFinished(30000);
    return Run{process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1, process.readAllStandardError()};
}

} // namespace

class CollectorTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanup();
    void badArgumentsSayOneLine_data();
    void badArgumentsSayOneLine();
    void linksNoGuiOrWidgets();
    void collectsIntoPostgresAndStopsOnSigterm();
    void databaseDownMidRunLosesNothing();
    void collectsIntoSqliteAndWritesOnStop();

private:
    QProcess &startCollector(const QString &database, const QString &id);
    bool stopCollector(QProcess &process, qint64 *tookMs);
    QString query(const QString &database, const QString &statement);

    std::unique_ptr<radiosim::Fleet> fleet;
    // Raised once for every request any simulated radio gets, and read inside the wait predicates,
    // so it is atomic.
    std::atomic<int> requests{0};
    std::unique_ptr<qmtest::PostgresServer> server;
    // Holds the library copy and the SQLite history file for the whole test case; both are gone
    // when the test object is destroyed.
    QTemporaryDir folder;
    QString library;
    // Snapshot of the library copy, taken once; the SQLite test compares the file against it after
    // a full run.
    QByteArray libraryBytes;
    // At most one collector at a time; startCollector replaces it and cleanup kills it.
    std::unique_ptr<QProcess> running;
};

// Runs after every test function. On a failure it prints the last 6000 bytes of the log, then
// kills a collector that is still running, so the next test starts with no process left over.
void CollectorTest::cleanup()
{
    // What the collector said, when a test of it failed.
    if (running && QTest::currentTestFailed())
        qWarning().noquote() << "collector's log:\n" << running->readAllStandardError().right(6000);
    if (running && running->state() != QProcess::NotRunning) {
        running->kill();
        running->waitForFinished();
    }
    running.reset();
}

void CollectorTest::initTestCase()
{
    // Three radios on loopback starting at 127.0.61.1. The Postgres test expects an snr of 35 from
    // these stations, which is -60 minus -95.
    fleet = qmtest::startFleet(
        "127.0.61.1", kRadios,
        [](std::vector<radiosim::RadioConfig> &radios) {
            for (radiosim::RadioConfig &radio : radios) {
                radio.password = kPassword.toStdString();
                radio.stations = {radiosim::StationSpec{{}, -60, -95, true}};
            }
        },
        [this](const std::string &) { ++requests; });
    QVERIFY(fleet);
    server = std::make_unique<qmtest::PostgresServer>();
    QVERIFY2(server->running(), qPrintable(server->error()));

    // A library as the desktop writes it: the radios, one PASSIVE, one with a sealed password.
    QString written;
    {
        // The inner block ends the writer's lifetime before the file is copied.
        Save save(QStringLiteral("/library.ini"));
        for (int i = 0; i < kRadios; ++i)
            QVERIFY(save.saveRadio(
                qmtest::newRadio(QString::fromStdString(fleet->host(i)), DeviceState::ACTIVE, kPassword)));
        // This PASSIVE radio is not part of the fleet; the Postgres test checks that it never gets
        // a radios row.
        QVERIFY(save.saveRadio(qmtest::newRadio(QStringLiteral("127.0.61.240"), DeviceState::PASSIVE, kPassword)));
        QVERIFY(save.saveRadio(
            qmtest::newRadio(kSealedHost, DeviceState::ACTIVE, QStringLiteral("enc:v1:AAAAbm90IGEgcGFzc3dvcmQ="))));
        written = save.filePath();
    }
    // Copied once the settings writer has finished with it.
    library = folder.filePath(QStringLiteral("library.ini"));
    // The collector is always started on this copy. QFile::copy refuses an existing target, which
    // is fine here because initTestCase runs once.
    QVERIFY(QFile::copy(written, library));
    QFile copy(library);
    QVERIFY(copy.open(QIODevice::ReadOnly));
    libraryBytes = copy.readAll();
}

void CollectorTest::badArgumentsSayOneLine_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("message");

    // Gives the library rows a database address, so that reading the library is the check that
    // fails.
    const QString db = QStringLiteral("sqlite:") + QDir::tempPath() + QStringLiteral("/never-written.sqlite");
    QTest::newRow("unknown option") << QStringList{QStringLiteral("--verbose")} << "unknown argument";
    QTest::newRow("missing value") << QStringList{QStringLiteral("--library")} << "needs a value";
    QTest::newRow("interval zero") << QStringList{QStringLiteral("--interval"), QStringLiteral("0")} << "--interval";
    QTest::newRow("plain http webhook") << QStringList{QStringLiteral("--webhook"), QStringLiteral("http://x/hook")}
                                        << "https://";
    QTest::newRow("password in the database address")
        << QStringList{QStringLiteral("--database"), QStringLiteral("postgresql://fleet:secret@db/q")} << "pgpass";
    QTest::newRow("unreadable library") << QStringList{QStringLiteral("--library"),
                                                       QStringLiteral("/nonexistent/Quilm.ini"),
                                                       QStringLiteral("--database"), db}
                                        << "cannot read the library";
    // A folder exists but is not a readable library file, so this row expects the same message as
    // a missing file.
    QTest::newRow("library is a folder") << QStringList{QStringLiteral("--library"), QDir::tempPath(),
                                                        QStringLiteral("--database"), db}
                                         << "cannot read the library";
}

void CollectorTest::badArgumentsSayOneLine()
{
    QFETCH(QStringList, arguments);
    QFETCH(QString, message);
    // Rows without --library get the good library added, so only the argument under test is wrong.
    // The "missing value" row already names --library as its last argument, so nothing is added
    // and the option really has no value.
    if (!arguments.contains(QStringLiteral("--library")))
        arguments << QStringLiteral("--library") << library;
    const Run run = runToEnd(arguments);
    QCOMPARE(run.exitCode, kCollectorUsageExit);
    // Exactly one non-blank line of standard error is allowed, after trimming the surrounding
    // whitespace.
    const QList<QByteArray> lines = run.standardError.trimmed().split('\n');
    QCOMPARE(lines.size(), 1);
    QVERIFY2(lines.first().startsWith("quillmast-collector: "), lines.first().constData());
    QVERIFY2(lines.first().contains(message.toUtf8()), lines.first().constData());
    QVERIFY(!run.standardError.contains("secret"));
}

void CollectorTest::linksNoGuiOrWidgets()
{
    QProcess ldd;
    // The dependency check uses ldd's output and skips the test on systems where ldd cannot be
    // started.
    ldd.start(QStringLiteral("ldd"), {kCollector});
    if (!ldd.waitForStarted())
        QSKIP("ldd is not available");
    QVERIFY(ldd.waitForFinished(30000));
    const QByteArray libraries = ldd.readAllStandardOutput();
    QVERIFY2(libraries.contains("libQt6Core"), libraries.constData());
    QVERIFY2(!libraries.contains("libQt6Gui"), libraries.constData());
    QVERIFY2(!libraries.contains("libQt6Widgets"), libraries.constData());
}

QProcess &CollectorTest::startCollector(const QString &database, const QString &id)
{
    // Any earlier process is destroyed here. The interval is 1 second so the tests see several
    // cycles within kWaitMs.
    running = std::make_unique<QProcess>();
    running->setProcessChannelMode(QProcess::SeparateChannels);
    running->start(kCollector, {QStringLiteral("--library"), library, QStringLiteral("--database"), database,
                                QStringLiteral("--id"), id, QStringLiteral("--interval"), QStringLiteral("1")});
    // The result of the wait is not checked here; callers check instead that the state is Running.
    running->waitForStarted();
    return *running;
}

// Sends SIGTERM and waits up to 10 s. It succeeds only on a normal exit with code 0. tookMs is
// written even when the wait fails.
bool CollectorTest::stopCollector(QProcess &process, qint64 *tookMs)
{
    QElapsedTimer took;
    took.start();
    ::kill(static_cast<pid_t>(process.processId()), SIGTERM);
    const bool ended = process.waitForFinished(10000);
    *tookMs = took.elapsed();
    return ended && process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
}

QString CollectorTest::query(const QString &database, const QString &statement)
{
    QString output;
    // psql's return value is ignored, so a failed query yields whatever output was gathered.
    // Callers compare bare values such as "t" or "3".
    server->psql(statement, &output, database);
    return output;
}

void CollectorTest::collectsIntoPostgresAndStopsOnSigterm()
{
    const QString database = QStringLiteral("collect");
    QVERIFY(server->createDatabase(database));
    QProcess &collector = startCollector(server->socketUrl(database), QStringLiteral("test-pi"));
    QCOMPARE(collector.state(), QProcess::Running);
    // Every ACTIVE radio with its stations, recorded under this collector's name, and its frequency as an event.
    QVERIFY(QTest::qWaitFor(
        [&] {
            // All three radios must have a sample with one station and snr 35 under the collector
            // name test-pi before the wait ends.
            return (query(database,
                          QStringLiteral(
                              "SELECT count(DISTINCT s.radio) FROM samples s JOIN collectors c ON "
                              "c.id = s.collector WHERE c.name = 'test-pi' AND s.stations = 1 AND s.snr = 35"))) ==
                   (QString::number(kRadios));
        },
        kWaitMs));
    QVERIFY(QTest::qWaitFor(
        [&] {
            return (query(database, QStringLiteral("SELECT count(DISTINCT radio) FROM events WHERE kind = 0"))) ==
                   (QString::number(kRadios));
        },
        kWaitMs));
    qint64 tookMs = 0;
    // Alone on this database it beats all the same, and withdraws its heartbeat on the way out.
    QCOMPARE(query(database, QStringLiteral("SELECT heartbeat IS NOT NULL FROM collectors WHERE name = 'test-pi'")),
             QStringLiteral("t"));
    // The 5 s limit is much shorter than the 10 s that stopCollector itself allows.
    QVERIFY(stopCollector(collector, &tookMs));
    QVERIFY2(tookMs < 5000, qPrintable(QString::number(tookMs)));
    QCOMPARE(query(database, QStringLiteral("SELECT heartbeat IS NULL FROM collectors WHERE name = 'test-pi'")),
             QStringLiteral("t"));
    const QString log = QString::fromUtf8(collector.readAllStandardError());
    // The sealed radio is named once and left out; the passive one is not polled; no password is logged.
    QCOMPARE(log.count(kSealedHost + QStringLiteral(" left out")), 1);
    QCOMPARE(query(database,
                   QStringLiteral("SELECT count(*) FROM radios WHERE host IN ('%1', '127.0.61.240')").arg(kSealedHost)),
             QStringLiteral("0"));
    QVERIFY(!log.contains(kPassword));
    QVERIFY2(log.contains(QLatin1String("[velkor.gui.manager]")), qPrintable(log.left(2000)));
}

void CollectorTest::databaseDownMidRunLosesNothing()
{
    const QString database = QStringLiteral("outage");
    QVERIFY(server->createDatabase(database));
    QProcess &collector = startCollector(server->socketUrl(database), QStringLiteral("test-pi"));
    QCOMPARE(collector.state(), QProcess::Running);
    QVERIFY(QTest::qWaitFor(
        [&] {
            return (query(database, QStringLiteral("SELECT count(DISTINCT radio) FROM samples"))) ==
                   (QString::number(kRadios));
        },
        kWaitMs));
    QVERIFY(server->stop());
    // Taken after the server has stopped, in whole seconds, to match how samples are stamped.
    const qint64 down = QDateTime::currentSecsSinceEpoch();
    QByteArray log;
    QVERIFY(QTest::qWaitFor(
        [&] { return (log += collector.readAllStandardError()).contains("History store unavailable"); }, kWaitMs));
    // The polling goes on meanwhile: several cycles of every radio.
    const int before = requests;
    QVERIFY(QTest::qWaitFor([&] { return requests >= before + 6 * kRadios; }, kWaitMs));
    // Taken before the restart, so samples stamped strictly between down and up must come from the
    // buffer that was written later.
    const qint64 up = QDateTime::currentSecsSinceEpoch();
    QVERIFY(server->start());
    QVERIFY(QTest::qWaitFor(
        [&] { return (log += collector.readAllStandardError()).contains("History store answers again"); }, kWaitMs));
    // Capture 1 is the number written and capture 2 the number dropped; the test needs 0 dropped
    // and at least kRadios written.
    const QRegularExpressionMatch counts =
        QRegularExpression(QStringLiteral("answers again: (\\d+) buffered samples written, (\\d+) dropped"))
            .match(QString::fromUtf8(log));
    QVERIFY2(counts.hasMatch(), log.constData());
    QCOMPARE(counts.captured(2), QStringLiteral("0"));
    const int written = counts.captured(1).toInt();
    QVERIFY(written >= kRadios);
    // What the cycles said while the database was away is there, for every radio.
    const QString during =
        query(database,
              QStringLiteral("SELECT count(DISTINCT radio) FROM samples WHERE t > %1 AND t < %2").arg(down).arg(up));
    // On a failure, the message lists every distinct sample time along with the tail of the log.
    QVERIFY2(during == QString::number(kRadios),
             qPrintable(QStringLiteral("%1 radios; samples %2; down %3 up %4; log %5")
                            .arg(during, query(database,
                                               QStringLiteral("SELECT string_agg(DISTINCT t::text, ',') FROM samples")))
                            .arg(down)
                            .arg(up)
                            .arg(QString::fromUtf8(log.right(3000)))));
    qint64 tookMs = 0;
    QVERIFY(stopCollector(collector, &tookMs));
}

void CollectorTest::collectsIntoSqliteAndWritesOnStop()
{
    // The test never creates the collector/ subfolder itself.
    const QString path = folder.filePath(QStringLiteral("collector/history.sqlite"));
    QProcess &collector = startCollector(QStringLiteral("sqlite:") + path, QStringLiteral("field-laptop"));
    QCOMPARE(collector.state(), QProcess::Running);
    QByteArray log;
    QVERIFY2(
        QTest::qWaitFor(
            [&] { return (log += collector.readAllStandardError()).contains("watching 3 ACTIVE radio(s)"); }, kWaitMs),
        log.constData());
    const int before = requests;
    // Nine more requests is about three cycles of the three radios at a 1 s interval.
    QVERIFY(QTest::qWaitFor([&] { return requests >= before + 3 * kRadios; }, kWaitMs));
    qint64 tookMs = 0;
    QVERIFY(stopCollector(collector, &tookMs));
    QVERIFY2(tookMs < 5000, qPrintable(QString::number(tookMs)));
    // The store is opened only after the stop, so the points read here are the ones on disk once
    // the process has ended.
    auto store = SqliteHistoryStore::open(path);
    QVERIFY(store);
    for (int i = 0; i < kRadios; ++i) {
        const auto all = (*store)->readAll(QString::fromStdString(fleet->host(i)));
        QVERIFY(all);
        QVERIFY(!all->points.empty());
    }
    // The original library is untouched.
    QFile original(library);
    QVERIFY(original.open(QIODevice::ReadOnly));
    QCOMPARE(original.readAll(), libraryBytes);
}

int main(int argc, char **argv)
{
    // Uses QCoreApplication for the test runner too, inside a temporary profile.
    return qmtest::runInTemporaryProfile<QCoreApplication, CollectorTest>(argc, argv);
}

#include "tst_collector.moc"
