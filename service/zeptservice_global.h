#ifndef ZEPTSERVICE_GLOBAL_H
#define ZEPTSERVICE_GLOBAL_H

#include <QtCore/qglobal.h>

// Each library defines ZEPTSERVICE_BUILD for its own sources; everyone else imports.
#if defined(ZEPTSERVICE_BUILD)
#define ZEPTSERVICE_EXPORT Q_DECL_EXPORT
#else
#define ZEPTSERVICE_EXPORT Q_DECL_IMPORT
#endif

#endif // ZEPTSERVICE_GLOBAL_H
