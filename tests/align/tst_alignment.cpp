// Antenna alignment against simulated radios on loopback: two radios that hear each
// other (A's station is B and B's is A), a PASSIVE one and an address with no radio.
#include <AlignmentSession.h>
#include <Manager.h>
#include <Service.h>
#include <TemporaryProfile.h>
#include <TestServers.h>
#include <TonePitch.h>

#include <QLoggingCategory>
#include <QSignalSpy>
#include <QtTest>

#include <atomic>
#include <cstdio>

using namespace VelkorGUI;

namespace {

// The address the simulator gives a radio's own interface (and so the MAC its peers list).
std::string interfaceMac(const std::string &address)
{
    unsigned a = 0, b = 0, c = 0, d = 0;
    std::sscanf(address.c_str(), "%u.%u.%u.%u", &a, &b, &c, &d);
    char text[32];
    std::snprintf(text, sizeof text, "02:51:%02x:%02x:%02x:00", b & 0xff, c & 0xff, d & 0xff);
    return text;
}

// Builds a library entry with fixed credentials in the given state; every caller here hands the
// pointer straight to Service::addRadio.
RadioInfo *newRadio(const QString &host, DeviceState state)
{
    auto *info = new RadioInfo;
    info->host = host;
    info->username = QStringLiteral("admin");
    info->password = QStringLiteral("admin");
    info->state = state;
    return info;
}

} // namespace

class AlignmentTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void readsTwiceASecondOneRequestEachAndHoldsThePeak();
    void showsBothDirectionsOfALinkBetweenLibraryRadios();
    void pausesTheAutomaticRefreshOfEveryRadioItReads();
    void stopsByItselfAfterItsDuration();
    void refusesAPassiveOrUnreachableRadio();
    void tonePitchFollowsSnr_data();
    void tonePitchFollowsSnr();

private:
    QString host(int i) const { return QString::fromStdString(fleet->host(static_cast<std::size_t>(i))); }
    std::string address(int i) const { return fleet->radio(static_cast<std::size_t>(i)).address(); }
    bool connectRadio(const QString &host);
    const AlignmentStation *stationOf(const AlignmentSession &session, int radio) const;

    // Three simulated radios shared by all cases; index 0 is radio A, the one every session here
    // reads.
    std::unique_ptr<radiosim::Fleet> fleet;
    // Created in the first init and kept for every later case, so a radio connected by one case
    // stays in the library for the next.
    std::unique_ptr<Service> service;
    std::atomic<int> assoclistCalls{0};
    std::atomic<int> otherCallsToA{0};
};

void AlignmentTest::initTestCase()
{
    // Silences the library's own logging categories so the run's output holds only test results.
    QLoggingCategory::setFilterRules(QStringLiteral("velkor.*=false"));
    fleet = qmtest::startFleet(
        "127.0.67.1", 3,
        [](std::vector<radiosim::RadioConfig> &radios) {
            // A lists B and B lists A, each with a signal and a noise level in dBm, so a session
            // on A finds B and can read B's side back. The checks below read SNR as signal minus
            // noise: -60 against -95 is 35 dB.
            radios[0].stations = {{interfaceMac(radios[1].address), -60, -95}};
            radios[1].stations = {{interfaceMac(radios[0].address), -62, -95}};
            // The third radio hears a station with an empty MAC, which matches no library radio;
            // it is the bystander that no session reads.
            radios[2].stations = {{"", -60, -95}};
        },
        [this](const std::string &line) {
            if (line.rfind("127.0.67.1 ", 0) != 0)
                return;
            if (line.find("\"assoclist\"") != std::string::npos)
                ++assoclistCalls;
            else
                ++otherCallsToA;
        });
    QVERIFY(fleet);
}

void AlignmentTest::init()
{
    // One library for every case; the tone's table needs none.
    if (service || QTest::currentTestFunction() == QLatin1String("tonePitchFollowsSnr"))
        return;
    service = std::make_unique<Service>(nullptr, QStringLiteral("/align.ini"));
    QVERIFY(connectRadio(host(0)));
    QVERIFY(connectRadio(host(1)));
}

