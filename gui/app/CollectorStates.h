#pragma once

#include <SharedAlert.h>

#include <QDateTime>
#include <QString>

namespace VelkorGUI {

// The shared database card's lines about the collectors: each one's name, whether it is
// live, and how long ago it last beat. Names come from the database: shown as plain text,
// control characters dropped and long ones cut.
QString describeCollectors(const CollectorSummaries &collectors, const QDateTime &now);

} // namespace VelkorGUI
