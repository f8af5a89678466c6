#pragma once

#include "AuthManager.h"
#include "ToastType.h"

#include <QWidget>

class QLineEdit;
class QPushButton;
class QStackedWidget;

namespace VelkorGUI {

// The sign-in screen: a centred card with the sign-in form and the registration form.
class LoginPanel : public QWidget {
    Q_OBJECT

public:
    explicit LoginPanel(QWidget *parent = nullptr);

    // Back to an empty sign-in form, as after signing out.
    void reset();

signals:
    void loginSuccess(VelkorGUI::UserData user);
    void toastRequested(const QString &message, VelkorGUI::ToastType type);

private slots:
    void onLoginResult(const VelkorGUI::UserResult &result);
    void onRegisterResult(const VelkorGUI::VoidResult &result);

private:
    void handleAuthSuccess(const UserData &user);
    void setButtonsEnabled(bool enabled);
    QWidget *buildLoginForm();
    QWidget *buildRegisterForm();
    // The framed password input with its show/hide toggle, as tall as `heightOf`.
    QWidget *buildPasswordRow(QLineEdit *passwordEdit, const QLineEdit *heightOf);
    void showForm(int index);

    AuthManager *auth = nullptr;
    QStackedWidget *formStack = nullptr;
    QLineEdit *loginEmailEdit = nullptr;
    QLineEdit *loginPasswordEdit = nullptr;
    QPushButton *signInButton = nullptr;
    QLineEdit *registerUsernameEdit = nullptr;
    QLineEdit *registerEmailEdit = nullptr;
    QLineEdit *registerPasswordEdit = nullptr;
    QPushButton *registerButton = nullptr;
};

} // namespace VelkorGUI
