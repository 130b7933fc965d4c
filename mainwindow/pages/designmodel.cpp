/*
 * Holds the layout of one template's fields, edits it, and loads and saves it under the template's
 * hash. While the design is empty, a name in the default box is shown in its place. The setters
 * and addField() call ensureOwn() before they change anything, which turns that name into a real
 * field with index 0. Edits stay in memory until keep() is called. Boxes are fractions of the
 * template, and only freeBox() turns them into pixels, to look for room in the image.
 */
#include "designmodel.h"

#include "certificatejob.h"
#include "designstore.h"
#include "inkmap.h"

#include <QDate>
#include <QDir>
#include <QStandardPaths>

#include <algorithm>

DesignModel::DesignModel()
    : m_folder(QDir(QStandardPaths::writableLocation(QStandardPaths::AppConfigLocation))
                   .filePath(QStringLiteral("designs")))
{
}

// A design already loaded is not read again, so the folder should be set before setTemplate().
void DesignModel::setFolder(const QString &folder)
{
    m_folder = folder;
}

void DesignModel::setTemplate(const QString &sha256)
{
    m_key = sha256;
    // This replaces the design in memory: edits to the previous template that were not stored with
    // keep() are gone.
    m_design = DesignStore(m_folder).load(sha256);
}

void DesignModel::setDesign(const CertificateDesign &design)
{
    m_design = design;
}

void DesignModel::ensureOwn()
{
    if (!m_design.isEmpty())
        return;
    DesignField name;
    name.source = DesignField::Source::Name;
    // The box is copied, so a later setDefaultBox() no longer moves this field.
    name.box = m_defaultBox;
    // As the name prints without a design: a long one breaks in two.
    name.lines = 2;
    m_design.fields.append(name);
}

int DesignModel::shownCount(bool certificateShown) const
{
    if (m_design.isEmpty())
        return certificateShown ? 1 : 0;
    return int(m_design.fields.size());
}

DesignField DesignModel::shownField(int index) const
{
    if (!m_design.isEmpty() && index >= 0 && index < m_design.fields.size())
        return m_design.fields.at(index);
    // Box and lines match what ensureOwn() creates; if they differed, the name would change its
    // look at the first edit.
    DesignField field;
    field.box = m_defaultBox;
    field.lines = 2;
    return field;
}

bool DesignModel::setBox(int index, const QRectF &box)
{
    // Called before the index is checked, so that index 0, the name on show, can be moved while
    // the design is still empty.
    ensureOwn();
    if (index < 0 || index >= m_design.fields.size())
        return false;
    m_design.fields[index].box = box;
    return true;
}

bool DesignModel::setLook(int index, const DesignField &look)
{
    ensureOwn();
    if (index < 0 || index >= m_design.fields.size())
        return false;
    // Only the look is copied: the field keeps its own source and box, whatever `look` holds
    // there.
    DesignField &field = m_design.fields[index];
    field.font = look.font;
    field.bold = look.bold;
    field.italic = look.italic;
    field.pointSize = look.pointSize;
    field.color = look.color;
    field.align = look.align;
    field.lines = look.lines;
    return true;
}

bool DesignModel::setFolioPattern(const QString &pattern)
{
    // Compared first, so that setting the same pattern again does not turn an empty design into
    // the user's own.
    if (pattern == m_design.folioPattern)
        return false;
    ensureOwn();
    m_design.folioPattern = pattern;
    return true;
}

bool DesignModel::setFolioStart(int start)
{
    if (start == m_design.folioStart)
        return false;
    ensureOwn();
    m_design.folioStart = start;
    return true;
}

