// The library panel against simulated radios on loopback: host order, the
// selection rules, common bands, drops between the lists, and the requests it
// makes for the selected radios.
#include "../backend/BackendFixture.h"

#include <DraggableListItem.h>
#include <Library.h>
#include <RequestIndicators.h>
#include <Service.h>
#include <TemporaryProfile.h>
#include <TestServers.h>
#include <UserPrompts.h>

#include <QApplication>
#include <QCheckBox>
#include <QLayout>
#include <QLineEdit>
#include <QScrollArea>
#include <QMimeData>
#include <QPushButton>
#include <QSignalSpy>
#include <QtTest>

#include <list>
#include <mutex>

using namespace VelkorGUI;
using qmtest::newRadio;

namespace {

// Answers the library's confirmation and remembers what it was asked.
struct AnsweringPrompts : UserPrompts {
    // Holds the prompt state that the test shares with the library. The library owns the
    // AnsweringPrompts through setPrompts, so the test keeps its own shared_ptr to the state. This
    // lets it set the answer beforehand and read the questions afterwards.
    struct Shared {
        bool answer = true;
        QStringList questions;
        QStringList acceptLabels;
    };
    explicit AnsweringPrompts(std::shared_ptr<Shared> shared) : state(std::move(shared)) {}
    void warning(QWidget *, const QString &, const QString &) override {}
    void information(QWidget *, const QString &, const QString &) override {}
    // Records the question text and the accept label, then returns the answer the test chose. The
    // answer is true unless a test changes it, so a confirmation accepts by default.
    bool confirm(QWidget *, const QString &, const QString &text, const QString &acceptLabel) override
    {
        state->questions.append(text);
        state->acceptLabels.append(acceptLabel);
        return state->answer;
    }
    QString saveFileName(QWidget *, const QString &, const QString &, const QString &, const QString &) override
    {
        return {};
    }
    std::shared_ptr<Shared> state;
};

} // namespace

class LibraryTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void itemsFollowHostOrderRowsFollowArrival();
    void resultsReachTheirRow();
    void selectAllSkipsPassiveRows();
    void deleteButtonShowsWhileADeviceColumnIsOpen();
    void deletingSeveralRadiosAsksFirst_data();
    void deletingSeveralRadiosAsksFirst();
    void commonFrequencies_data();
    void commonFrequencies();
    void dropsMoveRowsBetweenLists();
    void delayedGetReadsTheRadiosSelectedWhenAsked();
    void frequencySetSendsTheBaseRadioLast();
    void associationClickSelectsOrOffersToAdd();
    void passiveRowsKeepTheirRoom_data();
    void passiveRowsKeepTheirRoom();
    void bottomButtonsDoNotTouch();
    void filterHidesRowsOnly();

private:
    // Host string of simulated radio i, converted from the fleet's std::string.
    QString host(int i) const { return QString::fromStdString(fleet->host(static_cast<std::size_t>(i))); }
    // A row for a record the backend does not hold: no network, no manager.
    DraggableListItem *addOffline(const QString &host, DeviceState state);
    // Builds a record with newRadio for fleet radio i and fills in the supported frequencies
    // before the service sees it. The service can therefore use them from the moment addRadio is
    // called.
    RadioInfo *addToService(int i, DeviceState state, const SupportedFrequenciesVec &supported = {});
    // Adds radio i as ACTIVE and waits up to 10 s until it has connected and read MCS, frequency
    // and a non-empty band list, with no request still running.
    RadioInfo *addConnected(int i);
    void select(const QStringList &hosts);
    void dropOn(DraggableListType type, const QString &text);
    QStringList started(RequestType type) const;
    QStringList simulatorLines(const QString &needle);

    // Started once in initTestCase and shared by every test. init only sends it "clear all".
    std::unique_ptr<radiosim::Fleet> fleet;
    // Guards lines, because both the fleet's line callback and the test read or change it.
    std::mutex linesMutex;
    std::vector<std::string> lines; // every request the simulated radios received, in arrival order
    std::unique_ptr<Service> service;
    std::unique_ptr<Library> library;
    std::shared_ptr<AnsweringPrompts::Shared> prompts;
    std::unique_ptr<qmtest::SignalLog> log;
    // A std::list, so earlier RadioInfo objects keep their addresses as later ones are appended.
    // The library keeps the pointers given to addDevice.
    std::list<RadioInfo> offline;
    // Counts tests so that each init gets its own settings file.
    int files = 0;
};

