/*
 * Shows the runner's kept jobs as a panel: a combo box of jobs with the newest first, a plain-text
 * summary, a list with one two-line row per radio, and Retry and Undo buttons. JobModel stores
 * only a job id and asks the runner for the job on every call, so a dropped job simply yields no
 * rows. JobRowDelegate paints each row from the model's roles. JobPanel follows the runner's
 * signals: a started job is added and shown, row updates repaint only the changed rows, a finished
 * job gets its combo entry relabelled, and a dropped job is removed. refreshHeader keeps the list
 * height, summary and button states in step with the shown job.
 */
#include "JobPanel.h"

#include "BulkJob.h"
#include "JobRunner.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QListView>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QTextDocument>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>

namespace VelkorGUI {

namespace {

// Gives the pen for the outcome label. Each settled outcome has its own colour, and Unreachable
// and NotSent share one. Pending breaks out of the switch so that the final return can pick
// between two colours by the waiting flag.
QColor outcomeColor(JobOutcome outcome, bool waiting)
{
    switch (outcome) {
    case JobOutcome::Applied:
        return QColor(0x3A, 0xB5, 0x4B);
    case JobOutcome::Refused:
        return QColor(0xFF, 0x5C, 0x5C);
    case JobOutcome::Unreachable:
        return QColor(0xF5, 0xA6, 0x23);
    case JobOutcome::Unconfirmed:
        return QColor(0xE6, 0xC8, 0x4F);
    case JobOutcome::Skipped:
        return QColor(0x9A, 0x9A, 0x9A);
    case JobOutcome::NotSent:
        return QColor(0xF5, 0xA6, 0x23);
    case JobOutcome::Pending:
        break;
    }
    return waiting ? QColor(0x8F, 0xB8, 0xF0) : QColor(0xC8, 0xC8, 0xC8);
}

// kRowHeight is the least height of a row. kVisibleRows is the most rows the list grows to before
// it scrolls inside (see refreshHeader).
constexpr int kRowHeight = 40;
constexpr int kVisibleRows = 6;

} // namespace

// The runner is not owned and must outlive the model, since every call reads the job through it.
JobModel::JobModel(const JobRunner *runner, QObject *parent) : QAbstractListModel(parent), runner(runner)
{
}

// Null when no job is shown (id 0, never handed out because ids start at 1) or when the job was
// dropped from the runner's kept list.
const BulkJob *JobModel::current() const
{
    return runner->job(jobId);
}

// A full reset rather than per-row signals, because the row count and every row change with the
// job.
void JobModel::setJob(int id)
{
    beginResetModel();
    jobId = id;
    endResetModel();
}

// Updates for any job other than the shown one are ignored. Each changed row gets its own
// dataChanged, so the view repaints only those rows.
void JobModel::rowsChanged(int id, const std::vector<int> &rows)
{
    if (id != jobId)
        return;
    for (int row : rows)
        emit dataChanged(index(row), index(row));
}

// A flat list: a valid parent has no children, and no job means no rows.
int JobModel::rowCount(const QModelIndex &parent) const
{
    const BulkJob *job = current();
    return parent.isValid() || !job ? 0 : static_cast<int>(job->rows().size());
}

QVariant JobModel::data(const QModelIndex &index, int role) const
{
    const BulkJob *job = current();
    // The row is checked against the current size because the job is fetched anew on every call.
    if (!job || !index.isValid() || index.row() >= static_cast<int>(job->rows().size()))
        return {};
    const JobRow &row = job->rows()[static_cast<std::size_t>(index.row())];
    switch (role) {
    case Qt::DisplayRole:
        return row.name.isEmpty() ? row.host : row.name;
    case HostRole:
        return row.host;
    // A row with an empty "from" reads "? → " followed by the target text for that host, which may
    // be the radio's own value.
    case FromToRole:
        return (row.from.isEmpty() ? QStringLiteral("?") : row.from) + QStringLiteral(" \u2192 ") +
               job->targetFor(row.host).text();
    case OutcomeRole:
        return static_cast<int>(row.outcome);
    case DetailRole:
        return row.detail;
    case WaitingRole:
        return row.waiting;
    case Qt::ToolTipRole:
        // The detail is the radio's own text: escaped, so a tool tip cannot render it as markup.
        return Qt::convertFromPlainText(row.detail.isEmpty() ? row.host : row.host + QLatin1Char('\n') + row.detail);
    case Qt::AccessibleTextRole:
        return QStringLiteral("%1: %2").arg(row.name.isEmpty() ? row.host : row.name, outcomeText(row.outcome));
    default:
        return {};
    }
}

// Splits the inset rectangle into two halves. The top half holds the bold outcome label on the
// right, the elided name to its left, and the grey host when the name differs from it. The bottom
// half holds "from → to" and any detail, elided to the width.
void JobRowDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    painter->save();
    const QRect r = option.rect.adjusted(8, 3, -8, -3);
    const auto outcome = static_cast<JobOutcome>(index.data(JobModel::OutcomeRole).toInt());
    const bool waiting = index.data(JobModel::WaitingRole).toBool();
    const QString name = index.data(Qt::DisplayRole).toString();
    const QString host = index.data(JobModel::HostRole).toString();
    const QString detail = index.data(JobModel::DetailRole).toString();
    // A waiting row shows "waits" instead of its outcome text, and outcomeColor gets the same
    // flag.
    const QString outcomeLabel = waiting ? QStringLiteral("waits") : outcomeText(outcome);

