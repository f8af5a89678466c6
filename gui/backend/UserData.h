#pragma once

#include <QMetaType>
#include <QString>

namespace VelkorGUI {

// The signed-in user of the account service. The token is never stored.
struct UserData {
    QString name;
    QString email;
    QString token;

    friend bool operator==(const UserData &, const UserData &) = default;
};

} // namespace VelkorGUI

Q_DECLARE_METATYPE(VelkorGUI::UserData)