void LibraryTest::initTestCase()
{
    // Silences the trace categories and qt.svg so that warnings expected through ignoreMessage are
    // not buried.
    QLoggingCategory::setFilterRules(
        QStringLiteral("velkor.gui.ui.trace=false\nvelkor.gui.manager.trace=false\nqt.svg=false"));
    // Four simulated radios on consecutive loopback addresses from a fixed seed, so every run sees
    // the same fleet.
    radiosim::FleetOptions options;
    options.count = 4;
    options.firstAddress = "127.0.73.1";
    options.port = 0;
    options.switchDelayMs = 300;
    options.seed = 42;
    auto radios = radiosim::generateFleet(options);
    QVERIFY(radios);
    for (auto &radio : *radios) {
        // Every radio gets the simulator's default bands, so band intersections and frequency sets
        // have something to work on.
        radio.bands = radiosim::defaultBands();
        radio.stations = {{"", -60, -95}};
    }
    // Appends every line the radios receive, under the mutex, in arrival order.
    fleet = std::make_unique<radiosim::Fleet>(std::move(*radios), [this](const std::string &line) {
        std::lock_guard lock(linesMutex);
        lines.push_back(line);
    });
    QVERIFY(fleet->start());
}

// Each test gets a fresh Service on a new settings path, a SignalLog on it, and a shown Library.
// The library is shown so that geometry, mouse clicks and layout checks reflect a real window.
void LibraryTest::init()
{
    fleet->command("clear all");
    // The ++files suffix keeps one test's stored radios out of the next, for example
    // "/library-1.ini" and then "/library-2.ini".
    service = std::make_unique<Service>(nullptr, QStringLiteral("/library-%1.ini").arg(++files));
    log = std::make_unique<qmtest::SignalLog>(service.get());
    library = std::make_unique<Library>(service.get(), nullptr);
    prompts = std::make_shared<AnsweringPrompts::Shared>();
    // Replaces the library's prompts with the answering stub before any test can trigger a
    // confirmation.
    library->setPrompts(std::make_unique<AnsweringPrompts>(prompts));
    library->resize(343, 700);
    library->show();
}

// Teardown runs in this order because each object refers to the next. The library refers to the
// service and to the offline records, and the log watches the service.
void LibraryTest::cleanup()
{
    library.reset();
    log.reset();
    service.reset();
    // Offline records go last, after the library that pointed at them is gone.
    offline.clear();
}

// Adds a row straight to the library with a record held only by the test. This bypasses the
// service, so no connection or request is ever made for it.
DraggableListItem *LibraryTest::addOffline(const QString &host, DeviceState state)
{
    RadioInfo &info = offline.emplace_back();
    info.host = host;
    info.state = state;
    library->addDevice(host, &info);
    return library->item(host);
}

RadioInfo *LibraryTest::addToService(int i, DeviceState state, const SupportedFrequenciesVec &supported)
{
    RadioInfo *info = newRadio(host(i), state);
    info->supportedFrequencies = supported;
    service->addRadio(info);
    return info;
}

RadioInfo *LibraryTest::addConnected(int i)
{
    RadioInfo *info = addToService(i, DeviceState::ACTIVE);
    // The QTRY macro returns from the enclosing function on failure with a plain return. That
    // cannot compile in a function returning RadioInfo*, so the wait runs inside a void lambda.
    [&] {
        QTRY_VERIFY_WITH_TIMEOUT(info->connectionStatus == Status::SUCCESS && info->requestsInProgress.isEmpty() &&
                                     info->mcs && info->frequency && !info->supportedFrequencies.empty(),
                                 10000);
    }();
    return info;
}

// Sets every row's selection flag: listed hosts on, all others off. It does not call
// refreshSelected, so column signals come only where a test asks for them.
void LibraryTest::select(const QStringList &hosts)
{
    for (const QString &h : library->hosts())
        library->item(h)->setSelected(hosts.contains(h));
}

