#pragma once

#include "FleetRow.h"

#include <QAbstractTableModel>
#include <QHash>

#include <functional>
#include <vector>

namespace VelkorGUI {

class Service;

// Every radio of the backend as one row, kept current from the service's signals. An
// update touches its own row only (found through the host index) and announces the
// cells whose values changed, so the cost of an update does not grow with the fleet.
// GUI thread only.
class FleetModel : public QAbstractTableModel {
    Q_OBJECT

public:
    // In the table's order: the last hour beside the SNR it tells the story of.
    enum Column {
        StateColumn,
        NameColumn,
        HostColumn,
        ConnectionColumn,
        SnrColumn,
        SnrHistoryColumn,
        StationsColumn,
        McsColumn,
        PowerColumn,
        FrequencyColumn,
        HardwareColumn,
        LastSeenColumn,
        CollectorColumn,
        ColumnCount
    };
    enum Role {
        SortRole = Qt::UserRole + 1, // a number (or, for names and models, a text)
        HostRole,
    };
    // Milliseconds since the epoch; the wall clock unless a test sets its own.
    using Clock = std::function<qint64()>;

    explicit FleetModel(Service *service, QObject *parent = nullptr, Clock clock = {});

    int rowCount(const QModelIndex &parent = {}) const override;
    int columnCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

    const FleetRow &row(int index) const { return rows[static_cast<std::size_t>(index)]; }
    // A copy as of now: its last hour without the readings that have aged out since the
    // radio last reported (for an export).
    FleetRow rowNow(int index) const;
    qint64 now() const { return clock(); }
    // Ages every radio's last hour, announcing the cells that lost readings. Cheap: a look
    // at the oldest reading of each radio.
    void ageHistories();
    // Fills a radio's last hour with what it was before this program saw it (see
    // SnrHistory::addOlder); announces the cell when it changed. A radio not shown is ignored.
    void addOlderSnr(const QString &host, const std::vector<SnrSample> &older);
    int rowOf(const QString &host) const { return rowIndex.value(host, -1); }
    // A column's name as kept in the settings ("lastHour"); empty for none.
    static QString columnKey(int column);
    // The frequency as a cell shows it: "2450 · ch 11 · 20 MHz" (the band shortened).
    static QString frequencyText(const Velkor::Frequency &frequency);
    // Whether `left` comes before `right` when sorted ascending by `column`; ties go by host.
    static bool lessThan(const FleetRow &left, const FleetRow &right, int column);

public slots:
    // Which collector of a shared database covers which radio: the hosts that changed, an
    // empty name for none. Touches the rows of those hosts only.
    void applyCollectors(const QHash<QString, QString> &changed);
    // Not attached to a shared database any more: no radio has a collector.
    void clearCollectors();
    void onRadioAdded(const QString &host, const VelkorGUI::RadioInfoResult &result);
    void onRadioRemoved(const QString &host, const VelkorGUI::VoidResult &result);
    void onRadioInfoUpdated(const QString &host, VelkorGUI::RequestType type, const VelkorGUI::QVariantResult &update);

private:
    void append(const RadioInfo &record);
    // Takes the record's values and the update's outcome into the row; the columns that changed, as bits.
    quint32 apply(FleetRow &row, const RadioInfo *record, RequestType type, const QVariantResult &update) const;
    QVariant display(const FleetRow &row, int column) const;
    QVariant sortValue(const FleetRow &row, int column) const;

    Service *service;
    Clock clock;
    std::vector<FleetRow> rows;
    QHash<QString, int> rowIndex;
    // Kept for radios added later, too.
    QHash<QString, QString> collectors;
};

} // namespace VelkorGUI
