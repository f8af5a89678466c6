/*
 * Shows the board's alerts in two lists, open and ended, each kept newest first by an order value
 * stored on column 0. showAlert fills a row and rebuilds it when its list or order changes,
 * tracking rows by AlertKey; hideAlert deletes a row. The collector and acknowledgement columns
 * show only while a shared database is attached. A click on an acknowledgeable open row asks for a
 * note and emits acknowledgeRequested; any other click asks to open the radio.
 */
#include "AlertsPanel.h"

#include <UserPrompts.h>

#include <QFontMetrics>
#include <QHeaderView>
#include <QLabel>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <vector>

namespace VelkorGUI {

namespace {

// All roles sit on column 0. Host, rule and opening second rebuild the AlertKey in keyOf, and the
// acknowledgeable flag gates the click in onClicked.
constexpr int kHostRole = Qt::UserRole;
constexpr int kOrderRole = Qt::UserRole + 1; // on column 0: what the list is sorted by, newest first
constexpr int kRuleRole = Qt::UserRole + 2;
constexpr int kOpenedRole = Qt::UserRole + 3;
constexpr int kAcknowledgeableRole = Qt::UserRole + 4;

// The colour of the Acknowledge… link, then the colour of acknowledged rows.
const QColor kActionColor(0xBF, 0x2C, 0x35);
const QColor kQuietColor(0x87, 0x8C, 0x8F);

// To the minute: the seconds are in the tool tip, the width goes to the acknowledgement.
QString timeText(const QDateTime &time)
{
    return time.toLocalTime().toString(QStringLiteral("yyyy-MM-dd HH:mm"));
}

QString timeText(HistoryTime secs)
{
    // Database seconds are read as UTC and then shown in local time.
    return timeText(QDateTime::fromSecsSinceEpoch(secs, Qt::UTC));
}

// Texts from the database are one line in a cell, whatever they hold.
QString cellText(const QString &text)
{
    // Each control character, a newline or tab for instance, becomes a space, so the length stays
    // the same.
    QString line = text;
    for (QChar &c : line)
        if (c.category() == QChar::Other_Control)
            c = QChar(u' ');
    return line;
}

QTreeWidget *makeList(const QStringList &headers, QWidget *parent)
{
    auto *tree = new QTreeWidget(parent);
    tree->setRootIsDecorated(false);
    tree->setUniformRowHeights(true);
    tree->setHeaderLabels(headers);
    tree->header()->setSectionResizeMode(QHeaderView::Interactive);
    tree->header()->setStretchLastSection(true);
    tree->setSelectionMode(QAbstractItemView::SingleSelection);
    return tree;
}

// Widths fitted to the contents would measure every row on each insert: with a hundred
// alerts changing at once that stalls the window. Fixed widths that fit the usual texts in
// the font the list ends up with, adjustable by the user; the last column takes the rest.
void sizeColumns(QTreeWidget *tree, bool history)
{
    const QFontMetrics metrics(tree->font());
    // Each sample text's width in the list's font, plus 16 pixels of margin.
    const auto fit = [&metrics](const char *text) { return metrics.horizontalAdvance(QLatin1String(text)) + 16; };
    const int time = fit("0000-00-00 00:00");
    const int collector = fit("collector-north");
    std::vector<int> widths{fit("North ridge (10.4.0.2)"), fit("few stations"), time, fit("Last value")};
    // The history list has Ended and How between Last value and Collector, matching its headers.
    if (history)
        widths.insert(widths.end(), {time, fit("recovered")});
    widths.push_back(collector);
    // The last column is left unset so it can stretch. The open list (6 columns) sets columns 0 to
    // 4, and the history list (7 columns) sets 0 to 5.
    for (int column = 0; column < static_cast<int>(widths.size()) && column < tree->columnCount() - 1; ++column)
        tree->setColumnWidth(column, widths[static_cast<std::size_t>(column)]);
}

QLabel *sectionLabel(const QString &text, QWidget *parent)
{
    auto *label = new QLabel(text, parent);
    label->setObjectName(QStringLiteral("section-label"));
    return label;
}

AlertKey keyOf(const QTreeWidgetItem *item)
{
    // Reads back the identity that fill stored on column 0.
    return AlertKey{item->data(0, kHostRole).toString(), static_cast<AlertRule>(item->data(0, kRuleRole).toInt()),
                    item->data(0, kOpenedRole).toLongLong()};
}

} // namespace

AlertsPanel::AlertsPanel(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("alerts-panel"));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(20, 16, 20, 16);
    layout->setSpacing(8);