    // Odd rows get a faint translucent band so that neighbouring radios stay apart.
    if (index.row() % 2 == 1)
        painter->fillRect(option.rect, QColor(255, 255, 255, 8));

    QFont bold = option.font;
    bold.setBold(true);
    const QFontMetrics boldMetrics(bold);
    const int outcomeWidth = boldMetrics.horizontalAdvance(outcomeLabel);
    const QRect top(r.left(), r.top(), r.width(), r.height() / 2);
    // The bottom half takes what is left, so an odd height such as 33 splits into 16 on top and 17
    // below.
    const QRect bottom(r.left(), r.top() + r.height() / 2, r.width(), r.height() - r.height() / 2);

    painter->setFont(bold);
    painter->setPen(outcomeColor(outcome, waiting));
    painter->drawText(top, Qt::AlignRight | Qt::AlignVCenter, outcomeLabel);

    // The name may run only up to 10 pixels short of the outcome label's measured width.
    QRect nameRect = top.adjusted(0, 0, -(outcomeWidth + 10), 0);
    painter->setFont(option.font);
    painter->setPen(option.palette.color(QPalette::Text));
    const QString shownName = option.fontMetrics.elidedText(name, Qt::ElideRight, nameRect.width());
    painter->drawText(nameRect, Qt::AlignLeft | Qt::AlignVCenter, shownName);
    // The display text equals the host when the radio has no name, so the host is not drawn twice.
    if (name != host) {
        // The host starts 8 pixels after the name as actually drawn, whether or not it was elided.
        nameRect.setLeft(nameRect.left() + option.fontMetrics.horizontalAdvance(shownName) + 8);
        painter->setPen(QColor(0x8A, 0x8A, 0x8A));
        painter->drawText(nameRect, Qt::AlignLeft | Qt::AlignVCenter,
                          option.fontMetrics.elidedText(host, Qt::ElideRight, nameRect.width()));
    }

    QString second = index.data(JobModel::FromToRole).toString();
    if (!detail.isEmpty())
        second += QStringLiteral("  \u00b7  ") + detail;
    painter->setPen(QColor(0xA8, 0xA8, 0xA8));
    painter->drawText(bottom, Qt::AlignLeft | Qt::AlignVCenter,
                      option.fontMetrics.elidedText(second, Qt::ElideRight, bottom.width()));
    painter->restore();
}

