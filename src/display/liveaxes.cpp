// Grid lines and tick labels for the live graphs, drawn for less.
//
// The zoomed colour planes follow the live point, so they are redrawn whole
// on most frames while it lies outside the taught colours. Two things the
// library does on every such redraw cost more than they need to:
// - it strokes every grid line pixel by pixel; a one-pixel line across the
//   axis rectangle is the same as a one-pixel filled rectangle, which the
//   paint engine fills row by row;
// - it formats every tick label as a floating-point number through the
//   locale, where the ticks of these graphs are whole counts.
// Both give the same pixels and the same texts as the library's own.
#include "display/livecharts.h"

#include <QLocale>
#include <cmath>

namespace
{

class GridLines : public QCPGrid
{
  public:
    explicit GridLines(QCPAxis *axis) : QCPGrid(axis) {}

  protected:
    void draw(QCPPainter *painter) override
    {
        // Anything but plain one-pixel lines is left to the library.
        if (mSubGridVisible || !isPlain(mPen) || !(isPlain(mZeroLinePen) || mZeroLinePen.style() == Qt::NoPen) ||
            painter->antialiasing()) {
            QCPGrid::draw(painter);
            return;
        }
        const QCPRange range = mParentAxis->range();
        const QRect inside = mParentAxis->axisRect()->rect();
        const bool across = mParentAxis->orientation() == Qt::Horizontal;
        // As the library does: the grid line through zero is drawn in the
        // zero-line pen when zero lies inside the range.
        const bool zeroLine = mZeroLinePen.style() != Qt::NoPen && range.lower < 0 && range.upper > 0;
        const double epsilon = range.size() * 1e-6;
        const QVector<double> ticks = mParentAxis->tickVector();
        for (const double tick : ticks) {
            const QColor colour = zeroLine && std::abs(tick) < epsilon ? mZeroLinePen.color() : mPen.color();
            const int at = qRound(mParentAxis->coordToPixel(tick));
            if (across)
                painter->fillRect(QRect(at, inside.top(), 1, inside.height()), colour);
            else
                painter->fillRect(QRect(inside.left(), at, inside.width(), 1), colour);
        }
    }

  private:
    static bool isPlain(const QPen &pen)
    {
        return pen.style() == Qt::SolidLine && pen.isCosmetic() && pen.widthF() <= 1.0 && pen.brush().isOpaque();
    }
};

class WholeNumberTicker : public QCPAxisTicker
{
  protected:
    QString getTickLabel(double tick, const QLocale &locale, QChar formatChar, int precision) override
    {
        // Fewer than `precision` digits print the same in the 'g' format as
        // an integer does, in any locale that writes them plainly.
        if (formatChar == QLatin1Char('g') && tick == std::trunc(tick) && std::abs(tick) < std::pow(10.0, precision) &&
            plain(locale))
            return QString::number(static_cast<qint64>(tick));
        return QCPAxisTicker::getTickLabel(tick, locale, formatChar, precision);
    }

  private:
    bool plain(const QLocale &locale)
    {
        if (!(checked_ && locale == locale_)) {
            locale_ = locale;
            checked_ = true;
            plain_ = locale.toString(-1234567890.0, 'g', 10) == QStringLiteral("-1234567890");
        }
        return plain_;
    }

    QLocale locale_;
    bool checked_ = false, plain_ = false;
};

} // namespace

namespace livechart
{

void installAxes(QCustomPlot *plot)
{
    for (QCPAxis *axis : {plot->xAxis, plot->yAxis}) {
        QCPGrid *library = axis->grid();
        auto *grid = new GridLines(axis);
        grid->setPen(library->pen());
        grid->setZeroLinePen(library->zeroLinePen());
        grid->setSubGridPen(library->subGridPen());
        grid->setVisible(library->visible());
        // The library's grid stays, so whatever still sets it up keeps
        // working, but draws nothing on its own.
        library->setPen(Qt::NoPen);
        library->setZeroLinePen(Qt::NoPen);
        library->setSubGridVisible(false);
        axis->setTicker(QSharedPointer<QCPAxisTicker>(new WholeNumberTicker));
    }
}

} // namespace livechart
