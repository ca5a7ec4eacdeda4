#include "recorder/viewer.h"

#include "core/base.h"
#include "display/plotimage.h"
#include "ui/panels.h"
#include "ui/toolkit.h"

#include "ui_recorder_panel.h"

#include <QCheckBox>
#include <QDateTime>
#include <QFileInfo>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLocale>
#include <QMouseEvent>
#include <QPushButton>
#include <QRadioButton>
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
    auto *b = new QPushButton(caption, parent);
    b->setAccessibleName(caption);
    b->setMinimumSize(100, 30);
    return b;
}

QString dateTimeFormat(record::Format form)
{
    return form == record::Format::Csv ? QStringLiteral("yyyy-MM-dd HH:mm:ss") : QStringLiteral("MM-dd-yyyy HH:mm:ss");
}

QString number(qint64 n)
{
    return QLocale::c().toString(n).replace(QLatin1Char(','), QLatin1Char(' '));
}

} // namespace

RecordViewer::RecordViewer(QWidget *parent) : QWidget(parent, Qt::Window)
{
    setWindowTitle(QStringLiteral("VIEW FILE"));
    setAttribute(Qt::WA_DeleteOnClose);

    open_ = button(QStringLiteral("OPEN FILE"), this);
    fit_ = button(QStringLiteral("SHOW ALL"), this);
    save_ = button(QStringLiteral("SAVE IMAGE"), this);
    close_ = button(QStringLiteral("CLOSE"), this);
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
    top->addStretch(1);
    top->addWidget(save_);
    top->addWidget(close_);

    plot_ = new QCustomPlot(this);
    plot_->setAccessibleName(QStringLiteral("RECORD GRAPH"));
    plot_->setMinimumSize(500, 320);
    plot_->setInteractions(QCP::iRangeDrag | QCP::iRangeZoom);
    plot_->axisRect()->setRangeDrag(Qt::Horizontal);
    plot_->axisRect()->setRangeZoom(Qt::Horizontal);
    plot_->yAxis->setLabel(QStringLiteral("value"));
    plot_->installEventFilter(this);
    // Thin cosmetic pens without antialiasing: a reduced course goes up
    // and down once per pixel column, which a smoothed, widened line turns
    // into seconds of filling.
    plot_->setNotAntialiasedElements(QCP::aePlottables);
    for (int i = 0; i < record::kColumns; ++i) {
        QCPGraph *g = plot_->addGraph();
        QPen pen(QColor(kColours[i]), 1);
        pen.setCosmetic(true);
        g->setPen(pen);
        graphs_[static_cast<size_t>(i)] = g;
    }
    cursorLine_ = new QCPItemStraightLine(plot_);
    cursorLine_->setPen(QPen(QColor(0x40, 0x40, 0x40), 1, Qt::DashLine));
    cursorLine_->setVisible(false);

    auto *signalsBox = new QGroupBox(QStringLiteral("SIGNALS"), this);
    auto *grid = new QGridLayout(signalsBox);
    grid->setColumnStretch(1, 1);
    for (int i = 0; i < record::kColumns; ++i) {
        const QString label = record::defaultLabels()[static_cast<size_t>(i)];
        auto *box = new QCheckBox(label, signalsBox);
        box->setAccessibleName(label);
        box->setChecked(true);
        box->setStyleSheet(
            QStringLiteral("QCheckBox { color: %1; font-weight: bold; }").arg(QColor(kColours[i]).name()));
        auto *value = new QLabel(QStringLiteral("-"), signalsBox);
        value->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        value->setMinimumWidth(value->fontMetrics().horizontalAdvance(QStringLiteral("000000")));
        value->setAccessibleName(label + QStringLiteral(" AT CURSOR"));
        grid->addWidget(box, i, 0);
        grid->addWidget(value, i, 1);
        boxes_[static_cast<size_t>(i)] = box;
        values_[static_cast<size_t>(i)] = value;
        connect(box, &QCheckBox::toggled, this, [this] { redraw(); });
    }
    auto *cursorBox = new QGroupBox(QStringLiteral("CURSOR"), this);
    auto *cursorLayout = new QVBoxLayout(cursorBox);
    cursorLabel_ = new QLabel(QStringLiteral("Click the graph to place it."), cursorBox);
    cursorLabel_->setWordWrap(true);
    cursorLabel_->setAccessibleName(QStringLiteral("CURSOR"));
    cursorLayout->addWidget(cursorLabel_);

    auto *side = new QVBoxLayout;
    side->addWidget(signalsBox);
    side->addWidget(cursorBox);
    side->addStretch(1);

    auto *middle = new QHBoxLayout;
    middle->addWidget(plot_, 1);
    middle->addLayout(side);

    status_ = new QLabel(this);
    status_->setWordWrap(true);
    status_->setAccessibleName(QStringLiteral("FILE STATUS"));
    status_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    auto *hint =
        new QLabel(QStringLiteral("Drag to pan, wheel to zoom, click or Left/Right to move the cursor."), this);
    hint->setEnabled(false);

    auto *layout = new QVBoxLayout(this);
    layout->addLayout(top);
    layout->addLayout(middle, 1);
    layout->addWidget(status_);
    layout->addWidget(hint);

    connect(open_, &QPushButton::clicked, this, &RecordViewer::chooseAndOpen);
    connect(fit_, &QPushButton::clicked, this, &RecordViewer::showAll);
    connect(save_, &QPushButton::clicked, this, &RecordViewer::saveImage);
    connect(close_, &QPushButton::clicked, this, &QWidget::close);
    connect(timeButton_, &QRadioButton::toggled, this, [this](bool on) { setTimeAxis(on); });
    connect(plot_->xAxis, qOverload<const QCPRange &>(&QCPAxis::rangeChanged), this, [this] { rangeChanged(); });

    resize(1100, 620);
    setFocusPolicy(Qt::StrongFocus);
}

