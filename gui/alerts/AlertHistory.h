#pragma once

#include "AlertEvaluator.h"

#include <HistoryTypes.h>

namespace VelkorGUI {

// How an opened or closed alert is marked in the link history (desktop and collector alike).
HistoryEvent alertHistoryEvent(const AlertChange &change);

} // namespace VelkorGUI
