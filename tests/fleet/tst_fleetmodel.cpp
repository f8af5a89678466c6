// The fleet table's model, its filter and sorting, and the export, against simulated
// radios on loopback.
#include <FleetExport.h>
#include <FleetFilter.h>
#include <FleetModel.h>
#include <Manager.h>
#include <Service.h>
#include <TemporaryProfile.h>
#include <TestServers.h>
#include <UpdatePayload.h>

#include <QApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

using namespace VelkorGUI;

namespace {

// Splits CSV text into rows of cells, undoing the quoting (RFC 4180).
QList<QStringList> parseCsv(const QString &text)
{
    // A test-only CSV reader: `a,"b""c"` followed by a line break gives the row ["a", "b\"c"]; a
    // row is stored only when its line break is reached.
    QList<QStringList> rows;
    QStringList row;
    QString cell;
    bool quoted = false;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        if (quoted) {
            // Inside quotes, a doubled quote stands for one literal quote and both characters are
            // consumed.
            if (c == QLatin1Char('"') && i + 1 < text.size() && text[i + 1] == QLatin1Char('"')) {
                cell += c;
                ++i;
            } else if (c == QLatin1Char('"')) {
                quoted = false;
            } else {
                cell += c;
            }
        } else if (c == QLatin1Char('"')) {
            quoted = true;
        } else if (c == QLatin1Char(',')) {
            row << cell;
            cell.clear();
        } else if (c == QLatin1Char('\r')) {
            // Carriage returns outside quotes are dropped, so CRLF and LF both end a row the same
            // way.
            continue;
        } else if (c == QLatin1Char('\n')) {
            // The current cell is closed into the row before the row is stored.
            rows << (row << cell);
            row.clear();
            cell.clear();
        } else {
            cell += c;
        }
    }
    // Text after the last line break is not returned.
    return rows;
}

} // namespace

// The simulated fleet is started once for the whole test case, while init and cleanup give every
// test function a fresh Service and FleetModel.
class FleetModelTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void rowsShowWhatTheRadiosReport();
    void unreachableRadioIsNeverSeen();
    void frequencyCellShortensTheBand_data();
    void frequencyCellShortensTheBand();
    void updateAnnouncesItsOwnRowOnly();
    void removedRadioLeavesTheOthersInPlace();
    void sortByValue_data();
    void sortByValue();
    void changedRowsMoveAfterThePause();
    void filterMatchesNameHostAndModel_data();
    void filterMatchesNameHostAndModel();
    void snrHistoryStaysWithinTheHour();
    void lastHourAgesWithoutUpdates();
    void csvCellsAreQuotedAndDefused_data();
    void csvCellsAreQuotedAndDefused();
    void exportsReadBack();

private:
    // The address of simulated radio i, which includes its port.
    QString host(int i) const { return QString::fromStdString(fleet->host(static_cast<std::size_t>(i))); }
    // Adds every simulated radio, ACTIVE and named, and waits until each has reported everything.
    void addFleet();

    std::unique_ptr<radiosim::Fleet> fleet;
    std::unique_ptr<Service> service;
    std::unique_ptr<FleetModel> model;
    // Bumped by each init so that every test uses a settings file of its own.
    int files = 0;
};

// Radio 0: two strong stations; 1: a weak and a strong one; 2: no stations; 3: one middling.
void FleetModelTest::initTestCase()
{
    // The radios' traffic in the log would bury the failures.
    QLoggingCategory::setFilterRules(QStringLiteral("velkor.gui.ui.trace=false\nvelkor.gui.manager.trace=false"));
    // The station signal and noise give the SNR: radio 0 has 40 and 35 dB, radio 1 has 10 and 45,
    // radio 3 has 25. The transmit power of 1700 + 100·i mBm comes out as 17 to 20 dBm.
    fleet = qmtest::startFleet("127.0.181.1", 4, [](std::vector<radiosim::RadioConfig> &radios) {
        radios[0].stations = {{"", -55, -95, true}, {"", -60, -95, true}};
        radios[1].stations = {{"", -85, -95, true}, {"", -50, -95, true}};
        radios[2].stations = {};
        radios[3].stations = {{"", -70, -95, true}};
        radios[0].model = "QM-2450-2K";
        radios[1].model = "QM-5800-2K";
        radios[2].model = "QM-4900-2K";
        // Text from a radio, as a spreadsheet would run it.
        radios[3].model = "=HYPERLINK(\"http://x\",\"QM, \"\"5800\"\"\")";
        for (std::size_t i = 0; i < radios.size(); ++i)
            radios[i].txPowerMbm = 1700 + 100 * static_cast<int>(i);
    });
    QVERIFY(fleet);
}

