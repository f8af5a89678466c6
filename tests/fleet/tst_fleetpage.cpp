// The fleet page in the main window: its place in the navigation, the keyboard, and
// how its rows open columns on the radios page. Offscreen, with PASSIVE radios that
// are never contacted.
#include <Application.h>
#include <FleetFilter.h>
#include <FleetModel.h>
#include <FleetPanel.h>
#include <Library.h>
#include <Manager.h>
#include <MultiConfig.h>
#include <NavColumn.h>
#include <Save.h>
#include <Service.h>
#include <SingleConfig.h>
#include <TemporaryProfile.h>
#include <UserPrompts.h>

#include <DraggableListItem.h>

#include <QApplication>
#include <QHeaderView>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QScrollBar>
#include <QSignalSpy>
#include <QStackedWidget>
#include <QTableView>
#include <QTemporaryDir>
#include <QtTest>

using namespace VelkorGUI;

namespace {

// Answers the save dialog with a fixed path.
struct SavePrompt : UserPrompts {
    // Stores the one path that every save dialog in the test is answered with.
    explicit SavePrompt(QString answer) : answer(std::move(answer)) {}
    // Warnings and information are swallowed, so no modal box can stall the offscreen run.
    void warning(QWidget *, const QString &, const QString &) override {}
    void information(QWidget *, const QString &, const QString &) override {}
    // Any confirmation is declined.
    bool confirm(QWidget *, const QString &, const QString &, const QString &) override { return false; }
    // Ignores the proposed name and filter and returns the fixed answer, so the export writes into
    // the test's temporary folder without a dialog.
    QString saveFileName(QWidget *, const QString &, const QString &, const QString &, const QString &) override
    {
        return answer;
    }
    QString answer;
};

// Builds a heap-allocated radio in the PASSIVE state, which the test hands straight to
// Service::addRadio; the credentials only fill the fields.
RadioInfo *passiveRadio(const QString &host, const QString &name)
{
    auto *radio = new RadioInfo;
    radio->host = host;
    radio->username = QStringLiteral("root");
    radio->password = QStringLiteral("secret");
    radio->state = DeviceState::PASSIVE;
    radio->name = name;
    return radio;
}

// Three hosts paired by index with the names Ridge, Ford and Quarry in init; because the table is
// sorted by host, filter row i holds kHosts[i], which the row-based tests rely on.
const QStringList kHosts{QStringLiteral("127.0.0.31"), QStringLiteral("127.0.0.32"), QStringLiteral("127.0.0.33")};

} // namespace

class FleetPageTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void navigationPlacesFleetAfterRadios();
    void findKeyFocusesTheFilterOnlyOnTheFleetPage();
    void doubleClickOpensTheRadiosColumn();
    void selectedRowsOpenTheMultiDeviceColumn();
    void exportWritesTheRowsShown();
    void columnsFitAndTheChoiceIsKept();

private:
    // A fresh window is built in init and destroyed in cleanup, so each test starts from its own
    // window.
    std::unique_ptr<Application> window;
    // nav, panel and pages point at children of window and dangle once window is reset.
    NavColumn *nav = nullptr;
    FleetPanel *panel = nullptr;
    QStackedWidget *pages = nullptr;
};

void FleetPageTest::initTestCase()
{
    // Turns off the trace categories of the UI and the manager, keeping the test output readable.
    QLoggingCategory::setFilterRules(QStringLiteral("velkor.gui.ui.trace=false\nvelkor.gui.manager.trace=false"));
}

void FleetPageTest::init()
{
    // The 1400 by 875 size matters: columnsFitAndTheChoiceIsKept expects every default column to
    // fit at this width.
    window = std::make_unique<Application>();
    window->onLoginSuccess(UserData{QStringLiteral("Ada"), QStringLiteral("ada@example.org"), QStringLiteral("t")});
    window->resize(1400, 875);
    window->show();
    QVERIFY(QTest::qWaitForWindowExposed(window.get()));
    nav = window->findChild<NavColumn *>();
    panel = window->findChild<FleetPanel *>();
    QVERIFY(nav && panel);
    // The panel's grandparent must be the page stack; the check fails if the panel is placed
    // elsewhere.
    pages = qobject_cast<QStackedWidget *>(panel->parentWidget()->parentWidget());
    QVERIFY(pages);
    auto *service = window->findChild<Service *>();
    const QStringList names{QStringLiteral("Ridge"), QStringLiteral("Ford"), QStringLiteral("Quarry")};
    for (int i = 0; i < kHosts.size(); ++i)
        service->addRadio(passiveRadio(kHosts[i], names[i]));
    // Polls until all three radios have reached the fleet model, since rows need not appear the
    // moment addRadio returns.
    QTRY_COMPARE(panel->model()->rowCount(), 3);
    // Ascending host order makes row order match kHosts (Ridge, Ford, Quarry).
    panel->table()->sortByColumn(FleetModel::HostColumn, Qt::AscendingOrder);
}

