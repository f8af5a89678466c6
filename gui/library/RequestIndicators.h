#pragma once

#include <RadioTypes.h>

#include <QIcon>
#include <QMap>
#include <QWidget>

class QSvgWidget;
class QTimer;

namespace VelkorGUI {

QString statusToString(Status status);
// The resource path of a status's icon; every status that is neither running nor a success is a failure.
QString iconPathByStatus(Status status);
QIcon getIconByStatus(Status status);

// A 20 px icon beside one setting: running, then the outcome for five seconds, then gone.
class RequestDisplay : public QWidget {
    Q_OBJECT

public:
    explicit RequestDisplay(QWidget *parent = nullptr);

    const QMap<RequestType, RequestData> &requests() const { return requestMap; }
    // The icon file shown last; empty before the first one.
    QString shownIconPath() const { return iconPath; }
    bool isIconShown() const;
    // The requests in words: "MCS_GET running", "POWER_SET failed"; "idle" when there are none.
    QString statusText() const;

public slots:
    void requestStarted(VelkorGUI::RequestType type, const VelkorGUI::RequestData &data);
    void requestResolved(VelkorGUI::RequestType type, VelkorGUI::Status status);
    void outcomeTimeout();

public:
    void switchToInProgress();
    void switchToSuccess();
    void switchToFailed();
    void updateToolTip();
    void tryHide();
    void startOutcomeTimer();

private:
    void showIcon(const QString &path);

    QSvgWidget *statusIcon;
    QMap<RequestType, RequestData> requestMap;
    QTimer *outcomeTimer;
    QString iconPath;
};

// The 36 px spinner of a library row: turns while any request runs, then shows one
// summary outcome for two seconds, red when any of the finished requests failed.
class RequestSpinner : public QWidget {
    Q_OBJECT

public:
    explicit RequestSpinner(QWidget *parent = nullptr);

    const QMap<RequestType, RequestData> &requests() const { return requestMap; }
    Status shownStatus() const { return status; }
    int currentAngle() const { return angle; }
    bool isTurning() const;
    QString statusText() const;

public slots:
    void requestStarted(VelkorGUI::RequestType type, const VelkorGUI::RequestData &data);
    void requestResolved(VelkorGUI::RequestType type, VelkorGUI::Status status);
    void outcomeTimeout();

public:
    void switchToInProgress();
    void switchToSuccess();
    void switchToFailed();
    void updateToolTip();
    void tryHide();
    void startOutcomeTimer();

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void showOutcome(Status outcome);

    QTimer *rotationTimer;
    int angle = 0;
    Status status = Status::IN_PROGRESS;
    QMap<RequestType, RequestData> requestMap;
    QTimer *outcomeTimer;
};

} // namespace VelkorGUI
