/*
 * Turns the radio manager's records into a table of FleetRow values, one per host, kept in a
 * vector with a host-to-index hash. The constructor loads the hosts already known and then follows
 * the service's added, removed and info-updated signals. Each update runs apply(), which copies
 * the record into the row and records SNR readings from association answers. It returns a bit mask
 * of the changed columns, so only those cells are signalled. data() serves texts, a sort-value
 * role, alignment, colours and tool tips, and lessThan() orders rows by typed values with the host
 * as tie-break. SnrHistory keeps a window's readings up to a capacity, with a running sum and
 * lowest value.
 */
#include "FleetModel.h"

#include "FleetLog.h"

#include <AgeText.h>
#include <Manager.h>
#include <Service.h>
#include <UpdatePayload.h>

#include <QColor>
#include <QRegularExpression>
#include <QTextDocument>

#include <algorithm>
#include <bit>
#include <limits>

namespace VelkorGUI {

namespace {

// Used for every unknown value; data() compares display texts with it to choose alignment and
// colour.
const QString kUnknown = QStringLiteral("—");

// A negative number counts as unknown: -1 gives nullopt, while 0 stays 0.
std::optional<int> knownInt(int value)
{
    return value >= 0 ? std::optional<int>(value) : std::nullopt;
}

// The device fills absent texts with "N/A"; that is no value either.
QString reported(const std::string &text)
{
    // An empty text is unknown as well; both give an empty QString, and any other text goes
    // through escapedText.
    return text.empty() || text == "N/A" ? QString() : escapedText(QString::fromStdString(text));
}

// "A.B.C.D" or "A.B.C.D:PORT" as one number (address, then port); 0 for anything else.
quint64 ipv4Order(const QString &host)
{
    const QString address = host.section(QLatin1Char(':'), 0, 0);
    const QString port = host.section(QLatin1Char(':'), 1);
    const QStringList parts = address.split(QLatin1Char('.'));
    // Names and anything else without exactly four dotted parts get 0.
    if (parts.size() != 4)
        return 0;
    quint64 order = 0;
    for (const QString &part : parts) {
        bool ok = false;
        const uint octet = part.toUInt(&ok);
        if (!ok || octet > 255)
            return 0;
        order = order << 8 | octet;
    }
    bool ok = port.isEmpty();
    const uint number = port.isEmpty() ? 443 : port.toUInt(&ok);
    return ok && number <= 65535 ? order << 16 | number : 0;
}

FleetConnection connectionOf(DeviceState state, Status status, bool unreachable)
{
    // A successful connection status wins over the state. Otherwise a passive radio is not
    // connected, and any other state is unreachable or connecting by the flag that apply() keeps
    // from connection checks.
    if (status == Status::SUCCESS)
        return FleetConnection::Connected;
    if (state == DeviceState::PASSIVE)
        return FleetConnection::NotConnected;
    return unreachable ? FleetConnection::Unreachable : FleetConnection::Connecting;
}

struct Stations {
    std::optional<int> count;
    std::optional<int> weakestSnrDb;
};

Stations stationsOf(const std::vector<Velkor::Association> &associations)
{
    // The count is the number of associations even when it is zero; the weakest SNR stays unknown
    // without stations. Stations at -60/-95 and -70/-92 give 35 and 22 dB, so the weakest is 22.
    Stations result{static_cast<int>(associations.size()), std::nullopt};
    for (const Velkor::Association &station : associations) {
        const int snr = station.signal - station.noise;
        result.weakestSnrDb = result.weakestSnrDb ? std::min(*result.weakestSnrDb, snr) : snr;
    }
    return result;
}

// Whether the update is an answer of the radio itself, not a setting kept on this machine.
bool answeredByRadio(RequestType type)
{
    // An update of these types does not count as contact with the radio, so it leaves lastSeen as
    // it was.
    switch (type) {
    case RequestType::NAME_SET:
    case RequestType::STATE_SET:
    case RequestType::BASE_DEVICE_SET:
    case RequestType::ANNOUNCE:
        return false;
    default:
        return true;
    }
}

// The values of a row's cells, without its history: what an update is compared against.
struct Cells {
    QString name;
    DeviceState state;
    bool isBase;
    FleetConnection connection;
    std::optional<int> weakestSnrDb, stations, mcs, powerDbm;
    std::optional<Velkor::Frequency> frequency;
    QString model, firmware;
    QDateTime lastSeen;
};

Cells cellsOf(const FleetRow &row)
{
    // Aggregate initialisation: the order must follow the field order of Cells.
    return {row.name, row.state,    row.isBase,    row.connection, row.weakestSnrDb, row.stations,
            row.mcs,  row.powerDbm, row.frequency, row.model,      row.firmware,     row.lastSeen};
}

constexpr quint32 bit(int column)
{
    // The change mask is a quint32, so every column used with it must be below 32.
    return 1u << column;
}

template <typename T> int compareOptional(const std::optional<T> &left, const std::optional<T> &right)
{
    // An unknown value comes before any known one, and two unknown values are equal.
    if (left.has_value() != right.has_value())
        return left.has_value() ? 1 : -1; // unknown first
    if (!left || *left == *right)
        return 0;
    return *left < *right ? -1 : 1;
}

int stateRank(const FleetRow &row)
{
    // Active comes before passive, and a base before the rest within each: active base 0, active
    // 1, passive base 2, passive 3.
    if (row.state == DeviceState::ACTIVE)
        return row.isBase ? 0 : 1;
    return row.isBase ? 2 : 3;
}

} // namespace

FleetModel::FleetModel(Service *service, QObject *parent, Clock clock)
    : QAbstractTableModel(parent), service(service), clock(std::move(clock))
{
    // Without a clock, the model uses the wall clock in milliseconds since the epoch.
    if (!this->clock)
        this->clock = [] { return QDateTime::currentMSecsSinceEpoch(); };
    Manager *manager = service->radioManager();
    // The known rows are appended before any service signal is connected; a host whose record
    // lookup fails gets no row.
    for (const QString &host : manager->hosts())
        if (const RadioInfoResult record = manager->getRadioInfo(host))
            append(**record);
    connect(service, &Service::radioAdded, this, &FleetModel::onRadioAdded);
    connect(service, &Service::radioRemoved, this, &FleetModel::onRadioRemoved);
    connect(service, &Service::radioInfoUpdated, this, &FleetModel::onRadioInfoUpdated);
}

FleetRow FleetModel::rowNow(int index) const
{
    FleetRow copy = row(index);
    // Only the copy is aged to now. The stored row keeps expired readings until ageHistories() or
    // its next update.
    copy.snrHistory.age(clock());
    return copy;
}

void FleetModel::ageHistories()
{
    // One clock reading serves all rows. Only rows whose count of readings shrank get their
    // history cell signalled.
    const qint64 now = clock();
    for (std::size_t i = 0; i < rows.size(); ++i) {
        SnrHistory &history = rows[i].snrHistory;
        const std::size_t before = history.samples().size();
        history.age(now);
        if (history.samples().size() != before) {
            const QModelIndex cell = index(static_cast<int>(i), SnrHistoryColumn);
            emit dataChanged(cell, cell);
        }
    }
}

void FleetModel::addOlderSnr(const QString &host, const std::vector<SnrSample> &older)
{
    const int at = rowOf(host);
    // Unknown hosts and empty input change nothing.
    if (at < 0 || older.empty())
        return;
    SnrHistory &history = rows[static_cast<std::size_t>(at)].snrHistory;
    const std::size_t before = history.samples().size();
    history.addOlder(older);
    // The older readings may already lie outside the window, so aging runs before the count is
    // compared; the cell is signalled only if the count changed.
    history.age(clock());
    if (history.samples().size() != before) {
        const QModelIndex cell = index(at, SnrHistoryColumn);
        emit dataChanged(cell, cell);
    }
}

int FleetModel::rowCount(const QModelIndex &parent) const
{
    // A flat table: any valid parent has no rows.
    return parent.isValid() ? 0 : static_cast<int>(rows.size());
}

int FleetModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : ColumnCount;
}

