// The main window attached to a shared database (a real PostgreSQL server the test starts
// itself): the collectors' alerts on the alerts page and its badge, acknowledged in the
// signed-in operator's name through the window's prompts, and the fleet page's collector
// column. QM_ALERTS_SHOTS=folder keeps what the alerts page showed, for a look.
#include "../backend/BackendFixture.h"

#include <AlertHistory.h>
#include <Alerts.h>
#include <AlertsPanel.h>
#include <Application.h>
#include <FleetModel.h>
#include <FleetPanel.h>
#include <NavColumn.h>
#include <PostgresHistoryStore.h>
#include <Save.h>
#include <Service.h>
#include <SharedDatabaseCard.h>
#include <UserPrompts.h>

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QTableView>
#include <QTreeWidget>
#include <QtTest>

#include <PostgresServerTarget.h>
#include <TemporaryProfile.h>

using namespace VelkorGUI;

namespace {

// Prompts that never show a dialog: every question is declined or left empty, except the text
// request, which returns a fixed note so an acknowledgement goes through.
class NotePrompts : public UserPrompts {
public:
    void warning(QWidget *, const QString &, const QString &) override {}
    void information(QWidget *, const QString &, const QString &) override {}
    bool confirm(QWidget *, const QString &, const QString &, const QString &) override { return false; }
    QString saveFileName(QWidget *, const QString &, const QString &, const QString &, const QString &) override
    {
        return {};
    }
    std::optional<QString> text(QWidget *, const QString &, const QString &, int) override
    {
        return QStringLiteral("Power cut at the quarry; the site crew is on it");
    }
};

// Builds an alert change at time at, given in seconds since the epoch and read as UTC. The same
// time is used for both timestamps, and the last text is left empty.
AlertChange change(const QString &host, AlertRule rule, AlertChangeKind kind, HistoryTime at, const QString &value)
{
    const QDateTime when = QDateTime::fromSecsSinceEpoch(at, Qt::UTC);
    return AlertChange{host, rule, kind, value, when, when, QString()};
}

} // namespace

class WindowSharedAlertsTest : public QObject {
    Q_OBJECT

private slots:
    void collectorsAlertsAcknowledgedFromTheWindow();
};

