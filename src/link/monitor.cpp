/*
 * Shows the frames exchanged with the sensor in a scrolling window that can pause, copy, save and
 * clear. While the window is open an observer hands each frame to LinkMonitor::take, which stores
 * it in a ring; a short timer gathers arrivals, and flush then moves the view to the newest
 * records in one repaint. The view holds no text: it knows the number of its first record and a
 * row count, and formats lines from the ring when they are needed. Records must therefore stay in
 * the ring as long as the view refers to them, which take ensures by flushing early.
 */
#include "link/monitor.h"

#include "core/base.h"
#include "core/checkedsave.h"
#include "ui/accessibility.h"
#include "ui/linkbar.h"
#include "ui/panels.h"
#include "ui/toolkit.h"

#include <QClipboard>
#include <QDateTime>
#include <QDir>
#include <QFontDatabase>
#include <QGlyphRun>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QHideEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QResizeEvent>
#include <QScreen>
#include <QScrollBar>
#include <QShowEvent>
#include <QVBoxLayout>

#include <algorithm>
#include <climits>

namespace
{

QPushButton *button(const QString &label, QWidget *parent)
{
    auto *b = new QPushButton(label, parent);
    b->setAccessibleName(label);
    b->setMinimumSize(90, 30);
    return b;
}

// The column titles over the lines: they move sideways with the lines and
// ask for no width of their own, so the window may be narrower than a line.
class ColumnTitles : public QLabel
{
  public:
    using QLabel::QLabel;
    // left is where the text starts when nothing is scrolled, scrolled the position of the
    // horizontal bar; both are pixels.
    void place(int left, int scrolled)
    {
        left_ = left;
        scrolled_ = scrolled;
        update();
    }
    QSize minimumSizeHint() const override { return {0, QLabel::minimumSizeHint().height()}; }
    QSize sizeHint() const override { return {0, QLabel::sizeHint().height()}; }

  protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setPen(palette().color(QPalette::WindowText));
        // The text starts at left_ less the scrolled distance: with 5 and 40 it starts at -35, and
        // the label's edge cuts off the part that has moved out.
        p.drawText(QRect(left_ - scrolled_, 0, fontMetrics().horizontalAdvance(text()) + left_, height()),
                   Qt::AlignLeft | Qt::AlignVCenter, text());
    }

  private:
    int left_ = 0, scrolled_ = 0;
};

// Characters a line may take: the words end at 129, and the longest
// verdict, a version text of 36 characters, ends before 184.
constexpr int kLineChars = 184;

// The monitor window of this set of panels.
struct MonitorWindow {
    // A QPointer, because the main window is the monitor's parent and may delete it; the pointer
    // then turns null by itself.
    QPointer<LinkMonitor> m;
};

QPointer<LinkMonitor> &theMonitor()
{
    return Panels().state<MonitorWindow>().m;
}

int localMsOfDay(qint64 msSinceEpoch)
{
    // Local time, not UTC: a record taken at 01:00:00.250 local time gives 3600250.
    return QDateTime::fromMSecsSinceEpoch(msSinceEpoch).time().msecsSinceStartOfDay();
}

} // namespace

MonitorLinesView::MonitorLinesView(const monitor::Ring &ring, QWidget *parent)
    : QAbstractScrollArea(parent), ring_(ring)
{
    // The view draws every pixel of its rows itself, so nothing beneath it
    // is drawn again when lines arrive.
    viewport()->setAttribute(Qt::WA_OpaquePaintEvent);
    viewport()->setAutoFillBackground(false);
    viewport()->setCursor(Qt::IBeamCursor);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    setFocusPolicy(Qt::StrongFocus);
    takeFont();
}

