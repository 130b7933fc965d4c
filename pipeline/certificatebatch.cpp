/*
 * Makes one JPEG certificate for each named line of a recipient list, on a template decoded once.
 * run() forgets the previous run, then takes each name through freeFileName() and renderAndSave().
 * The two share m_used, which receives a name only after a successful save, and outcomes are
 * reported through the optional hooks.
 */
#include "certificatebatch.h"

#include "namenormalizer.h"
#include "recipientlist.h"

#include "titlelocator.h"

#include <QImage>

namespace {

QString usedKey(const QString &fileName)
{
    // Windows file systems ignore case: "JOSE" and "Jose" are one file there.
    return fileName.toCaseFolded();
}

} // namespace

CertificateBatch::CertificateBatch(Hooks hooks) : m_hooks(std::move(hooks)) {}

bool CertificateBatch::run(const QString &csvFile, const QString &templateFile, int nameColumn)
{
    m_generated.clear();
    m_used.clear();

    QList<QStringList> lines;
    if (!RecipientList::read(csvFile, lines))
        return false;

    // Decoded once per batch.
    const QImage templateImage(templateFile);
    QPoint title;
    if (!templateImage.isNull())
        title = m_hooks.locate ? m_hooks.locate(templateImage.size())
                               : locateTitleText(templateImage.size()).position;

    for (qsizetype i = 1; i < lines.size(); ++i) {
        const QString name = RecipientList::recipientName(lines.at(i), nameColumn);
        if (name.isEmpty())
            continue;
        const QString filePart = certificateFilePart(name);

        // An unreadable template is reported once per named recipient, and run() still returns
        // true.
        if (templateImage.isNull()) {
            if (m_hooks.templateLoadFailed)
                m_hooks.templateLoadFailed();
            continue;
        }
        renderAndSave(templateImage, title, name, freeFileName(filePart));
    }
    return true;
}

QString CertificateBatch::freeFileName(const QString &filePart) const
{
    QString fileName = certificateFileName(filePart);
    // Looks only at this run's files, not at the disk: a second "Jose" gets copy 2, a third copy
    // 3.
    for (int copy = 2; m_used.contains(usedKey(fileName)); ++copy)
        fileName = certificateFileName(filePart, copy);
    return fileName;
}

void CertificateBatch::renderAndSave(const QImage &templateImage, const QPoint &title,
                                     const QString &name, const QString &fileName)
{
    const QImage &certificate = m_renderer.render(templateImage, name, title);
    if (!certificate.save(fileName, "JPG", m_jpegQuality)) {
        if (m_hooks.saveFailed)
            m_hooks.saveFailed(name);
        return;
    }
    // A failed save returns before this, so its name stays free for the next recipient.
    m_used.insert(usedKey(fileName));
    m_generated.append(fileName);
    if (m_hooks.saved)
        m_hooks.saved(name, fileName);
}