bool RecordViewer::open(const QString &fileName, QString *error)
{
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
    cursor_ = -1;
    cursorLine_->setVisible(false);
    buildKeys();
    showAll();
    showCursor();
    return true;
}

QString RecordViewer::statusText() const
{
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
    order_.clear();
    keys_.assign(n, 0.0);
    if (!timeAxis_) {
        // Counted from 1, as the cursor names them.
        std::iota(keys_.begin(), keys_.end(), 1.0);
    } else if (std::is_sorted(rec_.time.begin(), rec_.time.end())) {
        keys_ = rec_.time;
    } else {
        // A clock set back, or recordings appended out of order: drawn in
        // the order of their times, each sample where its time puts it.
        order_.resize(n);
        std::iota(order_.begin(), order_.end(), 0u);
        std::stable_sort(order_.begin(), order_.end(),
                         [this](uint32_t a, uint32_t b) { return rec_.time[a] < rec_.time[b]; });
        for (size_t p = 0; p < n; ++p)
            keys_[p] = rec_.time[order_[p]];
    }
    if (timeAxis_) {
        auto ticker = QSharedPointer<QCPAxisTickerDateTime>::create();
        ticker->setDateTimeSpec(Qt::UTC);
        ticker->setDateTimeFormat(rec_.format == record::Format::Csv ? QStringLiteral("HH:mm:ss\nyyyy-MM-dd")
                                                                     : QStringLiteral("HH:mm:ss\nMM-dd-yyyy"));
        plot_->xAxis->setTicker(ticker);
        plot_->xAxis->setLabel(QStringLiteral("time"));
    } else {
        plot_->xAxis->setTicker(QSharedPointer<QCPAxisTicker>::create());
        plot_->xAxis->setLabel(QStringLiteral("sample no."));
    }
}

void RecordViewer::setTimeAxis(bool time)
{
    if (time == timeAxis_)
        return;
    // The cursor stays on its sample.
    const long long sample = cursor_ >= 0 ? static_cast<long long>(sampleAt(static_cast<size_t>(cursor_))) : -1;
    timeAxis_ = time;
    const QSignalBlocker a(timeButton_), b(sampleButton_);
    timeButton_->setChecked(time);
    sampleButton_->setChecked(!time);
    buildKeys();
    cursor_ = -1;
    if (sample >= 0) {
        if (order_.empty())
            cursor_ = sample;
        else
            cursor_ = std::find(order_.begin(), order_.end(), static_cast<uint32_t>(sample)) - order_.begin();
    }
    showAll();
    showCursor();
}

void RecordViewer::showAll()
{
    double lo = 0, hi = 1;
    if (!keys_.empty()) {
        lo = keys_.front();
        hi = keys_.back();
    }
    if (hi - lo < 1)
        hi = lo + 1;
    const double pad = (hi - lo) * 0.01;
    plot_->xAxis->setRange(lo - pad, hi + pad);
    redraw();
}

