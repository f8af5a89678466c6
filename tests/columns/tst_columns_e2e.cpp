// The device columns against simulated radios: the library, the service and a column wired
// the way the main window wires them, talking to radios on loopback.
#include "../backend/BackendFixture.h"

#include <FrequencyComponent.h>
#include <Library.h>
#include <MultiConfig.h>
#include <RequestRecord.h>
#include <Service.h>
#include <SingleConfig.h>
#include <TemporaryProfile.h>
#include <TestServers.h>
#include <ValueConfigComponent.h>

#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QtTest>

#include <mutex>

using namespace VelkorGUI;

namespace {

QStringList matching(const std::vector<std::string> &lines, const char *needle)
{
    QStringList found;
    for (const std::string &line : lines)
        if (line.find(needle) != std::string::npos)
            found << QString::fromStdString(line);
    return found;
}

} // namespace

class ColumnsEndToEndTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();

    void typedMcsIsSentAndReadBack();
    void hostileMcsNeverReachesTheRadio();
    void multiDeviceFrequencyBaseLast();
    void singleFrequencyReadBackAfterTheSwitch();

private:
    QString host(int i) const { return QString::fromStdString(fleet->host(static_cast<std::size_t>(i))); }
    void addAndSettle(int index);
    // The column wiring of the main window's openers, for the pieces these tests use.
    void openSingle(const QString &host);
    void openMulti(const SupportedFrequenciesVec &common, bool hasBase);

    qmtest::RequestRecord record;
    std::unique_ptr<radiosim::Fleet> fleet;
    std::unique_ptr<Service> service;
    std::unique_ptr<Library> library;
    std::unique_ptr<qmtest::SignalLog> log;
    std::unique_ptr<QWidget> column;
};

void ColumnsEndToEndTest::initTestCase()
{
    radiosim::FleetOptions options;
    options.count = 3;
    options.firstAddress = "127.0.72.1";
    options.port = 0;
    options.switchDelayMs = 300;
    options.seed = 7;
    auto radios = radiosim::generateFleet(options);
    QVERIFY(radios);
    for (auto &radio : *radios) {
        // Model texts of the shape real radios report; the multi-device column keys bands by
        // their middle field.
        radio.bands = {{"QM-2450-2K", {{1, 2412}, {6, 2437}, {11, 2462}}, {10, 20, 40}},
                       {"QM-5800-2K", {{149, 5745}, {157, 5785}}, {20, 40}}};
        radio.band = "QM-2450-2K";
        radio.channel = 6;
        radio.bandwidth = 20;
        radio.stations = {{"", -60, -95}};
    }
    fleet =
        std::make_unique<radiosim::Fleet>(std::move(*radios), [this](const std::string &line) { record.add(line); });
    QVERIFY(fleet->start());

    service = std::make_unique<Service>(nullptr, QStringLiteral("/columns-e2e.ini"));
    library = std::make_unique<Library>(service.get(), nullptr);
    log = std::make_unique<qmtest::SignalLog>(service.get());
    connect(library.get(), &Library::openSingleDeviceColumn, this, &ColumnsEndToEndTest::openSingle);
    connect(library.get(), &Library::openMultiDeviceColumn, this, &ColumnsEndToEndTest::openMulti);
}

void ColumnsEndToEndTest::cleanupTestCase()
{
    column.reset();
    library.reset();
    log.reset();
    service.reset();
}

void ColumnsEndToEndTest::addAndSettle(int index)
{
    service->addRadio(qmtest::newRadio(host(index), DeviceState::ACTIVE));
    Manager *manager = service->radioManager();
    // Connected, with the first full read (stations, bands, values) finished.
    QTRY_VERIFY_WITH_TIMEOUT(log->count(host(index) + " updated ESTABLISH_CONNECTION ok") == 1, 15000);
    QTRY_VERIFY_WITH_TIMEOUT((*manager->getRadioInfo(host(index)))->requestsInProgress.isEmpty() &&
                                 !(*manager->getRadioInfo(host(index)))->supportedFrequencies.empty(),
                             15000);
}

