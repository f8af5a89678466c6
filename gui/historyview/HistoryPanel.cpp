/*
 * Shows one host's history: period buttons, the chart, a CSV export button and a status line.
 * Reads and exports go through History asynchronously: each request returns an id kept in
 * pendingRead or pendingExport, and a reply is used only if its id matches, so a reply to a
 * superseded read is dropped and a second export cannot start while one runs. While visible, the
 * panel rereads the chosen period every 15 seconds; hiding stops the timer.
 */
#include "HistoryPanel.h"

#include "History.h"
#include "HistoryChart.h"
#include "HistoryLog.h"

#include <UserPrompts.h>

#include <QButtonGroup>
#include <QDate>
#include <QDir>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QRegularExpression>
#include <QTimer>
#include <QVBoxLayout>

namespace VelkorGUI {

namespace {

constexpr int kRefreshMs = 15000;
const QString kExportTitle = QStringLiteral("Export link history");

} // namespace

HistoryPanel::HistoryPanel(History *history, QString host, std::function<UserPrompts *()> prompts, QWidget *parent)
    : QWidget(parent), history(history), host(std::move(host)), prompts(std::move(prompts)),
      historyChart(new HistoryChart), periods(new QButtonGroup(this)), exportCsvButton(new QPushButton),
      status(new QLabel), refreshTimer(new QTimer(this))
{
    setObjectName(QStringLiteral("history-panel"));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(20, 10, 20, 0);
    layout->setSpacing(8);

    auto *buttons = new QHBoxLayout;
    buttons->setSpacing(4);
    const std::pair<Period, QString> labels[] = {{Period::Hour, QStringLiteral("1 h")},
                                                 {Period::Day, QStringLiteral("24 h")},
                                                 {Period::Week, QStringLiteral("7 d")},
                                                 {Period::Quarter, QStringLiteral("90 d")}};
    for (const auto &[period, label] : labels) {
        auto *button = new QPushButton(label);
        button->setCheckable(true);
        button->setAccessibleName(QStringLiteral("Show the last %1").arg(label));
        // The button id is the Period value, so idClicked can be cast straight back to a Period.
        periods->addButton(button, static_cast<int>(period));
        buttons->addWidget(button);
    }
    // The button for the period already in `shown` starts checked.
    periods->button(static_cast<int>(shown))->setChecked(true);
    connect(periods, &QButtonGroup::idClicked, this, [this](int id) { setPeriod(static_cast<Period>(id)); });
    layout->addLayout(buttons);

    historyChart->setMinimumHeight(220);
    layout->addWidget(historyChart);

    exportCsvButton->setText(QStringLiteral("Export CSV…"));
    connect(exportCsvButton, &QPushButton::clicked, this, &HistoryPanel::exportHistory);
    layout->addWidget(exportCsvButton);
    status->setWordWrap(true);
    // Plain text, so paths and messages are never read as markup.
    status->setTextFormat(Qt::PlainText);
    status->hide();
    layout->addWidget(status);

    connect(history, &History::rangeRead, this, &HistoryPanel::onRangeRead);
    connect(history, &History::exportFinished, this, &HistoryPanel::onExportFinished);
    // A store opened anew (the shared database set, or back after an outage) is read at once.
    connect(history, &History::started, this, [this](const QString &error) {
        // A hidden panel skips this; showEvent reads it when it appears.
        if (error.isEmpty() && isVisible())
            reload();
    });
    refreshTimer->setInterval(kRefreshMs);
    connect(refreshTimer, &QTimer::timeout, this, &HistoryPanel::reload);
}

qint64 HistoryPanel::periodSeconds(Period period)
{
    switch (period) {
    case Period::Hour:
        return 3600;
    case Period::Day:
        return 24 * 3600;
    case Period::Week:
        return 7 * 24 * 3600;
    case Period::Quarter:
        return 90 * 24 * 3600;
    }
    // Reached only for a value outside the enum; it falls back to a day.
    return 24 * 3600;
}

void HistoryPanel::setPeriod(Period period)
{
    shown = period;
    if (QAbstractButton *button = periods->button(static_cast<int>(period)))
        button->setChecked(true);
    reload();
}

void HistoryPanel::reload()
{
    const HistoryTime now = history->now();
    // The range ends at History's current time; replacing pendingRead makes the reply to any
    // earlier read be ignored.
    pendingRead = history->requestRange(host, now - periodSeconds(shown), now);
}

void HistoryPanel::onRangeRead(quint64 request, const HistorySeries &series, const QString &error)
{
    if (request != pendingRead)
        return;
    pendingRead = 0;
    // On error the note is shown, yet the returned series still goes to the chart.
    if (!error.isEmpty()) {
        status->setText(QStringLiteral("History not available."));
        status->show();
    }
    historyChart->setSeries(series);
    emit loaded();
}

void HistoryPanel::exportHistory()
{
    UserPrompts *ask = prompts ? prompts() : nullptr;
    // Nothing happens without a prompt provider or while an export is running.
    if (!ask || pendingExport != 0)
        return;
    QString safeHost = host;
    // Anything but letters, digits, dot, underscore and hyphen becomes "_": "fe80::1%eth0" gives
    // "fe80__1_eth0".
    safeHost.replace(QRegularExpression(QStringLiteral("[^A-Za-z0-9._-]")), QStringLiteral("_"));
    const QString proposed =
        QDir::homePath() +
        QStringLiteral("/quillmast-history-%1-%2.csv").arg(safeHost, QDate::currentDate().toString(Qt::ISODate));
    const QString chosen =
        ask->saveFileName(this, kExportTitle, proposed, QStringLiteral("CSV files (*.csv)"), QStringLiteral("csv"));
    // An empty name means the user cancelled.
    if (chosen.isEmpty())
        return;
    // The button stays disabled until onExportFinished sees this request's reply.
    exportCsvButton->setEnabled(false);
    status->setText(QStringLiteral("Exporting…"));
    status->show();
    pendingExport = history->exportCsv(host, chosen);
}

void HistoryPanel::onExportFinished(quint64 request, const QString &path, const QString &error)
{
    if (request != pendingExport)
        return;
    pendingExport = 0;
    // Re-enabled on both the failure and the success path.
    exportCsvButton->setEnabled(true);
    if (!error.isEmpty()) {
        qCWarning(lcHistory).noquote() << "History export failed:" << error;
        status->setText(QStringLiteral("Export failed."));
        if (UserPrompts *ask = prompts ? prompts() : nullptr)
            ask->warning(this, kExportTitle, QStringLiteral("Failed to export the history."));
        emit exported(false, path);
        return;
    }
    qCInfo(lcHistory) << "History exported to" << path;
    status->setText(QStringLiteral("Exported to %1").arg(QDir::toNativeSeparators(path)));
    emit exported(true, path);
}

void HistoryPanel::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // A read is requested at once on showing, rather than after the first timer interval.
    reload();
    refreshTimer->start();
}

void HistoryPanel::hideEvent(QHideEvent *event)
{
    QWidget::hideEvent(event);
    // Only polling stops; a read already requested is still applied when its reply arrives.
    refreshTimer->stop();
}

} // namespace VelkorGUI