void FleetModel::onRadioAdded(const QString &host, const RadioInfoResult &result)
{
    // A failed result or a host that already has a row adds nothing, so a repeated announcement
    // does not duplicate a row.
    if (!result || rowIndex.contains(host))
        return;
    // New rows always go at the end.
    const int at = static_cast<int>(rows.size());
    beginInsertRows({}, at, at);
    append(**result);
    endInsertRows();
    qCDebug(lcFleet) << "row" << at << "for" << host;
}

void FleetModel::append(const RadioInfo &record)
{
    FleetRow row;
    row.host = record.host;
    row.hostOrder = ipv4Order(record.host);
    // A collector name stored before the radio appeared is picked up here.
    row.collector = collectors.value(record.host);
    // The first fill runs as an announcement with an error update. ANNOUNCE is not a radio answer
    // and the update has no value, so lastSeen stays unset. The change mask is ignored because
    // nothing shows the row yet.
    apply(row, &record, RequestType::ANNOUNCE, backendError(Velkor::ErrorKind::Internal, {}));
    // The index recorded here is the position that the push_back below gives the row.
    rowIndex.insert(record.host, static_cast<int>(rows.size()));
    rows.push_back(std::move(row));
}

void FleetModel::onRadioRemoved(const QString &host, const VoidResult &result)
{
    const int at = rowOf(host);
    if (!result || at < 0)
        return;
    beginRemoveRows({}, at, at);
    rows.erase(rows.begin() + at);
    rowIndex.remove(host);
    // Removals are rare; the rows behind move up by one.
    for (int i = at; i < static_cast<int>(rows.size()); ++i)
        rowIndex[rows[static_cast<std::size_t>(i)].host] = i;
    endRemoveRows();
}

