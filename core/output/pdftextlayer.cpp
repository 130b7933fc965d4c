/*
 * Lays invisible, selectable text over page pictures and supplies the fonts for it. page() turns
 * lines into text operators, picking glyphs through fontFor(), which reserves five object numbers
 * when a font first appears and keeps it for the whole document. The glyphs used gather in each
 * Font until fontObjects() embeds a subset holding them, so it belongs after the last page. The
 * parsed font data behind a Font is cached for the process and shared between layers under a
 * mutex, while the glyph lists belong to one layer.
 */
#include "pdftextlayer.h"

#include <QHash>
#include <QMutex>
#include <QtEndian>

#include <hb-ot.h>
#include <hb-subset.h>
#include <hb.h>
#include <zlib.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <string_view>

namespace {

QByteArray number(double value, int decimals = 2)
{
    return QByteArray::number(value, 'f', decimals);
}

// Four digits make the two-byte codes that the fonts' encoding expects: glyph 36 becomes 0024.
// Padding only, nothing is cut off.
QByteArray hex4(uint value)
{
    return QByteArray::number(value, 16).rightJustified(4, '0').toUpper();
}

// A stream object's body, deflated.
QByteArray streamBody(const QByteArray &data, const QByteArray &entries = QByteArray())
{
    // compressBound() gives the worst case, so the buffer has room even for data that does not
    // shrink. `size` goes in as the capacity and comes back as the packed length. Should
    // compression fail, the data is written plain, without a /Filter.
    uLongf size = compressBound(uLong(data.size()));
    QByteArray packed(qsizetype(size), Qt::Uninitialized);
    if (compress2(reinterpret_cast<Bytef *>(packed.data()), &size,
                  reinterpret_cast<const Bytef *>(data.constData()), uLong(data.size()),
                  Z_BEST_COMPRESSION) != Z_OK)
        return "<<" + entries + " /Length " + QByteArray::number(data.size()) + " >>\nstream\n" +
               data + "\nendstream";
    packed.truncate(qsizetype(size));
    return "<<" + entries + " /Filter /FlateDecode /Length " + QByteArray::number(packed.size()) +
           " >>\nstream\n" + packed + "\nendstream";
}

// A font file as HarfBuzz reads it, made once per process from the tables
// Qt's font engine hands out, whatever file or platform they came from.
struct FontSource
{
    hb_face_t *face = nullptr;
    hb_font_t *font = nullptr;
    int unitsPerEm = 1000;
    bool cff = false;
    QByteArray postScriptName;
    int box[4] = {0, 0, 0, 0};
    int ascent = 0;
    int descent = 0;
    int capHeight = 0;
    double italicAngle = 0;

    // Drops the one reference held to each. A copied FontSource would drop them a second time, so
    // it is only passed round by shared pointer.
    ~FontSource()
    {
        hb_font_destroy(font);
        hb_face_destroy(face);
    }

