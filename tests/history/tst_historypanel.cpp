// The history panel in the single-device column: it charts the chosen period, the pointer
// reads values, the export writes through the save dialog, and the column shows the section.
#include <History.h>
#include <HistoryChart.h>
#include <HistoryPanel.h>
#include <SingleConfig.h>
#include <SqliteHistoryStore.h>
#include <UserPrompts.h>

#include <QApplication>
#include <QFile>
#include <QPushButton>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include <ctime>
#include <ranges>

#include <TemporaryProfile.h>

using namespace VelkorGUI;

namespace {

// Upper bound for the asynchronous history loads and exports to finish.
constexpr int kWaitMs = 10000;
// A fixed clock; every sample, event and expected range is an offset from it.
constexpr HistoryTime kNow = 1'800'000'000;
const QString kHost = QStringLiteral("10.7.7.7");

// Scripted answers for the panel: records every proposed file name and warning text, confirms
// everything, and returns answer from the save dialog, where an empty answer acts as a cancel.
class ScriptedPrompts : public UserPrompts {
public:
    void warning(QWidget *, const QString &, const QString &text) override { warnings << text; }
    void information(QWidget *, const QString &, const QString &) override {}
    bool confirm(QWidget *, const QString &, const QString &, const QString &) override { return true; }
    QString saveFileName(QWidget *, const QString &, const QString &proposed, const QString &, const QString &) override
    {
        proposals << proposed;
        return answer;
    }
    QString answer;
    QStringList proposals;
    QStringList warnings;
};

} // namespace

class HistoryPanelTest : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void chartsThePeriodAndReadsUnderThePointer();
    void shortHistorySpansTheChartFromItsFirstSample();
    void exportWritesThroughTheSaveDialog();
    void columnShowsTheHistorySection();
    void alertOpenBeforeTheRangeIsShaded();
    void ticksStayOnLocalTimeAcrossDaylightSaving_data();
    void ticksStayOnLocalTimeAcrossDaylightSaving();

private:
    // A new folder for each test holds the history file, so stores never carry over between tests.
    std::unique_ptr<QTemporaryDir> folder;
    std::unique_ptr<History> history;
    // Reassigned in init, clearing answer, proposals and warnings.
    ScriptedPrompts prompts;
};

void HistoryPanelTest::init()
{
    folder = std::make_unique<QTemporaryDir>();
    const QString path = folder->filePath(QStringLiteral("history.sqlite"));
    {
        auto store = SqliteHistoryStore::open(path);
        QVERIFY(store);
        HistoryBatch batch;
        // 240 samples 15 s apart, from kNow-3600 to kNow-15; SNR cycles 30..34 (i%5), so the last
        // sample, i=239, has SNR 34.
        for (int i = 0; i < 240; ++i) {
            LinkSample s;
            s.host = kHost;
            s.at = kNow - 3600 + i * 15;
            // Sample 100 is unanswered and carries no SNR or station count.
            s.reachable = i != 100;
            if (s.reachable) {
                s.weakestSnr = 30 + i % 5;
                s.stations = 2;
            }
            batch.samples.push_back(s);
        }
        batch.events.push_back(
            HistoryEvent{kHost, kNow - 1800, HistoryEventKind::FrequencyChange, QStringLiteral("5200 MHz")});
        QVERIFY((*store)->append(batch));
        // One older summary five days back, which only the longer periods reach.
        QVERIFY((*store)->appendSummaries(
            kHost, {HistoryPoint{kNow - 5 * 86400, true, 20, 20, {20, 10, 12, 14}, {20, 1, 1, 1}, {}, {}, {}}}));
    }
    // The history reads its clock from kNow instead of the system time.
    history = std::make_unique<History>(History::sqliteAt(path), [] { return kNow; });
    prompts = ScriptedPrompts{};
}

void HistoryPanelTest::cleanup()
{
    // The history is released before the next init replaces the folder that holds its file.
    history.reset();
}

