/*
 * Each logging category is a function-local static. It is built on first use, and every later call
 * returns the same object.
 */
#include "LogCategories.h"

namespace VelkorGUI {

const QLoggingCategory &lcUi()
{
    static const QLoggingCategory category("velkor.gui.ui");
    return category;
}

const QLoggingCategory &lcMgr()
{
    static const QLoggingCategory category("velkor.gui.manager");
    return category;
}

const QLoggingCategory &lcUiTrc()
{
    static const QLoggingCategory category("velkor.gui.ui.trace");
    return category;
}

const QLoggingCategory &lcMgrTrc()
{
    static const QLoggingCategory category("velkor.gui.manager.trace");
    return category;
}

} // namespace VelkorGUI