void RecordViewer::rangeChanged()
{
    if (clamping_)
        return;
    // Not past the recording by more than its own length, and not closer
    // in than a few samples.
    if (!keys_.empty()) {
        const double span = std::max(1.0, keys_.back() - keys_.front());
        QCPRange r = plot_->xAxis->range();
        const double minWidth = timeAxis_ ? 2.0 : 4.0;
        if (r.size() < minWidth)
            r = QCPRange(r.center() - minWidth / 2, r.center() + minWidth / 2);
        if (r.size() > 3 * span)
            r = QCPRange(keys_.front() - span, keys_.back() + span);
        if (r != plot_->xAxis->range()) {
            clamping_ = true;
            plot_->xAxis->setRange(r);
            clamping_ = false;
        }
    }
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
    const QCPRange range = plot_->xAxis->range();
    const viewer::Span span = viewer::visibleSpan(keys_, range.lower, range.upper);
    const int pixels = std::max(1, plot_->axisRect()->width());
    double lo = 0, hi = 0;
    bool any = false;
    for (int i = 0; i < record::kColumns; ++i) {
        QCPGraph *g = graphs_[static_cast<size_t>(i)];
        const bool shown = boxes_[static_cast<size_t>(i)]->isChecked();
        g->setVisible(shown);
        if (!shown) {
            g->data()->clear();
            continue;
        }
        viewer::envelope(keys_, rec_.values[static_cast<size_t>(i)], order_, span, range.lower, range.upper, pixels,
                         points_);
        QVector<QCPGraphData> data;
        data.reserve(static_cast<qsizetype>(points_.size()));
        for (const viewer::Point &p : points_) {
            data.push_back({p.key, p.value});
            if (p.key >= range.lower && p.key <= range.upper) {
                lo = any ? std::min(lo, p.value) : p.value;
                hi = any ? std::max(hi, p.value) : p.value;
                any = true;
            }
        }
        g->data()->set(data, true);
    }
    if (any) {
        const double pad = std::max(1.0, (hi - lo) * 0.05);
        plot_->yAxis->setRange(lo - pad, hi + pad);
    }
    status_->setText(statusText());
    plot_->replot(QCustomPlot::rpQueuedReplot);
}

int RecordViewer::graphPoints(int column) const
{
    return graphs_[static_cast<size_t>(column)]->dataCount();
}

void RecordViewer::setCursorAt(double key)
{
    if (keys_.empty())
        return;
    cursor_ = static_cast<long long>(viewer::nearestPosition(keys_, key));
    showCursor();
}

void RecordViewer::moveCursor(int samples)
{
    if (keys_.empty())
        return;
    const long long n = static_cast<long long>(keys_.size());
    cursor_ = std::clamp<long long>(cursor_ < 0 ? 0 : cursor_ + samples, 0, n - 1);
    // A cursor moved out of view takes the view with it.
    const double k = keyOf(static_cast<size_t>(cursor_));
    const QCPRange r = plot_->xAxis->range();
    if (k < r.lower || k > r.upper)
        plot_->xAxis->setRange(k - r.size() / 2, k + r.size() / 2);
    showCursor();
}

QString RecordViewer::cursorText() const
{
    if (cursor_ < 0)
        return {};
    const size_t sample = sampleAt(static_cast<size_t>(cursor_));
    return QStringLiteral("sample %1 of %2\n%3")
        .arg(number(static_cast<qint64>(sample) + 1), number(static_cast<qint64>(rec_.size())),
             QDateTime::fromSecsSinceEpoch(static_cast<qint64>(rec_.time[sample]), Qt::UTC)
                 .toString(dateTimeFormat(rec_.format)));
}

QString RecordViewer::valueText(int column) const
{
    return values_[static_cast<size_t>(column)]->text();
}

void RecordViewer::showCursor()
{
    const bool on = cursor_ >= 0 && !keys_.empty();
    cursorLine_->setVisible(on);
    if (!on) {
        cursorLabel_->setText(QStringLiteral("Click the graph to place it."));
        for (QLabel *v : values_)
            v->setText(QStringLiteral("-"));
        plot_->replot(QCustomPlot::rpQueuedReplot);
        return;
    }
    const double k = keyOf(static_cast<size_t>(cursor_));
    cursorLine_->point1->setCoords(k, 0);
    cursorLine_->point2->setCoords(k, 1);
    const size_t sample = sampleAt(static_cast<size_t>(cursor_));
    for (int i = 0; i < record::kColumns; ++i)
        values_[static_cast<size_t>(i)]->setText(QString::number(rec_.values[static_cast<size_t>(i)][sample]));
    cursorLabel_->setText(cursorText());
    plot_->replot(QCustomPlot::rpQueuedReplot);
}

