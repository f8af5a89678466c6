#pragma once

#include <RadioTypes.h>

#include <QWidget>

class QLabel;
class QPushButton;

namespace VelkorGUI {

// Under the connection panel: shown while the radio's connection is refused over its
// key, with the button that lets the user trust the key the radio presents.
class PeerKeyNotice : public QWidget {
    Q_OBJECT

public:
    explicit PeerKeyNotice(const RadioInfo *radio, QWidget *parent = nullptr);

    void connectionUpdateReceived(const std::expected<QVariant, Velkor::Error> &result);
    QString text() const;

signals:
    void trustRequested();

private:
    QLabel *message = nullptr;
    QPushButton *trustButton = nullptr;
};

} // namespace VelkorGUI
