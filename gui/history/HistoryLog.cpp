/*
 * Defines the history's logging category once and returns it by reference.
 */
#include "HistoryLog.h"

namespace VelkorGUI {

Q_LOGGING_CATEGORY(lcHistoryCategory, "quillmast.history")

const QLoggingCategory &lcHistory()
{
    return lcHistoryCategory();
}

} // namespace VelkorGUI
