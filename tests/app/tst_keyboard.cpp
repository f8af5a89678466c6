// The main window without a mouse and through a screen reader: the tab chain, the keys on the
// library's rows, the filter, moving radios between the lists, and a name for every control.
#include "../backend/BackendFixture.h"

#include <AddDevice.h>
#include <Application.h>
#include <DraggableList.h>
#include <DraggableListItem.h>
#include <Library.h>
#include <MultiConfig.h>
#include <NavColumn.h>
#include <Service.h>
#include <SingleConfig.h>
#include <Save.h>
#include <TemporaryProfile.h>
#include <TestServers.h>

#include <QAccessible>
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QtTest>

using namespace VelkorGUI;

namespace {

// Flushes pending deleteLater() calls first, so a column just closed is no longer counted among
// the children.
template <typename Column> QList<Column *> liveColumns(const QWidget &window)
{
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    return window.findChildren<Column *>();
}

QString accessibleName(QWidget *widget)
{
    // Reads the name a screen reader would announce; a null widget, or one without an accessible
    // interface, gives an empty string.
    QAccessibleInterface *iface = widget ? QAccessible::queryAccessibleInterface(widget) : nullptr;
    return iface ? iface->text(QAccessible::Name) : QString();
}

QString focusName()
{
    return accessibleName(QApplication::focusWidget());
}

// Sends the key to whichever widget holds the focus, as a keyboard would. A failed QVERIFY returns
// from press only, so the caller fails on its own next check.
void press(int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
{
    QWidget *target = QApplication::focusWidget();
    QVERIFY(target);
    QTest::keyClick(target, static_cast<Qt::Key>(key), modifiers);
}

} // namespace

class KeyboardTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void tabChainFollowsTheScreen();
    void rowKeys();
    void filterFromTheKeyboard();
    void moveBetweenListsFromTheMenu();
    void everyControlHasAName_data();
    void everyControlHasAName();
    void emptyStateUntilAColumnOpens();
    void tabGoesOnIntoTheOpenColumn();

private:
    QString host(int i) const { return QString::fromStdString(fleet->host(static_cast<std::size_t>(i))); }
    // The library's row for a host, or null once that radio has been removed, which rowKeys checks
    // for.
    DraggableListItem *row(const QString &h) const { return library->item(h); }
    QString singleColumnHost() const;

    std::unique_ptr<radiosim::Fleet> fleet;
    // A new window for each case, built in init and destroyed in cleanup; the service and library
    // below belong to it.
    std::unique_ptr<Application> window;
    Service *service = nullptr;
    Library *library = nullptr;
    // Records the service's signals as text lines such as "<host> started CONNECTION".
    std::unique_ptr<qmtest::SignalLog> log;
    const QString passiveHost = QStringLiteral("127.0.122.30"); // never contacted: no radio there
};

void KeyboardTest::initTestCase()
{
    QLoggingCategory::setFilterRules(
        QStringLiteral("velkor.gui.ui.trace=false\nvelkor.gui.manager.trace=false\nqt.svg=false"));
    // Each radio lists one station with an empty MAC, so it has associations to read but no peer
    // in the library.
    fleet = qmtest::startFleet("127.0.122.10", 2, [](std::vector<radiosim::RadioConfig> &radios) {
        for (auto &r : radios)
            r.stations = {{"", -60, -95}};
    });
    QVERIFY(fleet);
}

void KeyboardTest::init()
{
    window = std::make_unique<Application>();
    service = window->findChild<Service *>();
    library = window->findChild<Library *>();
    QVERIFY(service && library);
    log = std::make_unique<qmtest::SignalLog>(service);
    window->onLoginSuccess(UserData{QStringLiteral("Ada"), QStringLiteral("ada@example.org"), QString()});

    // Names chosen so that "quar" matches only Quarry and "river" only River ford.
    const std::pair<QString, QString> radios[] = {{host(0), "North ridge"}, {host(1), "Quarry"}};
    for (const auto &[h, name] : radios) {
        RadioInfo *info = qmtest::newRadio(h, DeviceState::ACTIVE);
        info->name = name;
        service->addRadio(info);
    }
    RadioInfo *passive = qmtest::newRadio(passiveHost, DeviceState::PASSIVE);
    passive->name = QStringLiteral("River ford");
    service->addRadio(passive);
    // Each ACTIVE radio must be connected and idle, within 15 s, before any key is pressed; the
    // PASSIVE one is not waited for.
    for (const auto &[h, name] : radios)
        QTRY_VERIFY_WITH_TIMEOUT((*service->radioManager()->getRadioInfo(h))->connectionStatus == Status::SUCCESS &&
                                     (*service->radioManager()->getRadioInfo(h))->requestsInProgress.isEmpty(),
                                 15000);

    // A fixed size keeps the layout, and so the tab chain, the same on every run.
    window->resize(1400, 875);
    window->show();
    window->activateWindow();
    // Keys reach the focus widget only while the window is active.
    QVERIFY(QTest::qWaitForWindowActive(window.get()));
}