void FleetModel::applyCollectors(const QHash<QString, QString> &changed)
{
    for (auto it = changed.cbegin(); it != changed.cend(); ++it) {
        // An empty name after escaping removes the host's collector. Any other name is stored even
        // for a host without a row, for append() to use later.
        const QString name = escapedText(it.value());
        if (name.isEmpty())
            collectors.remove(it.key());
        else
            collectors.insert(it.key(), name);
        const int at = rowOf(it.key());
        // Only a real change of a shown row signals its cell.
        if (at < 0 || rows[static_cast<std::size_t>(at)].collector == name)
            continue;
        rows[static_cast<std::size_t>(at)].collector = name;
        const QModelIndex cell = index(at, CollectorColumn);
        emit dataChanged(cell, cell);
    }
}

void FleetModel::clearCollectors()
{
    // Every known host is mapped to an empty name, so applyCollectors() removes each entry and
    // blanks every row that shows one; iterating a copy keeps the loop off the hash being changed.
    QHash<QString, QString> gone;
    for (auto it = collectors.cbegin(); it != collectors.cend(); ++it)
        gone.insert(it.key(), QString());
    applyCollectors(gone);
}

void FleetModel::onRadioInfoUpdated(const QString &host, RequestType type, const QVariantResult &update)
{
    const int at = rowOf(host);
    if (at < 0)
        return;
    // The record may be missing; apply() then changes only what the update itself carries.
    const RadioInfoResult record = service->radioManager()->getRadioInfo(host);
    const quint32 changed = apply(rows[static_cast<std::size_t>(at)], record ? *record : nullptr, type, update);
    // Cell by cell: a view repaints a single changed cell, but the whole viewport for a range.
    for (quint32 left = changed; left != 0; left &= left - 1) {
        // countr_zero gives the column of the lowest set bit, and left &= left - 1 clears that
        // bit. A mask of 0b1010 signals column 1 and then column 3.
        const QModelIndex cell = index(at, std::countr_zero(left));
        emit dataChanged(cell, cell);
    }
}

