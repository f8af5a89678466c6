#pragma once

#include <AlignmentSession.h>

#include <QWidget>

#include <vector>

class QButtonGroup;
class QLabel;
class QPushButton;
class QSpinBox;
class QTimer;
class QVBoxLayout;

namespace VelkorGUI {

class AlignmentTone;
class AlignStationCard;

// One radio's antenna alignment: per station the SNR and signal in large figures, the
// held peak with its time, the last minute's trend and, where the station is a library
// radio, its own view of the link beside ours. Owns the session; deleting the view ends it.
class AlignmentView : public QWidget {
    Q_OBJECT

public:
    AlignmentView(AlignmentSession *session, QString radioName, QWidget *parent = nullptr);
    ~AlignmentView() override;

    AlignmentSession *session() const { return alignment; }
    AlignmentTone *tone() const { return sound; }
    // The large SNR figure of the station at `index` (in the session's order); null when absent.
    QLabel *snrFigure(int index) const;
    QLabel *statusLabel() const { return status; }
    QPushButton *toneButton() const { return toneToggle; }
    QPushButton *stopButton() const { return stopStart; }

signals:
    // The view has nothing left to show (closed by the user).
    void closeRequested();

private:
    void refresh();
    void updateStatus();
    void onStopped(AlignmentSession::StopReason reason);
    void updateTone();

    AlignmentSession *alignment;
    AlignmentTone *sound;
    QString name;
    QLabel *status;
    QLabel *soundNote;
    QPushButton *stopStart;
    QPushButton *toneToggle;
    QSpinBox *minutes;
    QVBoxLayout *cardsLayout;
    QLabel *waiting;
    QButtonGroup *listenGroup;
    QTimer *clock;
    std::vector<AlignStationCard *> cards;
    QString stopNote;
};

} // namespace VelkorGUI
