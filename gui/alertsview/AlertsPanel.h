#pragma once

#include "AlertBoard.h"

#include <QHash>
#include <QWidget>

#include <functional>

class QLabel;
class QTreeWidget;
class QTreeWidgetItem;

namespace VelkorGUI {

class UserPrompts;

// The alerts page: the open alerts, and those that recovered or closed in the last
// 24 hours, newest first, as the board shows them. Attached to a shared database it names
// the collector that recorded each alert and who acknowledged it; a click on an open
// alert's "Acknowledge…" asks for a note. A click elsewhere on a row asks to open its
// radio. Each change touches its own row only.
class AlertsPanel : public QWidget {
    Q_OBJECT

public:
    // Columns of the open alerts; the history has "Ended" and "How" before its collector.
    enum OpenColumn { RadioColumn, RuleColumn, SinceColumn, ValueColumn, CollectorColumn, AcknowledgedColumn };
    static constexpr int kHistoryCollectorColumn = 6;
    static constexpr int kMaxNoteChars = 500;

    explicit AlertsPanel(QWidget *parent = nullptr);

    // Shows the board's alerts from now on.
    void watch(AlertBoard *board);
    void setRadioNames(std::function<QString(const QString &host)> nameOf);
    // Where the note is asked for.
    void setPrompts(std::function<UserPrompts *()> prompts);
    // Collectors and acknowledgements show only while attached to a shared database.
    void setShared(bool attached);

    QTreeWidget *openList() const { return openTree; }
    QTreeWidget *historyList() const { return historyTree; }
    QTreeWidgetItem *rowOf(const AlertKey &key) const { return rows.value(key); }

signals:
    void openRadioRequested(const QString &host);
    // The operator acknowledged the alert with this note (maybe empty).
    void acknowledgeRequested(const VelkorGUI::AlertKey &key, const QString &note);

public slots:
    void showAlert(const VelkorGUI::BoardAlert &alert);
    void hideAlert(const VelkorGUI::AlertKey &key);
    // Asks for the note and, unless the operator cancels, announces the acknowledgement.
    void askAcknowledgement(const VelkorGUI::AlertKey &key);
    // Why the shared database's alerts are not current; empty once it answers again.
    void setSharedProblem(const QString &error);

protected:
    void showEvent(QShowEvent *event) override;

private:
    void fill(QTreeWidgetItem *item, const BoardAlert &alert) const;
    void place(QTreeWidget *tree, QTreeWidgetItem *item, qint64 order);
    void onClicked(QTreeWidgetItem *item, int column);

    QTreeWidget *openTree;
    QTreeWidget *historyTree;
    QLabel *problem;
    QHash<AlertKey, QTreeWidgetItem *> rows;
    std::function<QString(const QString &)> nameOf;
    std::function<UserPrompts *()> prompts;
    bool sharedShown = false;
    bool columnsSized = false;
};

} // namespace VelkorGUI
