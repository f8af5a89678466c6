#include "AlertsPanel.h"

#include <QFontMetrics>
#include <QHeaderView>
#include <QLabel>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace VelkorGUI {

namespace {

constexpr int kHostRole = Qt::UserRole;

QString rowKey(const QString &host, AlertRule rule)
{
    return host + QLatin1Char('|') + QString::number(static_cast<int>(rule));
}

QString timeText(const QDateTime &time)
{
    return time.toLocalTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
}

QTreeWidget *makeList(const QStringList &headers, QWidget *parent)
{
    auto *tree = new QTreeWidget(parent);
    tree->setRootIsDecorated(false);
    tree->setUniformRowHeights(true);
    tree->setHeaderLabels(headers);
    // Widths fitted to the contents would measure every row on each insert: with a
    // hundred alerts changing at once that stalls the window. Fixed widths that fit the
    // usual texts, adjustable by the user, and the last column takes the rest.
    const QFontMetrics metrics(tree->font());
    const int timeWidth = metrics.horizontalAdvance(QStringLiteral("0000-00-00 00:00:00")) + 24;
    const int widths[] = {metrics.horizontalAdvance(QLatin1Char('M')) * 16, metrics.horizontalAdvance(QStringLiteral("few stations")) + 24,
                          timeWidth, metrics.horizontalAdvance(QStringLiteral("Last value")) + 32, timeWidth};
    tree->header()->setSectionResizeMode(QHeaderView::Interactive);
    tree->header()->setStretchLastSection(true);
    for (int column = 0; column < headers.size() - 1 && column < int(std::size(widths)); ++column)
        tree->setColumnWidth(column, widths[column]);
    tree->setSelectionMode(QAbstractItemView::SingleSelection);
    return tree;
}

QLabel *sectionLabel(const QString &text, QWidget *parent)
{
    auto *label = new QLabel(text, parent);
    label->setObjectName(QStringLiteral("section-label"));
    return label;
}

} // namespace

AlertsPanel::AlertsPanel(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("alerts-panel"));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(20, 16, 20, 16);
    layout->setSpacing(8);

    openTree = makeList({QStringLiteral("Radio"), QStringLiteral("Rule"), QStringLiteral("Since"),
                         QStringLiteral("Last value")},
                        this);
    historyTree = makeList({QStringLiteral("Radio"), QStringLiteral("Rule"), QStringLiteral("Since"),
                            QStringLiteral("Last value"), QStringLiteral("Ended"), QStringLiteral("How")},
                           this);
    layout->addWidget(sectionLabel(QStringLiteral("Open alerts"), this));
    layout->addWidget(openTree, 1);
    layout->addWidget(sectionLabel(QStringLiteral("Ended in the last 24 hours"), this));
    layout->addWidget(historyTree, 1);

    for (QTreeWidget *tree : {openTree, historyTree})
        connect(tree, &QTreeWidget::itemClicked, this, [this](QTreeWidgetItem *item) {
            emit openRadioRequested(item->data(0, kHostRole).toString());
        });
}

void AlertsPanel::setRadioNames(std::function<QString(const QString &)> names)
{
    nameOf = std::move(names);
}

QTreeWidgetItem *AlertsPanel::row(const AlertChange &change, bool open) const
{
    const QString radio = nameOf ? nameOf(change.host) : change.host;
    QStringList cells{radio, alertRuleName(change.rule), timeText(change.since), change.value};
    if (!open) {
        cells << timeText(change.at)
              << (change.kind == AlertChangeKind::Recovery ? QStringLiteral("recovered") : change.reason);
    }
    auto *item = new QTreeWidgetItem(cells);
    item->setData(0, kHostRole, change.host);
    item->setData(1, kHostRole, change.at);
    return item;
}

void AlertsPanel::apply(const AlertChange &change)
{
    const QString key = rowKey(change.host, change.rule);
    if (change.kind == AlertChangeKind::Problem) {
        delete openRows.take(key);
        QTreeWidgetItem *item = row(change, true);
        openTree->insertTopLevelItem(0, item);
        openRows.insert(key, item);
    } else {
        delete openRows.take(key);
        AlertChange ended = change;
        if (ended.value.isEmpty())
            ended.value = QStringLiteral("-");
        historyTree->insertTopLevelItem(0, row(ended, false));
    }
    prune(change.at);
}

void AlertsPanel::prune(const QDateTime &now)
{
    // Oldest rows are at the bottom: only they can have expired.
    while (QTreeWidgetItem *last = historyTree->topLevelItem(historyTree->topLevelItemCount() - 1)) {
        const bool expired = last->data(1, kHostRole).toDateTime().secsTo(now) > kHistorySecs;
        if (!expired && historyTree->topLevelItemCount() <= kMaxHistoryRows)
            break;
        delete last;
    }
}

} // namespace VelkorGUI