void FleetModelTest::init()
{
    // Gives paths such as /fleet-1.ini, then /fleet-2.ini, so that no settings carry over between
    // tests.
    service = std::make_unique<Service>(nullptr, QStringLiteral("/fleet-%1.ini").arg(++files));
    // What the library does on a connection: read everything the radio has.
    connect(service.get(), &Service::radioInfoUpdated, service.get(),
            [this](const QString &host, RequestType type, const QVariantResult &update) {
                // Only a successful CONNECTION outcome triggers the full read; failed connections
                // do not.
                if (type == RequestType::CONNECTION && update &&
                    updatePayload<RequestType::CONNECTION>(*update) == Status::SUCCESS)
                    service->refreshAllRadioInfo(host, false);
            });
    model = std::make_unique<FleetModel>(service.get());
}

void FleetModelTest::cleanup()
{
    // The model goes first, before the service it was built on.
    model.reset();
    service.reset();
}

void FleetModelTest::addFleet()
{
    // The names cover a comma with quotes and a text that starts like a formula; the sort, filter
    // and export tests rely on these exact texts.
    const QStringList names{QStringLiteral("North ridge"), QStringLiteral("base, \"camp\""), QStringLiteral("Quarry"),
                            QStringLiteral("=cmd|' /C calc'!A0")};
    for (int i = 0; i < 4; ++i) {
        auto *info = new RadioInfo;
        info->host = host(i);
        info->username = info->password = QStringLiteral("admin");
        info->state = DeviceState::ACTIVE;
        info->name = names[i];
        service->addRadio(info);
    }
    // A radio is complete when it has a row, the stations count, power, frequency and model have
    // arrived, no request is in flight, and MCS is known whenever it has stations. A count of 0
    // stations still counts as reported.
    const auto complete = [this] {
        for (int i = 0; i < 4; ++i) {
            const int at = model->rowOf(host(i));
            if (at < 0)
                return false;
            const FleetRow &row = model->row(at);
            const RadioInfoResult record = service->radioManager()->getRadioInfo(host(i));
            if (!row.stations || !row.powerDbm || !row.frequency || row.model.isEmpty() || !record ||
                !(*record)->requestsInProgress.isEmpty() || (row.stations > 0 && !row.mcs))
                return false;
        }
        return true;
    };
    QTRY_VERIFY_WITH_TIMEOUT(complete(), 20000);
}

