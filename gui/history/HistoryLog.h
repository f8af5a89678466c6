/*
 * Declares the accessor to the history's shared logging category.
 */
#pragma once

#include <QLoggingCategory>

namespace VelkorGUI {

const QLoggingCategory &lcHistory();

} // namespace VelkorGUI
