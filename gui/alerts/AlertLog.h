#pragma once

#include <QLoggingCategory>

namespace VelkorGUI {

// Every opened and closed alert is one line here, apart from the manager's log.
const QLoggingCategory &lcAlerts();

} // namespace VelkorGUI