void KeyboardTest::cleanup()
{
    // The log goes first, while the service it listens to still exists.
    log.reset();
    window.reset();
    // Empties the saved radio list so that the next case's window holds only the radios it adds.
    Save(QStringLiteral("/Quilm.ini")).replaceAllRadios({});
}

QString KeyboardTest::singleColumnHost() const
{
    const auto columns = liveColumns<SingleConfig>(*window);
    // Empty unless exactly one single-radio column is open.
    return columns.size() == 1 ? columns.first()->host() : QString();
}

void KeyboardTest::tabChainFollowsTheScreen()
{
    // The chain starts at the first navigation button.
    window->findChild<NavColumn *>()->findChildren<QPushButton *>().first()->setFocus(Qt::TabFocusReason);
    QCOMPARE(focusName(), QStringLiteral("Radios"));
    QStringList forward{focusName()};
    // Tabs until the focus comes back to the first stop, with at most 30 presses, so the list
    // holds each stop once.
    for (int i = 0; i < 30; ++i) {
        press(Qt::Key_Tab);
        if (focusName() == forward.first())
            break;
        forward << focusName();
    }
    // Left to right, top to bottom; each list is one stop, on its row.
    const QStringList expected{"Radios",      "Fleet",       "Firmware",    "Alerts",      "Settings",
                               "Filter radios by name or host", "North ridge",
                               "Select all ACTIVE radios",       "All ACTIVE radios selected",
                               "River ford",  "Add a radio"};
    // Quarry is absent because the ACTIVE list takes one stop, on North ridge.
    QCOMPARE(forward, expected);

    QStringList backward{focusName()};
    for (int i = 0; i < 30; ++i) {
        press(Qt::Key_Backtab, Qt::ShiftModifier);
        if (focusName() == backward.first())
            break;
        backward << focusName();
    }
    // Going backward, Radios comes first and the rest arrive in reverse; reversing all but the
    // first turns Radios, Add a radio, River ford… into the forward order.
    std::reverse(backward.begin() + 1, backward.end());
    QCOMPARE(backward, expected);
}

void KeyboardTest::rowKeys()
{
    library->filterField()->setFocus(Qt::TabFocusReason);
    // From the filter, Tab lands on the first ACTIVE row.
    press(Qt::Key_Tab);
    QCOMPARE(QApplication::focusWidget(), row(host(0)));
    press(Qt::Key_Down);
    QCOMPARE(QApplication::focusWidget(), row(host(1)));
    press(Qt::Key_Down); // past the last ACTIVE row into the PASSIVE list
    QCOMPARE(QApplication::focusWidget(), row(passiveHost));
    press(Qt::Key_Up);
    QCOMPARE(QApplication::focusWidget(), row(host(1)));

    press(Qt::Key_Space); // selects, as the circle does
    // Space on one row opens that radio's own column.
    QCOMPARE(singleColumnHost(), host(1));
    press(Qt::Key_Up);
    press(Qt::Key_Space);
    // Space on a second row adds it to the selection, and two selected radios give one multi-radio
    // column.
    QCOMPARE(library->getAllSelected().size(), 2);
    QCOMPARE(liveColumns<MultiConfig>(*window).size(), 1);

    press(Qt::Key_Return); // this radio alone, in its column
    QCOMPARE(singleColumnHost(), host(0));
    QCOMPARE(library->getAllSelected(), QList<DraggableListItem *>{row(host(0))});
    press(Qt::Key_Return); // Enter only opens: the column stays
    QCOMPARE(singleColumnHost(), host(0));

    log->clear();
    // Ctrl+R refreshes the radio in the open column only: one CONNECTION request, for A.
    press(Qt::Key_R, Qt::ControlModifier);
    QCOMPARE(log->entries.filter(" started CONNECTION"), QStringList{host(0) + " started CONNECTION"});

    // Escape closes the column and clears the selection, and the focus stays on the row.
    press(Qt::Key_Escape);
    QCOMPARE(singleColumnHost(), QString());
    QVERIFY(library->getAllSelected().isEmpty());
    QCOMPARE(QApplication::focusWidget(), row(host(0)));

    press(Qt::Key_Down);
    press(Qt::Key_Space);
    press(Qt::Key_Delete); // what the bin button does
    // Removal can finish on a later event, hence the wait; the row leaves the library and the
    // radio leaves the manager.
    QTRY_VERIFY(!row(host(1)));
    QVERIFY(!service->radioManager()->getRadioInfo(host(1)));
    QCOMPARE(QApplication::focusWidget(), row(host(0))); // still in the list
}

