/*
 * Shows one integer setting in a stacked layout that holds a value button and a line edit.
 * Pressing the button swaps in the empty edit, and finishing the edit swaps the button back in a
 * single-radio panel. Send emits the typed text, and the button then shows "---" until a result
 * arrives. resultValueGet stores the value and the time it was received, and arms the age ticker
 * that refreshes the age label. resultValueSet puts the last known value back when the set failed.
 * A multi-radio panel keeps the edit on show and never feeds the request indicator.
 */
#include "ValueConfigComponent.h"

#include <LogCategories.h>
#include <RequestIndicators.h>

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStackedLayout>
#include <QVBoxLayout>

namespace VelkorGUI {

namespace {
// Shown in place of a value when none is known or while a set is outstanding; a multi panel also
// uses it as the edit's placeholder.
const QString noValue = QStringLiteral("---");
}

ValueConfigComponent::ValueConfigComponent(const QString &title, RequestType requestType,
                                           std::optional<TimestampedValue<int>> initial, PanelType type,
                                           QWidget *parent)
    : QWidget(parent), panelType(type), requestType(requestType)
{
    qCDebug(lcUiTrc) << "Constructor";
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);

    auto *titleRow = new QHBoxLayout;
    titleRow->setAlignment(Qt::AlignLeft);
    titleLabel = new QLabel(title);
    timeSinceLabel = new QLabel;
    timeSinceLabel->setObjectName(QStringLiteral("time-since"));
    titleRow->addWidget(titleLabel);
    titleRow->addWidget(timeSinceLabel);
    layout->addLayout(titleRow);

    // Parented at once: the stacked layout shows its current widget, and a widget without a
    // parent would flash up as a window of its own and take the activation from the main window.
    valueButton = new QPushButton(noValue, this);
    valueButton->setObjectName(QStringLiteral("value-config"));
    valueButton->setCursor(Qt::PointingHandCursor);
    valueButton->setToolTip(tr("Click to type a new value"));
    inputEdit = new QLineEdit(this);
    inputEdit->setPlaceholderText(tr("Auto"));
    // Room at the right end for the request indicator, so typed text never runs under it.
    inputEdit->setTextMargins(0, 0, 24, 0);
    // The indicator sits inside the edit at its right end, so it shows while typing.
    auto *inputLayout = new QHBoxLayout(inputEdit);
    inputLayout->setContentsMargins(0, 0, 8, 0);
    requestDisplay = new RequestDisplay;
    inputLayout->addWidget(requestDisplay, 0, Qt::AlignRight | Qt::AlignVCenter);
    valueStack = new QStackedLayout;
    valueStack->addWidget(valueButton);
    valueStack->addWidget(inputEdit);
    valueStack->setCurrentWidget(valueButton);
    layout->addLayout(valueStack);

    sendButton = new QPushButton(QStringLiteral("Send Auto"));
    layout->addWidget(sendButton);

    // The ticker only calls back to refresh the age label; it is armed only once a receive time
    // exists.
    ageTicker = new AgeTicker(this, [this] { updateSinceReceivedLabel(); });

    connect(valueButton, &QPushButton::pressed, this, &ValueConfigComponent::switchToValueInput);
    connect(inputEdit, &QLineEdit::editingFinished, this, &ValueConfigComponent::switchToDisplayValue);
    // The label follows the typed text: empty text sends the automatic value, so the button reads
    // "Send Auto".
    connect(inputEdit, &QLineEdit::textEdited, this, [this](const QString &text) {
        sendButton->setText(text.isEmpty() ? QStringLiteral("Send Auto") : QStringLiteral("Send"));
    });
    connect(sendButton, &QPushButton::pressed, this, &ValueConfigComponent::sendPressed);

    // Several radios have no one current value: the field is for typing only, and "---" is a hint, not a value.
    if (panelType == PanelType::MULTI) {
        inputEdit->setPlaceholderText(noValue);
        valueStack->setCurrentWidget(inputEdit);
    }
    inputEdit->setAccessibleName(tr("%1, new value").arg(title));
    valueButton->setAccessibleName(title);
    sendButton->setAccessibleName(tr("Send %1").arg(title));