void HistoryPanelTest::chartsThePeriodAndReadsUnderThePointer()
{
    // The prompts provider is called for dialogs, and every dialog goes to this test's
    // ScriptedPrompts.
    HistoryPanel panel(history.get(), kHost, [this] { return &prompts; });
    panel.resize(320, 340);
    QSignalSpy loaded(&panel, &HistoryPanel::loaded);
    panel.setPeriod(HistoryPanel::Period::Hour);
    QTRY_VERIFY_WITH_TIMEOUT(loaded.count() >= 1, kWaitMs);
    HistoryChart *chart = panel.chart();
    // The hour view uses the raw samples: all 240 and the one frequency change.
    QCOMPARE(chart->series().resolution, HistoryResolution::Full);
    QCOMPARE(chart->series().points.size(), std::size_t(240));
    QCOMPARE(chart->series().events.size(), std::size_t(1));

    panel.show();
    QVERIFY(QTest::qWaitForWindowExposed(&panel));
    // The right edge is now: the last sample there.
    const QPoint right(chart->width() - 1, 60);
    QTest::mouseMove(chart, right);
    // On failure it prints both the hover text and the text computed directly for that x.
    QTRY_VERIFY2(chart->hoverText().contains(QStringLiteral("SNR 34 dB")),
                 qPrintable(chart->hoverText() + QLatin1Char('|') + chart->hoverTextAt(right.x())));
    QVERIFY(chart->hoverText().contains(QStringLiteral("2 stations")));

    loaded.clear();
    panel.setPeriod(HistoryPanel::Period::Week);
    QTRY_VERIFY_WITH_TIMEOUT(loaded.count() >= 1, kWaitMs);
    QCOMPARE(chart->series().resolution, HistoryResolution::Summary);
    // The old summary and the last hour in 5-minute buckets, the unanswered sample left out of the SNR.
    QCOMPARE(chart->series().points.size(), std::size_t(13));
    QCOMPARE(chart->series().points.front().snr, (ValueSpread{20, 10, 12, 14}));
    QVERIFY(std::ranges::all_of(chart->series().points | std::views::drop(1),
                                [](const HistoryPoint &p) { return p.snr.min == 30 && p.snr.max == 34; }));
    QImage image(chart->size(), QImage::Format_ARGB32);
    // Renders offscreen into an image; only a crash would fail here.
    chart->render(&image); // paints a summary period without tripping over anything
}

void HistoryPanelTest::shortHistorySpansTheChartFromItsFirstSample()
{
    // The chart is used alone: setSeries is fed directly, with no panel or store.
    HistoryChart chart;
    chart.resize(600, 300);
    HistorySeries series;
    series.host = kHost;
    series.from = kNow - 86400;
    series.to = kNow;
    // Eight samples from kNow-120 to kNow-15 with SNR 20 to 27.
    for (int i = 0; i < 8; ++i) { // two minutes of samples in a 24 h range
        const double snr = 20 + i;
        series.points.push_back(HistoryPoint{kNow - 120 + i * 15, false, 1, 1, {1, snr, snr, snr}, {1, 1, 1, 1}, {}, {}, {}});
    }
    chart.setSeries(series);
    // A short series is stretched: from moves up to the first sample (kNow-120) while to stays at
    // kNow.
    QVERIFY(chart.startsAtFirstSample());
    QCOMPARE(chart.series().from, kNow - 120);
    QCOMPARE(chart.series().to, kNow);
    // The first sample at the left edge, the last at the right: spread across the width.
    QVERIFY2(chart.hoverTextAt(40).contains(QStringLiteral("SNR 20 dB")), qPrintable(chart.hoverTextAt(40)));
    // Any SNR 20..27 passes in the middle; the failure text uses x=300, the middle of the
    // 600-pixel chart.
    QVERIFY2(chart.hoverTextAt(chart.width() / 2).contains(QStringLiteral("SNR 2")), qPrintable(chart.hoverTextAt(300)));
    QVERIFY(chart.hoverTextAt(chart.width() - 10).contains(QStringLiteral("SNR 27 dB")));

    // One sample still gets a minute of width; a full period is left as it is.
    series.points.resize(1);
    series.points.front().at = kNow;
    // A lone sample at kNow would give a zero-width range, so from becomes kNow-60.
    chart.setSeries(series);
    QCOMPARE(chart.series().from, kNow - 60);
    series.points.front().at = kNow - 86400;
    // A sample at the very start of the range leaves from unchanged and clears
    // startsAtFirstSample.
    chart.setSeries(series);
    QVERIFY(!chart.startsAtFirstSample());
    QCOMPARE(chart.series().from, kNow - 86400);
}

