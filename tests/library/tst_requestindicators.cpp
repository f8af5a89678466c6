// Request indicators and signal bars: bookkeeping of running and finished
// requests, the summary outcome of a row's spinner, and the painted bars.
#include <RequestIndicators.h>
#include <SignalBars.h>

#include <QApplication>
#include <QtTest>

using namespace VelkorGUI;

// Covers the bookkeeping of the spinner and the display, the icon chosen for each status, and the
// painted signal bars.
class RequestIndicatorsTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();

    void iconPathByStatus_data();
    void iconPathByStatus();
    void spinnerFailureAmongRecordsWins();
    void spinnerSingleSuccessThenDuplicateStartIgnored();
    void toolTipsListRecordsInTypeOrder();
    void displayRefusesRestartWhileOutcomeShows();
    void displayKeepsRunningIconAfterPartialTimeout();
    void signalBars_data();
    void signalBars();

private:
    // A fresh IN_PROGRESS record stamped with the current time.
    static RequestData running() { return RequestData{QDateTime::currentDateTime(), Status::IN_PROGRESS, {}}; }
};

void RequestIndicatorsTest::initTestCase()
{
    // Trace notes are switched off in the application too; they would drown the output here.
    QLoggingCategory::setFilterRules(QStringLiteral("velkor.gui.ui.trace=false"));
}

// Statuses are given as ints so that a value outside the enum can be tested. Status 7 falls back
// to the failure icon.
void RequestIndicatorsTest::iconPathByStatus_data()
{
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("path");
    QTest::newRow("running") << 0 << ":/resources/icons/Loading_WT.svg";
    QTest::newRow("success") << 1 << ":/resources/icons/GreenTick.svg";
    QTest::newRow("failure") << 2 << ":/resources/icons/RedX.svg";
    QTest::newRow("out of range") << 7 << ":/resources/icons/RedX.svg";
}

void RequestIndicatorsTest::iconPathByStatus()
{
    QFETCH(int, status);
    QFETCH(QString, path);
    QCOMPARE(VelkorGUI::iconPathByStatus(static_cast<Status>(status)), path);
}

// The spinner keeps turning while any request runs. Once all have resolved, a FAILURE outranks a
// SUCCESS. The angle resets to 0, and after the outcome time the spinner hides and drops its
// records.
void RequestIndicatorsTest::spinnerFailureAmongRecordsWins()
{
    RequestSpinner spinner;
    QVERIFY(spinner.isHidden());
    spinner.requestStarted(RequestType::MCS_GET, running());
    spinner.requestStarted(RequestType::POWER_GET, running());
    QVERIFY(!spinner.isHidden());
    QVERIFY(spinner.isTurning());

    spinner.requestResolved(RequestType::POWER_GET, Status::FAILURE);
    QVERIFY(spinner.isTurning()); // MCS_GET still runs
    QCOMPARE(spinner.shownStatus(), Status::IN_PROGRESS);

    spinner.requestResolved(RequestType::MCS_GET, Status::SUCCESS);
    QCOMPARE(spinner.shownStatus(), Status::FAILURE);
    QVERIFY(!spinner.isTurning());
    QCOMPARE(spinner.currentAngle(), 0);
    QVERIFY(!spinner.isHidden());

    // After the outcome time the records go, and a hidden spinner does not keep ticking.
    QTRY_VERIFY_WITH_TIMEOUT(spinner.isHidden(), 5000);
    QVERIFY(spinner.requests().isEmpty());
    QVERIFY(!spinner.isTurning());
    QCOMPARE(spinner.shownStatus(), Status::IN_PROGRESS);
}

// A second start of a type whose outcome still shows is ignored. A resolution for a type never
// started changes nothing.
void RequestIndicatorsTest::spinnerSingleSuccessThenDuplicateStartIgnored()
{
    RequestSpinner spinner;
    spinner.requestStarted(RequestType::MCS_GET, running());
    QTRY_VERIFY(spinner.currentAngle() != 0); // it really turns
    spinner.requestResolved(RequestType::MCS_GET, Status::SUCCESS);
    QCOMPARE(spinner.shownStatus(), Status::SUCCESS);
    QCOMPARE(spinner.currentAngle(), 0);

    // The same type again while its outcome shows is not recorded.
    spinner.requestStarted(RequestType::MCS_GET, running());
    QCOMPARE(spinner.shownStatus(), Status::SUCCESS);
    QCOMPARE(spinner.requests().value(RequestType::MCS_GET).status, Status::SUCCESS);

    // A resolution for a type it never held changes nothing.
    spinner.requestResolved(RequestType::FIRMWARE_GET, Status::FAILURE);
    QCOMPARE(spinner.shownStatus(), Status::SUCCESS);
    QCOMPARE(spinner.requests().size(), 1);
}

