/*
 * Declares the accessor for the logging category that the fleet code logs under.
 */
#pragma once

#include <QLoggingCategory>

namespace VelkorGUI {

const QLoggingCategory &lcFleet();

} // namespace VelkorGUI
