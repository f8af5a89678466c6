#pragma once

#include "PostgresServer.h"

#include <PostgresTarget.h>

namespace qmtest {

// The test server's database as the program addresses it: through the socket folder, as
// the tests' own user. For tests that link the history.
inline VelkorGUI::PostgresTarget targetOf(const PostgresServer &server,
                                          const QString &database = QString::fromLatin1(PostgresServer::kDatabase))
{
    VelkorGUI::PostgresTarget target;
    target.host = server.socketFolder();
    target.port = server.port();
    target.database = database;
    target.user = QString::fromLatin1(PostgresServer::kUser);
    target.options = QStringLiteral("connect_timeout=3");
    return target;
}

} // namespace qmtest
