// Each radio's public key: trusted at the first contact, required from then on, and
// replaced only when the user accepts a new one. Against simulated radios on loopback.
#include "BackendFixture.h"

#include <PeerTrust.h>
#include <Save.h>
#include <Service.h>
#include <TestServers.h>
#include <Velkor/Velkor.h>

#include <QCoreApplication>
#include <QSettings>
#include <QStandardPaths>
#include <QtTest>
#include <TemporaryProfile.h>

#include <mutex>

using namespace VelkorGUI;
using qmtest::newRadio;

// Each test starts a Service on a settings file of its own, while the fleet of four radios is
// shared. Every request line the simulator reports is stored, so tests can show what, if anything,
// reached a radio.
class TrustTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void firstContactTrustsTheKeyAndTheSameKeyPasses();
    void changedKeyIsRefusedUntilTheUserAcceptsIt();
    void storedKeyIsRequiredFromTheStart_data();
    void storedKeyIsRequiredFromTheStart();
    void askingFirstSendsNothingUntilTrusted();

private:
    QString host(int i) const { return QString::fromStdString(fleet->host(static_cast<std::size_t>(i))); }
    // The radio's current pin as the fleet reports it; after rekey it returns the new pin, so
    // tests read it before and after.
    QString pin(int i) const { return QString::fromStdString(fleet->publicKeyPin(static_cast<std::size_t>(i))); }
    // Requests radio i has answered since the last init(), e.g. "\"session\" \"login\"".
    QStringList requestsTo(int i) const;
    // Counts only exact "\"session\" \"login\"" lines, which are the log-ins radio i answered.
    int loginsTo(int i) const { return static_cast<int>(requestsTo(i).count("\"session\" \"login\"")); }
    // Dereferences the manager's optional without a check, so radio i must already be added to the
    // current service.
    RadioInfo *record(int i) const { return *service->radioManager()->getRadioInfo(host(i)); }
    QString storedKey(int i) const;
    void startService();

    std::unique_ptr<radiosim::Fleet> fleet;
    std::unique_ptr<Service> service;
    std::unique_ptr<qmtest::SignalLog> log;
    int files = 0;
    QString file;
    // Mutable so that const helpers such as requestsTo can lock it.
    mutable std::mutex mutex;
    std::vector<std::string> requests; // written on the simulator's connection threads
};

void TrustTest::initTestCase()
{
    fleet = qmtest::startFleet(
        "127.0.123.51", 4,
        [](auto &radios) {
            for (auto &r : radios)
                r.stations = {{"", -60, -95}};
        },
        [this](const std::string &line) {
            // Each line is appended under the lock because it arrives on a simulator thread.
            std::lock_guard lock(mutex);
            requests.push_back(line);
        });
    QVERIFY(fleet);
}

void TrustTest::init()
{
    // A new file per test, for example "/trust-1.ini" and then "/trust-2.ini".
    file = QStringLiteral("/trust-%1.ini").arg(++files);
    startService();
    // Cleared after the service starts, so requestsTo sees only this test's traffic.
    std::lock_guard lock(mutex);
    requests.clear();
}

void TrustTest::startService()
{
    // Dropped before the service it watches is replaced; startService is also used mid-test to
    // restart on the same file.
    log.reset();
    service = std::make_unique<Service>(nullptr, file);
    log = std::make_unique<qmtest::SignalLog>(service.get());
}

void TrustTest::cleanup()
{
    log.reset();
    service.reset();
}

QStringList TrustTest::requestsTo(int i) const
{
    // Lines begin with the radio's address and a space, and matching lines lose that prefix.
    const std::string prefix = fleet->radio(static_cast<std::size_t>(i)).address() + " ";
    QStringList out;
    // Held while iterating, because simulator threads may append at the same time.
    std::lock_guard lock(mutex);
    for (const std::string &line : requests)
        if (line.starts_with(prefix))
            out << QString::fromStdString(line.substr(prefix.size()));
    return out;
}

QString TrustTest::storedKey(int i) const
{
    QString key;
    // Reads the file rather than the live record. Each heap record is deleted in the loop, and an
    // empty result means no match or no stored key.
    for (RadioInfo *radio : service->radioSave()->loadRadios()) {
        if (radio->host == host(i))
            key = radio->pinnedKey;
        delete radio;
    }
    return key;
}

