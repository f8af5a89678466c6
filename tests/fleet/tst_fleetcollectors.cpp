// The fleet page's collector column against a real PostgreSQL server the test starts
// itself: each radio names the collector of its newest sample of the last two refresh
// intervals, none when no collector sampled it lately (a desktop's samples do not
// count), and a change touches its own row only.
#include <FleetModel.h>
#include <FleetPanel.h>
#include <PostgresHistoryStore.h>
#include <Service.h>
#include <SharedAlerts.h>

#include <QApplication>
#include <QSignalSpy>
#include <QTableView>
#include <QtTest>

#include "../backend/BackendFixture.h"
#include <PostgresServerTarget.h>
#include <TemporaryProfile.h>

using namespace VelkorGUI;

class FleetCollectorsTest : public QObject {
    Q_OBJECT

private slots:
    void columnNamesTheCoveringCollector();
};

void FleetCollectorsTest::columnNamesTheCoveringCollector()
{
    QLoggingCategory::setFilterRules(QStringLiteral("velkor.gui.manager.trace=false"));
    qmtest::PostgresServer server;
    QVERIFY2(server.running(), qPrintable(server.error()));
    const PostgresTarget target = qmtest::targetOf(server);
    const auto store = [&target](const QString &name, PostgresHistoryStore::Role role) {
        auto opened = PostgresHistoryStore::open(target, name, role);
        if (!opened)
            qWarning().noquote() << opened.error();
        return opened ? std::move(*opened) : nullptr;
    };
    const auto sampled = [](PostgresHistoryStore &by, const QString &host, HistoryTime at) {
        LinkSample sample;
        sample.host = host;
        sample.at = at;
        sample.reachable = true;
        return bool(by.append(HistoryBatch{{sample}, {}}));
    };
    const QString a = QStringLiteral("10.5.0.1"), b = QStringLiteral("10.5.0.2"), c = QStringLiteral("10.5.0.3"),
                  d = QStringLiteral("10.5.0.4");
    const HistoryTime now = QDateTime::currentSecsSinceEpoch();
    auto north = store(QStringLiteral("north"), PostgresHistoryStore::Role::Collector);
    auto south = store(QStringLiteral("south"), PostgresHistoryStore::Role::Collector);
    auto desk = store(QStringLiteral("desk"), PostgresHistoryStore::Role::Desktop);
    QVERIFY(north && south && desk);
    QVERIFY(sampled(*north, a, now - 5));
    QVERIFY(sampled(*north, b, now - 20));
    QVERIFY(sampled(*south, b, now - 3)); // the newest sample names the collector
    QVERIFY(sampled(*north, c, now - 600)); // long ago
    QVERIFY(sampled(*desk, d, now));        // a desktop covers nothing

    Service service(nullptr, QStringLiteral("/fleet-collectors.ini"));
    for (const QString &host : {a, b, c, d})
        service.addRadio(qmtest::newRadio(host, DeviceState::PASSIVE));
    FleetPanel panel(&service);
    panel.resize(1400, 600);
    panel.show();
    QVERIFY(QTest::qWaitForWindowExposed(&panel));
    FleetModel *model = panel.model();
    QVERIFY(panel.table()->isColumnHidden(FleetModel::CollectorColumn)); // not attached
    // A choice of columns made while detached does not hide the collector for good.
    panel.setColumnShown(FleetModel::McsColumn, false);
    const auto cell = [model](const QString &host) {
        return model->index(model->rowOf(host), FleetModel::CollectorColumn).data().toString();
    };

    SharedAlerts shared(target, QStringLiteral("desk"), SharedAlertsOptions{100, 30, 3600});
    QObject::connect(&shared, &SharedAlerts::coverageChanged, model, &FleetModel::applyCollectors);
    panel.setCollectorColumnAvailable(true);
    QVERIFY(!panel.table()->isColumnHidden(FleetModel::CollectorColumn));
    QTRY_COMPARE(cell(a), QStringLiteral("north"));
    QCOMPARE(cell(b), QStringLiteral("south"));
    QCOMPARE(cell(c), QString());
    QCOMPARE(cell(d), QString());

    // The other collector takes radio a over: its row changes, and only its cell.
    QSignalSpy changed(model, &QAbstractItemModel::dataChanged);
    QVERIFY(sampled(*south, a, now + 1));
    QTRY_COMPARE(cell(a), QStringLiteral("south"));
    QCOMPARE(changed.size(), 1);
    QCOMPARE(changed.at(0).at(0).toModelIndex(), model->index(model->rowOf(a), FleetModel::CollectorColumn));

    // Detached: no collector anywhere, and the column goes.
    model->clearCollectors();
    panel.setCollectorColumnAvailable(false);
    QCOMPARE(cell(a), QString());
    QCOMPARE(cell(b), QString());
    QVERIFY(panel.table()->isColumnHidden(FleetModel::CollectorColumn));
}

int main(int argc, char **argv)
{
    return qmtest::runInTemporaryProfile<QApplication, FleetCollectorsTest>(argc, argv);
}

#include "tst_fleetcollectors.moc"
