// The radios' trusted public keys and the setting for trusting a new radio.
#include "Save.h"

#include "LogCategories.h"
#include "SettingsFile.h"

#include <QDebug>
#include <QRegularExpression>

namespace VelkorGUI {

namespace {

const QString kAskBeforeTrust = QStringLiteral("Trust/askBeforeTrustingNewRadio");

} // namespace

QString Save::storedPeerKey(const QVariant &value)
{
    // The file may have been edited by hand: only a SHA-256 in libcurl's pinned form is
    // required of a radio; anything else would refuse it for good or be handed to libcurl
    // as a file name.
    static const QRegularExpression pinned(QStringLiteral("^sha256//[A-Za-z0-9+/]{43}=$"));
    const QString text = value.toString();
    return pinned.match(text).hasMatch() ? text : QString();
}

void Save::saveRadioPeerKey(const QString &host, const QString &key) const
{
    qCDebug(lcMgrTrc) << host;
    saveRadioField(host, "peerKey", key, QStringLiteral("peer key"));
}

bool Save::askBeforeTrust() const
{
    return file->value(kAskBeforeTrust, false).toBool();
}

void Save::saveAskBeforeTrust(bool ask) const
{
    file->setValue(kAskBeforeTrust, ask);
}

} // namespace VelkorGUI
