/*
 * Shows one host's stored snapshots and compares a chosen one with the radio as read right now.
 * reload asks the archive for the list and redraws it, and runs again whenever this host's
 * snapshots are stored. Choosing a row starts a fresh reading whose answer fills the comparison
 * grid and decides whether Restore is enabled. Restore and Apply hand the chosen snapshot to
 * SnapshotActions::applySnapshot and summarise the returned plans in the notice line. Every
 * asynchronous answer checks a QPointer guard first, since the widget may be gone by then, and
 * readingFor drops readings that a later choice has overtaken.
 */
#include "SnapshotSection.h"

#include "SnapshotActions.h"

#include <SnapshotTaker.h>

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QMenu>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

namespace VelkorGUI {

namespace {

// The list grows with its entries up to this many rows, then scrolls.
constexpr int kVisibleEntries = 4;

// One list row: the local date, with the time unless the cause already names it, then the cause.
QString entryText(const SettingsSnapshot &s)
{
    // A job's cause names its time already.
    const QString format = s.cause == SnapshotCause::BeforeJob ? QStringLiteral("d MMM") : QStringLiteral("d MMM HH:mm");
    return QStringLiteral("%1  \u00b7  %2").arg(s.takenAt.toLocalTime().toString(format), escapedText(s.causeText));
}

// Tooltip: every setting's value, then one line for each setting that has a reason it could not be
// read.
QString entryToolTip(const SettingsSnapshot &s)
{
    QStringList lines;
    for (SettingField field : {SettingField::Mcs, SettingField::Power, SettingField::Frequency})
        lines << QStringLiteral("%1: %2").arg(fieldName(field), settingText(field, s));
    const auto why = [](const QString &name, const QString &text) {
        // An empty reason yields an empty line, which the loop below leaves out.
        return text.isEmpty() ? QString() : QStringLiteral("%1 could not be read: %2").arg(name, escapedText(text));
    };
    for (const QString &line : {why(QStringLiteral("MCS"), s.mcs.unreadable), why(QStringLiteral("Power"), s.power.unreadable),
                                why(QStringLiteral("Frequency"), s.frequency.unreadable)})
        if (!line.isEmpty())
            lines << line;
    return lines.join(QLatin1Char('\n'));
}

// A plain-text label, so radio values and reasons are never read as rich text; the object name is
// set only when one is given.
QLabel *cell(const QString &text, bool dim, const QString &objectName = {})
{
    auto *label = new QLabel(text);
    label->setTextFormat(Qt::PlainText);
    if (!objectName.isEmpty())
        label->setObjectName(objectName);
    // Unchanged values step back; what a restore changes stands out.
    label->setStyleSheet(dim ? QStringLiteral("color: #6f7680;") : QStringLiteral("color: #f2f4f7; font-weight: 600;"));
    return label;
}

} // namespace

SnapshotSection::SnapshotSection(SnapshotActions *actions, const QString &host, QWidget *parent)
    : QWidget(parent), actions(actions), host(host)
{
    setObjectName(QStringLiteral("snapshot-section"));
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(20, 10, 20, 10);
    outer->setSpacing(6);

    auto *header = new QHBoxLayout;
    auto *title = new QLabel(QStringLiteral("Snapshots"));
    title->setObjectName(QStringLiteral("subsection-label"));
    header->addWidget(title, 1);
    take = new QPushButton(QStringLiteral("Take snapshot"));
    take->setToolTip(QStringLiteral("Read this radio's settings now and keep them"));
    header->addWidget(take);
    outer->addLayout(header);

    entries = new QListWidget;
    entries->setObjectName(QStringLiteral("snapshot-list"));
    entries->setAccessibleName(QStringLiteral("Snapshots of this radio, newest first"));
    entries->setUniformItemSizes(true);
    entries->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    outer->addWidget(entries);

    diffBox = new QWidget;
    diffGrid = new QGridLayout(diffBox);
    diffGrid->setContentsMargins(0, 4, 0, 4);
    diffGrid->setHorizontalSpacing(10);
    diffGrid->setVerticalSpacing(3);
    // Hidden until a snapshot is chosen and its comparison arrives.
    diffBox->hide();
    outer->addWidget(diffBox);

    noticeLabel = new QLabel;
    noticeLabel->setObjectName(QStringLiteral("snapshot-notice"));
    noticeLabel->setWordWrap(true);
    noticeLabel->setTextFormat(Qt::PlainText);
    // Hidden until there is a reading in progress, an error or a result to report.
    noticeLabel->hide();
    outer->addWidget(noticeLabel);

    // One above the other: side by side, their names do not fit the column.
    auto *buttons = new QVBoxLayout;
    applyTo = new QPushButton(QStringLiteral("Apply settings to\u2026"));
    applyTo->setToolTip(QStringLiteral("Copy this snapshot's settings to other radios of the same band"));
    restore = new QPushButton(QStringLiteral("Restore snapshot\u2026"));
    restore->setToolTip(QStringLiteral("Set this radio back to the chosen snapshot, as a job"));
    for (QPushButton *b : {restore, applyTo}) {
        // Both stay disabled until a row is chosen; choose and showDiff decide from there.
        b->setEnabled(false);
        buttons->addWidget(b);
    }
    outer->addLayout(buttons);

    connect(take, &QPushButton::clicked, this, [this] {
        // Disabled while reading and storing, so repeated clicks do not start overlapping
        // snapshots; the callback enables it again.
        take->setEnabled(false);
        this->actions->takeByHand({this->host}, [this, guard = QPointer<SnapshotSection>(this)](const auto &, const QString &error) {
            if (!guard)
                return;
            take->setEnabled(true);
            if (!error.isEmpty()) {
                noticeLabel->setText(QStringLiteral("The snapshot could not be stored: ") + error);
                noticeLabel->show();
            }
        });
    });
    connect(entries, &QListWidget::currentRowChanged, this, &SnapshotSection::choose);
    connect(restore, &QPushButton::clicked, this, &SnapshotSection::restoreChosen);
    connect(applyTo, &QPushButton::clicked, this, &SnapshotSection::applyChosen);
    // Any store that includes this host, whether from this section or elsewhere, reloads the list.
    connect(actions->archive(), &SnapshotArchive::stored, this, [this](const QStringList &hosts) {
        if (hosts.contains(this->host))
            reload();
    });
    reload();
}

void SnapshotSection::reload()
{
    actions->archive()->list(host, [this, guard = QPointer<SnapshotSection>(this)](const auto &found, const QString &error) {
        if (!guard)
            return;
        // The chosen snapshot's id is kept to find the same entry again in the new list.
        const qint64 chosenId = chosen ? chosen->id : 0;
        snapshots = found;
        // Clearing and refilling would emit currentRowChanged and reset `chosen` through choose;
        // the blocker lasts to the end, so the reselection below does not start a new reading
        // either.
        const QSignalBlocker quiet(entries);
        entries->clear();
        int again = -1;
        for (const SettingsSnapshot &s : snapshots) {
            auto *item = new QListWidgetItem(entryText(s));
            item->setToolTip(entryToolTip(s));
            entries->addItem(item);
            if (s.id == chosenId)
                again = entries->count() - 1;
        }
        // An empty list gets one placeholder row, carrying the error if there is one; the list is
        // then disabled, and choose treats that row 0 as out of range.
        if (snapshots.empty())
            entries->addItem(error.isEmpty() ? QStringLiteral("No snapshots yet") : QStringLiteral("Snapshots unavailable: ") + error);
        // The height fits 1 to 4 rows of at least 22 px each; e.g. 6 entries with an 18 px row
        // hint give 4 × 22 = 88 px plus both frames.
        const int rows = std::clamp(entries->count(), 1, kVisibleEntries);
        entries->setFixedHeight(rows * std::max(22, entries->sizeHintForRow(0)) + 2 * entries->frameWidth());
        entries->setEnabled(!snapshots.empty());
        if (again >= 0)
            entries->setCurrentRow(again);
        emit listShown();
    });
}

void SnapshotSection::choose(int row)
{
    // Out of range covers -1 (no selection) and the placeholder row, which sits at 0 when
    // snapshots is empty.
    if (row < 0 || row >= static_cast<int>(snapshots.size())) {
        chosen.reset();
        diffBox->hide();
        restore->setEnabled(false);
        applyTo->setEnabled(false);
        return;
    }
    chosen = snapshots[static_cast<std::size_t>(row)];
    applyTo->setEnabled(true);
    // Restore waits for the comparison, because showDiff enables it only when something differs.
    restore->setEnabled(false);
    noticeLabel->setText(QStringLiteral("Reading the radio's settings to compare\u2026"));
    noticeLabel->show();
    // Each choice gets a new number; a reading that returns after a later choice fails the check
    // below and is dropped.
    const quint64 id = ++readingFor;
    // Compared with what the radio holds now, read fresh; not with what the window remembers.
    actions->taker()->take({host}, SnapshotCause::ByHand, causeTextByHand(),
                           [this, id, guard = QPointer<SnapshotSection>(this)](const auto &now) {
                               // A reading that returns nothing leaves the "Reading…" notice in
                               // place and shows no comparison.
                               if (!guard || id != readingFor || !chosen || now.empty())
                                   return;
                               noticeLabel->hide();
                               showDiff(now.front(), *chosen);
                           });
}

void SnapshotSection::showDiff(const SettingsSnapshot &now, const SettingsSnapshot &snapshot)
{
    // Takes out every item and deletes its widget before the grid is built again.
    while (QLayoutItem *item = diffGrid->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    // Per setting its name, then "now → snapshot" below it; a frequency is too long for two
    // columns, so its values stand one above the other.
    diffGrid->addWidget(cell(QStringLiteral("Now"), true), 0, 0);
    diffGrid->addWidget(cell(QStringLiteral("Snapshot"), true), 0, 2);
    shownDiff.clear();
    int row = 1;
    bool anything = false;
    // Row 0 holds the headers; each setting then adds a name row and a value row, and frequency
    // adds a name row and two value rows. E.g. with MCS, power, then frequency, they use rows 1–2,
    // 3–4 and 5–7.
    for (const SettingDiff &d : compareSettings(now, snapshot)) {
        const bool dim = !d.changed;
        anything = anything || d.changed;
        // The text lines mirror the grid for diffLines, whether or not the value changed.
        shownDiff << QStringLiteral("%1 %2 \u2192 %3").arg(fieldName(d.field), d.now, d.snapshot);
        QLabel *name = cell(fieldName(d.field), true);
        name->setObjectName(QStringLiteral("form-key"));
        diffGrid->addWidget(name, row++, 0, 1, 3);
        if (d.field == SettingField::Frequency) {
            diffGrid->addWidget(cell(d.now, dim, QStringLiteral("diff-now")), row++, 0, 1, 3);
            diffGrid->addWidget(cell(QStringLiteral("\u2192 ") + d.snapshot, dim, QStringLiteral("diff-snapshot")), row++, 0, 1, 3);
            continue;
        }
        diffGrid->addWidget(cell(d.now, dim, QStringLiteral("diff-now")), row, 0);
        diffGrid->addWidget(cell(QStringLiteral("\u2192"), dim), row, 1);
        diffGrid->addWidget(cell(d.snapshot, dim, QStringLiteral("diff-snapshot")), row, 2);
        ++row;
    }
    diffGrid->setColumnStretch(0, 1);
    diffGrid->setColumnStretch(2, 1);
    diffBox->show();
    // Restore is enabled only when at least one setting differs from the radio now.
    restore->setEnabled(anything);
    if (!anything) {
        noticeLabel->setText(QStringLiteral("The radio holds these settings now."));
        noticeLabel->show();
    }
    emit diffShown();
}

QStringList SnapshotSection::diffLines() const
{
    // The lines of the last comparison drawn, kept until the next showDiff.
    return shownDiff;
}

void SnapshotSection::restoreChosen()
{
    if (!chosen)
        return;
    // Stays disabled after a restore until a row is chosen and compared again.
    restore->setEnabled(false);
    actions->applySnapshot(*chosen, {host}, QStringLiteral("Restore"),
                           [this, guard = QPointer<SnapshotSection>(this)](const std::vector<ApplyPlan> &plans) {
                               if (guard)
                                   showPlans(QStringLiteral("Restoring"), plans);
                           });
}

void SnapshotSection::applyChosen()
{
    if (!chosen)
        return;
    // Without a candidates function the list is empty, and the menu shows only the disabled
    // notice.
    const QStringList others = candidates ? candidates(*chosen) : QStringList();
    auto *menu = new QMenu(this);
    menu->setAttribute(Qt::WA_DeleteOnClose);
    if (others.isEmpty())
        menu->addAction(QStringLiteral("No other radio of this band"))->setEnabled(false);
    // The snapshot is copied, so a later choice or reload does not change what the menu's actions
    // send.
    const SettingsSnapshot source = *chosen;
    const auto apply = [this, source](const QStringList &targets) {
        actions->applySnapshot(source, targets, QStringLiteral("Copy settings"),
                               [this, guard = QPointer<SnapshotSection>(this)](const std::vector<ApplyPlan> &plans) {
                                   if (guard)
                                       showPlans(QStringLiteral("Copying"), plans);
                               });
    };
    // The all-radios entry appears only for two or more; a single radio is offered through its own
    // entry alone.
    if (others.size() > 1)
        menu->addAction(QStringLiteral("All %1 radios of this band").arg(others.size()), this, [apply, others] { apply(others); });
    for (const QString &other : others)
        menu->addAction(other, this, [apply, other] { apply({other}); });
    // The menu opens just below the button; WA_DeleteOnClose frees it once it closes.
    menu->popup(applyTo->mapToGlobal(QPoint(0, applyTo->height())));
}

void SnapshotSection::showPlans(const QString &what, const std::vector<ApplyPlan> &plans)
{
    // Counts the settings sent across all plans and lists every skipped radio with its reason;
    // e.g. two plans sending 2 and 1 changes read "Restoring: 3 setting(s) sent as jobs."
    int sent = 0;
    QStringList skipped;
    for (const ApplyPlan &plan : plans) {
        sent += static_cast<int>(plan.send.size());
        for (const HeldRadio &held : plan.skipped)
            skipped << QStringLiteral("%1: %2 (skipped)").arg(held.host, held.why);
    }
    QString text = sent > 0 ? QStringLiteral("%1: %2 setting(s) sent as jobs.").arg(what).arg(sent)
                            : QStringLiteral("Nothing to change: the radios hold these settings.");
    if (!skipped.isEmpty())
        text += QLatin1Char('\n') + skipped.join(QLatin1Char('\n'));
    noticeLabel->setText(text);
    noticeLabel->show();
}

} // namespace VelkorGUI
