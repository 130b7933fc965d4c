#include "certificatebatch.h"

#include "namenormalizer.h"
#include "recipientlist.h"

#include <QPixmap>
#include <QPixmapCache>

namespace {

// Room in the pixmap cache for one template of the accepted size even at 64
// bits per pixel, so loading it for every recipient decodes it only once
// while the file stays unchanged.
constexpr int templateCacheKb =
    CertificateRenderer::canvasWidth * CertificateRenderer::canvasHeight / 1024 * 8 + 1024;

QString usedKey(const QString &fileName)
{
    // Windows file systems ignore case: "JOSE" and "Jose" are one file there.
    return fileName.toCaseFolded();
}

} // namespace

CertificateBatch::CertificateBatch(Hooks hooks) : m_hooks(std::move(hooks)) {}

bool CertificateBatch::run(const QString &csvFile, const QString &templateFile)
{
    m_generated.clear();
    m_used.clear();

    QList<QStringList> lines;
    if (!RecipientList::read(csvFile, lines))
        return false;

    if (QPixmapCache::cacheLimit() < templateCacheKb)
        QPixmapCache::setCacheLimit(templateCacheKb);

    for (qsizetype i = 1; i < lines.size(); ++i) {
        const QString name = RecipientList::recipientName(lines.at(i));
        if (name.isEmpty())
            continue;
        const QString filePart = certificateFilePart(name);

        // Loaded for every recipient: the cache makes that free while the file
        // is unchanged, and a file replaced on disk is picked up.
        QPixmap templatePixmap;
        if (!templatePixmap.load(templateFile)) {
            if (m_hooks.templateLoadFailed)
                m_hooks.templateLoadFailed();
            continue;
        }
        renderAndSave(templatePixmap, name, freeFileName(filePart));
    }
    return true;
}

QString CertificateBatch::freeFileName(const QString &filePart) const
{
    QString fileName = certificateFileName(filePart);
    for (int copy = 2; m_used.contains(usedKey(fileName)); ++copy)
        fileName = certificateFileName(filePart, copy);
    return fileName;
}

void CertificateBatch::renderAndSave(const QPixmap &templatePixmap, const QString &name,
                                     const QString &fileName)
{
    const QImage &certificate = m_renderer.render(templatePixmap, name, m_hooks.locate);
    if (!certificate.save(fileName, "JPG", jpegQuality)) {
        if (m_hooks.saveFailed)
            m_hooks.saveFailed(name);
        return;
    }
    m_used.insert(usedKey(fileName));
    m_generated.append(fileName);
    if (m_hooks.saved)
        m_hooks.saved(name, fileName);
}
