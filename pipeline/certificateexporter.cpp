#include "certificateexporter.h"

#include "certificaterenderer.h"

#include <QDir>
#include <QFileInfo>
#include <QImage>
#include <QImageWriter>

namespace {

const QString jpegSuffix = QStringLiteral(".jpg");

} // namespace

CertificateExporter::CertificateExporter(Hooks hooks) : m_hooks(std::move(hooks)) {}

QString CertificateExporter::exportFileName(const QString &file)
{
    QString name = QFileInfo(file).fileName();
    if (name.endsWith(jpegSuffix))
        name.chop(jpegSuffix.size());
    return name + jpegSuffix;
}

int CertificateExporter::run(const QString &folder, const QStringList &files)
{
    const QDir target(folder);
    int written = 0;
    for (const QString &file : files) {
        const QString destination = target.filePath(exportFileName(file));
        QImage image(file);
        if (image.isNull()) {
            if (m_hooks.loadFailed)
                m_hooks.loadFailed(file);
            continue;
        }
        // Copies print as A4 too, whatever the file they come from says.
        image.setDotsPerMeterX(CertificateRenderer::dotsPerMeter);
        image.setDotsPerMeterY(CertificateRenderer::dotsPerMeter);
        QImageWriter writer(destination, "JPG");
        writer.setQuality(m_jpegQuality);
        if (writer.write(image)) {
            ++written;
        } else if (m_hooks.writeFailed) {
            m_hooks.writeFailed(destination);
        }
    }
    return written;
}
