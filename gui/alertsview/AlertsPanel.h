#pragma once

#include "AlertEvaluator.h"

#include <QHash>
#include <QWidget>

#include <functional>

class QTreeWidget;
class QTreeWidgetItem;

namespace VelkorGUI {

// The alerts page: the open alerts, and those that recovered or closed in the last
// 24 hours, newest first. A click on a row asks to open its radio. Each change touches
// its own rows only.
class AlertsPanel : public QWidget {
    Q_OBJECT

public:
    static constexpr qint64 kHistorySecs = 24 * 3600;
    // A fleet that flaps for a day would otherwise fill the list without end.
    static constexpr int kMaxHistoryRows = 500;

    explicit AlertsPanel(QWidget *parent = nullptr);

    void setRadioNames(std::function<QString(const QString &host)> nameOf);

    QTreeWidget *openList() const { return openTree; }
    QTreeWidget *historyList() const { return historyTree; }

signals:
    void openRadioRequested(const QString &host);

public slots:
    void apply(const VelkorGUI::AlertChange &change);

private:
    QTreeWidgetItem *row(const AlertChange &change, bool open) const;
    void prune(const QDateTime &now);

    QTreeWidget *openTree;
    QTreeWidget *historyTree;
    QHash<QString, QTreeWidgetItem *> openRows; // by host and rule
    std::function<QString(const QString &)> nameOf;
};

} // namespace VelkorGUI