    openTree = makeList({tr("Radio"), tr("Rule"), tr("Since"), tr("Last value"), tr("Collector"), tr("Acknowledged")},
                        this);
    historyTree = makeList(
        {tr("Radio"), tr("Rule"), tr("Since"), tr("Last value"), tr("Ended"), tr("How"), tr("Collector")}, this);
    sizeColumns(openTree, false);
    sizeColumns(historyTree, true);
    problem = new QLabel(this);
    problem->setObjectName(QStringLiteral("alerts-shared-problem"));
    problem->setTextFormat(Qt::PlainText); // the server's words
    problem->setWordWrap(true);
    problem->hide();
    layout->addWidget(problem);
    layout->addWidget(sectionLabel(tr("Open alerts"), this));
    layout->addWidget(openTree, 1);
    layout->addWidget(sectionLabel(tr("Ended in the last 24 hours"), this));
    layout->addWidget(historyTree, 1);
    // Starts detached, which hides the shared columns and the problem label.
    setShared(false);

    for (QTreeWidget *tree : {openTree, historyTree})
        connect(tree, &QTreeWidget::itemClicked, this, &AlertsPanel::onClicked);
}

void AlertsPanel::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // The style sheet's font is known once the page is about to show.
    if (!columnsSized) {
        columnsSized = true;
        sizeColumns(openTree, false);
        sizeColumns(historyTree, true);
    }
}

void AlertsPanel::watch(AlertBoard *board)
{
    connect(board, &AlertBoard::shown, this, &AlertsPanel::showAlert);
    connect(board, &AlertBoard::hidden, this, &AlertsPanel::hideAlert);
}

void AlertsPanel::setRadioNames(std::function<QString(const QString &)> names)
{
    nameOf = std::move(names);
}

void AlertsPanel::setPrompts(std::function<UserPrompts *()> ask)
{
    prompts = std::move(ask);
}

void AlertsPanel::setShared(bool attached)
{
    sharedShown = attached;
    openTree->setColumnHidden(CollectorColumn, !attached);
    openTree->setColumnHidden(AcknowledgedColumn, !attached);
    historyTree->setColumnHidden(kHistoryCollectorColumn, !attached);
    // Detaching also hides any problem left from the shared database.
    if (!attached)
        setSharedProblem({});
}

void AlertsPanel::setSharedProblem(const QString &error)
{
    // The text is set even for an empty error; an empty error just hides the label.
    problem->setText(tr("The shared database does not answer; its alerts are as last read. %1").arg(error));
    problem->setVisible(!error.isEmpty());
}

