#pragma once

#include "DraggableList.h"

#include <RadioTypes.h>

#include <QMap>
#include <QWidget>

#include <memory>
#include <vector>

class QCheckBox;
class QLineEdit;
class QPushButton;
class QVBoxLayout;

namespace VelkorGUI {

class DraggableListItem;
class RequestRouter;
class Service;
class UserPrompts;

// The left column: every radio of the backend as a row in the ACTIVE or PASSIVE
// list. Turns the selection into requests to open a device column and carries out
// the columns' requests on every selected radio. GUI thread only.
class Library : public QWidget {
    Q_OBJECT

public:
    Library(Service *service, QWidget *parent);
    ~Library() override;

    // Replaces the confirmation dialog (the library owns the replacement).
    void setPrompts(std::unique_ptr<UserPrompts> replacement);

    // Selected rows in host order; the first is "the first selected radio".
    QList<DraggableListItem *> getAllSelected() const;
    std::vector<Velkor::SupportedFrequencies> getInCommonSelectedSupportedFrequencies() const;

    DraggableListItem *item(const QString &host) const { return items.value(host); }
    QStringList hosts() const { return items.keys(); }
    DraggableList *list(DraggableListType type) const;
    QPushButton *selectAll() const { return selectAllButton; }
    QCheckBox *selectAllBox() const { return selectAllCheckBox; }
    QPushButton *addDeviceButton() const { return addButton; }
    QPushButton *deleteDeviceButton() const { return deleteButton; }
    QLineEdit *filterField() const { return filterEdit; }
    // Rows whose name or host contains `text` (case ignored) stay visible; the selection is untouched.
    void setFilter(const QString &text);

signals:
    void openAddDeviceColumn(const QString &hostPrePop, const QString &usernamePrePop, const QString &passwordPrePop);
    void openSingleDeviceColumn(const QString &host);
    void openMultiDeviceColumn(const VelkorGUI::SupportedFrequenciesVec &supportedFrequencies, bool hasBaseRadio);
    void closeCurrentColumn();
    void deleteRadioRequest(const QString &host);
    void editNameRequest(const QString &host, const QString &value);
    void editIconRequest(const QString &host, const QString &path);
    // "Take snapshot" in a row's menu: the row, or the whole selection when the row is in it.
    void snapshotRequested(const QStringList &hosts);
    // "Replace radio…" in a row's menu.
    void replaceRequested(const QString &host);

public slots:
    void addDevice(const QString &host, const VelkorGUI::RadioInfoResult &infoRes);
    void removeDevice(const QString &host, const VelkorGUI::VoidResult &res);
    void setAllCheckStatus(bool checked, const QString &exceptionByHost);
    void refreshSelected();
    void unselectAll();
    void deviceSelected(const QString &host);
    void radioInfoUpdated(const QString &host, VelkorGUI::RequestType type, const VelkorGUI::QVariantResult &update);
    void associationClicked(const QString &host);
    void getMcsRequest(int delay = 0);
    void setMcsRequest(const QString &mcs);
    void getPowerRequest(int delay = 0);
    void setPowerRequest(const QString &power);
    void getFrequencyRequest(int delay = 0);
    void setFrequencyRequest(const Velkor::Frequency &frequency);
    void fullRadioInfoRefreshRequest();
    void refreshConnectionRequest();
    // Deletes the selected radios with their stored passwords; more than one only
    // after the user confirms the count. The bin button and the Delete key both land here.
    void deleteSelected();
    void editDeviceName(const QString &value);
    void editDeviceIcon(const QString &path);
    void requestStarted(const QString &hostName, VelkorGUI::RequestType requestType);
    void hideDeleteButton();
    void showDeleteButton();
    void onSelectAllPressed();
    void onItemDropped(const QString &host, VelkorGUI::DraggableListType targetType);
    // Enter on a row: its column opens, and stays open if it already is.
    void openRow(const QString &host);
    void showRowMenu(const QString &host, const QPoint &globalPos);

protected:
    void keyPressEvent(QKeyEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void buildLayout();
    void buildShortcuts();
    bool matchesFilter(const DraggableListItem *row) const;
    // After rows come, go or move: which rows show, which lists are tab stops, and the room
    // the PASSIVE list keeps however long the ACTIVE list grows.
    void rowsChanged();
    QStringList selectedHosts() const;
    QVBoxLayout *layoutFor(DeviceState state) const;
    AutoResizingScrollArea *scrollAreaFor(DeviceState state) const;

    Service *service;
    // Carries the columns' requests out on the selected radios.
    RequestRouter *requests = nullptr;
    QMap<QString, DraggableListItem *> items;
    DraggableList *activeList = nullptr;
    DraggableList *passiveList = nullptr;
    QVBoxLayout *activeListLayout = nullptr;
    QVBoxLayout *passiveListLayout = nullptr;
    AutoResizingScrollArea *activeScrollArea = nullptr;
    AutoResizingScrollArea *passiveScrollArea = nullptr;
    QPushButton *selectAllButton = nullptr;
    QCheckBox *selectAllCheckBox = nullptr;
    QPushButton *addButton = nullptr;
    QPushButton *deleteButton = nullptr;
    std::unique_ptr<UserPrompts> prompts;
    QLineEdit *filterEdit = nullptr;
};

} // namespace VelkorGUI
