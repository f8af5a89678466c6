// The main window's column openers: which column is on top after each request, what a
// repeated request closes, what is remembered, and one radio configured through the window.
#include "../backend/BackendFixture.h"

#include <AddDevice.h>
#include <Application.h>
#include <JobPanel.h>
#include <Library.h>
#include <MultiConfig.h>
#include <PeerKeyNotice.h>
#include <Service.h>
#include <SingleConfig.h>
#include <TemporaryProfile.h>
#include <TestServers.h>
#include <Toast.h>
#include <UserPrompts.h>
#include <ValueConfigComponent.h>

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QStackedWidget>
#include <QtTest>

using namespace VelkorGUI;

namespace {

// The device columns still alive (columns taken off the stack are deleted by the event loop).
template <typename Column> QList<Column *> liveColumns(const QWidget &window)
{
    // Posting `DeferredDelete` explicitly flushes columns queued with `deleteLater`, so they are
    // not counted by `findChildren`.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    return window.findChildren<Column *>();
}

// Returns the first button whose text matches exactly, or null; the tests dereference the result
// without checking it.
QPushButton *button(QWidget *parent, const QString &text)
{
    for (QPushButton *b : parent->findChildren<QPushButton *>())
        if (b->text() == text)
            return b;
    return nullptr;
}

// Answers the window's questions with `answer` and keeps what they asked.
struct AnsweringPrompts : UserPrompts {
    // Held through a `shared_ptr` so the test can still change `answer` and read `questions` after
    // the window takes ownership of the prompts object.
    struct Shared {
        bool answer = false;
        QStringList questions;
    };
    explicit AnsweringPrompts(std::shared_ptr<Shared> shared) : state(std::move(shared)) {}
    void warning(QWidget *, const QString &, const QString &) override {}
    void information(QWidget *, const QString &, const QString &) override {}
    // Records only the question text, the third argument, and returns whatever `answer` currently
    // holds, which is false unless the test sets it.
    bool confirm(QWidget *, const QString &, const QString &text, const QString &) override
    {
        state->questions.append(text);
        return state->answer;
    }
    QString saveFileName(QWidget *, const QString &, const QString &, const QString &, const QString &) override
    {
        return {};
    }
    std::shared_ptr<Shared> state;
};

} // namespace

class ColumnOpenersTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void addDeviceTogglesAndReplaces();
    void addDeviceFormAddsToTheService();
    void singleColumnTogglesAndClearsSelection();
    void unknownHostOpensNothing();
    void sectionIsRememberedAcrossRadios();
    void multiColumnUpdatedInPlace();
    void mcsThroughTheWindow();
    void jobOfSeveralRadiosIsOneToast();
    void changedKeyIsTrustedFromTheColumn();

private:
    QString host(int i) const { return QString::fromStdString(fleet->host(static_cast<std::size_t>(i))); }
    void addConnected(int index);

    std::unique_ptr<radiosim::Fleet> fleet;
    std::unique_ptr<Application> window;
    Service *service = nullptr;
    Library *library = nullptr;
    std::unique_ptr<qmtest::SignalLog> log;
};

void ColumnOpenersTest::initTestCase()
{
    // One fleet of four simulated radios serves every test case, so any faults a test sets must be
    // cleared again before it ends. Each radio is given one station.
    fleet = qmtest::startFleet("127.0.73.1", 4, [](std::vector<radiosim::RadioConfig> &radios) {
        for (auto &r : radios)
            r.stations = {{"", -60, -95}};
    });
    QVERIFY(fleet);
}

void ColumnOpenersTest::init()
{
    // Each test case gets a fresh window; the service and library are looked up as its children,
    // not built separately.
    window = std::make_unique<Application>();
    service = window->findChild<Service *>();
    library = window->findChild<Library *>();
    QVERIFY(service && library);
    log = std::make_unique<qmtest::SignalLog>(service);
}

void ColumnOpenersTest::cleanup()
{
    // The signal log goes first because it observes the service, which is a child of the window
    // and dies with it.
    log.reset();
    window.reset();
}

