// The link monitor: a window that lists the latest frames sent to and
// received from the sensor, with the time-outs between them. It watches
// the link only while it is open. A frame costs the link a copy into a
// ring; lines are made only for the rows on screen, and the list learns
// of new rows in batches, so a measuring loop pays for neither a text
// layout nor a redraw per frame.
#pragma once

#include "core/link.h"
#include "core/monitor_logic.h"

#include <QStringList>
#include <QTimer>
#include <QWidget>

#include <QAbstractScrollArea>
#include <QRawFont>

class QLabel;
class QPushButton;

// The monitor's lines: draws only the rows in view, each as a run of
// glyphs side by side, and repaints nothing but itself when lines arrive.
// A row is chosen with the mouse (shift extends), all with the select-all
// key; the copy key copies the chosen lines.
class MonitorLinesView : public QAbstractScrollArea
{
    Q_OBJECT
  public:
    explicit MonitorLinesView(const monitor::Ring &ring, QWidget *parent = nullptr);

    // The rows are the records first .. first+rows-1 of the ring. Follows
    // the latest row unless the operator scrolled back; then the rows in
    // view stay until they make way.
    void setShown(quint64 first, int rows);
    quint64 first() const { return first_; }
    int rows() const { return rows_; }
    QString line(int row) const;
    // The rows in view, top first, as text: what the view reads out.
    QString linesInView() const;
    int topRow() const;
    int rowsInView() const;
    // Rows chosen, in order; empty when none is.
    QStringList chosenLines() const;
    // Left of a line's first character inside the viewport.
    static constexpr int kPad = 4;

  protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void scrollContentsBy(int dx, int dy) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void changeEvent(QEvent *event) override;

  private:
    void placeBars();
    quint64 recordAt(int y) const;
    bool drawAscii(QPainter &p, QPointF origin, const QString &text);
    void takeFont();

    const monitor::Ring &ring_;
    quint64 first_ = 0;
    int rows_ = 0;
    int rowHeight_ = 1, lineWidth_ = 1;
    // The chosen rows by record number, from anchor_ to cursor_ either way
    // round, so that they stay chosen while rows make way above them.
    quint64 anchor_ = 0, cursor_ = 0;
    bool chosen_ = false;
    QRawFont raw_;
    quint32 glyph_[128] = {};
    qreal advance_[128] = {};
    QList<quint32> glyphs_;
    QList<QPointF> positions_;
};

class LinkMonitor : public QWidget
{
    Q_OBJECT
  public:
    // Often enough to look live, seldom enough that a measuring loop at
    // full rate pays for one redraw per batch of some twenty frames rather
    // than one per frame.
    static constexpr int kBatchMs = 250;

    explicit LinkMonitor(QWidget *parent = nullptr);
    ~LinkMonitor() override;

    // Puts the lines taken since the last batch on screen now.
    void flush();
    // What the window shows: the column titles and the lines, one a line.
    QString text() const;
    // The lines shown, oldest first.
    QStringList shownLines() const;
    int lineCount() const;
    // While paused no line is taken; resuming takes the next frames again.
    void setPaused(bool on);
    bool paused() const { return paused_; }
    void clear();
    // Asks for a file and writes what the window shows into it, checked to
    // the last byte; says why when it could not. True when written.
    bool save();

    MonitorLinesView *lines() const { return view_; }
    QPushButton *pauseButton() const { return pause_; }
    QPushButton *saveButton() const { return save_; }
    QPushButton *clearButton() const { return clear_; }
    QPushButton *closeButton() const { return close_; }

  protected:
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

  private:
    void take(const LinkFrameEvent &event);
    void watch(bool on);
    void showCount();

    // Room for a full list and as many frames again between two batches;
    // a loop that outruns that has its batch shown early.
    monitor::Ring ring_{2 * monitor::kLines};
    QLabel *header_;
    MonitorLinesView *view_;
    QLabel *count_;
    QPushButton *pause_, *save_, *clear_, *close_;
    QTimer *batch_; // a child, so that its batches count as the window's work
    bool paused_ = false;
};

// Opens the link monitor (made the first time) and brings it to the front.
void OpenLinkMonitor();
// The link monitor; null until it was first opened.
LinkMonitor *linkMonitor();