    // Its advance, in thousandths of the em.
    int width(uint glyph) const
    {
        // A fresh HarfBuzz font is scaled to its units per em, so the advance comes in font units:
        // 1139 at 2048 units per em gives 556.
        return int(std::lround(hb_font_get_glyph_h_advance(font, glyph) * 1000.0 / unitsPerEm));
    }
    int thousandths(int units) const { return int(std::lround(units * 1000.0 / unitsPerEm)); }
};

// A missing or short table reads as 0, so an absent "hhea" gives ascent and descent 0 and no read
// past its end.
qint16 signedAt(const QByteArray &table, int offset)
{
    return table.size() >= offset + 2 ? qFromBigEndian<qint16>(table.constData() + offset) : 0;
}

// Builds a complete font file in memory from the single tables and opens it as a face, which both
// glyph lookup and subsetting then use. Null when there are no outlines of either kind or "head"
// is too short for the fields read below.
std::shared_ptr<const FontSource> makeSource(const QRawFont &raw)
{
    const QByteArray head = raw.fontTable("head");
    const QByteArray glyf = raw.fontTable("glyf");
    const QByteArray cff = raw.fontTable("CFF ");
    if (head.size() < 54 || (glyf.isEmpty() && cff.isEmpty()))
        return nullptr;
    hb_face_t *builder = hb_face_builder_create();
    for (const char *tag : {"head", "hhea", "maxp", "hmtx", "loca", "glyf", "cmap", "OS/2", "post",
                            "name", "cvt ", "fpgm", "prep", "gasp", "CFF ", "vhea", "vmtx"}) {
        const QByteArray table = std::string_view(tag) == "glyf"   ? glyf
                                 : std::string_view(tag) == "CFF " ? cff
                                 : std::string_view(tag) == "head" ? head
                                                                   : raw.fontTable(tag);
        if (table.isEmpty())
            continue;
        // Duplicated because `table` dies at the end of this pass while the builder needs the
        // bytes until the file is put together. The builder holds its own reference to the blob,
        // so this one is released at once.
        hb_blob_t *blob = hb_blob_create(table.constData(), uint(table.size()),
                                         HB_MEMORY_MODE_DUPLICATE, nullptr, nullptr);
        hb_face_builder_add_table(builder, HB_TAG(tag[0], tag[1], tag[2], tag[3]), blob);
        hb_blob_destroy(blob);
    }
    // Asking the builder for its blob is what serialises the tables into one file; after that the
    // builder is no longer needed.
    hb_blob_t *file = hb_face_reference_blob(builder);
    hb_face_destroy(builder);
    auto source = std::make_shared<FontSource>();
    source->face = hb_face_create(file, 0);
    hb_blob_destroy(file);
    source->font = hb_font_create(source->face);
    // Read by every worker at once from here on.
    hb_face_make_immutable(source->face);
    hb_font_make_immutable(source->font);
    // With both kinds of outline present the TrueType ones win; the choice decides the font types,
    // the embedding key and the PDF version later on.
    source->cff = glyf.isEmpty();
    // Never below 16, so the divisions in width() and thousandths() cannot meet a zero.
    source->unitsPerEm = std::max(16, int(qFromBigEndian<quint16>(head.constData() + 18)));
    // The four corners of the bounding box, xMin, yMin, xMax and yMax, as signed 16-bit values
    // from offset 36 on.
    for (int i = 0; i < 4; ++i)
        source->box[i] = source->thousandths(signedAt(head, 36 + 2 * i));
    const QByteArray hhea = raw.fontTable("hhea");
    source->ascent = source->thousandths(signedAt(hhea, 4));
    source->descent = source->thousandths(signedAt(hhea, 6));
    const QByteArray os2 = raw.fontTable("OS/2");
    source->capHeight = qFromBigEndian<quint16>(os2.constData()) >= 2 && os2.size() >= 90
                            ? source->thousandths(signedAt(os2, 88))
                            : source->ascent;
    const QByteArray post = raw.fontTable("post");
    // A 16.16 fixed-point number in degrees: -786432 / 65536 is -12, a slant to the right.
    if (post.size() >= 8)
        source->italicAngle = qFromBigEndian<qint32>(post.constData() + 4) / 65536.0;

    char name[128] = {};
    unsigned int length = sizeof name;
    hb_ot_name_get_utf8(source->face, HB_OT_NAME_ID_POSTSCRIPT_NAME, HB_LANGUAGE_INVALID, &length,
                        name);
    QByteArray postScript(name);
    if (postScript.isEmpty())
        postScript = (raw.familyName() + raw.styleName()).toLatin1();
    // A PDF name takes no delimiters nor blanks.
    for (const char c : std::as_const(postScript)) {
        // The cast to uchar is required, as isalnum() is undefined for negative values. "Open
        // Sans" with style "Bold" comes out as OpenSansBold.
        if (std::isalnum(uchar(c)) || c == '-' || c == '_')
            source->postScriptName += c;
    }
    if (source->postScriptName.isEmpty())
        source->postScriptName = "Font";
    return source;
}

// Qt hands out a font engine's tables anew each time: each font is read once.
std::shared_ptr<const FontSource> sourceOf(const QRawFont &raw)
{
    static QMutex mutex;
    static QHash<QString, std::shared_ptr<const FontSource>> sources;
    // The pixel size is not part of the key: all metrics kept are relative to the em, so one
    // source serves every size.
    const QString key = raw.familyName() + u'\n' + raw.styleName() + u'\n' +
                        QString::number(raw.weight()) + u'\n' + QString::number(raw.style());
    const QMutexLocker locker(&mutex);
    const auto known = sources.constFind(key);
    if (known != sources.cend())
        return *known;
    // Built with the mutex held, so two threads asking for the same font do not both parse it. A
    // null result is stored too, which spares an unusable font from being read again.
    std::shared_ptr<const FontSource> source = makeSource(raw);
    sources.insert(key, source);
    return source;
}

} // namespace

