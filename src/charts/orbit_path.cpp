#include "charts/orbit_path.h"

#include <QVector>
#include <cmath>

namespace orbivex {

namespace {

constexpr double kMinStepPx = 0.75;
// Points per polyline handed to the painter: the stroker joins the segments of one
// polyline, which costs more per segment the longer the polyline is.
constexpr int kChunk = 32;

// Which sides of the area a point lies beyond (left 1, right 2, above 4, below 8).
int side_of(const QPointF& q, const QRectF& a)
{
    int s = 0;
    if (q.x() < a.left())
        s |= 1;
    else if (q.x() > a.right())
        s |= 2;
    if (q.y() < a.top())
        s |= 4;
    else if (q.y() > a.bottom())
        s |= 8;
    return s;
}

}  // namespace

void OrbitPath::trace(QPainter& p, Tracer& t, const QRectF& area, const QPointF& origin) const
{
    const auto& d = *data();
    const int n = d.size();
    if (t.next >= n) return;

    // Both axes are linear: pixel = offset + scale * coordinate.
    const double x0 = keyAxis()->coordToPixel(0.0), xs = keyAxis()->coordToPixel(1.0) - x0;
    const double y0 = valueAxis()->coordToPixel(0.0), ys = valueAxis()->coordToPixel(1.0) - y0;

    QVector<QPointF> line;
    line.reserve(kChunk + 2);
    const auto flush = [&] {
        if (line.size() >= 2) p.drawPolyline(line.constData(), static_cast<int>(line.size()));
        line.clear();
    };
    if (t.have_last) line.append(t.last - origin);

    auto it = d.constBegin() + t.next;
    for (int i = t.next; i < n; ++i, ++it) {
        const QPointF q(x0 + xs * it->key, y0 + ys * it->value);
        if (!std::isfinite(q.x()) || !std::isfinite(q.y())) {  // a gap in the path
            flush();
            t.have_last = false;
            continue;
        }
        const int side = side_of(q, area);
        if (!t.have_last || (side & t.last_side) != 0) {
            // Starts the path, or ends a segment that lies wholly beside the chart.
            flush();
            line.append(q - origin);
        } else if (std::abs(q.x() - t.last.x()) < kMinStepPx && std::abs(q.y() - t.last.y()) < kMinStepPx &&
                   i + 1 < n) {
            continue;
        } else {
            line.append(q - origin);
            if (line.size() > kChunk) {
                flush();
                line.append(q - origin);
            }
        }
        t.last = q;
        t.last_side = side;
        t.have_last = true;
    }
    flush();
    t.next = n;
}

void OrbitPath::draw(QCPPainter* painter)
{
    if (data()->isEmpty() || !keyAxis() || !valueAxis()) return;
    const QRect rect = clipRect();
    const QRectF area = QRectF(rect).adjusted(-2, -2, 2, 2);

    // Exports (PNG at another scale, PDF) draw the whole path directly.
    if (painter->modes().testFlag(QCPPainter::pmNoCaching) ||
        painter->modes().testFlag(QCPPainter::pmVectorized)) {
        applyDefaultAntialiasingHint(painter);
        painter->setPen(pen());
        painter->setBrush(Qt::NoBrush);
        Tracer t;
        trace(*painter, t, area, QPointF(0, 0));
        return;
    }

    const qreal ratio = painter->device() ? painter->device()->devicePixelRatioF() : 1.0;
    const bool same_view = !cache_.isNull() && rect == cache_rect_ && keyAxis()->range() == cache_x_ &&
                           valueAxis()->range() == cache_y_ && pen() == cache_pen_ && ratio == cache_ratio_ &&
                           cached_.next <= data()->size();
    if (!same_view) {
        cache_ = QImage((QSizeF(rect.size()) * ratio).toSize(), QImage::Format_ARGB32_Premultiplied);
        cache_.setDevicePixelRatio(ratio);
        cache_.fill(Qt::transparent);
        cached_ = Tracer{};
        cache_rect_ = rect;
        cache_x_ = keyAxis()->range();
        cache_y_ = valueAxis()->range();
        cache_pen_ = pen();
        cache_ratio_ = ratio;
    }
    if (cached_.next < data()->size()) {
        QCPPainter p(&cache_);
        applyDefaultAntialiasingHint(&p);
        p.setPen(pen());
        trace(p, cached_, area, QPointF(rect.topLeft()));
    }
    painter->drawImage(rect.topLeft(), cache_);
}

}  // namespace orbivex