quint32 FleetModel::apply(FleetRow &row, const RadioInfo *record, RequestType type, const QVariantResult &update) const
{
    // Snapshot of the cell values, compared field by field at the end to build the mask.
    const Cells before = cellsOf(row);
    const qint64 now = clock();
    const std::size_t samplesBefore = row.snrHistory.samples().size();
    // Once the history is full, a new reading leaves the count as it was: the newest tells.
    const qint64 newestBefore = samplesBefore > 0 ? row.snrHistory.samples().back().atMs : -1;

    // Only an update that carries a value, of a type the radio answers, counts as contact.
    bool answered = update.has_value() && answeredByRadio(type);
    if (type == RequestType::CONNECTION || type == RequestType::ESTABLISH_CONNECTION) {
        // A connection check that did not reach the radio still succeeds, with a status that says so.
        if (answered && type == RequestType::CONNECTION)
            answered = updatePayload<RequestType::CONNECTION>(*update) == Status::SUCCESS;
        // Only connection updates touch the flag, so another failed request never marks a radio
        // unreachable.
        row.unreachable = !answered;
    }
    if (answered)
        row.lastSeen = QDateTime::fromMSecsSinceEpoch(now, Qt::UTC);

    // With a record, its values replace the row's, so a field that the record lacks becomes
    // unknown.
    if (record) {
        row.name = record->name.value_or(QString());
        row.state = record->state;
        row.isBase = record->isBase;
        row.connection = connectionOf(record->state, record->connectionStatus, row.unreachable);
        // An MCS below zero becomes unknown through knownInt, while power is kept as reported,
        // negative or not.
        row.mcs = record->mcs ? knownInt(record->mcs->value) : std::nullopt;
        row.powerDbm = record->power ? std::optional<int>(record->power->value) : std::nullopt;
        row.frequency = record->frequency ? std::optional(record->frequency->value) : std::nullopt;
        row.model = record->firmware ? reported(record->firmware->model) : QString();
        row.firmware = record->firmware ? reported(record->firmware->release.version) : QString();
        const Stations stations = record->associations ? stationsOf(record->associations->value) : Stations{};
        row.stations = stations.count;
        row.weakestSnrDb = stations.weakestSnrDb;
    }
    // An association answer replaces the record's station values with its own list. Only this path
    // adds an SNR reading, and an empty list gives a count of 0 and no reading.
    if (type == RequestType::ASSOCIATION_GET && update) {
        if (const auto associations = updatePayload<RequestType::ASSOCIATION_GET>(*update)) {
            const Stations stations = stationsOf(*associations);
            row.stations = stations.count;
            row.weakestSnrDb = stations.weakestSnrDb;
            if (stations.weakestSnrDb)
                row.snrHistory.add({now, *stations.weakestSnrDb});
        }
    }
    // Aging uses the same now as the new reading, so readings older than the window go and the new
    // one stays.
    row.snrHistory.age(now);

    quint32 changed = 0;
    if (row.state != before.state || row.isBase != before.isBase)
        changed |= bit(StateColumn);
    if (row.name != before.name)
        changed |= bit(NameColumn);
    if (row.connection != before.connection)
        changed |= bit(ConnectionColumn);
    // Both columns come from the same station list, so they are signalled together.
    if (row.weakestSnrDb != before.weakestSnrDb || row.stations != before.stations)
        changed |= bit(SnrColumn) | bit(StationsColumn);
    if (row.mcs != before.mcs)
        changed |= bit(McsColumn);
    if (row.powerDbm != before.powerDbm)
        changed |= bit(PowerColumn);
    if (row.frequency != before.frequency)
        changed |= bit(FrequencyColumn);
    if (row.model != before.model || row.firmware != before.firmware)
        changed |= bit(HardwareColumn);
    if (row.lastSeen != before.lastSeen)
        changed |= bit(LastSeenColumn);
    if (row.snrHistory.samples().size() != samplesBefore ||
        (samplesBefore > 0 && row.snrHistory.samples().back().atMs != newestBefore))
        changed |= bit(SnrHistoryColumn);
    return changed;
}

