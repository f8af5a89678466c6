#pragma once

#include <QWidget>

#include <memory>

class QLabel;
class QLineEdit;
class QMenu;
class QPushButton;
class QStackedWidget;
class QTableView;
class QTimer;

namespace VelkorGUI {

class FleetFilter;
class FleetModel;
class Service;
class UserPrompts;

// The fleet page: every radio in one sortable table with a filter, opening a radio's
// column or the multi-device column for the selected rows, and the table's export.
// GUI thread only.
class FleetPanel : public QWidget {
    Q_OBJECT

public:
    explicit FleetPanel(Service *service, QWidget *parent = nullptr);
    ~FleetPanel() override;

    // Replaces the save dialog (the panel owns the replacement).
    void setPrompts(std::unique_ptr<UserPrompts> replacement);

    FleetModel *model() const { return fleet; }
    FleetFilter *filter() const { return shown; }
    QTableView *table() const { return view; }
    QLineEdit *filterField() const { return filterEdit; }
    QPushButton *configureButton() const { return configure; }
    QPushButton *exportButton() const { return exportTable; }
    // The hosts of the selected rows, in the table's order.
    QStringList selectedHosts() const;
    // The header's context menu: one checkable entry per column (the name always stays).
    // Each choice is kept in the settings file.
    QMenu *columnMenu();
    void setColumnShown(int column, bool shown);
    // Until the user chooses, the columns shown are those that fit the table's width, the
    // least telling hidden first (model, collector, last seen, state, stations); at 1024
    // pixels the name, host, connection, SNR with its last hour, MCS, power and frequency
    // stay. The collector counts only `withCollector` (attached to a shared database).
    static QStringList defaultHiddenColumns(int width, bool withCollector = false);
    // The collector column is offered while attached to a shared database only.
    void setCollectorColumnAvailable(bool available);

signals:
    void openRadioRequested(const QString &host);
    void configureRadiosRequested(const QStringList &hosts);
    // `error` is empty on success.
    void exportFinished(const QString &path, const QString &error);

public slots:
    // Asks for a file name and writes the rows shown, in their order, off the GUI thread.
    void exportRows();

protected:
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void buildTable();
    void updateCounts();
    void openSelection();
    void restoreColumns();
    void fitDefaultColumns();
    void keepCollectorsAvailable();

    Service *service;
    FleetModel *fleet;
    FleetFilter *shown;
    QTableView *view = nullptr;
    QLineEdit *filterEdit = nullptr;
    QLabel *count = nullptr;
    QPushButton *configure = nullptr;
    QPushButton *exportTable = nullptr;
    QStackedWidget *body = nullptr;
    QLabel *emptyState = nullptr;
    QTimer *ageTimer = nullptr;
    std::unique_ptr<UserPrompts> prompts;
    QMenu *columns = nullptr;
    // The user has chosen the columns (now or in an earlier run).
    bool columnsChosen = false;
    bool collectorsAvailable = false;
};

} // namespace VelkorGUI