void FleetModelTest::rowsShowWhatTheRadiosReport()
{
    // A new model has no rows until radios are added.
    QCOMPARE(model->rowCount(), 0);
    addFleet();
    QCOMPARE(model->rowCount(), 4);
    QCOMPARE(model->columnCount(), int(FleetModel::ColumnCount));

    const FleetRow &strong = model->row(model->rowOf(host(0)));
    QCOMPARE(strong.name, QStringLiteral("North ridge"));
    QCOMPARE(strong.state, DeviceState::ACTIVE);
    QCOMPARE(strong.connection, FleetConnection::Connected);
    QCOMPARE(strong.stations, std::optional(2));
    QCOMPARE(strong.weakestSnrDb, std::optional(35)); // the weaker of 40 and 35 dB
    QCOMPARE(strong.powerDbm, std::optional(17));
    QCOMPARE(strong.model, QStringLiteral("QM-2450-2K"));
    QVERIFY(!strong.firmware.isEmpty());
    QVERIFY(strong.lastSeen.isValid());
    QVERIFY(!strong.snrHistory.samples().empty());
    QCOMPARE(strong.snrHistory.samples().back().snrDb, 35);

    const FleetRow &silent = model->row(model->rowOf(host(2)));
    // Radio 2 reports zero stations, so it has no SNR and nothing in its history.
    QCOMPARE(silent.stations, std::optional(0));
    QCOMPARE(silent.weakestSnrDb, std::nullopt);
    QVERIFY(silent.snrHistory.samples().empty());

    const auto cell = [&](int radio, int column, int role = Qt::DisplayRole) {
        return model->data(model->index(model->rowOf(host(radio)), column), role);
    };
    QCOMPARE(cell(0, FleetModel::SnrColumn).toString(), QStringLiteral("35 dB"));
    QCOMPARE(cell(2, FleetModel::SnrColumn).toString(), QStringLiteral("—"));
    QCOMPARE(cell(2, FleetModel::SnrColumn, Qt::ToolTipRole).toString(), QStringLiteral("No stations"));
    QCOMPARE(cell(0, FleetModel::ConnectionColumn).toString(), QStringLiteral("connected"));
    QCOMPARE(cell(1, FleetModel::PowerColumn).toString(), QStringLiteral("18 dBm"));
    // Sort values are numbers, not their texts: "9 dBm" would sort after "18 dBm".
    QCOMPARE(cell(1, FleetModel::PowerColumn, FleetModel::SortRole).typeId(), QMetaType::Int);
    QCOMPARE(cell(1, FleetModel::PowerColumn, FleetModel::SortRole).toInt(), 18);
    // Radio 1's weakest station is -85 dBm over -95 dBm of noise, which gives 10 dB.
    QCOMPARE(cell(1, FleetModel::SnrColumn, FleetModel::SortRole).toInt(), 10);
}

void FleetModelTest::unreachableRadioIsNeverSeen()
{
    // A loopback address whose port has no listener, so every connection fails.
    const QString dead = QStringLiteral("127.0.0.1:%1").arg(qmtest::closedPort());
    auto *info = new RadioInfo;
    info->host = dead;
    info->username = info->password = QStringLiteral("admin");
    info->state = DeviceState::ACTIVE;
    service->addRadio(info);
    QTRY_COMPARE_WITH_TIMEOUT(model->row(model->rowOf(dead)).connection, FleetConnection::Unreachable, 10000);
    // A later connection check answers for the radio that it is still not there.
    QSignalSpy updates(service.get(), &Service::radioInfoUpdated);
    service->refreshActiveRadios();
    QTRY_VERIFY_WITH_TIMEOUT(!updates.isEmpty(), 10000);
    // Waits until the refresh has drained, so the row shows the final outcome.
    QTRY_VERIFY_WITH_TIMEOUT((*service->radioManager()->getRadioInfo(dead))->requestsInProgress.isEmpty(), 10000);
    const FleetRow &row = model->row(model->rowOf(dead));
    QCOMPARE(row.connection, FleetConnection::Unreachable);
    // On failure, the unexpected timestamp is printed.
    QVERIFY2(!row.lastSeen.isValid(), qPrintable(row.lastSeen.toString(Qt::ISODate)));
    QCOMPARE(model->data(model->index(model->rowOf(dead), FleetModel::LastSeenColumn)).toString(),
             QStringLiteral("never"));
    QCOMPARE(model->data(model->index(model->rowOf(dead), FleetModel::ConnectionColumn)).toString(),
             QStringLiteral("not reachable"));
    // Nothing known: one dash per cell, the power's in the middle of its cell rather than
    // against the frequency's dash.
    const auto cell = [&](int column, int role) { return model->data(model->index(model->rowOf(dead), column), role); };
    QCOMPARE(cell(FleetModel::PowerColumn, Qt::DisplayRole).toString(), QStringLiteral("—"));
    QCOMPARE(cell(FleetModel::FrequencyColumn, Qt::DisplayRole).toString(), QStringLiteral("—"));
    QCOMPARE(cell(FleetModel::PowerColumn, Qt::TextAlignmentRole).value<Qt::Alignment>(),
             Qt::AlignHCenter | Qt::AlignVCenter);
}