void HistoryPanelTest::exportWritesThroughTheSaveDialog()
{
    HistoryPanel panel(history.get(), kHost, [this] { return &prompts; });
    QSignalSpy exported(&panel, &HistoryPanel::exported);

    // answer is still empty, so the dialog counts as cancelled; the proposed name still names the
    // host and today's date.
    panel.exportHistory(); // cancelled
    QCOMPARE(prompts.proposals.size(), 1);
    QVERIFY(prompts.proposals[0].endsWith(QStringLiteral("quillmast-history-10.7.7.7-") +
                                          QDate::currentDate().toString(Qt::ISODate) + QStringLiteral(".csv")));
    // One pass of the event loop, so a queued exported signal would show up before the count is
    // checked.
    QTest::qWait(0);
    QCOMPARE(exported.count(), 0);

    prompts.answer = folder->filePath(QStringLiteral("out.csv"));
    panel.exportHistory();
    QTRY_COMPARE_WITH_TIMEOUT(exported.count(), 1, kWaitMs);
    QCOMPARE(exported.at(0).at(0).toBool(), true);
    QFile file(prompts.answer);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QStringList lines = QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    // Header, the summary, every sample, the frequency change.
    QCOMPARE(lines.size(), 1 + 1 + 240 + 1);
    QVERIFY(lines.last().contains(QStringLiteral("frequency")));

    // A path inside a folder that does not exist makes the write fail: exported(false), exactly
    // one warning, and the button enabled again.
    prompts.answer = folder->filePath(QStringLiteral("no/such/folder/out.csv"));
    panel.exportHistory();
    QTRY_COMPARE_WITH_TIMEOUT(exported.count(), 2, kWaitMs);
    QCOMPARE(exported.at(1).at(0).toBool(), false);
    QCOMPARE(prompts.warnings.size(), 1);
    QVERIFY(panel.exportButton()->isEnabled());
}

void HistoryPanelTest::columnShowsTheHistorySection()
{
    RadioInfo radio;
    radio.host = kHost;
    radio.state = DeviceState::ACTIVE;
    // The resolver returns no value for any host.
    auto resolver = [](const QString &) { return std::optional<QString>(); };
    {
        SingleConfig column(&radio, resolver, StackState::SETTINGS);
        // Looks the History buttons up again each time, so the checks see their current hidden
        // state.
        const auto historyButtons = [&column] {
            QList<QPushButton *> found;
            for (QPushButton *b : column.findChildren<QPushButton *>())
                if (b->text() == QStringLiteral("History"))
                    found << b;
            return found;
        };
        QCOMPARE(historyButtons().size(), 1);
        // Without a panel the History button is hidden.
        QVERIFY(historyButtons()[0]->isHidden()); // no history, no section

        auto *panel = new HistoryPanel(history.get(), kHost, [this] { return &prompts; });
        column.setHistoryPanel(panel);
        QVERIFY(!historyButtons()[0]->isHidden());
        // Clicking History emits updateStackState once with HISTORY and shows the panel.
        QSignalSpy states(&column, &SingleConfig::updateStackState);
        column.show();
        historyButtons()[0]->click();
        QCOMPARE(states.count(), 1);
        QCOMPARE(states.at(0).at(0).value<StackState>(), StackState::HISTORY);
        QVERIFY(panel->isVisible());
    }
    // The column the user last left on History opens on it again.
    SingleConfig column(&radio, resolver, StackState::HISTORY);
    auto *panel = new HistoryPanel(history.get(), kHost, [this] { return &prompts; });
    column.setHistoryPanel(panel);
    column.show();
    QVERIFY(panel->isVisible());
}