void AlignmentTest::cleanup()
{
    // A and B must both have automatic refresh running at the end of each case, so a session that
    // leaves a radio paused fails here instead of skewing the next case.
    QVERIFY(!service || (!service->autoRefreshPaused(host(0)) && !service->autoRefreshPaused(host(1))));
}

bool AlignmentTest::connectRadio(const QString &radio)
{
    QSignalSpy updates(service.get(), &Service::radioInfoUpdated);
    service->addRadio(newRadio(radio, DeviceState::ACTIVE));
    // Connected, and its interface (whose address its peers list) read.
    return QTest::qWaitFor(
        [&] {
            // Polled for up to 15 s. It needs a successful connection, the wireless info read, and
            // no request still in flight, so the request counts taken later start from a quiet
            // radio.
            const RadioInfoResult info = service->radioManager()->getRadioInfo(radio);
            return info && (*info)->connectionStatus == Status::SUCCESS && (*info)->wirelessInfo.has_value() &&
                   (*info)->requestsInProgress.isEmpty();
        },
        15000);
}

const AlignmentStation *AlignmentTest::stationOf(const AlignmentSession &session, int radio) const
{
    // Peers are matched by the MAC derived from the radio's address, not by host.
    const QString mac = QString::fromStdString(interfaceMac(address(radio)));
    // Returns a pointer into the session's own list, so callers fetch it again after each wait
    // instead of holding it across reads.
    for (const AlignmentStation &station : session.stations())
        if (station.mac == mac)
            return &station;
    return nullptr;
}

void AlignmentTest::readsTwiceASecondOneRequestEachAndHoldsThePeak()
{
    AlignmentSession session(service.get(), host(0));
    QVERIFY(session.start().has_value());
    const int callsBefore = assoclistCalls;
    const int othersBefore = otherCallsToA;
    QElapsedTimer clock;
    clock.start();
    // The first read goes at once, then one every half second: 9 answers take about 4 s.
    QTRY_VERIFY_WITH_TIMEOUT(session.readsAnswered() >= 9, 10000);
    const qint64 elapsed = clock.elapsed();
    // With the first read at 0 ms and then one every 500 ms, the ninth answer lands near 4000 ms;
    // the 3500–6000 ms window fails a faster poll and a stalled one alike.
    QVERIFY2(elapsed >= 3500 && elapsed <= 6000, qPrintable(QString::number(elapsed)));
    // One associations call per read of A, nothing else (no MCS read behind it, no refresh).
    QVERIFY(assoclistCalls - callsBefore >= 9);
    // The upper bound of 10 allows one read sent but not yet answered when the count is taken.
    QVERIFY(assoclistCalls - callsBefore <= 10);
    QCOMPARE(otherCallsToA - othersBefore, 0);

    const AlignmentStation *b = stationOf(session, 1);
    QVERIFY(b);
    // The drifting signal: the peak is the best reading of the minute, never below the latest.
    int best = -1000;
    for (const AlignReading &r : b->here.trend())
        best = std::max(best, r.snrDb);
    QCOMPARE(b->here.peak()->snrDb, best);

    // A held high value, then a lower one: the peak stays with the time it was reached.
    QVERIFY(fleet->command("signal " + address(0) + " -45").starts_with("ok"));
    QTRY_COMPARE_WITH_TIMEOUT(stationOf(session, 1)->here.latest()->snrDb, 50, 3000);
    // Taken at the 50 dB reading, to prove that the weaker readings that follow leave the peak's
    // time unchanged.
    const qint64 peakAt = stationOf(session, 1)->here.peak()->wallMs;
    QVERIFY(fleet->command("signal " + address(0) + " -70").starts_with("ok"));
    QTRY_COMPARE_WITH_TIMEOUT(stationOf(session, 1)->here.latest()->snrDb, 25, 3000);
    b = stationOf(session, 1);
    QCOMPARE(b->here.peak()->snrDb, 50);
    QCOMPARE(b->here.peak()->signalDbm, -45);
    QCOMPARE(b->here.peak()->wallMs, peakAt);
    QVERIFY(b->here.trend().size() >= 10);
}

