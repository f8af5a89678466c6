#include "FleetFilter.h"

#include "FleetModel.h"

namespace VelkorGUI {

FleetFilter::FleetFilter(FleetModel *fleet, QObject *parent) : QSortFilterProxyModel(parent), fleet(fleet)
{
    setSourceModel(fleet);
    setSortRole(FleetModel::SortRole);
    setDynamicSortFilter(true);
}

void FleetFilter::setFilterText(const QString &text)
{
    const QString trimmed = text.trimmed();
    if (trimmed == needle)
        return;
    needle = trimmed;
    invalidateFilter();
}

QString FleetFilter::hostAt(int proxyRow) const
{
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
    return FleetModel::lessThan(fleet->row(left.row()), fleet->row(right.row()), left.column());
}

} // namespace VelkorGUI
