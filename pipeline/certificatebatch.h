#ifndef CERTIFICATEBATCH_H
#define CERTIFICATEBATCH_H

#include "certificaterenderer.h"

#include <QSet>
#include <QString>
#include <QStringList>

#include <functional>

class QImage;

// One generation run: a certificate per recipient of the list, saved as
// "Certificado_<name>.jpg" in the working directory. What happens to each
// recipient is reported through the hooks, so the window can tell the user
// and a benchmark can run the very same loop without one.
class CertificateBatch
{
public:
    // Very strong compression keeps hundreds of certificates small.
    static constexpr int jpegQuality = 5;

    struct Hooks
    {
        // Asked once per batch; by default the size-based title locator.
        CertificateRenderer::Locator locate;
        std::function<void()> templateLoadFailed;
        std::function<void(const QString &name, const QString &fileName)> saved;
        std::function<void(const QString &name)> saveFailed;
    };

    explicit CertificateBatch(Hooks hooks = {});

    void setJpegQuality(int quality) { m_jpegQuality = quality; }

    // False when the list does not open; nothing is written then. The name
    // column as RecipientList::recipientName takes it (-1: automatic).
    bool run(const QString &csvFile, const QString &templateFile, int nameColumn = -1);

    // The files this run wrote, each once, in list order.
    const QStringList &generated() const { return m_generated; }

private:
    QString freeFileName(const QString &filePart) const;
    void renderAndSave(const QImage &templateImage, const QPoint &title, const QString &name,
                       const QString &fileName);

    Hooks m_hooks;
    CertificateRenderer m_renderer;
    QStringList m_generated;
    QSet<QString> m_used;
    int m_jpegQuality = jpegQuality;
};

#endif // CERTIFICATEBATCH_H