void ColumnsEndToEndTest::openSingle(const QString &radioHost)
{
    column.reset();
    const auto radio = service->radioManager()->getRadioInfo(radioHost);
    QVERIFY(radio);
    auto *single = new SingleConfig(*radio, {}, StackState::SETTINGS);
    connect(single, &SingleConfig::setMcs, library.get(), &Library::setMcsRequest);
    connect(single, &SingleConfig::getMcs, library.get(), &Library::getMcsRequest);
    connect(single, &SingleConfig::setFrequency, library.get(), &Library::setFrequencyRequest);
    connect(single, &SingleConfig::getFrequency, library.get(), &Library::getFrequencyRequest);
    connect(service.get(), &Service::radioInfoUpdated, single, &SingleConfig::updateReceived);
    column.reset(single);
    column->show();
}

void ColumnsEndToEndTest::openMulti(const SupportedFrequenciesVec &common, bool hasBase)
{
    if (auto *open = qobject_cast<MultiConfig *>(column.get())) {
        emit open->updateSupportedFrequencies(common);
        emit open->updateHasBaseRadio(hasBase);
        return;
    }
    column.reset();
    auto *multi = new MultiConfig(common, hasBase);
    connect(multi, &MultiConfig::setFrequency, library.get(), &Library::setFrequencyRequest);
    column.reset(multi);
    column->show();
}

void ColumnsEndToEndTest::typedMcsIsSentAndReadBack()
{
    addAndSettle(0);
    library->deviceSelected(host(0));
    auto *single = qobject_cast<SingleConfig *>(column.get());
    QVERIFY(single);
    QCOMPARE(single->host(), host(0));

    auto *mcs = single->findChildren<ValueConfigComponent *>().at(0);
    auto *valueButton = mcs->findChild<QPushButton *>("value-config");
    QTest::mousePress(valueButton, Qt::LeftButton);
    QTest::keyClicks(mcs->findChild<QLineEdit *>(), "7");
    mcs->sendPressed();
    QCOMPARE(valueButton->text(), QStringLiteral("---"));

    // The set finishes, the column asks for the value 3 ms later, and the reading shows.
    QTRY_COMPARE_WITH_TIMEOUT(valueButton->text(), QStringLiteral("7"), 10000);
    const QString age = mcs->findChild<QLabel *>("time-since")->text();
    QVERIFY2(age == "0 sec ago" || age == "1 sec ago", qPrintable(age));
    QCOMPARE(fleet->radio(0).fixedMcs(), std::optional<int>(7));
    QCOMPARE(log->count(host(0) + " updated MCS_SET ok"), 1);
}

void ColumnsEndToEndTest::hostileMcsNeverReachesTheRadio()
{
    auto *single = qobject_cast<SingleConfig *>(column.get());
    QVERIFY(single);
    auto *mcs = single->findChildren<ValueConfigComponent *>().at(0);
    auto *valueButton = mcs->findChild<QPushButton *>("value-config");
    const qsizetype bitrateCallsBefore = matching(record.lines(), "bitrates").size();

    const QStringList hostile = {"abc", "99", "-1", QString(400, QLatin1Char('9')), "7\"; reboot; \"", "7 8"};
    for (const QString &typed : hostile) {
        const int failuresBefore = log->count(host(0) + " updated MCS_SET error");
        QTest::mousePress(valueButton, Qt::LeftButton);
        QTest::keyClicks(mcs->findChild<QLineEdit *>(), typed);
        mcs->sendPressed();
        QTRY_COMPARE_WITH_TIMEOUT(log->count(host(0) + " updated MCS_SET error"), failuresBefore + 1, 10000);
        // The refused value never showed: the last reading is back, and the read-back confirms it.
        QCOMPARE(valueButton->text(), QStringLiteral("7"));
        QTRY_VERIFY_WITH_TIMEOUT((*service->radioManager()->getRadioInfo(host(0)))->requestsInProgress.isEmpty(),
                                 10000);
        QCOMPARE(valueButton->text(), QStringLiteral("7"));
    }
    QCOMPARE(matching(record.lines(), "bitrates").size(), bitrateCallsBefore);
    QCOMPARE(fleet->radio(0).fixedMcs(), std::optional<int>(7));
}

