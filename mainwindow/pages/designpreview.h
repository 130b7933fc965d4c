#ifndef DESIGNPREVIEW_H
#define DESIGNPREVIEW_H

#include <QLabel>
#include <QList>
#include <QRectF>

// The certificate as it will print, with each field's box over it for the
// user to drag, resize by its lower right corner, or move with the arrow
// keys. Boxes are fractions of the certificate's width and height.
class DesignPreview : public QLabel
{
    Q_OBJECT

public:
    explicit DesignPreview(QWidget *parent = nullptr);

    void setBoxes(const QList<QRectF> &boxes);
    const QList<QRectF> &boxes() const { return m_boxes; }
    void setSelected(int index);
    int selected() const { return m_selected; }
    // Boxes that cover part of the template, outlined in red.
    void setCovering(const QList<int> &boxes);
    const QList<int> &covering() const { return m_covering; }

    // Where the certificate is drawn inside the widget; empty without one.
    QRect imageRect() const;
    // A box in widget pixels.
    QRect boxRect(int index) const;

signals:
    void selectedChanged(int index);
    // While the user drags, and once more when the drag ends (`done`).
    void boxChanged(int index, const QRectF &box, bool done);

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    bool focusNextPrevChild(bool next) override;

private:
    enum class Drag { None, Move, Resize };
    QRect handleRect(int index) const;
    void setBox(int index, QRectF box, bool done);

    QList<QRectF> m_boxes;
    QList<int> m_covering;
    int m_selected = -1;
    Drag m_drag = Drag::None;
    QPointF m_pressPoint;
    QRectF m_pressBox;
};

#endif // DESIGNPREVIEW_H
