#pragma once

#include <QSortFilterProxyModel>

class QTimer;

namespace VelkorGUI {

class FleetModel;

// The fleet as the table shows it: the rows whose name, host or model contain the
// filter text (case ignored), sorted by the values of a column, not by their texts.
// Changed values move their rows at most once per settling pause, not on every update:
// with a thousand radios answering, rows would otherwise jump under the pointer and the
// whole table would be laid out and painted again many times a second.
class FleetFilter : public QSortFilterProxyModel {
    Q_OBJECT

public:
    explicit FleetFilter(FleetModel *fleet, QObject *parent = nullptr);

    void setFilterText(const QString &text);
    QString filterText() const { return needle; }
    QString hostAt(int proxyRow) const;
    // How long changes gather before the rows are sorted and filtered again.
    void setSettlingPause(int milliseconds);

protected:
    bool filterAcceptsRow(int sourceRow, const QModelIndex &sourceParent) const override;
    bool lessThan(const QModelIndex &left, const QModelIndex &right) const override;

private:
    void sourceChanged(const QModelIndex &topLeft, const QModelIndex &bottomRight);
    void settle();

    FleetModel *fleet;
    QString needle;
    QTimer *settling;
    bool refilter = false;
};

} // namespace VelkorGUI
