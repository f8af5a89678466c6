// The desktop on a shared history database, against a real PostgreSQL server the test starts
// itself: what a collector recorded shows up named after it, a radio a collector covers gets
// no samples from the desktop, the fleet's last hour comes from the database, the card's test
// says what it found, and the setting survives a restart and switches the window's history.
#include "../backend/BackendFixture.h"

#include <Application.h>
#include <DesktopSharedStore.h>
#include <FleetModel.h>
#include <History.h>
#include <HistoryChart.h>
#include <HistoryPanel.h>
#include <LastHourFill.h>
#include <PostgresHistoryStore.h>
#include <PostgresTarget.h>
#include <Save.h>
#include <Service.h>
#include <SharedDatabaseCard.h>
#include <SqliteHistoryStore.h>

#include <QApplication>
#include <QDateTime>
#include <QLineEdit>
#include <QPushButton>
#include <QSettings>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QtTest>

#include <PostgresServer.h>
#include <TemporaryProfile.h>

using namespace VelkorGUI;

namespace {

constexpr int kWaitMs = 30000;
const QString kCollector = QStringLiteral("pi-north");

HistoryTime wallNow()
{
    return QDateTime::currentSecsSinceEpoch();
}

LinkSample sample(const QString &host, HistoryTime at, int snr)
{
    LinkSample s;
    s.host = host;
    s.at = at;
    s.reachable = true;
    s.weakestSnr = snr;
    s.stations = 1;
    return s;
}

} // namespace

class SharedDatabaseTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void desktopShowsWhatACollectorRecorded();
    void coveredRadioGetsNoDesktopSamples();
    void fleetLastHourComesFromTheDatabase();
    void testButtonSaysWhatItFound_data();
    void testButtonSaysWhatItFound();
    void settingSurvivesARestartAndRefusesPasswords();
    void windowSwitchesItsHistoryWithTheSetting();

private:
    PostgresTarget target() const;
    // A collector's own store on the test's database.
    std::unique_ptr<PostgresHistoryStore> collectorStore();
    QString query(const QString &statement);

    std::unique_ptr<qmtest::PostgresServer> server;
    QString database;
    int databases = 0;
};

void SharedDatabaseTest::initTestCase()
{
    QLoggingCategory::setFilterRules(
        QStringLiteral("velkor.gui.ui.trace=false\nvelkor.gui.manager.trace=false\nqt.svg=false"));
    server = std::make_unique<qmtest::PostgresServer>();
    QVERIFY2(server->running(), qPrintable(server->error()));
    // As a desktop user has it: the TCP password in a pgpass file, never in the address.
    qputenv("PGPASSFILE", server->passFile().toLocal8Bit());
}

void SharedDatabaseTest::init()
{
    database = QStringLiteral("d%1").arg(++databases);
    QVERIFY2(server->createDatabase(database), qPrintable(server->error()));
}

PostgresTarget SharedDatabaseTest::target() const
{
    return parseHistoryDatabase(server->socketUrl(database))->postgres;
}

std::unique_ptr<PostgresHistoryStore> SharedDatabaseTest::collectorStore()
{
    auto store = PostgresHistoryStore::open(target(), kCollector, PostgresHistoryStore::Role::Collector);
    if (!store) {
        qWarning().noquote() << store.error();
        return nullptr;
    }
    return std::move(*store);
}

QString SharedDatabaseTest::query(const QString &statement)
{
    QString output;
    if (!server->psql(statement, &output, database))
        qWarning().noquote() << server->error();
    return output;
}

