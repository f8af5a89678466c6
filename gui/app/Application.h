#pragma once

#include <QMainWindow>

namespace VelkorGUI {

// The main window. For now a frame that shows the product; the library and
// columns move in as they are built.
class Application : public QMainWindow {
    Q_OBJECT

public:
    explicit Application(QWidget *parent = nullptr);
    ~Application() override;
};

} // namespace VelkorGUI