int DesignModel::addField(const DesignField &field, const QImage &templateImage)
{
    ensureOwn();
    DesignField added = field;
    added.bold = false;
    added.pointSize = 14;
    const QSize size = templateImage.size();
    // Without an image the size is empty and the page is taken as square, which also avoids
    // dividing by zero.
    const double aspect = size.isEmpty() ? 1.0 : double(size.width()) / size.height();
    // Signed codes go in a corner, out of the text's way: the QR square,
    // about 35 mm on an A4 page, large enough for a long address.
    if (added.source == DesignField::Source::Qr) {
        // The side is a fraction of the width, and the aspect turns it into one of the height. On
        // 3508 by 2480 pixels, 0.12 of the width is 421 pixels and 0.17 of the height is 421 too.
        // The cap of 0.4 only acts on pages over 3.3 times as wide as tall.
        const double side = 0.12;
        const double tall = std::min(side * aspect, 0.4);
        added.box = QRectF(1.0 - 0.04 - side, 1.0 - 0.05 - tall, side, tall);
    } else if (added.source == DesignField::Source::Code) {
        added.pointSize = 10;
        added.box = QRectF(0.04, 0.91, 0.3, 0.04);
    } else {
        added.box = freeBox(templateImage);
    }
    // Only this bare pattern is exchanged, in 2026 for "CERT-2026-{0001}"; any other pattern
    // stays.
    if (added.source == DesignField::Source::Folio && m_design.folioPattern == u"{0001}")
        m_design.folioPattern = QStringLiteral("CERT-%1-{0001}").arg(QDate::currentDate().year());
    m_design.fields.append(added);
    return int(m_design.fields.size()) - 1;
}

QRectF DesignModel::freeBox(const QImage &templateImage) const
{
    constexpr double height = 0.06;
    // Below the lowest box, or at the top when there is no room left.
    double lowest = 0.0;
    for (const DesignField &other : std::as_const(m_design.fields))
        lowest = std::max(lowest, other.box.bottom());
    // With the lowest box ending at 0.55 the new one starts at 0.57. Ending at 0.95 it would need
    // 1.03 of the page, so it starts at 0.05.
    const double top = lowest + 0.02 + height <= 1.0 ? lowest + 0.02 : 0.05;
    const QRectF fallback(0.3, top, 0.4, height);
    if (templateImage.isNull())
        return fallback;

    // Kept as QSizeF so that the divisions in the last line give fractions and not whole numbers.
    const QSizeF size = templateImage.size();
    // toAlignedRect() rounds outwards, so pixels a box covers only in part count as taken.
    const auto toPixels = [&size](const QRectF &box) {
        return QRectF(box.x() * size.width(), box.y() * size.height(), box.width() * size.width(),
                      box.height() * size.height())
            .toAlignedRect();
    };
    QRectF name;
    QList<QRect> taken;
    for (const DesignField &other : std::as_const(m_design.fields)) {
        taken.append(toPixels(other.box));
        if (other.source == DesignField::Source::Name && name.isNull())
            name = other.box;
    }
    // As wide as the name's box and under it, centred on the page otherwise.
    const QRectF span = name.isValid() ? name : QRectF(0.3, 0.0, 0.4, 1.0);
    const int margin = std::max(2, int(size.height() * 0.01));
    const QList<QRect> bands = InkMap::freeBands(
        templateImage, toPixels(QRectF(span.x(), 0.0, span.width(), 1.0)), margin, taken);
    // On a page 2480 pixels high this asks for a band of 148 pixels.
    const int wanted = int(height * size.height());
    const int nameBottom = name.isValid() ? toPixels(name).bottom() : -1;
    QRect chosen;
    bool belowName = false;
    for (const QRect &band : bands) {
        // The nearest room under the name, so the fields read in order.
        if (nameBottom >= 0 && band.top() > nameBottom && band.height() >= wanted) {
            chosen = band;
            belowName = true;
            break;
        }
    }
    if (chosen.isNull()) {
        // No band under the name is tall enough, or there is no name: the tallest band is used,
        // even if it is lower than wanted.
        for (const QRect &band : bands) {
            if (band.height() > chosen.height())
                chosen = band;
        }
    }
    if (chosen.isNull())
        return fallback;
    const int tall = std::min(wanted, chosen.height());
    // Under the name the field sits at the top of its band, close to the name. Elsewhere it is
    // centred: 148 pixels in a band of 400 that starts at 700 begin at 826.
    const int y = belowName ? chosen.top() : chosen.top() + (chosen.height() - tall) / 2;
    return QRectF(span.x(), y / size.height(), span.width(), tall / size.height());
}

bool DesignModel::removeField(int index)
{
    // The size test also covers an empty design, whose default name cannot be removed.
    if (m_design.fields.size() < 2 || index < 0 || index >= m_design.fields.size())
        return false;
    m_design.fields.removeAt(index);
    return true;
}

void DesignModel::keep() const
{
    // No key means no template to file the design under.
    if (m_key.isEmpty())
        return;
    if (!DesignStore(m_folder).save(m_key, m_design))
        qCWarning(lcCertificates) << "design not kept for the template" << m_key;
}
