/*
 * Shows a radio's editable name and icon above a read-only form of facts: host, MAC, model,
 * system, kernel and type. The constructor fills the name, icon and host from the RadioInfo and
 * puts a dash placeholder in the other facts until firmware or wireless info is known. The two
 * result handlers later overwrite those facts through the same populate methods. User edits leave
 * as nameEdited and iconEdited. editName sets the text without emitting nameEdited, because
 * QLineEdit::textEdited fires only for user input.
 */
#include "InformationComponent.h"

#include "ColumnParts.h"
#include "IconPicker.h"

#include <LogCategories.h>
#include <UpdatePayload.h>

#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace VelkorGUI {

namespace {

QLabel *formLabel(const QString &text, const char *objectName)
{
    auto *label = new QLabel(text);
    label->setObjectName(QLatin1String(objectName));
    // Facts come from the radio; never let one be read as markup.
    label->setTextFormat(Qt::PlainText);
    return label;
}

// Shown for facts not yet received from the radio.
const QString unknownFact = QStringLiteral("\u2014");

} // namespace

// radio is dereferenced without a check, so it must not be null; it is read only during
// construction.
InformationComponent::InformationComponent(const RadioInfo *radio, QWidget *parent) : QWidget(parent)
{
    qCDebug(lcUiTrc) << "Constructor";
    auto *layout = new QVBoxLayout(this);
    layout->setSpacing(0);
    layout->setContentsMargins(20, 10, 20, 10);

    auto *row = new QHBoxLayout;
    row->setSpacing(10);
    row->setContentsMargins(0, 0, 0, 0);
    auto *nameColumn = new QVBoxLayout;
    nameColumn->setSpacing(4);
    nameColumn->setContentsMargins(0, 0, 0, 0);
    nameColumn->addWidget(formLabel(QStringLiteral("Name"), "form-key"));
    // A radio with no name starts with an empty field, so the placeholder text shows.
    nameEdit = new QLineEdit(radio->name.value_or(QString()));
    nameEdit->setPlaceholderText(QStringLiteral("Device name\u2026"));
    nameColumn->addWidget(nameEdit);
    auto *iconColumn = new QVBoxLayout;
    iconColumn->setSpacing(4);
    iconColumn->setContentsMargins(0, 0, 0, 0);
    iconColumn->addWidget(formLabel(QStringLiteral("Icon"), "form-key"));
    iconButton = new QPushButton;
    // A radio with no icon shows defaultDeviceIconPath.
    iconButton->setIcon(QIcon(radio->iconPath.value_or(defaultDeviceIconPath())));
    iconButton->setIconSize(QSize(32, 32));
    iconButton->setFixedSize(52, 52);
    iconButton->setObjectName(QStringLiteral("object-library"));
    iconButton->setCursor(Qt::PointingHandCursor);
    iconButton->setToolTip(tr("Choose an icon"));
    iconButton->setAccessibleName(tr("Choose an icon"));
    nameEdit->setAccessibleName(tr("Name"));
    iconColumn->addWidget(iconButton);
    row->addLayout(nameColumn, 1);
    row->addLayout(iconColumn, 0);
    layout->addLayout(row);

    layout->addSpacing(16);
    layout->addWidget(makeSeparator(1));
    layout->addSpacing(16);

    auto *form = new QFormLayout;
    form->setVerticalSpacing(10);
    // Without a gap the widest key ("System") runs into its value.
    form->setHorizontalSpacing(16);
    form->setContentsMargins(0, 0, 0, 0);
    form->setLabelAlignment(Qt::AlignLeft);
    form->setFormAlignment(Qt::AlignLeft | Qt::AlignTop);
    // Values can be selected with the mouse for copying but not edited. The returned label is kept
    // so that later results can change its text.
    auto addRow = [form](const QString &key, const QString &value) {
        QLabel *valueLabel = formLabel(value, "form-value");
        valueLabel->setTextInteractionFlags(Qt::TextSelectableByMouse);
        form->addRow(formLabel(key, "form-key"), valueLabel);
        return valueLabel;
    };
    hostValue = addRow(QStringLiteral("Host"), radio->host);
    macValue = addRow(QStringLiteral("MAC"), unknownFact);
    modelValue = addRow(QStringLiteral("Model"), unknownFact);
    systemValue = addRow(QStringLiteral("System"), unknownFact);
    kernelValue = addRow(QStringLiteral("Kernel"), unknownFact);
    typeValue = addRow(QStringLiteral("Type"), unknownFact);
    layout->addLayout(form);
    layout->addStretch();

    // Facts already known at construction are shown at once; the rest keep the placeholder until a
    // result handler fills them.
    if (radio->firmware)
        populateFirmwareLabels(*radio->firmware);
    if (radio->wirelessInfo)
        populateWirelessInfoLabels(*radio->wirelessInfo);

    // Connected to textEdited, not textChanged, so neither editName nor the initial text emits
    // nameEdited.
    connect(nameEdit, &QLineEdit::textEdited, this, &InformationComponent::nameEdited);
    connect(iconButton, &QPushButton::clicked, this, [this] {
        // Each press opens a new picker. The button's icon changes only when a path is picked, and
        // closing the picker without a pick changes nothing.
        openIconPicker(this, iconButton, [this](const QString &path) {
            iconButton->setIcon(QIcon(path));
            emit iconEdited(path);
        });
    });
}