void KeyboardTest::filterFromTheKeyboard()
{
    row(host(0))->setFocus(Qt::TabFocusReason);
    press(Qt::Key_F, Qt::ControlModifier);
    QCOMPARE(QApplication::focusWidget(), library->filterField());
    // Filtering follows the typing: "quar" hides every row but Quarry, in both lists.
    QTest::keyClicks(library->filterField(), "quar");
    QVERIFY(row(host(0))->isHidden());
    QVERIFY(row(passiveHost)->isHidden());
    press(Qt::Key_Tab);
    QCOMPARE(QApplication::focusWidget(), row(host(1))); // the first row still shown
    library->filterField()->setFocus(Qt::TabFocusReason);
    library->filterField()->setText(QStringLiteral("river"));
    press(Qt::Key_Down); // straight to the only row shown, in the PASSIVE list
    QCOMPARE(QApplication::focusWidget(), row(passiveHost));
    // The emptied ACTIVE list says why it is empty, on screen and to a screen reader.
    DraggableList *activeList = nullptr;
    // The library holds several lists; the ACTIVE one is picked by its type.
    for (DraggableList *list : library->findChildren<DraggableList *>())
        if (list->type() == DraggableListType::ACTIVE)
            activeList = list;
    QVERIFY(activeList);
    QCOMPARE(activeList->accessibleDescription(), QStringLiteral("No radio here matches the filter."));

    library->filterField()->setFocus(Qt::TabFocusReason);
    press(Qt::Key_Escape); // empties the filter, closes nothing
    QCOMPARE(library->filterField()->text(), QString());
    QVERIFY(!row(host(0))->isHidden());
    // Clearing the filter clears the empty-list description as well.
    QCOMPARE(activeList->accessibleDescription(), QString());
    // Delete in the field edits the text; it deletes no radio.
    library->item(host(0))->setSelected(true);
    QTest::keyClicks(library->filterField(), "n");
    QTest::keyClick(library->filterField(), Qt::Key_Home);
    // Home and then Delete remove the n typed just before, leaving the field empty.
    press(Qt::Key_Delete);
    QCOMPARE(library->filterField()->text(), QString());
    QVERIFY(row(host(0)));
}

void KeyboardTest::moveBetweenListsFromTheMenu()
{
    row(host(0))->setFocus(Qt::TabFocusReason);
    // Shift+F10 opens the focused row's context menu from the keyboard.
    press(Qt::Key_F10, Qt::ShiftModifier);
    auto *menu = qobject_cast<QMenu *>(QApplication::activePopupWidget());
    QVERIFY(menu);
    QStringList actions;
    for (QAction *action : menu->actions())
        actions << action->text();
    // Open comes first and the move to the other list second; the other actions need only be
    // present.
    QCOMPARE(actions.mid(0, 2), (QStringList{"Open", "Move to PASSIVE"}));
    QVERIFY2(actions.contains("Take snapshot") && actions.contains("Replace radio\u2026"), qPrintable(actions.join('|')));
    QTest::keyClick(menu, Qt::Key_Down);
    QTest::keyClick(menu, Qt::Key_Down);
    QTest::keyClick(menu, Qt::Key_Return);
    // Both the row and the manager's entry show the new state.
    QTRY_COMPARE(row(host(0))->getState(), DeviceState::PASSIVE);
    QCOMPARE((*service->radioManager()->getRadioInfo(host(0)))->state, DeviceState::PASSIVE);
    QCOMPARE(QApplication::focusWidget(), row(host(0))); // the focus moves along

    // The Menu key, as the platform delivers it.
    QContextMenuEvent menuKey(QContextMenuEvent::Keyboard, QPoint(10, 10), row(host(0))->mapToGlobal(QPoint(10, 10)));
    // Sent straight to the row, in the form the platform delivers for the Menu key.
    QApplication::sendEvent(row(host(0)), &menuKey);
    menu = qobject_cast<QMenu *>(QApplication::activePopupWidget());
    QVERIFY(menu);
    // The same place in the menu now offers the move back.
    QCOMPARE(menu->actions().at(1)->text(), QStringLiteral("Move to ACTIVE"));
    log->clear();
    // trigger() runs the action without closing the menu, so the menu is closed by hand.
    menu->actions().at(1)->trigger();
    menu->close();
    QCOMPARE(row(host(0))->getState(), DeviceState::ACTIVE);
    // Moved back to ACTIVE, the radio is contacted once, straight away.
    QCOMPARE(log->entries.filter(host(0) + " started CONNECTION").size(), 1); // back in use at once
}

