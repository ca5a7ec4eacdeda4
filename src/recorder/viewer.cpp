/*
 * A window that draws the signals of a record file over time or sample number and shows figures
 * for a range of it. Opening a file fills rec_, from which buildKeys derives the ascending keys_,
 * the order_ that leads from a position in them to a sample, and index_ for the figures. Cursors
 * and spans are positions in keys_, so they must be translated whenever the axis changes. Every
 * move of the x axis passes through rangeChanged to a queued redraw, which reduces the visible
 * records to points and refreshes the figures. An overlay is drawn by the same code with keys of
 * its own.
 */
#include "recorder/viewer.h"

#include "core/base.h"
#include "core/recordexport.h"
#include "core/recordstats.h"
#include "display/plotimage.h"
#include "ui/accessibility.h"
#include "ui/panels.h"
#include "ui/toolkit.h"
#include "ui/windowfit.h"

#include "ui_recorder_panel.h"

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QDateTime>
#include <QFileInfo>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLocale>
#include <QMouseEvent>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QShortcut>
#include <QSplitter>
#include <QTableWidget>
#include <QTimer>
#include <QVBoxLayout>
#include <qcustomplot.h>

#include <algorithm>
#include <cmath>
#include <numeric>

namespace
{

// R, G, B, X/s, Y/i, INT/M, colour number, temperature.
constexpr QRgb kColours[record::kColumns] = {0xD00000, 0x009000, 0x0000E0, 0xE07000,
                                             0x8000C0, 0x008080, 0x000000, 0x808080};

QPushButton *button(const QString &caption, QWidget *parent)
{
    // The caption doubles as the accessible name. Where it says too little on its own, as with
    // CLEAR or REMOVE, the constructor sets a fuller name afterwards and lowers the minimum width.
    auto *b = new QPushButton(caption, parent);
    b->setAccessibleName(caption);
    b->setMinimumSize(100, 30);
    return b;
}

QString dateTimeFormat(record::Format form)
{
    // The date order follows the form of the file. The axis ticker in buildKeys spells out the
    // same two orders itself, so a change here has to be made there too, or the axis and the texts
    // would disagree.
    return form == record::Format::Csv ? QStringLiteral("yyyy-MM-dd HH:mm:ss") : QStringLiteral("MM-dd-yyyy HH:mm:ss");
}

QString number(qint64 n)
{
    return QLocale::c().toString(n).replace(QLatin1Char(','), QLatin1Char(' '));
}

// As vantor-cli stats prints its table.
QString figure(const std::optional<double> &x)
{
    // Six significant digits, so 1234.5678 is shown as 1234.57. A figure that does not exist is a
    // dash, which cannot be mistaken for a measured 0.
    return x ? QString::number(*x, 'g', 6) : QStringLiteral("-");
}

// On the clipboard: every digit that tells the number apart, as --json
// writes it.
QString exactFigure(const std::optional<double> &x)
{
    // A missing figure becomes an empty field, not a dash, so a pasted column holds only numbers
    // and blanks.
    return x ? QString::fromLatin1(recordstats::jsonNumber(*x)) : QString();
}

// A label that shows a value, read out by its text: named Disp... before
// anything (a text, a name) makes Qt take its accessible reading.
QLabel *displayLabel(const QString &objectName, const QString &accessibleName, QWidget *parent)
{
    auto *l = new QLabel;
    l->setObjectName(objectName);
    l->setParent(parent);
    l->setAccessibleName(accessibleName);
    // Wrapped to the column's width, never widening it.
    l->setWordWrap(true);
    l->setMinimumWidth(100);
    return l;
}

QTableWidget *table(const QStringList &heads, const QString &name, QWidget *parent)
{
    auto *t = new QTableWidget(0, static_cast<int>(heads.size()), parent);
    t->setHorizontalHeaderLabels(heads);
    t->setAccessibleName(name);
    t->verticalHeader()->setVisible(false);
    t->setEditTriggers(QAbstractItemView::NoEditTriggers);
    t->setSelectionMode(QAbstractItemView::NoSelection);
    t->setFocusPolicy(Qt::TabFocus);
    // As wide as its figures where there is room, scrolled where not.
    t->setSizeAdjustPolicy(QAbstractScrollArea::AdjustToContents);
    t->setMinimumWidth(160);
    t->horizontalHeader()->setMinimumSectionSize(t->fontMetrics().horizontalAdvance(QStringLiteral("0000.000")) + 12);
    t->horizontalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
    // Rows of one fixed height let fitRows work out the table's height by multiplication, without
    // asking each row.
    t->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    t->verticalHeader()->setDefaultSectionSize(t->fontMetrics().height() + 6);
    return t;
}

void setCell(QTableWidget *t, int row, int column, const QString &text)
{
    // Items are made once and then only get a new text, because showFigures fills the tables again
    // at every redraw and every cursor move. The alignment is therefore set only at creation:
    // names to the left, figures to the right.
    QTableWidgetItem *item = t->item(row, column);
    if (!item) {
        item = new QTableWidgetItem;
        item->setTextAlignment(column == 0 ? Qt::AlignLeft | Qt::AlignVCenter : Qt::AlignRight | Qt::AlignVCenter);
        t->setItem(row, column, item);
    }
    item->setText(text);
}

// A table as high as `rows` of its rows, and its scroll bar when it is
// narrower than its columns.
void fitRows(QTableWidget *t, int rows)
{
    // The horizontal scroll bar takes its height from the rows, so it is added when the columns
    // are wider than the space inside the frame. With a header of 22 pixels, 8 rows of 20 and a
    // frame of 1, the height is 22 + 160 + 2 = 184, plus the bar if it is needed.
    const bool scrolls = t->horizontalHeader()->length() > t->width() - 2 * t->frameWidth();
    t->setFixedHeight(t->horizontalHeader()->sizeHint().height() + rows * t->verticalHeader()->defaultSectionSize() +
                      2 * t->frameWidth() + (scrolls ? t->horizontalScrollBar()->sizeHint().height() : 0));
}

} // namespace

