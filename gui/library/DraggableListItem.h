#pragma once

#include <RadioTypes.h>

#include <QImage>
#include <QMap>
#include <QWidget>

#include <optional>

namespace VelkorGUI {

class RequestSpinner;

// One radio in the library, painted by hand: drag handle, icon, name, request
// spinner, connection image and selection circle. It only displays and reports;
// the library decides what a click or a drop means.
class DraggableListItem : public QWidget {
    Q_OBJECT

public:
    DraggableListItem(QString name, QString host, DeviceState state,
                      const QMap<RequestType, RequestData> &requestsInProgress, const QString &iconPath,
                      QWidget *parent);

    const QString &getHost() const { return host; }
    const QString &getName() const { return name; }
    DeviceState getState() const { return state; }
    bool isSelected() const { return selected; }
    bool isDragging() const { return dragging; }
    Status getConnectionStatus() const { return connectionStatus; }
    int getSnrLevel() const { return snrLevel; }
    bool getHasSnr() const { return hasSnr; }
    RequestSpinner *getSpinner() const { return spinner; }

    void setSelected(bool value);
    void setState(DeviceState value);
    void setIcon(const QString &path);
    // The confirmed display name; an empty one shows the host.
    void setName(const QString &value);
    void updateReceived(VelkorGUI::RequestType type, const VelkorGUI::QVariantResult &update);

    QRect getDragHandleRect() const;
    QRect getDeviceIconRect() const;
    QRect getConnectionImageRect() const;
    QRect getSelectionCircleRect() const;
    QRect getTextRect() const;
    // The resource path of the connection image for `status` and the current signal level.
    QString getConnectionImagePath(Status status) const;
    QImage getConnectionImage(Status status) const;

    // What the row shows besides its name, in words: "connected, SNR 35 dB, 12 s ago".
    QString statusText() const;
    // Last heard SNR of the weakest station, when there was one.
    std::optional<int> snr() const { return snrDb; }

signals:
    void clicked(const QString &host);
    void selectionToggled();
    void addRequest(VelkorGUI::RequestType type, const VelkorGUI::RequestData &data);
    // Enter on the row: open this radio's column.
    void activated(const QString &host);
    void contextMenuRequested(const QString &host, const QPoint &globalPos);

protected:
    bool event(QEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void contextMenuEvent(QContextMenuEvent *event) override;
    void focusInEvent(QFocusEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void startDrag();
    void toggleSelection();
    // Tells assistive technology that what statusText() says has changed.
    void announceStatus();
    QImage imageFor(const QString &path, QSize size) const;

    const QString host;
    QString name;
    DeviceState state;
    bool selected = false;
    bool dragging = false;
    // Outside every rectangle until the handle is pressed, so a press elsewhere never starts a drag.
    QPoint dragStartPos{-1, -1};
    QString dragHandlePath;
    QString iconPath;
    QImage dragHandleImage;
    QImage iconImage;
    RequestSpinner *spinner;
    Status connectionStatus = Status::IN_PROGRESS;
    int snrLevel = 0;
    bool hasSnr = false;
    std::optional<int> snrDb;
    bool unreachable = false;
    QDateTime lastHeard;
    // The elided name for the text width it was made for; eliding on every paint adds up with many rows.
    QString elidedName;
    int elidedWidth = -1;
};

} // namespace VelkorGUI
