#ifndef RECIPIENTPREVIEW_H
#define RECIPIENTPREVIEW_H

#include "certificatedesign.h"
#include "certificaterenderer.h"
#include "recipientlist.h"

#include <QImage>
#include <QList>
#include <QRect>
#include <QRectF>
#include <QStringList>

#include <memory>
#include <utility>

class DesignPreview;

// One recipient's certificate on page 3, drawn as the batch will draw it, and
// the steps of "Ver otro" through the list: the first recipient, the one with
// the longest name, then the rest in list order.
class RecipientPreview
{
public:
    explicit RecipientPreview(DesignPreview *view);

    // The template and the list as pages 1 and 2 hold them, the list read with
    // page 2's choices; back to the first recipient.
    void setSources(const QImage &templateImage, std::shared_ptr<const RecipientList::Table> list,
                    std::shared_ptr<const RecipientList::Roster> roster);
    const QImage &templateImage() const { return m_templateImage; }
    const RecipientList::Table *list() const { return m_list.get(); }
    const RecipientList::Roster &roster() const { return *m_roster; }
    // Nothing to draw: no template or no recipient.
    bool isEmpty() const { return m_templateImage.isNull() || m_stops.isEmpty(); }

    // Draws the current recipient with `design` (empty: the name where the
    // template wants it) into the view; the fields' boxes, in fractions of
    // the template. `defaultBox` gets where the default name went.
    QList<QRectF> draw(const CertificateDesign &design, QRectF *defaultBox);
    // What the signed codes of a design are shown with: a code as long as
    // the batch's, signed by no key.
    void setSigningSample(const QString &institution, const QString &verifyUrl);
    // The last draw had a QR box too small for modules of 0.4 mm.
    bool codeTooSmall() const { return m_renderer.codeTooSmall(); }
    // The next recipient.
    void step();
    // The table lines whose text prints below 70 % of the list's usual size
    // with `design`, and their names; measured once per design and list.
    QList<qsizetype> poorFits(const CertificateDesign &design);
    QString nameOf(qsizetype line) const { return nameAt(line); }
    // That line's recipient next, as it comes in the list.
    void showLine(qsizetype line);

    // The labels of the list's columns; empty ones for a list without a
    // header line.
    QStringList columnLabels() const;

private:
    // The printed name of a table line; empty for a line that gives none.
    QString nameAt(qsizetype line) const;
    // The placement the batch would draw with, long texts kept large for
    // the whole list.
    const CertificateRenderer::Placement &placementFor(const CertificateDesign &design);
    void listAllStops();

    DesignPreview *m_view;
    // Keeps its canvas between previews: a new one is 35 MB to allocate.
    CertificateRenderer m_renderer;
    QString m_institution;
    QString m_verifyUrl;
    QImage m_templateImage;
    std::shared_ptr<const RecipientList::Table> m_list;
    std::shared_ptr<const RecipientList::Roster> m_roster;
    // List line and how many certificates come before it.
    QList<std::pair<qsizetype, int>> m_stops;
    bool m_allStops = false;
    int m_stop = 0;
    bool m_placed = false;
    CertificateDesign m_placedDesign;
    CertificateRenderer::Placement m_placement;
    QList<qsizetype> m_poorFits;
    // The template's rule line, which a design's box may sit on.
    bool m_ruleFound = false;
    QRect m_rule;
};

#endif // RECIPIENTPREVIEW_H
