#pragma once

#include <QString>
#include <QtGlobal>

namespace VelkorGUI::CollectorLog {

// Every Qt message to stderr (the journal, under systemd), one line each, with the
// desktop's categories and its escaping of control characters: a radio's text never
// starts a line of its own. The trace categories are off, as on the desktop.
void install();
QString formatLine(QtMsgType type, const QMessageLogContext &context, const QString &message);

} // namespace VelkorGUI::CollectorLog
