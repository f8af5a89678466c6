#pragma once

#include <FirmwareImage.h>
#include <RolloutPlan.h>

#include <QAbstractTableModel>
#include <QWidget>

#include <functional>
#include <optional>

class QComboBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QSpinBox;
class QTableView;

namespace VelkorGUI {

class RolloutDriver;

// One row per radio of the plan shown: before the start the plan under review, then
// the running rollout. Only the rows an update touched are repainted.
class RolloutModel : public QAbstractTableModel {
    Q_OBJECT

public:
    enum Column { RadioColumn, WaveColumn, StageColumn, DetailColumn, ColumnCount };

    explicit RolloutModel(QObject *parent = nullptr);

    // The plan is read where it lives; null shows nothing.
    void setPlan(const RolloutPlan *plan);
    void rowsChanged(const std::vector<int> &rows);

    int rowCount(const QModelIndex &parent = {}) const override;
    int columnCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

private:
    const RolloutPlan *plan = nullptr;
};

// Where the panel takes radios and the image from; the window fills these in.
struct FirmwarePanelSources {
    std::function<QStringList()> fleetSelection;
    std::function<QStringList()> librarySelection;
    std::function<std::vector<RolloutRadio>(const QStringList &hosts)> radios;
    std::function<QString()> chooseImageFile; // empty: cancelled
};

// The firmware page: an image and radios chosen, the plan shown before anything
// starts, then each radio's progress, the summary, the pause and the log.
class FirmwarePanel : public QWidget {
    Q_OBJECT

public:
    FirmwarePanel(RolloutDriver *driver, FirmwarePanelSources sources, QWidget *parent = nullptr);
    ~FirmwarePanel() override;

    // Reads the image off the GUI thread; imageReady() or imageFailed() follows.
    void loadImage(const QString &path);
    void chooseRadios(const QStringList &hosts);
    // Builds the plan from the choices; false (with the reason shown) when it cannot be.
    bool showPlan();
    bool startRollout();

    const std::optional<RolloutPlan> &preview() const { return planUnderReview; }
    QLabel *summaryLabel() const { return summary; }
    QLabel *pauseLabel() const { return pauseBanner; }
    QTableView *table() const { return view; }
    QPlainTextEdit *logView() const { return logText; }
    QPushButton *startButton() const { return start; }
    QPushButton *continueButton() const { return resume; }

signals:
    void imageReady();
    void imageFailed(const QString &reason);

private:
    void buildSetup(QWidget *card);
    void refreshState();
    void refreshCanaryChoice();
    void appendLog(const QString &line);
    void setProblem(const QString &text);

    RolloutDriver *driver;
    FirmwarePanelSources sources;
    std::optional<FirmwareImage> image;
    QStringList hosts;
    std::optional<RolloutPlan> planUnderReview;
    RolloutModel *model;
    bool loading = false;

    QLabel *imageLabel;
    QPushButton *chooseImage;
    QLineEdit *versionEdit;
    QLabel *radiosLabel;
    QComboBox *canaryChoice;
    QSpinBox *wavePercent;
    QSpinBox *parallelUploads;
    QSpinBox *failuresAllowed;
    QLabel *problem;
    QPushButton *planButton;
    QPushButton *start;
    QPushButton *resume;
    QPushButton *pauseButton;
    QPushButton *endButton;
    QLabel *summary;
    QLabel *pauseBanner;
    QTableView *view;
    QPlainTextEdit *logText;
    QList<QWidget *> setupInputs;
};

} // namespace VelkorGUI