RecordViewer::RecordViewer(QWidget *parent) : QWidget(parent, Qt::Window)
{
    setWindowTitle(QStringLiteral("VIEW FILE"));
    // Closing the window destroys the object, so a pointer to a viewer must not be used after it
    // was closed.
    setAttribute(Qt::WA_DeleteOnClose);
    // The labels named Disp... are read out by their text, as the panels' are.
    InstallDisplayAccessibility();

    open_ = button(QStringLiteral("OPEN FILE"), this);
    fit_ = button(QStringLiteral("SHOW ALL"), this);
    overlay_ = button(QStringLiteral("OVERLAY"), this);
    save_ = button(QStringLiteral("SAVE IMAGE"), this);
    close_ = button(QStringLiteral("CLOSE"), this);
    // Radio buttons exclude each other among the children of one parent. The axis pair sits in the
    // window, the A/B pair in its group box and the align pair in another, so the three choices
    // stay independent; moving a pair to a shared parent would couple them.
    timeButton_ = new QRadioButton(QStringLiteral("TIME"), this);
    sampleButton_ = new QRadioButton(QStringLiteral("SAMPLE NO."), this);
    timeButton_->setAccessibleName(QStringLiteral("X AXIS TIME"));
    sampleButton_->setAccessibleName(QStringLiteral("X AXIS SAMPLE NO."));
    timeButton_->setChecked(true);
    auto *axisLabel = new QLabel(QStringLiteral("X AXIS:"), this);

    auto *top = new QHBoxLayout;
    top->addWidget(open_);
    top->addWidget(fit_);
    top->addSpacing(16);
    top->addWidget(axisLabel);
    top->addWidget(timeButton_);
    top->addWidget(sampleButton_);
    top->addSpacing(16);
    top->addWidget(overlay_);
    top->addStretch(1);

    plot_ = new QCustomPlot(this);
    plot_->setAccessibleName(QStringLiteral("RECORD GRAPH"));
    plot_->setMinimumSize(320, 220);
    // Dragging and zooming are limited to the horizontal axis, because redraw sets the vertical
    // range from the points in view and would undo any vertical move by hand.
    plot_->setInteractions(QCP::iRangeDrag | QCP::iRangeZoom);
    plot_->axisRect()->setRangeDrag(Qt::Horizontal);
    plot_->axisRect()->setRangeZoom(Qt::Horizontal);
    plot_->yAxis->setLabel(QStringLiteral("value"));
    // The filter sees the mouse events before the graph does. It passes them on, so panning works
    // beside placing a cursor.
    plot_->installEventFilter(this);
    // Thin cosmetic pens without antialiasing: a reduced course goes up
    // and down once per pixel column, which a smoothed, widened line turns
    // into seconds of filling.
    plot_->setNotAntialiasedElements(QCP::aePlottables);
    // Graph i belongs to column i of the recording throughout: its colour, check box, value label
    // and overlay graph share the index.
    for (int i = 0; i < record::kColumns; ++i) {
        QCPGraph *g = plot_->addGraph();
        QPen pen(QColor(kColours[i]), 1);
        pen.setCosmetic(true);
        g->setPen(pen);
        graphs_[static_cast<size_t>(i)] = g;
    }
    // The overlay's signals in the same colours, dashed and lighter.
    for (int i = 0; i < record::kColumns; ++i) {
        QCPGraph *g = plot_->addGraph();
        QColor colour(kColours[i]);
        colour.setAlpha(170);
        QPen pen(colour, 1, Qt::DashLine);
        pen.setCosmetic(true);
        g->setPen(pen);
        g->setVisible(false);
        overGraphs_[static_cast<size_t>(i)] = g;
    }
    // The lines get their place in showCursor; until a cursor is set they stay hidden.
    cursorLine_ = new QCPItemStraightLine(plot_);
    cursorLine_->setPen(QPen(QColor(0x40, 0x40, 0x40), 1, Qt::DashLine));
    cursorLine_->setVisible(false);
    cursorLineB_ = new QCPItemStraightLine(plot_);
    cursorLineB_->setPen(QPen(QColor(0x40, 0x40, 0x40), 1, Qt::DashDotLine));
    cursorLineB_->setVisible(false);

    auto *signalsBox = new QGroupBox(QStringLiteral("SIGNALS"), this);
    auto *grid = new QGridLayout(signalsBox);
    grid->setColumnStretch(1, 1);
    for (int i = 0; i < record::kColumns; ++i) {
        // Default names stand here until open replaces them with the labels the file brings.
        const QString label = record::defaultLabels()[static_cast<size_t>(i)];
        auto *box = new QCheckBox(label, signalsBox);
        box->setAccessibleName(label);
        box->setChecked(true);
        box->setStyleSheet(
            QStringLiteral("QCheckBox { color: %1; font-weight: bold; }").arg(QColor(kColours[i]).name()));
        auto *value =
            displayLabel(QStringLiteral("DispCursorValue%1").arg(i), label + QStringLiteral(" AT CURSOR"), signalsBox);
        value->setWordWrap(false);
        value->setText(QStringLiteral("-"));
        value->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        // The values are 16 bits wide, at most 65535, so room for six digits keeps the column from
        // changing its width as the cursor moves.
        value->setMinimumWidth(value->fontMetrics().horizontalAdvance(QStringLiteral("000000")));
        grid->addWidget(box, i, 0);
        grid->addWidget(value, i, 1);
        boxes_[static_cast<size_t>(i)] = box;
        values_[static_cast<size_t>(i)] = value;
        // A full redraw and not just a change of visibility, since the vertical range is fitted to
        // the checked signals only.
        connect(box, &QCheckBox::toggled, this, [this] { redraw(); });
    }
    auto *cursorBox = new QGroupBox(QStringLiteral("CURSORS"), this);
    auto *cursorLayout = new QVBoxLayout(cursorBox);
    auto *placeRow = new QHBoxLayout;
    placeA_ = new QRadioButton(QStringLiteral("A"), cursorBox);
    placeB_ = new QRadioButton(QStringLiteral("B"), cursorBox);
    placeA_->setAccessibleName(QStringLiteral("CLICK PLACES CURSOR A"));
    placeB_->setAccessibleName(QStringLiteral("CLICK PLACES CURSOR B"));
    placeA_->setChecked(true);
    clear_ = button(QStringLiteral("CLEAR"), cursorBox);
    clear_->setAccessibleName(QStringLiteral("CLEAR CURSORS"));
    clear_->setMinimumWidth(70);
    placeRow->addWidget(new QLabel(QStringLiteral("CLICK PLACES:"), cursorBox));
    placeRow->addWidget(placeA_);
    placeRow->addWidget(placeB_);
    placeRow->addStretch(1);
    placeRow->addWidget(clear_);
    cursorLayout->addLayout(placeRow);
    cursorLabel_ = displayLabel(QStringLiteral("DispCursors"), QStringLiteral("CURSORS"), cursorBox);
    cursorLayout->addWidget(cursorLabel_);

    auto *rangeBox = new QGroupBox(QStringLiteral("RANGE"), this);
    auto *rangeLayout = new QVBoxLayout(rangeBox);
    rangeLabel_ = displayLabel(QStringLiteral("DispRange"), QStringLiteral("RANGE"), rangeBox);
    table_ = table({QStringLiteral("column"), QStringLiteral("count"), QStringLiteral("mean"), QStringLiteral("min"),
                    QStringLiteral("max"), QStringLiteral("sd")},
                   QStringLiteral("RANGE STATISTICS"), rangeBox);
    table_->setRowCount(record::kColumns);
    // fitRows always makes this table as high as all its rows, so a vertical bar would only take
    // width from the figures.
    table_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    fitRows(table_, record::kColumns);
    colourTable_ =
        table({QStringLiteral("colour"), QStringLiteral("records")}, QStringLiteral("RECORDS PER COLOUR"), rangeBox);
    // The height stays at four rows, however many colours the range holds; further rows are
    // reached by scrolling, so the side column does not jump while the range moves.
    fitRows(colourTable_, 4);
    copy_ = button(QStringLiteral("COPY"), rangeBox);
    export_ = button(QStringLiteral("EXPORT RANGE"), rangeBox);
    copy_->setToolTip(QStringLiteral("The figures to the clipboard as tab-separated text (Ctrl+C)"));
    export_->setToolTip(QStringLiteral("The records of the range to a CSV file"));
    auto *rangeButtons = new QHBoxLayout;
    rangeButtons->addWidget(copy_);
    rangeButtons->addWidget(export_);
    rangeButtons->addStretch(1);
    note_ = displayLabel(QStringLiteral("DispRangeNote"), QStringLiteral("RANGE NOTE"), rangeBox);
    rangeLayout->addWidget(rangeLabel_);
    rangeLayout->addWidget(table_);
    rangeLayout->addWidget(colourTable_);
    rangeLayout->addLayout(rangeButtons);
    rangeLayout->addWidget(note_);

    overBox_ = new QGroupBox(QStringLiteral("OVERLAY"), this);
    auto *overLayout = new QVBoxLayout(overBox_);
    overLabel_ = displayLabel(QStringLiteral("DispOverlayFile"), QStringLiteral("OVERLAY FILE"), overBox_);
    alignTime_ = new QRadioButton(QStringLiteral("BY TIME OF DAY"), overBox_);
    alignSample_ = new QRadioButton(QStringLiteral("BY SAMPLE NO."), overBox_);
    alignTime_->setAccessibleName(QStringLiteral("ALIGN BY TIME OF DAY"));
    alignSample_->setAccessibleName(QStringLiteral("ALIGN BY SAMPLE NO."));
    alignTime_->setChecked(true);
    removeOverlay_ = button(QStringLiteral("REMOVE"), overBox_);
    removeOverlay_->setAccessibleName(QStringLiteral("REMOVE OVERLAY"));
    removeOverlay_->setMinimumWidth(70);
    // The choices one under the other, so the column stays narrow.
    auto *alignRows = new QGridLayout;
    alignRows->addWidget(new QLabel(QStringLiteral("ALIGN:"), overBox_), 0, 0);
    alignRows->addWidget(alignTime_, 0, 1);
    alignRows->addWidget(alignSample_, 1, 1);
    alignRows->setColumnStretch(2, 1);
    alignRows->addWidget(removeOverlay_, 0, 3, 2, 1, Qt::AlignRight | Qt::AlignVCenter);
    overLayout->addWidget(overLabel_);
    overLayout->addLayout(alignRows);
    // The box appears only while an overlay is open: openOverlay shows it and closeOverlay hides
    // it.
    overBox_->setVisible(false);

    // The side column scrolls where a small screen or a large scale
    // leaves it less height than it needs.
    auto *sideWidget = new QWidget;
    auto *side = new QVBoxLayout(sideWidget);
    side->setContentsMargins(0, 0, 0, 0);
    side->addWidget(signalsBox);
    side->addWidget(cursorBox);
    side->addWidget(rangeBox);
    side->addWidget(overBox_);
    side->addStretch(1);
    auto *sideScroll = new ContentScrollArea(this);
    sideScroll->setWidget(sideWidget);
    sideScroll->setMinimumWidth(260);
    auto *middle = splitter_ = new QSplitter(Qt::Horizontal, this);
    middle->setChildrenCollapsible(false);
    middle->addWidget(plot_);
    middle->addWidget(sideScroll);
    // Extra width goes to the graph, while the side column keeps its own.
    middle->setStretchFactor(0, 1);
    middle->setStretchFactor(1, 0);

    status_ = new QLabel(this);
    status_->setWordWrap(true);
    status_->setAccessibleName(QStringLiteral("FILE STATUS"));
    status_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    auto *hint = new QLabel(QStringLiteral("Drag to pan, wheel to zoom, click or Left/Right to move the cursor, "
                                           "Shift+click for cursor B."),
                            this);
    hint->setWordWrap(true);
    hint->setEnabled(false);

    auto *texts = new QVBoxLayout;
    texts->addWidget(status_);
    texts->addWidget(hint);
    auto *bottom = new QHBoxLayout;
    bottom->addLayout(texts, 1);
    bottom->addWidget(save_, 0, Qt::AlignTop);
    bottom->addWidget(close_, 0, Qt::AlignTop);

    auto *layout = new QVBoxLayout(this);
    layout->addLayout(top);
    layout->addWidget(middle, 1);
    layout->addLayout(bottom);

    connect(open_, &QPushButton::clicked, this, &RecordViewer::chooseAndOpen);
    connect(fit_, &QPushButton::clicked, this, &RecordViewer::showAll);
    connect(overlay_, &QPushButton::clicked, this, &RecordViewer::chooseOverlay);
    connect(removeOverlay_, &QPushButton::clicked, this, &RecordViewer::closeOverlay);
    connect(clear_, &QPushButton::clicked, this, &RecordViewer::clearCursors);
    connect(copy_, &QPushButton::clicked, this, &RecordViewer::copyFigures);
    connect(export_, &QPushButton::clicked, this, &RecordViewer::exportRange);
    // One connection for each pair is enough: checking BY SAMPLE NO. unchecks this button, which
    // then reports false. The axis and the alignment are one setting, so both pairs lead to
    // setTimeAxis, which keeps them alike.
    connect(alignTime_, &QRadioButton::toggled, this, [this](bool on) { setTimeAxis(on); });
    auto *copyKey = new QShortcut(QKeySequence::Copy, this);
    connect(copyKey, &QShortcut::activated, this, &RecordViewer::copyFigures);
    connect(save_, &QPushButton::clicked, this, &RecordViewer::saveImage);
    connect(close_, &QPushButton::clicked, this, &QWidget::close);
    connect(timeButton_, &QRadioButton::toggled, this, [this](bool on) { setTimeAxis(on); });
    // The axis reports a change whether it came from a drag, the wheel or a call of setRange, so
    // limits and redrawing need only this one place.
    connect(plot_->xAxis, qOverload<const QCPRange &>(&QCPAxis::rangeChanged), this, [this] { rangeChanged(); });

    // Puts the empty window in order before a file is open: dashes for the values, the hint for
    // the cursors, "No file open." for the range, and COPY and EXPORT RANGE disabled. It has to
    // follow the making of the labels, tables and buttons it writes to.
    showCursor();
    resize(1200, 760);
    setFocusPolicy(Qt::StrongFocus);
}

