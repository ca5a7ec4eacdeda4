// SAVE IMAGE: a graph as it is on screen into a PNG or PDF file, written
// whole or not at all.
#pragma once

#include <QByteArray>
#include <QString>

#include <functional>

class QCustomPlot;

// The graph's picture in the file's form: PDF for a name ending in ".pdf",
// PNG otherwise. Empty when it could not be drawn.
QByteArray PlotImageBytes(QCustomPlot *plot, const QString &fileName);
// The name a saved picture gets: as chosen when it ends in ".png" or
// ".pdf", otherwise with ".png" added.
QString PlotImageFileName(const QString &chosen);
// Asks for a file (starting in `directory` with `fileName`) and writes the
// picture into it, checked to the last byte; says why when it could not.
// True when a file was written. `dress` is called with true just before the
// picture is drawn and with false right after: what the file shows beyond
// the screen (a legend, a caption) is there only while it is drawn.
bool SavePlotImage(QCustomPlot *plot, const QString &directory, const QString &fileName,
                   const std::function<void(bool)> &dress = {});
