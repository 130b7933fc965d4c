/*
 * Shows a certificate image with the boxes of its fields on top, and lets the user select, move
 * and resize them. Boxes are stored as fractions of the image; imageRect() and boxRect() turn them
 * into widget pixels for painting and for hit tests alike. Dragging and the arrow keys both end in
 * setBox(), which keeps the box on the page, stores it and emits boxChanged(). Its last argument
 * is false during a drag and true once the change is complete. A selection of -1 means no box.
 */
#include "designpreview.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QStyle>

namespace {

constexpr int handleSize = 8;
// The smallest box, in fractions of the certificate, so a box stays grabbable.
constexpr double smallestSide = 0.02;

} // namespace

DesignPreview::DesignPreview(QWidget *parent) : QLabel(parent)
{
    // Tab reaches it, then goes through its boxes before leaving it.
    setFocusPolicy(Qt::StrongFocus);
    // Move events then come only while a button is held, which is all a drag needs.
    setMouseTracking(false);
}

void DesignPreview::setBoxes(const QList<QRectF> &boxes)
{
    m_boxes = boxes;
    // A selection past the end of the new list falls back to the first box, or to none.
    // selectedChanged() is not emitted for this.
    if (m_selected >= m_boxes.size())
        m_selected = m_boxes.isEmpty() ? -1 : 0;
    update();
}

void DesignPreview::setSelected(int index)
{
    // Choosing the same box again does nothing, so a listener that answers selectedChanged() with
    // setSelected() starts no loop.
    if (index < -1 || index >= m_boxes.size() || index == m_selected)
        return;
    m_selected = index;
    update();
    emit selectedChanged(index);
}

QRect DesignPreview::imageRect() const
{
    const QPixmap shown = pixmap();
    if (shown.isNull())
        return QRect();
    // On a screen with a pixel ratio of 2, a pixmap 1600 pixels wide takes 800 in the widget, and
    // mouse positions are in those units.
    const QSize size = shown.deviceIndependentSize().toSize();
    // The image is placed by the label's own alignment, so the boxes follow it when the widget is
    // resized.
    return QStyle::alignedRect(layoutDirection(), alignment(), size, contentsRect());
}

QRect DesignPreview::boxRect(int index) const
{
    const QRect image = imageRect();
    if (image.isEmpty() || index < 0 || index >= m_boxes.size())
        return QRect();
    const QRectF &box = m_boxes.at(index);
    // With the image at x 10 and 800 wide, a box at 0.25 with width 0.5 starts at 210 and is 400
    // wide.
    return QRectF(image.x() + box.x() * image.width(), image.y() + box.y() * image.height(),
                  box.width() * image.width(), box.height() * image.height())
        .toRect();
}

QRect DesignPreview::handleRect(int index) const
{
    const QRect box = boxRect(index);
    // The handle is centred on the corner, so part of it lies outside the box.
    return QRect(box.bottomRight() - QPoint(handleSize / 2, handleSize / 2),
                 QSize(handleSize, handleSize));
}

void DesignPreview::setCovering(const QList<int> &boxes)
{
    if (boxes == m_covering)
        return;
    m_covering = boxes;
    update();
}

void DesignPreview::paintEvent(QPaintEvent *event)
{
    // The label paints first; the boxes would otherwise be hidden under the image.
    QLabel::paintEvent(event);
    if (imageRect().isEmpty())
        return;
    QPainter painter(this);
    for (int i = 0; i < m_boxes.size(); ++i) {
        const bool selected = i == m_selected;
        const bool covering = m_covering.contains(i);
        // Covering wins over selected in colour, so a selected box that covers something is red
        // and is told apart by its handle.
        QPen pen(covering   ? QColor(0xd3, 0x1f, 0x1f)
                 : selected ? QColor(0x1e, 0x88, 0xe5)
                            : QColor(0x80, 0x80, 0x80));
        pen.setStyle(selected || covering ? Qt::SolidLine : Qt::DashLine);
        pen.setWidth(covering ? 2 : 1);
        painter.setPen(pen);
        painter.setBrush(Qt::NoBrush);
        painter.drawRect(boxRect(i));
        if (selected)
            painter.fillRect(handleRect(i), pen.color());
    }
}