void LibraryTest::dropOn(DraggableListType type, const QString &text)
{
    // The MIME text carries the host of the row to move, which is what the library reads on a
    // drop.
    QMimeData mime;
    mime.setText(text);
    // Qt delivers a drop to the widget that accepted the drag's entry, as in a real drag.
    QDragEnterEvent enter(QPoint(5, 5), Qt::MoveAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(library->list(type), &enter);
    QDropEvent drop(QPointF(5, 5), Qt::MoveAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(library->list(type), &drop);
}

QStringList LibraryTest::started(RequestType type) const
{
    QStringList hosts;
    const QString suffix = " started " + requestTypeToString(type);
    for (const QString &entry : log->entries)
        if (entry.endsWith(suffix))
            hosts << entry.chopped(suffix.size());
    return hosts;
}

// Copies, under the lock, every received line that contains the needle.
QStringList LibraryTest::simulatorLines(const QString &needle)
{
    std::lock_guard lock(linesMutex);
    QStringList found;
    for (const std::string &line : lines)
        if (QString::fromStdString(line).contains(needle))
            found << QString::fromStdString(line);
    return found;
}

void LibraryTest::itemsFollowHostOrderRowsFollowArrival()
{
    for (const char *h : {"10.0.0.9", "10.0.0.10", "10.0.0.2"})
        addOffline(h, DeviceState::ACTIVE);
    QCOMPARE(library->hosts(), (QStringList{"10.0.0.10", "10.0.0.2", "10.0.0.9"}));
    QLayout *rows = library->list(DraggableListType::ACTIVE)->layout();
    QCOMPARE(rows->count(), 3);
    QCOMPARE(static_cast<DraggableListItem *>(rows->itemAt(0)->widget())->getHost(), QStringLiteral("10.0.0.9"));
    QCOMPARE(static_cast<DraggableListItem *>(rows->itemAt(2)->widget())->getHost(), QStringLiteral("10.0.0.2"));

    // The first selected radio is the first in host order, not in arrival order.
    select({"10.0.0.9", "10.0.0.2"});
    QCOMPARE(library->getAllSelected().first()->getHost(), QStringLiteral("10.0.0.2"));

    // A duplicate host only warns. Even re-added as PASSIVE, it leaves the count at three and
    // creates no PASSIVE row.
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("^Library already contains device with host: .*10.0.0.9"));
    addOffline("10.0.0.9", DeviceState::PASSIVE);
    QTest::ignoreMessage(QtWarningMsg, "Failed to add radio: Host already exists");
    // An error result for an add only warns and adds no row.
    library->addDevice("10.0.0.3",
                       backendError(Velkor::ErrorKind::Invalid, "Failed to add radio: Host already exists"));
    QCOMPARE(library->hosts().size(), 3);
    QCOMPARE(library->list(DraggableListType::PASSIVE)->layout()->count(), 0);

    // Removing drops the host from both the sorted host list and the layout. A second removal of
    // the same host only warns.
    library->removeDevice("10.0.0.10", {});
    QCOMPARE(library->hosts(), (QStringList{"10.0.0.2", "10.0.0.9"}));
    QCOMPARE(rows->count(), 2);
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("^Library does not contain device with host: .*10.0.0.10"));
    library->removeDevice("10.0.0.10", {});
}

// With no name set, the row shows its host. A started request turns the spinner and a network
// error shows FAILURE. A NAME_SET payload renames the row, and updates for hosts not in the
// library only warn.
void LibraryTest::resultsReachTheirRow()
{
    DraggableListItem *row = addOffline("10.0.0.4", DeviceState::ACTIVE);
    QCOMPARE(row->getName(), QStringLiteral("10.0.0.4")); // no name: the host

    library->requestStarted("10.0.0.4", RequestType::MCS_GET);
    QVERIFY(row->getSpinner()->isTurning());
    QTest::ignoreMessage(QtWarningMsg, "timed out");
    library->radioInfoUpdated("10.0.0.4", RequestType::MCS_GET, backendError(Velkor::ErrorKind::Network, "timed out"));
    QCOMPARE(row->getSpinner()->shownStatus(), Status::FAILURE);

    library->radioInfoUpdated("10.0.0.4", RequestType::NAME_SET,
                              makeUpdatePayload<RequestType::NAME_SET>(QString("Mast")));
    QCOMPARE(row->getName(), QStringLiteral("Mast"));

    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("^Device buttons does not contain the host: .*10.0.0.5"));
    library->radioInfoUpdated("10.0.0.5", RequestType::NAME_SET,
                              makeUpdatePayload<RequestType::NAME_SET>(QString("x")));
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("^Device buttons does not contain the host: .*10.0.0.5"));
    library->requestStarted("10.0.0.5", RequestType::MCS_GET);
}

