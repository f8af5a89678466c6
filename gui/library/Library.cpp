/*
 * Builds the radio library panel: an ACTIVE and a PASSIVE DraggableList whose rows are kept in
 * items, keyed by host. Service signals add, remove and update rows. Each change to the selection
 * goes through refreshSelected, which emits the signal for closing the current column or opening
 * the single-radio or multi-radio column. Requests for the selected radios go to a RequestRouter
 * that reads the selection when it runs. Any change to the rows or to their visibility ends in
 * rowsChanged, which updates focus policy, empty-list text and the PASSIVE area's minimum height.
 */
#include "Library.h"

#include "DraggableListItem.h"
#include "FrequencyRules.h"
#include "RequestRouter.h"
#include "UserPrompts.h"

#include <LogCategories.h>
#include <Manager.h>
#include <Service.h>
#include <UpdatePayload.h>

#include <QApplication>
#include <QCheckBox>
#include <QFrame>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QShortcut>
#include <QVBoxLayout>

#include <algorithm>
#include <optional>

namespace VelkorGUI {

namespace {

// Used for any radio whose info carries no icon path.
const QString defaultIconPath = QStringLiteral(":/resources/icons/DrainStation_WT.svg");
// Only rowsChanged uses this, to size the PASSIVE area.
constexpr int rowHeight = 60;
// However long the ACTIVE list grows, this many PASSIVE rows stay in view (and one row's room
// to drop on while the PASSIVE list is empty).
constexpr int passiveRowsKept = 3;

// Only the error's message text is shown; the rest of the error is dropped.
QString errorText(const Velkor::Error &error)
{
    return QString::fromStdString(error.message);
}

// Appends a row and shows it at once. A row shown later by the layout would re-run the whole list's
// layout as it appears, once per row: adding a slice of rows to a long list would then cost rows × list.
// With the layout switched off while the row appears, the list is laid out once, on the next turn.
void appendRow(QVBoxLayout *layout, QWidget *row)
{
    layout->setEnabled(false);
    layout->addWidget(row);
    row->show();
    layout->setEnabled(true);
    // Re-enabling does not by itself mark the layout dirty; invalidate asks for the one pass.
    layout->invalidate();
}

// Given a parent, the layout becomes that widget's layout; without one it has to be added to
// another layout.
QVBoxLayout *bareVBox(QWidget *parent = nullptr)
{
    auto *layout = new QVBoxLayout(parent);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    return layout;
}

} // namespace

// buildLayout runs before the router and the connections, because both use the widgets it creates.
// rowsChanged at the end sets the PASSIVE area's minimum height and the empty texts for a library
// that has no rows yet.
Library::Library(Service *service, QWidget *parent)
    : QWidget(parent), service(service), prompts(std::make_unique<DialogPrompts>())
{
    qCDebug(lcUiTrc) << "Constructor";
    registerMetaTypes();
    qRegisterMetaType<DraggableListType>();
    buildLayout();
    // The router gets callbacks, not a list, so each request sees the selection and the set of
    // known hosts as they are when it is made.
    requests = new RequestRouter(
        service, [this] { return selectedHosts(); }, [this](const QString &host) { return items.contains(host); },
        this);

    connect(service, &Service::radioAdded, this, &Library::addDevice);
    connect(service, &Service::radioRemoved, this, &Library::removeDevice);
    connect(service, &Service::requestStarted, this, &Library::requestStarted);
    connect(service, &Service::radioInfoUpdated, this, &Library::radioInfoUpdated);

    // The bin button is visible only while a single-radio or multi-radio column is open.
    connect(this, &Library::openAddDeviceColumn, this, &Library::hideDeleteButton);
    connect(this, &Library::closeCurrentColumn, this, &Library::hideDeleteButton);
    connect(this, &Library::openMultiDeviceColumn, this, &Library::showDeleteButton);
    connect(this, &Library::openSingleDeviceColumn, this, &Library::showDeleteButton);

    connect(activeList, &DraggableList::itemDropped, this, &Library::onItemDropped);
    connect(passiveList, &DraggableList::itemDropped, this, &Library::onItemDropped);

    // The button and the checkbox both run the same toggle; refreshSelected then sets the checkbox
    // from the real selection, whatever the click did to it.
    connect(selectAllButton, &QPushButton::pressed, this, &Library::onSelectAllPressed);
    connect(selectAllCheckBox, &QCheckBox::released, this, &Library::onSelectAllPressed);
    connect(addButton, &QPushButton::clicked, this, [this] { emit openAddDeviceColumn({}, {}, {}); });
    // On release: a confirmation opened on press would leave the button held down.
    connect(deleteButton, &QPushButton::clicked, this, &Library::deleteSelected);

    connect(filterEdit, &QLineEdit::textChanged, this, &Library::setFilter);
    // Arrow keys run past the end of one list into the other. value(0) on an empty list gives
    // null, which focusRow receives.
    connect(activeList, &DraggableList::edgeReached, this, [this](bool down) {
        if (down)
            passiveList->focusRow(passiveList->visibleRows().value(0));
    });
    connect(passiveList, &DraggableList::edgeReached, this, [this](bool down) {
        if (!down)
            activeList->focusRow(activeList->visibleRows().value(activeList->visibleRows().size() - 1));
    });
    buildShortcuts();
    rowsChanged();
}

void Library::buildShortcuts()
{
    // Whole-window keys; each does nothing while the library is not on screen (sign-in, settings page).
    auto onScreen = [this](auto action) {
        return [this, action] {
            if (isVisible())
                action();
        };
    };
    auto *find = new QShortcut(QKeySequence::Find, this);
    find->setContext(Qt::WindowShortcut);
    connect(find, &QShortcut::activated, this, onScreen([this] {
                // Selecting the old text lets the next key typed replace it.
                filterEdit->setFocus(Qt::ShortcutFocusReason);
                filterEdit->selectAll();
            }));
    auto *refresh = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_R), this);
    refresh->setContext(Qt::WindowShortcut);
    connect(refresh, &QShortcut::activated, this, onScreen([this] { fullRadioInfoRefreshRequest(); }));
    auto *close = new QShortcut(QKeySequence(Qt::Key_Escape), this);
    close->setContext(Qt::WindowShortcut);
    connect(close, &QShortcut::activated, this, onScreen([this] {
                // The selection is read before the signal is emitted, so the row to go back to is
                // known whatever the signal's receivers do.
                const QList<DraggableListItem *> selected = getAllSelected();
                emit closeCurrentColumn();
                // The focus may have been in the column just closed: back to the radio it belonged to.
                QWidget *focus = QApplication::focusWidget();
                if (!focus || !focus->isVisible()) {
                    // Only the first selected row is used. If it is hidden by the filter, or
                    // nothing is selected, the focus goes to the ACTIVE list itself.
                    DraggableListItem *row = selected.value(0);
                    if (row && !row->isHidden())
                        list(row->getState() == DeviceState::ACTIVE ? DraggableListType::ACTIVE
                                                                     : DraggableListType::PASSIVE)
                            ->focusRow(row);
                    else
                        activeList->setFocus(Qt::OtherFocusReason);
                }
            }));
    // Only with the focus in the library: elsewhere Delete edits text.
    auto *remove = new QShortcut(QKeySequence(QKeySequence::Delete), this);
    // Fires only while the focus is on the library or one of its children.
    remove->setContext(Qt::WidgetWithChildrenShortcut);
    connect(remove, &QShortcut::activated, this, [this] {
        // The bin button's own action, whatever it asks first.
        if (!getAllSelected().isEmpty())
            deleteButton->click();
    });
}