void ColumnsEndToEndTest::multiDeviceFrequencyBaseLast()
{
    addAndSettle(1);
    addAndSettle(2);
    service->setBaseDevice(host(1));
    QTRY_VERIFY_WITH_TIMEOUT(service->radioManager()->getBaseRadio().has_value(), 5000);

    library->setAllCheckStatus(true, host(0)); // everything but radio 0
    library->refreshSelected();
    auto *multi = qobject_cast<MultiConfig *>(column.get());
    QVERIFY(multi);
    QVERIFY(multi->findChild<QLabel *>("warning-label")->isHidden()); // a base radio exists

    QStringList started;
    QObject scope; // ends the connection with this test
    connect(service.get(), &Service::requestStarted, &scope, [&started](const QString &h, RequestType type) {
        if (type == RequestType::FREQUENCY_SET)
            started << h;
    });
    const auto boxes = multi->findChildren<QComboBox *>();
    boxes.at(0)->setCurrentText("5800 MHz");
    boxes.at(1)->setCurrentText("157 (5785 MHz)");
    boxes.at(2)->setCurrentText("40 MHz");
    QPushButton *set = nullptr;
    for (QPushButton *b : multi->findChildren<QPushButton *>())
        if (b->text() == "Set")
            set = b;
    QVERIFY(set && set->isEnabled());
    QTest::mouseClick(set, Qt::LeftButton);

    QTRY_VERIFY_WITH_TIMEOUT(fleet->radio(1).channel() == 157 && fleet->radio(2).channel() == 157, 10000);
    QCOMPARE(fleet->radio(0).channel(), 6);             // not selected
    QCOMPARE(started, QStringList({host(2), host(1)})); // the base radio is asked last
    // One switch each. Their arrival order is not checked: the client sends band switches
    // without waiting, each from its own thread, so the radios may see them either way round.
    const QStringList switches = matching(record.lines(), "band_switching");
    QCOMPARE(switches.size(), 2);
    for (const QString &line : switches)
        QVERIFY2(line.endsWith("[\"QM-5800-2K\",\"157\",\"40\"]"), qPrintable(line));
}

void ColumnsEndToEndTest::singleFrequencyReadBackAfterTheSwitch()
{
    if (!service->radioManager()->getRadioInfo(host(0)))
        addAndSettle(0);
    library->setAllCheckStatus(false, QString());
    library->deviceSelected(host(0));
    auto *single = qobject_cast<SingleConfig *>(column.get());
    QVERIFY(single);
    QCOMPARE(single->host(), host(0));
    // The radios here switch 300 ms after they accepted the change.
    single->setFrequencyReadBack({1500, 5});

    const auto boxes = single->findChildren<QComboBox *>();
    boxes.at(0)->setCurrentText("5800 MHz");
    boxes.at(1)->setCurrentText("149 (5745 MHz)");
    boxes.at(2)->setCurrentText("20 MHz");
    QPushButton *set = nullptr;
    for (QPushButton *b : single->findChildren<QPushButton *>())
        if (b->text() == "Set")
            set = b;
    QVERIFY(set && set->isEnabled());
    QTest::mouseClick(set, Qt::LeftButton);

    // Read back right after the set, the radio still names its old channel; the column keeps
    // reading until the new one shows.
    const auto stored = [this] { return (*service->radioManager()->getRadioInfo(host(0)))->frequency; };
    QTRY_VERIFY_WITH_TIMEOUT(stored() && stored()->value.channel == 149, 5000);
    QTRY_COMPARE_WITH_TIMEOUT(boxes.at(1)->currentText(), QStringLiteral("149 (5745 MHz)"), 2000);
    QCOMPARE(fleet->radio(0).channel(), 149);
    // A handful of reads, not one per tick forever: the immediate one and at most the five polls.
    QVERIFY(log->count(host(0) + " started FREQUENCY_GET") <= 1 + 5 + 2);
}

int main(int argc, char **argv)
{
    return qmtest::runInTemporaryProfile<QApplication, ColumnsEndToEndTest>(argc, argv);
}

#include "tst_columns_e2e.moc"