// Select All ends with exactly the ACTIVE rows selected. The PASSIVE row selected beforehand is
// cleared, and one multi-device column is requested.
void LibraryTest::selectAllSkipsPassiveRows()
{
    addOffline("10.0.0.1", DeviceState::ACTIVE);
    addOffline("10.0.0.2", DeviceState::PASSIVE);
    addOffline("10.0.0.3", DeviceState::ACTIVE);
    library->item("10.0.0.2")->setSelected(true);
    QSignalSpy multi(library.get(), &Library::openMultiDeviceColumn);
    QSignalSpy closed(library.get(), &Library::closeCurrentColumn);

    QTest::mouseClick(library->selectAll(), Qt::LeftButton);
    QStringList selected;
    for (const DraggableListItem *row : library->getAllSelected())
        selected << row->getHost();
    QCOMPARE(selected, (QStringList{"10.0.0.1", "10.0.0.3"}));
    QCOMPARE(multi.size(), 1);
    QVERIFY(library->selectAllBox()->isChecked());

    // Again, this time through the check box: everything clears and the column closes.
    QTest::mouseClick(library->selectAllBox(), Qt::LeftButton);
    QVERIFY(library->getAllSelected().isEmpty());
    QCOMPARE(closed.size(), 1);
    QVERIFY(!library->selectAllBox()->isChecked());

    // A PASSIVE row alone does not count as "all ACTIVE rows selected".
    library->item("10.0.0.2")->setSelected(true);
    library->refreshSelected();
    QVERIFY(!library->selectAllBox()->isChecked());
}

// The delete button follows the open column. It shows for a single or multi-device column and
// hides for the add column or when nothing is selected.
void LibraryTest::deleteButtonShowsWhileADeviceColumnIsOpen()
{
    DraggableListItem *first = addOffline("10.0.0.1", DeviceState::ACTIVE);
    DraggableListItem *second = addOffline("10.0.0.2", DeviceState::ACTIVE);
    QPushButton *bin = library->deleteDeviceButton();
    QVERIFY(bin->isHidden());
    QSignalSpy single(library.get(), &Library::openSingleDeviceColumn);
    QSignalSpy deletes(library.get(), &Library::deleteRadioRequest);

    // A click at x 150 lands on the name, which selects only that row and opens a single-device
    // column. A click on the selection circle adds to the selection instead.
    QTest::mouseClick(second, Qt::LeftButton, {}, QPoint(150, 30)); // the name
    QCOMPARE(single.size(), 1);
    QCOMPARE(single[0][0].toString(), QStringLiteral("10.0.0.2"));
    QVERIFY(!bin->isHidden());
    QTest::mouseClick(first, Qt::LeftButton, {}, QPoint(150, 30));
    QVERIFY(!second->isSelected()); // a click on a name keeps only that row

    library->unselectAll();
    QVERIFY(bin->isHidden());
    QTest::mouseClick(first, Qt::LeftButton, {}, first->getSelectionCircleRect().center());
    QTest::mouseClick(second, Qt::LeftButton, {}, second->getSelectionCircleRect().center());
    QVERIFY(!bin->isHidden()); // multi-device column
    emit library->openAddDeviceColumn("", "", "");
    QVERIFY(bin->isHidden());
    emit library->openMultiDeviceColumn({}, false);
    QVERIFY(!bin->isHidden());

    // Two radios are selected, so a confirmation is asked. The stub accepts by default. One
    // deleteRadioRequest follows per host, in host order.
    QTest::mouseClick(bin, Qt::LeftButton);
    QCOMPARE(deletes.size(), 2);
    QCOMPARE(deletes[0][0].toString(), QStringLiteral("10.0.0.1"));
    QCOMPARE(deletes[1][0].toString(), QStringLiteral("10.0.0.2"));
    // Until the backend confirms, the rows stay, unselected, and no column reopens for them.
    QCOMPARE(library->hosts().size(), 2);
    QVERIFY(library->getAllSelected().isEmpty());
    QVERIFY(bin->isHidden());
}

// The question is expected only when more than one radio is selected. "deleted" counts the
// deleteRadioRequest signals.
void LibraryTest::deletingSeveralRadiosAsksFirst_data()
{
    QTest::addColumn<int>("selected");
    QTest::addColumn<bool>("answer");
    QTest::addColumn<QString>("question"); // empty: none asked
    QTest::addColumn<int>("deleted");
    const QString threeRadios =
        QStringLiteral("Delete 3 radios? Their stored settings and passwords are removed as well. "
                       "This cannot be undone.");
    QTest::newRow("one radio goes without a question") << 1 << false << QString() << 1;
    QTest::newRow("several, confirmed") << 3 << true << threeRadios << 3;
    QTest::newRow("several, declined") << 3 << false << threeRadios << 0;
}