// Fixed width. The bottom section, holding PASSIVE and the buttons, gets stretch 1, so spare
// height goes to it rather than to ACTIVE. Object names are the hooks for style sheet rules.
void Library::buildLayout()
{
    setMinimumWidth(343);
    setMaximumWidth(343);
    auto *mainLayout = bareVBox(this);

    auto *header = new QWidget(this);
    header->setObjectName(QStringLiteral("section-container"));
    auto *headerLayout = new QHBoxLayout(header);
    headerLayout->setContentsMargins(0, 0, 0, 0);
    headerLayout->setSpacing(0);
    auto *title = new QLabel(QStringLiteral("Radio Library"), header);
    title->setObjectName(QStringLiteral("section-label"));
    headerLayout->addWidget(title);
    mainLayout->addWidget(header);

    filterEdit = new QLineEdit(this);
    filterEdit->setObjectName(QStringLiteral("library-filter"));
    filterEdit->setPlaceholderText(tr("Filter by name or host (Ctrl+F)"));
    filterEdit->setAccessibleName(tr("Filter radios by name or host"));
    filterEdit->setClearButtonEnabled(true);
    // Needed for the Down and Escape handling in eventFilter.
    filterEdit->installEventFilter(this);
    auto *filterRow = new QHBoxLayout;
    filterRow->setContentsMargins(10, 6, 10, 6);
    filterRow->addWidget(filterEdit);
    mainLayout->addLayout(filterRow);

    // ACTIVE section.
    auto *activeSection = bareVBox();
    auto *activeLabel = new QLabel(QStringLiteral("ACTIVE"), this);
    activeLabel->setObjectName(QStringLiteral("active-label"));
    activeSection->addWidget(activeLabel, 0, Qt::AlignLeft);

    activeScrollArea = new AutoResizingScrollArea(this);
    activeScrollArea->setWidgetResizable(true);
    activeScrollArea->setFrameShape(QFrame::NoFrame);
    activeScrollArea->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The ACTIVE area does not ask for spare height; the PASSIVE area below it does.
    activeScrollArea->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    activeScrollArea->setFocusPolicy(Qt::NoFocus); // the list inside is the tab stop
    activeList = new DraggableList(DraggableListType::ACTIVE, activeScrollArea);
    activeList->setMinimumHeight(0);
    activeList->setAccessibleName(tr("ACTIVE radios"));
    activeListLayout = bareVBox(activeList);
    activeListLayout->setContentsMargins(0, 0, 0, 8);
    activeListLayout->setAlignment(Qt::AlignTop);
    activeScrollArea->setWidget(activeList);
    activeSection->addWidget(activeScrollArea);

    auto *selectAllContainer = new QWidget(this);
    selectAllContainer->setObjectName(QStringLiteral("select-all-container"));
    auto *selectAllLayout = new QHBoxLayout(selectAllContainer);
    selectAllLayout->setContentsMargins(4, 0, 13, 0);
    selectAllLayout->setSpacing(0);
    selectAllButton = new QPushButton(QStringLiteral("Select All"), selectAllContainer);
    selectAllButton->setObjectName(QStringLiteral("select-all-pushbutton"));
    QFont inter = selectAllButton->font();
    inter.setFamily(QStringLiteral("Inter"));
    selectAllButton->setFont(inter);
    selectAllButton->setAccessibleName(tr("Select all ACTIVE radios"));
    selectAllCheckBox = new QCheckBox(selectAllContainer);
    selectAllCheckBox->setAccessibleName(tr("All ACTIVE radios selected"));
    selectAllLayout->addWidget(selectAllButton, 1);
    selectAllLayout->addWidget(selectAllCheckBox, 0, Qt::AlignRight);
    activeSection->addWidget(selectAllContainer);
    mainLayout->addLayout(activeSection);

    // PASSIVE section and the buttons.
    auto *bottom = new QWidget(this);
    bottom->setObjectName(QStringLiteral("bottom-library-section"));
    auto *bottomLayout = bareVBox(bottom);
    auto *passiveLabel = new QLabel(QStringLiteral("PASSIVE"), bottom);
    passiveLabel->setObjectName(QStringLiteral("passive-label"));
    bottomLayout->addWidget(passiveLabel, 0, Qt::AlignLeft);

    passiveScrollArea = new AutoResizingScrollArea(bottom);
    passiveScrollArea->setWidgetResizable(true);
    passiveScrollArea->setFrameShape(QFrame::NoFrame);
    passiveScrollArea->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    passiveScrollArea->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    passiveScrollArea->setFocusPolicy(Qt::NoFocus);
    passiveScrollArea->viewport()->setStyleSheet(QStringLiteral("background-color: #414141;"));
    // The viewport colour fills the PASSIVE area wherever no row covers it.
    passiveList = new DraggableList(DraggableListType::PASSIVE, passiveScrollArea);
    passiveList->setMinimumHeight(0);
    passiveList->setAccessibleName(tr("PASSIVE radios"));
    passiveListLayout = bareVBox(passiveList);
    passiveListLayout->setAlignment(Qt::AlignTop);
    passiveScrollArea->setWidget(passiveList);
    bottomLayout->addWidget(passiveScrollArea, 1);

    auto *separator = new QFrame(bottom);
    separator->setObjectName(QStringLiteral("separator"));
    separator->setFixedHeight(2);
    bottomLayout->addWidget(separator);

    auto *buttonRow = new QHBoxLayout;
    buttonRow->setContentsMargins(20, 5, 0, 10);
    buttonRow->setSpacing(16);
    buttonRow->setAlignment(Qt::AlignLeft);
    addButton = new QPushButton(bottom);
    deleteButton = new QPushButton(bottom);
    // Both buttons share one style and icon size; only the icon differs.
    const std::pair<QPushButton *, QString> buttons[] = {
        {addButton, QStringLiteral(":/resources/icons/Add_BL.svg")},
        {deleteButton, QStringLiteral(":/resources/icons/Bin_BL.svg")},
    };
    for (const auto &[button, icon] : buttons) {
        button->setObjectName(QStringLiteral("icon-pushbutton"));
        button->setIcon(QIcon(icon));
        button->setIconSize(QSize(32, 32));
        buttonRow->addWidget(button);
    }
    addButton->setAccessibleName(tr("Add a radio"));
    addButton->setToolTip(tr("Add a radio"));
    deleteButton->setAccessibleName(tr("Delete the selected radios"));
    deleteButton->setToolTip(tr("Delete the selected radios (Delete)"));
    // Stays hidden until showDeleteButton runs when a radio column opens.
    deleteButton->hide();
    bottomLayout->addLayout(buttonRow);
    mainLayout->addWidget(bottom, 1);
}