// The expected texts show the rules: a model name is cut to its number, a band with no number
// keeps 7 characters and an ellipsis, and control characters appear escaped.
void FleetModelTest::frequencyCellShortensTheBand_data()
{
    QTest::addColumn<QString>("band");
    QTest::addColumn<int>("channel");
    QTest::addColumn<int>("bandwidth");
    QTest::addColumn<QString>("text");
    QTest::newRow("model name") << "QM-2450-2K" << 11 << 20 << QString::fromUtf8("2450 · ch 11 · 20 MHz");
    QTest::newRow("number") << "5800" << 165 << 40 << QString::fromUtf8("5800 · ch 165 · 40 MHz");
    QTest::newRow("no number") << "longbandname" << 1 << 10 << QString::fromUtf8("longban… · ch 1 · 10 MHz");
    QTest::newRow("control characters") << "a\nb" << 2 << 5 << QString::fromUtf8("a\\nb · ch 2 · 5 MHz");
}

void FleetModelTest::frequencyCellShortensTheBand()
{
    QFETCH(QString, band);
    QFETCH(int, channel);
    QFETCH(int, bandwidth);
    QFETCH(QString, text);
    QCOMPARE(FleetModel::frequencyText(Velkor::Frequency{band.toStdString(), channel, 2400, bandwidth}), text);
}

void FleetModelTest::updateAnnouncesItsOwnRowOnly()
{
    addFleet();
    // All spies are attached before the refresh is requested.
    QSignalSpy changed(model.get(), &QAbstractItemModel::dataChanged);
    QSignalSpy layout(model.get(), &QAbstractItemModel::layoutChanged);
    QSignalSpy updates(service.get(), &Service::radioInfoUpdated);
    const int row = model->rowOf(host(1));
    // The history size is taken beforehand; the refresh should add exactly one reading.
    const std::size_t readings = model->row(row).snrHistory.samples().size();
    service->refreshConnection(host(1));
    // The connection outcome starts the refresh; wait until every answer is in.
    const auto stationsRead = [&] {
        // The second argument of radioInfoUpdated is the request type; the station list is read
        // last among what the test waits for.
        return std::any_of(updates.cbegin(), updates.cend(), [](const QList<QVariant> &signal) {
            return signal[1].value<RequestType>() == RequestType::ASSOCIATION_GET;
        });
    };
    QTRY_VERIFY_WITH_TIMEOUT(
        stationsRead() && (*service->radioManager()->getRadioInfo(host(1)))->requestsInProgress.isEmpty(), 10000);
    QVERIFY(!changed.isEmpty());
    bool historyGrew = false;
    for (const QList<QVariant> &signal : changed) {
        const auto first = signal[0].toModelIndex(), last = signal[1].toModelIndex();
        // Every announced change stays within radio 1's row.
        QCOMPARE(first.row(), row);
        QCOMPARE(last.row(), row);
        // Nothing the radio reports changed: only when it was seen and its SNR line.
        QVERIFY2(first.column() == FleetModel::LastSeenColumn || first.column() == FleetModel::SnrHistoryColumn,
                 qPrintable(QString::number(first.column())));
        historyGrew |= last.column() == FleetModel::SnrHistoryColumn;
    }
    QVERIFY(historyGrew);
    // The row did not move, so no layout change is announced.
    QCOMPARE(layout.size(), 0);
    QCOMPARE(model->row(row).snrHistory.samples().size(), readings + 1);

    // A change the radio reports is announced in its own cell.
    changed.clear();
    // The change is compared at once with no wait, so setName must update the model synchronously.
    service->setName(host(1), QStringLiteral("Renamed"));
    QCOMPARE(changed.size(), 1);
    QCOMPARE(changed[0][0].toModelIndex(), model->index(row, FleetModel::NameColumn));
    QCOMPARE(changed[0][1].toModelIndex(), model->index(row, FleetModel::NameColumn));
}