// At least kRowHeight, or two text lines plus 8 pixels for a taller font. For example, a font
// height of 20 gives max(40, 48) = 48.
QSize JobRowDelegate::sizeHint(const QStyleOptionViewItem &option, const QModelIndex &) const
{
    return QSize(option.rect.width(), std::max(kRowHeight, option.fontMetrics.height() * 2 + 8));
}

JobPanel::JobPanel(JobRunner *runner, QWidget *parent)
    : QWidget(parent), runner(runner), model(new JobModel(runner, this))
{
    setObjectName(QStringLiteral("job-panel"));
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);
    auto *separator = new QWidget;
    separator->setObjectName(QStringLiteral("separator"));
    separator->setFixedHeight(2);
    outer->addWidget(separator);
    auto *layout = new QVBoxLayout;
    layout->setContentsMargins(20, 10, 20, 10);
    layout->setSpacing(6);
    outer->addLayout(layout);

    choice = new QComboBox;
    choice->setAccessibleName(QStringLiteral("Change shown"));
    choice->setToolTip(QStringLiteral("The last changes of several radios, newest first"));
    choice->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    choice->setMinimumContentsLength(12);
    layout->addWidget(choice);

    summaryLabel = new QLabel;
    summaryLabel->setObjectName(QStringLiteral("job-summary"));
    summaryLabel->setWordWrap(true);
    summaryLabel->setTextFormat(Qt::PlainText);
    layout->addWidget(summaryLabel);

    list = new QListView;
    list->setObjectName(QStringLiteral("job-rows"));
    list->setModel(model);
    list->setItemDelegate(new JobRowDelegate(list));
    list->setUniformItemSizes(true);
    list->setSelectionMode(QAbstractItemView::NoSelection);
    list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    list->setFrameShape(QFrame::NoFrame);
    list->setAccessibleName(QStringLiteral("Outcome per radio"));
    // Starts one row tall; refreshHeader resizes the list once a job is shown.
    list->setFixedHeight(kRowHeight);
    layout->addWidget(list);

    retry = new QPushButton(QStringLiteral("Retry failed"));
    retry->setEnabled(false);
    undo = new QPushButton(QStringLiteral("Undo"));
    undo->setObjectName(QStringLiteral("job-undo"));
    undo->setToolTip(QStringLiteral("Set the radios of this change back to what they were before it"));
    undo->setEnabled(false);
    // Undo is offered only when the runner has an undo handler; refreshHeader checks this again
    // each time.
    undo->setVisible(runner->undoOffered());
    auto *retryRow = new QHBoxLayout;
    retryRow->addStretch(1);
    retryRow->addWidget(undo);
    retryRow->addWidget(retry);
    layout->addLayout(retryRow);

    // Retry starts a new job for the failed radios and, when one is made, switches the panel to
    // it; with nothing to retry, nothing changes.
    connect(retry, &QPushButton::clicked, this, [this] {
        if (const auto again = this->runner->retryFailed(shownJob()))
            showJob(*again);
    });
    connect(undo, &QPushButton::clicked, this, [this] { this->runner->undo(shownJob()); });
    // Uses activated, which fires only on the user's pick, so the setCurrentIndex calls inside
    // showJob do not loop back here.
    connect(choice, &QComboBox::activated, this, [this](int i) { showJob(choice->itemData(i).toInt()); });
    // The combo entry is added before showJob looks it up to select it.
    connect(runner, &JobRunner::jobStarted, this, [this](int id) {
        addJob(id);
        showJob(id);
        // On a short window the panel sits below the fold of the scrolling page; once it has
        // its height, the page scrolls to it.
        QTimer::singleShot(0, this, &JobPanel::scrollIntoView);
    });
    connect(runner, &JobRunner::rowsChanged, this, [this](int id, const std::vector<int> &rows) {
        model->rowsChanged(id, rows);
        if (id == shownJob())
            refreshHeader();
    });
    // The combo text gains its applied count only once the job is finished, so the entry is
    // relabelled here.
    connect(runner, &JobRunner::jobFinished, this, [this](int id) {
        if (const int i = choice->findData(id); i >= 0)
            choice->setItemText(i, choiceText(id));
        if (id == shownJob())
            refreshHeader();
    });
    // If the shown job was dropped, the newest remaining entry at index 0 is shown. With no
    // entries left, id 0 is shown, which hides the panel.
    connect(runner, &JobRunner::jobDropped, this, [this](int id) {
        if (const int i = choice->findData(id); i >= 0)
            choice->removeItem(i);
        if (id == shownJob())
            showJob(choice->count() > 0 ? choice->itemData(0).toInt() : 0);
    });

    // Jobs kept before the panel existed are inserted oldest first at the top, so the newest ends
    // up first and is shown. With no jobs, the panel stays hidden until one starts.
    for (const auto &job : runner->jobs())
        addJob(job->id());
    if (!runner->jobs().empty())
        showJob(runner->jobs().back()->id());
    else
        setVisible(false);
}