// Measures everything that depends on the font and caches one glyph and its advance for each ASCII
// code, so painting needs no lookups. Runs again after a font change and ends by setting the
// scroll bars, whose ranges follow from the new sizes.
void MonitorLinesView::takeFont()
{
    const QFontMetrics metrics(font());
    // Kept at 1 or more because row positions are found by dividing by it.
    rowHeight_ = std::max(1, metrics.lineSpacing());
    lineWidth_ = metrics.horizontalAdvance(QString(kLineChars, QChar('0'))) + 2 * kPad;
    horizontalScrollBar()->setSingleStep(metrics.horizontalAdvance(QChar('0')) * 4);
    raw_ = QRawFont::fromFont(font());
    for (int c = 0; c < 128; ++c) {
        const QChar ch(c);
        int n = 1;
        // Glyph 0 means that there is none. Control characters and characters the font lacks keep
        // it, and drawAscii then leaves the line to ordinary text drawing.
        glyph_[c] = 0;
        advance_[c] = 0;
        if (c >= 0x20 && c < 0x7F && raw_.isValid() && raw_.glyphIndexesForChars(&ch, 1, &glyph_[c], &n) && n == 1) {
            QPointF advance;
            raw_.advancesForGlyphIndexes(&glyph_[c], &advance, 1);
            advance_[c] = advance.x();
        }
    }
    placeBars();
}

void MonitorLinesView::changeEvent(QEvent *event)
{
    QAbstractScrollArea::changeEvent(event);
    if (event->type() == QEvent::FontChange)
        takeFont();
}

int MonitorLinesView::rowsInView() const
{
    // Counts whole rows only, so a row cut off at the bottom does not count, and gives 1 for a
    // view lower than a row.
    return std::max(1, viewport()->height() / rowHeight_);
}

int MonitorLinesView::topRow() const
{
    return verticalScrollBar()->value();
}

void MonitorLinesView::placeBars()
{
    QScrollBar *v = verticalScrollBar(), *h = horizontalScrollBar();
    // Setting what is already set repaints nothing; a bar changes only
    // while the list fills or the window is resized.
    v->setRange(0, std::max(0, rows_ - rowsInView()));
    v->setPageStep(rowsInView());
    h->setRange(0, std::max(0, lineWidth_ - viewport()->width()));
    h->setPageStep(viewport()->width());
}

// Replaces the range of records shown. A view at the bottom stays at the bottom; one scrolled back
// stays on the same record while older ones drop out above it.
void MonitorLinesView::setShown(quint64 first, int rows)
{
    QScrollBar *v = verticalScrollBar();
    // Must be asked before placeBars changes the maximum, or a view at the end would no longer
    // look as if it were there.
    const bool follow = v->value() >= v->maximum();
    // The top row as a record number, which outlasts the change of first_. With first_ 1000 and
    // the bar at 50 it is record 1050; when first becomes 1030 the bar goes to 20. A record that
    // has dropped out gives 0, the oldest row.
    const quint64 top = first_ + static_cast<quint64>(v->value());
    first_ = first;
    rows_ = rows;
    placeBars();
    if (follow)
        v->setValue(v->maximum());
    else
        v->setValue(top > first ? static_cast<int>(std::min<quint64>(top - first, INT_MAX)) : 0);
    // Needed even when the bar does not move, since the same rows may now stand for other records.
    viewport()->update();
}

QString MonitorLinesView::line(int row) const
{
    // Rows count from first_, while the ring is addressed by record number. The row must lie below
    // rows_, and its record must still be in the ring.
    const monitor::Record &r = ring_.at(first_ + static_cast<quint64>(row));
    return monitor::formatRecord(r, localMsOfDay(r.at));
}

QString MonitorLinesView::linesInView() const
{
    QStringList lines;
    for (int row = topRow(); row < std::min(rows_, topRow() + rowsInView()); ++row)
        lines << line(row);
    return lines.join(QChar('\n'));
}

