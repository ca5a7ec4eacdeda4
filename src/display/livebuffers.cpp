// Paint buffers for the live graphs.
//
// The graph library keeps one full-size pixmap with an alpha channel per
// group of layers, clears it to transparent and blends every one of them
// onto the window on each repaint. For a graph of which a frame moves a few
// lines that is most of the cost of the frame. Ours give the same picture
// for less:
// - the bottom buffer (background, grid, axes, figures) is opaque, because
//   it is cleared to the graph's backdrop colour; painting it is a copy;
// - the layers above it have no pixels of their own: they are drawn
//   straight onto the window when it is painted, which for a few traces
//   and a cursor costs far less than clearing and blending a full-size
//   pixmap. Moving them needs a repaint, not a replot.
#include "display/livecharts.h"

#include <QImage>
#include <QPointer>
#include <algorithm>

namespace
{

constexpr int kBandRows = 64;

class OpaqueBuffer : public QCPAbstractPaintBuffer
{
  public:
    OpaqueBuffer(const QSize &size, double ratio, QColor backdrop)
        : QCPAbstractPaintBuffer(size, ratio), backdrop_(backdrop)
    {
        OpaqueBuffer::reallocateBuffer();
    }
    QCPPainter *startPainting() override { return new QCPPainter(&image_); }
    // In bands: the paint engine hands a copy of more than about a hundred
    // rows to worker threads, whose wake-up costs more than copying the
    // rows here, and the band outside the area being repainted costs next
    // to nothing.
    void draw(QCPPainter *painter) const override
    {
        if (!painter || !painter->isActive())
            return;
        const QRect all = image_.rect();
        for (int y = 0; y < all.height(); y += kBandRows) {
            const QRect band(0, y, all.width(), std::min(kBandRows, all.height() - y));
            painter->drawImage(QPointF(0, y / mDevicePixelRatio), image_, band);
        }
    }
    // The library asks for transparent; without an alpha channel that
    // would be black, so the backdrop stands in for it.
    void clear(const QColor &colour) override { image_.fill(colour.alpha() == 255 ? colour : backdrop_); }

  protected:
    void reallocateBuffer() override
    {
        setInvalidated();
        image_ = QImage(mSize * mDevicePixelRatio, QImage::Format_RGB32);
        image_.setDevicePixelRatio(mDevicePixelRatio);
        image_.fill(backdrop_);
    }

  private:
    QColor backdrop_;
    QImage image_;
};

// What the library keeps to itself: which buffer a layer paints into, and
// the drawing of a layer.
struct LayerAccess : QCPLayer {
    static QCPAbstractPaintBuffer *bufferOf(QCPLayer *layer)
    {
        return (layer->*(&LayerAccess::mPaintBuffer)).toStrongRef().data();
    }
    static void drawOn(QCPLayer *layer, QCPPainter *painter) { (layer->*(&LayerAccess::draw))(painter); }
};

class DirectBuffer : public QCPAbstractPaintBuffer
{
  public:
    DirectBuffer(QCustomPlot *plot, const QSize &size, double ratio)
        : QCPAbstractPaintBuffer(size, ratio), plot_(plot), scratch_(1, 1, QImage::Format_RGB32)
    {
    }
    // A replot draws every layer into its buffer; these layers are drawn
    // again when the window is painted, so that drawing goes to a scratch
    // pixel nobody looks at.
    QCPPainter *startPainting() override { return new QCPPainter(&scratch_); }
    void draw(QCPPainter *painter) const override
    {
        if (!plot_ || !painter || !painter->isActive())
            return;
        for (int i = 0; i < plot_->layerCount(); ++i) {
            QCPLayer *layer = plot_->layer(i);
            if (LayerAccess::bufferOf(layer) == this)
                LayerAccess::drawOn(layer, painter);
        }
    }
    void clear(const QColor &) override {}

  protected:
    void reallocateBuffer() override { setInvalidated(); }

  private:
    QPointer<QCustomPlot> plot_;
    QImage scratch_;
};

// The library's list of buffers, which it reuses from replot to replot and
// only extends when it needs more.
struct BufferList : QCustomPlot {
    static QList<QSharedPointer<QCPAbstractPaintBuffer>> &of(QCustomPlot *plot)
    {
        return plot->*(&BufferList::mPaintBuffers);
    }
};

} // namespace

namespace livechart
{

void installBuffers(QCustomPlot *plot, QColor backdrop)
{
    const QSize size = plot->viewport().size();
    const double ratio = plot->bufferDevicePixelRatio();
    auto &buffers = BufferList::of(plot);
    buffers.clear();
    buffers.append(QSharedPointer<QCPAbstractPaintBuffer>(new OpaqueBuffer(size, ratio, backdrop)));
    buffers.append(QSharedPointer<QCPAbstractPaintBuffer>(new DirectBuffer(plot, size, ratio)));
}

} // namespace livechart
