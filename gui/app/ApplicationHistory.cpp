// The link history of the main window: recorded from the service's updates, with the
// alerts' problem periods, and shown in the single-device column.
#include "Application.h"

#include <AlertHistory.h>
#include <Alerts.h>
#include <History.h>
#include <HistoryPanel.h>
#include <HistoryRecorder.h>
#include <Service.h>
#include <SingleConfig.h>

#include "UserPrompts.h"

namespace VelkorGUI {

void Application::buildHistory()
{
    history = new History(History::sqliteAt(History::defaultPath()), {}, this);
    historyRecorder = new HistoryRecorder(history, this);
    historyRecorder->watch(service);
    connect(alerts->evaluator(), &AlertEvaluator::changed, historyRecorder,
            [this](const AlertChange &change) { historyRecorder->recordEvent(alertHistoryEvent(change)); });
}

void Application::addHistoryPanel(SingleConfig *column)
{
    column->setHistoryPanel(new HistoryPanel(history, column->host(), [this] { return prompts.get(); }));
}

} // namespace VelkorGUI