// Every value other than ACTIVE maps to the PASSIVE widgets, here and in the two helpers below.
DraggableList *Library::list(DraggableListType type) const
{
    return type == DraggableListType::ACTIVE ? activeList : passiveList;
}

QVBoxLayout *Library::layoutFor(DeviceState state) const
{
    return state == DeviceState::ACTIVE ? activeListLayout : passiveListLayout;
}

AutoResizingScrollArea *Library::scrollAreaFor(DeviceState state) const
{
    return state == DeviceState::ACTIVE ? activeScrollArea : passiveScrollArea;
}

// ---- rows ----

void Library::addDevice(const QString &host, const RadioInfoResult &infoRes)
{
    // On failure the host is logged as "(error)" and no row is made.
    qCDebug(lcUiTrc) << "Host:" << (infoRes ? host : QStringLiteral("(error)"));
    if (!infoRes) {
        qCWarning(lcUi).noquote() << errorText(infoRes.error());
        return;
    }
    // A second add for a known host is ignored and the first row is kept.
    if (items.contains(host)) {
        qCWarning(lcUi) << "Library already contains device with host: " << host;
        return;
    }
    const RadioInfo *info = *infoRes;
    // The label falls back to the host when the radio has no name.
    auto *row = new DraggableListItem(info->name.value_or(info->host), host, info->state, info->requestsInProgress,
                                      info->iconPath.value_or(defaultIconPath), this);
    connect(row, &DraggableListItem::clicked, this, &Library::deviceSelected);
    connect(row, &DraggableListItem::selectionToggled, this, &Library::refreshSelected);
    connect(row, &DraggableListItem::activated, this, &Library::openRow);
    connect(row, &DraggableListItem::contextMenuRequested, this, &Library::showRowMenu);
    items.insert(host, row);
    appendRow(layoutFor(info->state), row);
    // A row added while a filter is set stays hidden if the filter excludes it.
    row->setVisible(matchesFilter(row));
    scrollAreaFor(info->state)->updateGeometry();
    rowsChanged();
}