void AlertsPanel::fill(QTreeWidgetItem *item, const BoardAlert &alert) const
{
    // Without a name lookup, the bare host shows.
    const QString radio = nameOf ? nameOf(alert.key.host) : alert.key.host;
    item->setText(RadioColumn, radio);
    item->setText(RuleColumn, alertRuleName(alert.key.rule));
    item->setText(SinceColumn, timeText(alert.since));
    item->setToolTip(SinceColumn, alert.since.toLocalTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")));
    item->setText(ValueColumn, alert.value.isEmpty() ? QStringLiteral("-") : cellText(alert.value));
    item->setData(0, kHostRole, alert.key.host);
    item->setData(0, kRuleRole, static_cast<int>(alert.key.rule));
    item->setData(0, kOpenedRole, alert.key.opened);

    // An empty recorder shows as this desktop.
    const QString recorder = alert.recorder.isEmpty() ? tr("this desktop") : cellText(alert.recorder);
    // Ended alerts fill the history columns (4 Ended, 5 How) and return before the acknowledgement
    // column, which only the open list has.
    if (alert.ended) {
        item->setText(4, timeText(*alert.ended));
        item->setToolTip(4, QDateTime::fromSecsSinceEpoch(*alert.ended, Qt::UTC).toLocalTime().toString(
                                QStringLiteral("yyyy-MM-dd HH:mm:ss")));
        item->setText(5, alert.recovered ? tr("recovered") : cellText(alert.endText));
        item->setText(kHistoryCollectorColumn, recorder);
        return;
    }
    item->setText(CollectorColumn, recorder);
    // Only a shared alert that nobody has acknowledged yet can be clicked to acknowledge.
    item->setData(0, kAcknowledgeableRole, alert.shared && !alert.acknowledgement);
    // The underline and colours are reset on each fill, since a refreshed row may earlier have
    // been a grey or an underlined one.
    QFont font = item->font(AcknowledgedColumn);
    font.setUnderline(false);
    const QColor normal = openTree->palette().color(QPalette::Text);
    if (alert.acknowledgement) {
        const Acknowledgement &ack = *alert.acknowledgement;
        // Hours and minutes only; the tool tip carries the full date.
        const QString when = QDateTime::fromSecsSinceEpoch(ack.at, Qt::UTC).toLocalTime().toString(QStringLiteral("HH:mm"));
        QString text = tr("%1, %2").arg(cellText(ack.by), when);
        if (!ack.note.isEmpty())
            text += QStringLiteral(": ") + cellText(ack.note);
        item->setText(AcknowledgedColumn, text);
        item->setToolTip(AcknowledgedColumn, tr("Acknowledged by %1 at %2\n%3").arg(cellText(ack.by), timeText(ack.at),
                                                                                     cellText(ack.note)));
        // Someone is on it: the row steps back.
        for (int column = 0; column <= AcknowledgedColumn; ++column)
            item->setForeground(column, kQuietColor);
    } else {
        for (int column = 0; column <= AcknowledgedColumn; ++column)
            item->setForeground(column, normal);
        if (alert.shared) {
            item->setText(AcknowledgedColumn, tr("Acknowledge…"));
            item->setToolTip(AcknowledgedColumn, tr("Tell the other operators you are on it; its messages stop"));
            item->setForeground(AcknowledgedColumn, kActionColor);
            font.setUnderline(true);
        } else {
            item->setText(AcknowledgedColumn, QString());
            item->setToolTip(AcknowledgedColumn, tr("No collector watches this radio: only this desktop sees the "
                                                    "alert, so there is nobody to tell"));
        }
    }
    item->setFont(AcknowledgedColumn, font);
}

void AlertsPanel::place(QTreeWidget *tree, QTreeWidgetItem *item, qint64 order)
{
    // The order is stored before the search so later inserts can compare against this row.
    item->setData(0, kOrderRole, order);
    // Newest first: the first row that is not newer than this one.
    int low = 0;
    int high = tree->topLevelItemCount();
    // Binary search for the first row whose order is not above this one. With orders 50, 40, 40,
    // 30 and order 40, low ends at 1, so the new row goes above the equal ones.
    while (low < high) {
        const int middle = (low + high) / 2;
        if (tree->topLevelItem(middle)->data(0, kOrderRole).toLongLong() > order)
            low = middle + 1;
        else
            high = middle;
    }
    tree->insertTopLevelItem(low, item);
}

void AlertsPanel::showAlert(const BoardAlert &alert)
{
    // Open alerts sort by the second they opened, ended ones by the second they ended.
    QTreeWidget *tree = alert.open() ? openTree : historyTree;
    const qint64 order = alert.open() ? alert.since.toSecsSinceEpoch() : *alert.ended;
    QTreeWidgetItem *item = rows.value(alert.key);
    // A row in the wrong list, or with a changed order, is deleted (which takes it out of its
    // tree) and made anew so place can insert it at its spot. Otherwise it is refilled where it
    // stands.
    if (item && (item->treeWidget() != tree || item->data(0, kOrderRole).toLongLong() != order)) {
        delete item;
        item = nullptr;
    }
    const bool placed = item != nullptr;
    if (!item)
        item = new QTreeWidgetItem;
    fill(item, alert);
    if (!placed)
        place(tree, item, order);
    // Replaces the key's pointer, which may point to the row deleted above.
    rows.insert(alert.key, item);
}

void AlertsPanel::hideAlert(const AlertKey &key)
{
    // take removes the entry; for an unknown key it yields null, and deleting null does nothing.
    delete rows.take(key);
}

void AlertsPanel::askAcknowledgement(const AlertKey &key)
{
    // When no provider is set, or it gives null, nothing is asked.
    UserPrompts *ask = prompts ? prompts() : nullptr;
    if (!ask)
        return;
    const QString radio = nameOf ? nameOf(key.host) : key.host;
    const std::optional<QString> note =
        ask->text(this, tr("Acknowledge alert"),
                  tr("%1: %2 since %3.\nA note for the other operators (who is on it, what is being done):")
                      .arg(radio, alertRuleName(key.rule), timeText(key.opened)),
                  kMaxNoteChars);
    // A cancelled prompt gives no value and emits nothing. An accepted note is trimmed and may be
    // empty.
    if (note)
        emit acknowledgeRequested(key, note->trimmed());
}

void AlertsPanel::onClicked(QTreeWidgetItem *item, int column)
{
    // All four must hold: open list, acknowledgement column, shared database attached, and the row
    // acknowledgeable. Any other click, including any on a history row, opens the radio.
    if (item->treeWidget() == openTree && column == AcknowledgedColumn && sharedShown &&
        item->data(0, kAcknowledgeableRole).toBool()) {
        askAcknowledgement(keyOf(item));
        return;
    }
    emit openRadioRequested(item->data(0, kHostRole).toString());
}

} // namespace VelkorGUI
