/*
 * Builds the fleet logging category once, on first call, and returns it.
 */
#include "FleetLog.h"

namespace VelkorGUI {

const QLoggingCategory &lcFleet()
{
    static const QLoggingCategory category("velkor.gui.fleet");
    return category;
}

} // namespace VelkorGUI