bool RecordViewer::open(const QString &fileName, QString *error)
{
    // Read into a local first, so a file that cannot be read leaves the recording on show, its
    // name and its cursors as they were.
    record::Recording r;
    QString why;
    if (!record::readRecording(fileName, &r, &why)) {
        if (error)
            *error = why;
        return false;
    }
    rec_ = std::move(r);
    fileName_ = fileName;
    setWindowTitle(QStringLiteral("VIEW FILE - %1").arg(QFileInfo(fileName).fileName()));
    for (int i = 0; i < record::kColumns; ++i) {
        boxes_[static_cast<size_t>(i)]->setText(rec_.labels[static_cast<size_t>(i)]);
        boxes_[static_cast<size_t>(i)]->setAccessibleName(rec_.labels[static_cast<size_t>(i)]);
        values_[static_cast<size_t>(i)]->setAccessibleName(rec_.labels[static_cast<size_t>(i)] +
                                                           QStringLiteral(" AT CURSOR"));
    }
    // The cursors are positions in the old recording and could lie beyond the end of the new one.
    // They are cleared before showAll, whose redraw takes the figures from them.
    cursor_ = cursorB_ = -1;
    cursorLine_->setVisible(false);
    buildKeys();
    // An open overlay stays, but its keys depend on the times of the recording it lies over, so
    // they are worked out again for the new one.
    buildOverlayKeys();
    showAll();
    showCursor();
    // The note spoke of a copy or an export from the previous file.
    setNote({});
    return true;
}

QString RecordViewer::statusText() const
{
    // Without a file the text is empty. Otherwise the name, count and form come first, and an
    // empty recording, damaged lines and changes are added only where they apply.
    if (fileName_.isEmpty())
        return {};
    QString text = QStringLiteral("%1: %2 records, %3 form")
                       .arg(QDir::toNativeSeparators(fileName_), number(static_cast<qint64>(rec_.size())),
                            rec_.format == record::Format::Csv ? QStringLiteral("CSV") : QStringLiteral(".dat"));
    if (rec_.size() == 0)
        text += QStringLiteral("; no record line to show");
    if (rec_.damaged > 0)
        text += QStringLiteral("; ") + record::damageSummary(rec_);
    if (rec_.changed)
        text += QStringLiteral("; ") + record::changeSummary(rec_);
    return text;
}