void KeyboardTest::everyControlHasAName_data()
{
    QTest::addColumn<QString>("screen");
    for (const char *screen : {"library", "settings section", "information section", "associations section",
                               "several radios", "add a radio", "settings page"})
        QTest::newRow(screen) << screen;
}

void KeyboardTest::everyControlHasAName()
{
    QFETCH(QString, screen);
    // Several screens need a selection: the sections open its column, and select-all acts on the
    // list.
    library->item(host(0))->setSelected(true);
    if (screen.endsWith("section")) {
        // Opens the selected radio's column, then clicks the section button whose text matches the
        // row's first word, ignoring case.
        library->refreshSelected();
        SingleConfig *column = liveColumns<SingleConfig>(*window).first();
        const QString section = screen.section(' ', 0, 0);
        for (QPushButton *b : column->findChildren<QPushButton *>())
            if (b->text().compare(section, Qt::CaseInsensitive) == 0)
                b->click();
    } else if (screen == "several radios") {
        library->onSelectAllPressed();
    } else if (screen == "add a radio") {
        library->addDeviceButton()->click();
    } else if (screen == "settings page") {
        window->switchView(1);
    }
    // Lets the event loop run once, so the widgets just created are shown before the walk.
    QTest::qWait(0);

    QStringList unnamed;
    for (QWidget *w : window->findChildren<QWidget *>()) {
        // Only controls a keyboard user can reach: visible ones that accept Tab focus.
        if (!w->isVisible() || !(w->focusPolicy() & Qt::TabFocus))
            continue;
        if (accessibleName(w).trimmed().isEmpty())
            unnamed << QStringLiteral("%1 \"%2\"").arg(w->metaObject()->className(), w->objectName());
    }
    QVERIFY2(unnamed.isEmpty(), qPrintable(unnamed.join(", ")));
}

void KeyboardTest::emptyStateUntilAColumnOpens()
{
    auto *hint = window->findChild<QLabel *>("empty-state");
    QVERIFY(hint);
    QVERIFY(hint->isVisible());
    QVERIFY(hint->text().contains("Add a radio"));
    QVERIFY(hint->text().contains("PASSIVE"));
    // Any open column hides the hint, including the add-radio form, and closing the column shows
    // it again.
    library->deviceSelected(host(0));
    QVERIFY(!hint->isVisible());
    window->closeCurrentColumn();
    QVERIFY(hint->isVisible());
    library->addDeviceButton()->click();
    QVERIFY(!hint->isVisible());
}

void KeyboardTest::tabGoesOnIntoTheOpenColumn()
{
    row(host(0))->setFocus(Qt::TabFocusReason);
    press(Qt::Key_Space);
    // value(0) gives null instead of failing when no column exists.
    auto *column = liveColumns<SingleConfig>(*window).value(0);
    QVERIFY(column);
    QTRY_VERIFY(column->isVisible()); // a widget added to a shown layout appears on the next turn
    // Nothing in the column flashed up as a window of its own and took the keyboard away.
    QCOMPARE(QApplication::activeWindow(), window.get());
    // The bin is the library's last stop; Tab from it must enter the open column, and Shift+Tab
    // must come back to it.
    QWidget *bin = library->deleteDeviceButton();
    QVERIFY(bin->isVisible());
    bin->setFocus(Qt::TabFocusReason);
    press(Qt::Key_Tab);
    QWidget *first = QApplication::focusWidget();
    QVERIFY2(first && column->isAncestorOf(first), qPrintable(focusName()));
    press(Qt::Key_Backtab, Qt::ShiftModifier);
    QCOMPARE(QApplication::focusWidget(), bin);
}

int main(int argc, char **argv)
{
    // QApplication rather than QCoreApplication, because the window needs widgets.
    return qmtest::runInTemporaryProfile<QApplication, KeyboardTest>(argc, argv);
}

#include "tst_keyboard.moc"
