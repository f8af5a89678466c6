#pragma once

#include <QStyledItemDelegate>

#include <functional>

namespace VelkorGUI {

// Paints the fleet table's signal bars beside the SNR and the last hour's SNR as a line;
// every other cell as usual.
class FleetDelegate : public QStyledItemDelegate {
    Q_OBJECT

public:
    // Milliseconds since the epoch: the right edge of the sparkline.
    using Clock = std::function<qint64()>;
    explicit FleetDelegate(QObject *parent = nullptr, Clock clock = {});

    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override;

private:
    Clock clock;
};

} // namespace VelkorGUI
