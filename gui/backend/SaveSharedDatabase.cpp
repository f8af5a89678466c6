// Where the desktop's link history lives when it is shared with collectors.
#include "Save.h"

#include "SettingsFile.h"

namespace VelkorGUI {

namespace {

const QString kSharedDatabase = QStringLiteral("History/sharedDatabase");

} // namespace

QString Save::sharedDatabase() const
{
    return file->value(kSharedDatabase).toString().trimmed();
}

void Save::saveSharedDatabase(const QString &url) const
{
    // Unset is no key at all, so a file written now reads the same in a version without it.
    if (url.trimmed().isEmpty())
        file->remove(kSharedDatabase);
    else
        file->setValue(kSharedDatabase, url.trimmed());
}

} // namespace VelkorGUI