QVariant FleetModel::data(const QModelIndex &index, int role) const
{
    // A stale index past the end gives no data.
    if (!index.isValid() || index.row() >= static_cast<int>(rows.size()))
        return {};
    const FleetRow &r = row(index.row());
    const int column = index.column();
    switch (role) {
    case Qt::DisplayRole:
        return display(r, column);
    case SortRole:
        return sortValue(r, column);
    case HostRole:
        return r.host;
    case Qt::TextAlignmentRole:
        switch (column) {
        case StationsColumn:
        case McsColumn:
        case PowerColumn:
            // A missing number sits in the middle: right-aligned, it would join the next
            // column's dash into one "— —".
            if (display(r, column).toString() == kUnknown)
                return QVariant::fromValue(Qt::AlignHCenter | Qt::AlignVCenter);
            return QVariant::fromValue(Qt::AlignRight | Qt::AlignVCenter);
        default:
            return QVariant::fromValue(Qt::AlignLeft | Qt::AlignVCenter);
        }
    case Qt::ForegroundRole:
        // Red for an unreachable radio takes precedence. The last-seen column and every dash are
        // grey.
        if (column == ConnectionColumn && r.connection == FleetConnection::Unreachable)
            return QColor(0xEF, 0x44, 0x44);
        if (column == LastSeenColumn || display(r, column).toString() == kUnknown)
            return QColor(0xBA, 0xBA, 0xBA);
        return {};
    case Qt::ToolTipRole:
        switch (column) {
        case SnrColumn:
            if (r.weakestSnrDb)
                return tr("SNR of the weakest of %n station(s): %1 dB", nullptr, *r.stations).arg(*r.weakestSnrDb);
            // A known count without a weakest SNR means there are no stations.
            return r.stations ? tr("No stations") : QVariant();
        case FrequencyColumn:
            // The band is the radio's own text: a tool tip would render markup in it.
            return r.frequency ? Qt::convertFromPlainText(tr("Band %1, channel %2 (%3 MHz), %4 MHz wide")
                                                              .arg(QString::fromStdString(r.frequency->band))
                                                              .arg(r.frequency->channel)
                                                              .arg(r.frequency->frequency)
                                                              .arg(r.frequency->bandwidth))
                               : QVariant();
        case LastSeenColumn:
            return r.lastSeen.isValid() ? r.lastSeen.toLocalTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"))
                                        : QVariant();
        case CollectorColumn:
            // The name comes from the database: a tool tip would render markup in it.
            return r.collector.isEmpty()
                       ? tr("No collector has polled this radio lately")
                       : Qt::convertFromPlainText(tr("Polled by the collector %1").arg(r.collector));
        case SnrHistoryColumn: {
            // An aged copy, so the tip counts only readings inside the window at the moment it is
            // shown, without changing the row in a const method.
            const SnrHistory history = r.snrHistory.agedAt(clock());
            if (history.samples().empty())
                return tr("No SNR readings in the last hour");
            return tr("Last hour: lowest %1 dB, mean %2 dB, %3 readings")
                .arg(*history.minimum())
                .arg(*history.mean(), 0, 'f', 1)
                .arg(history.samples().size());
        }
        default:
            // The other columns repeat their display text.
            return display(r, column);
        }
    default:
        return {};
    }
}

