#pragma once

namespace esp::platform {

// Puts the toolkit's own texts (file dialog, its questions, standard buttons) into Japanese,
// whatever the system's language, to match the rest of the program. Without the translation
// files installed they stay in English. Call once after the application object exists.
void installToolkitTranslations();

} // namespace esp::platform
