/*
 * Installs the toolkit's Japanese translation from its translations folder; when loading fails,
 * the translator is deleted.
 */
#include "platform/translations.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QTranslator>

namespace esp::platform {

void installToolkitTranslations() {
    // The application object owns it once installed.
    auto* translator = new QTranslator(QCoreApplication::instance());
    if (translator->load(QStringLiteral("qtbase_ja"),
                         QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
        QCoreApplication::installTranslator(translator);
    else
        delete translator;
}

} // namespace esp::platform