// Four ACTIVE rows, of which the first "selected" ones in host order are chosen.
void LibraryTest::deletingSeveralRadiosAsksFirst()
{
    QFETCH(int, selected);
    QFETCH(bool, answer);
    QFETCH(QString, question);
    QFETCH(int, deleted);
    QStringList hosts;
    for (int i = 1; i <= 4; ++i)
        hosts << addOffline(QStringLiteral("10.0.0.%1").arg(i), DeviceState::ACTIVE)->getHost();
    select(hosts.mid(0, selected));
    // Opening a multi-device column makes the delete button available, as the previous test shows.
    emit library->openMultiDeviceColumn({}, false);
    QSignalSpy deletes(library.get(), &Library::deleteRadioRequest);
    prompts->answer = answer;

    QTest::mouseClick(library->deleteDeviceButton(), Qt::LeftButton);
    QCOMPARE(prompts->questions, question.isEmpty() ? QStringList() : QStringList{question});
    if (!question.isEmpty())
        QCOMPARE(prompts->acceptLabels, QStringList{QStringLiteral("Delete %1 radios").arg(selected)});
    QCOMPARE(deletes.size(), deleted);
    // Declining changes nothing: the same radios stay selected for another try.
    QCOMPARE(library->getAllSelected().size(), deleted ? 0 : selected);
}

// Each expected entry is "band:frequency of that entry's first channel". The frequency reveals
// which radio's entry survived the intersection.
void LibraryTest::commonFrequencies_data()
{
    QTest::addColumn<QStringList>("first");
    QTest::addColumn<QStringList>("second");
    QTest::addColumn<bool>("thirdUnknown");
    QTest::addColumn<QStringList>("expected"); // model and first channel of each entry offered
    const QStringList both{"QM-2400-2K", "QM-5800-A", "QM-5800-B"};
    // The first radio offers 2400 and 5800, the second only 5800. The first radio's two 5800
    // entries remain, at frequencies 11 and 12.
    QTest::newRow("{2400,5800} and {5800}")
        << both << QStringList{"QM-5800-X"} << false << QStringList{"5800:11", "5800:12"};
    // The third host is not in the service, so it is left out with a warning. The second radio
    // covers both bands, and all three of the first radio's entries remain.
    QTest::newRow("radio unknown to the backend is left out")
        << both << QStringList{"QM-5800-X", "QM-2400-Y"} << true << QStringList{"2400:10", "5800:11", "5800:12"};
    QTest::newRow("unparsable model") << both << QStringList{"QM5800", "QM-580"} << false << QStringList{};
    QTest::newRow("no band in common") << QStringList{"QM-2400-2K"} << QStringList{"QM-5800-X"} << false
                                       << QStringList{};
}

void LibraryTest::commonFrequencies()
{
    QFETCH(QStringList, first);
    QFETCH(QStringList, second);
    QFETCH(bool, thirdUnknown);
    QFETCH(QStringList, expected);
    const auto entries = [](const QStringList &models, int firstChannel) {
        SupportedFrequenciesVec list;
        for (const QString &model : models)
            list.push_back({model.toStdString(), {{firstChannel++, 5000}}, {20, 40}});
        return list;
    };
    // PASSIVE records never connect; the backend only holds them.
    addToService(0, DeviceState::PASSIVE, entries(first, 10));
    addToService(1, DeviceState::PASSIVE, entries(second, 20));
    QStringList selected{host(0), host(1)};
    // The third host exists only in the library, not in the service, which is what triggers the
    // exclusion warning.
    if (thirdUnknown) {
        addOffline("127.0.73.9", DeviceState::PASSIVE);
        selected << "127.0.73.9";
        QTest::ignoreMessage(
            QtWarningMsg, QRegularExpression("Host .*127.0.73.9.* unavailable, excluding from frequency intersection"));
    }
    QSignalSpy multi(library.get(), &Library::openMultiDeviceColumn);
    select(selected);
    // select() alone emits nothing. refreshSelected sends one openMultiDeviceColumn carrying the
    // intersection, with false as its second argument.
    library->refreshSelected();
    QCOMPARE(multi.size(), 1);
    QStringList offered;
    for (const auto &entry : multi[0][0].value<SupportedFrequenciesVec>()) {
        offered << QString::fromStdString(entry.model) + ":" + QString::number(entry.channels.at(0).freq);
        QCOMPARE(entry.bandwidths, (std::vector<int>{20, 40}));
    }
    QCOMPARE(offered, expected);
    QCOMPARE(multi[0][1].toBool(), false);
}