void FleetPageTest::cleanup()
{
    // The window goes first, then the saved user and radio list are emptied, so the next init
    // starts without leftover radios.
    window.reset();
    Save save(QStringLiteral("/Quilm.ini"));
    save.clearUser();
    save.replaceAllRadios({});
}

// The columns shown by default fit the window (at 1400 pixels all of them), the last hour
// beside the SNR; the header's menu shows and hides columns (never the name), and the
// choice outlives the window.
void FleetPageTest::columnsFitAndTheChoiceIsKept()
{
    // Button 3 is the fleet page (see navigationPlacesFleetAfterRadios).
    nav->button(3)->click();
    QTableView *table = panel->table();
    QHeaderView *header = table->horizontalHeader();
    QTRY_VERIFY(table->isVisible());
    QTRY_VERIFY(!table->isColumnHidden(FleetModel::HardwareColumn));
    QVERIFY(!table->isColumnHidden(FleetModel::LastSeenColumn));
    // A maximum of 0 means no horizontal scrolling, i.e. every shown column fits the viewport.
    QCOMPARE(table->horizontalScrollBar()->maximum(), 0);
    window->resize(1024, 700);
    // Narrowing to 1024 drops the hardware column; QTRY because the hiding follows the resize.
    QTRY_VERIFY(table->isColumnHidden(FleetModel::HardwareColumn));
    // SNR history sits immediately to the right of SNR in visual order, whatever the logical
    // column numbers.
    QCOMPARE(header->visualIndex(FleetModel::SnrHistoryColumn), header->visualIndex(FleetModel::SnrColumn) + 1);
    QTRY_COMPARE(table->horizontalScrollBar()->maximum(), 0);
    // These seven columns must survive the narrow window; a failure names the missing column's
    // key.
    for (int column :
         {FleetModel::NameColumn, FleetModel::HostColumn, FleetModel::ConnectionColumn, FleetModel::SnrColumn,
          FleetModel::SnrHistoryColumn, FleetModel::PowerColumn, FleetModel::FrequencyColumn})
        QVERIFY2(!table->isColumnHidden(column), qPrintable(FleetModel::columnKey(column)));

    QMenu *menu = panel->columnMenu();
    // Finds the menu entry whose data holds the column number, or nullptr; only the name lookup is
    // null-checked before use.
    const auto action = [menu](int column) {
        for (QAction *entry : menu->actions())
            if (entry->data().toInt() == column)
                return entry;
        return static_cast<QAction *>(nullptr);
    };
    // The name entry is disabled, so the name column can never be hidden.
    QVERIFY(action(FleetModel::NameColumn) && !action(FleetModel::NameColumn)->isEnabled());
    QVERIFY(!action(FleetModel::LastSeenColumn)->isChecked());
    // Triggering toggles: LastSeen was unchecked, so it becomes shown and must get at least 48
    // pixels.
    action(FleetModel::LastSeenColumn)->trigger();
    QVERIFY(!table->isColumnHidden(FleetModel::LastSeenColumn));
    QVERIFY(header->sectionSize(FleetModel::LastSeenColumn) >= 48);
    // McsColumn was shown, so the same toggle hides it.
    action(FleetModel::McsColumn)->trigger();
    QVERIFY(table->isColumnHidden(FleetModel::McsColumn));

    // A second window for the same user reads the choices back, showing they were persisted rather
    // than kept in the old window.
    window.reset();
    window = std::make_unique<Application>();
    window->onLoginSuccess(UserData{QStringLiteral("Ada"), QStringLiteral("ada@example.org"), QStringLiteral("t")});
    window->resize(1024, 700);
    window->show();
    auto *again = window->findChild<FleetPanel *>();
    QVERIFY(!again->table()->isColumnHidden(FleetModel::LastSeenColumn));
    QVERIFY(again->table()->isColumnHidden(FleetModel::McsColumn));
    // Hardware stays hidden because this window is also 1024 wide, not because it was chosen.
    QVERIFY(again->table()->isColumnHidden(FleetModel::HardwareColumn));
    // Indexes the actions by column number, so this relies on the menu listing its entries in
    // column order.
    QVERIFY(again->columnMenu()->actions().at(FleetModel::LastSeenColumn)->isChecked());
    window.reset();
    // cleanup does not clear the hidden-column choice, so it is reset here to keep it from leaking
    // into later tests.
    Save(QStringLiteral("/Quilm.ini")).saveFleetHiddenColumns(std::nullopt); // no choice again
}