void HistoryPanelTest::alertOpenBeforeTheRangeIsShaded()
{
    // Unreachable for three hours, its alert still open; a weak-signal alert opened and closed before.
    history->append(HistoryBatch{
        {},
        {HistoryEvent{kHost, kNow - 3 * 3600, HistoryEventKind::Problem, "unreachable: refused", "unreachable"},
         HistoryEvent{kHost, kNow - 4 * 3600, HistoryEventKind::Problem, "weak signal: 7 dB", "weak signal"},
         HistoryEvent{kHost, kNow - 3 * 3600 - 60, HistoryEventKind::Recovery, "weak signal: 14 dB", "weak signal"}}});
    HistoryPanel panel(history.get(), kHost, [this] { return &prompts; });
    QSignalSpy loaded(&panel, &HistoryPanel::loaded);
    panel.setPeriod(HistoryPanel::Period::Hour);
    QTRY_VERIFY_WITH_TIMEOUT(loaded.count() >= 1, kWaitMs);
    // Both problems open before the hour; only the unreachable alert is still open at the start,
    // because the weak-signal one recovered at kNow-3h-60.
    const HistorySeries &hour = panel.chart()->series();
    QCOMPARE(hour.openAtStart.size(), std::size_t(1));
    // The open alert shades the whole hour, from kNow-3600 to kNow.
    QCOMPARE(alertPeriods(hour), (std::vector<std::pair<HistoryTime, HistoryTime>>{{kNow - 3600, kNow}}));

    // It recovers within the next view: shaded from the start up to the recovery, nothing after.
    HistorySeries later = hour;
    // Recovery at kNow-600 closes the band there.
    later.events.push_back(HistoryEvent{kHost, kNow - 600, HistoryEventKind::Recovery, "unreachable", "unreachable"});
    QCOMPARE(alertPeriods(later), (std::vector<std::pair<HistoryTime, HistoryTime>>{{kNow - 3600, kNow - 600}}));
    // A second rule opening and closing inside keeps one band until both are closed.
    later.events.insert(later.events.begin(),
                        {HistoryEvent{kHost, kNow - 1200, HistoryEventKind::Problem, "few stations", "few stations"},
                         HistoryEvent{kHost, kNow - 900, HistoryEventKind::Recovery, "few stations", "few stations"}});
    // The nested few-stations pair (kNow-1200 to kNow-900) lies inside the open band, so the band
    // stays single and ends at kNow-600.
    QCOMPARE(alertPeriods(later), (std::vector<std::pair<HistoryTime, HistoryTime>>{{kNow - 3600, kNow - 600}}));
}

void HistoryPanelTest::ticksStayOnLocalTimeAcrossDaylightSaving_data()
{
    QTest::addColumn<int>("period");
    QTest::addColumn<QDateTime>("now"); // the clock the history reads

    // Local times at 20 past the hour, built without a zone of their own.
    const auto berlin = [](int month, int day, int hour) { return QDateTime(QDate(2026, month, day), QTime(hour, 20)); };
    // Clocks go forward on 29 March and back on 25 October.
    QTest::newRow("24 h over the spring change") << int(HistoryPanel::Period::Day) << berlin(3, 29, 14);
    QTest::newRow("24 h over the autumn change") << int(HistoryPanel::Period::Day) << berlin(10, 25, 14);
    QTest::newRow("7 d over the spring change") << int(HistoryPanel::Period::Week) << berlin(4, 2, 9);
    QTest::newRow("7 d over the autumn change") << int(HistoryPanel::Period::Week) << berlin(10, 28, 9);
    QTest::newRow("90 d over the spring change") << int(HistoryPanel::Period::Quarter) << berlin(5, 20, 9);
    QTest::newRow("90 d over the autumn change") << int(HistoryPanel::Period::Quarter) << berlin(12, 1, 9);
}

