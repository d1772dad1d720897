#pragma once

#include "journal/journalformat.h"

namespace esp::analyze {

// The hash the analyzer checks journal chains with: OpenSSL's, which libpq has loaded into the
// analyzer anyway and which uses the processor's SHA instructions (a journal of a million rows is
// checked in a fifth of the time Qt's own hash takes); none, so Qt's, where the build has no
// OpenSSL.
journal::Sha256 chainHash();

} // namespace esp::analyze
