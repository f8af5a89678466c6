/*
 * Builds the add-radio form inside a column frame and turns a valid entry into a new RadioInfo.
 * Each field sits under a caption made by labelledBox, which also makes the field the caption's
 * buddy and gives it a fallback accessible name. The Add button or Return calls addRadioPressed,
 * which checks only the host against the IPv4 pattern, emits the record and then resets every
 * field and the icon through clearInputs. Editing a field clears the red invalid mark on it, or on
 * its frame for the password.
 */
#include "AddDevice.h"

#include "ColumnParts.h"
#include "IconPicker.h"

#include <LogCategories.h>

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QStyle>
#include <QToolButton>
#include <QVBoxLayout>

namespace VelkorGUI {

namespace {

const QString ipv4Pattern =
    QStringLiteral("^((25[0-5]|2[0-4][0-9]|[01]?[0-9][0-9]?)\\.){3}(25[0-5]|2[0-4][0-9]|[01]?[0-9][0-9]?)$");

// Stacks a caption above the control with the given margins; once the caller adds the returned
// layout, both widgets are reparented to the widget that layout ends up in.
QVBoxLayout *labelledBox(const QString &label, QWidget *control, const QMargins &margins)
{
    auto *box = new QVBoxLayout;
    box->setContentsMargins(margins);
    auto *caption = new QLabel(label);
    // The caption is the field's name; a frame around a field passes it on to the field.
    QWidget *field = control->focusProxy() ? control->focusProxy() : control;
    caption->setBuddy(field);
    // A name set beforehand wins, so the icon button keeps "Choose an icon" rather than taking the
    // caption "Icon".
    if (field->accessibleName().isEmpty())
        field->setAccessibleName(label);
    box->addWidget(caption);
    box->addWidget(control);
    return box;
}

} // namespace

void setInvalid(QWidget *widget, bool invalid)
{
    widget->setProperty("invalid", invalid);
    widget->style()->unpolish(widget);
    widget->style()->polish(widget);
}

AddDevice::AddDevice(const QString &host, const QString &username, const QString &password, QWidget *parent)
    : QWidget(parent), selectedIcon(defaultDeviceIconPath())
{
    qCDebug(lcUiTrc) << "Constructor";
    QVBoxLayout *layout = buildColumnFrame(this);

    QWidget *header = makeSectionContainer({15, 0, 0, 0});
    auto *headerLayout = static_cast<QHBoxLayout *>(header->layout());
    headerLayout->addWidget(makeSectionLabel(QStringLiteral("Add Device")), 1);
    QPushButton *closeButton = makeCloseButton();
    headerLayout->addWidget(closeButton, 0, Qt::AlignRight);
    connect(closeButton, &QPushButton::clicked, this, &AddDevice::closePanel);
    layout->addWidget(header);

    nameEdit = new QLineEdit;
    iconButton = new QPushButton;
    iconButton->setObjectName(QStringLiteral("object-library"));
    iconButton->setIconSize(QSize(32, 32));
    iconButton->setCursor(Qt::PointingHandCursor);
    iconButton->setToolTip(tr("Choose an icon"));
    iconButton->setAccessibleName(tr("Choose an icon"));
    auto *nameRow = new QWidget;
    auto *nameRowLayout = new QHBoxLayout(nameRow);
    // The same margins as the rows below, so the fields line up and are evenly spaced.
    nameRowLayout->setContentsMargins(18, 5, 18, 9);
    nameRowLayout->addLayout(labelledBox(QStringLiteral("Name"), nameEdit, {}), 1);
    nameRowLayout->addLayout(labelledBox(QStringLiteral("Icon"), iconButton, {}));
    layout->addWidget(nameRow);

    hostEdit = new QLineEdit(host);
    // The validator lets partial text such as "192.168." through while typing, but
    // hasAcceptableInput stays false until all four octets are present, and validate relies on
    // that.
    hostEdit->setValidator(new QRegularExpressionValidator(QRegularExpression(ipv4Pattern), hostEdit));
    layout->addLayout(labelledBox(QStringLiteral("Host"), hostEdit, {18, 5, 18, 9}));

    usernameEdit = new QLineEdit(username);
    layout->addLayout(labelledBox(QStringLiteral("Username"), usernameEdit, {18, 5, 18, 9}));

    passwordFrame = new QFrame;
    passwordFrame->setObjectName(QStringLiteral("password-field"));
    passwordFrame->setFrameShape(QFrame::StyledPanel);
    auto *passwordLayout = new QHBoxLayout(passwordFrame);
    passwordLayout->setContentsMargins(4, 0, 4, 0);
    passwordLayout->setSpacing(0);
    passwordEdit = new QLineEdit(password);
    passwordEdit->setFrame(false);
    passwordEdit->setEchoMode(QLineEdit::Password);
    // The frame draws the field's border, so the edit inside it has neither a border nor a
    // background of its own.
    passwordEdit->setStyleSheet(QStringLiteral("QLineEdit { background: transparent; border: none; }"));
    passwordToggle = new QToolButton;
    passwordToggle->setCheckable(true);
    passwordToggle->setCursor(Qt::PointingHandCursor);
    passwordToggle->setStyleSheet(QString());
    passwordToggle->setIcon(QIcon(QStringLiteral(":/resources/icons/EyeClosed_WT.svg")));
    passwordToggle->setIconSize(QSize(30, 30));
    passwordToggle->setToolTip(tr("Show password"));
    passwordToggle->setAccessibleName(tr("Show password"));
    // Must come before the labelledBox call below, which reads the focus proxy to give the
    // caption's buddy and accessible name to the edit rather than the frame.
    passwordFrame->setFocusProxy(passwordEdit);
    passwordLayout->addWidget(passwordEdit);
    passwordLayout->addWidget(passwordToggle, 0, Qt::AlignVCenter);
    layout->addLayout(labelledBox(QStringLiteral("Password"), passwordFrame, {18, 5, 18, 9}));

    addButton = new QPushButton(QStringLiteral("Add"));
    addButton->setIcon(QIcon(QStringLiteral(":/resources/icons/Add_BL.svg")));
    addButton->setIconSize(QSize(32, 32));
    auto *addRow = new QHBoxLayout;
    addRow->setContentsMargins(18, 5, 18, 14);
    addRow->addWidget(addButton);
    layout->addLayout(addRow);

    // Shows the default icon set in the initializer list on the button; this can only run once
    // iconButton exists.
    setSelectedIcon(selectedIcon);

    // The edit itself is the connection's context, so each connection ends with its own field.
    for (QLineEdit *edit : {nameEdit, hostEdit, usernameEdit})
        connect(edit, &QLineEdit::textChanged, edit, [edit] { setInvalid(edit, false); });
    // The password's mark goes on the frame, because the frame draws the border around both the
    // edit and the toggle.
    connect(passwordEdit, &QLineEdit::textChanged, passwordFrame, [this] { setInvalid(passwordFrame, false); });
    // Checked shows the password as plain text with the open-eye icon; unchecked masks it again.
    connect(passwordToggle, &QToolButton::toggled, this, [this](bool checked) {
        passwordEdit->setEchoMode(checked ? QLineEdit::Normal : QLineEdit::Password);
        passwordToggle->setIcon(QIcon(checked ? QStringLiteral(":/resources/icons/EyeOpen_WT.svg")
                                              : QStringLiteral(":/resources/icons/EyeClosed_WT.svg")));
        passwordToggle->setToolTip(checked ? tr("Hide password") : tr("Show password"));
    });
    connect(iconButton, &QPushButton::clicked, this,
            [this] { openIconPicker(this, iconButton, [this](const QString &path) { setSelectedIcon(path); }); });
    connect(addButton, &QPushButton::clicked, this, &AddDevice::addRadioPressed);
    // Return in any field adds, as the button would.
    for (QLineEdit *edit : {nameEdit, hostEdit, usernameEdit, passwordEdit})
        connect(edit, &QLineEdit::returnPressed, this, &AddDevice::addRadioPressed);
}

bool AddDevice::validate()
{
    // Only the host is checked, and name, username and password may be empty; for "10.0.0" the
    // host gets the red mark and nothing is emitted.
    if (hostEdit->hasAcceptableInput())
        return true;
    setInvalid(hostEdit, true);
    return false;
}

void AddDevice::addRadioPressed()
{
    if (!validate())
        return;
    // Handed over as a raw pointer through addRadio; this form never deletes it.
    auto *radio = new RadioInfo;
    radio->name = nameEdit->text();
    radio->iconPath = selectedIcon;
    radio->host = hostEdit->text();
    radio->username = usernameEdit->text();
    radio->password = passwordEdit->text();
    radio->state = DeviceState::ACTIVE;
    radio->loadedFromSettings = false;
    radio->isBase = false;
    // The receiver owns the record from here on and may already have deleted it.
    const QString host = radio->host;
    emit addRadio(radio);
    qCInfo(lcUi).noquote() << "Device creation request sent - " + host;
    clearInputs();
}

void AddDevice::clearInputs()
{
    nameEdit->clear();
    hostEdit->clear();
    usernameEdit->clear();
    passwordEdit->clear();
    // The icon returns to the default too, so the next radio does not inherit this one's choice.
    setSelectedIcon(defaultDeviceIconPath());
}

void AddDevice::setSelectedIcon(const QString &path)
{
    // Kept as a path so addRadioPressed can copy it into the record; the button only displays it.
    selectedIcon = path;
    iconButton->setIcon(QIcon(path));
}

} // namespace VelkorGUI
