/*
 * Draws a lamp, a colour patch, a level bar and a number field, and repaints them in batches. A
 * value setter returns at once when nothing changes; otherwise it stores the value, asks its
 * PassRepaint for a repaint if the picture differs, and calls NotifyValueShown. PassRepaint marks
 * itself due and starts one shared timer, whose timeout calls update() on the widgets that are
 * due, so a burst of changes costs one paint. Setters of appearance, such as setOnColor and
 * setMaximum, call update() directly. onEveryShow stands apart and hooks a function to a widget's
 * show events.
 */
#include "ui/widgets.h"

#include "ui/accessibility.h"

#include <QAbstractEventDispatcher>
#include <QAccessible>
#include <QCoreApplication>
#include <QEvent>
#include <QGlyphRun>
#include <QPainter>
#include <QRawFont>
#include <QTimer>
#include <QtMath>
#include <algorithm>
#include <cstdio>
#include <iterator>

namespace
{
// Between the frame and the digits, as in a line edit.
constexpr int kTextMargin = 3;
constexpr int kBorder = 1;
// The order matters: the position here is the index of the cached image, '-' at 0 and digit n at n
// + 1.
constexpr char kCharacters[] = "-0123456789";
constexpr int kPassDelayMs = 5;

// The outline of the program's edit fields, which the drawn fields share.
QColor fieldOutline(const QWidget *w)
{
    return w->palette().color(QPalette::Window).darker(140);
}

// Created on first use as a child of the application object, which must therefore exist by then.
QTimer *passTimer()
{
    static QTimer *timer = [] {
        auto *t = new QTimer(QCoreApplication::instance());
        t->setSingleShot(true);
        t->setTimerType(Qt::PreciseTimer);
        // As soon as the event loop is about to sleep, the pass need not
        // wait any longer: it runs before the loop sleeps, while what it
        // draws is still in the caches, and the loop sleeps once instead of
        // waking up for the pass halfway. Processing pending events without
        // waiting, as the measuring loops do right after a frame, does not
        // bring it forward.
        if (auto *dispatcher = QAbstractEventDispatcher::instance())
            QObject::connect(dispatcher, &QAbstractEventDispatcher::aboutToBlock, t, [t] {
                // An interval of 0 means the pass was already brought forward; schedule() sets the
                // full delay again for the next one.
                if (t->isActive() && t->interval() > 0)
                    t->start(0);
            });
        return t;
    }();
    return timer;
}

} // namespace

namespace displaypass
{

void schedule()
{
    // A running timer is not restarted, otherwise a steady stream of requests would keep
    // postponing the pass.
    if (!passTimer()->isActive())
        passTimer()->start(kPassDelayMs);
}

void onPass(QObject *owner, std::function<void()> work)
{
    // With owner as the context object, the connection ends when owner is destroyed.
    QObject::connect(passTimer(), &QTimer::timeout, owner, std::move(work));
}

} // namespace displaypass

PassRepaint::PassRepaint(QWidget *widget) : widget_(widget)
{
    // The function keeps this, so a PassRepaint must stay at its address for as long as the widget
    // receives passes.
    displaypass::onPass(widget, [this] {
        if (due_) {
            due_ = false;
            widget_->update();
        }
    });
}

void PassRepaint::request()
{
    if (due_)
        return;
    due_ = true;
    displaypass::schedule();
}

Led::Led(QWidget *parent) : QWidget(parent)
{
    setMinimumSize(14, 14);
    // The description is what a screen reader over AT-SPI gets of the
    // state; the value text alone does not cross that bridge.
    setAccessibleDescription(QStringLiteral("off"));
}

void Led::setOn(bool on)
{
    if (on_ == on)
        return;
    on_ = on;
    repaint_.request();
    setAccessibleDescription(on ? QStringLiteral("on") : QStringLiteral("off"));
    if (QAccessible::isActive()) {
        QAccessible::State changed;
        // The flag names the state that changed, not its new value; on_ is already updated when
        // the event goes out.
        changed.checked = true;
        QAccessibleStateChangeEvent event(this, changed);
        QAccessible::updateAccessibility(&event);
    }
    NotifyValueShown(this);
}

void Led::setOnColor(const QColor &c)
{
    onColor_ = c;
    update();
}

