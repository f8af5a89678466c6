#pragma once

#include <QAbstractListModel>
#include <QStyledItemDelegate>
#include <QWidget>

class QComboBox;
class QLabel;
class QListView;
class QPushButton;

namespace VelkorGUI {

class BulkJob;
class JobRunner;

// The rows of one job, one radio each; only the rows an update touched are repainted.
class JobModel : public QAbstractListModel {
    Q_OBJECT

public:
    enum Role { HostRole = Qt::UserRole + 1, FromToRole, OutcomeRole, DetailRole, WaitingRole };

    explicit JobModel(const JobRunner *runner, QObject *parent = nullptr);

    void setJob(int id);
    int job() const { return jobId; }
    void rowsChanged(int id, const std::vector<int> &rows);

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;

private:
    const BulkJob *current() const;

    const JobRunner *runner;
    int jobId = 0;
};

// Two lines per radio: name and outcome, then "from → to" and why.
class JobRowDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override;
};

// What the last changes of several radios did on each radio, with a retry of the failed ones.
class JobPanel : public QWidget {
    Q_OBJECT

public:
    explicit JobPanel(JobRunner *runner, QWidget *parent = nullptr);

    int shownJob() const;
    void showJob(int id);

    QLabel *summary() const { return summaryLabel; }
    QPushButton *retryButton() const { return retry; }
    QPushButton *undoButton() const { return undo; }
    QComboBox *jobChoice() const { return choice; }
    QListView *rowList() const { return list; }

private:
    void refreshHeader();
    void scrollIntoView();
    void addJob(int id);
    QString choiceText(int id) const;

    JobRunner *runner;
    JobModel *model;
    QComboBox *choice;
    QLabel *summaryLabel;
    QListView *list;
    QPushButton *retry;
    QPushButton *undo;
};

} // namespace VelkorGUI