// Both indicators list their records as "STATUS: TYPE" lines in type order, not start order:
// MCS_GET comes first although started second. The lambda dispatches to whichever indicator the
// loop is on.
void RequestIndicatorsTest::toolTipsListRecordsInTypeOrder()
{
    RequestSpinner spinner;
    RequestDisplay display;
    for (QWidget *indicator : {static_cast<QWidget *>(&spinner), static_cast<QWidget *>(&display)}) {
        const auto start = [&](RequestType type) {
            if (indicator == &spinner)
                spinner.requestStarted(type, running());
            else
                display.requestStarted(type, running());
        };
        QCOMPARE(indicator->toolTip(), QString());
        start(RequestType::FREQUENCY_GET);
        start(RequestType::MCS_GET);
        QCOMPARE(indicator->toolTip(), QStringLiteral("IN_PROGRESS: MCS_GET\nIN_PROGRESS: FREQUENCY_GET\n"));
    }
    spinner.requestResolved(RequestType::FREQUENCY_GET, Status::FAILURE);
    QCOMPARE(spinner.toolTip(), QStringLiteral("IN_PROGRESS: MCS_GET\nFAILURE: FREQUENCY_GET\n"));
    display.requestResolved(RequestType::MCS_GET, Status::SUCCESS);
    display.requestResolved(RequestType::FREQUENCY_GET, Status::SUCCESS);
    // Once every record has resolved, the outcome timeout removes them all and empties the
    // tooltip.
    display.outcomeTimeout();
    QCOMPARE(display.toolTip(), QString());
}

// Unlike the spinner, the display warns when a type is restarted while its outcome shows. The
// outcome icon stays until outcomeTimeout clears the record.
void RequestIndicatorsTest::displayRefusesRestartWhileOutcomeShows()
{
    RequestDisplay display;
    QVERIFY(!display.isIconShown());
    display.requestStarted(RequestType::MCS_GET, running());
    QVERIFY(display.isIconShown());
    QCOMPARE(display.shownIconPath(), QStringLiteral(":/resources/icons/Loading_WT.svg"));
    display.requestResolved(RequestType::MCS_GET, Status::SUCCESS);
    QCOMPARE(display.shownIconPath(), QStringLiteral(":/resources/icons/GreenTick.svg"));

    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("^Already has an active request of type: .*MCS_GET"));
    display.requestStarted(RequestType::MCS_GET, running());
    QCOMPARE(display.shownIconPath(), QStringLiteral(":/resources/icons/GreenTick.svg"));

    display.outcomeTimeout();
    QVERIFY(!display.isIconShown());
    QVERIFY(display.requests().isEmpty());
}

// The latest outcome shows even though another request is still running. The timeout removes only
// the resolved record, and the running icon returns.
void RequestIndicatorsTest::displayKeepsRunningIconAfterPartialTimeout()
{
    RequestDisplay display;
    display.requestStarted(RequestType::FREQUENCY_GET, running());
    display.requestStarted(RequestType::FREQUENCY_SET, running());
    display.requestResolved(RequestType::FREQUENCY_SET, Status::FAILURE);
    // The latest outcome shows even though another request still runs.
    QCOMPARE(display.shownIconPath(), QStringLiteral(":/resources/icons/RedX.svg"));
    display.outcomeTimeout();
    QVERIFY(display.isIconShown());
    QCOMPARE(display.shownIconPath(), QStringLiteral(":/resources/icons/Loading_WT.svg"));
    QCOMPARE(display.requests().keys(), QList<RequestType>{RequestType::FREQUENCY_GET});
}

// Strength 0 and 9 light one red bar, 15 two orange, 25 three green, and 30 or more all four
// green. Unlit bars are grey.
void RequestIndicatorsTest::signalBars_data()
{
    QTest::addColumn<int>("strength");
    QTest::addColumn<QList<QColor>>("colours");
    const QColor green(76, 175, 80), grey(100, 100, 100), red("red"), orange("orange");
    QTest::newRow("0") << 0 << QList<QColor>{red, grey, grey, grey};
    QTest::newRow("9") << 9 << QList<QColor>{red, grey, grey, grey};
    QTest::newRow("15") << 15 << QList<QColor>{orange, orange, grey, grey};
    QTest::newRow("25") << 25 << QList<QColor>{green, green, green, grey};
    QTest::newRow("30") << 30 << QList<QColor>{green, green, green, green};
    QTest::newRow("40") << 40 << QList<QColor>{green, green, green, green};
}

// On a 100x15 widget, each bar is 19 px wide at a stride of 27, leaving 8 px gaps. The pixel at
// x+9 is inside bar i, and x+23 falls in the gap after it. The last bar has no gap within the
// widget, hence i < 3.
void RequestIndicatorsTest::signalBars()
{
    QFETCH(int, strength);
    QFETCH(QList<QColor>, colours);
    SignalBars bars;
    bars.resize(100, 15);
    bars.setStrength(strength);
    const QImage image = bars.grab().toImage();
    const QList<int> xs{0, 27, 54, 81};
    for (int i = 0; i < 4; ++i) {
        QCOMPARE(bars.barRect(i), QRect(xs[i], 0, 19, 15));
        // The centre of each bar carries its colour; the gaps stay unpainted.
        QCOMPARE(image.pixelColor(xs[i] + 9, 7).rgb(), colours[i].rgb());
        if (i < 3)
            QCOMPARE(image.pixelColor(xs[i] + 23, 7).rgb(), bars.palette().window().color().rgb());
    }
}

QTEST_MAIN(RequestIndicatorsTest)
#include "tst_requestindicators.moc"