void FleetPageTest::navigationPlacesFleetAfterRadios()
{
    // Button indices are not screen order: index 3 (fleet) sits above index 2 (alerts) and index 1
    // (settings).
    QPushButton *radios = nav->button(0), *settings = nav->button(1), *alerts = nav->button(2), *fleet = nav->button(3);
    QVERIFY(radios && settings && alerts && fleet);
    QCOMPARE(fleet->toolTip(), QStringLiteral("Fleet"));
    QVERIFY(!fleet->icon().isNull());
    // On screen and for the keyboard: radios, fleet, firmware, alerts, then settings at the bottom.
    QVERIFY(radios->y() < fleet->y() && fleet->y() < alerts->y() && alerts->y() < settings->y());
    // The window must be active before keyboard focus moves between the buttons.
    window->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(window.get()));
    radios->setFocus(Qt::TabFocusReason);
    // Tab order follows the screen order, going from radios to fleet, then firmware (index 4),
    // then alerts.
    QTest::keyClick(radios, Qt::Key_Tab);
    QCOMPARE(QApplication::focusWidget(), fleet);
    QTest::keyClick(fleet, Qt::Key_Tab);
    QCOMPARE(QApplication::focusWidget(), nav->button(4)); // the firmware page sits between
    QTest::keyClick(nav->button(4), Qt::Key_Tab);
    QCOMPARE(QApplication::focusWidget(), alerts);

    // The fleet page stays hidden until its button is clicked and is hidden again once another
    // page is chosen.
    QVERIFY(!panel->isVisible());
    fleet->click();
    QVERIFY(panel->isVisible());
    QCOMPARE(nav->currentIndex(), 3);
    // The active button is marked through its object name.
    QCOMPARE(fleet->objectName(), QStringLiteral("nav-btn-active"));
    alerts->click();
    QVERIFY(!panel->isVisible());
}

void FleetPageTest::findKeyFocusesTheFilterOnlyOnTheFleetPage()
{
    Library *library = window->findChild<Library *>();
    // On the radios page Find goes to the library's filter.
    QTest::keySequence(window.get(), QKeySequence::Find);
    QTRY_VERIFY(library->filterField()->hasFocus());

    nav->button(3)->click();
    QTest::keySequence(window.get(), QKeySequence::Find);
    QTRY_VERIFY(panel->filterField()->hasFocus());
    // Lowercase "quar" still matches the name Quarry, leaving only row 0 with kHosts[2].
    QTest::keyClicks(panel->filterField(), QStringLiteral("quar"));
    QCOMPARE(panel->filter()->rowCount(), 1);
    QCOMPARE(panel->filter()->hostAt(0), kHosts[2]);
    panel->filterField()->clear();
    // Clearing the field restores all three rows.
    QCOMPARE(panel->filter()->rowCount(), 3);
}