struct PdfTextLayer::Font
{
    std::shared_ptr<const FontSource> source;
    int firstObject = 0;
    QByteArray resource;
    // Each glyph used, and the characters it stands for.
    QMap<uint, QString> glyphs;
};

PdfTextLayer::PdfTextLayer(Reserve reserve) : m_reserve(std::move(reserve)) {}

PdfTextLayer::~PdfTextLayer() = default;

PdfTextLayer::Font *PdfTextLayer::fontFor(const QRawFont &raw)
{
    const std::shared_ptr<const FontSource> source = sourceOf(raw);
    if (!source)
        return nullptr;
    // Compares pointers, which works because sourceOf() returns the same object for the same key.
    for (const auto &font : std::as_const(m_fonts)) {
        if (font->source == source)
            return font.get();
    }
    auto font = std::make_shared<Font>();
    font->source = source;
    // The font, its descendant, descriptor, file and character map.
    font->firstObject = m_reserve(5);
    font->resource = "/T" + QByteArray::number(qsizetype(m_fonts.size()));
    m_fonts.append(font);
    return font.get();
}

PdfTextLayer::Page PdfTextLayer::page(const QList<PdfTextLine> &lines, const QSize &picture,
                                      const QSizeF &pagePoints)
{
    Page page;
    // An empty picture or page would mean dividing by zero; the result is an empty overlay, and no
    // font is reserved.
    if (picture.isEmpty() || pagePoints.isEmpty())
        return page;
    const double sx = pagePoints.width() / picture.width();
    const double sy = pagePoints.height() / picture.height();
    QList<Font *> used;
    for (const PdfTextLine &line : lines) {
        QList<Font *> fonts;
        for (const QRawFont &raw : line.fonts) {
            if (Font *font = fontFor(raw))
                fonts.append(font);
        }
        if (fonts.isEmpty() || line.pixelSize <= 0)
            continue;
        // Each character in the first font that has it, runs of one font
        // shown together; the glyphs as the font maps them, in reading order,
        // so that what a viewer copies is the text itself.
        QList<std::pair<Font *, QByteArray>> runs;
        int total = 0;
        // By code points, so a surrogate pair is looked up as one character.
        for (const char32_t c : line.text.toUcs4()) {
            for (Font *font : std::as_const(fonts)) {
                hb_codepoint_t glyph = 0;
                // Glyph 0 is the font's "missing" box, so the next font is tried. A character that
                // none of them has adds nothing to the text.
                if (!hb_font_get_nominal_glyph(font->source->font, c, &glyph) || glyph == 0)
                    continue;
                font->glyphs.insert(glyph, QString::fromUcs4(&c, 1));
                total += font->source->width(glyph);
                // A new run starts only when the font changes: two characters from A, one from B
                // and one from A make three runs.
                if (runs.isEmpty() || runs.last().first != font)
                    runs.append({font, QByteArray()});
                runs.last().second += hex4(glyph);
                if (!used.contains(font))
                    used.append(font);
                break;
            }
        }
        // Also guards the division below, since a line of zero-width glyphs cannot be stretched.
        if (runs.isEmpty() || total <= 0)
            continue;
        const double size = line.pixelSize * sy;
        // Stretched to the width the picture shows, so a selection covers
        // the printed line.
        const double scale = 100.0 * line.box.width() * sx / (total * size / 1000.0);
        // Mode 3 draws nothing but keeps the text selectable. The picture counts down from the top
        // and PDF up from the bottom: baseline 300 at half a point per pixel on a 700-point page
        // lands at 550. One position serves all runs, as each Tj moves on by its own width.
        page.content += "BT 3 Tr " + number(scale) + " Tz 1 0 0 1 " + number(line.box.left() * sx) +
                        ' ' + number(pagePoints.height() - line.baseline * sy) + " Tm";
        for (const auto &[font, glyphs] : std::as_const(runs))
            page.content +=
                ' ' + font->resource + ' ' + number(size, 3) + " Tf <" + glyphs + "> Tj";
        page.content += " ET\n";
    }
    for (const Font *font : std::as_const(used))
        page.fonts += font->resource + ' ' + QByteArray::number(font->firstObject) + " 0 R ";
    return page;
}