void InformationComponent::editName(const QString &value)
{
    nameEdit->setText(value);
}

void InformationComponent::populateFirmwareLabels(const Velkor::Firmware &firmware)
{
    // Kernel, model and system come from the firmware, and MAC and type from the wireless info.
    // Host does not change after construction.
    kernelValue->setText(QString::fromStdString(firmware.kernel));
    modelValue->setText(QString::fromStdString(firmware.model));
    systemValue->setText(QString::fromStdString(firmware.system));
}

void InformationComponent::populateWirelessInfoLabels(const Velkor::WirelessInfo &info)
{
    macValue->setText(QString::fromStdString(info.addr));
    typeValue->setText(QString::fromStdString(info.type));
}

void InformationComponent::resultFirmwareGet(const std::expected<QVariant, Velkor::Error> &result)
{
    qCDebug(lcUiTrc) << "- Success:" << result.has_value();
    if (!result) {
        qCWarning(lcUi).noquote() << "Failed to update firmware information: " +
                                         QString::fromStdString(result.error().message);
        return;
    }
    // A payload that is not firmware is dropped without a log, and the labels stay as they were.
    if (const auto firmware = updatePayload<RequestType::FIRMWARE_GET>(*result))
        populateFirmwareLabels(*firmware);
}

void InformationComponent::resultWirelessInfoGet(const std::expected<QVariant, Velkor::Error> &result)
{
    qCDebug(lcUiTrc) << "- Success:" << result.has_value();
    if (!result) {
        qCWarning(lcUi).noquote() << "Failed to update wireless information: " +
                                         QString::fromStdString(result.error().message);
        return;
    }
    if (const auto info = updatePayload<RequestType::WIRELESS_SETTINGS_GET>(*result))
        populateWirelessInfoLabels(*info);
}

QString InformationComponent::nameText() const
{
    return nameEdit->text();
}

QString InformationComponent::fact(const QString &key) const
{
    // Keys must match the form's key texts exactly; an unknown key finds no label and returns an
    // empty string.
    const QMap<QString, QLabel *> labels{{"Host", hostValue},     {"MAC", macValue},       {"Model", modelValue},
                                         {"System", systemValue}, {"Kernel", kernelValue}, {"Type", typeValue}};
    const QLabel *label = labels.value(key);
    return label ? label->text() : QString();
}

} // namespace VelkorGUI