void Led::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // Two pixels less than the shorter side leave room for the outline: a 14 by 14 lamp gets a
    // circle of 12 starting at (1, 1).
    const int d = qMin(width(), height()) - 2;
    const QRectF r((width() - d) / 2.0, (height() - d) / 2.0, d, d);
    p.setPen(QPen(QColor(0x40, 0x40, 0x40), 1));
    p.setBrush(on_ ? onColor_ : QColor(0x50, 0x50, 0x50));
    p.drawEllipse(r);
}

ColorPatch::ColorPatch(QWidget *parent) : QWidget(parent)
{
    setMinimumSize(20, 16);
}

void ColorPatch::setColor(int rgb)
{
    // The top byte is dropped before comparing, so 0xFF102030 and 0x102030 count as the same
    // colour.
    rgb &= 0xFFFFFF;
    if (color_ == rgb)
        return;
    color_ = rgb;
    repaint_.request();
    NotifyValueShown(this);
}

void ColorPatch::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.fillRect(rect(), QColor(0x60, 0x60, 0x60));
    p.fillRect(rect().adjusted(1, 1, -1, -1), QColor(QRgb(color_)));
}

LevelBar::LevelBar(QWidget *parent) : QWidget(parent)
{
    setContentsMargins(kBorder, kBorder, kBorder, kBorder);
    setAttribute(Qt::WA_OpaquePaintEvent);
}

// Height in pixels of the filled part, rounded down and limited to the full height. With a maximum
// of 65535 and 100 pixels, 32768 gives 50 and 65534 gives 99. The product is 64-bit because value
// times height can exceed an int.
int LevelBar::filled(int value) const
{
    const int height = contentsRect().height();
    if (maximum_ <= 0 || value <= 0)
        return 0;
    return static_cast<int>(static_cast<qint64>(std::min(value, maximum_)) * height / maximum_);
}

void LevelBar::setValue(int value)
{
    if (value_ == value)
        return;
    // Compared before value_ is overwritten. A step too small to move the level needs no repaint
    // (0 to 600 of 65535 on 100 pixels), but is still stored and notified.
    const bool moved = filled(value) != filled(value_);
    value_ = value;
    if (moved)
        repaint_.request();
    NotifyValueShown(this);
}

void LevelBar::setMaximum(int maximum)
{
    maximum_ = maximum;
    update();
}

void LevelBar::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.fillRect(rect(), fieldOutline(this));
    const QRect inside = contentsRect();
    const int level = filled(value_);
    p.fillRect(inside.adjusted(0, 0, 0, -level), palette().color(QPalette::Base));
    // bottom() is the last row inside, hence the + 1: with rows 1 to 100 and a level of 30, the
    // fill covers rows 71 to 100.
    p.fillRect(QRect(inside.left(), inside.bottom() + 1 - level, inside.width(), level),
               palette().color(QPalette::Highlight));
}

NumberDisplay::NumberDisplay(QWidget *parent) : QFrame(parent)
{
    // The frame is drawn here, in the outline of the program's edit fields.
    setFrameStyle(QFrame::NoFrame);
    setContentsMargins(kBorder, kBorder, kBorder, kBorder);
    // Every pixel is painted here, so nothing behind is painted first.
    setAttribute(Qt::WA_OpaquePaintEvent);
}

void NumberDisplay::setValue(int value)
{
    // After clear() the old number is still in value_, so setting that same number must get
    // through to replace the dash.
    if (value_ == value && !blank_)
        return;
    value_ = value;
    blank_ = false;
    repaint_.request();
    NotifyValueShown(this);
}

void NumberDisplay::clear()
{
    if (blank_)
        return;
    blank_ = true;
    repaint_.request();
    NotifyValueShown(this);
}

void NumberDisplay::setAlignment(Qt::Alignment alignment)
{
    alignment_ = alignment;
    update();
}

QSize NumberDisplay::sizeHint() const
{
    const QFontMetrics fm = fontMetrics();
    const int margin = 2 * (kBorder + kTextMargin);
    return {fm.horizontalAdvance(QStringLiteral("65535")) + margin, fm.height() + margin + 2};
}

QRect NumberDisplay::textRect() const
{
    return contentsRect().adjusted(kTextMargin, 0, -kTextMargin, 0);
}

void NumberDisplay::changeEvent(QEvent *event)
{
    // digits() does not compare fonts, so the cached images have to be dropped here.
    if (event->type() == QEvent::FontChange)
        digits_ = Digits{};
    QFrame::changeEvent(event);
}

