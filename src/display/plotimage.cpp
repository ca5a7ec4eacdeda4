/*
 * Turns a graph into PNG or PDF bytes in memory and saves them under a name the user picks.
 * SavePlotImage settles the file name first, because its ending decides the format in
 * PlotImageBytes. Drawing is finished before the file is touched, and an empty byte array stands
 * for a failed drawing.
 */
#include "display/plotimage.h"

#include "core/checkedsave.h"
#include "ui/linkbar.h"
#include "ui/toolkit.h"

#include <QBuffer>
#include <QPageSize>
#include <QPdfWriter>
#include <qcustomplot.h>

namespace
{

bool isPdf(const QString &name)
{
    return name.endsWith(QLatin1String(".pdf"), Qt::CaseInsensitive);
}

} // namespace

QString PlotImageFileName(const QString &chosen)
{
    if (isPdf(chosen) || chosen.endsWith(QLatin1String(".png"), Qt::CaseInsensitive))
        return chosen;
    return chosen + QStringLiteral(".png");
}

QByteArray PlotImageBytes(QCustomPlot *plot, const QString &fileName)
{
    // A plot without width or height is still drawn at one pixel, so that neither the page nor the
    // pixmap gets a zero size.
    const int width = std::max(1, plot->width()), height = std::max(1, plot->height());
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    if (isPdf(fileName)) {
        // One page the size of the graph, so that it is drawn as on screen
        // and scales without steps.
        QPdfWriter pdf(&buffer);
        pdf.setCreator(QStringLiteral("VANTOR-Scope"));
        pdf.setResolution(96);
        // The page is measured in points, 72 to the inch, against 96 pixels: a graph 960 pixels
        // wide gets a page of 720 points, which at this resolution is 960 units again.
        pdf.setPageSize(QPageSize(QSizeF(width * 72.0 / 96.0, height * 72.0 / 96.0), QPageSize::Point));
        pdf.setPageMargins(QMarginsF(0, 0, 0, 0));
        QCPPainter painter;
        if (!painter.begin(&pdf))
            return {};
        plot->toPainter(&painter, width, height);
        // Ending the painter completes the PDF, which must happen before the buffer is read.
        painter.end();
    } else {
        if (!plot->toPixmap(width, height).save(&buffer, "PNG"))
            return {};
    }
    return buffer.data();
}

bool SavePlotImage(QCustomPlot *plot, const QString &directory, const QString &fileName,
                   const std::function<void(bool)> &dress)
{
    QString chosen;
    if (FileSelectPopup(directory, fileName, QStringLiteral("PNG image (*.png);;PDF document (*.pdf)"),
                        QStringLiteral("SAVE IMAGE"), true, &chosen) <= 0)
        return false;
    const QString name = PlotImageFileName(chosen);
    if (dress)
        dress(true);
    const QByteArray bytes = PlotImageBytes(plot, name);
    // The extras are taken off before the result is looked at, so a failed drawing does not leave
    // them on the screen.
    if (dress)
        dress(false);
    QString error = bytes.isEmpty() ? QStringLiteral("the graph could not be drawn") : QString();
    if (error.isEmpty() && saveFileChecked(name, bytes, &error)) {
        ShowNote(QStringLiteral("Image saved: %1").arg(name));
        return true;
    }
    ShowNote(QStringLiteral("Image not saved: %1: %2").arg(name, error));
    MessagePopup(QStringLiteral("ATTENTION!"),
                 QStringLiteral(" The image could not be saved: \n %1 \n %2 ").arg(name, error));
    return false;
}
