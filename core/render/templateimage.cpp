#include "templateimage.h"

#include "certificaterenderer.h"
#include "imageintegrity.h"

#include <QFileInfo>
#include <QImageReader>
#include <QtConcurrent/QtConcurrentRun>

#include <optional>

namespace {

// Qt refuses to decode past 128 MiB by default, an RGB template of 34
// megapixels; the size rule allows 60. Room for that many pixels of 8 bytes,
// the widest a decoder gives (16 bits a channel), set once for every reader.
void allowLargestTemplate()
{
    static const bool allowed = [] {
        constexpr qint64 bytes = CertificateRenderer::largestTemplatePixels * 8;
        QImageReader::setAllocationLimit(int((bytes + (1 << 20) - 1) >> 20));
        return true;
    }();
    Q_UNUSED(allowed);
}

} // namespace

TemplateImage TemplateImage::load(const QString &path)
{
    allowLargestTemplate();
    TemplateImage loaded;
    loaded.m_path = path;
    loaded.m_stamp = FileStamp::of(path);
    if (!QFileInfo::exists(path)) {
        loaded.m_status = Status::Missing;
        return loaded;
    }

    // An undecodable file, or one whose header asks for more than the image
    // reader's allocation limit, comes back null; the header alone still tells
    // the size of an image too large to decode.
    QImageReader reader(path);
    const QSize declared = reader.size();
    // The damage check decodes the file a second time: on the other core,
    // while this one decodes the image.
    std::optional<QFuture<bool>> checked;
    if (declared.isValid() && CertificateRenderer::acceptsTemplateSize(declared))
        checked = QtConcurrent::run([path] { return ImageIntegrity::isDamaged(path); });
    const auto damaged = [&checked, &path] {
        return checked ? checked->result() : ImageIntegrity::isDamaged(path);
    };
    const QImage image = reader.read();
    loaded.m_size = image.isNull() ? declared : image.size();
    if (!loaded.m_size.isValid() ||
        (image.isNull() && CertificateRenderer::acceptsTemplateSize(loaded.m_size))) {
        loaded.m_status =
            loaded.m_size.isValid() && damaged() ? Status::Damaged : Status::NotAnImage;
        return loaded;
    }
    // Certificates are made at the template's own size, within what a
    // worker's canvas and a JPEG of it can take.
    if (!CertificateRenderer::acceptsTemplateSize(loaded.m_size)) {
        loaded.m_status = Status::WrongSize;
        return loaded;
    }
    loaded.m_status = damaged() ? Status::Damaged : Status::Accepted;
    loaded.m_image = loaded.isAccepted() ? image : QImage();
    return loaded;
}