QStringList MonitorLinesView::chosenLines() const
{
    QStringList lines;
    if (!chosen_)
        return lines;
    // The selection is kept as record numbers and cut here to the records shown; to is exclusive.
    // With anchor 120, cursor 115, first_ 118 and many rows, the lines of 118, 119 and 120 come
    // out. A selection that has dropped out entirely gives an empty list.
    const quint64 from = std::max(std::min(anchor_, cursor_), first_);
    const quint64 to = std::min(std::max(anchor_, cursor_) + 1, first_ + static_cast<quint64>(rows_));
    for (quint64 n = from; n < to; ++n)
        lines << line(static_cast<int>(n - first_));
    return lines;
}

quint64 MonitorLinesView::recordAt(int y) const
{
    // Dragging can leave the view, so y may be negative or lie below the last line; the clamp then
    // picks the first or last row of the list.
    const int row = std::clamp(topRow() + y / rowHeight_, 0, std::max(0, rows_ - 1));
    return first_ + static_cast<quint64>(row);
}

void MonitorLinesView::paintEvent(QPaintEvent *event)
{
    QPainter p(viewport());
    const QRect area = event->rect();
    p.fillRect(area, palette().brush(QPalette::Base));
    const int top = topRow(), x = kPad - horizontalScrollBar()->value();
    const quint64 chosenFrom = std::min(anchor_, cursor_), chosenTo = std::max(anchor_, cursor_);
    const qreal ascent = QFontMetricsF(font()).ascent();
    // Draws only rows that touch the area to be repainted. With rows 16 high, top 200 and an area
    // from 40 to 79, it starts at row 202 and ends with 204, since row 205 would begin at 80.
    for (int row = top + area.top() / rowHeight_; row < rows_ && (row - top) * rowHeight_ <= area.bottom(); ++row) {
        const int y = (row - top) * rowHeight_;
        const quint64 n = first_ + static_cast<quint64>(row);
        const bool chosen = chosen_ && n >= chosenFrom && n <= chosenTo;
        // The highlight spans the viewport's width, not just the text, and has to be filled before
        // the text goes on top.
        if (chosen)
            p.fillRect(QRect(0, y, viewport()->width(), rowHeight_), palette().brush(QPalette::Highlight));
        p.setPen(palette().color(chosen ? QPalette::HighlightedText : QPalette::Text));
        const QString text = line(row);
        // Both ways of drawing take the baseline as origin, so the ascent is added to the row's
        // upper edge.
        const QPointF origin(x, y + ascent);
        if (!drawAscii(p, origin, text))
            p.drawText(origin, text);
    }
}

// The lines are plain ASCII in a font without kerning, so glyphs side by
// side are what a text layout would give, without laying out every line
// of every batch. False when a character is not printable ASCII.
bool MonitorLinesView::drawAscii(QPainter &p, QPointF origin, const QString &text)
{
    if (!raw_.isValid())
        return false;
    glyphs_.clear();
    positions_.clear();
    qreal x = origin.x();
    for (const QChar ch : text) {
        const ushort c = ch.unicode();
        // Nothing has been painted at this point, so the caller can draw the whole line the
        // ordinary way without overprinting.
        if (c >= 128 || glyph_[c] == 0)
            return false;
        // A space needs no glyph, only its advance.
        if (c != ' ') {
            glyphs_.append(glyph_[c]);
            positions_.append(QPointF(x, origin.y()));
        }
        x += advance_[c];
    }
    QGlyphRun run;
    run.setRawFont(raw_);
    run.setGlyphIndexes(glyphs_);
    run.setPositions(positions_);
    // The positions already are viewport coordinates, so the run itself is drawn at the origin.
    p.drawGlyphRun(QPointF(0, 0), run);
    return true;
}

void MonitorLinesView::resizeEvent(QResizeEvent *event)
{
    QAbstractScrollArea::resizeEvent(event);
    QScrollBar *v = verticalScrollBar();
    // The bar still has its old range here, so this tells whether the view was at the end before
    // the new height counted.
    const bool follow = v->value() >= v->maximum();
    placeBars();
    if (follow)
        v->setValue(v->maximum());
}

