#pragma once

#include <qcustomplot.h>

#include <QImage>
#include <QPen>
#include <QRect>

namespace orbivex {

// A body's path: every point kept, joined in the order they came, drawn so that a path
// of millions of points stays cheap. Points closer than a pixel to the last one
// drawn add nothing visible and are passed over, as are segments wholly beside the
// chart. On screen the drawn path is kept as an image: while the view stays the same,
// a repaint draws only the points added since the last one, so a run's repaints cost
// what its new points cost, not what the whole path costs.
class OrbitPath : public QCPCurve {
public:
    using QCPCurve::QCPCurve;

protected:
    void draw(QCPPainter* painter) override;

private:
    // Where the path stands between two calls of trace().
    struct Tracer {
        QPointF last;
        int last_side = 0;
        bool have_last = false;
        int next = 0;  // index of the next data point to trace
    };
    // Draws the segments from point t.next on, in the painter's coordinates minus origin.
    void trace(QPainter& p, Tracer& t, const QRectF& area, const QPointF& origin) const;

    QImage cache_;
    Tracer cached_;
    QRect cache_rect_;
    QCPRange cache_x_, cache_y_;
    QPen cache_pen_;
    qreal cache_ratio_ = 0.0;
};

}  // namespace orbivex