void DesignPreview::mousePressEvent(QMouseEvent *event)
{
    m_drag = Drag::None;
    if (event->button() != Qt::LeftButton || imageRect().isEmpty())
        return QLabel::mousePressEvent(event);
    const QPoint at = event->position().toPoint();
    int hit = -1;
    // The handle is tested before the boxes: it sticks out of its own box and may lie over another
    // one, which would otherwise take the press.
    if (m_selected >= 0 && handleRect(m_selected).contains(at)) {
        hit = m_selected;
        m_drag = Drag::Resize;
    } else {
        // The box drawn last is the one on top.
        for (int i = m_boxes.size() - 1; i >= 0; --i) {
            if (boxRect(i).contains(at)) {
                hit = i;
                m_drag = Drag::Move;
                break;
            }
        }
    }
    // A press beside all boxes leaves the selection as it is.
    if (hit < 0)
        return;
    setSelected(hit);
    m_pressPoint = event->position();
    m_pressBox = m_boxes.at(hit);
}

void DesignPreview::mouseMoveEvent(QMouseEvent *event)
{
    const QRect image = imageRect();
    if (m_drag == Drag::None || image.isEmpty())
        return;
    const QPointF delta = event->position() - m_pressPoint;
    const double dx = delta.x() / image.width();
    const double dy = delta.y() / image.height();
    // Each move starts again from the box as it was at the press, so rounding and limits do not
    // add up. A pointer 40 pixels to the right on an image 800 wide shifts the box by 0.05.
    QRectF box = m_pressBox;
    if (m_drag == Drag::Move)
        box.translate(dx, dy);
    else
        box.setSize(QSizeF(box.width() + dx, box.height() + dy));
    setBox(m_selected, box, false);
}

void DesignPreview::mouseReleaseEvent(QMouseEvent *event)
{
    if (m_drag == Drag::None)
        return QLabel::mouseReleaseEvent(event);
    m_drag = Drag::None;
    // The box is already in place; this only reports it as done. A click without a move reports it
    // too.
    setBox(m_selected, m_boxes.at(m_selected), true);
}

bool DesignPreview::focusNextPrevChild(bool next)
{
    if (hasFocus() && !imageRect().isEmpty()) {
        const int to = m_selected + (next ? 1 : -1);
        // With three boxes, Tab on the last one would go to 3, which does not exist, so the focus
        // leaves the widget. Shift+Tab on the first does the same.
        if (to >= 0 && to < m_boxes.size()) {
            setSelected(to);
            return true;
        }
    }
    return QLabel::focusNextPrevChild(next);
}

void DesignPreview::keyPressEvent(QKeyEvent *event)
{
    const QRect image = imageRect();
    if (m_selected < 0 || image.isEmpty())
        return QLabel::keyPressEvent(event);
    // One screen pixel a press, ten with Shift.
    const double step = event->modifiers() & Qt::ShiftModifier ? 10.0 : 1.0;
    QPointF delta;
    switch (event->key()) {
    case Qt::Key_Left:
        delta = {-step / image.width(), 0};
        break;
    case Qt::Key_Right:
        delta = {step / image.width(), 0};
        break;
    case Qt::Key_Up:
        delta = {0, -step / image.height()};
        break;
    case Qt::Key_Down:
        delta = {0, step / image.height()};
        break;
    default:
        // Other keys go on to the label, so they keep their usual effect.
        return QLabel::keyPressEvent(event);
    }
    // Each press counts as a finished change, as there is no release to wait for.
    setBox(m_selected, m_boxes.at(m_selected).translated(delta), true);
}

void DesignPreview::setBox(int index, QRectF box, bool done)
{
    if (index < 0 || index >= m_boxes.size())
        return;
    // A box stays whole on the certificate.
    box.setWidth(qBound(smallestSide, box.width(), 1.0));
    // The size is settled before the position, whose limits depend on it. A width that a drag has
    // made negative becomes the smallest side.
    box.setHeight(qBound(smallestSide, box.height(), 1.0));
    // A box 0.3 wide can start at 0.7 at most. One resized past the right edge is therefore pushed
    // left instead of being cut.
    box.moveLeft(qBound(0.0, box.left(), 1.0 - box.width()));
    box.moveTop(qBound(0.0, box.top(), 1.0 - box.height()));
    m_boxes[index] = box;
    update();
    // Emitted even when the limits left the box where it was.
    emit boxChanged(index, box, done);
}
