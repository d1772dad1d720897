#pragma once

#include "deposit/labclient.h"

#include <QString>

namespace esp::app {

// The title of every message about the lab server.
QString labTitle();

// Why a run that must deposit cannot start: the lab client library is not there, or would not
// load.
QString labClientMissing(const deposit::LabClientLoading& loading);

} // namespace esp::app