// Returns the cached character images, rebuilding them when the base colour, text colour or pixel
// ratio differs, or when a height of 0 marks the cache as empty. The text colour also follows the
// enabled state.
const NumberDisplay::Digits &NumberDisplay::digits()
{
    const QColor base = palette().color(QPalette::Base);
    const QColor text = palette().color(isEnabled() ? QPalette::Active : QPalette::Disabled, QPalette::Text);
    const qreal ratio = devicePixelRatioF();
    if (digits_.height > 0 && digits_.base == base && digits_.text == text && digits_.ratio == ratio)
        return digits_;
    const QRawFont raw = QRawFont::fromFont(font());
    const QList<quint32> index = raw.glyphIndexesForString(QString::fromLatin1(kCharacters));
    const QList<QPointF> advance = raw.advancesForGlyphIndexes(index);
    const int ascent = qCeil(raw.ascent());
    digits_.height = std::max(ascent + qCeil(raw.descent()), 1);
    for (qsizetype i = 0; i < qsizetype(std::size(digits_.image)); ++i) {
        const int width = std::max(qRound(advance.value(i).x()), 1);
        // Allocated in device pixels, then drawn in logical ones once the ratio is set, so digits
        // stay sharp on scaled screens. A character without a glyph index stays a plain background
        // tile.
        QImage image(QSize(width, digits_.height) * ratio, QImage::Format_RGB32);
        image.setDevicePixelRatio(ratio);
        image.fill(base);
        if (i < index.size()) {
            QGlyphRun run;
            run.setRawFont(raw);
            run.setGlyphIndexes({index[i]});
            run.setPositions({QPointF(0, 0)});
            QPainter p(&image);
            p.setPen(text);
            p.drawGlyphRun(QPointF(0, ascent), run);
        }
        digits_.image[i] = std::move(image);
        digits_.width[i] = width;
    }
    digits_.outline = fieldOutline(this);
    digits_.base = base;
    digits_.text = text;
    digits_.ratio = ratio;
    return digits_;
}

void NumberDisplay::paintEvent(QPaintEvent *)
{
    const Digits &d = digits();
    // The outline of an edit field, in filled rectangles only: they are the
    // cheapest thing to paint.
    QPainter p(this);
    p.fillRect(rect(), d.outline);
    p.fillRect(contentsRect(), d.base);
    // The dash has no cached image, so it takes the slower text drawing.
    if (blank_) {
        p.setPen(d.text);
        p.drawText(textRect(), static_cast<int>(alignment_), QStringLiteral("\u2014"));
        return;
    }

    char text[16];
    const int n = std::snprintf(text, sizeof text, "%d", value_);
    int index[16];
    int width = 0;
    for (int i = 0; i < n; ++i) {
        // For -42 the indexes are 0, 5 and 3.
        index[i] = text[i] == '-' ? 0 : text[i] - '0' + 1;
        width += d.width[index[i]];
    }
    const QRect box = textRect();
    int x = box.left();
    if (alignment_ & Qt::AlignRight)
        x = box.right() + 1 - width;
    else if (alignment_ & Qt::AlignHCenter)
        x = box.left() + (box.width() - width) / 2;
    const int y = box.top() + (box.height() - d.height) / 2;
    // Clipping is set only when the number is too wide, to keep it off the outline; right-aligned
    // numbers then lose their leading characters.
    if (width > box.width())
        p.setClipRect(box);
    for (int i = 0; i < n; ++i) {
        p.drawImage(QPoint(x, y), d.image[index[i]]);
        x += d.width[index[i]];
    }
}

namespace
{
class ShowWatch : public QObject
{
  public:
    ShowWatch(QObject *parent, std::function<void()> work) : QObject(parent), work_(std::move(work)) {}

  protected:
    bool eventFilter(QObject *watched, QEvent *e) override
    {
        if (e->type() == QEvent::Show)
            work_();
        // The base class returns false, so the widget still receives the event after work_ has
        // run.
        return QObject::eventFilter(watched, e);
    }

  private:
    std::function<void()> work_;
};
} // namespace

void onEveryShow(QWidget *widget, std::function<void()> work)
{
    // The watch is a child of the widget and is deleted with it; each call adds another one.
    widget->installEventFilter(new ShowWatch(widget, std::move(work)));
}
