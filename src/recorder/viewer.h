// The record viewer: a window that plots a record file (the .dat form and
// the CSV form alike), the eight values over time or over the sample
// number, signals chosen by check boxes, zoom and pan with the mouse, two
// cursors that read the values at a time, the figures of vantor-cli stats
// for the range between them (or the range shown) with COPY and EXPORT
// RANGE, a second file drawn over the first (OVERLAY), and SAVE IMAGE. The
// file is read once; only what the pixels can show is handed to the graph,
// so a long recording costs its samples and no more.
#pragma once

#include "core/recordreader.h"
#include "recorder/viewer_logic.h"
#include "recorder/viewer_range.h"

#include <QString>
#include <QWidget>

#include <array>

class QCheckBox;
class QCustomPlot;
class QCPGraph;
class QCPItemStraightLine;
class QCPTextElement;
class QLabel;
class QPushButton;
class QRadioButton;
class QGroupBox;
class QTableWidget;
class QSplitter;

class RecordViewer : public QWidget
{
    Q_OBJECT
  public:
    explicit RecordViewer(QWidget *parent = nullptr);

    // Reads the file and shows all of it; false and *error when it cannot
    // be read at all. Damaged lines are skipped, and the window says so.
    bool open(const QString &fileName, QString *error = nullptr);
    const record::Recording &recording() const { return rec_; }
    QString fileName() const { return fileName_; }

    // Time on the horizontal axis, or the sample number.
    void setTimeAxis(bool time);
    bool timeAxis() const { return timeAxis_; }
    // The whole recording in view.
    void showAll();
    // The cursor on the sample nearest to `key` (seconds or sample number,
    // as the axis shows); its values are shown beside the check boxes.
    void setCursorAt(double key);
    // The sample the cursor stands on; -1 when there is none.
    long long cursorSample() const { return cursor_; }
    void moveCursor(int samples);
    // The second cursor (B), placed as the first; with both standing, the
    // figures and EXPORT RANGE take the samples between them, both
    // included. A click places the cursor chosen beside the graph, a
    // click with Shift always B.
    void setSecondCursorAt(double key);
    long long secondCursorSample() const { return cursorB_; }
    void clearCursors();

    // The positions [first, last) the figures and EXPORT RANGE take:
    // between the cursors when both stand, otherwise those in view.
    viewer::Span figuresSpan() const;
    const viewer::RangeFigures &figures() const { return figures_; }
    // What the figures are of: "between the cursors: 491 records, ...".
    QString rangeText() const;
    // The figures as tab-separated text, as COPY (and Ctrl+C) puts them on
    // the clipboard: a line naming the file and the range, the columns'
    // figures under a header line, then the records per colour number.
    QString figuresText() const;
    void copyFigures();
    // EXPORT RANGE: asks for a CSV file and writes the records of the
    // range into it as vantor-cli export does, whole or not at all.
    bool exportRange();
    bool exportRangeTo(const QString &output, QString *error);

    // OVERLAY: a second record file drawn over the first in dashed lines,
    // by time of day on the time axis and by sample number on the sample
    // axis. false and *error when it cannot be read or holds no record.
    bool openOverlay(const QString &fileName, QString *error = nullptr);
    void closeOverlay();
    const record::Recording &overlay() const { return over_; }
    QString overlayName() const { return overName_; }
    int overlayPoints(int column) const;
    // Asks for a file and saves the graph as PNG or PDF, with the caption
    // above it and a legend of the shown signals.
    bool saveImage();
    // The saved picture's caption: the file's name and the part of the
    // recording in view.
    QString imageCaption() const;

    QCustomPlot *plot() const { return plot_; }
    QCheckBox *signalBox(int column) const { return boxes_[static_cast<size_t>(column)]; }
    QString statusText() const;
    QString cursorText() const;
    QString valueText(int column) const;
    QTableWidget *figuresTable() const { return table_; }
    QTableWidget *coloursTable() const { return colourTable_; }
    QString noteText() const;
    // Points the graph of `column` holds now (after reduction).
    int graphPoints(int column) const;

  protected:
    void keyPressEvent(QKeyEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void showEvent(QShowEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

  private:
    void chooseAndOpen();
    void chooseOverlay();
    void buildOverlayKeys();
    void showFigures();
    void placeCursor(bool second, double key);
    QString positionText(size_t position) const;
    void setNote(const QString &text);
    void buildKeys();
    void rangeChanged();
    void redraw();
    void showCursor();
    void dressForImage(bool on);
    double keyOf(size_t position) const { return keys_[position]; }
    size_t sampleAt(size_t position) const { return order_.empty() ? position : order_[position]; }

    record::Recording rec_;
    QString fileName_;
    bool timeAxis_ = true;
    // The horizontal position of every sample, ascending, and the sample
    // at each position when the file's times do not ascend.
    std::vector<double> keys_;
    std::vector<uint32_t> order_;
    long long cursor_ = -1;  // position in keys_
    long long cursorB_ = -1; // the second cursor, as cursor_
    viewer::RangeIndex index_;
    std::vector<QString> figureLabels_; // the columns of the figures, as index_ holds them
    viewer::RangeFigures figures_;
    record::Recording over_;
    QString overName_;
    std::vector<double> overKeys_;
    std::vector<uint32_t> overOrder_;
    bool redrawDue_ = false;
    bool clamping_ = false;
    QPoint pressedAt_;
    std::vector<viewer::Point> points_;

    QCustomPlot *plot_;
    std::array<QCPGraph *, record::kColumns> graphs_{};
    std::array<QCPGraph *, record::kColumns> overGraphs_{};
    QCPItemStraightLine *cursorLine_ = nullptr;
    QCPItemStraightLine *cursorLineB_ = nullptr;
    QCPTextElement *caption_ = nullptr; // only while a picture is drawn
    std::array<QCheckBox *, record::kColumns> boxes_{};
    std::array<QLabel *, record::kColumns> values_{};
    QRadioButton *timeButton_, *sampleButton_;
    QRadioButton *placeA_, *placeB_;
    QRadioButton *alignTime_, *alignSample_;
    QLabel *cursorLabel_, *status_, *rangeLabel_, *note_, *overLabel_;
    QTableWidget *table_, *colourTable_;
    QGroupBox *overBox_;
    QSplitter *splitter_;
    bool split_ = false; // the splitter has been set for the first showing
    QPushButton *open_, *fit_, *overlay_, *save_, *close_, *clear_, *copy_, *export_, *removeOverlay_;
};

// Opens a viewer window on `fileName` (a window of its own, closed with
// `parent` when one is given); a file that cannot be read is said so in a
// message. Returns the window, or null.
RecordViewer *OpenRecordViewer(const QString &fileName, QWidget *parent = nullptr);
// VIEW FILE: asks for a record file, starting with the recorder's, and
// opens a viewer on it.
void ViewRecordFile();
