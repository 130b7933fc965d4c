#ifndef VERIFYRUN_H
#define VERIFYRUN_H

#include <QString>
#include <QStringList>

// `brevanto-cli verify`: checks the signed codes of certificates (pictures
// or PDFs) or pasted payloads against the institution's public keys.
class VerifyRun
{
public:
    enum ExitStatus { AllValid = 0, SomeNotValid = 1, BadInput = 2 };

    static const char *usage;

    // The arguments after "verify".
    static int run(const QStringList &arguments);
};

#endif // VERIFYRUN_H