void TrustTest::firstContactTrustsTheKeyAndTheSameKeyPasses()
{
    service->addRadio(newRadio(host(0), DeviceState::ACTIVE));
    QTRY_COMPARE_WITH_TIMEOUT(record(0)->connectionStatus, Status::SUCCESS, 10000);
    // First contact pins the presented key both in memory and in the file.
    QCOMPARE(record(0)->pinnedKey, pin(0));
    QCOMPARE(storedKey(0), pin(0));
    QCOMPARE(loginsTo(0), 1);

    log->clear();
    service->refreshConnection(host(0));
    QTRY_COMPARE_WITH_TIMEOUT(log->count(host(0) + " updated CONNECTION ok"), 1, 10000);
    QCOMPARE(loginsTo(0), 1); // the refresh went through under the pin and kept the session
    // Requests were answered, so the check did reach the radio.
    QVERIFY(!requestsTo(0).isEmpty());
    QCOMPARE(record(0)->pinnedKey, pin(0));
}

void TrustTest::changedKeyIsRefusedUntilTheUserAcceptsIt()
{
    service->addRadio(newRadio(host(1), DeviceState::ACTIVE));
    QTRY_COMPARE_WITH_TIMEOUT(record(1)->connectionStatus, Status::SUCCESS, 10000);
    const QString trusted = pin(1);
    // Gives radio 1 a new key; from here on pin(1) returns the new pin.
    QVERIFY(fleet->rekey(1));
    const QString presented = pin(1);
    {
        std::lock_guard lock(mutex);
        requests.clear();
    }

    service->refreshConnection(host(1));
    QTRY_COMPARE_WITH_TIMEOUT(log->count(host(1) + " updated CONNECTION error"), 1, 10000);
    const auto refused = log->last(host(1), RequestType::CONNECTION);
    const Velkor::Error error = refused->error();
    QVERIFY(isPeerKeyRefusal(error));
    QCOMPARE(error.code, Velkor::kPeerKeyMismatch);
    const QString message = QString::fromStdString(error.message);
    // The message must contain both the trusted pin and the presented one.
    QVERIFY2(message.contains(trusted) && message.contains(presented), qPrintable(message));
    QCOMPARE(requestsTo(1), QStringList()); // no log-in, no password
    QCOMPARE(record(1)->connectionStatus, Status::FAILURE);
    // The new key is held aside as offeredKey, while the pinned and stored keys stay the trusted
    // one.
    QCOMPARE(record(1)->offeredKey, presented);
    QCOMPARE(record(1)->pinnedKey, trusted);
    QCOMPARE(storedKey(1), trusted);
    log->clear();

    // The other automatic calls are refused the same way.
    service->getFirmwareInfo(host(1));
    QTRY_COMPARE_WITH_TIMEOUT(log->count(host(1) + " updated FIRMWARE_GET error"), 1, 10000);
    QCOMPARE(requestsTo(1), QStringList());

    // Accepting the presented key reconnects: the key becomes the pin, the offer is cleared and
    // the file is updated.
    service->acceptPeerKey(host(1), presented);
    QTRY_COMPARE_WITH_TIMEOUT(log->count(host(1) + " updated CONNECTION ok"), 1, 10000);
    QCOMPARE(record(1)->connectionStatus, Status::SUCCESS);
    QCOMPARE(record(1)->pinnedKey, presented);
    QVERIFY(record(1)->offeredKey.isEmpty());
    QCOMPARE(storedKey(1), presented);
    // The radio kept its session through the new certificate, so the check under the new pin needs no log-in.
    QVERIFY(!requestsTo(1).isEmpty());
}

void TrustTest::storedKeyIsRequiredFromTheStart_data()
{
    QTest::addColumn<QString>("stored"); // "none", "radio's" or "foreign"
    QTest::addColumn<bool>("connects");
    QTest::newRow("file without keys") << "none" << true;
    QTest::newRow("the radio's key") << "radio's" << true;
    QTest::newRow("another key") << "foreign" << false;
    // A stored value that does not have a pin's form connects as if nothing were stored, and the
    // radio's key replaces it.
    QTest::newRow("damaged key") << "damaged" << true;
}