void SharedDatabaseTest::desktopShowsWhatACollectorRecorded()
{
    const QString host = QStringLiteral("10.30.0.1");
    const HistoryTime now = wallNow();
    {
        // While the laptop was off: a collector's half hour, ending ten minutes ago.
        auto collector = collectorStore();
        QVERIFY(collector);
        HistoryBatch night;
        for (HistoryTime at = now - 2400; at <= now - 600; at += 15)
            night.samples.push_back(sample(host, at, 25));
        QVERIFY(collector->append(night));
    }
    History history(DesktopSharedStore::factory(target(), QStringLiteral("ada@laptop")));
    QSignalSpy appended(&history, &History::appended);
    // The collector has been quiet for longer than two cycles: the desktop records again.
    history.append(HistoryBatch{{sample(host, now, 31)}, {}});
    QVERIFY(appended.wait(kWaitMs));

    HistoryPanel panel(&history, host, {});
    QSignalSpy loaded(&panel, &HistoryPanel::loaded);
    panel.setPeriod(HistoryPanel::Period::Hour);
    QVERIFY(loaded.wait(kWaitMs));
    const HistorySeries &series = panel.chart()->series();
    QCOMPARE(series.points.size(), std::size_t(122));
    QCOMPARE(series.points.front().recordedBy, kCollector);
    QCOMPARE(series.points.back().recordedBy, QString()); // this desktop's own
    QCOMPARE(series.points.back().snr.max, 31.0);

    panel.resize(700, 320);
    panel.show();
    QVERIFY(QTest::qWaitForWindowExposed(&panel));
    HistoryChart *chart = panel.chart();
    QString collected;
    for (int x = 0; x < chart->width() && collected.isEmpty(); ++x)
        if (chart->hoverTextAt(x).contains(QStringLiteral("SNR 25")))
            collected = chart->hoverTextAt(x);
    QVERIFY2(collected.endsWith(QStringLiteral(" · by pi-north")), qPrintable(collected));
}

void SharedDatabaseTest::coveredRadioGetsNoDesktopSamples()
{
    const QString covered = QStringLiteral("10.31.0.1");
    const QString uncovered = QStringLiteral("10.31.0.2");
    const QString later = QStringLiteral("10.31.0.3");
    const HistoryTime now = wallNow();
    auto collector = collectorStore();
    QVERIFY(collector);
    QVERIFY(collector->append(HistoryBatch{{sample(covered, now - 10, 20)}, {}}));

    // Started on the embedded history and switched while running, as the settings card does.
    QTemporaryDir folder;
    const QString sqlite = folder.filePath(QStringLiteral("history.sqlite"));
    History history(History::sqliteAt(sqlite));
    QSignalSpy started(&history, &History::started);
    QSignalSpy appended(&history, &History::appended);
    QVERIFY(started.wait(kWaitMs));
    history.setStore(DesktopSharedStore::factory(target(), QStringLiteral("ada@laptop")));
    QVERIFY(started.wait(kWaitMs));
    QCOMPARE(started.last().first().toString(), QString());

    HistoryBatch batch{{sample(covered, now, 33), sample(uncovered, now, 34)},
                       {HistoryEvent{covered, now, HistoryEventKind::FrequencyChange, QStringLiteral("5180 MHz")},
                        HistoryEvent{uncovered, now, HistoryEventKind::FrequencyChange, QStringLiteral("5200 MHz")}}};
    history.append(batch);
    QVERIFY(appended.wait(kWaitMs));
    QCOMPARE(query(QStringLiteral("SELECT string_agg(r.host || '=' || c.name, ',' ORDER BY r.host, s.t) FROM samples s "
                                  "JOIN radios r ON r.id = s.radio JOIN collectors c ON c.id = s.collector")),
             QStringLiteral("10.31.0.1=pi-north,10.31.0.2=ada@laptop"));
    QCOMPARE(query(QStringLiteral("SELECT string_agg(r.host, ',') FROM events e JOIN radios r ON r.id = e.radio")),
             uncovered);

    // Back to the embedded history: the shared one gets nothing more.
    history.setStore(History::sqliteAt(sqlite));
    QVERIFY(started.wait(kWaitMs));
    history.append(HistoryBatch{{sample(later, now + 1, 30)}, {}});
    QVERIFY(appended.wait(kWaitMs));
    QCOMPARE(query(QStringLiteral("SELECT count(*) FROM samples")), QStringLiteral("2"));
    auto local = SqliteHistoryStore::open(sqlite);
    QVERIFY(local);
    QCOMPARE((*local)->read(later, now - 60, now + 60)->points.size(), std::size_t(1));
}