void Library::removeDevice(const QString &host, const VoidResult &res)
{
    qCDebug(lcUiTrc) << "Host:" << host;
    if (!res) {
        qCWarning(lcUi).noquote() << errorText(res.error());
        return;
    }
    // take removes the entry from items, so later signals for this host find no row.
    DraggableListItem *row = items.take(host);
    if (!row) {
        qCWarning(lcUi) << "Library does not contain device with host: " << host;
        return;
    }
    AutoResizingScrollArea *area = scrollAreaFor(row->getState());
    // Deleted from the keyboard: the focus stays in the list, on the row that took its place.
    QWidget *successor = nullptr;
    // The successor is the next visible row, else the previous one. Rows [a, b, c], deleting c: at
    // 2, value(3) is null, so b gets the focus. For an only row, both are null and the focus goes
    // to the add button.
    if (row->hasFocus()) {
        DraggableList *owner = list(row->getState() == DeviceState::ACTIVE ? DraggableListType::ACTIVE
                                                                           : DraggableListType::PASSIVE);
        const QList<QWidget *> rows = owner->visibleRows();
        const qsizetype at = rows.indexOf(row);
        successor = rows.value(at + 1, rows.value(at - 1));
        row->clearFocus();
        if (successor)
            owner->focusRow(successor);
        else
            addButton->setFocus(Qt::OtherFocusReason);
    }
    // Deleting the widget takes it out of its layout, and the geometry update lets the area
    // shrink.
    delete row;
    area->updateGeometry();
    rowsChanged();
}