void MonitorLinesView::scrollContentsBy(int, int)
{
    // Painting takes both offsets from the bars, so a repaint is all that scrolling needs.
    viewport()->update();
}

void MonitorLinesView::mousePressEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton || rows_ == 0) {
        QAbstractScrollArea::mousePressEvent(event);
        return;
    }
    cursor_ = recordAt(event->position().toPoint().y());
    // Shift keeps the old anchor and moves only the other end; without a selection to extend, a
    // press starts a new one.
    if (!(event->modifiers() & Qt::ShiftModifier) || !chosen_)
        anchor_ = cursor_;
    chosen_ = true;
    viewport()->update();
}

void MonitorLinesView::mouseMoveEvent(QMouseEvent *event)
{
    if (!(event->buttons() & Qt::LeftButton) || !chosen_)
        return;
    cursor_ = recordAt(event->position().toPoint().y());
    viewport()->update();
}

void MonitorLinesView::keyPressEvent(QKeyEvent *event)
{
    if (event->matches(QKeySequence::Copy)) {
        const QStringList lines = chosenLines();
        // With nothing chosen, the clipboard keeps what it holds.
        if (!lines.isEmpty())
            QGuiApplication::clipboard()->setText(lines.join(QChar('\n')) + QChar('\n'));
    } else if (event->matches(QKeySequence::SelectAll)) {
        if (rows_ > 0) {
            anchor_ = first_;
            cursor_ = first_ + static_cast<quint64>(rows_ - 1);
            chosen_ = true;
            viewport()->update();
        }
    } else if (event->key() == Qt::Key_Escape && chosen_) {
        chosen_ = false;
        viewport()->update();
    } else if (event->key() == Qt::Key_Home || event->key() == Qt::Key_End) {
        // Through the bar's own action, so reaching the end also makes the view follow new lines
        // again.
        verticalScrollBar()->triggerAction(event->key() == Qt::Key_Home ? QAbstractSlider::SliderToMinimum
                                                                        : QAbstractSlider::SliderToMaximum);
    } else {
        QAbstractScrollArea::keyPressEvent(event);
    }
}

