// From the backend's updates to the history on disk: the recorder gathers a refresh cycle
// into one sample, marks new frequencies, and a removed radio takes its history along;
// end to end against a simulated radio.
#include <History.h>
#include <HistoryRecorder.h>
#include <Service.h>
#include <UpdatePayload.h>

#include <QCoreApplication>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include <BackendFixture.h>
#include <TemporaryProfile.h>
#include <TestServers.h>

using namespace VelkorGUI;

namespace {

// Upper bound for every QTRY wait below; writes and reads go through the history thread, so each
// check polls until the result shows up instead of expecting it at once.
constexpr int kWaitMs = 30000;
// Address the simulated fleet is started on in the end-to-end test; the other tests never contact
// a radio and only use kHost as a key.
const QString kAddress = QStringLiteral("127.0.131.1");
const QString kHost = QStringLiteral("10.4.4.4");

// Builds an association with only the fields the recorder reads. The tests below expect SNR as
// signal minus noise, e.g. station(..., -60, -95) gives 35.
Velkor::Association station(const std::string &mac, int signal, int noise)
{
    Velkor::Association a;
    a.mac = mac;
    a.signal = signal;
    a.noise = noise;
    return a;
}

// Reads a range through the history thread and waits for the answer.
HistorySeries readBack(History &history, const QString &host, HistoryTime from, HistoryTime to)
{
    // The spy is attached before the request is sent, so an answer that arrives before the first
    // wait is still caught.
    QSignalSpy answers(&history, &History::rangeRead);
    // The returned id ties this call to its answer; answers to other requests in the spy are
    // skipped.
    const quint64 request = history.requestRange(host, from, to);
    // Up to 100 waits of 100 ms each, about ten seconds. If no answer carries the id, an empty
    // series comes back and the caller's size checks fail.
    for (int waited = 0; waited < 100; ++waited) {
        for (const QList<QVariant> &answer : answers)
            if (answer.at(0).value<quint64>() == request)
                return answer.at(1).value<HistorySeries>();
        // wait() returns early when any new answer arrives. Earlier answers stay in the spy, so
        // the inner loop scans them all again each time round.
        answers.wait(100);
    }
    return {};
}

} // namespace

// Each test gets a fresh temporary folder, a History whose clock is the `now` field, and a
// recorder writing into that History.
class HistoryRecorderTest : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void oneCycleBecomesOneSample();
    void unansweredCycleIsASample();
    void onlyNewFrequenciesAreMarked();
    void removedRadioTakesItsHistory();
    void simulatedRadioEndToEnd();

private:
    // Feeds one refresh cycle in the order CONNECTION success, ASSOCIATION_GET, MCS_GET, then
    // POWER_GET with a fixed 18, all at the current value of `now`.
    void cycle(const QString &host, std::vector<Velkor::Association> stations, int mcs);

    std::unique_ptr<QTemporaryDir> folder;
    // Test clock read by History through the lambda in init(). Tests move it forward to date
    // samples and to leave gaps between cycles.
    HistoryTime now = 1'800'000'000;
    std::unique_ptr<History> history;
    std::unique_ptr<HistoryRecorder> recorder;
};

void HistoryRecorderTest::init()
{
    // Replacing the folder drops the previous test's one, so every test starts on an empty
    // database.
    folder = std::make_unique<QTemporaryDir>();
    // The lambda captures `this`, so History reads `now` each time it needs the time rather than a
    // copy taken here.
    history = std::make_unique<History>(History::sqliteAt(folder->filePath(QStringLiteral("history.sqlite"))),
                                        [this] { return now; });
    recorder = std::make_unique<HistoryRecorder>(history.get());
}

void HistoryRecorderTest::cleanup()
{
    // The recorder was given history.get(), so it is destroyed before the History it points at.
    recorder.reset();
    history.reset();
}

void HistoryRecorderTest::cycle(const QString &host, std::vector<Velkor::Association> stations, int mcs)
{
    recorder->onRadioInfoUpdated(host, RequestType::CONNECTION,
                                 makeUpdatePayload<RequestType::CONNECTION>(Status::SUCCESS));
    recorder->onRadioInfoUpdated(host, RequestType::ASSOCIATION_GET,
                                 makeUpdatePayload<RequestType::ASSOCIATION_GET>(std::move(stations)));
    recorder->onRadioInfoUpdated(host, RequestType::MCS_GET, makeUpdatePayload<RequestType::MCS_GET>(mcs));
    recorder->onRadioInfoUpdated(host, RequestType::POWER_GET, makeUpdatePayload<RequestType::POWER_GET>(18));
}

