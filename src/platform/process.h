#pragma once

#include <QString>

namespace esp::platform {

// The program's surroundings as the system gives them: the folder it was started in and the
// user's data folder. Names come and go through filename.h, so names that are not valid UTF-8
// are kept as the system spells them.

// `name` made absolute against the folder the program was started in; an absolute name as it
// is.
QString absoluteFileName(const QString& name);

// The folder where `program` keeps its data for this user: $XDG_DATA_HOME/<program>, or
// ~/.local/share/<program> when that is unset or not absolute; on Windows the local application
// data folder. Empty when no home folder can be found.
QString userDataFolder(const QString& program);

// Creates `path` and every missing folder above it; 0 or the errno value of the failure.
int makeFolders(const QString& path);

} // namespace esp::platform