void SharedDatabaseTest::fleetLastHourComesFromTheDatabase()
{
    // More radios than one turn of the fill takes.
    constexpr int kRadios = LastHourFill::kRadiosPerTurn + 10;
    const auto host = [](int i) { return QStringLiteral("10.32.0.%1").arg(i + 1); };
    const HistoryTime now = wallNow();
    {
        auto collector = collectorStore();
        QVERIFY(collector);
        HistoryBatch hour;
        for (int i = 0; i < kRadios; ++i)
            for (HistoryTime at = now - 3000; at <= now; at += 300)
                hour.samples.push_back(sample(host(i), at, i == 0 && at == now - 3000 ? 4 : 20));
        QVERIFY(collector->append(hour));
    }
    Service service(nullptr, QStringLiteral("/fleet-fill.ini"));
    FleetModel model(&service);
    for (int i = 0; i < kRadios; ++i)
        service.addRadio(qmtest::newRadio(host(i), DeviceState::PASSIVE));
    QTRY_COMPARE(model.rowCount(), kRadios);
    // What this window saw itself stays; the database's copy of that moment is not added again.
    Velkor::Association station;
    station.signal = -60;
    station.noise = -95;
    model.onRadioInfoUpdated(host(0), RequestType::ASSOCIATION_GET,
                             makeUpdatePayload<RequestType::ASSOCIATION_GET>(std::vector{station}));

    History history(DesktopSharedStore::factory(target(), QStringLiteral("ada@laptop")));
    QSignalSpy read(&history, &History::recentSnrRead);
    history.requestRecentSnr(now - 3600);
    QVERIFY(read.wait(kWaitMs));
    QCOMPARE(read.first().at(2).toString(), QString());
    LastHourFill fill(&model);
    QSignalSpy finished(&fill, &LastHourFill::finished);
    fill.apply(read.first().at(1).value<SnrTrails>());
    // One turn's worth at once, the rest on later turns.
    QVERIFY(fill.running());
    QVERIFY(model.row(model.rowOf(host(kRadios - 1))).snrHistory.samples().empty());
    QVERIFY(finished.wait(kWaitMs));
    QCOMPARE(finished.first().first().toInt(), kRadios);

    const SnrHistory &first = model.row(model.rowOf(host(0))).snrHistory;
    QCOMPARE(first.samples().size(), std::size_t(11)); // ten from the database before the live one
    QCOMPARE(first.samples().back().snrDb, 35);
    QCOMPARE(first.minimum(), std::optional(4));
    QCOMPARE(model.row(model.rowOf(host(kRadios - 1))).snrHistory.samples().size(), std::size_t(11));
}

void SharedDatabaseTest::testButtonSaysWhatItFound_data()
{
    QTest::addColumn<QString>("url"); // {socket}, {tcp} and {closed} stand for this test's addresses
    QTest::addColumn<bool>("connected");
    QTest::addColumn<QString>("says"); // a pattern

    const QString connected = QStringLiteral("^Connected: PostgreSQL \\d+\\.\\d+, history schema %1, 1 collector recorded$")
                                  .arg(PostgresHistoryStore::kSchemaVersion);
    QTest::newRow("socket") << "{socket}" << true << connected;
    QTest::newRow("tcp with pgpass") << "{tcp}" << true << connected;
    QTest::newRow("password in the address") << "postgresql://quillmast:secret@127.0.0.1/quillmast" << false
                                             << "^Not a usable address: the database address holds a password";
    QTest::newRow("not postgresql") << "mysql://127.0.0.1/fleet" << false << "^Not a usable address: ";
    QTest::newRow("nothing listens") << "{closed}" << false
                                     << "^Cannot connect to postgresql://quillmast@127\\.0\\.0\\.1:\\d+/x: .*refused";
}