bool PdfTextLayer::needsVersion16() const
{
    return std::any_of(m_fonts.cbegin(), m_fonts.cend(),
                       [](const auto &font) { return font->source->cff; });
}

QList<std::pair<int, QByteArray>> PdfTextLayer::fontObjects() const
{
    QList<std::pair<int, QByteArray>> objects;
    for (const auto &font : m_fonts) {
        const FontSource &source = *font->source;
        // Glyph numbers stay as they are: the pages show them.
        hb_subset_input_t *input = hb_subset_input_create_or_fail();
        QByteArray file;
        if (input) {
            // The set belongs to the input and is released with it, so it is only filled here.
            hb_set_t *set = hb_subset_input_glyph_set(input);
            for (auto it = font->glyphs.cbegin(); it != font->glyphs.cend(); ++it)
                hb_set_add(set, it.key());
            hb_subset_input_set_flags(input,
                                      HB_SUBSET_FLAGS_RETAIN_GIDS | HB_SUBSET_FLAGS_NO_HINTING);
            if (hb_face_t *subset = hb_subset_or_fail(source.face, input)) {
                hb_blob_t *blob = hb_face_reference_blob(subset);
                unsigned int length = 0;
                const char *data = hb_blob_get_data(blob, &length);
                // Copies the bytes, since the blob that owns them is released on the next line.
                file = QByteArray(data, qsizetype(length));
                hb_blob_destroy(blob);
                hb_face_destroy(subset);
            }
            hb_subset_input_destroy(input);
        }
        // When no subset could be made, the whole font is embedded instead; glyph numbers are the
        // same in both, so the pages stay valid.
        if (file.isEmpty()) {
            hb_blob_t *blob = hb_face_reference_blob(source.face);
            unsigned int length = 0;
            const char *data = hb_blob_get_data(blob, &length);
            file = QByteArray(data, qsizetype(length));
            hb_blob_destroy(blob);
        }

        // A subset's name starts with six capitals of its own.
        uint hash = 2166136261u;
        for (auto it = font->glyphs.cbegin(); it != font->glyphs.cend(); ++it)
            hash = (hash ^ it.key()) * 16777619u;
        // Base-26 digits of a hash over the glyph numbers, lowest digit first. The map iterates in
        // ascending order, so the same set of glyphs gives the same tag whatever order the pages
        // used them in; an empty set gives DPZDIA.
        QByteArray tag;
        for (int i = 0; i < 6; ++i, hash /= 26)
            tag += char('A' + hash % 26);
        const QByteArray name = '/' + tag + '+' + source.postScriptName;

        const int type0 = font->firstObject;
        const QByteArray ref = " 0 R";
        // Identity-H takes each two-byte code in the content as the glyph's number, matching the
        // hex that page() writes.
        objects.append({type0, "<< /Type /Font /Subtype /Type0 /BaseFont " + name +
                                   " /Encoding /Identity-H /DescendantFonts [" +
                                   QByteArray::number(type0 + 1) + ref + "] /ToUnicode " +
                                   QByteArray::number(type0 + 4) + ref + " >>"});

        // One "glyph [width]" pair per glyph used, such as "36 [667]". The widths come from the
        // same function that page() sums for its stretching, so a viewer's advance agrees with
        // that sum.
        QByteArray widths = "[";
        for (auto it = font->glyphs.cbegin(); it != font->glyphs.cend(); ++it)
            widths += QByteArray::number(it.key()) + " [" +
                      QByteArray::number(source.width(it.key())) + "] ";
        widths += ']';
        objects.append(
            {type0 + 1,
             "<< /Type /Font /Subtype " +
                 QByteArray(source.cff ? "/CIDFontType0" : "/CIDFontType2") + " /BaseFont " + name +
                 " /CIDSystemInfo << /Registry (Adobe) /Ordering (Identity) /Supplement 0 >>"
                 " /FontDescriptor " +
                 QByteArray::number(type0 + 2) + ref + " /DW 1000 /W " + widths +
                 (source.cff ? "" : " /CIDToGIDMap /Identity") + " >>"});

        objects.append({type0 + 2, "<< /Type /FontDescriptor /FontName " + name +
                                       " /Flags 4 /FontBBox [" + QByteArray::number(source.box[0]) +
                                       ' ' + QByteArray::number(source.box[1]) + ' ' +
                                       QByteArray::number(source.box[2]) + ' ' +
                                       QByteArray::number(source.box[3]) + "] /ItalicAngle " +
                                       number(source.italicAngle) + " /Ascent " +
                                       QByteArray::number(source.ascent) + " /Descent " +
                                       QByteArray::number(source.descent) + " /CapHeight " +
                                       QByteArray::number(source.capHeight) + " /StemV 80 " +
                                       (source.cff ? "/FontFile3 " : "/FontFile2 ") +
                                       QByteArray::number(type0 + 3) + ref + " >>"});
        // /Length1 is the size of the TrueType file before packing; streamBody() adds the packed
        // /Length itself.
        objects.append({type0 + 3, streamBody(file, source.cff ? " /Subtype /OpenType"
                                                               : " /Length1 " + QByteArray::number(
                                                                                    file.size()))});

        QByteArray map = "/CIDInit /ProcSet findresource begin\n12 dict begin\nbegincmap\n"
                         "/CIDSystemInfo << /Registry (Adobe) /Ordering (UCS) /Supplement 0 >> "
                         "def\n/CMapName /Adobe-Identity-UCS def\n/CMapType 2 def\n"
                         "1 begincodespacerange\n<0000> <FFFF>\nendcodespacerange\n";
        const QList<uint> glyphs = font->glyphs.keys();
        // A bfchar block may hold at most 100 entries, so 250 glyphs are written as blocks of 100,
        // 100 and 50.
        for (qsizetype from = 0; from < glyphs.size(); from += 100) {
            const qsizetype count = std::min<qsizetype>(100, glyphs.size() - from);
            map += QByteArray::number(count) + " beginbfchar\n";
            for (qsizetype i = from; i < from + count; ++i) {
                QByteArray utf16;
                // A character outside the basic plane gives two units here: U+1F600 becomes
                // D83DDE00.
                for (const QChar c : font->glyphs.value(glyphs.at(i)))
                    utf16 += hex4(c.unicode());
                map += '<' + hex4(glyphs.at(i)) + "> <" + utf16 + ">\n";
            }
            map += "endbfchar\n";
        }
        map += "endcmap\nCMapName currentdict /CMap defineresource pop\nend\nend\n";
        objects.append({type0 + 4, streamBody(map)});
    }
    return objects;
}
