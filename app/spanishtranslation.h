#ifndef SPANISHTRANSLATION_H
#define SPANISHTRANSLATION_H

class QCoreApplication;

// Loads Qt's own Spanish catalogue (qtbase_es.qm from Qt's translations
// folder) into `app`, whatever the system's language: the interface is in
// Spanish only, and without it Qt's file and colour dialogs and the standard
// buttons of message boxes would speak English. False, with a warning, when
// the catalogue is not installed; Qt's texts then stay in English.
bool installSpanishTranslation(QCoreApplication &app);

#endif // SPANISHTRANSLATION_H
