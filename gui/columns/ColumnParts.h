#pragma once

#include <QMargins>
#include <QString>

class QHBoxLayout;
class QLabel;
class QPushButton;
class QVBoxLayout;
class QWidget;

namespace VelkorGUI {

// Pieces every device column is built from, so the three columns look alike.

// Gives `column` its frame (a rounded container, at most 343 px wide) and returns the
// container's layout, into which the column puts its content.
QVBoxLayout *buildColumnFrame(QWidget *column);

// The red header bar: a "section-container" widget with a horizontal layout.
QWidget *makeSectionContainer(const QMargins &margins);
QLabel *makeSectionLabel(const QString &text);
// The header's close button, aligned right by the caller.
QPushButton *makeCloseButton();

// A thin line between parts of a column.
QWidget *makeSeparator(int height);

} // namespace VelkorGUI