void Library::requestStarted(const QString &hostName, RequestType requestType)
{
    qCDebug(lcUiTrc) << "Host: " << hostName << " | Type: " << requestTypeToString(requestType);
    DraggableListItem *row = items.value(hostName);
    if (!row) {
        qCWarning(lcUi) << "Device buttons does not contain the host: " << hostName;
        return;
    }
    // The row records a new IN_PROGRESS entry for this request type, stamped with the current
    // time.
    emit row->addRequest(requestType, RequestData{QDateTime::currentDateTime(), Status::IN_PROGRESS, {}});
}

void Library::radioInfoUpdated(const QString &host, RequestType type, const QVariantResult &update)
{
    qCDebug(lcUiTrc) << "Host: " << host << " | Type: " << requestTypeToString(type) << " | "
                     << (update ? " SUCCESS" : " FAILURE");
    DraggableListItem *row = items.value(host);
    if (!row) {
        qCWarning(lcUi) << "Device buttons does not contain the host: " << host;
        return;
    }
    // The row sees every update, failed or not, before the handling by type below.
    row->updateReceived(type, update);
    if (!update) {
        qCWarning(lcUi).noquote() << errorText(update.error());
        return;
    }
    switch (type) {
    // A change of base radio alters the flag that the multi-radio column receives, so that column
    // is reopened when more than one radio is selected.
    case RequestType::BASE_DEVICE_SET:
        if (getAllSelected().size() > 1)
            refreshSelected();
        break;
    case RequestType::NAME_SET:
        // After a rename the filter may now show or hide the row.
        if (const auto name = updatePayload<RequestType::NAME_SET>(*update)) {
            row->setName(*name);
            row->setVisible(matchesFilter(row));
            rowsChanged();
        }
        break;
    case RequestType::CONNECTION:
        // Only a successful connection triggers a full info refresh for that host.
        if (updatePayload<RequestType::CONNECTION>(*update) == Status::SUCCESS)
            service->refreshAllRadioInfo(host, false);
        break;
    default:
        break;
    }
}

// ---- selection ----

QList<DraggableListItem *> Library::getAllSelected() const
{
    // Hidden rows count too: a filtered-out row stays selected.
    QList<DraggableListItem *> selected;
    for (DraggableListItem *row : items)
        if (row->isSelected())
            selected.append(row);
    return selected;
}

QStringList Library::selectedHosts() const
{
    QStringList hosts;
    for (auto it = items.cbegin(); it != items.cend(); ++it)
        if (it.value()->isSelected())
            hosts.append(it.key());
    return hosts;
}

void Library::deviceSelected(const QString &host)
{
    qCDebug(lcUiTrc) << "Host:" << host;
    // With checked false and this host as the exception, every other row is deselected and this
    // one is selected.
    setAllCheckStatus(false, host);
    emit openSingleDeviceColumn(host);
    selectAllCheckBox->setChecked(false);
}

void Library::setAllCheckStatus(bool checked, const QString &exceptionByHost)
{
    // With no exception, every row is set to checked and the checkbox is cleared.
    for (auto it = items.cbegin(); it != items.cend(); ++it)
        it.value()->setSelected(it.key() == exceptionByHost ? !checked : checked);
    if (exceptionByHost.isEmpty())
        selectAllCheckBox->setChecked(false);
}

void Library::refreshSelected()
{
    const QList<DraggableListItem *> selected = getAllSelected();
    // Counts ACTIVE rows, hidden ones included.
    qsizetype activeCount = 0;
    for (const DraggableListItem *row : std::as_const(items))
        activeCount += row->getState() == DeviceState::ACTIVE ? 1 : 0;
    qCDebug(lcUiTrc) << "Active devices count: " << activeCount;

    // Checked only when the selection is exactly the ACTIVE rows: an empty library, or a PASSIVE row
    // standing in for an unselected ACTIVE one, must not show "all selected".
    const bool onlyActiveSelected = std::ranges::all_of(
        selected, [](const DraggableListItem *row) { return row->getState() == DeviceState::ACTIVE; });
    // Example: three ACTIVE rows, all three selected, gives checked. Two ACTIVE rows plus one
    // PASSIVE row selected also makes three, but the all_of test fails, so the box stays
    // unchecked.
    selectAllCheckBox->setChecked(activeCount > 0 && activeCount == selected.size() && onlyActiveSelected);

    // The count picks the column: none closes it, one opens the single view, more open the multi
    // view with the frequencies the radios share and whether a base radio exists.
    if (selected.isEmpty()) {
        emit closeCurrentColumn();
    } else if (selected.size() == 1) {
        emit openSingleDeviceColumn(selected.first()->getHost());
    } else {
        const SupportedFrequenciesVec common = getInCommonSelectedSupportedFrequencies();
        const bool hasBase = service->radioManager()->getBaseRadio().has_value();
        emit openMultiDeviceColumn(common, hasBase);
    }
}

