#ifndef DESIGNMODEL_H
#define DESIGNMODEL_H

#include "certificatedesign.h"

#include <QImage>
#include <QRectF>
#include <QString>

// The design page 3 edits, and where it is kept: per template, by the
// SHA-256 that page 1 worked out when it accepted the template. Empty while
// the user has placed nothing: the name then goes where the template wants
// it, the default box.
class DesignModel
{
public:
    DesignModel();

    // Where each template's design is kept; by default the program's settings
    // folder.
    void setFolder(const QString &folder);
    // Another template: the design kept for it comes back, or none. An
    // empty key keeps nothing.
    void setTemplate(const QString &sha256);
    const QString &templateKey() const { return m_key; }

    const CertificateDesign &design() const { return m_design; }
    bool isEmpty() const { return m_design.isEmpty(); }
    // Taken as it is; keep() stores it.
    void setDesign(const CertificateDesign &design);

    // The name's box as placed by default, in fractions of the template.
    QRectF defaultBox() const { return m_defaultBox; }
    void setDefaultBox(const QRectF &box) { m_defaultBox = box; }
    // The name placed by default becomes the design's first field.
    void ensureOwn();
    // The fields as shown: one, the name in its default box, on an empty
    // design while a certificate shows.
    int shownCount(bool certificateShown) const;
    // The field at `index` as shown; the default name beyond the design's.
    DesignField shownField(int index) const;

    // Each changes the user's own design (ensureOwn first); false when
    // `index` names no field or nothing changed.
    bool setBox(int index, const QRectF &box);
    // Font, weight, slant, size, colour, alignment and lines from `look`.
    bool setLook(int index, const DesignField &look);
    bool setFolioPattern(const QString &pattern);
    bool setFolioStart(int start);
    // Below the boxes already there, at a size that can be seen and grabbed;
    // the index it got.
    // New text fields go into the template's free space (see freeBox); a QR
    // code is square on `templateImage`.
    int addField(const DesignField &field, const QImage &templateImage = QImage());
    // The last field stays.
    bool removeField(int index);

    // Into the store for the current template; a warning in the log when
    // that fails.
    void keep() const;

private:
    QString m_folder;
    QString m_key;
    CertificateDesign m_design;
    // The room for a new text field: as wide as the name's box, in the
    // nearest band under the name free of template ink and of the other
    // boxes, else the largest such band anywhere.
    QRectF freeBox(const QImage &templateImage) const;

    QRectF m_defaultBox;
};

#endif // DESIGNMODEL_H