void RecordViewer::buildKeys()
{
    const size_t n = rec_.size();
    // An empty order_ means that position and sample number are the same. It stays empty for the
    // sample axis, where the records keep the order of the file.
    order_.clear();
    keys_.assign(n, 0.0);
    if (!timeAxis_) {
        // Counted from 1, as the cursor names them.
        std::iota(keys_.begin(), keys_.end(), 1.0);
    } else {
        // The searches by key need ascending keys, but the times in a file may step back. The keys
        // are therefore sorted, and order_ remembers which sample each one came from.
        viewer::sortedKeys(rec_.time, keys_, order_);
    }
    // The columns of vantor-cli stats, in its order: the CSV of watch has
    // the group after the colour number and the trigger after the
    // temperature.
    std::vector<const std::vector<uint16_t> *> columns;
    figureLabels_.clear();
    // Group and trigger are used only when both have a value for every record; a column of another
    // length would not line up with the positions.
    const bool extra = rec_.extra && rec_.group.size() == n && rec_.trigger.size() == n;
    for (int i = 0; i < record::kColumns; ++i) {
        columns.push_back(&rec_.values[static_cast<size_t>(i)]);
        figureLabels_.push_back(rec_.labels[static_cast<size_t>(i)]);
        if (extra && i == 6) {
            columns.push_back(&rec_.group);
            figureLabels_.push_back(rec_.extraLabels[0]);
        }
        if (extra && i == 7) {
            columns.push_back(&rec_.trigger);
            figureLabels_.push_back(rec_.extraLabels[1]);
        }
    }
    // The 6 is the place of the colour number in the list. It holds with and without the extra
    // columns, since the group is put in after it: with them 7 is the group, 8 the temperature and
    // 9 the trigger. The index follows rec_ and order_, so it has to be rebuilt whenever either
    // changes.
    index_.build(columns, order_, 6);
    table_->setRowCount(static_cast<int>(figureLabels_.size()));
    fitRows(table_, table_->rowCount());
    if (timeAxis_) {
        // The ticker uses UTC like the cursor, range and caption texts. With local time here, the
        // axis would be shifted against what those texts say for the same record.
        auto ticker = QSharedPointer<QCPAxisTickerDateTime>::create();
        ticker->setDateTimeSpec(Qt::UTC);
        ticker->setDateTimeFormat(rec_.format == record::Format::Csv ? QStringLiteral("HH:mm:ss\nyyyy-MM-dd")
                                                                     : QStringLiteral("HH:mm:ss\nMM-dd-yyyy"));
        plot_->xAxis->setTicker(ticker);
        plot_->xAxis->setLabel(QStringLiteral("time"));
    } else {
        // The date ticker would read sample numbers as seconds, so a plain one replaces it. The
        // tick count belongs to the ticker too, which is why redraw sets it anew each time.
        plot_->xAxis->setTicker(QSharedPointer<QCPAxisTicker>::create());
        plot_->xAxis->setLabel(QStringLiteral("sample no."));
    }
}

void RecordViewer::setTimeAxis(bool time)
{
    // Both pairs of buttons end here, and a choice that changes nothing must not reset the view.
    if (time == timeAxis_)
        return;
    // The cursors stay on their samples.
    const auto sampleOf = [this](long long position) {
        return position >= 0 ? static_cast<long long>(sampleAt(static_cast<size_t>(position))) : -1;
    };
    // The samples have to be taken before buildKeys, while order_ still belongs to the old axis. A
    // cursor that is not set passes through both translations as -1.
    const long long sampleA = sampleOf(cursor_), sampleB = sampleOf(cursorB_);
    timeAxis_ = time;
    // Either pair may have started the change, and the other is brought in line with it. The
    // signals are blocked so that setting the buttons does not call this function again.
    const QSignalBlocker a(timeButton_), b(sampleButton_), c(alignTime_), d(alignSample_);
    timeButton_->setChecked(time);
    sampleButton_->setChecked(!time);
    alignTime_->setChecked(time);
    alignSample_->setChecked(!time);
    buildKeys();
    buildOverlayKeys();
    const auto positionOf = [this](long long sample) -> long long {
        if (sample < 0 || order_.empty())
            return sample;
        // The inverse of sampleAt, found by a search: with order_ {2, 0, 1}, sample 0 stands at
        // position 1. Every sample occurs once in order_, so the search finds it.
        return std::find(order_.begin(), order_.end(), static_cast<uint32_t>(sample)) - order_.begin();
    };
    cursor_ = positionOf(sampleA);
    cursorB_ = positionOf(sampleB);
    showAll();
    showCursor();
}

void RecordViewer::showAll()
{
    // With no records the axis runs from 0 to 1. A recording shorter than 1 is widened to that, so
    // the range never has zero width; 1 % of the width is then left free at each end.
    double lo = 0, hi = 1;
    if (!keys_.empty()) {
        lo = keys_.front();
        hi = keys_.back();
    }
    if (hi - lo < 1)
        hi = lo + 1;
    const double pad = (hi - lo) * 0.01;
    plot_->xAxis->setRange(lo - pad, hi + pad);
    // Called directly because an unchanged range reports no change, although the keys or the
    // recording may be new. It also clears redrawDue_, so a redraw already queued by setRange does
    // nothing more.
    redraw();
}

void RecordViewer::rangeChanged()
{
    if (clamping_)
        return;
    // Not past the recording by more than its own length, and not closer
    // in than a few samples.
    if (!keys_.empty()) {
        // At least 1, so a recording with a single record still has a width to measure the limits
        // by.
        const double span = std::max(1.0, keys_.back() - keys_.front());
        QCPRange r = plot_->xAxis->range();
        const double minWidth = timeAxis_ ? 2.0 : 4.0;
        // The lower limit comes before the upper one, so on a very short recording the upper one
        // wins. A single record on the sample axis gives a span of 1: the view is first widened to
        // 4, which is more than 3 × 1, and then set to 0 to 2 around the record at 1.
        if (r.size() < minWidth)
            r = QCPRange(r.center() - minWidth / 2, r.center() + minWidth / 2);
        if (r.size() > 3 * span)
            r = QCPRange(keys_.front() - span, keys_.back() + span);
        if (r != plot_->xAxis->range()) {
            // setRange reports the change and leads straight back here; the flag ends that inner
            // call at once.
            clamping_ = true;
            plot_->xAxis->setRange(r);
            clamping_ = false;
        }
    }
    // Several changes before the event loop runs again share one redraw, so a fast drag or wheel
    // does not work through the records at every step. The timer is bound to the viewer and does
    // not fire once that is gone.
    if (!redrawDue_) {
        redrawDue_ = true;
        QTimer::singleShot(0, this, [this] {
            if (redrawDue_)
                redraw();
        });
    }
}