void Library::unselectAll()
{
    for (DraggableListItem *row : std::as_const(items))
        row->setSelected(false);
    refreshSelected();
}

void Library::onSelectAllPressed()
{
    // With no ACTIVE rows at all, this stays true, so the click below deselects everything.
    bool allActiveSelected = true;
    for (const DraggableListItem *row : std::as_const(items))
        if (row->getState() == DeviceState::ACTIVE && !row->isSelected()) {
            allActiveSelected = false;
            break;
        }
    for (DraggableListItem *row : std::as_const(items))
        row->setSelected(!allActiveSelected && row->getState() == DeviceState::ACTIVE);
    refreshSelected();
}

std::vector<Velkor::SupportedFrequencies> Library::getInCommonSelectedSupportedFrequencies() const
{
    const QStringList hosts = selectedHosts();
    // Fewer than two selected hosts returns empty without asking the manager.
    if (hosts.size() < 2)
        return {};
    std::vector<const RadioInfo *> radios;
    for (const QString &host : hosts) {
        const RadioInfoResult info = service->radioManager()->getRadioInfo(host);
        // A host the manager cannot resolve is left out, and the intersection is taken over the
        // rest.
        if (!info) {
            qCWarning(lcUi) << "Host" << host << "unavailable, excluding from frequency intersection";
            continue;
        }
        radios.push_back(*info);
    }
    return FrequencyRules::inCommon(radios);
}

// ---- drag and drop ----

void Library::onItemDropped(const QString &host, DraggableListType targetType)
{
    qCDebug(lcUiTrc) << "Moving device" << host << "to" << draggableListTypeToString(targetType);
    DraggableListItem *row = items.value(host);
    if (!row) {
        qCWarning(lcUi) << "Unknown device host:" << host;
        return;
    }
    const DeviceState target = targetType == DraggableListType::ACTIVE ? DeviceState::ACTIVE : DeviceState::PASSIVE;
    // The source is simply the other list; the row's current state is checked below.
    const DeviceState source = target == DeviceState::ACTIVE ? DeviceState::PASSIVE : DeviceState::ACTIVE;
    // Dropping on PASSIVE deselects the row even when it was already PASSIVE, since this runs
    // before the same-state return.
    if (target == DeviceState::PASSIVE)
        row->setSelected(false);
    if (row->getState() == target) {
        qCDebug(lcUiTrc) << "Item already in target layout";
        return;
    }
    const bool hadFocus = row->hasFocus();
    // The row is moved first, then its state is set on the row and sent to the service.
    layoutFor(source)->removeWidget(row);
    appendRow(layoutFor(target), row);
    row->setVisible(matchesFilter(row));
    row->setState(target);
    service->setState(host, target);
    activeScrollArea->updateGeometry();
    passiveScrollArea->updateGeometry();
    rowsChanged();
    // Moved from the keyboard: the focus goes along.
    if (hadFocus)
        list(targetType)->focusRow(row);
    // The move can change the checkbox and the column, since both depend on ACTIVE rows.
    refreshSelected();

    if (target != DeviceState::ACTIVE)
        return;
    // A radio with no worker gets a new connection. Otherwise its connection, supported
    // frequencies and full info are refreshed.
    if (!service->radioManager()->hasWorker(host)) {
        service->establishConnection(host);
    } else {
        service->refreshConnection(host);
        service->getSupportedFrequencies(host);
        service->refreshAllRadioInfo(host, true);
    }
}

// ---- delete, rename, icon, association ----

Library::~Library() = default;

void Library::setPrompts(std::unique_ptr<UserPrompts> replacement)
{
    // A null replacement is ignored, so prompts keeps the object it already had.
    if (replacement)
        prompts = std::move(replacement);
}