void ColumnOpenersTest::addConnected(int index)
{
    // Waits for exactly one successful connection message and then for the radio's pending
    // requests to drain, so later steps never race the initial exchange.
    service->addRadio(qmtest::newRadio(host(index), DeviceState::ACTIVE));
    QTRY_VERIFY_WITH_TIMEOUT(log->count(host(index) + " updated ESTABLISH_CONNECTION ok") == 1, 15000);
    QTRY_VERIFY_WITH_TIMEOUT((*service->radioManager()->getRadioInfo(host(index)))->requestsInProgress.isEmpty(),
                             15000);
}

void ColumnOpenersTest::addDeviceTogglesAndReplaces()
{
    // Opening with host and credentials fills the form: the fields are name, host and user, in
    // that order, and the name stays empty.
    window->openAddDeviceColumn("10.0.0.9", "ops", "pw");
    QCOMPARE(liveColumns<AddDevice>(*window).size(), 1);
    // Pre-filled from an association: host and credentials, no name.
    const auto edits = liveColumns<AddDevice>(*window).at(0)->findChildren<QLineEdit *>();
    QCOMPARE(edits.at(0)->text(), QString());
    QCOMPARE(edits.at(1)->text(), QStringLiteral("10.0.0.9"));
    QCOMPARE(edits.at(2)->text(), QStringLiteral("ops"));

    window->openAddDeviceColumn({}, {}, {});
    QCOMPARE(liveColumns<AddDevice>(*window).size(), 0); // the add button toggles the form
    window->openAddDeviceColumn({}, {}, {});
    QCOMPARE(liveColumns<AddDevice>(*window).size(), 1);

    // A different column kind replaces the form instead of toggling it, and the form in turn
    // replaces the multi-device column.
    window->openMultiDeviceColumn({}, false);
    QCOMPARE(liveColumns<AddDevice>(*window).size(), 0);
    QCOMPARE(liveColumns<MultiConfig>(*window).size(), 1);
    window->openAddDeviceColumn({}, {}, {});
    QCOMPARE(liveColumns<MultiConfig>(*window).size(), 0); // replaced, not toggled
    QCOMPARE(liveColumns<AddDevice>(*window).size(), 1);
}

void ColumnOpenersTest::addDeviceFormAddsToTheService()
{
    window->openAddDeviceColumn(host(0), "admin", "admin");
    AddDevice *form = liveColumns<AddDevice>(*window).at(0);
    // The simulated radios listen on high ports, which the form's dotted-quad check refuses;
    // the form still marks the field and adds nothing.
    QSignalSpy added(service, &Service::radioAdded);
    form->addRadioPressed();
    QCOMPARE(added.size(), 0);

    // The second field is the host; an address without a port passes the form's check, and the
    // radio is added once.
    form->findChildren<QLineEdit *>().at(1)->setText("127.0.73.250");
    form->addRadioPressed();
    QCOMPARE(added.size(), 1);
    QVERIFY(service->radioManager()->getRadioInfo("127.0.73.250").has_value());
    QCOMPARE(liveColumns<AddDevice>(*window).size(), 1); // the form stays for the next radio
}

void ColumnOpenersTest::singleColumnTogglesAndClearsSelection()
{
    addConnected(0);
    addConnected(1);
    library->deviceSelected(host(0));
    QCOMPARE(liveColumns<SingleConfig>(*window).size(), 1);
    QCOMPARE(liveColumns<SingleConfig>(*window).at(0)->host(), host(0));

    // The `QPointer` would become null if the replaced column were deleted at once; it is only
    // hidden until the event loop runs.
    const QPointer<SingleConfig> replaced = liveColumns<SingleConfig>(*window).at(0);
    library->deviceSelected(host(1));          // another radio replaces it
    QVERIFY(replaced && replaced->isHidden()); // gone from view before the event loop deletes it
    QCOMPARE(liveColumns<SingleConfig>(*window).size(), 1);
    QCOMPARE(liveColumns<SingleConfig>(*window).at(0)->host(), host(1));

    // Selecting the radio already shown closes its column and also clears the library's selection.
    library->deviceSelected(host(1)); // the same radio again closes it
    QCOMPARE(liveColumns<SingleConfig>(*window).size(), 0);
    QVERIFY(library->getAllSelected().isEmpty());

    // The add form replaces the single-device column and likewise clears the selection.
    library->deviceSelected(host(0));
    window->openAddDeviceColumn({}, {}, {}); // the form replaces a single-device column
    QCOMPARE(liveColumns<SingleConfig>(*window).size(), 0);
    QVERIFY(library->getAllSelected().isEmpty());
}

