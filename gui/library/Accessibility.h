#pragma once

#include <QDateTime>
#include <QString>

class QWidget;

namespace VelkorGUI {

// Gives the self-painted widgets (library rows, signal bars, request indicators) an
// accessible interface with a name and a value in words. Safe to call often.
void installAccessibleInterfaces();

// Tells assistive technology that a row's selected state changed.
void announceSelection(QWidget *row);

// "12 s ago", "3 min ago", "2 h ago", "4 d ago".
QString ageText(const QDateTime &since);

} // namespace VelkorGUI
