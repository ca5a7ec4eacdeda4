/*
 * Draws a graph as one polyline when it is a simple solid line, and hands other looks back to
 * QCPGraph::draw. It tests the graph's settings, maps the data into the member buffer points_,
 * then strokes the result in a single painter call.
 */
#include "display/livecharts.h"

#include <cmath>

namespace livechart
{

void StripTrace::draw(QCPPainter *painter)
{
    QCPAxis *keys = mKeyAxis.data();
    QCPAxis *values = mValueAxis.data();
    const QCPGraphDataContainer &data = *mDataContainer;
    // The axis pointers are tested first because the later terms and the code below dereference
    // them. An empty container goes to the library as well.
    const bool plain = keys && values && keys->orientation() == Qt::Horizontal && mLineStyle == lsLine &&
                       mScatterStyle.isNone() && mBrush.style() == Qt::NoBrush && !mChannelFillGraph &&
                       mSelection.isEmpty() && mPen.style() == Qt::SolidLine && !data.isEmpty();
    if (!plain) {
        QCPGraph::draw(painter);
        return;
    }
    // The axes' linear mapping, in the library's own arithmetic so that
    // every point lands on the same pixel, without a call per point.
    const bool linear = keys->scaleType() == QCPAxis::stLinear && values->scaleType() == QCPAxis::stLinear &&
                        !keys->rangeReversed() && !values->rangeReversed();
    const QCPRange kr = keys->range(), vr = values->range();
    const QRect kRect = keys->axisRect()->rect(), vRect = values->axisRect()->rect();
    points_.resize(data.size());
    QPointF *point = points_.data();
    for (auto d = data.constBegin(); d != data.constEnd(); ++d) {
        // Nothing has been painted up to here, so the library can still draw the whole graph
        // itself.
        if (!std::isfinite(d->value) || !std::isfinite(d->key)) {
            // A gap: the library breaks the line there.
            QCPGraph::draw(painter);
            return;
        }
        // Pixel y grows downwards: with values 0 to 100, a height of 200 and a bottom of 209, the
        // value 25 lands at 209 - 50 = 159.
        if (linear)
            *point++ = QPointF((d->key - kr.lower) / kr.size() * kRect.width() + kRect.left(),
                               vRect.bottom() - (d->value - vr.lower) / vr.size() * vRect.height());
        else
            *point++ = QPointF(keys->coordToPixel(d->key), values->coordToPixel(d->value));
    }
    applyDefaultAntialiasingHint(painter);
    painter->setPen(mPen);
    painter->setBrush(Qt::NoBrush);
    painter->drawPolyline(points_.constData(), int(points_.size()));
}

} // namespace livechart