void SharedDatabaseTest::testButtonSaysWhatItFound()
{
    QFETCH(QString, url);
    QFETCH(bool, connected);
    QFETCH(QString, says);
    QVERIFY(collectorStore()); // makes the schema and names one collector
    QTcpServer probe;
    QVERIFY(probe.listen(QHostAddress::LocalHost));
    const quint16 closed = probe.serverPort();
    probe.close();
    url.replace(QStringLiteral("{socket}"), server->socketUrl(database))
        .replace(QStringLiteral("{tcp}"), server->tcpUrl(database))
        .replace(QStringLiteral("{closed}"), QStringLiteral("postgresql://quillmast@127.0.0.1:%1/x").arg(closed));

    SharedDatabaseCard card;
    QSignalSpy finished(&card, &SharedDatabaseCard::testFinished);
    card.addressEdit()->setText(url);
    card.testButton()->click();
    QVERIFY(!card.testButton()->isEnabled()); // the window goes on while it waits
    QVERIFY(finished.wait(kWaitMs));
    const QString text = finished.first().at(1).toString();
    QCOMPARE(finished.first().at(0).toBool(), connected);
    QVERIFY2(text.contains(QRegularExpression(says)), qPrintable(text));
    QVERIFY2(!text.contains(QLatin1Char('\n')), qPrintable(text));
    QCOMPARE(card.testResult(), text);
    QVERIFY(card.testButton()->isEnabled());
}

void SharedDatabaseTest::settingSurvivesARestartAndRefusesPasswords()
{
    const QString file = QStringLiteral("/shared-setting.ini");
    const QString path = QStandardPaths::writableLocation(QStandardPaths::AppConfigLocation) + file;
    {
        // A file from before the setting existed.
        QSettings old(path, QSettings::IniFormat);
        old.setValue(QStringLiteral("Trust/askBeforeTrustingNewRadio"), true);
    }
    const QString url = server->tcpUrl(database) + QStringLiteral("?sslmode=prefer");
    {
        Save save(file);
        QCOMPARE(save.sharedDatabase(), QString());
        QVERIFY(save.askBeforeTrust());

        SharedDatabaseCard card;
        QSignalSpy changed(&card, &SharedDatabaseCard::sharedDatabaseChanged);
        connect(&card, &SharedDatabaseCard::sharedDatabaseChanged, &save, &Save::saveSharedDatabase);
        card.addressEdit()->setText(QStringLiteral("postgresql://quillmast:secret@127.0.0.1/quillmast"));
        card.saveButton()->click();
        QCOMPARE(changed.size(), 0);
        QVERIFY2(card.testResult().startsWith(QStringLiteral("Not saved:")), qPrintable(card.testResult()));
        card.addressEdit()->setText(QLatin1Char(' ') + url);
        card.saveButton()->click();
        QCOMPARE(changed.size(), 1);
        QCOMPARE(changed.first().first().toString(), url);
        QVERIFY(!card.saveButton()->isEnabled()); // nothing new to save
    }
    {
        Save restarted(file);
        QCOMPARE(restarted.sharedDatabase(), url);
        restarted.saveSharedDatabase(QString());
    }
    QSettings written(path, QSettings::IniFormat);
    QVERIFY(!written.contains(QStringLiteral("History/sharedDatabase")));
    QVERIFY(written.value(QStringLiteral("Trust/askBeforeTrustingNewRadio")).toBool());
}

void SharedDatabaseTest::windowSwitchesItsHistoryWithTheSetting()
{
    Save(QStringLiteral("/Quilm.ini")).saveSharedDatabase(server->socketUrl(database));
    Application window;
    auto *card = window.findChild<SharedDatabaseCard *>();
    QVERIFY(card);
    QCOMPARE(card->sharedDatabase(), server->socketUrl(database));
    QTRY_VERIFY2_WITH_TIMEOUT(card->status().startsWith(QStringLiteral("In use, as ")), qPrintable(card->status()),
                              kWaitMs);
    // This desktop registered itself among the recorders.
    QCOMPARE(query(QStringLiteral("SELECT kind FROM collectors")), QStringLiteral("desktop"));

    card->addressEdit()->clear();
    card->saveButton()->click();
    QVERIFY2(card->status().startsWith(QStringLiteral("Not set:")), qPrintable(card->status()));
    QCOMPARE(Save(QStringLiteral("/Quilm.ini")).sharedDatabase(), QString());
}

int main(int argc, char **argv)
{
    return qmtest::runInTemporaryProfile<QApplication, SharedDatabaseTest>(argc, argv);
}

#include "tst_shareddatabase.moc"
