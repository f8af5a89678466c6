#pragma once

#include <QSortFilterProxyModel>

namespace VelkorGUI {

class FleetModel;

// The fleet as the table shows it: the rows whose name, host or model contain the
// filter text (case ignored), sorted by the values of a column, not by their texts.
class FleetFilter : public QSortFilterProxyModel {
    Q_OBJECT

public:
    explicit FleetFilter(FleetModel *fleet, QObject *parent = nullptr);

    void setFilterText(const QString &text);
    QString filterText() const { return needle; }
    QString hostAt(int proxyRow) const;

protected:
    bool filterAcceptsRow(int sourceRow, const QModelIndex &sourceParent) const override;
    bool lessThan(const QModelIndex &left, const QModelIndex &right) const override;

private:
    FleetModel *fleet;
    QString needle;
};

} // namespace VelkorGUI