void HistoryRecorderTest::oneCycleBecomesOneSample()
{
    QSignalSpy written(history.get(), &History::appended);
    // The second station has no valid address. It still counts towards the station count (mean 2)
    // and towards the weakest SNR (26), but no reading is kept for it.
    cycle(kHost, {station("02:00:00:00:00:01", -60, -95), station("not a mac", -70, -96)}, 6);
    // Cycle one at T, cycle two at T+15, flush at T+21, so the first sample must read back dated
    // now - 21, the time its cycle began.
    now += 15;
    cycle(kHost, {station("02:00:00:00:00:01", -58, -95)}, 7);
    now += 6;
    // Ends the cycle still being gathered. Both samples then go out together: one appended signal
    // whose first argument is the sample count, 2.
    recorder->flush();
    QTRY_COMPARE_WITH_TIMEOUT(written.count(), 1, kWaitMs);
    QCOMPARE(written.at(0).at(0).toInt(), 2);

    const HistorySeries series = readBack(*history, kHost, now - 3600, now);
    QCOMPARE(series.points.size(), std::size_t(2));
    const HistoryPoint &first = series.points[0];
    QCOMPARE(first.at, now - 21);
    QCOMPARE(first.reachableSamples, 1);
    QCOMPARE(first.snr.mean, 26.0); // the weaker station: -70 - -96
    QCOMPARE(first.stations.mean, 2.0);
    QCOMPARE(first.mcs, std::optional<int>(6));
    QCOMPARE(first.power, std::optional<int>(18));
    // A station whose address is not one is counted, but its reading is not kept.
    QCOMPARE(first.stationReadings.size(), std::size_t(1));
    QCOMPARE(macText(first.stationReadings[0].mac), QStringLiteral("02:00:00:00:00:01"));
    // The second cycle's only station: -58 - -95 = 37, with the MCS it reported, 7.
    QCOMPARE(series.points[1].snr.mean, 37.0);
    QCOMPARE(series.points[1].mcs, std::optional<int>(7));
}

void HistoryRecorderTest::unansweredCycleIsASample()
{
    QSignalSpy written(history.get(), &History::appended);
    // A network error and then an in-progress status: neither is a success. After the flush the
    // cycle still makes one sample, with no reachable sample and no SNR.
    recorder->onRadioInfoUpdated(kHost, RequestType::CONNECTION,
                                 backendError(Velkor::ErrorKind::Network, QStringLiteral("timed out")));
    recorder->onRadioInfoUpdated(kHost, RequestType::CONNECTION,
                                 makeUpdatePayload<RequestType::CONNECTION>(Status::IN_PROGRESS));
    recorder->flush();
    QTRY_COMPARE_WITH_TIMEOUT(written.count(), 1, kWaitMs);
    // The clock was not moved, so a minute either side of `now` covers the sample.
    const HistorySeries series = readBack(*history, kHost, now - 60, now + 60);
    QCOMPARE(series.points.size(), std::size_t(1));
    QCOMPARE(series.points[0].reachableSamples, 0);
    QCOMPARE(series.points[0].snr.count, 0);
}

void HistoryRecorderTest::onlyNewFrequenciesAreMarked()
{
    QSignalSpy written(history.get(), &History::appended);
    // Reports a frequency, then moves the clock 15 s. The four calls land at T, T+15, T+30 and
    // T+45, leaving `now` at T+60.
    auto tuned = [this](int mhz, int channel) {
        recorder->onRadioInfoUpdated(
            kHost, RequestType::FREQUENCY_GET,
            makeUpdatePayload<RequestType::FREQUENCY_GET>(Velkor::Frequency{"5GHz", channel, mhz, 20}));
        now += 15;
    };
    tuned(5180, 36);
    tuned(5180, 36);
    tuned(5200, 40);
    tuned(5200, 40);
    recorder->flush();
    QTRY_COMPARE_WITH_TIMEOUT(written.count(), 1, kWaitMs);
    const HistorySeries series = readBack(*history, kHost, now - 3600, now);
    // Repeating the frequency already seen makes no event, so four reports give two events, one
    // per distinct frequency.
    QCOMPARE(series.events.size(), std::size_t(2));
    QCOMPARE(series.events[0].kind, HistoryEventKind::FrequencyChange);
    QCOMPARE(series.events[0].text, QStringLiteral("5180 MHz, channel 36, 20 MHz wide"));
    // The 5200 MHz report came at T+30, which is now - 30 once the helper has run four times.
    QCOMPARE(series.events[1].at, now - 30);
    QCOMPARE(series.events[1].text, QStringLiteral("5200 MHz, channel 40, 20 MHz wide"));
}