void RecordViewer::redraw()
{
    redrawDue_ = false;
    // Fewer ticks on a narrow graph, so that their dates do not overlap.
    plot_->xAxis->ticker()->setTickCount(std::clamp(plot_->axisRect()->width() / 150, 2, 6));
    const QCPRange range = plot_->xAxis->range();
    // Before the first layout the graph may have no width, and the reduction needs at least one
    // pixel column.
    const int pixels = std::max(1, plot_->axisRect()->width());
    double lo = 0, hi = 0;
    bool any = false;
    // The recording and its overlay are drawn alike, each from its own keys.
    const auto draw = [&](const auto &graphs, const std::vector<double> &keys, const auto &values, const auto &order,
                          bool present) {
        const viewer::Span shownSpan = viewer::visibleSpan(keys, range.lower, range.upper);
        for (int i = 0; i < record::kColumns; ++i) {
            QCPGraph *g = graphs[static_cast<size_t>(i)];
            const bool shown = present && boxes_[static_cast<size_t>(i)]->isChecked();
            g->setVisible(shown);
            if (!shown) {
                // Emptied as well as hidden, so that graphPoints and overlayPoints report 0 for a
                // signal that is not drawn.
                g->data()->clear();
                continue;
            }
            viewer::envelope(keys, values[static_cast<size_t>(i)], order, shownSpan, range.lower, range.upper, pixels,
                             points_);
            QVector<QCPGraphData> data;
            data.reserve(static_cast<qsizetype>(points_.size()));
            for (const viewer::Point &p : points_) {
                data.push_back({p.key, p.value});
                // Only points inside the view count for the vertical range. A point beyond its
                // edge still goes to the graph, but must not stretch the scale.
                if (p.key >= range.lower && p.key <= range.upper) {
                    lo = any ? std::min(lo, p.value) : p.value;
                    hi = any ? std::max(hi, p.value) : p.value;
                    any = true;
                }
            }
            // The true promises the graph that the points are already sorted by key, so it does
            // not sort them itself. This rests on envelope delivering them in the ascending order
            // of keys.
            g->data()->set(data, true);
        }
    };
    draw(graphs_, keys_, rec_.values, order_, true);
    // A check box rules its signal in both files. Without an overlay its keys are empty, and all
    // the dashed graphs are cleared.
    draw(overGraphs_, overKeys_, over_.values, overOrder_, !overKeys_.empty());
    // With no point in view the vertical range stays as it was. Otherwise 5 % is left free, but at
    // least 1: values from 100 to 300 give 90 to 310, and a constant 50 gives 49 to 51 instead of
    // a range without height.
    if (any) {
        const double pad = std::max(1.0, (hi - lo) * 0.05);
        plot_->yAxis->setRange(lo - pad, hi + pad);
    }
    status_->setText(statusText());
    // Unless both cursors are set, the figures are those of the view, so they change with it.
    showFigures();
    plot_->replot(QCustomPlot::rpQueuedReplot);
}

int RecordViewer::graphPoints(int column) const
{
    // The points handed to the graph after the reduction, not the records of the recording.
    return graphs_[static_cast<size_t>(column)]->dataCount();
}

// The key is in the units of the present axis: seconds since the epoch for time, or a sample
// number counted from 1.
void RecordViewer::setCursorAt(double key)
{
    placeCursor(false, key);
}

void RecordViewer::setSecondCursorAt(double key)
{
    placeCursor(true, key);
}

void RecordViewer::placeCursor(bool second, double key)
{
    // Without records there is nothing to snap to. Otherwise the cursor is stored as the position
    // of the nearest record, so it always stands on one.
    if (keys_.empty())
        return;
    (second ? cursorB_ : cursor_) = static_cast<long long>(viewer::nearestPosition(keys_, key));
    showCursor();
}

void RecordViewer::clearCursors()
{
    cursor_ = cursorB_ = -1;
    showCursor();
}

void RecordViewer::moveCursor(int samples)
{
    if (keys_.empty())
        return;
    const long long n = static_cast<long long>(keys_.size());
    // The keys move the cursor that a plain click would place.
    long long &cursor = placeB_->isChecked() ? cursorB_ : cursor_;
    // A cursor not yet set starts at the first record, whatever the step; after that, steps past
    // either end stop at the last valid position.
    cursor = std::clamp<long long>(cursor < 0 ? 0 : cursor + samples, 0, n - 1);
    // A cursor moved out of view takes the view with it.
    const double k = keyOf(static_cast<size_t>(cursor));
    const QCPRange r = plot_->xAxis->range();
    // The view is centred on the cursor and keeps its width, so the zoom is not lost. rangeChanged
    // then applies its limits and queues the redraw.
    if (k < r.lower || k > r.upper)
        plot_->xAxis->setRange(k - r.size() / 2, k + r.size() / 2);
    showCursor();
}

QString RecordViewer::positionText(size_t position) const
{
    // The number is that of the record in the file, counted from 1, even where sorting by time has
    // moved its position.
    const size_t sample = sampleAt(position);
    return QStringLiteral("sample %1 of %2, %3")
        .arg(number(static_cast<qint64>(sample) + 1), number(static_cast<qint64>(rec_.size())),
             QDateTime::fromSecsSinceEpoch(static_cast<qint64>(rec_.time[sample]), Qt::UTC)
                 .toString(dateTimeFormat(rec_.format)));
}

QString RecordViewer::cursorText() const
{
    if (cursor_ < 0)
        return {};
    return positionText(static_cast<size_t>(cursor_));
}

QString RecordViewer::valueText(int column) const
{
    return values_[static_cast<size_t>(column)]->text();
}

void RecordViewer::showCursor()
{
    // Sets one cursor line and tells whether it is shown. A line without records is hidden even if
    // a position were left over.
    const auto line = [this](QCPItemStraightLine *l, long long position) {
        const bool on = position >= 0 && !keys_.empty();
        l->setVisible(on);
        if (on) {
            const double k = keyOf(static_cast<size_t>(position));
            // Two points with the same key and different heights define a vertical line, which the
            // item extends over the whole height of the graph.
            l->point1->setCoords(k, 0);
            l->point2->setCoords(k, 1);
        }
        return on;
    };
    const bool a = line(cursorLine_, cursor_), b = line(cursorLineB_, cursorB_);
    // The values beside the check boxes are those at A, or at B alone.
    const long long at = a ? cursor_ : b ? cursorB_ : -1;
    for (int i = 0; i < record::kColumns; ++i)
        values_[static_cast<size_t>(i)]->setText(
            at < 0 ? QStringLiteral("-")
                   : QString::number(rec_.values[static_cast<size_t>(i)][sampleAt(static_cast<size_t>(at))]));
    // With only one cursor set its values are shown, but the figures still cover the view; they
    // need both A and B.
    QStringList text;
    if (a)
        text << QStringLiteral("A: ") + cursorText();
    if (b)
        text << QStringLiteral("B: ") + positionText(static_cast<size_t>(cursorB_));
    if (!a && !b)
        text << QStringLiteral("Click the graph to place cursor A; with both A and B placed, the figures are "
                               "those between them.");
    cursorLabel_->setText(text.join(QLatin1Char('\n')));
    NotifyValueShown(cursorLabel_);
    showFigures();
    plot_->replot(QCustomPlot::rpQueuedReplot);
}

bool RecordViewer::saveImage()
{
    // The suggested picture lies beside the record file under the same base name, or is record.png
    // in the program's directory when no file is open.
    const QFileInfo info(fileName_);
    return SavePlotImage(plot_, fileName_.isEmpty() ? ProgramDirectory() : info.absolutePath(),
                         (fileName_.isEmpty() ? QStringLiteral("record") : info.completeBaseName()) +
                             QStringLiteral(".png"),
                         [this](bool on) { dressForImage(on); });
}

