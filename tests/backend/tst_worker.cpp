// One radio's worker, its slots called directly on the test thread.
#include <RadioThread.h>
#include <TestServers.h>
#include <Worker.h>

#include <QSignalSpy>
#include <QtTest>

using namespace VelkorGUI;
using Velkor::Error;
using Velkor::ErrorKind;

// Each test calls a Worker's do* slots straight from the test thread. The result signals have
// already been emitted when a call returns, so the spies are read without waiting.
class WorkerTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void withoutClient();
    void wrongPasswordLeavesNoClient();
    void settingTexts_data();
    void settingTexts();
    void powerIsSentInDbm();
    void removeReleasesTheClient();
    void threadStoppedBeforeItStarted();

private:
    QString host() const { return QString::fromStdString(fleet->host(0)); }
    std::unique_ptr<radiosim::Fleet> fleet;
};

void WorkerTest::initTestCase()
{
    // Registered before any spy is made on signals that carry these result types.
    registerMetaTypes();
    fleet = qmtest::startFleet("127.0.68.1", 1, [](auto &radios) { radios[0].stations = {{"", -60, -95}}; });
    QVERIFY(fleet);
}

void WorkerTest::withoutClient()
{
    Worker worker;
    QSignalSpy power(&worker, &Worker::getPowerResult);
    QSignalSpy removed(&worker, &Worker::removeVelkorResult);
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("No Velkor client found - Host: "));
    // With no client for the host, the read fails at once with Invalid, -1 and "Client not found".
    worker.doGetPower(host());
    QCOMPARE(power.size(), 1);
    QCOMPARE(power[0][1].value<IntResult>().error(), (Error{ErrorKind::Invalid, -1, "Client not found"}));
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("No Velkor client found - Host: "));
    worker.doRemoveVelkor(host());
    // Removing an unknown host fails with the host in the message and still leaves no client.
    QCOMPARE(removed[0][1].value<VoidResult>().error().message, "Could not find host " + host().toStdString());
    QVERIFY(!worker.hasClient());
}

void WorkerTest::wrongPasswordLeavesNoClient()
{
    Worker worker;
    QSignalSpy added(&worker, &Worker::addVelkorResult);
    worker.doAddVelkor(host(), "admin", "wrong");
    // The wrong password ends in the UBUS error and no client is kept, so the second add below
    // starts clean.
    QCOMPARE(added[0][1].value<VoidResult>().error(), (Error{ErrorKind::Ubus, 6, "UBUS status not OK"}));
    QVERIFY(!worker.hasClient());
    worker.doAddVelkor(host(), "admin", "admin");
    // The same worker then logs in with the right password and holds a client.
    QVERIFY(added[1][1].value<VoidResult>().has_value());
    QVERIFY(worker.hasClient());
}

void WorkerTest::settingTexts_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("sent");
    QTest::addColumn<int>("fixedMcs"); // -1: automatic
    QTest::newRow("empty means automatic") << "" << true << -1;
    QTest::newRow("whole number") << "7" << true << 7;
    QTest::newRow("Auto is not a number") << "Auto" << false << 0;
    QTest::newRow("fraction") << "7.5" << false << 0;
    QTest::newRow("digits then letters") << "7abc" << false << 0;
    // 99999999999 exceeds the 32-bit maximum of 2147483647, so it is refused rather than wrapped.
    QTest::newRow("too large for 32 bits") << "99999999999" << false << 0;
}

void WorkerTest::settingTexts()
{
    QFETCH(QString, text);
    QFETCH(bool, sent);
    QFETCH(int, fixedMcs);
    Worker worker;
    worker.doAddVelkor(host(), "admin", "admin");
    QVERIFY(worker.hasClient());
    QSignalSpy result(&worker, &Worker::setMcsResult);
    // Read before the call, so the difference below shows whether the text reached the radio.
    const int before = fleet->radio(0).requestCount();
    if (!sent)
        QTest::ignoreMessage(
            QtWarningMsg, QRegularExpression("Failed to set MCS - Host: .* - Error:  \"Failed to parse MCS value\""));
    worker.doSetMcs(host(), text);
    QCOMPARE(result.size(), 1);
    const auto outcome = result[0][1].value<VoidResult>();
    QCOMPARE(outcome.has_value(), sent);
    // A refused text sends nothing: 0 requests, against 1 for an accepted text.
    QCOMPARE(fleet->radio(0).requestCount() - before, sent ? 1 : 0);
    if (!sent) {
        QCOMPARE(outcome.error(), (Error{ErrorKind::Internal, -1, "Failed to parse MCS value"}));
        return;
    }
    // An empty fixedMcs() stands for automatic and compares as -1; "7" gives 7.
    QCOMPARE(fleet->radio(0).fixedMcs().value_or(-1), fixedMcs);
}

void WorkerTest::powerIsSentInDbm()
{
    Worker worker;
    worker.doAddVelkor(host(), "admin", "admin");
    QSignalSpy set(&worker, &Worker::setPowerResult);
    QSignalSpy read(&worker, &Worker::getPowerResult);
    worker.doSetPower(host(), "20");
    QVERIFY(set[0][1].value<VoidResult>().has_value());
    // Sent in hundredths, so 20 becomes 2000 on the radio, and the read below turns 2000 back into
    // 20.
    QCOMPARE(fleet->radio(0).txPowerMbm(), 2000);
    worker.doGetPower(host());
    QCOMPARE(*read[0][1].value<IntResult>(), 20);
    worker.doSetPower(host(), "twenty");
    // Text that is not a number is refused with a parse error.
    QCOMPARE(set[1][1].value<VoidResult>().error().message, std::string("Failed to parse power value"));
}

void WorkerTest::removeReleasesTheClient()
{
    Worker worker;
    worker.doAddVelkor(host(), "admin", "admin");
    QSignalSpy removed(&worker, &Worker::removeVelkorResult);
    worker.doRemoveVelkor(host());
    // Removal succeeds, and the worker holds no client afterwards.
    QVERIFY(removed[0][1].value<VoidResult>().has_value());
    QVERIFY(!worker.hasClient());
}

// Radio threads are started off the caller's thread: one stopped and waited for at once may
// not have started yet. The wait must still see it run its queue and end, not take "never
// started" for "ended" and leave a thread to start later on a worker that is gone.
void WorkerTest::threadStoppedBeforeItStarted()
{
    // Fifty rounds, because a thread that has not yet started is a timing case that one round may
    // miss.
    for (int i = 0; i < 50; ++i) {
        auto thread = std::make_unique<RadioThread>(quint64(i + 1));
        thread->queue(&Worker::doGetPower, host()); // dropped: the stop comes first
        thread->requestStop();
        // The wait must return true within 5000 ms, and the thread must really have finished
        // rather than never run.
        QVERIFY(thread->waitUntil(QDeadlineTimer(5000)));
        QVERIFY(thread->isFinished());
    }
}

// A core application without widgets hosts the tests.
QTEST_GUILESS_MAIN(WorkerTest)
#include "tst_worker.moc"
