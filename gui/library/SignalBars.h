#pragma once

#include <QColor>
#include <QWidget>

namespace VelkorGUI {

// Four rounded bars for a link's SNR in dB (the owner clamps it to 0..40).
class SignalBars : public QWidget {
    Q_OBJECT

public:
    explicit SignalBars(QWidget *parent = nullptr);

    void setStrength(int strength);
    int strength() const { return value; }
    // The strength in words, e.g. "SNR 35 dB, 4 of 4 bars".
    QString strengthText() const;

    // Geometry and colours of bar 0..3 at the current size and strength.
    QRect barRect(int index) const;
    QColor barColor(int index) const;
    // The colour of bar 0..3 for a strength, for whatever paints bars without this widget.
    static QColor colorFor(int strength, int index);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    int value = 0;
};

} // namespace VelkorGUI
