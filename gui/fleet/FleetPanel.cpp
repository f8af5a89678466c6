/*
 * Builds the fleet page: a filter bar above a stack that shows either the sortable table (a
 * FleetFilter proxy over a FleetModel) or a text explaining why no row is shown. Column visibility
 * comes from the saved choice, or, until the user makes one, from defaultHiddenColumns fitted to
 * the viewport's width and refitted on each resize. Enter, the Configure button and a double click
 * open the selected radios, and the export copies the shown rows on the GUI thread before writing
 * them on a pool thread. While the page is visible, a one-second timer ages the SNR histories and
 * repaints the last-seen column.
 */
#include "FleetPanel.h"

#include "FleetDelegate.h"
#include "FleetExport.h"
#include "FleetFilter.h"
#include "FleetLog.h"
#include "FleetModel.h"

#include <Save.h>
#include <Service.h>
#include <UserPrompts.h>

#include <QApplication>
#include <QDir>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPointer>
#include <QPushButton>
#include <QShortcut>
#include <QSignalBlocker>
#include <QStackedWidget>
#include <QStandardPaths>
#include <QTableView>
#include <QThreadPool>
#include <QTimer>
#include <QVBoxLayout>

#include <array>

namespace VelkorGUI {

namespace {

// The row height is fixed, since the vertical header's resize mode is Fixed in buildTable.
constexpr int kRowHeight = 30;
// Wide enough for the usual values (13 px text); the last column shown takes what is left,
// and a window narrower than the columns shown scrolls sideways.
constexpr std::array<int, FleetModel::ColumnCount> kColumnWidths{
    108, // state: "ACTIVE, base"
    124, // name
    112, // host
    112, // connection: "not connected"
    86,  // SNR: bars and "35 dB"
    120, // last hour: the sparkline
    72,  // stations
    56,  // MCS
    72,  // power: "23 dBm"
    164, // frequency: "5800 · ch 165 · 40 MHz"
    176, // model and firmware
    100, // last seen
    120, // collector
};

} // namespace

// The proxy wraps the model before any view exists. DialogPrompts is the default; setPrompts can
// replace it.
FleetPanel::FleetPanel(Service *service, QWidget *parent)
    : QWidget(parent), service(service), fleet(new FleetModel(service, this)), shown(new FleetFilter(fleet, this)),
      prompts(std::make_unique<DialogPrompts>())
{
    setObjectName(QStringLiteral("fleet-panel"));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(16, 16, 16, 16);
    layout->setSpacing(8);

    auto *bar = new QHBoxLayout;
    bar->setSpacing(12);
    auto *title = new QLabel(tr("Fleet"), this);
    title->setObjectName(QStringLiteral("section-label"));
    bar->addWidget(title);
    filterEdit = new QLineEdit(this);
    filterEdit->setObjectName(QStringLiteral("fleet-filter"));
    filterEdit->setPlaceholderText(tr("Filter by name, host or model"));
    filterEdit->setAccessibleName(tr("Filter radios"));
    filterEdit->setClearButtonEnabled(true);
    filterEdit->setMaximumWidth(320);
    bar->addWidget(filterEdit, 1);
    count = new QLabel(this);
    count->setObjectName(QStringLiteral("fleet-count"));
    count->setTextFormat(Qt::PlainText);
    bar->addWidget(count);
    bar->addStretch();
    configure = new QPushButton(tr("Configure selected"), this);
    configure->setToolTip(tr("Open the selected radios' column on the radios page (Enter)"));
    bar->addWidget(configure);
    exportTable = new QPushButton(tr("Export…"), this);
    exportTable->setToolTip(tr("Save the rows shown as CSV or JSON"));
    bar->addWidget(exportTable);
    layout->addLayout(bar);

    // The body must exist before buildTable, which parents the view to it. Index 0 is the table
    // and index 1 is the empty-state text.
    body = new QStackedWidget(this);
    buildTable();
    emptyState = new QLabel(body);
    emptyState->setObjectName(QStringLiteral("fleet-empty-state"));
    emptyState->setTextFormat(Qt::PlainText);
    emptyState->setWordWrap(true);
    emptyState->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    body->addWidget(view);
    body->addWidget(emptyState);
    layout->addWidget(body, 1);

    // Counts are recounted on each edit because the empty-state message quotes the filter text,
    // which changes even when the number of rows shown does not.
    connect(filterEdit, &QLineEdit::textChanged, this, [this](const QString &text) {
        shown->setFilterText(text);
        updateCounts();
    });
    connect(configure, &QPushButton::clicked, this, &FleetPanel::openSelection);
    connect(exportTable, &QPushButton::clicked, this, &FleetPanel::exportRows);
    connect(shown, &QAbstractItemModel::rowsInserted, this, &FleetPanel::updateCounts);
    connect(shown, &QAbstractItemModel::rowsRemoved, this, &FleetPanel::updateCounts);
    connect(shown, &QAbstractItemModel::modelReset, this, &FleetPanel::updateCounts);

    // Focuses the filter and selects its text, so typing replaces the old filter.
    auto *find = new QShortcut(QKeySequence::Find, this);
    find->setContext(Qt::WindowShortcut); // only while the page is on screen: a hidden parent disables it
    connect(find, &QShortcut::activated, this, [this] {
        filterEdit->setFocus(Qt::ShortcutFocusReason);
        filterEdit->selectAll();
    });

    // The age texts only: everything else repaints when its row changes.
    ageTimer = new QTimer(this);
    ageTimer->setInterval(1000);
    // Repaints only the LastSeen column's strip of the viewport, from its x position and width
    // down the full viewport height.
    connect(ageTimer, &QTimer::timeout, this, [this] {
        fleet->ageHistories(); // radios that stopped reporting lose their old readings too
        const int x = view->columnViewportPosition(FleetModel::LastSeenColumn);
        view->viewport()->update(
            QRect(x, 0, view->columnWidth(FleetModel::LastSeenColumn), view->viewport()->height()));
    });
    // Sets the first count, empty-state text and button states. It needs every widget above to
    // exist already.
    updateCounts();
}

FleetPanel::~FleetPanel() = default;

// Builds the table once, from the constructor. Saved columns are restored before sorting is
// enabled, and the viewport filter is installed after the restore, so the resize refit only acts
// on columns built here.
void FleetPanel::buildTable()
{
    view = new QTableView(body);
    view->setObjectName(QStringLiteral("fleet-table"));
    view->setModel(shown);
    view->setItemDelegate(new FleetDelegate(view));
    view->setSelectionBehavior(QAbstractItemView::SelectRows);
    view->setSelectionMode(QAbstractItemView::ExtendedSelection);
    view->setEditTriggers(QAbstractItemView::NoEditTriggers);
    // Tab leaves the table instead of moving from cell to cell, and NoEditTriggers keeps every
    // cell read-only.
    view->setTabKeyNavigation(false);
    view->setShowGrid(false);
    view->setAlternatingRowColors(true);
    view->setWordWrap(false);
    view->setTextElideMode(Qt::ElideRight);
    view->setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
    view->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    view->setAccessibleName(tr("Fleet"));
    view->verticalHeader()->hide();
    view->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    view->verticalHeader()->setDefaultSectionSize(kRowHeight);

    QHeaderView *header = view->horizontalHeader();
    header->setHighlightSections(false);
    header->setSectionsMovable(false);
    header->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    header->setMinimumSectionSize(48);
    // Gives each section its starting width from kColumnWidths. The last section shown stretches
    // to fill the space that is left.
    for (int column = 0; column < static_cast<int>(kColumnWidths.size()); ++column)
        header->resizeSection(column, kColumnWidths[static_cast<std::size_t>(column)]);
    header->setStretchLastSection(true);
    header->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(header, &QHeaderView::customContextMenuRequested, this,
            [this, header](const QPoint &at) { columnMenu()->popup(header->mapToGlobal(at)); });
    restoreColumns();
    // Initial sort by name, ascending. The view sorts through the proxy, so the model's own row
    // order never changes.
    view->setSortingEnabled(true);
    view->sortByColumn(FleetModel::NameColumn, Qt::AscendingOrder);

    view->installEventFilter(this);
    view->viewport()->installEventFilter(this);
    // index.row() is a proxy row, which hostAt resolves. An empty host means no radio, so nothing
    // is emitted.
    connect(view, &QTableView::doubleClicked, this, [this](const QModelIndex &index) {
        const QString host = shown->hostAt(index.row());
        if (!host.isEmpty())
            emit openRadioRequested(host);
    });
    // The selection drives the Configure button's enabled state, which updateCounts sets.
    connect(view->selectionModel(), &QItemSelectionModel::selectionChanged, this, &FleetPanel::updateCounts);
}

// Hides columns in a fixed order until the width sum fits. For example, width 1024 without the
// collector: 1302 drops the hardware column to 1126, skips the collector, drops last seen to 1026,
// then drops state to 918, which fits. Hidden: hardware, lastSeen and state.
QStringList FleetPanel::defaultHiddenColumns(int width, bool withCollector)
{
    int used = 0;
    for (int size : kColumnWidths)
        used += size;
    if (!withCollector)
        used -= kColumnWidths[FleetModel::CollectorColumn];
    QStringList hidden;
    for (int column : {FleetModel::HardwareColumn, FleetModel::CollectorColumn, FleetModel::LastSeenColumn,
                       FleetModel::StateColumn, FleetModel::StationsColumn, FleetModel::McsColumn}) {
        if (used <= width)
            break;
        // The fit is tested before this skip. Without a shared database, the collector's width was
        // already removed from `used`, so it is neither subtracted again nor listed.
        if (column == FleetModel::CollectorColumn && !withCollector)
            continue;
        used -= kColumnWidths[static_cast<std::size_t>(column)];
        hidden.append(FleetModel::columnKey(column));
    }
    return hidden;
}

// A saved list, even an empty one, counts as the user's choice and turns off later refitting. The
// name column is never hidden, whatever the list holds.
void FleetPanel::restoreColumns()
{
    const std::optional<QStringList> chosen = service->radioSave()->fleetHiddenColumns();
    columnsChosen = chosen.has_value();
    const QStringList hidden = chosen.value_or(defaultHiddenColumns(view->viewport()->width(), collectorsAvailable));
    for (int column = 0; column < FleetModel::ColumnCount; ++column)
        view->setColumnHidden(column,
                              column != FleetModel::NameColumn && hidden.contains(FleetModel::columnKey(column)));
    keepCollectorsAvailable();
}

void FleetPanel::setCollectorColumnAvailable(bool available)
{
    collectorsAvailable = available;
    if (available)
        restoreColumns();
    else
        keepCollectorsAvailable();
}

// Does not unhide the collector when it becomes available: restoreColumns does that, through
// setCollectorColumnAvailable(true).
void FleetPanel::keepCollectorsAvailable()
{
    // Without a shared database no radio has a collector: an empty column is no news.
    if (!collectorsAvailable)
        view->setColumnHidden(FleetModel::CollectorColumn, true);
    if (columns)
        for (QAction *action : columns->actions())
            if (action->data().toInt() == FleetModel::CollectorColumn)
                action->setEnabled(collectorsAvailable);
}

// Called on each viewport resize. It does nothing once the user has chosen columns, so a manual
// choice is never overridden by the width.
void FleetPanel::fitDefaultColumns()
{
    if (columnsChosen)
        return;
    const QStringList hidden = defaultHiddenColumns(view->viewport()->width(), collectorsAvailable);
    for (int column = 0; column < FleetModel::ColumnCount; ++column)
        view->setColumnHidden(column, hidden.contains(FleetModel::columnKey(column)));
    keepCollectorsAvailable();
}

// The menu is built lazily, once. On each call the check marks are synced to the view's current
// visibility.
QMenu *FleetPanel::columnMenu()
{
    if (!columns) {
        columns = new QMenu(tr("Columns"), this);
        columns->setObjectName(QStringLiteral("fleet-columns-menu"));
        for (int column = 0; column < FleetModel::ColumnCount; ++column) {
            QAction *action = columns->addAction(fleet->headerData(column, Qt::Horizontal, Qt::DisplayRole).toString());
            action->setData(column);
            action->setCheckable(true);
            // The name column cannot be hidden, so its entry stays disabled.
            action->setEnabled(column != FleetModel::NameColumn);
            connect(action, &QAction::toggled, this, [this, column](bool on) { setColumnShown(column, on); });
        }
        keepCollectorsAvailable();
    }
    for (QAction *action : columns->actions()) {
        // Blocks toggled, so syncing the marks does not run setColumnShown. That call would mark
        // the columns as chosen and save them.
        const QSignalBlocker quiet(action);
        action->setChecked(!view->isColumnHidden(action->data().toInt()));
    }
    return columns;
}

void FleetPanel::setColumnShown(int column, bool shown)
{
    // Ignores the name column, out-of-range indexes and the collector while no shared database is
    // attached.
    if (column == FleetModel::NameColumn || column < 0 || column >= FleetModel::ColumnCount ||
        (column == FleetModel::CollectorColumn && !collectorsAvailable))
        return;
    // From here on, resizes no longer refit the columns.
    columnsChosen = true;
    view->setColumnHidden(column, !shown);
    // A column shown again with a section narrower than the header's minimum of 48 px gets its
    // default width back.
    if (shown && view->horizontalHeader()->sectionSize(column) < 48)
        view->horizontalHeader()->resizeSection(column, kColumnWidths[static_cast<std::size_t>(column)]);
    // Hidden for want of a shared database, the collector keeps the choice made while attached.
    const QString collector = FleetModel::columnKey(FleetModel::CollectorColumn);
    // While the collector column is forced hidden, its saved state is reused. This way, toggling
    // another column does not record the collector as hidden by choice.
    const bool collectorHidden = collectorsAvailable
                                     ? view->isColumnHidden(FleetModel::CollectorColumn)
                                     : service->radioSave()->fleetHiddenColumns().value_or(QStringList()).contains(collector);
    QStringList hidden;
    for (int c = 0; c < FleetModel::ColumnCount; ++c)
        if (c == FleetModel::CollectorColumn ? collectorHidden : view->isColumnHidden(c))
            hidden.append(FleetModel::columnKey(c));
    service->radioSave()->saveFleetHiddenColumns(hidden);
}

void FleetPanel::setPrompts(std::unique_ptr<UserPrompts> replacement)
{
    if (replacement)
        prompts = std::move(replacement);
}

// selectedRows() lists rows in the order they were selected. Sorting by proxy row gives the order
// on screen.
QStringList FleetPanel::selectedHosts() const
{
    QModelIndexList rows = view->selectionModel()->selectedRows();
    std::sort(rows.begin(), rows.end(), [](const QModelIndex &a, const QModelIndex &b) { return a.row() < b.row(); });
    QStringList hosts;
    for (const QModelIndex &index : rows)
        hosts.append(shown->hostAt(index.row()));
    return hosts;
}

// One host opens that radio, several open the multi-device column, and none does nothing.
void FleetPanel::openSelection()
{
    const QStringList hosts = selectedHosts();
    if (hosts.size() == 1)
        emit openRadioRequested(hosts.front());
    else if (hosts.size() > 1)
        emit configureRadiosRequested(hosts);
}

// The label reads "12 radios", or "3 of 12 radios" when filtered, and stays blank when there are
// no radios at all.
void FleetPanel::updateCounts()
{
    const int total = fleet->rowCount();
    const int visible = shown->rowCount();
    const QString radios = total == 1 ? tr("1 radio") : tr("%1 radios").arg(total);
    if (total == 0)
        count->clear();
    else if (visible == total)
        count->setText(radios);
    else
        count->setText(tr("%1 of %2").arg(visible).arg(radios));

    // The empty-state text tells an empty library apart from a filter that matches nothing.
    if (visible == 0) {
        emptyState->setText(total == 0 ? tr("No radios in the library yet.\n\nAdd radios on the radios page: each one "
                                            "shows here with the values it reports and when it last answered.")
                                       : tr("No radio's name, host or model contains “%1”.").arg(shown->filterText()));
        body->setCurrentWidget(emptyState);
    } else {
        body->setCurrentWidget(view);
    }
    const qsizetype selected = view->selectionModel()->selectedRows().size();
    configure->setEnabled(selected > 0);
    // The "running" property keeps Export disabled until the pool thread reports back, even when a
    // count change would re-enable it.
    exportTable->setEnabled(visible > 0 && !exportTable->property("running").toBool());
}

// Proposes a CSV named with today's date in the Documents folder. An empty path means the dialog
// was cancelled.
void FleetPanel::exportRows()
{
    const QString proposed =
        QDir(QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation))
            .filePath(QStringLiteral("quillmast-fleet-%1.csv").arg(QDate::currentDate().toString(Qt::ISODate)));
    const QString path = prompts->saveFileName(this, tr("Export fleet"), proposed,
                                               tr("CSV files (*.csv);;JSON files (*.json)"), QStringLiteral("csv"));
    if (path.isEmpty())
        return;
    // The rows are copied here on the GUI thread, in the proxy's sorted and filtered order,
    // through rowNow so that each history is aged to the current time.
    std::vector<FleetRow> rows;
    rows.reserve(static_cast<std::size_t>(shown->rowCount()));
    for (int i = 0; i < shown->rowCount(); ++i)
        rows.push_back(fleet->rowNow(shown->mapToSource(shown->index(i, 0)).row()));
    const QDateTime now = QDateTime::fromMSecsSinceEpoch(fleet->now(), Qt::UTC);
    exportTable->setProperty("running", true);
    exportTable->setEnabled(false);
    // If the panel is destroyed before the write ends, the QPointer turns null and the result is
    // dropped.
    QPointer<FleetPanel> self(this);
    // The file is written on a pool thread; the outcome comes back to the GUI thread.
    QThreadPool::globalInstance()->start([rows = std::move(rows), path, now, self] {
        const auto written = FleetExport::write(path, rows, now);
        const QString error = written ? QString() : written.error();
        // Queued to qApp, so the completion runs on the GUI thread, where the panel's widgets
        // live.
        QMetaObject::invokeMethod(
            qApp,
            [self, path, error] {
                if (!self)
                    return;
                self->exportTable->setProperty("running", false);
                self->updateCounts();
                if (!error.isEmpty())
                    qCWarning(lcFleet).noquote() << "Export to" << path << "failed:" << error;
                emit self->exportFinished(path, error);
            },
            Qt::QueuedConnection);
    });
}

// Ages went stale while hidden, so the timer restarts and the whole viewport repaints at once.
void FleetPanel::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    ageTimer->start();
    view->viewport()->update();
}

void FleetPanel::hideEvent(QHideEvent *event)
{
    QWidget::hideEvent(event);
    ageTimer->stop();
}

// Enter or Return on the table opens the selection and is consumed, so the view does not handle
// the key itself.
bool FleetPanel::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == view->viewport() && event->type() == QEvent::Resize)
        fitDefaultColumns();
    if (watched == view && event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent *>(event)->key();
        if (key == Qt::Key_Return || key == Qt::Key_Enter) {
            openSelection();
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

} // namespace VelkorGUI
