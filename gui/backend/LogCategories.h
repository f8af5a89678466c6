/*
 * Accessors for the UI and manager logging categories, plain and trace.
 */
#pragma once

#include <QLoggingCategory>

namespace VelkorGUI {

const QLoggingCategory &lcUi();
const QLoggingCategory &lcMgr();
const QLoggingCategory &lcUiTrc();
const QLoggingCategory &lcMgrTrc();

} // namespace VelkorGUI