void AlignmentTest::showsBothDirectionsOfALinkBetweenLibraryRadios()
{
    // Each end gets a different level so the two directions cannot be confused: here is what A
    // hears, and there is what B reports hearing from A.
    QVERIFY(fleet->command("signal " + address(0) + " -58").starts_with("ok"));
    QVERIFY(fleet->command("signal " + address(1) + " -66").starts_with("ok"));
    AlignmentSession session(service.get(), host(0));
    QVERIFY(session.start().has_value());
    // Only B's own read fills there, so this waits for it rather than checking at once.
    QTRY_VERIFY_WITH_TIMEOUT(stationOf(session, 1) && stationOf(session, 1)->there.heard(), 5000);
    const AlignmentStation *b = stationOf(session, 1);
    QCOMPARE(b->peerHost, host(1));
    QCOMPARE(b->here.latest()->signalDbm, -58); // A hears B
    QCOMPARE(b->there.latest()->signalDbm, -66); // B hears A
    // -66 against -95 dBm of noise gives 29 dB.
    QCOMPARE(b->there.latest()->snrDb, 29);
}

void AlignmentTest::pausesTheAutomaticRefreshOfEveryRadioItReads()
{
    // A connected radio that the session never reads, to show that the pause covers only A and B.
    QVERIFY(connectRadio(host(2)));
    QSignalSpy started(service.get(), &Service::requestStarted);
    {
        AlignmentSession session(service.get(), host(0));
        QVERIFY(session.start().has_value());
        // A is paused from start, but its peer is paused only once it is read, so this one waits.
        QTRY_VERIFY_WITH_TIMEOUT(service->autoRefreshPaused(host(1)), 5000); // the peer, once it is read
        QVERIFY(service->autoRefreshPaused(host(0)));
        QVERIFY(!service->autoRefreshPaused(host(2)));
        // Drops earlier entries so the list below holds only this refresh's starts; each entry's
        // first argument is the host.
        started.clear();
        service->refreshActiveRadios();
        QStringList refreshed;
        for (const QList<QVariant> &args : started)
            refreshed << args.at(0).toString();
        // While A and B are paused, the refresh starts only the bystander.
        QCOMPARE(refreshed, QStringList{host(2)});

        // stop() must release both pauses at once.
        session.stop();
        QVERIFY(!service->autoRefreshPaused(host(0)));
        QVERIFY(!service->autoRefreshPaused(host(1)));
        // Restarted so that the end of the scope destroys a running session; the checks after the
        // block show that destruction releases the pauses too.
        QVERIFY(session.start().has_value()); // the session is deleted while it runs
        QVERIFY(service->autoRefreshPaused(host(0)));
    }
    QVERIFY(!service->autoRefreshPaused(host(0)));
    QVERIFY(!service->autoRefreshPaused(host(1)));
    started.clear();
    // Once the session is gone, the refresh must reach A and B again.
    service->refreshActiveRadios();
    QStringList refreshed;
    for (const QList<QVariant> &args : started)
        refreshed << args.at(0).toString();
    QVERIFY(refreshed.contains(host(0)) && refreshed.contains(host(1)));
}

void AlignmentTest::stopsByItselfAfterItsDuration()
{
    // A fake clock in milliseconds, given to the session through setClock; advancing now moves its
    // time without waiting.
    qint64 now = 1'000'000;
    AlignmentSession session(service.get(), host(0));
    session.setClock([&now] { return now; });
    QCOMPARE(session.duration(), 10 * 60 * 1000);
    QVERIFY(session.start().has_value());
    QSignalSpy stopped(&session, &AlignmentSession::stopped);
    // 9 min 59 s after the start, 1 s of the 10-minute default is left.
    now += 9 * 60 * 1000 + 59 * 1000;
    QTRY_VERIFY_WITH_TIMEOUT(session.readsAnswered() >= 2, 3000);
    QVERIFY(session.running());
    QCOMPARE(session.remainingMs(), 1000);
    now += 1000;
    // One more second reaches the duration exactly. The stop must come within 2 s, with reason
    // TimeUp, and it must release A's pause.
    QVERIFY(stopped.wait(2000));
    QCOMPARE(stopped.first().first().value<AlignmentSession::StopReason>(), AlignmentSession::StopReason::TimeUp);
    QVERIFY(!session.running());
    QVERIFY(!service->autoRefreshPaused(host(0)));

    // A duration of its own.
    session.setDuration(2 * 60 * 1000);
    // The fake clock is already past ten minutes in all, yet adding 2 minutes ends this run, so
    // the new start measures from the current time.
    QVERIFY(session.start().has_value());
    now += 2 * 60 * 1000;
    // wait() waits for a new emission, not for the one already in the spy.
    QVERIFY(stopped.wait(2000));
}

