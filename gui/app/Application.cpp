#include "Application.h"

#include "LogCategories.h"
#include "Service.h"

#include <QLabel>
#include <QStackedWidget>

namespace VelkorGUI {

// Placeholder frame while the shell is being built; replaced by the real window.
Application::Application(QWidget *parent) : QMainWindow(parent)
{
    qCDebug(lcUiTrc) << "Constructor";
    setWindowTitle(QStringLiteral("Quillmast"));
    rootStack = new QStackedWidget(this);
    rootStack->addWidget(new QLabel(QStringLiteral("Quillmast"), rootStack));
    setCentralWidget(rootStack);
    service = new Service(this);
}

Application::~Application() = default;

void Application::closeCurrentColumn() {}
void Application::showToast(const QString &, ToastType) {}
void Application::signOut() {}
void Application::switchView(int) {}
void Application::handleError(const QString &, const Velkor::Error &) {}
void Application::onLoginSuccess(const UserData &) {}
void Application::repositionToastManager() {}
void Application::checkForUpdatesInBackground() {}
void Application::resizeEvent(QResizeEvent *event)
{
    QMainWindow::resizeEvent(event);
}
void Application::pushColumn(QWidget *) {}
void Application::popColumn() {}

QString errorToUserMessage(const Velkor::Error &error)
{
    return QString::fromStdString(error.message);
}

} // namespace VelkorGUI