void FleetModelTest::removedRadioLeavesTheOthersInPlace()
{
    addFleet();
    QSignalSpy removed(model.get(), &QAbstractItemModel::rowsRemoved);
    // Removal may arrive later, hence the wait.
    service->removeRadio(host(1));
    QTRY_COMPARE(removed.size(), 1);
    QCOMPARE(model->rowCount(), 3);
    QCOMPARE(model->rowOf(host(1)), -1);
    // The remaining radios are still found at their own hosts after the rows shifted.
    for (int radio : {0, 2, 3})
        QCOMPARE(model->row(model->rowOf(host(radio))).host, host(radio));
    // Updates of the others still reach their own rows.
    QSignalSpy changed(model.get(), &QAbstractItemModel::dataChanged);
    service->setName(host(3), QStringLiteral("Still here"));
    QCOMPARE(changed.size(), 1);
    QCOMPARE(changed[0][0].toModelIndex().row(), model->rowOf(host(3)));
    QCOMPARE(model->row(model->rowOf(host(3))).name, QStringLiteral("Still here"));
}

void FleetModelTest::sortByValue_data()
{
    QTest::addColumn<int>("column");
    QTest::addColumn<Qt::SortOrder>("order");
    QTest::addColumn<QList<int>>("radios"); // in the expected order

    // SNR: 35, 10, none, 25 dB.
    QTest::newRow("SNR weakest first") << int(FleetModel::SnrColumn) << Qt::AscendingOrder << QList<int>{2, 1, 3, 0};
    QTest::newRow("SNR strongest first") << int(FleetModel::SnrColumn) << Qt::DescendingOrder << QList<int>{0, 3, 1, 2};
    // Station counts are 0, 1, 2 and 2; the expected order puts radio 0 before radio 1 for the
    // tie.
    QTest::newRow("stations") << int(FleetModel::StationsColumn) << Qt::AscendingOrder << QList<int>{2, 3, 0, 1};
    // Power is 17, 18, 19 and 20 dBm, so descending order starts with radio 3.
    QTest::newRow("power") << int(FleetModel::PowerColumn) << Qt::DescendingOrder << QList<int>{3, 2, 1, 0};
    // The expected order "=cmd…", "base…", "North ridge", "Quarry" holds only if case is ignored;
    // a case-sensitive order would put "base" last.
    QTest::newRow("name") << int(FleetModel::NameColumn) << Qt::AscendingOrder << QList<int>{3, 1, 0, 2};
    QTest::newRow("host") << int(FleetModel::HostColumn) << Qt::DescendingOrder << QList<int>{3, 2, 1, 0};
    // Each radio has one reading per station poll, so the hour's lowest matches the current SNR
    // and the radio with none still comes first.
    QTest::newRow("last hour's lowest SNR")
        << int(FleetModel::SnrHistoryColumn) << Qt::AscendingOrder << QList<int>{2, 1, 3, 0};
}

void FleetModelTest::sortByValue()
{
    QFETCH(int, column);
    QFETCH(Qt::SortOrder, order);
    QFETCH(QList<int>, radios);
    addFleet();
    // A proxy over the model; hostAt gives the host in the proxy's order.
    FleetFilter shown(model.get());
    shown.sort(column, order);
    QStringList expected, actual;
    for (int radio : radios)
        expected << host(radio);
    for (int i = 0; i < shown.rowCount(); ++i)
        actual << shown.hostAt(i);
    QCOMPARE(actual, expected);
}

void FleetModelTest::changedRowsMoveAfterThePause()
{
    addFleet();
    FleetFilter shown(model.get());
    // A changed row keeps its place for 200 ms before it is sorted again.
    shown.setSettlingPause(200);
    shown.sort(FleetModel::NameColumn, Qt::AscendingOrder);
    const auto order = [&] {
        QStringList hosts;
        for (int i = 0; i < shown.rowCount(); ++i)
            hosts << shown.hostAt(i);
        return hosts;
    };
    const auto hosts = [this](const QList<int> &radios) {
        QStringList list;
        for (int radio : radios)
            list << host(radio);
        return list;
    };
    QCOMPARE(order(), hosts({3, 1, 0, 2}));
    // "Aspen" sorts after "=cmd…" and before "base…", so radio 2 should move to second place, but
    // only after the pause.
    service->setName(host(2), QStringLiteral("Aspen"));
    QCOMPARE(order(), hosts({3, 1, 0, 2})); // the row stays under the pointer for now
    QTRY_COMPARE(order(), hosts({3, 2, 1, 0}));

    // A renamed radio leaves (and joins) the filtered rows too.
    shown.setFilterText(QStringLiteral("ridge"));
    QCOMPARE(order(), hosts({0}));
    // "South ridge" joins the filter and sorts after "North ridge".
    service->setName(host(3), QStringLiteral("South ridge"));
    QTRY_COMPARE(order(), hosts({0, 3}));
    // "North col" no longer matches the filter, so radio 0 drops out.
    service->setName(host(0), QStringLiteral("North col"));
    QTRY_COMPARE(order(), hosts({3}));
}