QString RecordViewer::imageCaption() const
{
    const QString name = fileName_.isEmpty() ? QString() : QFileInfo(fileName_).fileName();
    if (keys_.empty())
        return name;
    // What of the recording is in view: the axis may reach past its ends.
    const QCPRange r = plot_->xAxis->range();
    // The view may reach beyond the recording, so the caption names only the part that holds
    // records. If the two do not meet, only the file name is left.
    const double lo = std::max(r.lower, keys_.front()), hi = std::min(r.upper, keys_.back());
    if (lo > hi)
        return name;
    QString range;
    if (timeAxis_) {
        const auto at = [this](double t) {
            return QDateTime::fromMSecsSinceEpoch(qRound64(t * 1000), Qt::UTC).toString(dateTimeFormat(rec_.format));
        };
        range = QStringLiteral("%1 to %2").arg(at(lo), at(hi));
    } else {
        // Rounded inwards to the samples really in view: a range from 2.3 to 8.7 is named as 3 to
        // 8.
        range = QStringLiteral("sample no. %1 to %2")
                    .arg(number(static_cast<qint64>(std::ceil(lo))), number(static_cast<qint64>(std::floor(hi))));
    }
    QString caption = name.isEmpty() ? range : QStringLiteral("%1   %2").arg(name, range);
    if (cursor_ >= 0 && cursorB_ >= 0) {
        // The cursors' range, as the figures beside the graph took it.
        const viewer::Span span = figuresSpan();
        const auto at = [this](size_t position) {
            const size_t sample = sampleAt(position);
            return timeAxis_ ? QDateTime::fromMSecsSinceEpoch(qRound64(rec_.time[sample] * 1000), Qt::UTC)
                                   .toString(QStringLiteral("HH:mm:ss"))
                             : number(static_cast<qint64>(sample) + 1);
        };
        caption += QStringLiteral("   cursors: %1 to %2").arg(at(span.first), at(span.last - 1));
    }
    if (!overName_.isEmpty())
        caption += QStringLiteral("   overlay (dashed): %1, by %2")
                       .arg(QFileInfo(overName_).fileName(),
                            timeAxis_ ? QStringLiteral("time of day") : QStringLiteral("sample no."));
    return caption;
}

// The picture leaves the window, so it says itself what it shows: a
// caption row and a legend row above the graph, the legend naming only the
// signals drawn. Taken away again at once, so the window stays as it was.
void RecordViewer::dressForImage(bool on)
{
    QCPLayoutGrid *layout = plot_->plotLayout();
    QCPLegend *legend = plot_->legend;
    if (on) {
        // Filled afresh for each picture, since signals may have been switched on or off and files
        // changed since the last one.
        legend->clearItems();
        // With an overlay each signal is named with its file, the two
        // files' side by side, four entries a row; the wrap holds only
        // for entries added after it is set.
        const bool two = !overName_.isEmpty();
        legend->setFillOrder(QCPLayoutGrid::foColumnsFirst, false);
        legend->setWrap(two ? 4 : record::kColumns);
        const auto named = [two](const QString &label, const QString &file) {
            return two ? QStringLiteral("%1 (%2)").arg(label, QFileInfo(file).fileName()) : label;
        };
        for (int i = 0; i < record::kColumns; ++i) {
            QCPGraph *g = graphs_[static_cast<size_t>(i)];
            g->setName(named(rec_.labels[static_cast<size_t>(i)], fileName_));
            if (g->visible())
                g->addToLegend(legend);
            QCPGraph *o = overGraphs_[static_cast<size_t>(i)];
            o->setName(named(over_.labels[static_cast<size_t>(i)], overName_));
            if (two && o->visible())
                o->addToLegend(legend);
        }
        caption_ = new QCPTextElement(plot_, imageCaption());
        // Each new row pushes the graph down by one: first the caption goes above it, then the
        // legend between the two, so in the end the caption is row 0, the legend row 1 and the
        // graph row 2.
        layout->insertRow(0);
        layout->addElement(0, 0, caption_);
        plot_->axisRect()->insetLayout()->take(legend);
        layout->insertRow(1);
        layout->addElement(1, 0, legend);
        legend->setVisible(true);
        // The two rows as high as their text, the graph the rest.
        layout->setRowStretchFactor(0, 0.001);
        layout->setRowStretchFactor(1, 0.001);
        return;
    }
    // Without a caption the graph was not dressed, and there is nothing to undo.
    if (!caption_)
        return;
    legend->setVisible(false);
    // take only releases the legend, which the graph goes on using, while remove also deletes the
    // caption; its pointer is therefore cleared right after.
    layout->take(legend);
    layout->remove(caption_);
    caption_ = nullptr;
    // Drops the two rows now empty, so the graph is back in the first row and the next picture can
    // insert its rows in the same way. It has to come after both elements have left.
    layout->simplify();
    plot_->axisRect()->insetLayout()->addElement(legend, Qt::AlignRight | Qt::AlignTop);
    plot_->replot(QCustomPlot::rpQueuedReplot);
}

void RecordViewer::chooseAndOpen()
{
    const QFileInfo info(fileName_);
    QString path;
    if (FileSelectPopup(fileName_.isEmpty() ? ProgramDirectory() : info.absolutePath(),
                        fileName_.isEmpty() ? QStringLiteral("record.dat") : info.fileName(),
                        QStringLiteral("Record files (*.dat *.csv)"), QStringLiteral("VIEW FILE"), false, &path) <= 0)
        return;
    QString error;
    // A failed open changes nothing in the window, so the message is all that is left to do.
    if (!open(path, &error))
        MessagePopup(QStringLiteral("ATTENTION!"),
                     QStringLiteral(" The record file could not be read: \n %1 \n %2 ").arg(path, error));
}

void RecordViewer::keyPressEvent(QKeyEvent *event)
{
    if (event->matches(QKeySequence::Copy)) {
        copyFigures();
        return;
    }
    switch (event->key()) {
    case Qt::Key_Left: moveCursor(event->modifiers() & Qt::ShiftModifier ? -100 : -1); return;
    case Qt::Key_Right: moveCursor(event->modifiers() & Qt::ShiftModifier ? 100 : 1); return;
    // Home and End ask for a step as long as the recording, and moveCursor stops it at the end.
    // The step is an int, hence the cap at INT_MAX.
    case Qt::Key_Home: moveCursor(-static_cast<int>(std::min<size_t>(keys_.size(), INT_MAX))); return;
    case Qt::Key_End: moveCursor(static_cast<int>(std::min<size_t>(keys_.size(), INT_MAX))); return;
    default: QWidget::keyPressEvent(event);
    }
}

void RecordViewer::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    // The keys do not change with the size, but the pixel columns and the number of ticks do, so
    // the points have to be reduced again.
    rangeChanged();
}

void RecordViewer::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // Only the first showing sets the widths; afterwards the division the operator has dragged is
    // kept.
    if (split_)
        return;
    split_ = true;
    // The figures get the room they want, but never more than 45 % of
    // it: on a small screen the graph is what the window is for.
    const QList<int> sizes = splitter_->sizes();
    const int all = sizes.value(0) + sizes.value(1);
    // Of 1200 pixels the side column gets at most 540. If it asks for 420 it gets 420, and the
    // graph the other 780.
    const int side = std::min(splitter_->widget(1)->sizeHint().width(), all * 45 / 100);
    splitter_->setSizes({all - side, side});
}

// A click that does not drag places the cursor; a drag pans.
bool RecordViewer::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == plot_ && event->type() == QEvent::MouseButtonPress) {
        // Kept for the release, which decides from the distance whether this was a click or a
        // drag.
        pressedAt_ = static_cast<QMouseEvent *>(event)->position().toPoint();
    } else if (watched == plot_ && event->type() == QEvent::MouseButtonRelease) {
        const auto *m = static_cast<QMouseEvent *>(event);
        // The distance is the sum of both directions: 2 across and 1 down make 3 and count as a
        // click, 2 and 2 make 4 and count as a drag. A press on the axis labels or the margin
        // places nothing.
        if (m->button() == Qt::LeftButton && (m->position().toPoint() - pressedAt_).manhattanLength() < 4 &&
            plot_->axisRect()->rect().contains(pressedAt_)) {
            placeCursor((m->modifiers() & Qt::ShiftModifier) || placeB_->isChecked(),
                        plot_->xAxis->pixelToCoord(m->position().x()));
            // Takes the keyboard to the window, so that the arrow keys move the cursor just
            // placed.
            setFocus();
        }
    }
    // The events are not swallowed, or the graph could no longer pan.
    return QWidget::eventFilter(watched, event);
}