// Drops move rows between the ACTIVE and PASSIVE lists and update the record's state. Only drops
// into ACTIVE start requests.
void LibraryTest::dropsMoveRowsBetweenLists()
{
    RadioInfo *never = addToService(0, DeviceState::PASSIVE);
    RadioInfo *connected = addConnected(1);
    DraggableListItem *neverRow = library->item(host(0));
    DraggableListItem *connectedRow = library->item(host(1));
    DraggableList *active = library->list(DraggableListType::ACTIVE);
    DraggableList *passive = library->list(DraggableListType::PASSIVE);
    QCOMPARE(connectedRow->parentWidget(), active);
    QSignalSpy closed(library.get(), &Library::closeCurrentColumn);

    // The log is cleared so that a drop on the row's own list can be shown to start nothing.
    log->clear();
    dropOn(DraggableListType::ACTIVE, host(1)); // already there
    QCOMPARE(connectedRow->parentWidget(), active);
    QVERIFY(log->entries.isEmpty());

    // ACTIVE to PASSIVE: deselected, stored, and nothing sent to the radio.
    select({host(1)});
    dropOn(DraggableListType::PASSIVE, host(1));
    QCOMPARE(connectedRow->parentWidget(), passive);
    QCOMPARE(connectedRow->getState(), DeviceState::PASSIVE);
    QVERIFY(!connectedRow->isSelected());
    QCOMPARE(connected->state, DeviceState::PASSIVE);
    QCOMPARE(closed.size(), 1);
    QVERIFY(started(RequestType::CONNECTION).isEmpty());

    // A radio that never had a worker connects; one that had gets refreshed.
    dropOn(DraggableListType::ACTIVE, host(0));
    QCOMPARE(neverRow->parentWidget(), active);
    QCOMPARE(never->state, DeviceState::ACTIVE);
    QCOMPARE(started(RequestType::ESTABLISH_CONNECTION), QStringList{host(0)});
    dropOn(DraggableListType::ACTIVE, host(1));
    QCOMPARE(connectedRow->parentWidget(), active);
    QCOMPARE(started(RequestType::CONNECTION), QStringList{host(1)});
    QCOMPARE(started(RequestType::SUPPORTED_FREQUENCIES_GET), QStringList{host(1)});
    QVERIFY(!started(RequestType::ESTABLISH_CONNECTION).contains(host(1)));

    // A drop naming a host the library lacks only warns.
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("^Unknown device host: .*10.9.9.9"));
    dropOn(DraggableListType::PASSIVE, "10.9.9.9");
    // Waits until neither record has requests in progress before the test ends and cleanup resets
    // the service.
    QTRY_VERIFY_WITH_TIMEOUT(never->requestsInProgress.isEmpty() && connected->requestsInProgress.isEmpty(), 10000);
}

// The delayed gets go to the radios selected when they are asked for, not those selected when the
// delay runs out. The selection switches to host 2 before the delay ends, yet only hosts 0 and 1
// are queried.
void LibraryTest::delayedGetReadsTheRadiosSelectedWhenAsked()
{
    addConnected(0);
    addConnected(1);
    addConnected(2);
    select({host(0), host(1)});
    log->clear();
    // A 200 ms delay for MCS and zero for power. Even the zero-delay request has not started when
    // this function returns.
    library->getMcsRequest(200);
    library->getPowerRequest(0);
    QVERIFY(started(RequestType::MCS_GET).isEmpty()); // not before the delay
    select({host(2)});
    QTRY_COMPARE_WITH_TIMEOUT(started(RequestType::MCS_GET), (QStringList{host(0), host(1)}), 5000);
    // No wait is needed here: by the time the 200 ms MCS requests have started, the zero-delay
    // power requests already have.
    QCOMPARE(started(RequestType::POWER_GET), (QStringList{host(0), host(1)}));
    // Waits for the radio's MCS answer to arrive, so the test does not end with requests still
    // running.
    QTRY_VERIFY_WITH_TIMEOUT(log->count(host(1) + " updated MCS_GET ok") == 1, 5000);
}