void AlignmentTest::refusesAPassiveOrUnreachableRadio()
{
    // No simulated radio uses this address; the refusal depends only on the library entry's state.
    const QString passiveHost = QStringLiteral("127.0.67.40");
    service->addRadio(newRadio(passiveHost, DeviceState::PASSIVE));
    QTRY_VERIFY(service->radioManager()->getRadioInfo(passiveHost).has_value());
    AlignmentSession passive(service.get(), passiveHost);
    const auto refused = passive.start();
    // A refusal carries an error naming the state and leaves nothing running or paused.
    QVERIFY(!refused);
    QVERIFY2(refused.error().contains(QStringLiteral("PASSIVE")), qPrintable(refused.error()));
    QVERIFY(!passive.running());
    QVERIFY(!service->autoRefreshPaused(passiveHost));

    // A port reported closed, so the connection fails; the case waits up to 15 s for FAILURE
    // before asking for a session.
    const QString nobody = QStringLiteral("127.0.67.9:%1").arg(qmtest::closedPort());
    QSignalSpy updates(service.get(), &Service::radioInfoUpdated);
    service->addRadio(newRadio(nobody, DeviceState::ACTIVE));
    QTRY_VERIFY_WITH_TIMEOUT(service->radioManager()->getRadioInfo(nobody).has_value() &&
                                 (*service->radioManager()->getRadioInfo(nobody))->connectionStatus == Status::FAILURE,
                             15000);
    AlignmentSession away(service.get(), nobody);
    const auto unreachable = away.start();
    QVERIFY(!unreachable);
    QVERIFY2(unreachable.error().contains(QStringLiteral("cannot be reached")), qPrintable(unreachable.error()));
}

void AlignmentTest::tonePitchFollowsSnr_data()
{
    // The rows follow 220 × 2^(snr/12) with SNR held to 0..40 dB: 1 dB gives 233.08 and 40 dB
    // gives 2217.46, while -5 and 65 take the two ends.
    QTest::addColumn<double>("snr");
    QTest::addColumn<double>("hertz");
    QTest::newRow("no signal above the noise") << -5.0 << 220.0;
    QTest::newRow("0 dB") << 0.0 << 220.0;
    QTest::newRow("one semitone per dB") << 1.0 << 233.08;
    QTest::newRow("an octave at 12 dB") << 12.0 << 440.0;
    QTest::newRow("two octaves at 24 dB") << 24.0 << 880.0;
    QTest::newRow("top of the range") << 40.0 << 2217.46;
    QTest::newRow("held above it") << 65.0 << 2217.46;
}

void AlignmentTest::tonePitchFollowsSnr()
{
    QFETCH(double, snr);
    QFETCH(double, hertz);
    const std::optional<double> pitch = tonePitchHz(snr);
    QVERIFY(pitch);
    // The 0.05 Hz tolerance covers the rounded expected values.
    QVERIFY2(std::abs(*pitch - hertz) < 0.05, qPrintable(QString::number(*pitch)));
    // Silence when there is nothing to follow.
    QVERIFY(!tonePitchHz(std::nullopt));
}

int main(int argc, char **argv)
{
    // Runs inside a temporary profile; QCoreApplication is enough because no widget is built.
    return qmtest::runInTemporaryProfile<QCoreApplication, AlignmentTest>(argc, argv);
}

#include "tst_alignment.moc"