void ColumnOpenersTest::unknownHostOpensNothing()
{
    // The expected warning must be registered before the call that emits it; otherwise the test
    // fails on an unexpected message.
    QTest::ignoreMessage(QtWarningMsg, "Host 127.0.73.99 doesnt exist.");
    window->openSingleDeviceColumn("127.0.73.99");
    QCOMPARE(liveColumns<SingleConfig>(*window).size(), 0);
}

void ColumnOpenersTest::sectionIsRememberedAcrossRadios()
{
    addConnected(0);
    addConnected(1);
    library->deviceSelected(host(0));
    SingleConfig *first = liveColumns<SingleConfig>(*window).at(0);
    // A stack that is hidden means the column opened collapsed, with no section chosen.
    QVERIFY(first->findChild<QStackedWidget *>()->isHidden()); // first opening: collapsed
    button(first, "Associations")->click();

    library->deviceSelected(host(1));
    SingleConfig *second = liveColumns<SingleConfig>(*window).at(0);
    QVERIFY(button(second, "Associations")->isChecked());
    // The chosen section carries over to another radio's column, shown here as page index 2 with
    // its button checked.
    QCOMPARE(second->findChild<QStackedWidget *>()->currentIndex(), 2);
    button(second, "Associations")->click(); // collapse again

    // After collapsing on radio 1, radio 0 opens collapsed as well, so the remembered state
    // belongs to the window, not to each radio.
    library->deviceSelected(host(0));
    QVERIFY(liveColumns<SingleConfig>(*window).at(0)->findChild<QStackedWidget *>()->isHidden());
}

void ColumnOpenersTest::multiColumnUpdatedInPlace()
{
    // One band offering a single channel and a single 20 MHz width is enough to build the
    // multi-device column.
    const Velkor::SupportedFrequencies b2450{"QM-2450-2K", {{6, 2437}}, {20}};
    window->openMultiDeviceColumn({b2450}, false);
    MultiConfig *column = liveColumns<MultiConfig>(*window).at(0);
    // The second value component is the one edited here; pressing its value button opens the line
    // edit that the keystrokes go to.
    auto *power = column->findChildren<ValueConfigComponent *>().at(1);
    QTest::mousePress(power->findChild<QPushButton *>("value-config"), Qt::LeftButton);
    QTest::keyClicks(power->findChild<QLineEdit *>(), "12");

    // The second argument asks for the open column to be updated instead of rebuilt. The list
    // comparison checks that it is the same object, and the typed text survives.
    window->openMultiDeviceColumn({}, true); // a third radio joined the selection
    QCOMPARE(liveColumns<MultiConfig>(*window), QList<MultiConfig *>{column});
    QCOMPARE(power->findChild<QLineEdit *>()->text(), QStringLiteral("12")); // what the user typed stays
    QVERIFY(column->findChild<QLabel *>("warning-label")->isHidden());
}

void ColumnOpenersTest::mcsThroughTheWindow()
{
    addConnected(2);
    library->deviceSelected(host(2));
    SingleConfig *column = liveColumns<SingleConfig>(*window).at(0);
    // The Settings section's first value component is MCS; sending 7 waits until its button shows
    // the value.
    button(column, "Settings")->click();
    auto *mcs = column->findChildren<ValueConfigComponent *>().at(0);
    auto *value = mcs->findChild<QPushButton *>("value-config");
    QTest::mousePress(value, Qt::LeftButton);
    QTest::keyClicks(mcs->findChild<QLineEdit *>(), "7");
    mcs->sendPressed();
    QTRY_COMPARE_WITH_TIMEOUT(value->text(), QStringLiteral("7"), 10000);
    const QString age = mcs->findChild<QLabel *>("time-since")->text();
    // Either age is accepted, since the check may run just after a second boundary.
    QVERIFY2(age == "0 sec ago" || age == "1 sec ago", qPrintable(age));
}