QVariant FleetModel::display(const FleetRow &r, int column) const
{
    switch (column) {
    case StateColumn: {
        const QString state = r.state == DeviceState::ACTIVE ? QStringLiteral("ACTIVE") : QStringLiteral("PASSIVE");
        // The state words stay untranslated; only the base suffix goes through tr().
        return r.isBase ? tr("%1, base").arg(state) : state;
    }
    case NameColumn:
        return r.name;
    case HostColumn:
        return r.host;
    case ConnectionColumn:
        switch (r.connection) {
        case FleetConnection::Connected:
            return tr("connected");
        case FleetConnection::Connecting:
            return tr("connecting");
        case FleetConnection::Unreachable:
            return tr("not reachable");
        case FleetConnection::NotConnected:
            return tr("not connected");
        }
        // Reached only for a value outside the enumeration.
        return {};
    case SnrColumn:
        return r.weakestSnrDb ? tr("%1 dB").arg(*r.weakestSnrDb) : kUnknown;
    case StationsColumn:
        return r.stations ? QString::number(*r.stations) : kUnknown;
    case McsColumn:
        return r.mcs ? QString::number(*r.mcs) : kUnknown;
    case PowerColumn:
        return r.powerDbm ? tr("%1 dBm").arg(*r.powerDbm) : kUnknown;
    case FrequencyColumn:
        return r.frequency ? frequencyText(*r.frequency) : kUnknown;
    case HardwareColumn:
        if (r.model.isEmpty() && r.firmware.isEmpty())
            return kUnknown;
        if (r.firmware.isEmpty() || r.model.isEmpty())
            return r.model.isEmpty() ? r.firmware : r.model;
        return tr("%1 · %2").arg(r.model, r.firmware);
    case LastSeenColumn:
        // A radio that never answered shows "never" rather than the dash.
        return r.lastSeen.isValid() ? getTimeToAsString(r.lastSeen) : tr("never");
    case CollectorColumn:
        return r.collector;
    default:
        return {};
    }
}

QString FleetModel::frequencyText(const Velkor::Frequency &frequency)
{
    // Radios name a band by their model ("QM-2450-2K"); its number is what tells bands apart,
    // the whole name stays in the tool tip.
    static const QRegularExpression number(QStringLiteral("\\d{3,5}"));
    const QString band = escapedText(QString::fromStdString(frequency.band));
    const QRegularExpressionMatch match = number.match(band);
    // "QM-2450-2K" gives "2450". A band without a run of three to five digits is shown whole, and
    // anything longer than eight characters is cut to seven plus an ellipsis.
    QString shortBand = match.hasMatch() ? match.captured() : band;
    if (shortBand.size() > 8)
        shortBand = shortBand.left(7) + QStringLiteral("…");
    return tr("%1 · ch %2 · %3 MHz").arg(shortBand).arg(frequency.channel).arg(frequency.bandwidth);
}

// Fixed keys, independent of the translated headers. The hardware column's key is "model" and the
// history column's is "lastHour".
QString FleetModel::columnKey(int column)
{
    switch (column) {
    case StateColumn:
        return QStringLiteral("state");
    case NameColumn:
        return QStringLiteral("name");
    case HostColumn:
        return QStringLiteral("host");
    case ConnectionColumn:
        return QStringLiteral("connection");
    case SnrColumn:
        return QStringLiteral("snr");
    case SnrHistoryColumn:
        return QStringLiteral("lastHour");
    case StationsColumn:
        return QStringLiteral("stations");
    case McsColumn:
        return QStringLiteral("mcs");
    case PowerColumn:
        return QStringLiteral("power");
    case FrequencyColumn:
        return QStringLiteral("frequency");
    case HardwareColumn:
        return QStringLiteral("model");
    case LastSeenColumn:
        return QStringLiteral("lastSeen");
    case CollectorColumn:
        return QStringLiteral("collector");
    default:
        return {};
    }
}