// The base radio, host 0, would come first by host order. The FREQUENCY_SET starts must
// nonetheless read host 1, host 2, then host 0.
void LibraryTest::frequencySetSendsTheBaseRadioLast()
{
    addConnected(0);
    addConnected(1);
    addConnected(2);
    service->setBaseDevice(host(0)); // first in host order, so only the rule puts it last
    select({host(0), host(1), host(2)});
    log->clear();
    {
        std::lock_guard lock(linesMutex);
        lines.clear();
    }
    library->setFrequencyRequest(Velkor::Frequency{"5800", 149, 5745, 20});
    QCOMPARE(started(RequestType::FREQUENCY_SET), (QStringList{host(1), host(2), host(0)}));
    // Each radio receives exactly one band switch.
    QTRY_COMPARE_WITH_TIMEOUT(simulatorLines("band_switching").size(), 3, 5000);
    // Lines are matched by each radio's address followed by a space, and each address must show
    // exactly one band switch.
    for (int i = 0; i < 3; ++i)
        QCOMPARE(
            simulatorLines(QString::fromStdString(fleet->radio(i).address() + " ")).filter("band_switching").size(), 1);
    // Waits for the base radio's own success before the test ends.
    QTRY_COMPARE_WITH_TIMEOUT(log->count(host(0) + " updated FREQUENCY_SET ok"), 1, 5000);
}

// A click on a known host selects it and opens its single-device column. A click on an unknown
// host offers to add it with the log-in of the first selected radio, or with empty credentials
// when none is selected.
void LibraryTest::associationClickSelectsOrOffersToAdd()
{
    addToService(0, DeviceState::PASSIVE);
    RadioInfo *other = addToService(1, DeviceState::PASSIVE);
    other->username = "ops";
    other->password = "secret";
    QSignalSpy single(library.get(), &Library::openSingleDeviceColumn);
    QSignalSpy add(library.get(), &Library::openAddDeviceColumn);

    library->associationClicked(host(0)); // a radio of the library: selected
    QCOMPARE(single.size(), 1);
    QCOMPARE(library->getAllSelected().size(), 1);

    select({host(1)});
    library->associationClicked("10.20.0.1"); // a stranger: add it with the selected radio's log-in
    QCOMPARE(add.size(), 1);
    QCOMPARE(add[0], (QList<QVariant>{"10.20.0.1", "ops", "secret"}));
    select({});
    library->associationClicked("10.20.0.1");
    QCOMPARE(add[1], (QList<QVariant>{"10.20.0.1", "", ""}));
}

// The test class runs with a QApplication through qmtest::runInTemporaryProfile rather than
// QTEST_MAIN.
int main(int argc, char **argv)
{
    return qmtest::runInTemporaryProfile<QApplication, LibraryTest>(argc, argv);
}


// "rowsInView" is the least number of PASSIVE rows that must be wholly visible in their viewport
// at the given library height.
void LibraryTest::passiveRowsKeepTheirRoom_data()
{
    QTest::addColumn<int>("active");
    QTest::addColumn<int>("passive");
    QTest::addColumn<int>("height");
    QTest::addColumn<int>("rowsInView");
    QTest::newRow("demo fleet, 1400x875") << 14 << 2 << 760 << 2;
    QTest::newRow("long list, 1024x700") << 40 << 5 << 600 << 3;
    QTest::newRow("no PASSIVE rows") << 40 << 0 << 600 << 0;
}

// However long the ACTIVE list grows, the PASSIVE list keeps room for its rows.
void LibraryTest::passiveRowsKeepTheirRoom()
{
    QFETCH(int, active);
    QFETCH(int, passive);
    QFETCH(int, height);
    QFETCH(int, rowsInView);
    for (int i = 0; i < active; ++i)
        addOffline(QStringLiteral("10.0.1.%1").arg(i + 1), DeviceState::ACTIVE);
    for (int i = 0; i < passive; ++i)
        addOffline(QStringLiteral("10.0.2.%1").arg(i + 1), DeviceState::PASSIVE);
    library->resize(343, height);
    QVERIFY(QTest::qWaitForWindowExposed(library.get()));
    // Applies pending layout requests so that the geometry measured below is final.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);

    DraggableList *list = library->list(DraggableListType::PASSIVE);
    // Two parents up from the list is its scroll area. The cast fails the test if the nesting
    // differs.
    auto *area = qobject_cast<QScrollArea *>(list->parentWidget()->parentWidget());
    QVERIFY(area);
    const QRect viewport = area->viewport()->rect();
    // An empty list still keeps a row's room to drop on.
    QVERIFY2(viewport.height() >= 60, qPrintable(QString::number(viewport.height())));
    int whollyInView = 0;
    // A row counts only if its whole rectangle, mapped into viewport coordinates, lies inside the
    // viewport.
    for (QWidget *row : list->visibleRows())
        whollyInView += viewport.contains(QRect(row->mapTo(area->viewport(), QPoint(0, 0)), row->size())) ? 1 : 0;
    QVERIFY2(whollyInView >= rowsInView, qPrintable(QString::number(whollyInView)));
    // The ACTIVE list still gets the rest and scrolls.
    auto *activeArea = qobject_cast<QScrollArea *>(library->list(DraggableListType::ACTIVE)->parentWidget()->parentWidget());
    QVERIFY(activeArea->viewport()->height() >= 2 * 60);
}

