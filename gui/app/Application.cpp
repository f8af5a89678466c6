#include "Application.h"

#include "LogCategories.h"

#include <QLabel>
#include <QVBoxLayout>

namespace VelkorGUI {

Application::Application(QWidget *parent) : QMainWindow(parent)
{
    qCDebug(lcUiTrc) << "Constructor";
    setObjectName(QStringLiteral("Application"));
    setWindowTitle(QStringLiteral("Quillmast"));
    resize(1100, 700);

    auto *central = new QWidget(this);
    central->setObjectName(QStringLiteral("centralWidget"));
    auto *layout = new QVBoxLayout(central);
    auto *title = new QLabel(QStringLiteral("Quillmast"), central);
    title->setObjectName(QStringLiteral("titleLabel"));
    title->setAlignment(Qt::AlignCenter);
    layout->addWidget(title);
    setCentralWidget(central);
    qCInfo(lcUi) << "Main window created";
}

Application::~Application()
{
    qCDebug(lcUiTrc) << "Destructor";
}

} // namespace VelkorGUI