LinkMonitor::LinkMonitor(QWidget *parent) : QWidget(parent, Qt::Window)
{
    setObjectName(QStringLiteral("LinkMonitor"));
    setWindowTitle(QStringLiteral("LINK MONITOR"));
    setAccessibleName(QStringLiteral("LINK MONITOR"));
    QFont fixed = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    // Hex words and plain words need no shaping; laying out each line
    // without it is most of what a line costs.
    fixed.setStyleStrategy(QFont::PreferNoShaping);
    fixed.setKerning(false);

    auto *titles = new ColumnTitles(monitor::headerLine(), this);
    header_ = titles;
    header_->setFont(fixed);
    header_->setTextFormat(Qt::PlainText);
    header_->setAccessibleName(QStringLiteral("COLUMNS"));

    // Assistive tools read only the lines in view, not the whole list. The cast relies on the
    // function being registered under this very class name.
    RegisterAccessibleValue("MonitorLinesView", [](const QObject *view) {
        const QString lines = static_cast<const MonitorLinesView *>(view)->linesInView();
        return lines.isEmpty() ? QStringLiteral("no frames") : lines;
    });
    view_ = new MonitorLinesView(ring_, this);
    view_->setObjectName(QStringLiteral("MonitorLines"));
    view_->setFont(fixed);
    view_->setAccessibleName(QStringLiteral("FRAMES"));
    view_->setAccessibleDescription(QStringLiteral("The latest frames sent to and received from the sensor"));
    // Over the first character of a line: inside the frame and the row's
    // margin.
    const int left = view_->frameWidth() + MonitorLinesView::kPad;
    titles->place(left, 0);

    count_ = new QLabel(this);
    count_->setObjectName(QStringLiteral("MonitorCount"));
    pause_ = button(QStringLiteral("PAUSE"), this);
    pause_->setObjectName(QStringLiteral("ButtonMonitorPause"));
    save_ = button(QStringLiteral("SAVE"), this);
    save_->setObjectName(QStringLiteral("ButtonMonitorSave"));
    clear_ = button(QStringLiteral("CLEAR"), this);
    clear_->setObjectName(QStringLiteral("ButtonMonitorClear"));
    close_ = button(QStringLiteral("CLOSE"), this);
    close_->setObjectName(QStringLiteral("ButtonMonitorClose"));

    auto *buttons = new QHBoxLayout;
    buttons->setSpacing(6);
    buttons->addWidget(count_);
    buttons->addStretch(1);
    for (QPushButton *b : {pause_, save_, clear_, close_})
        buttons->addWidget(b);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(8, 8, 8, 8);
    layout->setSpacing(4);
    layout->addWidget(header_);
    layout->addWidget(view_, 1);
    layout->addLayout(buttons);

    connect(pause_, &QPushButton::clicked, this, [this] { setPaused(!paused_); });
    connect(save_, &QPushButton::clicked, this, [this] { save(); });
    connect(clear_, &QPushButton::clicked, this, [this] { clear(); });
    connect(close_, &QPushButton::clicked, this, &QWidget::close);
    connect(view_->horizontalScrollBar(), &QScrollBar::valueChanged, titles,
            [titles, left](int x) { titles->place(left, x); });

    batch_ = new QTimer(this);
    // Single shot: the first frame after a flush starts the timer and later ones do not restart
    // it, so under steady traffic the view is still brought up to date about every kBatchMs.
    batch_->setSingleShot(true);
    batch_->setInterval(kBatchMs);
    connect(batch_, &QTimer::timeout, this, &LinkMonitor::flush);
    showCount();
    resize(1180, 320);
}

LinkMonitor::~LinkMonitor()
{
    // The observer captures this, so it has to be gone before the object is. A window destroyed
    // while open depends on this call, because hideEvent of this class is no longer reached from
    // the base destructor.
    watch(false);
}

void LinkMonitor::watch(bool on)
{
    if (on)
        SetLinkFrameObserver([this](const LinkFrameEvent &e) { take(e); });
    else
        SetLinkFrameObserver({});
}

void LinkMonitor::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    watch(true);
}

void LinkMonitor::hideEvent(QHideEvent *event)
{
    QWidget::hideEvent(event);
    // Minimised is still open; closed costs the link nothing.
    if (!event->spontaneous()) {
        // The observer goes first, then flush shows what had been gathered and stops the timer, so
        // nothing stays pending while the window is closed.
        watch(false);
        flush();
    }
}

void LinkMonitor::take(const LinkFrameEvent &event)
{
    // While paused a frame goes to note() instead of push(), so it adds no record and the rows
    // shown stay put.
    if (paused_) {
        ring_.note(event);
        return;
    }
    // The check after this push counts from the view's first record, not the ring's: with a view
    // starting at 500 and a capacity C, the flush comes once end() reaches 500 + C.
    ring_.push(QDateTime::currentMSecsSinceEpoch(), event);
    // The next record would take the place of a row still in view.
    if (ring_.end() - view_->first() >= static_cast<quint64>(ring_.capacity()))
        flush();
    else if (!batch_->isActive())
        batch_->start();
}

void LinkMonitor::flush()
{
    batch_->stop();
    const quint64 end = ring_.end();
    // The view already ends where the ring ends, so there is nothing new and no repaint.
    if (end == view_->first() + static_cast<quint64>(view_->rows()))
        return;
    // Shows the newest kLines records, or fewer if the ring holds fewer. The numbers are unsigned,
    // so the comparison keeps end - kLines from wrapping round while end is still small.
    const quint64 first = std::max(ring_.begin(), end > quint64{monitor::kLines} ? end - monitor::kLines : 0);
    view_->setShown(first, static_cast<int>(end - first));
    showCount();
}