// QRect::right() is left + width - 1, hence the extra -1. With add's right edge at 100 and bin's
// left edge at 113, the gap is 12.
void LibraryTest::bottomButtonsDoNotTouch()
{
    QVERIFY(QTest::qWaitForWindowExposed(library.get()));
    library->showDeleteButton();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    const QRect add = library->addDeviceButton()->geometry();
    const QRect bin = library->deleteDeviceButton()->geometry();
    QVERIFY2(bin.left() - add.right() - 1 >= 12, qPrintable(QStringLiteral("gap %1").arg(bin.left() - add.right() - 1)));
    // Both buttons need an accessible name.
    for (QPushButton *button : {library->addDeviceButton(), library->deleteDeviceButton()})
        QVERIFY(!button->accessibleName().isEmpty());
}

// Filtering only changes which rows are hidden. Selection, column signals and the meaning of
// Select All stay the same, and a rename is filtered by the new name.
void LibraryTest::filterHidesRowsOnly()
{
    RadioInfo &named = offline.emplace_back();
    named.host = QStringLiteral("10.0.0.5");
    named.name = QStringLiteral("North ridge");
    named.state = DeviceState::ACTIVE;
    library->addDevice(named.host, &named);
    addOffline("10.0.0.6", DeviceState::ACTIVE);
    addOffline("10.0.9.1", DeviceState::PASSIVE);
    select({"10.0.0.6"});

    QSignalSpy closed(library.get(), &Library::closeCurrentColumn);
    QSignalSpy single(library.get(), &Library::openSingleDeviceColumn);
    // "NORTH" matches the name "North ridge" regardless of case. The other two rows match neither
    // by name nor by host.
    library->filterField()->setText(QStringLiteral("NORTH")); // by name, any case
    QVERIFY(!library->item("10.0.0.5")->isHidden());
    QVERIFY(library->item("10.0.0.6")->isHidden());
    QVERIFY(library->item("10.0.9.1")->isHidden());
    // Hidden, still selected, and no column opens or closes for a filter.
    QVERIFY(library->item("10.0.0.6")->isSelected());
    QCOMPARE(closed.size() + single.size(), 0);

    library->setFilter(QStringLiteral("0.9.")); // by host
    QVERIFY(!library->item("10.0.9.1")->isHidden());
    QVERIFY(library->item("10.0.0.5")->isHidden());
    // The PASSIVE list is the only one with rows, so it is the only tab stop among the lists.
    QCOMPARE(library->list(DraggableListType::ACTIVE)->focusPolicy(), Qt::NoFocus);
    QVERIFY(library->list(DraggableListType::PASSIVE)->focusPolicy() & Qt::TabFocus);

    // Select All keeps its meaning: every ACTIVE radio, shown or not.
    library->onSelectAllPressed();
    QCOMPARE(library->getAllSelected().size(), 2);

    // A renamed radio is filtered by its new name.
    library->setFilter(QStringLiteral("quarry"));
    QVERIFY(library->item("10.0.0.6")->isHidden());
    library->radioInfoUpdated("10.0.0.6", RequestType::NAME_SET,
                              makeUpdatePayload<RequestType::NAME_SET>(QStringLiteral("Quarry")));
    QVERIFY(!library->item("10.0.0.6")->isHidden());

    // Clearing the filter shows every row again.
    library->setFilter(QString());
    for (const QString &h : library->hosts())
        QVERIFY(!library->item(h)->isHidden());
}

#include "tst_library.moc"