void FleetPageTest::doubleClickOpensTheRadiosColumn()
{
    nav->button(3)->click();
    QTableView *table = panel->table();
    // Row 1 of the sorted filter is Ford on kHosts[1]; the index comes from the filter model,
    // which the view shows.
    const QRect cell = table->visualRect(panel->filter()->index(1, FleetModel::NameColumn));
    QVERIFY(cell.isValid());
    // mouseDClick on the window handle takes window coordinates, so the cell centre is mapped from
    // the viewport.
    const QPoint at = table->viewport()->mapTo(window.get(), cell.center());
    QTest::mouseDClick(window->windowHandle(), Qt::LeftButton, {}, at);

    // The double click switches the navigation to the radios page and opens a single-device column
    // there.
    QTRY_COMPARE(nav->currentIndex(), 0);
    QVERIFY(!panel->isVisible());
    auto *column = window->findChild<SingleConfig *>();
    QVERIFY(column);
    QTRY_VERIFY(column->isVisible());
    QCOMPARE(column->host(), kHosts[1]);

    // Opening the same radio again from the fleet keeps its column open.
    nav->button(3)->click();
    // Waiting longer than the double-click interval keeps the earlier clicks from being paired
    // with the new ones.
    QTest::qWait(QApplication::doubleClickInterval() + 50);
    QTest::mouseDClick(window->windowHandle(), Qt::LeftButton, {}, at);
    QTRY_COMPARE(nav->currentIndex(), 0);
    // Gives any deferred close a turn of the event loop before the column is looked up again.
    QTest::qWait(50);
    column = window->findChild<SingleConfig *>();
    QVERIFY(column && column->isVisible());
    QCOMPARE(column->host(), kHosts[1]);
}

void FleetPageTest::selectedRowsOpenTheMultiDeviceColumn()
{
    nav->button(3)->click();
    QTableView *table = panel->table();
    // With nothing selected, the configure button is disabled.
    QVERIFY(!panel->configureButton()->isEnabled());
    // Rows 0 and 2 are kHosts[0] and kHosts[2]; row 1 is left out to show a non-contiguous
    // selection works.
    table->selectionModel()->select(panel->filter()->index(0, 0),
                                    QItemSelectionModel::Select | QItemSelectionModel::Rows);
    table->selectionModel()->select(panel->filter()->index(2, 0),
                                    QItemSelectionModel::Select | QItemSelectionModel::Rows);
    QVERIFY(panel->configureButton()->isEnabled());
    // selectedHosts comes back in row order.
    QCOMPARE(panel->selectedHosts(), (QStringList{kHosts[0], kHosts[2]}));
    table->setFocus();
    // Return on the table opens the multi-device column for the selection.
    QTest::keyClick(table, Qt::Key_Return);

    QTRY_COMPARE(nav->currentIndex(), 0);
    auto *column = window->findChild<MultiConfig *>();
    QVERIFY(column);
    QTRY_VERIFY(column->isVisible()); // shown by the layout on the next turn of the event loop
    Library *library = window->findChild<Library *>();
    QStringList selected;
    // The library's selection must mirror the two fleet rows, in the same order.
    for (DraggableListItem *row : library->getAllSelected())
        selected << row->getHost();
    QCOMPARE(selected, (QStringList{kHosts[0], kHosts[2]}));
}

void FleetPageTest::exportWritesTheRowsShown()
{
    // The folder and the CSV inside it are removed when the test returns.
    QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("fleet.csv"));
    // The prompts are swapped before the export so the save dialog returns the temporary path.
    panel->setPrompts(std::make_unique<SavePrompt>(path));
    nav->button(3)->click();
    panel->filterField()->setText(QStringLiteral("ri")); // Ridge only
    // The spy is attached before the click because the export finishes later, signalled by
    // exportFinished.
    QSignalSpy finished(panel, &FleetPanel::exportFinished);
    panel->exportButton()->click();
    QTRY_COMPARE(finished.size(), 1);
    // The first argument is the written path; the second is expected empty when the export
    // succeeds.
    QCOMPARE(finished[0][0].toString(), path);
    QCOMPARE(finished[0][1].toString(), QString());
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    // Trimming drops the final newline, so the split yields the header and one row for each shown
    // radio.
    const QList<QByteArray> lines = file.readAll().trimmed().split('\n');
    QCOMPARE(lines.size(), 2);
    // The single data row carries Ridge's name, its PASSIVE state and the not_connected connection
    // value.
    QVERIFY(lines[1].contains("Ridge") && lines[1].contains("PASSIVE") && lines[1].contains("not_connected"));
    // The export button is enabled again once the export has finished.
    QVERIFY(panel->exportButton()->isEnabled());
}

int main(int argc, char **argv)
{
    // Runs the test class under a QApplication inside a temporary profile.
    return qmtest::runInTemporaryProfile<QApplication, FleetPageTest>(argc, argv);
}

#include "tst_fleetpage.moc"
