/*
 * Loads Qt's Spanish catalogue and installs it application-wide, reporting failure through a log
 * warning and the return value.
 */
#include "spanishtranslation.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QLoggingCategory>
#include <QTranslator>

Q_LOGGING_CATEGORY(lcTranslation, "brevanto.translation")

bool installSpanishTranslation(QCoreApplication &app)
{
    const QString folder = QLibraryInfo::path(QLibraryInfo::TranslationsPath);
    // Installing does not transfer ownership; the parent keeps the translator alive as long as the
    // application.
    auto *translator = new QTranslator(&app);
    if (!translator->load(QStringLiteral("qtbase_es"), folder) ||
        !QCoreApplication::installTranslator(translator)) {
        qCWarning(lcTranslation) << "no qtbase_es.qm in" << folder
                                 << "(Debian: qt6-translations-l10n); Qt's dialogs stay in English";
        delete translator;
        return false;
    }
    return true;
}
