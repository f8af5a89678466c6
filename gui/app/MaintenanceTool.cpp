/*
 * Finds the maintenance tool beside the running executable, trying the preferred spelling before
 * the other. It starts the tool detached in updater mode and reads its output for an update tag.
 */
#include "MaintenanceTool.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QProcess>

namespace VelkorGUI::MaintenanceTool {

std::optional<QString> locate(bool preferExe)
{
    const QString plain = QCoreApplication::applicationDirPath() + QStringLiteral("/MaintenanceTool");
    const QString exe = plain + QStringLiteral(".exe");
    const QString first = preferExe ? exe : plain;
    const QString second = preferExe ? plain : exe;
    if (QFileInfo::exists(first))
        return first;
    if (QFileInfo::exists(second))
        return second;
    return std::nullopt;
}

bool startUpdater(const QString &toolPath)
{
    return QProcess::startDetached(toolPath, {QStringLiteral("--updater")});
}

bool reportsUpdate(const QString &output)
{
    // Any "<update " element, in any case, counts as an update; output without one means none.
    return output.contains(QStringLiteral("<update "), Qt::CaseInsensitive);
}

} // namespace VelkorGUI::MaintenanceTool
