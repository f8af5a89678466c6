#pragma once

#include <QHash>
#include <QMainWindow>
#include <QTimer>

class QLabel;
class QTableWidget;

namespace VelkorGUI {

class Service;
struct RadioInfo;

// The main window. Until the library and the device columns exist it shows the
// fleet as a table that follows the backend live.
class Application : public QMainWindow {
    Q_OBJECT

public:
    explicit Application(QWidget *parent = nullptr);
    ~Application() override;

    Service *service() const { return radioService; }

private:
    void showRadio(const QString &host);
    void updateSummary();

    Service *radioService;
    QTableWidget *fleetTable;
    QLabel *summary;
    QHash<QString, int> rows;
    QTimer summaryTimer;
};

} // namespace VelkorGUI