// The positions that the figures, texts and export all work on, from first up to but not including
// last. Cursors at positions 7 and 3 give 3 to 8, which is 5 records with both cursors' own
// included.
viewer::Span RecordViewer::figuresSpan() const
{
    if (keys_.empty())
        return {};
    if (cursor_ >= 0 && cursorB_ >= 0)
        return {static_cast<size_t>(std::min(cursor_, cursorB_)), static_cast<size_t>(std::max(cursor_, cursorB_)) + 1};
    const QCPRange r = plot_->xAxis->range();
    // Records exactly on either edge of the view are included. The second search starts where the
    // first ended, so the span is empty rather than negative when no record is in view.
    const auto begin = std::lower_bound(keys_.begin(), keys_.end(), r.lower);
    const auto end = std::upper_bound(begin, keys_.end(), r.upper);
    return {static_cast<size_t>(begin - keys_.begin()), static_cast<size_t>(end - keys_.begin())};
}

QString RecordViewer::rangeText() const
{
    if (fileName_.isEmpty())
        return QStringLiteral("No file open.");
    const viewer::Span span = figuresSpan();
    const QString where =
        cursor_ >= 0 && cursorB_ >= 0 ? QStringLiteral("between the cursors") : QStringLiteral("in view");
    const qint64 n = static_cast<qint64>(span.last - span.first);
    // Has to return before span.last - 1 is used, which would wrap around for an empty span at the
    // start.
    if (n == 0)
        return QStringLiteral("%1: no records").arg(where);
    const auto at = [this](size_t position) {
        const size_t sample = sampleAt(position);
        return timeAxis_ ? QDateTime::fromMSecsSinceEpoch(qRound64(rec_.time[sample] * 1000), Qt::UTC)
                               .toString(dateTimeFormat(rec_.format))
                         : number(static_cast<qint64>(sample) + 1);
    };
    return QStringLiteral("%1: %2 record%3, %4%5 to %6")
        .arg(where, number(n), n == 1 ? QString() : QStringLiteral("s"),
             timeAxis_ ? QString() : QStringLiteral("sample no. "), at(span.first), at(span.last - 1));
}

void RecordViewer::showFigures()
{
    const viewer::Span span = figuresSpan();
    // Kept in figures_ so that figuresText copies the same figures the tables show. Both redraw
    // and showCursor call this, since the view and the cursors each decide the span.
    figures_ = index_.figures(span.first, span.last);
    rangeLabel_->setText(rangeText());
    NotifyValueShown(rangeLabel_);
    // The rows come from the table, which has its full number before any file is open. A row
    // without figures or a label then gets empty figures and a default name.
    for (int i = 0; i < table_->rowCount(); ++i) {
        const viewer::ColumnFigures &f = static_cast<size_t>(i) < figures_.columns.size()
                                             ? figures_.columns[static_cast<size_t>(i)]
                                             : viewer::ColumnFigures{};
        // With no records in the range there is no mean, minimum or maximum, so they are shown as
        // dashes; the count itself is a true 0.
        const bool any = f.count > 0;
        setCell(table_, i, 0,
                static_cast<size_t>(i) < figureLabels_.size()
                    ? figureLabels_[static_cast<size_t>(i)]
                    : record::defaultLabels()[static_cast<size_t>(i) % record::kColumns]);
        setCell(table_, i, 1, QString::number(f.count));
        setCell(table_, i, 2, figure(any ? std::optional(f.mean) : std::nullopt));
        setCell(table_, i, 3, figure(any ? std::optional(f.min) : std::nullopt));
        setCell(table_, i, 4, figure(any ? std::optional(f.max) : std::nullopt));
        setCell(table_, i, 5, figure(f.sd));
    }
    // The columns widen with their contents, so only now is it known whether the scroll bar is
    // needed.
    fitRows(table_, table_->rowCount());
    colourTable_->setRowCount(static_cast<int>(figures_.colours.size()));
    for (size_t i = 0; i < figures_.colours.size(); ++i) {
        setCell(colourTable_, static_cast<int>(i), 0, QString::number(figures_.colours[i].first));
        setCell(colourTable_, static_cast<int>(i), 1, QString::number(figures_.colours[i].second));
    }
    copy_->setEnabled(!fileName_.isEmpty());
    export_->setEnabled(!fileName_.isEmpty() && span.last > span.first);
}

// Tab-separated, so a spreadsheet puts each figure in its own cell. A first line names the file
// and the range, the column figures follow, and the records per colour come after a blank line.
QString RecordViewer::figuresText() const
{
    QString out = QStringLiteral("%1\t%2\n").arg(QFileInfo(fileName_).fileName(), rangeText());
    out += QStringLiteral("column\tcount\tmean\tmin\tmax\tsd\n");
    for (size_t i = 0; i < figures_.columns.size() && i < figureLabels_.size(); ++i) {
        const viewer::ColumnFigures &f = figures_.columns[i];
        const bool any = f.count > 0;
        out += QStringLiteral("%1\t%2\t%3\t%4\t%5\t%6\n")
                   .arg(figureLabels_[i])
                   .arg(f.count)
                   .arg(exactFigure(any ? std::optional(f.mean) : std::nullopt),
                        exactFigure(any ? std::optional(f.min) : std::nullopt),
                        exactFigure(any ? std::optional(f.max) : std::nullopt), exactFigure(f.sd));
    }
    out += QStringLiteral("\ncolour\trecords\n");
    for (const auto &[colour, n] : figures_.colours)
        out += QStringLiteral("%1\t%2\n").arg(colour).arg(n);
    return out;
}

void RecordViewer::copyFigures()
{
    if (fileName_.isEmpty())
        return;
    QApplication::clipboard()->setText(figuresText());
    setNote(QStringLiteral("The figures are on the clipboard."));
}

QString RecordViewer::noteText() const
{
    return note_->text();
}

void RecordViewer::setNote(const QString &text)
{
    note_->setText(text);
    // Hidden while empty, so that it takes no room in the side column.
    note_->setVisible(!text.isEmpty());
    NotifyValueShown(note_);
}

bool RecordViewer::exportRange()
{
    if (fileName_.isEmpty())
        return false;
    const QFileInfo info(fileName_);
    QString path;
    // For run.csv the name run-range.csv is offered in the same directory, so the default differs
    // from the record file.
    if (FileSelectPopup(info.absolutePath(), info.completeBaseName() + QStringLiteral("-range.csv"),
                        QStringLiteral("CSV files (*.csv)"), QStringLiteral("EXPORT RANGE"), true, &path) <= 0)
        return false;
    QString error;
    SetWaitCursor(true);
    const bool done = exportRangeTo(path, &error);
    // Set back before a message appears, so the operator does not answer it under the wait cursor.
    SetWaitCursor(false);
    if (!done)
        MessagePopup(QStringLiteral("ATTENTION!"),
                     QStringLiteral(" The range could not be exported: \n %1 ").arg(error));
    return done;
}