void HistoryRecorderTest::removedRadioTakesItsHistory()
{
    QSignalSpy written(history.get(), &History::appended);
    QSignalSpy removed(history.get(), &History::radioRemoved);
    // Both hosts' cycles are gathered together, so one flush writes them in a single append.
    cycle(kHost, {station("02:00:00:00:00:01", -60, -95)}, 6);
    cycle(QStringLiteral("other"), {station("02:00:00:00:00:02", -60, -95)}, 6);
    now += 6;
    recorder->flush();
    QTRY_COMPARE_WITH_TIMEOUT(written.count(), 1, kWaitMs);
    // A cycle still being gathered when the radio goes is not written either.
    cycle(kHost, {station("02:00:00:00:00:01", -60, -95)}, 6);
    // An empty VoidResult is a successful removal.
    recorder->onRadioRemoved(kHost, VoidResult{});
    // Waits until History confirms the removal before flushing or reading, so the checks below see
    // the state after it.
    QTRY_COMPARE_WITH_TIMEOUT(removed.count(), 1, kWaitMs);
    now += 6;
    // This flush closes the kHost cycle begun before the removal. The empty read shows that cycle
    // was dropped, not written.
    recorder->flush();
    QVERIFY(readBack(*history, kHost, now - 3600, now).points.empty());
    // The other host's one sample is untouched by the removal.
    QCOMPARE(readBack(*history, QStringLiteral("other"), now - 3600, now).points.size(), std::size_t(1));
}

void HistoryRecorderTest::simulatedRadioEndToEnd()
{
    auto fleet = qmtest::startFleet(kAddress.toStdString(), 1, [](std::vector<radiosim::RadioConfig> &radios) {
        radios[0].stations = {radiosim::StationSpec{{}, -60, -95, true}, radiosim::StationSpec{{}, -66, -95, true}};
    });
    // The fleet is null when it could not be started.
    QVERIFY(fleet);
    // The real clock: samples are dated as they arrive.
    recorder.reset();
    history = std::make_unique<History>(History::sqliteAt(folder->filePath(QStringLiteral("e2e.sqlite"))));
    recorder = std::make_unique<HistoryRecorder>(history.get());
    Service service(nullptr, QStringLiteral("/history-e2e.ini"));
    // The recorder now takes its updates from the Service's signals rather than from direct calls.
    recorder->watch(&service);
    service.setAutoRefreshInterval(300);
    // As the library does: every answered connection check reads the radio again.
    connect(&service, &Service::radioInfoUpdated, &service,
            [&service](const QString &host, RequestType type, const QVariantResult &update) {
                // Only a connection check whose result holds SUCCESS triggers a full read. Errors
                // and in-progress updates do not.
                if (type == RequestType::CONNECTION && update &&
                    updatePayload<RequestType::CONNECTION>(*update) == Status::SUCCESS)
                    service.refreshAllRadioInfo(host);
            });
    const QString host = QString::fromStdString(fleet->host(0));
    service.addRadio(qmtest::newRadio(host, DeviceState::ACTIVE));
    service.startAutoRefresh();

    QSignalSpy written(history.get(), &History::appended);
    // At least three appends, so several cycles, some with full readings, have reached the
    // database.
    QTRY_VERIFY_WITH_TIMEOUT(written.count() >= 3, kWaitMs);
    // One second past the current time, so samples dated in the current second fall inside the
    // range.
    const HistoryTime end = QDateTime::currentSecsSinceEpoch() + 1;
    const HistorySeries series = readBack(*history, host, end - 600, end);
    QVERIFY(series.points.size() >= 2);
    // Early samples may come from cycles without an association answer, so the first point that
    // has a station count is the one checked.
    const auto withStations =
        std::ranges::find_if(series.points, [](const HistoryPoint &p) { return p.stations.count > 0; });
    QVERIFY(withStations != series.points.end());
    QCOMPARE(withStations->stations.mean, 2.0);
    QCOMPARE(withStations->snr.mean, 29.0);
    QCOMPARE(withStations->stationReadings.size(), std::size_t(2));
    // Power is read now and then; the samples after that carry it.
    QVERIFY(std::ranges::any_of(series.points, [](const HistoryPoint &p) { return p.power.has_value(); }));
    QVERIFY(series.points.back().power.has_value());
    QVERIFY(std::ranges::any_of(series.events,
                                [](const HistoryEvent &e) { return e.kind == HistoryEventKind::FrequencyChange; }));

    QSignalSpy removed(history.get(), &History::radioRemoved);
    // Removal goes through the Service; the recorder hears of it through watch() and removes the
    // radio's history.
    service.removeRadio(host);
    QTRY_COMPARE_WITH_TIMEOUT(removed.count(), 1, kWaitMs);
    service.stopAutoRefresh();
    // The read reaches well past `end`, so a sample written during the removal would also show.
    QVERIFY(readBack(*history, host, end - 600, end + 600).points.empty());
}

int main(int argc, char **argv)
{
    // Runs the test class under a QCoreApplication inside a temporary profile.
    return qmtest::runInTemporaryProfile<QCoreApplication, HistoryRecorderTest>(argc, argv);
}

#include "tst_historyrecorder.moc"
