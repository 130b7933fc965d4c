#include "imageintegrity.h"

#include <QFile>

#include <csetjmp>
#include <cstdio>

#include <jpeglib.h>

namespace {

struct ErrorManager
{
    jpeg_error_mgr base;
    std::jmp_buf escape;
};

// Decodes every block at an eighth of the size: the entropy-coded data is
// read whole, which is where truncation and corruption show, for a fraction
// of the work of a full decode.
bool jpegIsDamaged(const QByteArray &data)
{
    jpeg_decompress_struct info{};
    ErrorManager errors{};
    info.err = jpeg_std_error(&errors.base);
    errors.base.error_exit = [](j_common_ptr common) {
        std::longjmp(reinterpret_cast<ErrorManager *>(common->err)->escape, 1);
    };
    // Warnings (level -1) are counted by libjpeg; nothing is printed.
    errors.base.emit_message = [](j_common_ptr common, int level) {
        if (level < 0)
            ++common->err->num_warnings;
    };
    bool damaged = true;
    JSAMPARRAY row = nullptr;
    if (setjmp(errors.escape) == 0) {
        jpeg_create_decompress(&info);
        jpeg_mem_src(&info, reinterpret_cast<const unsigned char *>(data.constData()),
                     static_cast<unsigned long>(data.size()));
        jpeg_read_header(&info, TRUE);
        info.scale_num = 1;
        info.scale_denom = 8;
        info.dct_method = JDCT_IFAST;
        info.do_fancy_upsampling = FALSE;
        jpeg_start_decompress(&info);
        row = (*info.mem->alloc_sarray)(reinterpret_cast<j_common_ptr>(&info), JPOOL_IMAGE,
                                        info.output_width * info.output_components, 1);
        while (info.output_scanline < info.output_height)
            jpeg_read_scanlines(&info, row, 1);
        jpeg_finish_decompress(&info);
        damaged = errors.base.num_warnings > 0;
    }
    jpeg_destroy_decompress(&info);
    return damaged;
}

bool pngIsDamaged(const QByteArray &data)
{
    // The last chunk: IEND, no data, its fixed checksum.
    static const QByteArray end("\x00\x00\x00\x00IEND\xAE\x42\x60\x82", 12);
    return !data.endsWith(end);
}

} // namespace

namespace ImageIntegrity {

bool isDamaged(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    const QByteArray data = file.readAll();
    if (data.startsWith("\xFF\xD8\xFF"))
        return jpegIsDamaged(data);
    if (data.startsWith("\x89PNG\r\n\x1A\n"))
        return pngIsDamaged(data);
    return false;
}

} // namespace ImageIntegrity
