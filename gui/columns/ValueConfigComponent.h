#pragma once

#include "AgeText.h"
#include "PanelType.h"

#include <RadioTypes.h>

#include <QWidget>

#include <optional>

class QLabel;
class QLineEdit;
class QPushButton;
class QStackedLayout;

namespace VelkorGUI {

class RequestDisplay;

// One integer setting of a radio (MCS or transmit power): its value and age, and a field
// to type a new value and send it, or send nothing to let the radio choose ("Send Auto").
// Typed text goes out as typed: the backend parses it and reports what it cannot use.
class ValueConfigComponent : public QWidget {
    Q_OBJECT

public:
    ValueConfigComponent(const QString &title, RequestType requestType, std::optional<TimestampedValue<int>> initial,
                         PanelType type, QWidget *parent = nullptr);

    void resultValueGet(const std::expected<QVariant, Velkor::Error> &result);
    void resultValueSet(const std::expected<QVariant, Velkor::Error> &result);
    // A non-empty note underlines the title and becomes its tool tip.
    void setNote(const QString &note);

    std::optional<int> currentValue() const { return value; }

signals:
    void requestValueGet(int delay = 0);
    // The empty text asks for the automatic value.
    void requestValueSet(const QString &value);

public slots:
    void setDisplayValue(const QString &value);
    void requestStarted(VelkorGUI::RequestType type, const VelkorGUI::RequestData &data);
    void requestResolved(VelkorGUI::RequestType type, VelkorGUI::Status status);
    void switchToValueInput();
    void switchToDisplayValue();
    void sendPressed();
    void updateSinceReceivedLabel();

private:
    QLabel *titleLabel = nullptr;
    QLabel *timeSinceLabel = nullptr;
    PanelType panelType;
    QStackedLayout *valueStack = nullptr;
    QPushButton *valueButton = nullptr;
    QLineEdit *inputEdit = nullptr;
    RequestDisplay *requestDisplay = nullptr;
    QPushButton *sendButton = nullptr;
    RequestType requestType;
    std::optional<int> value;
    std::optional<QDateTime> receivedAt;
    AgeTicker *ageTicker = nullptr;
};

} // namespace VelkorGUI