// Walks up the parents to the nearest scroll area and asks it to show the whole panel with no
// margin. Without a scroll area it does nothing.
void JobPanel::scrollIntoView()
{
    for (QWidget *w = parentWidget(); w; w = w->parentWidget()) {
        if (auto *area = qobject_cast<QScrollArea *>(w)) {
            area->ensureWidgetVisible(this, 0, 0);
            return;
        }
    }
}

int JobPanel::shownJob() const
{
    return model->job();
}

QString JobPanel::choiceText(int id) const
{
    const BulkJob *job = runner->job(id);
    if (!job)
        return {};
    // The start time as hours and minutes, then the title, then for a finished job applied/total,
    // such as "· 7/9" when 7 of 9 radios applied.
    QString text = job->startedAt().toString(QStringLiteral("HH:mm  ")) + job->title();
    if (job->finished())
        text += QStringLiteral("  \u00b7  %1/%2").arg(job->counts().applied).arg(job->rows().size());
    return text;
}

void JobPanel::addJob(int id)
{
    // Newest first.
    choice->insertItem(0, choiceText(id), id);
}

// The model is switched first so that refreshHeader reads the new job. An id the runner does not
// keep hides the whole panel.
void JobPanel::showJob(int id)
{
    model->setJob(id);
    if (const int i = choice->findData(id); i >= 0)
        choice->setCurrentIndex(i);
    setVisible(runner->job(id) != nullptr);
    refreshHeader();
}

void JobPanel::refreshHeader()
{
    const BulkJob *job = runner->job(shownJob());
    // As tall as its rows, up to a few; a long job scrolls inside.
    const int rows = job ? static_cast<int>(job->rows().size()) : 0;
    const int rowHeight = rows > 0 ? std::max(kRowHeight, list->sizeHintForRow(0)) : kRowHeight;
    // For example, 3 rows of 40 pixels make a list 120 pixels tall plus frames; 10 rows are
    // clamped to 6 (240 pixels) and scroll; 0 rows still leave room for one.
    list->setFixedHeight(std::clamp(rows, 1, kVisibleRows) * rowHeight + 2 * list->frameWidth());
    // With no job, the height is still set first, then the summary is cleared and both buttons are
    // disabled.
    if (!job) {
        summaryLabel->clear();
        retry->setEnabled(false);
        undo->setEnabled(false);
        return;
    }
    undo->setVisible(runner->undoOffered());
    undo->setEnabled(runner->undoable(job->id()));
    summaryLabel->setText(job->summary());
    // Retry is enabled only for a finished job with failed hosts, the same case in which
    // JobRunner::retryFailed makes a new job.
    retry->setEnabled(job->finished() && !job->failedHosts().isEmpty());
}

} // namespace VelkorGUI