void ColumnOpenersTest::jobOfSeveralRadiosIsOneToast()
{
    for (int i : {0, 1, 3})
        addConnected(i);
    // Radios 1 and 3 answer with a ubus status fault, so of the three radios only radio 0 applies
    // the change.
    radiosim::Faults refuses;
    refuses.ubusStatus = 6;
    fleet->setFaults(1, refuses);
    fleet->setFaults(3, refuses);
    library->setAllCheckStatus(true, QString());
    library->refreshSelected();
    // `value(0)` yields null when no multi-device column opened, so the `QVERIFY` fails cleanly
    // instead of crashing.
    MultiConfig *column = liveColumns<MultiConfig>(*window).value(0);
    QVERIFY(column && column->jobPanel());
    auto *mcs = column->findChildren<ValueConfigComponent *>().at(0);
    QTest::mousePress(mcs->findChild<QPushButton *>("value-config"), Qt::LeftButton);
    QTest::keyClicks(mcs->findChild<QLineEdit *>(), "7");
    mcs->sendPressed();

    QTRY_COMPARE_WITH_TIMEOUT(column->jobPanel()->summary()->text(), QStringLiteral("1 of 3 applied, 2 refused"),
                              10000);
    // The two refusals are told in the job's one card, not radio by radio.
    auto *toasts = window->findChild<ToastManager *>();
    // Counts shown and waiting toasts together, so a second toast still queued would also fail the
    // check.
    QTRY_COMPARE_WITH_TIMEOUT(toasts->toasts().size() + toasts->waiting().size(), 1, 2000);
    QCOMPARE(toasts->toasts().value(0)->message(), QStringLiteral("MCS \u2192 7\n1 of 3 applied, 2 refused"));
    // Faults are cleared because the fleet is shared with the other test cases.
    fleet->setFaults(1, {});
    fleet->setFaults(3, {});
}

void ColumnOpenersTest::changedKeyIsTrustedFromTheColumn()
{
    auto prompts = std::make_shared<AnsweringPrompts::Shared>();
    window->setPrompts(std::make_unique<AnsweringPrompts>(prompts));
    addConnected(3);
    // The pin the window trusted is read before the rekey, and the presented pin is read after it;
    // the notice and the question must contain both.
    const QString trusted = QString::fromStdString(fleet->publicKeyPin(3));
    QVERIFY(fleet->rekey(3));
    const QString presented = QString::fromStdString(fleet->publicKeyPin(3));
    library->deviceSelected(host(3));
    SingleConfig *column = liveColumns<SingleConfig>(*window).at(0);
    auto *notice = column->findChild<PeerKeyNotice *>();
    QVERIFY(notice && notice->isHidden());

    // The notice appears only after a reconnect meets the changed key.
    service->refreshConnection(host(3));
    QTRY_VERIFY_WITH_TIMEOUT(!notice->isHidden(), 10000);
    QVERIFY2(notice->text().contains(trusted) && notice->text().contains(presented), qPrintable(notice->text()));
    QPushButton *trust = notice->findChild<QPushButton *>("trust-key-button");

    trust->click(); // answered no: nothing changes
    QCOMPARE(prompts->questions.size(), 1);
    QVERIFY(prompts->questions[0].contains(trusted) && prompts->questions[0].contains(presented));
    // This pointer is read again after the key is trusted, so the same radio record must persist
    // across that change.
    const RadioInfo *radio = *service->radioManager()->getRadioInfo(host(3));
    QCOMPARE(radio->pinnedKey, trusted);
    QVERIFY(!notice->isHidden());

    // With a yes answer the presented key becomes the pin, the notice hides and the connection
    // succeeds.
    prompts->answer = true;
    trust->click();
    QTRY_VERIFY_WITH_TIMEOUT(notice->isHidden(), 10000);
    QCOMPARE(radio->pinnedKey, presented);
    QCOMPARE(radio->connectionStatus, Status::SUCCESS);
}

int main(int argc, char **argv)
{
    // Needs a `QApplication` rather than a core one, because these tests build and click widgets.
    return qmtest::runInTemporaryProfile<QApplication, ColumnOpenersTest>(argc, argv);
}

#include "tst_columnopeners.moc"
