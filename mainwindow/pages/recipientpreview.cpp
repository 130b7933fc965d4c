/*
 * Draws one recipient's certificate as a scaled image in the preview and lets the user move
 * between recipients. setSources() must run first: it takes template, list and roster together,
 * drops everything worked out from the former ones and finds only the first recipient. The other
 * stops, pairs of list line and certificate number, are listed when step() or showLine() first
 * needs them. draw() takes the current stop and renders it with the placement that placementFor()
 * keeps for the last design, which poorFits() shares.
 */
#include "recipientpreview.h"

#include "certificatepayload.h"
#include "qrcode.h"
#include "rulelinefinder.h"

#include "certificatebatch.h"
#include "designpreview.h"
#include "recipienttablemodel.h"

#include <QDate>
#include <QPixmap>

// Starts with an empty roster, and setSources() falls back to one too, so m_roster can be
// dereferenced without a null check.
RecipientPreview::RecipientPreview(DesignPreview *view)
    : m_view(view), m_roster(std::make_shared<const RecipientList::Roster>())
{
}

void RecipientPreview::setSources(const QImage &templateImage,
                                  std::shared_ptr<const RecipientList::Table> list,
                                  std::shared_ptr<const RecipientList::Roster> roster)
{
    m_templateImage = templateImage;
    // List and roster are kept only as a pair; with either one null both are dropped, and no stop
    // is made.
    m_list = list && roster ? std::move(list) : nullptr;
    m_roster = m_list ? std::move(roster) : std::make_shared<const RecipientList::Roster>();
    m_stops.clear();
    m_allStops = false;
    m_stop = 0;
    // The kept placement is compared by design alone, so a new template or list has to invalidate
    // it here.
    m_placed = false;
    m_ruleFound = false;
    m_rule = QRect();
    if (!m_list)
        return;
    // Stops at the first line with a name, so a long list is not walked until the user moves on.
    // That line is certificate 0, the same number listAllStops() gives it later.
    for (qsizetype line = m_roster->headerLine() + 1; line < m_list->lineCount(); ++line) {
        if (!nameAt(line).isEmpty()) {
            m_stops.append({line, 0});
            break;
        }
    }
}

// An empty result means the line gets no certificate: it is out of range, has a reason to be left
// out, or has no name. Callers use this as their test for a stop.
QString RecipientPreview::nameAt(qsizetype line) const
{
    if (line < 0 || line >= m_roster->lineCount())
        return QString();
    const RecipientList::Entry &entry = m_roster->entry(line);
    return entry.reason == RecipientList::LineReason::None ? entry.name : QString();
}

// The reference is to m_placement, which the next call with another design overwrites.
const CertificateRenderer::Placement &
RecipientPreview::placementFor(const CertificateDesign &design)
{
    if (m_placed && design == m_placedDesign)
        return m_placement;
    m_placement = design.isEmpty() ? CertificateRenderer::defaultPlacement(m_templateImage)
                                   : CertificateRenderer::designPlacement(design, m_templateImage);
    // Emptied even without a list, when nothing below would replace the lines found for an earlier
    // design.
    m_poorFits.clear();
    if (m_list) {
        // Looked for once per template: a drag changes the design many times.
        if (!m_ruleFound && !design.isEmpty()) {
            m_rule = findNameRule(m_templateImage);
            // Records that the search ran, whatever it gave, so a template without a usable result
            // is not searched again.
            m_ruleFound = true;
        }
        CertificateBatch::keepLarge(m_placement, m_templateImage, m_rule, design, *m_list,
                                    *m_roster, QDate::currentDate(), &m_poorFits);
    }
    m_placedDesign = design;
    m_placed = true;
    return m_placement;
}

QList<qsizetype> RecipientPreview::poorFits(const CertificateDesign &design)
{
    if (m_templateImage.isNull())
        return {};
    placementFor(design);
    return m_poorFits;
}

// A line that gets no certificate is not among the stops, and the current stop then stays as it
// is.
void RecipientPreview::showLine(qsizetype line)
{
    listAllStops();
    for (qsizetype i = 0; i < m_stops.size(); ++i) {
        if (m_stops.at(i).first == line) {
            m_stop = int(i);
            return;
        }
    }
}

QStringList RecipientPreview::columnLabels() const
{
    QStringList labels;
    if (!m_list || m_list->lineCount() == 0)
        return labels;
    const qsizetype header = m_roster->headerLine();
    // Without a header line, every column is known by its number. As many
    // as page 2 offers: a line of millions of separators would otherwise
    // make a menu item each.
    const qsizetype columns =
        qMin<qsizetype>(header >= 0 ? m_list->fieldCount(header) : m_list->widestLine(),
                        RecipientTableModel::maxColumns);
    // Without a header line the labels are empty strings, one per column: a widest line of 5
    // fields gives five of them.
    for (qsizetype column = 0; column < columns; ++column)
        labels << (header >= 0 ? m_list->field(header, column).toString().trimmed() : QString());
    return labels;
}