bool RecordViewer::saveImage()
{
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
        range = QStringLiteral("sample no. %1 to %2")
                    .arg(number(static_cast<qint64>(std::ceil(lo))), number(static_cast<qint64>(std::floor(hi))));
    }
    return name.isEmpty() ? range : QStringLiteral("%1   %2").arg(name, range);
}

// The picture leaves the window, so it says itself what it shows: a
// caption row and a legend row above the graph, the legend naming only the
// signals drawn. Taken away again at once, so the window stays as it was.
void RecordViewer::dressForImage(bool on)
{
    QCPLayoutGrid *layout = plot_->plotLayout();
    QCPLegend *legend = plot_->legend;
    if (on) {
        legend->clearItems();
        for (int i = 0; i < record::kColumns; ++i) {
            QCPGraph *g = graphs_[static_cast<size_t>(i)];
            g->setName(rec_.labels[static_cast<size_t>(i)]);
            if (g->visible())
                g->addToLegend(legend);
        }
        caption_ = new QCPTextElement(plot_, imageCaption());
        layout->insertRow(0);
        layout->addElement(0, 0, caption_);
        plot_->axisRect()->insetLayout()->take(legend);
        layout->insertRow(1);
        layout->addElement(1, 0, legend);
        legend->setFillOrder(QCPLayoutGrid::foColumnsFirst);
        legend->setWrap(4);
        legend->setVisible(true);
        // The two rows as high as their text, the graph the rest.
        layout->setRowStretchFactor(0, 0.001);
        layout->setRowStretchFactor(1, 0.001);
        return;
    }
    if (!caption_)
        return;
    legend->setVisible(false);
    layout->take(legend);
    layout->remove(caption_);
    caption_ = nullptr;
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
    if (!open(path, &error))
        MessagePopup(QStringLiteral("ATTENTION!"),
                     QStringLiteral(" The record file could not be read: \n %1 \n %2 ").arg(path, error));
}

void RecordViewer::keyPressEvent(QKeyEvent *event)
{
    switch (event->key()) {
    case Qt::Key_Left: moveCursor(event->modifiers() & Qt::ShiftModifier ? -100 : -1); return;
    case Qt::Key_Right: moveCursor(event->modifiers() & Qt::ShiftModifier ? 100 : 1); return;
    case Qt::Key_Home: moveCursor(-static_cast<int>(std::min<size_t>(keys_.size(), INT_MAX))); return;
    case Qt::Key_End: moveCursor(static_cast<int>(std::min<size_t>(keys_.size(), INT_MAX))); return;
    default: QWidget::keyPressEvent(event);
    }
}

void RecordViewer::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    rangeChanged();
}

// A click that does not drag places the cursor; a drag pans.
bool RecordViewer::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == plot_ && event->type() == QEvent::MouseButtonPress) {
        pressedAt_ = static_cast<QMouseEvent *>(event)->position().toPoint();
    } else if (watched == plot_ && event->type() == QEvent::MouseButtonRelease) {
        const auto *m = static_cast<QMouseEvent *>(event);
        if (m->button() == Qt::LeftButton && (m->position().toPoint() - pressedAt_).manhattanLength() < 4 &&
            plot_->axisRect()->rect().contains(pressedAt_)) {
            setCursorAt(plot_->xAxis->pixelToCoord(m->position().x()));
            setFocus();
        }
    }
    return QWidget::eventFilter(watched, event);
}

RecordViewer *OpenRecordViewer(const QString &fileName, QWidget *parent)
{
    auto *v = new RecordViewer(parent);
    QString error;
    SetWaitCursor(true);
    const bool opened = v->open(fileName, &error);
    SetWaitCursor(false);
    if (!opened) {
        delete v;
        MessagePopup(QStringLiteral("ATTENTION!"),
                     QStringLiteral(" The record file could not be read: \n %1 \n %2 ").arg(fileName, error));
        return nullptr;
    }
    v->show();
    v->raise();
    v->activateWindow();
    return v;
}

void ViewRecordFile()
{
    const QString recordFile = recUi().DispRecFile->text().trimmed();
    const QFileInfo info(recordFile);
    QString path;
    if (FileSelectPopup(recordFile.isEmpty() ? ProgramDirectory() : info.absolutePath(),
                        recordFile.isEmpty() ? QStringLiteral("record.dat") : info.fileName(),
                        QStringLiteral("Record files (*.dat *.csv)"), QStringLiteral("VIEW FILE"), false, &path) <= 0)
        return;
    OpenRecordViewer(path, GetPanel(mainpanel));
}
