/*
 * Keeps the table's view of the fleet filtered and sorted, but reacts to source updates late.
 * Dynamic sorting is off. A change to a filtered text column or to the sort column only starts a
 * single-shot timer, and when it fires, settle() re-filters if flagged and sorts once. Inserted
 * rows set the refilter flag and start the same timer. A new filter text acts at once. Filtering
 * and ordering read FleetRow values from FleetModel, not the display texts.
 */
#include "FleetFilter.h"

#include "FleetModel.h"

#include <QTimer>

#include <utility>

namespace VelkorGUI {

FleetFilter::FleetFilter(FleetModel *fleet, QObject *parent) : QSortFilterProxyModel(parent), fleet(fleet)
{
    setSourceModel(fleet);
    setSortRole(FleetModel::SortRole);
    // Off so that a dataChanged does not re-sort on its own; settle() does that instead.
    setDynamicSortFilter(false);
    settling = new QTimer(this);
    settling->setSingleShot(true);
    settling->setInterval(1000);
    connect(settling, &QTimer::timeout, this, &FleetFilter::settle);
    connect(fleet, &QAbstractItemModel::dataChanged, this, &FleetFilter::sourceChanged);
    // New rows come in at the end until the next pause.
    connect(fleet, &QAbstractItemModel::rowsInserted, this, [this] {
        refilter = true;
        if (!settling->isActive())
            settling->start();
    });
}

void FleetFilter::setSettlingPause(int milliseconds)
{
    settling->setInterval(milliseconds);
}

void FleetFilter::sourceChanged(const QModelIndex &topLeft, const QModelIndex &bottomRight)
{
    const auto touches = [&](int column) { return topLeft.column() <= column && column <= bottomRight.column(); };
    const bool filtered = !needle.isEmpty() && (touches(FleetModel::NameColumn) || touches(FleetModel::HostColumn) ||
                                                touches(FleetModel::HardwareColumn));
    // A pending refilter from an insert or an earlier change stays pending until settle() clears
    // it.
    refilter = refilter || filtered;
    // Not restarted by later changes: under a steady stream of updates the rows still settle each pause.
    if ((filtered || (sortColumn() >= 0 && touches(sortColumn()))) && !settling->isActive())
        settling->start();
}

void FleetFilter::settle()
{
    // The flag is cleared before invalidating, so the next pause refilters only if something sets
    // it again.
    if (std::exchange(refilter, false))
        invalidateFilter();
    if (sortColumn() >= 0)
        sort(sortColumn(), sortOrder());
}

void FleetFilter::setFilterText(const QString &text)
{
    const QString trimmed = text.trimmed();
    // A text that differs only in surrounding spaces changes nothing and costs no refilter.
    if (trimmed == needle)
        return;
    needle = trimmed;
    invalidateFilter();
    if (sortColumn() >= 0)
        sort(sortColumn(), sortOrder()); // rows let in by the filter join in their place
}

QString FleetFilter::hostAt(int proxyRow) const
{
    // A proxy row out of range maps to an invalid index and so gives an empty host.
    const QModelIndex source = mapToSource(index(proxyRow, 0));
    return source.isValid() ? fleet->row(source.row()).host : QString();
}

bool FleetFilter::filterAcceptsRow(int sourceRow, const QModelIndex &) const
{
    if (needle.isEmpty())
        return true;
    const FleetRow &row = fleet->row(sourceRow);
    return row.name.contains(needle, Qt::CaseInsensitive) || row.host.contains(needle, Qt::CaseInsensitive) ||
           row.model.contains(needle, Qt::CaseInsensitive);
}

bool FleetFilter::lessThan(const QModelIndex &left, const QModelIndex &right) const
{
    // These are source indexes. The left column picks the comparison, and FleetModel::lessThan
    // breaks ties by host.
    return FleetModel::lessThan(fleet->row(left.row()), fleet->row(right.row()), left.column());
}

} // namespace VelkorGUI