bool RecordViewer::exportRangeTo(const QString &output, QString *error)
{
    // Gives the reason twice, to the caller and as the note in the window, so each return below
    // needs only its text.
    const auto fail = [&](const QString &why) {
        if (error)
            *error = why;
        setNote(QStringLiteral("Not exported: ") + why);
        return false;
    };
    const viewer::Span span = figuresSpan();
    if (fileName_.isEmpty() || span.last <= span.first)
        return fail(QStringLiteral("the range holds no records"));
    // The record file is the source of the export and would be overwritten while being read, so
    // its own name is refused.
    if (QFileInfo(output).absoluteFilePath() == QFileInfo(fileName_).absoluteFilePath())
        return fail(
            QStringLiteral("%1 is the record file itself; choose another name").arg(QDir::toNativeSeparators(output)));
    // The file is read again, for what the viewer does not keep (the
    // milliseconds and offsets as written, the group, the trigger, the
    // row's name); every record must still be the one shown.
    std::vector<bool> wanted(rec_.size(), false);
    // The span counts positions, while the export asks for records by their index in the file.
    // Sorted by time, positions 3 to 5 may be samples 10, 11 and 9, so each one is marked by its
    // sample.
    for (size_t p = span.first; p < span.last; ++p)
        wanted[sampleAt(p)] = true;
    const qint64 expected = static_cast<qint64>(span.last - span.first);
    // Set by the filter when a record differs, and read only for the message after the export has
    // stopped.
    qint64 differs = -1;
    recordexport::Options o;
    o.file = fileName_;
    o.output = output;
    // The filter and the check refer to the local variables here, so the options must not outlive
    // this call.
    o.filter = [&](const record::RecordLine &line, qint64 index) {
        // Records appended since it was opened are not in the range.
        if (index >= static_cast<qint64>(rec_.size()))
            return recordexport::Take::Skip;
        const size_t i = static_cast<size_t>(index);
        // Records outside the range are compared too: one line put in or taken out before it would
        // shift every index, and other records than those shown would be written.
        bool same = line.time() == rec_.time[i];
        for (int c = 0; same && c < record::kColumns; ++c)
            same = line.values[static_cast<size_t>(c)] == rec_.values[static_cast<size_t>(c)][i];
        if (!same) {
            differs = index;
            return recordexport::Take::Stop;
        }
        return wanted[i] ? recordexport::Take::Write : recordexport::Take::Skip;
    };
    // A file that has become shorter shows no differing record, so only the count gives it away,
    // for example 320 written where 500 were expected.
    o.check = [&](qint64 written) {
        return written == expected ? QString()
                                   : QStringLiteral("the record file holds %1 of the range's %2 records now; "
                                                    "open it again")
                                         .arg(written)
                                         .arg(expected);
    };
    const recordexport::Result r = recordexport::exportCsv(o);
    // Asked first, since here the cause is known: the first record that differs, counted from 1
    // for the operator.
    if (r.stopped)
        return fail(QStringLiteral("the record file changed since it was opened (record %1 differs); "
                                   "%2 was not written; open the file again")
                        .arg(differs + 1)
                        .arg(QDir::toNativeSeparators(output)));
    if (r.status != 0)
        return fail(r.reason);
    setNote(QStringLiteral("%1 records exported to %2").arg(number(r.written), QDir::toNativeSeparators(output)));
    return true;
}

void RecordViewer::buildOverlayKeys()
{
    overKeys_.clear();
    overOrder_.clear();
    // The emptied keys are what tells redraw that there is no overlay.
    if (overName_.isEmpty())
        return;
    // The overlay's times are first brought onto the recording's axis and then sorted like its
    // own. The result depends on both files and on the axis, so it has to be worked out again when
    // any of them changes.
    viewer::sortedKeys(
        viewer::overlayTimes(rec_.time, over_.time, timeAxis_ ? viewer::Align::TimeOfDay : viewer::Align::SampleNumber),
        overKeys_, overOrder_);
}

bool RecordViewer::openOverlay(const QString &fileName, QString *error)
{
    record::Recording r;
    QString why;
    // Unlike open, this refuses a file without records, since there would be nothing to lay over
    // the recording. The reading gives no reason in that case, so one is chosen by whether the
    // file was recognised as a record file.
    if (!record::readRecording(fileName, &r, &why) || r.size() == 0) {
        if (error)
            *error = r.size() == 0 && why.isEmpty()
                         ? (r.recognised ? QStringLiteral("it holds no record line")
                                         : QStringLiteral("it is no record file: it has neither a record header "
                                                          "nor a record line"))
                         : why;
        return false;
    }
    over_ = std::move(r);
    overName_ = fileName;
    QString text = QStringLiteral("%1 (dashed): %2 records")
                       .arg(QFileInfo(fileName).fileName(), number(static_cast<qint64>(over_.size())));
    if (over_.damaged > 0)
        text += QStringLiteral("; ") + record::damageSummary(over_);
    if (over_.changed)
        text += QStringLiteral("; ") + record::changeSummary(over_);
    overLabel_->setText(text);
    overBox_->setVisible(true);
    buildOverlayKeys();
    // Only redrawn, not reset by showAll, so the operator's view and cursors stay while the
    // overlay appears.
    redraw();
    return true;
}

void RecordViewer::closeOverlay()
{
    over_ = {};
    // The name has to be cleared before buildOverlayKeys, which goes by it.
    overName_.clear();
    buildOverlayKeys();
    overBox_->setVisible(false);
    redraw();
}

int RecordViewer::overlayPoints(int column) const
{
    return overGraphs_[static_cast<size_t>(column)]->dataCount();
}

void RecordViewer::chooseOverlay()
{
    // With a recording open, the choice starts at the present overlay if there is one, else beside
    // the recording.
    const QFileInfo info(overName_.isEmpty() ? fileName_ : overName_);
    QString path;
    if (FileSelectPopup(fileName_.isEmpty() ? ProgramDirectory() : info.absolutePath(),
                        fileName_.isEmpty() ? QStringLiteral("record.dat") : info.fileName(),
                        QStringLiteral("Record files (*.dat *.csv)"), QStringLiteral("OVERLAY"), false, &path) <= 0)
        return;
    QString error;
    SetWaitCursor(true);
    const bool opened = openOverlay(path, &error);
    SetWaitCursor(false);
    if (!opened)
        MessagePopup(QStringLiteral("ATTENTION!"),
                     QStringLiteral(" The record file could not be overlaid: \n %1 \n %2 ").arg(path, error));
}

RecordViewer *OpenRecordViewer(const QString &fileName, QWidget *parent)
{
    auto *v = new RecordViewer(parent);
    QString error;
    SetWaitCursor(true);
    const bool opened = v->open(fileName, &error);
    SetWaitCursor(false);
    if (!opened) {
        // Deleted directly, as the window was never shown and so will not be closed. This comes
        // before the message, and the caller gets a null pointer.
        delete v;
        MessagePopup(QStringLiteral("ATTENTION!"),
                     QStringLiteral(" The record file could not be read: \n %1 \n %2 ").arg(fileName, error));
        return nullptr;
    }
    // As large as the graph and the figures beside it want, within the screen.
    FitWindowToScreen(v, QSize(1300, 980));
    v->show();
    v->raise();
    v->activateWindow();
    // The window deletes itself when it is closed, so the caller must not delete it or keep the
    // pointer beyond that.
    return v;
}

void ViewRecordFile()
{
    // The choice starts at the file named on the recorder panel, usually the one last recorded to;
    // the operator may pick another, and the recorder's own choice is not touched.
    const QString recordFile = recUi().DispRecFile->text().trimmed();
    const QFileInfo info(recordFile);
    QString path;
    if (FileSelectPopup(recordFile.isEmpty() ? ProgramDirectory() : info.absolutePath(),
                        recordFile.isEmpty() ? QStringLiteral("record.dat") : info.fileName(),
                        QStringLiteral("Record files (*.dat *.csv)"), QStringLiteral("VIEW FILE"), false, &path) <= 0)
        return;
    OpenRecordViewer(path, GetPanel(mainpanel));
}