void TrustTest::storedKeyIsRequiredFromTheStart()
{
    QFETCH(QString, stored);
    QFETCH(bool, connects);
    service.reset();
    // Has a pin's form ("sha256//", 43 'A' and '=') but is not radio 2's pin, so connecting under
    // it must fail.
    const QString foreign = QStringLiteral("sha256//") + QString(43, QLatin1Char('A')) + QLatin1Char('=');
    {
        // As an older version wrote it: no "peerKey" unless the row adds one.
        QSettings raw(QStandardPaths::writableLocation(QStandardPaths::AppConfigLocation) + file, QSettings::IniFormat);
        // No size is given, so endArray writes a size of 1 from the one index that is set.
        raw.beginWriteArray(QStringLiteral("Radios"));
        raw.setArrayIndex(0);
        raw.setValue(QStringLiteral("host"), host(2));
        raw.setValue(QStringLiteral("username"), QStringLiteral("admin"));
        raw.setValue(QStringLiteral("password"), QStringLiteral("admin"));
        raw.setValue(QStringLiteral("state"), 0);
        if (stored == "radio's")
            raw.setValue(QStringLiteral("peerKey"), pin(2));
        else if (stored == "foreign")
            raw.setValue(QStringLiteral("peerKey"), foreign);
        else if (stored == "damaged")
            raw.setValue(QStringLiteral("peerKey"), QStringLiteral("/etc/passwd"));
        raw.endArray();
    }
    startService();
    service->loadSavedRadios();
    // Waits until loading's connection attempt has a result, either success or failure.
    QTRY_VERIFY_WITH_TIMEOUT(record(2)->connectionStatus != Status::IN_PROGRESS, 10000);
    if (connects) {
        QCOMPARE(record(2)->connectionStatus, Status::SUCCESS);
        // The radio's key ends up stored whether the file held none, the same key or a damaged
        // one.
        QCOMPARE(storedKey(2), pin(2));
        QCOMPARE(loginsTo(2), 1);
        return;
    }
    QCOMPARE(record(2)->connectionStatus, Status::FAILURE);
    const QString message = log->lastError(host(2), RequestType::ESTABLISH_CONNECTION);
    QVERIFY2(message.contains(foreign) && message.contains(pin(2)), qPrintable(message));
    // Nothing at all reached radio 2 under the wrong key, not even a log-in.
    QCOMPARE(requestsTo(2), QStringList());
    // The foreign pin stays in the file; the refusal does not overwrite it.
    QCOMPARE(storedKey(2), foreign);
}

void TrustTest::askingFirstSendsNothingUntilTrusted()
{
    // Off by default on a fresh file.
    QVERIFY(!service->askBeforeTrust());
    service->setAskBeforeTrust(true);
    startService(); // the setting is kept in the file
    QVERIFY(service->askBeforeTrust());

    service->addRadio(newRadio(host(3), DeviceState::ACTIVE));
    QTRY_COMPARE_WITH_TIMEOUT(record(3)->connectionStatus, Status::FAILURE, 10000);
    const auto refused = log->last(host(3), RequestType::ESTABLISH_CONNECTION);
    // The unknown key is refused with kPeerKeyNotTrusted before any request is sent, and its pin
    // appears in the message.
    QCOMPARE(refused->error().code, kPeerKeyNotTrusted);
    QVERIFY(QString::fromStdString(refused->error().message).contains(pin(3)));
    QCOMPARE(requestsTo(3), QStringList());
    QCOMPARE(record(3)->offeredKey, pin(3));
    // Nothing is stored until the user accepts the key.
    QVERIFY(storedKey(3).isEmpty());

    // Accepting the offered key lets first contact go ahead, with one log-in.
    service->acceptPeerKey(host(3), record(3)->offeredKey);
    QTRY_COMPARE_WITH_TIMEOUT(record(3)->connectionStatus, Status::SUCCESS, 10000);
    QCOMPARE(storedKey(3), pin(3));
    QCOMPARE(loginsTo(3), 1);
}

int main(int argc, char **argv)
{
    return qmtest::runInTemporaryProfile<QCoreApplication, TrustTest>(argc, argv);
}

#include "tst_trust.moc"