void WindowSharedAlertsTest::collectorsAlertsAcknowledgedFromTheWindow()
{
    QLoggingCategory::setFilterRules(
        QStringLiteral("velkor.gui.ui.trace=false\nvelkor.gui.manager.trace=false\nqt.svg=false"));
    qmtest::PostgresServer server;
    QVERIFY2(server.running(), qPrintable(server.error()));
    const PostgresTarget target = qmtest::targetOf(server);

    // Every stored time is relative to now, so the alerts stay recent whenever the test runs.
    const HistoryTime now = QDateTime::currentSecsSinceEpoch();
    const QStringList hosts{QStringLiteral("10.4.0.1"), QStringLiteral("10.4.0.2"), QStringLiteral("10.4.0.3"),
                            QStringLiteral("10.4.0.4")};
    const QStringList names{QStringLiteral("Quarry east"), QStringLiteral("North ridge"), QStringLiteral("Water tower"),
                            QStringLiteral("Depot")};
    {
        // Two collectors write to the same database under their own names. The block closes both
        // stores before the window starts reading.
        auto north = PostgresHistoryStore::open(target, QStringLiteral("collector-north"));
        auto south = PostgresHistoryStore::open(target, QStringLiteral("collector-south"));
        QVERIFY(north && south);
        HistoryBatch batch;
        // Of the three problems, the third host's is followed by its recovery, so two alerts stay
        // open; that is the 2 the badge must reach. The fourth host gets no alert at all.
        batch.events = {
            alertHistoryEvent(change(hosts[0], AlertRule::Unreachable, AlertChangeKind::Problem, now - 1900,
                                     QStringLiteral("no answer"))),
            alertHistoryEvent(
                change(hosts[1], AlertRule::WeakSignal, AlertChangeKind::Problem, now - 700, QStringLiteral("8 dB"))),
            alertHistoryEvent(change(hosts[2], AlertRule::FewStations, AlertChangeKind::Problem, now - 9000,
                                     QStringLiteral("0 stations"))),
            alertHistoryEvent(change(hosts[2], AlertRule::FewStations, AlertChangeKind::Recovery, now - 5000,
                                     QStringLiteral("2 stations"))),
        };
        // North samples the first three hosts at now. South samples the second host one second
        // later, and the fleet page is expected to credit that host to south.
        for (int i = 0; i < 3; ++i)
            batch.samples.push_back(LinkSample{hosts[i], now, true, 20, 2, 7, 20, {}});
        QVERIFY((*north)->append(batch));
        HistoryBatch other;
        other.samples.push_back(LinkSample{hosts[1], now + 1, true, 8, 1, 5, 20, {}});
        QVERIFY((*south)->append(other));
        // Only the north collector is beating; the south one recorded but never beat.
        QVERIFY((*north)->beat());
    }

    Application window;
    // The window's prompts are replaced before anything can ask a question.
    window.setPrompts(std::make_unique<NotePrompts>());
    window.onLoginSuccess(UserData{QStringLiteral("Ada Lovelace"), QStringLiteral("ada@example.org"), QString()});
    auto *service = window.findChild<Service *>();
    auto *nav = window.findChild<NavColumn *>();
    auto *panel = window.findChild<AlertsPanel *>();
    auto *fleet = window.findChild<FleetPanel *>();
    QVERIFY(service && nav && panel && fleet);
    for (int i = 0; i < hosts.size(); ++i) {
        RadioInfo *info = qmtest::newRadio(hosts[i], DeviceState::PASSIVE);
        info->name = names[i];
        service->addRadio(info);
    }
    window.resize(1400, 875);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));

    // Reading the shared database begins here; the badge and the collector column fill in
    // asynchronously, hence the polled waits.
    window.attachSharedAlerts(target);
    QTRY_COMPARE_WITH_TIMEOUT(nav->badge(2), 2, 15000);
    QTRY_COMPARE_WITH_TIMEOUT(fleet->model()->index(fleet->model()->rowOf(hosts[1]), FleetModel::CollectorColumn)
                                  .data()
                                  .toString(),
                              QStringLiteral("collector-south"), 15000);

    nav->onButtonClicked(2);
    QTreeWidget *list = panel->openList();
    // An alert is keyed by host, rule and opening time, matching the first event written above.
    const AlertKey key{hosts[0], AlertRule::Unreachable, now - 1900};
    QTreeWidgetItem *row = panel->rowOf(key);
    QVERIFY(row);
    QCOMPARE(row->text(AlertsPanel::RadioColumn), QStringLiteral("Quarry east (10.4.0.1)"));
    QCOMPARE(row->text(AlertsPanel::CollectorColumn), QStringLiteral("collector-north"));
    // Clicking the acknowledged cell asks for a note through the prompts. NotePrompts answers, and
    // the cell then starts with the signed-in user's name.
    const QRect cell = list->visualRect(list->indexFromItem(row, AlertsPanel::AcknowledgedColumn));
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, cell.center());
    QTRY_VERIFY_WITH_TIMEOUT(panel->rowOf(key)->text(AlertsPanel::AcknowledgedColumn).startsWith(
                                 QStringLiteral("Ada Lovelace, ")),
                             15000);
    QCOMPARE(nav->currentIndex(), 2); // acknowledging stays on the page

    // The settings page's card says which collectors beat.
    auto *states = window.findChild<QLabel *>(QStringLiteral("collector-states"));
    QVERIFY(states);
    // Only north beat, so one of the two known collectors counts as live.
    QTRY_VERIFY_WITH_TIMEOUT(states->text().startsWith(QStringLiteral("Collectors: 1 of 2 live")), 15000);
    QVERIFY2(states->text().contains(QStringLiteral("collector-north — live, last heartbeat ")), qPrintable(states->text()));
    QVERIFY2(states->text().contains(QStringLiteral("collector-south — not live, no heartbeat")),
             qPrintable(states->text()));

    const QString shots = qEnvironmentVariable("QM_ALERTS_SHOTS");
    if (!shots.isEmpty()) {
        // For each of two window sizes, grabs the alerts page and the fleet page, then returns to
        // alerts so the next size starts on the same page.
        for (const QSize size : {QSize(1400, 875), QSize(1024, 700)}) {
            window.resize(size);
            QCoreApplication::processEvents();
            window.grab().save(QStringLiteral("%1/alerts-shared-%2x%3.png").arg(shots).arg(size.width()).arg(size.height()));
            nav->onButtonClicked(3);
            QCoreApplication::processEvents();
            window.grab().save(QStringLiteral("%1/fleet-shared-%2x%3.png").arg(shots).arg(size.width()).arg(size.height()));
            nav->onButtonClicked(2);
        }
    }

    // Detached: the window's own alerts only, and no collector column.
    window.attachSharedAlerts(std::nullopt);
    // Detaching takes effect at once, so these checks do not poll.
    QCOMPARE(nav->badge(2), 0);
    QVERIFY(!panel->rowOf(key));
    QVERIFY(fleet->table()->isColumnHidden(FleetModel::CollectorColumn));
    QVERIFY(states->isHidden());

    // The setting attaches the alerts page as well as the history.
    auto *card = window.findChild<SharedDatabaseCard *>();
    QVERIFY(card);
    // The card's address field takes the server's socket address, and saving it attaches the
    // alerts page just as attachSharedAlerts did.
    card->addressEdit()->setText(server.socketUrl());
    card->saveAddress();
    QTRY_COMPARE_WITH_TIMEOUT(nav->badge(2), 2, 15000);
    QVERIFY(panel->rowOf(key));
    card->addressEdit()->clear();
    card->saveAddress();
    // Clearing the address and saving detaches again, and the badge is back to 0 straight away.
    QCOMPARE(nav->badge(2), 0);
    // Empties the stored radio list so the four radios added here are not left in the profile.
    Save(QStringLiteral("/Quilm.ini")).replaceAllRadios({});
}

int main(int argc, char **argv)
{
    return qmtest::runInTemporaryProfile<QApplication, WindowSharedAlertsTest>(argc, argv);
}

#include "tst_windowsharedalerts.moc"