QVariant FleetModel::sortValue(const FleetRow &r, int column) const
{
    // An unknown number becomes an invalid QVariant.
    const auto number = [](const std::optional<int> &value) { return value ? QVariant(*value) : QVariant(); };
    switch (column) {
    case StateColumn:
        return stateRank(r);
    case NameColumn:
        return r.name;
    case HostColumn:
        // A host without an IPv4 order sorts by its text.
        return r.hostOrder != 0 ? QVariant(r.hostOrder) : QVariant(r.host);
    case ConnectionColumn:
        return static_cast<int>(r.connection);
    case SnrColumn:
        return number(r.weakestSnrDb);
    case StationsColumn:
        return number(r.stations);
    case McsColumn:
        return number(r.mcs);
    case PowerColumn:
        return number(r.powerDbm);
    case FrequencyColumn:
        return r.frequency ? QVariant(r.frequency->frequency) : QVariant();
    case HardwareColumn:
        return r.model;
    case LastSeenColumn:
        return r.lastSeen.isValid() ? QVariant(r.lastSeen.toMSecsSinceEpoch()) : QVariant();
    case SnrHistoryColumn:
        return number(r.snrHistory.minimum());
    case CollectorColumn:
        return r.collector;
    default:
        return {};
    }
}

// Each column gives a three-way order. Ties, and every comparison in the host column, fall to host
// order and then host text, so rows with equal values keep a fixed order.
bool FleetModel::lessThan(const FleetRow &left, const FleetRow &right, int column)
{
    int order = 0;
    switch (column) {
    case StateColumn:
        order = stateRank(left) - stateRank(right);
        break;
    case NameColumn:
        order = QString::compare(left.name, right.name, Qt::CaseInsensitive);
        break;
    case HostColumn:
        break; // the tie-break below
    case ConnectionColumn:
        // The order follows the declaration order of FleetConnection.
        order = static_cast<int>(left.connection) - static_cast<int>(right.connection);
        break;
    case SnrColumn:
        order = compareOptional(left.weakestSnrDb, right.weakestSnrDb);
        break;
    case StationsColumn:
        order = compareOptional(left.stations, right.stations);
        break;
    case McsColumn:
        order = compareOptional(left.mcs, right.mcs);
        break;
    case PowerColumn:
        order = compareOptional(left.powerDbm, right.powerDbm);
        break;
    case FrequencyColumn: {
        const auto mhz = [](const FleetRow &r) {
            return r.frequency ? std::optional<int>(r.frequency->frequency) : std::nullopt;
        };
        order = compareOptional(mhz(left), mhz(right));
        break;
    }
    case HardwareColumn:
        // The firmware only decides between equal models.
        order = QString::compare(left.model, right.model, Qt::CaseInsensitive);
        if (order == 0)
            order = QString::compare(left.firmware, right.firmware, Qt::CaseInsensitive);
        break;
    case LastSeenColumn: {
        const auto seen = [](const FleetRow &r) {
            return r.lastSeen.isValid() ? std::optional<qint64>(r.lastSeen.toMSecsSinceEpoch()) : std::nullopt;
        };
        order = compareOptional(seen(left), seen(right));
        break;
    }
    case SnrHistoryColumn:
        order = compareOptional(left.snrHistory.minimum(), right.snrHistory.minimum());
        break;
    case CollectorColumn:
        order = QString::compare(left.collector, right.collector, Qt::CaseInsensitive);
        break;
    default:
        break;
    }
    if (order != 0)
        return order < 0;
    // Hosts without an IPv4 order have 0, so they come before every address and then order by text
    // among themselves.
    if (left.hostOrder != right.hostOrder)
        return left.hostOrder < right.hostOrder;
    return left.host < right.host;
}