void HistoryPanelTest::ticksStayOnLocalTimeAcrossDaylightSaving()
{
    QFETCH(int, period);
    // The current TZ is saved and Berlin is set; tzset makes the C library reread it.
    const QByteArray zone = qgetenv("TZ");
    qputenv("TZ", "Europe/Berlin");
    tzset();
    // The guard restores or unsets TZ on every exit, failed checks included, so other tests keep
    // their zone.
    const auto restore = qScopeGuard([&zone] {
        if (zone.isNull())
            qunsetenv("TZ");
        else
            qputenv("TZ", zone);
        tzset();
    });
    QFETCH(QDateTime, now); // built after the zone is set: a local time in Berlin
    // Rebuilt from date and time so the offset is worked out now that TZ is Berlin, whatever zone
    // applied when the row was made.
    const QDateTime local = QDateTime(now.date(), now.time());
    // Either offset means the Berlin zone is in effect.
    QVERIFY(local.offsetFromUtc() == 3600 || local.offsetFromUtc() == 7200);

    // An empty store in its own file; the test reads only the time range and ticks, not samples.
    History clocked(History::sqliteAt(folder->filePath(QStringLiteral("dst.sqlite"))),
                    [&local] { return local.toSecsSinceEpoch(); });
    HistoryPanel panel(&clocked, kHost, [this] { return &prompts; });
    QSignalSpy loaded(&panel, &HistoryPanel::loaded);
    panel.setPeriod(static_cast<HistoryPanel::Period>(period));
    QTRY_VERIFY_WITH_TIMEOUT(loaded.count() >= 1, kWaitMs);
    const HistorySeries &series = panel.chart()->series();
    // The range ends exactly at the clock, and its start has the other UTC offset.
    QCOMPARE(series.to, local.toSecsSinceEpoch());
    const QDateTime from = QDateTime::fromSecsSinceEpoch(series.from).toLocalTime();
    QVERIFY(from.offsetFromUtc() != local.offsetFromUtc()); // the window holds a change

    // The ticks are computed from the range alone, independent of the chart's size.
    const std::vector<ChartTick> ticks = chartTicks(series.from, series.to);
    QVERIFY(ticks.size() >= 3);
    for (const ChartTick &tick : ticks) {
        const QDateTime at = QDateTime::fromSecsSinceEpoch(tick.at).toLocalTime();
        if (period == int(HistoryPanel::Period::Day)) {
            // Round hours of the step, before and after the change alike.
            QVERIFY2(at.time().minute() == 0 && at.time().hour() % 6 == 0, qPrintable(at.toString(Qt::ISODate)));
            QCOMPARE(tick.label, at.toString(QStringLiteral("HH:mm")));
        } else {
            // Local midnights, labelled with their own day.
            QVERIFY2(at.time() == QTime(0, 0), qPrintable(at.toString(Qt::ISODate)));
            QCOMPARE(tick.label, at.toString(period == int(HistoryPanel::Period::Week) ? QStringLiteral("ddd d")
                                                                                       : QStringLiteral("d MMM")));
        }
    }
    // Rendering checks that painting across the change does not fail.
    QImage image(panel.chart()->size(), QImage::Format_ARGB32);
    panel.chart()->render(&image);
}

int main(int argc, char **argv)
{
    // Runs the test class under a QApplication inside a temporary profile.
    return qmtest::runInTemporaryProfile<QApplication, HistoryPanelTest>(argc, argv);
}

#include "tst_historypanel.moc"
