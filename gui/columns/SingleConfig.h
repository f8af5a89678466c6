#pragma once

#include "AssociationsComponent.h"
#include "StackState.h"

#include <FrequencyReadBack.h>
#include <RadioTypes.h>

#include <QMap>
#include <QPointer>
#include <QWidget>

#include <functional>

class QBoxLayout;
class QLabel;
class QPushButton;
class QStackedWidget;
class QSvgWidget;
class QVBoxLayout;

namespace VelkorGUI {

class ConnectionComponent;
class FrequencyComponent;
class InformationComponent;
class PeerKeyNotice;
class ValueConfigComponent;

// The column of one selected radio: connection, refresh, and its sections (settings,
// information, associations, and the link history when the window has one). It routes
// every result update of its radio to the panel showing it and turns the user's actions
// into signals the main window hands to the library.
class SingleConfig : public QWidget {
    Q_OBJECT

public:
    SingleConfig(const RadioInfo *radio, NameResolver resolver, StackState state, QWidget *parent = nullptr);
    ~SingleConfig() override;

    QString host() const { return radioHost; }
    // Adds the History section with this page (the column owns it); without one there is none.
    void setHistoryPanel(QWidget *panel);
    QWidget *historyPanelWidget() const { return historyPanel; }
    // A panel at the foot of the Settings section (the radio's snapshots); the column owns it.
    void addSettingsPanel(QWidget *panel);
    // Where the history and the alignment view stand: handed out to `side` (the free width
    // beside the column), or back in the column when it is null. The column still owns them.
    void setSideLayout(QBoxLayout *side);
    bool panelsBeside() const { return sideLayout != nullptr; }
    // The running alignment of this radio (the column owns it); null removes the current one.
    void setAlignmentView(QWidget *view);
    QWidget *alignmentViewWidget() const { return alignmentView; }
    // Whether an update of this type reaches a panel.
    bool handles(RequestType type) const { return updateHandlers.contains(type); }
    // How long a frequency change may take on the radio, and how often it is read back meanwhile.
    void setFrequencyReadBack(ReadBackSchedule schedule) { frequencyPoller->setSchedule(schedule); }

signals:
    void closePanel();
    void getMcs(int delay = 0);
    void setMcs(const QString &value);
    void getPower(int delay = 0);
    void setPower(const QString &power);
    void getFrequency(int delay = 0);
    void setFrequency(const Velkor::Frequency &frequency);
    void fullRadioInfoRefresh();
    void deleteRadio();
    void setBaseDevice();
    void editName(const QString &name);
    void editIcon(const QString &path);
    void updateStackState(VelkorGUI::StackState state);
    void associationClicked(const QString &hostClicked);
    // The user asks to trust the key the radio now presents (confirmed by the main window).
    void trustPeerKey();
    // The user asks for the antenna alignment of this radio.
    void alignRequested();

public slots:
    void updateReceived(const QString &host, VelkorGUI::RequestType type, const VelkorGUI::QVariantResult &update);
    void settingsPressed();
    void informationPressed();
    void associationsPressed();
    void historyPressed();

private:
    using Handler = std::function<void(const std::expected<QVariant, Velkor::Error> &)>;

    QWidget *createSettingsContainer(const RadioInfo *radio);
    void insertActiveRequest(RequestType type, const RequestData &data);
    void updateName(const std::expected<QVariant, Velkor::Error> &result);
    void associationsUpdated(const std::expected<QVariant, Velkor::Error> &result);
    void updateBaseDevice(const std::expected<QVariant, Velkor::Error> &result);
    void showSection(QPushButton *button, QWidget *page, StackState state);
    void placePanels();

    QMap<RequestType, Handler> updateHandlers;
    QString radioHost;
    QSvgWidget *headerIcon = nullptr;
    QLabel *headerName = nullptr;
    QPushButton *refreshButton = nullptr;
    QPushButton *settingsButton = nullptr;
    QPushButton *informationButton = nullptr;
    QPushButton *associationsButton = nullptr;
    QPushButton *historyButton = nullptr;
    QPointer<QWidget> historyPanel;
    QPointer<QWidget> alignmentView;
    QBoxLayout *sideLayout = nullptr;
    QVBoxLayout *columnLayout = nullptr;
    QPushButton *alignButton = nullptr;
    int alignmentSlot = 0;
    StackState initialState = StackState::COLLAPSED;
    QStackedWidget *sectionStack = nullptr;
    QWidget *settingsContainer = nullptr;
    InformationComponent *informationComponent = nullptr;
    AssociationsComponent *associationsComponent = nullptr;
    ConnectionComponent *connectionComponent = nullptr;
    PeerKeyNotice *peerKeyNotice = nullptr;
    ValueConfigComponent *mcsComponent = nullptr;
    ValueConfigComponent *powerComponent = nullptr;
    FrequencyComponent *frequencyComponent = nullptr;
    QPushButton *baseDeviceButton = nullptr;
    // The radio switches seconds after it accepted a frequency: read back until it shows.
    FrequencyPoller *frequencyPoller = nullptr;
    std::optional<Velkor::Frequency> requestedFrequency;
};

} // namespace VelkorGUI