void Library::deleteSelected()
{
    const QStringList hosts = selectedHosts();
    // After "Select All" one stray click would otherwise empty the library for good.
    if (hosts.size() > 1 &&
        !prompts->confirm(this, QStringLiteral("Delete Radios"),
                          QStringLiteral("Delete %1 radios? Their stored settings and passwords are removed "
                                         "as well. This cannot be undone.")
                              .arg(hosts.size()),
                          QStringLiteral("Delete %1 radios").arg(hosts.size())))
        return;
    qCInfo(lcUi) << "Deleting" << hosts.size() << "device(s)";
    // Each row goes away later, when the service's radioRemoved reaches removeDevice.
    for (const QString &host : hosts)
        emit deleteRadioRequest(host);
    // Removal may finish later; rows on their way out must not reopen a column for themselves.
    for (const QString &host : hosts)
        if (DraggableListItem *row = items.value(host))
            row->setSelected(false);
    hideDeleteButton();
    refreshSelected();
}

void Library::editDeviceName(const QString &value)
{
    const QList<DraggableListItem *> selected = getAllSelected();
    // Acts only with exactly one radio selected; otherwise the call does nothing.
    if (selected.size() != 1)
        return;
    emit editNameRequest(selected.first()->getHost(), value);
}

void Library::editDeviceIcon(const QString &path)
{
    const QList<DraggableListItem *> selected = getAllSelected();
    if (selected.size() != 1)
        return;
    // The row shows the new icon at once, before any reply to the request.
    selected.first()->setIcon(path);
    emit editIconRequest(selected.first()->getHost(), path);
}

void Library::associationClicked(const QString &host)
{
    qCDebug(lcUi) << "Host clicked: " << host;
    Manager *manager = service->radioManager();
    // A host the manager knows is simply opened. An unknown host opens the add column, filled with
    // the username and password of the first selected radio when one can be found.
    if (manager->getRadioInfo(host)) {
        deviceSelected(host);
        return;
    }
    const QStringList selected = selectedHosts();
    if (selected.isEmpty()) {
        emit openAddDeviceColumn(host, {}, {});
        return;
    }
    const RadioInfoResult first = manager->getRadioInfo(selected.first());
    if (!first) {
        qCWarning(lcUi) << "Could not find selected radio to get username and password";
        emit openAddDeviceColumn(host, {}, {});
        return;
    }
    emit openAddDeviceColumn(host, (*first)->username, (*first)->password);
}

// ---- requests for the selected radios ----

void Library::getMcsRequest(int delay)
{
    // This and the request methods below pass straight to the router, which applies them to the
    // hosts selected when it runs.
    requests->getMcs(delay);
}

void Library::getPowerRequest(int delay)
{
    requests->getPower(delay);
}

void Library::getFrequencyRequest(int delay)
{
    requests->getFrequency(delay);
}

void Library::setMcsRequest(const QString &mcs)
{
    requests->setMcs(mcs);
}

void Library::setPowerRequest(const QString &power)
{
    requests->setPower(power);
}

void Library::setFrequencyRequest(const Velkor::Frequency &frequency)
{
    requests->setFrequency(frequency);
}

void Library::fullRadioInfoRefreshRequest()
{
    requests->fullRadioInfoRefresh();
}

void Library::refreshConnectionRequest()
{
    requests->refreshConnection();
}

void Library::hideDeleteButton()
{
    deleteButton->hide();
}

void Library::showDeleteButton()
{
    deleteButton->show();
}

bool Library::matchesFilter(const DraggableListItem *row) const
{
    // The test is a case-insensitive substring match on the name or the host, after trimming. "
    // lab " matches host "LAB-1". The null check covers calls made before buildLayout has created
    // the field.
    const QString text = filterEdit ? filterEdit->text().trimmed() : QString();
    return text.isEmpty() || row->getName().contains(text, Qt::CaseInsensitive) ||
           row->getHost().contains(text, Qt::CaseInsensitive);
}

void Library::setFilter(const QString &text)
{
    // Called from outside, this runs twice: once here and once through textChanged. On the second
    // call the text already matches, so setText is not called again.
    if (filterEdit->text() != text)
        filterEdit->setText(text); // comes back here through textChanged
    for (DraggableListItem *row : std::as_const(items))
        row->setVisible(matchesFilter(row));
    rowsChanged();
}

