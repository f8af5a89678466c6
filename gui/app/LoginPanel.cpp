/*
 * Builds the sign-in screen as a card holding a QStackedWidget, with the sign-in form at index 0
 * and the registration form at index 1, and forwards requests to an AuthManager it owns. Pressing
 * either submit button disables both until AuthManager answers through onLoginResult or
 * onRegisterResult. Those slots re-enable the buttons, then either raise an error toast or clear
 * the fields and move on. reset() empties every field, masks typed passwords again and returns to
 * index 0.
 */
#include "LoginPanel.h"

#include <LogCategories.h>

#include <QFrame>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStackedWidget>
#include <QToolButton>
#include <QVBoxLayout>

namespace VelkorGUI {

namespace {

// Resource paths for the eye toggle: closed while the password is masked, open while it is shown.
const char *const kEyeClosedIcon = ":/resources/icons/EyeClosed_WT.svg";
const char *const kEyeOpenIcon = ":/resources/icons/EyeOpen_WT.svg";

// Each form's column of widgets has no margins, so the card's own margins set the padding.
QVBoxLayout *formLayout(QWidget *form)
{
    auto *layout = new QVBoxLayout(form);
    layout->setSpacing(8);
    layout->setContentsMargins(0, 0, 0, 0);
    return layout;
}

QLabel *formTitle(const QString &text)
{
    auto *title = new QLabel(text);
    title->setObjectName(QStringLiteral("login-form-title"));
    title->setAlignment(Qt::AlignCenter);
    return title;
}

QLineEdit *input(const QString &placeholder)
{
    auto *edit = new QLineEdit;
    edit->setPlaceholderText(placeholder);
    return edit;
}

QPushButton *switchButton(const QString &text)
{
    auto *button = new QPushButton(text);
    button->setObjectName(QStringLiteral("login-switch-btn"));
    button->setFlat(true);
    button->setCursor(Qt::PointingHandCursor);
    return button;
}

} // namespace

LoginPanel::LoginPanel(QWidget *parent) : QWidget(parent)
{
    qCDebug(lcUiTrc) << "Constructor";
    // AuthManager is parented to the panel and so is deleted with it; its two result signals drive
    // the slots below.
    auth = new AuthManager(this);
    connect(auth, &AuthManager::loginResult, this, &LoginPanel::onLoginResult);
    connect(auth, &AuthManager::registerResult, this, &LoginPanel::onRegisterResult);

    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    // WA_StyledBackground lets a plain QWidget paint the background its style sheet gives it.
    auto *background = new QWidget;
    background->setObjectName(QStringLiteral("main-app"));
    background->setAttribute(Qt::WA_StyledBackground);
    outer->addWidget(background);

    auto *centring = new QVBoxLayout(background);
    centring->setContentsMargins(0, 0, 0, 0);
    centring->setAlignment(Qt::AlignCenter);

    auto *card = new QWidget;
    card->setObjectName(QStringLiteral("login-card"));
    card->setAttribute(Qt::WA_StyledBackground);
    // A fixed 360 px width keeps both forms equally wide when the stack switches pages.
    card->setFixedWidth(360);
    auto *cardLayout = new QVBoxLayout(card);
    cardLayout->setSpacing(12);
    cardLayout->setContentsMargins(24, 28, 24, 28);

    formStack = new QStackedWidget;
    // Page order matters: showForm(0) shows the sign-in form and showForm(1) the registration
    // form.
    formStack->addWidget(buildLoginForm());
    formStack->addWidget(buildRegisterForm());
    cardLayout->addWidget(formStack);
    centring->addWidget(card, 0, Qt::AlignCenter);
    // Applies the size policies at once, so the card first sizes itself to the sign-in form.
    showForm(0);
}

QWidget *LoginPanel::buildPasswordRow(QLineEdit *passwordEdit, const QLineEdit *heightOf)
{
    // The row takes its height from an ordinary line edit, so the framed field lines up with the
    // inputs above it.
    const int height = heightOf->sizeHint().height();

    auto *field = new QFrame;
    field->setObjectName(QStringLiteral("auth-password-field"));
    field->setFrameShape(QFrame::StyledPanel);
    field->setFixedHeight(height);
    auto *row = new QHBoxLayout(field);
    row->setContentsMargins(4, 0, 4, 0);
    row->setSpacing(0);

    // The outer frame draws the border, so the inner edit is made frameless and transparent.
    passwordEdit->setFrame(false);
    passwordEdit->setEchoMode(QLineEdit::Password);
    passwordEdit->setStyleSheet(QStringLiteral("QLineEdit { background: transparent; border: none; }"));
    row->addWidget(passwordEdit);

    auto *eye = new QToolButton;
    eye->setCheckable(true);
    eye->setIcon(QIcon(QString::fromLatin1(kEyeClosedIcon)));
    eye->setCursor(Qt::PointingHandCursor);
    eye->setStyleSheet(QString());
    eye->setSizePolicy(QSizePolicy::Fixed, eye->sizePolicy().verticalPolicy());
    // The icon is 8 px shorter than the field, e.g. 22 px in a 30 px row.
    eye->setIconSize(QSize(height - 8, height - 8));
    row->addWidget(eye, 0, Qt::AlignVCenter);
    // Connected with passwordEdit as context, so the connection ends if the edit is destroyed; a
    // checked eye shows the text in clear.
    connect(eye, &QToolButton::toggled, passwordEdit, [eye, passwordEdit](bool shown) {
        passwordEdit->setEchoMode(shown ? QLineEdit::Normal : QLineEdit::Password);
        eye->setIcon(QIcon(QString::fromLatin1(shown ? kEyeOpenIcon : kEyeClosedIcon)));
    });
    return field;
}

QWidget *LoginPanel::buildLoginForm()
{
    auto *form = new QWidget;
    QVBoxLayout *layout = formLayout(form);
    layout->addWidget(formTitle(QStringLiteral("Login")));

    loginEmailEdit = input(QStringLiteral("Email"));
    layout->addWidget(loginEmailEdit);
    loginPasswordEdit = input(QStringLiteral("Password"));
    layout->addWidget(buildPasswordRow(loginPasswordEdit, loginEmailEdit));

    signInButton = new QPushButton(QStringLiteral("Sign in"));
    layout->addWidget(signInButton);
    // Both buttons are disabled, so no second request can go out while one is pending.
    connect(signInButton, &QPushButton::clicked, this, [this] {
        setButtonsEnabled(false);
        auth->login(loginEmailEdit->text(), loginPasswordEdit->text());
    });

    QPushButton *toRegister = switchButton(QStringLiteral("Don't have an account? Register"));
    layout->addWidget(toRegister);
    connect(toRegister, &QPushButton::clicked, this, [this] { showForm(1); });
    return form;
}

QWidget *LoginPanel::buildRegisterForm()
{
    auto *form = new QWidget;
    QVBoxLayout *layout = formLayout(form);
    layout->addWidget(formTitle(QStringLiteral("Create account")));

    registerUsernameEdit = input(QStringLiteral("Username"));
    layout->addWidget(registerUsernameEdit);
    registerEmailEdit = input(QStringLiteral("Email"));
    layout->addWidget(registerEmailEdit);
    registerPasswordEdit = input(QStringLiteral("Password"));
    layout->addWidget(buildPasswordRow(registerPasswordEdit, registerEmailEdit));

    registerButton = new QPushButton(QStringLiteral("Register"));
    layout->addWidget(registerButton);
    connect(registerButton, &QPushButton::clicked, this, [this] {
        setButtonsEnabled(false);
        auth->registerUser(registerUsernameEdit->text(), registerEmailEdit->text(), registerPasswordEdit->text());
    });

    QPushButton *toSignIn = switchButton(QStringLiteral("Already have an account? Sign in"));
    layout->addWidget(toSignIn);
    connect(toSignIn, &QPushButton::clicked, this, [this] { showForm(0); });
    return form;
}

void LoginPanel::showForm(int index)
{
    // A stacked widget is as tall as its tallest page; ignoring the hidden page's size
    // lets the card hug the form on show instead of leaving a gap under the shorter one.
    for (int i = 0; i < formStack->count(); ++i)
        formStack->widget(i)->setSizePolicy(QSizePolicy::Preferred,
                                            i == index ? QSizePolicy::Preferred : QSizePolicy::Ignored);
    formStack->setCurrentIndex(index);
}

void LoginPanel::onLoginResult(const UserResult &result)
{
    // The buttons come back whatever the outcome, so a failed attempt leaves the form usable for
    // another try.
    setButtonsEnabled(true);
    if (!result) {
        // On failure the fields keep their text, so the user can correct it.
        emit toastRequested(errorMessage(result.error()), ToastType::Error);
        return;
    }
    // The sign-in fields are cleared only on success, before loginSuccess is emitted.
    loginEmailEdit->clear();
    loginPasswordEdit->clear();
    handleAuthSuccess(*result);
}

void LoginPanel::onRegisterResult(const VoidResult &result)
{
    setButtonsEnabled(true);
    if (!result) {
        emit toastRequested(errorMessage(result.error()), ToastType::Error);
        return;
    }
    // Email and password are cleared while the username stays, and the panel goes back to the
    // sign-in form.
    registerEmailEdit->clear();
    registerPasswordEdit->clear();
    showForm(0);
    emit toastRequested(
        QStringLiteral("Registration successful! Please check your email to verify your account before signing in."),
        ToastType::Success);
}

void LoginPanel::handleAuthSuccess(const UserData &user)
{
    emit loginSuccess(user);
}

void LoginPanel::setButtonsEnabled(bool enabled)
{
    signInButton->setEnabled(enabled);
    registerButton->setEnabled(enabled);
}

void LoginPanel::reset()
{
    // Every field in both forms is cleared. Then each eye button that is still checked emits
    // toggled when unchecked, and its handler masks the field and restores the closed icon.
    for (QLineEdit *edit :
         {loginEmailEdit, loginPasswordEdit, registerUsernameEdit, registerEmailEdit, registerPasswordEdit})
        edit->clear();
    // The next person at this desk should not find a password field left in clear text.
    for (QToolButton *eye : findChildren<QToolButton *>())
        eye->setChecked(false);
    showForm(0);
}

} // namespace VelkorGUI