void FleetModelTest::filterMatchesNameHostAndModel_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QList<int>>("radios");
    QTest::newRow("everything") << QString() << QList<int>{0, 1, 2, 3};
    QTest::newRow("name, any case") << QStringLiteral("RIDGE") << QList<int>{0};
    QTest::newRow("host") << QStringLiteral("181.3:") << QList<int>{2};
    // Matching ignores case; radio 3's model text contains "QM, " and 5800 but not "qm-5800", so
    // only radio 1 matches.
    QTest::newRow("model") << QStringLiteral("qm-5800") << QList<int>{1};
    QTest::newRow("nothing") << QStringLiteral("no such radio") << QList<int>{};
}

void FleetModelTest::filterMatchesNameHostAndModel()
{
    QFETCH(QString, text);
    QFETCH(QList<int>, radios);
    addFleet();
    FleetFilter shown(model.get());
    // Sorting by host makes the expected lists come out in radio order.
    shown.sort(FleetModel::HostColumn, Qt::AscendingOrder);
    shown.setFilterText(text);
    QStringList expected, actual;
    for (int radio : radios)
        expected << host(radio);
    for (int i = 0; i < shown.rowCount(); ++i)
        actual << shown.hostAt(i);
    QCOMPARE(actual, expected);
}

void FleetModelTest::snrHistoryStaysWithinTheHour()
{
    // A one-hour window in milliseconds, holding at most 240 readings.
    SnrHistory history(3'600'000, 240);
    // Five hours of readings at the refresh period: only the last hour's 240 stay.
    for (int i = 0; i < 1200; ++i)
        history.add({i * 15'000LL, i == 0 ? 1 : 20 + i % 10});
    QCOMPARE(history.samples().size(), std::size_t(240));
    QCOMPARE(history.samples().front().atMs, 960 * 15'000LL);
    QCOMPARE(history.minimum(), std::optional(20)); // the early 1 dB left with its sample

    // Readings older than an hour go even when the count allows them.
    history.add({1200 * 15'000LL + 1'800'000, 5});
    history.age(1200 * 15'000LL + 1'800'000);
    QVERIFY(history.samples().size() < 130);
    QVERIFY(history.samples().front().atMs >= 1200 * 15'000LL + 1'800'000 - 3'600'000);
    QCOMPARE(history.minimum(), std::optional(5));
    // One millisecond past an hour beyond the newest reading, every reading has expired.
    history.age(1200 * 15'000LL + 1'800'000 + 3'600'001);
    QVERIFY(history.samples().empty());
    QCOMPARE(history.minimum(), std::nullopt);
    QCOMPARE(history.mean(), std::nullopt);
}

void FleetModelTest::lastHourAgesWithoutUpdates()
{
    // The model reads the time through this lambda, so the test can move the clock by hand.
    qint64 nowMs = 1'800'000'000'000;
    FleetModel aged(service.get(), nullptr, [&nowMs] { return nowMs; });
    const QString quiet = QStringLiteral("10.181.9.9");
    auto *info = new RadioInfo;
    info->host = quiet;
    info->username = info->password = QStringLiteral("admin");
    info->state = DeviceState::PASSIVE; // never refreshed: no update will age its ring
    service->addRadio(info);
    QTRY_VERIFY(aged.rowOf(quiet) >= 0);
    const int at = aged.rowOf(quiet);
    Velkor::Association station;
    station.signal = -64;
    station.noise = -95;
    // 240 readings 15 s apart of a station at -64 dBm over -95 dBm noise, which is 31 dB each.
    for (int i = 0; i < 240; ++i, nowMs += 15'000)
        aged.onRadioInfoUpdated(quiet, RequestType::ASSOCIATION_GET,
                                makeUpdatePayload<RequestType::ASSOCIATION_GET>(std::vector{station}));
    const QModelIndex cell = aged.index(at, FleetModel::SnrHistoryColumn);
    QCOMPARE(cell.data(Qt::ToolTipRole).toString(), QStringLiteral("Last hour: lowest 31 dB, mean 31.0 dB, 240 readings"));

    // Six hours later, with no update in between: the tool tip, the export and the ring itself.
    nowMs += 6 * 3'600'000LL;
    QCOMPARE(cell.data(Qt::ToolTipRole).toString(), QStringLiteral("No SNR readings in the last hour"));
    const QList<QStringList> exported = parseCsv(QString::fromUtf8(FleetExport::csv({aged.rowNow(at)})));
    // Row 1 is the radio after the header; from the seventeenth column on, the last-hour cells
    // read empty, empty and a count of 0.
    QCOMPARE(exported.at(1).mid(16), QStringList({QString(), QString(), QStringLiteral("0")}));
    QSignalSpy changed(&aged, &QAbstractItemModel::dataChanged);
    // Ageing actually empties the stored ring and announces only the history cell; a second call
    // finds nothing to drop and stays silent.
    aged.ageHistories();
    QCOMPARE(changed.size(), 1);
    QCOMPARE(changed.first().at(0).toModelIndex(), cell);
    QVERIFY(aged.row(at).snrHistory.samples().empty());
    aged.ageHistories();
    QCOMPARE(changed.size(), 1); // nothing more to age, nothing announced
}

void FleetModelTest::csvCellsAreQuotedAndDefused_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QByteArray>("cell");
    // A cell with a comma, a quote or a line break is quoted with inner quotes doubled; a cell
    // starting with =, +, - or @ gets a leading apostrophe. A cell needing both gets the
    // apostrophe first and is then quoted.
    QTest::newRow("plain") << QStringLiteral("North ridge") << QByteArray("North ridge");
    QTest::newRow("empty") << QString() << QByteArray();
    QTest::newRow("comma") << QStringLiteral("a,b") << QByteArray("\"a,b\"");
    QTest::newRow("quote") << QStringLiteral("say \"hi\"") << QByteArray("\"say \"\"hi\"\"\"");
    QTest::newRow("line break") << QStringLiteral("two\nlines") << QByteArray("\"two\nlines\"");
    QTest::newRow("formula") << QStringLiteral("=1+2") << QByteArray("'=1+2");
    QTest::newRow("plus") << QStringLiteral("+1") << QByteArray("'+1");
    QTest::newRow("minus") << QStringLiteral("-1") << QByteArray("'-1");
    QTest::newRow("at") << QStringLiteral("@SUM(A1)") << QByteArray("'@SUM(A1)");
    QTest::newRow("formula and comma") << QStringLiteral("=A1,B1") << QByteArray("\"'=A1,B1\"");
}

void FleetModelTest::csvCellsAreQuotedAndDefused()
{
    QFETCH(QString, text);
    QFETCH(QByteArray, cell);
    QCOMPARE(FleetExport::csvText(text), cell);
}

void FleetModelTest::exportsReadBack()
{
    addFleet();
    std::vector<FleetRow> rows;
    for (int i = 0; i < 4; ++i)
        rows.push_back(model->row(model->rowOf(host(i))));
    QTemporaryDir folder;
    const QString csvPath = folder.filePath(QStringLiteral("fleet.csv"));
    const QString jsonPath = folder.filePath(QStringLiteral("fleet.JSON"));
    const QDateTime at = QDateTime::currentDateTimeUtc();
    // The format follows the extension; the upper-case "fleet.JSON" is still read back below as
    // JSON.
    QVERIFY(FleetExport::write(csvPath, rows, at).has_value());
    QVERIFY(FleetExport::write(jsonPath, rows, at).has_value());
    QCOMPARE(QDir(folder.path()).entryList(QDir::Files).size(), 2); // no temporary file left behind

    QFile csvFile(csvPath);
    QVERIFY(csvFile.open(QIODevice::ReadOnly));
    const QList<QStringList> table = parseCsv(QString::fromUtf8(csvFile.readAll()));
    // The header plus one row per radio.
    QCOMPARE(table.size(), 5);
    const QStringList header = table[0];
    // Columns are looked up by their header name, so the test does not depend on column order.
    const auto value = [&](int radio, const char *column) { return table[radio + 1][header.indexOf(column)]; };
    for (const QStringList &line : table)
        QCOMPARE(line.size(), header.size());
    QCOMPARE(value(0, "host"), host(0));
    QCOMPARE(value(1, "name"), QStringLiteral("base, \"camp\""));
    // The apostrophe added on export stays in the cell after reading back.
    QCOMPARE(value(3, "name"), QStringLiteral("'=cmd|' /C calc'!A0"));
    QCOMPARE(value(3, "model"), QStringLiteral("'=HYPERLINK(\"http://x\",\"QM, \"\"5800\"\"\")"));
    QCOMPARE(value(1, "snr_db"), QStringLiteral("10"));
    QCOMPARE(value(2, "snr_db"), QString()); // no stations: no SNR
    QCOMPARE(value(2, "stations"), QStringLiteral("0"));
    QCOMPARE(value(0, "power_dbm"), QStringLiteral("17"));
    QCOMPARE(value(0, "state"), QStringLiteral("ACTIVE"));
    QCOMPARE(value(0, "connection"), QStringLiteral("connected"));
    QCOMPARE(value(0, "snr_1h_readings").toULongLong(), rows[0].snrHistory.samples().size());
    QVERIFY(QDateTime::fromString(value(0, "last_seen"), Qt::ISODate).isValid());
    QCOMPARE(value(0, "frequency_mhz").toInt(), rows[0].frequency->frequency);

    QFile jsonFile(jsonPath);
    QVERIFY(jsonFile.open(QIODevice::ReadOnly));
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(jsonFile.readAll(), &error);
    QCOMPARE(error.error, QJsonParseError::NoError);
    const QJsonArray radios = document.object().value(QStringLiteral("radios")).toArray();
    QCOMPARE(radios.size(), 4);
    const QJsonObject strong = radios[0].toObject(), silent = radios[2].toObject();
    // The JSON carries numbers as numbers, a missing SNR as null, and the model text without the
    // CSV apostrophe.
    QCOMPARE(strong.value(QStringLiteral("snr_db")), QJsonValue(35));
    QCOMPARE(strong.value(QStringLiteral("base")), QJsonValue(false));
    QVERIFY(silent.value(QStringLiteral("snr_db")).isNull());
    QCOMPARE(radios[3].toObject().value(QStringLiteral("model")).toString(),
             QStringLiteral("=HYPERLINK(\"http://x\",\"QM, \"\"5800\"\"\")"));
    const QJsonArray history = strong.value(QStringLiteral("snr_last_hour")).toArray();
    QCOMPARE(qsizetype(history.size()), qsizetype(rows[0].snrHistory.samples().size()));
    QCOMPARE(history.last().toObject().value(QStringLiteral("snr_db")), QJsonValue(35));
    QVERIFY(QDateTime::fromString(history.last().toObject().value(QStringLiteral("time")).toString(), Qt::ISODate)
                .isValid());
    QCOMPARE(
        QDateTime::fromString(strong.value(QStringLiteral("last_seen")).toString(), Qt::ISODate).toSecsSinceEpoch(),
        rows[0].lastSeen.toSecsSinceEpoch());

    // A folder that cannot take the file: an error, and nothing written.
    QVERIFY(!FleetExport::write(folder.filePath(QStringLiteral("missing/fleet.csv")), rows, at).has_value());
}

// Runs the tests with a QApplication under a temporary profile.
int main(int argc, char **argv)
{
    return qmtest::runInTemporaryProfile<QApplication, FleetModelTest>(argc, argv);
}

#include "tst_fleetmodel.moc"