QVariant FleetModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal)
        return {};
    if (role == Qt::TextAlignmentRole)
        return QVariant::fromValue(Qt::AlignLeft | Qt::AlignVCenter);
    if (role != Qt::DisplayRole && role != Qt::ToolTipRole)
        return {};
    switch (section) {
    case StateColumn:
        return tr("State");
    case NameColumn:
        return tr("Name");
    case HostColumn:
        return tr("Host");
    case ConnectionColumn:
        return tr("Connection");
    case SnrColumn:
        return role == Qt::ToolTipRole ? tr("SNR of the weakest station") : tr("SNR");
    case StationsColumn:
        return tr("Stations");
    case McsColumn:
        return tr("MCS");
    case PowerColumn:
        return tr("Power");
    case FrequencyColumn:
        return role == Qt::ToolTipRole ? tr("Band, channel and bandwidth") : tr("Frequency");
    case HardwareColumn:
        return tr("Model · firmware");
    case LastSeenColumn:
        return role == Qt::ToolTipRole ? tr("When the radio last answered") : tr("Last seen");
    case SnrHistoryColumn:
        return role == Qt::ToolTipRole ? tr("SNR of the weakest station over the last hour") : tr("Last hour");
    case CollectorColumn:
        return role == Qt::ToolTipRole ? tr("The shared database's collector that polls the radio") : tr("Collector");
    default:
        return {};
    }
}

// ---- SNR history ----

void SnrHistory::add(const SnrSample &sample)
{
    // The sum and lowest value update in constant time. Only when the capacity pushes old readings
    // out is the lowest value recounted over what is left.
    kept.push_back(sample);
    sum += sample.snrDb;
    lowest = lowest ? std::min(*lowest, sample.snrDb) : sample.snrDb;
    bool dropped = false;
    while (static_cast<int>(kept.size()) > capacity) {
        sum -= kept.front().snrDb;
        kept.pop_front();
        dropped = true;
    }
    if (dropped)
        recount();
}

void SnrHistory::addOlder(const std::vector<SnrSample> &older)
{
    // Another recorder's clock and this one's differ by the moments of a cycle: a reading
    // within a few seconds of the first one seen here is the same reading.
    constexpr qint64 kSameReadingMs = 5000;
    // Only readings more than five seconds before the oldest reading kept here are taken, and with
    // nothing kept every reading qualifies. If the oldest kept reading is at 100000 ms, the cutoff
    // is 95000, so a reading at 96000 counts as the same one and is skipped.
    const qint64 before = kept.empty() ? std::numeric_limits<qint64>::max() : kept.front().atMs - kSameReadingMs;
    std::deque<SnrSample> joined;
    for (const SnrSample &sample : older)
        if (sample.atMs < before && (joined.empty() || sample.atMs > joined.back().atMs))
            joined.push_back(sample);
    if (joined.empty())
        return;
    joined.insert(joined.end(), kept.begin(), kept.end());
    // The newest tell most: what exceeds the count goes from the old end.
    while (static_cast<int>(joined.size()) > capacity)
        joined.pop_front();
    kept = std::move(joined);
    // The sum is rebuilt because the set of readings may have changed at both ends.
    sum = 0;
    for (const SnrSample &sample : kept)
        sum += sample.snrDb;
    recount();
}

SnrHistory SnrHistory::agedAt(qint64 nowMs) const
{
    SnrHistory copy = *this;
    copy.age(nowMs);
    return copy;
}

void SnrHistory::age(qint64 nowMs)
{
    bool dropped = false;
    // Only readings strictly older than the window go. The loop stops at the first reading inside
    // the window, so it relies on readings being stored oldest first.
    while (!kept.empty() && kept.front().atMs < nowMs - windowMs) {
        sum -= kept.front().snrDb;
        kept.pop_front();
        dropped = true;
    }
    if (dropped)
        recount();
}

void SnrHistory::recount()
{
    // The lowest value cannot be undone on removal, so it is rebuilt from the remaining readings;
    // an empty history leaves it unknown.
    lowest.reset();
    for (const SnrSample &sample : kept)
        lowest = lowest ? std::min(*lowest, sample.snrDb) : sample.snrDb;
}

std::optional<double> SnrHistory::mean() const
{
    if (kept.empty())
        return std::nullopt;
    // Divided in double so the mean keeps its fraction: 20, 21 and 23 give 21.33.
    return double(sum) / double(kept.size());
}

} // namespace VelkorGUI
