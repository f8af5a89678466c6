#include "AlertLog.h"

namespace VelkorGUI {

// Builds one function-local static category on first use.
const QLoggingCategory &lcAlerts()
{
    static const QLoggingCategory category("velkor.gui.alerts");
    return category;
}

} // namespace VelkorGUI