void Library::rowsChanged()
{
    // Focus policy and empty text depend on which rows are visible, so they are redone after every
    // change.
    activeList->updateFocusPolicy();
    passiveList->updateFocusPolicy();
    // A list the filter empties says so, instead of leaving a blank band.
    const QString noMatch = filterEdit->text().trimmed().isEmpty() ? QString() : tr("No radio here matches the filter.");
    activeList->setEmptyText(noMatch);
    passiveList->setEmptyText(noMatch);
    // Visible PASSIVE rows, clamped to 1..3, times 60: none gives 60 px, five give 180 px.
    const auto shown = passiveList->visibleRows().size();
    passiveScrollArea->setMinimumHeight(static_cast<int>(std::clamp<qsizetype>(shown, 1, passiveRowsKept)) *
                                        rowHeight);
    activeScrollArea->updateGeometry();
    passiveScrollArea->updateGeometry();
}

void Library::openRow(const QString &host)
{
    // Enter and the menu's Open come here; a plain click goes to deviceSelected.
    const QList<DraggableListItem *> selected = getAllSelected();
    // Choosing the open radio again would close its column; Enter only opens.
    if (selected.size() == 1 && selected.first()->getHost() == host)
        return;
    deviceSelected(host);
}

void Library::showRowMenu(const QString &host, const QPoint &globalPos)
{
    DraggableListItem *row = items.value(host);
    if (!row)
        return;
    // The menu deletes itself when closed; popup does not block.
    auto *menu = new QMenu(this);
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->setAccessibleName(tr("Radio %1").arg(row->getName().isEmpty() ? host : row->getName()));
    menu->addAction(tr("Open"), this, [this, host] { openRow(host); });
    const bool active = row->getState() == DeviceState::ACTIVE;
    menu->addAction(active ? tr("Move to PASSIVE") : tr("Move to ACTIVE"), this, [this, host, active] {
        onItemDropped(host, active ? DraggableListType::PASSIVE : DraggableListType::ACTIVE);
    });
    QStringList selection;
    for (const DraggableListItem *selected : getAllSelected())
        selection << selected->getHost();
    // A right-clicked row that is part of the selection snapshots the whole selection. Otherwise
    // only that row is snapshotted: with a and b selected, right-clicking c gives just c.
    const QStringList snapshotOf = selection.contains(host) ? selection : QStringList{host};
    menu->addSeparator();
    menu->addAction(snapshotOf.size() > 1 ? tr("Take snapshot of %1 radios").arg(snapshotOf.size()) : tr("Take snapshot"),
                    this, [this, snapshotOf] { emit snapshotRequested(snapshotOf); });
    menu->addAction(tr("Replace radio\u2026"), this, [this, host] { emit replaceRequested(host); });
    menu->popup(globalPos);
}

bool Library::eventFilter(QObject *watched, QEvent *event)
{
    // Down from the filter field goes to the first row it left in view.
    if (watched == filterEdit && event->type() == QEvent::KeyPress &&
        static_cast<QKeyEvent *>(event)->key() == Qt::Key_Down) {
        // ACTIVE is tried first, and PASSIVE only when ACTIVE shows no rows.
        for (DraggableList *l : {activeList, passiveList})
            if (QWidget *first = l->visibleRows().value(0)) {
                l->focusRow(first, Qt::TabFocusReason);
                return true;
            }
    }
    // Escape in the filter field empties it first; the next Escape closes the column.
    if (watched == filterEdit && !filterEdit->text().isEmpty()) {
        // Accepting the ShortcutOverride keeps the window's Escape shortcut from firing. Only the
        // KeyPress clears the text and is consumed. With text "ab", one Escape clears the field;
        // the next finds it empty, is not intercepted, and closes the column.
        const auto *key = event->type() == QEvent::ShortcutOverride || event->type() == QEvent::KeyPress
                              ? static_cast<QKeyEvent *>(event)
                              : nullptr;
        if (key && key->key() == Qt::Key_Escape && key->modifiers() == Qt::NoModifier) {
            event->accept();
            if (event->type() == QEvent::KeyPress)
                filterEdit->clear();
            return event->type() == QEvent::KeyPress;
        }
    }
    return QWidget::eventFilter(watched, event);
}

void Library::keyPressEvent(QKeyEvent *event)
{
    // Every ACTIVE row is refreshed, including rows the filter hides.
    if (event->key() == Qt::Key_F5) {
        qCDebug(lcUi) << "Debug: refreshing all active devices";
        for (auto it = items.cbegin(); it != items.cend(); ++it)
            if (it.value()->getState() == DeviceState::ACTIVE)
                service->refreshConnection(it.key());
    }
    // Every key is accepted, F5 or not, so none reaches the parent widget.
    event->accept();
}

} // namespace VelkorGUI