QStringList LinkMonitor::shownLines() const
{
    QStringList lines;
    lines.reserve(view_->rows());
    for (int i = 0; i < view_->rows(); ++i)
        lines << view_->line(i);
    return lines;
}

int LinkMonitor::lineCount() const
{
    return view_->rows();
}

QString LinkMonitor::text() const
{
    return (QStringList{header_->text()} + shownLines()).join(QChar('\n'));
}

void LinkMonitor::setPaused(bool on)
{
    // Before paused_ is set, so the rows on the screen include the last frame taken ahead of the
    // pause.
    if (on)
        flush();
    paused_ = on;
    const QString label = on ? QStringLiteral("RESUME") : QStringLiteral("PAUSE");
    pause_->setText(label);
    pause_->setAccessibleName(label);
    showCount();
}

void LinkMonitor::clear()
{
    // A batch still waiting would have nothing left to show.
    batch_->stop();
    ring_.clear();
    // An empty range placed at the ring's end: flush finds both ends equal and does nothing until
    // the next record arrives.
    view_->setShown(ring_.end(), 0);
    showCount();
}

void LinkMonitor::showCount()
{
    const int shown = lineCount();
    QString t = QStringLiteral("%1 %2 (the latest %3 are kept)")
                    .arg(shown)
                    .arg(shown == 1 ? QStringLiteral("line") : QStringLiteral("lines"))
                    .arg(monitor::kLines);
    if (paused_)
        t += QStringLiteral(" - PAUSED");
    count_->setText(t);
}

bool LinkMonitor::save()
{
    QString path;
    // A result of 0 or less means no file was chosen; save then returns false without a message.
    if (FileSelectPopup(ProgramDirectory(), QStringLiteral("LinkMonitor.txt"), QStringLiteral("*.txt"),
                        QStringLiteral("Link monitor"), true, &path) <= 0)
        return false;
    // Everything taken until now, also while the dialog was open.
    flush();
    // Saves the column titles and all rows of the view, not just those scrolled into sight, and
    // ends the last line with a line break.
    const QByteArray bytes = (text() + QChar('\n')).toUtf8();
    QString why;
    if (saveFileChecked(path, bytes, &why)) {
        ShowNote(QStringLiteral("Link monitor saved: %1").arg(QDir::toNativeSeparators(path)));
        return true;
    }
    ShowNote(QStringLiteral("Link monitor not saved: %1: %2").arg(QDir::toNativeSeparators(path), why));
    MessagePopup(QStringLiteral("ATTENTION!"),
                 QStringLiteral("The link monitor could not be saved as \n%1 \n\n %2 \n\n The file is unchanged.")
                     .arg(QDir::toNativeSeparators(path), why));
    return false;
}

void OpenLinkMonitor()
{
    QPointer<LinkMonitor> &m = theMonitor();
    // Closing only hides the window, so opening it again finds the same object with its earlier
    // lines and position. A new one is made the first time, or after the old one was deleted with
    // its parent.
    if (!m) {
        QWidget *main = GetPanel(mainpanel);
        m = new LinkMonitor(main);
        // Below the main window when the screen has room, else at its foot.
        if (main && main->screen()) {
            const QRect room = main->screen()->availableGeometry();
            const QRect at = main->frameGeometry();
            // With the room ending at 1079, a height of 320 and a main window ending at 900, this
            // is min(901, 759) = 759, so the monitor overlaps the main window instead of running
            // off the screen. The max below keeps it from starting above or left of the room.
            const int top = std::min(at.bottom() + 1, room.bottom() - m->height());
            m->move(std::max(room.left(), at.left()), std::max(room.top(), top));
        }
    }
    m->show();
    m->raise();
    m->activateWindow();
}

LinkMonitor *linkMonitor()
{
    // Null until the monitor has been opened for this set of panels; a closed monitor is still
    // returned.
    return theMonitor().data();
}
