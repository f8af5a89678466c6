#pragma once

#include <QWidget>

#include <vector>

class QLabel;
class QPushButton;

namespace VelkorGUI {

// The narrow column at the left edge of the main view: the logo and the buttons
// that switch between the radios page (0), the settings page (1), the alerts page (2),
// the fleet page (3) and the firmware page (4).
class NavColumn : public QWidget {
    Q_OBJECT

public:
    explicit NavColumn(QWidget *parent = nullptr);

    int currentIndex() const { return activeIndex; }
    QPushButton *button(int index) const;
    // A count on the button's corner; 0 hides it.
    void setBadge(int index, int count);
    int badge(int index) const;

signals:
    void viewChanged(int index);

public slots:
    void setActiveIndex(int index);
    void onButtonClicked(int index);

private:
    QPushButton *addButton(const QString &iconPath, const QString &toolTip, int index);

    std::vector<QPushButton *> buttons;
    std::vector<QLabel *> badges;
    int activeIndex = 0;
};

} // namespace VelkorGUI