// The boxes returned are in the order of design.fields, or the single name box for an empty
// design. defaultBox is written only in that second case.
QList<QRectF> RecipientPreview::draw(const CertificateDesign &design, QRectF *defaultBox)
{
    if (isEmpty()) {
        m_view->clear();
        return {};
    }
    const auto [line, certificate] = m_stops.at(m_stop);
    const QString name = nameAt(line);
    const QSizeF size = m_templateImage.size();
    QList<QRectF> boxes;
    const QImage *certificateImage = nullptr;
    if (design.isEmpty()) {
        // The very renderer and placement the batch uses, so what shows is
        // what prints.
        certificateImage =
            &m_renderer.render(m_templateImage, placementFor(design), QStringList{name});
        // Read after render(), as the band belongs to the name just drawn. Dividing by the
        // template's size makes it a fraction: x 200 on a 1000 pixel wide template gives 0.2.
        const QRect band = m_renderer.nameBand();
        const QRectF box(band.x() / size.width(), band.y() / size.height(),
                         band.width() / size.width(), band.height() / size.height());
        if (defaultBox)
            *defaultBox = box;
        boxes << box;
    } else {
        const CertificateRenderer::Placement &placement = placementFor(design);
        QStringList texts = CertificateBatch::fieldTexts(
            design, *m_list, m_roster->headerLine(), line, name, certificate, QDate::currentDate());
        QList<QImage> codes;
        if (design.isSigned()) {
            // A zero signature is as long as a real one: the code shows at its size.
            CertificateFields fields =
                CertificateBatch::signedFields(design, *m_list, m_roster->headerLine(), line, name,
                                               certificate, QDate::currentDate());
            fields.institution = m_institution;
            const QByteArray record = CertificatePayload::body(fields, QByteArray(4, '\0')) +
                                      QByteArray(InstitutionKey::signatureSize, '\0');
            const QImage qr = QrCode::image(CertificatePayload::text(record, m_verifyUrl), 1);
            // One entry per field, so that codes and texts share the field's index; fields other
            // than the QR keep a null image.
            codes = QList<QImage>(design.fields.size());
            for (qsizetype i = 0; i < design.fields.size() && i < texts.size(); ++i) {
                if (design.fields.at(i).source == DesignField::Source::Qr)
                    codes[i] = qr;
                else if (design.fields.at(i).source == DesignField::Source::Code)
                    texts[i] = QStringLiteral("XXXX-XXXX-XXXX");
            }
        }
        certificateImage = &m_renderer.render(m_templateImage, placement, texts, codes);
        for (const DesignField &field : design.fields)
            boxes << field.box;
    }
    m_view->setPixmap(QPixmap::fromImage(certificateImage->scaled(
        m_view->contentsRect().size(), Qt::KeepAspectRatio, Qt::SmoothTransformation)));
    return boxes;
}

void RecipientPreview::setSigningSample(const QString &institution, const QString &verifyUrl)
{
    m_institution = institution;
    m_verifyUrl = verifyUrl;
}

// Lists the stops before advancing, since until then there is only one and the step would return
// to it. After the last it wraps: with 3 stops, 0, 1, 2, 0.
void RecipientPreview::step()
{
    if (m_stops.isEmpty() || !m_list)
        return;
    listAllStops();
    m_stop = (m_stop + 1) % m_stops.size();
}

void RecipientPreview::listAllStops()
{
    if (m_stops.isEmpty() || !m_list)
        return;
    if (!m_allStops) {
        // The longest name second: the one most likely not to fit.
        QList<std::pair<qsizetype, int>> rest;
        std::pair<qsizetype, int> longest = m_stops.first();
        qsizetype longestLength = -1;
        int certificate = 0;
        for (qsizetype line = m_roster->headerLine() + 1; line < m_list->lineCount(); ++line) {
            const QString name = nameAt(line);
            if (name.isEmpty())
                continue;
            const std::pair<qsizetype, int> stop{line, certificate++};
            // Strictly longer, so the earliest of several equally long names wins.
            if (name.size() > longestLength) {
                longestLength = name.size();
                longest = stop;
            }
            if (line != m_stops.first().first)
                rest.append(stop);
        }
        // When the first name is itself the longest, nothing moves and the rest follow in list
        // order.
        if (longest != m_stops.first()) {
            rest.removeOne(longest);
            m_stops.append(longest);
        }
        m_stops.append(rest);
        m_allStops = true;
    }
}