    // An initial value without a valid timestamp is shown without an age, and the ticker stays
    // unarmed.
    if (initial) {
        value = initial->value;
        valueButton->setText(QString::number(initial->value));
        if (initial->receivedAt.isValid()) {
            receivedAt = initial->receivedAt;
            timeSinceLabel->setText(getTimeToAsString(*receivedAt));
            ageTicker->arm();
        }
    }
}

void ValueConfigComponent::setDisplayValue(const QString &text)
{
    valueButton->setText(text);
}

// Only a single-radio panel passes request progress to its indicator; a multi panel has the
// indicator but leaves it idle.
void ValueConfigComponent::requestStarted(RequestType type, const RequestData &data)
{
    if (panelType == PanelType::SINGLE)
        requestDisplay->requestStarted(type, data);
}

void ValueConfigComponent::requestResolved(RequestType type, Status status)
{
    if (panelType == PanelType::SINGLE)
        requestDisplay->requestResolved(type, status);
}

// The edit is cleared each time it opens, so a send with nothing typed asks for Auto.
void ValueConfigComponent::switchToValueInput()
{
    valueStack->setCurrentWidget(inputEdit);
    inputEdit->clear();
    inputEdit->setFocus(Qt::OtherFocusReason);
}

// The typed text stays in the edit after it is swapped out, so a send pressed after the edit loses
// focus still carries that text.
void ValueConfigComponent::switchToDisplayValue()
{
    if (panelType == PanelType::MULTI) {
        sendButton->setText(inputEdit->text().isEmpty() ? QStringLiteral("Send Auto") : QStringLiteral("Send"));
        return;
    }
    sendButton->setText(QStringLiteral("Send Auto"));
    valueStack->setCurrentWidget(valueButton);
}

// The signal goes out before the edit is cleared so that it carries the text. A single panel
// starts its own indicator as in progress, stamped now, since its request has only just been asked
// for.
void ValueConfigComponent::sendPressed()
{
    emit requestValueSet(inputEdit->text());
    inputEdit->clear();
    if (panelType != PanelType::MULTI)
        requestDisplay->requestStarted(requestType, RequestData{QDateTime::currentDateTime(), Status::IN_PROGRESS, {}});
    valueButton->setText(noValue);
    switchToDisplayValue();
}

// A failure or a result that is not an int is only logged, and the shown value and its age stay as
// they were. On success the value and the current time are stored, the label is updated at once,
// and the ticker is armed.
void ValueConfigComponent::resultValueGet(const std::expected<QVariant, Velkor::Error> &result)
{
    if (!result) {
        qCWarning(lcUi).noquote() << "Failed to get value: " + QString::fromStdString(result.error().message);
        return;
    }
    if (!result->canConvert<int>()) {
        qCWarning(lcUi).noquote() << "Cannot convert value to int - Panel type: " + panelTypeToString(panelType);
        return;
    }
    value = result->toInt();
    receivedAt = QDateTime::currentDateTime();
    valueButton->setText(QString::number(*value));
    updateSinceReceivedLabel();
    ageTicker->arm();
}

// On failure with an earlier value, that value is put back. Otherwise, after a success or after a
// failure with no value known, the button shows "---".
void ValueConfigComponent::resultValueSet(const std::expected<QVariant, Velkor::Error> &result)
{
    if (!result) {
        qCWarning(lcUi).noquote() << "Failed to set value: " + QString::fromStdString(result.error().message);
        if (value) {
            valueButton->setText(QString::number(*value));
            return;
        }
    }
    valueButton->setText(noValue);
}

void ValueConfigComponent::updateSinceReceivedLabel()
{
    if (receivedAt)
        timeSinceLabel->setText(getTimeToAsString(*receivedAt));
}

// An empty note removes the underline, gives back the arrow cursor and clears the tool tip.
void ValueConfigComponent::setNote(const QString &note)
{
    titleLabel->setStyleSheet(note.isEmpty() ? QStringLiteral("QLabel { text-decoration: none; }")
                                             : QStringLiteral("QLabel { text-decoration: underline; }"));
    titleLabel->setCursor(note.isEmpty() ? Qt::ArrowCursor : Qt::WhatsThisCursor);
    titleLabel->setToolTip(note);
}

} // namespace VelkorGUI
