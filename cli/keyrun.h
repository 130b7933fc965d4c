#ifndef KEYRUN_H
#define KEYRUN_H

#include "institutionkey.h"

#include <QByteArray>
#include <QList>
#include <QStringList>

// `brevanto-cli key`: makes the institution's signing key, shows its public
// half and writes the verification page that holds it.
class KeyRun
{
public:
    enum ExitStatus { Done = 0, BadInput = 2, NotWritten = 3 };

    static const char *usage;
    // Where the passphrase comes from when no --passphrase-file is given.
    static constexpr char passphraseVariable[] = "BREVANTO_KEY_PASSPHRASE";

    // The arguments after "key".
    static int run(const QStringList &arguments);
    // The passphrase from the first line of `file`, or from the variable when
    // `file` is empty; false with a Spanish sentence when there is none.
    static bool readPassphrase(const QString &file, QByteArray &passphrase, QString &error);
};

#endif // KEYRUN_H
