#pragma once

#include "HistoryTypes.h"

#include <QWidget>

#include <functional>

class QButtonGroup;
class QLabel;
class QPushButton;
class QTimer;

namespace VelkorGUI {

class History;
class HistoryChart;
class UserPrompts;

// One radio's link history in its column: the period buttons, the chart and the export.
// GUI thread only; the reads and the export run on the history thread.
class HistoryPanel : public QWidget {
    Q_OBJECT

public:
    enum class Period { Hour = 0, Day = 1, Week = 2, Quarter = 3 };

    HistoryPanel(History *history, QString host, std::function<UserPrompts *()> prompts, QWidget *parent = nullptr);

    HistoryChart *chart() const { return historyChart; }
    QPushButton *exportButton() const { return exportCsvButton; }
    Period period() const { return shown; }
    void setPeriod(Period period);
    static qint64 periodSeconds(Period period);

public slots:
    // Reads the shown period again, ending now.
    void reload();
    void exportHistory();

signals:
    void loaded();
    void exported(bool ok, const QString &path);

protected:
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    void onRangeRead(quint64 request, const VelkorGUI::HistorySeries &series, const QString &error);
    void onExportFinished(quint64 request, const QString &path, const QString &error);

    History *history;
    QString host;
    std::function<UserPrompts *()> prompts;
    Period shown = Period::Day;
    quint64 pendingRead = 0;
    quint64 pendingExport = 0;
    HistoryChart *historyChart;
    QButtonGroup *periods;
    QPushButton *exportCsvButton;
    QLabel *status;
    QTimer *refreshTimer;
};

} // namespace VelkorGUI
