/*
 * Paints a lamp, a colour patch and a number field, and gathers their repaints. A setter that gets
 * a new value stores it and requests a repaint, which marks the widget as due and starts one
 * single-shot timer shared by the program. When the timer fires, each due widget calls update()
 * once, so several changes within one pass cost one paint. Changes of on-colour or alignment skip
 * the timer and call update() at once.
 */
#include "app/widgets.h"

#include <QCoreApplication>
#include <QEvent>
#include <QGlyphRun>
#include <QPainter>
#include <QTimer>
#include <cstdio>
#include <iterator>

namespace {
// Between the frame and the digits, as in a line edit.
constexpr int kTextMargin = 3;
constexpr int kBorder = 1;
// The order matters: paintEvent finds '-' at place 0 and a digit d at place d + 1.
constexpr char kCharacters[] = "-0123456789";
constexpr int kPassDelayMs = 5;

QTimer *passTimer()
{
    // Built on the first call, which must come after the application object exists, as that
    // becomes its parent.
    static QTimer *timer = [] {
        auto *t = new QTimer(QCoreApplication::instance());
        t->setSingleShot(true);
        t->setTimerType(Qt::PreciseTimer);
        t->setInterval(kPassDelayMs);
        return t;
    }();
    return timer;
}

} // namespace

namespace displaypass {

void schedule()
{
    // Starting a running QTimer begins its interval anew, so requests less than 5 ms apart would
    // keep putting the pass off.
    if (!passTimer()->isActive())
        passTimer()->start();
}

void onPass(QObject *owner, std::function<void()> work)
{
    // With owner as the context, the connection ends when owner is destroyed.
    QObject::connect(passTimer(), &QTimer::timeout, owner, std::move(work));
}

} // namespace displaypass

PassRepaint::PassRepaint(QWidget *widget) : widget_(widget)
{
    // The lambda keeps this, so the object must stay at its address for as long as the widget
    // lives.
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
}

void Led::setOn(bool on)
{
    if (on_ == on)
        return;
    on_ = on;
    repaint_.request();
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
    // Two pixels less than the shorter side leave room for the outline: at 40 x 18, d is 16 and
    // the circle starts at (12, 1).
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
    // Without the mask, a value differing only in its top byte would count as a new colour.
    rgb &= 0xFFFFFF;
    if (color_ == rgb)
        return;
    color_ = rgb;
    repaint_.request();
}

void ColorPatch::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.fillRect(rect(), QColor(0x60, 0x60, 0x60));
    p.fillRect(rect().adjusted(1, 1, -1, -1), QColor(QRgb(color_)));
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
    if (value_ == value)
        return;
    value_ = value;
    repaint_.request();
}

void NumberDisplay::setAlignment(Qt::Alignment alignment)
{
    alignment_ = alignment;
    update();
}

QSize NumberDisplay::sizeHint() const
{
    const QFontMetrics fm = fontMetrics();
    // Border and text margin on both sides: 2 * (1 + 3) = 8.
    const int margin = 2 * (kBorder + kTextMargin);
    return {fm.horizontalAdvance(QStringLiteral("65535")) + margin, fm.height() + margin + 2};
}

void NumberDisplay::changeEvent(QEvent *event)
{
    // The emptied cache has an invalid font, which makes the next paint look the glyphs up again.
    if (event->type() == QEvent::FontChange)
        glyphs_ = Glyphs{};
    QFrame::changeEvent(event);
}

const NumberDisplay::Glyphs &NumberDisplay::glyphs()
{
    if (!glyphs_.font.isValid()) {
        glyphs_.font = QRawFont::fromFont(font());
        const QList<quint32> index = glyphs_.font.glyphIndexesForString(QString::fromLatin1(kCharacters));
        const QList<QPointF> advance = glyphs_.font.advancesForGlyphIndexes(index);
        for (qsizetype i = 0; i < index.size() && i < qsizetype(std::size(glyphs_.index)); ++i) {
            glyphs_.index[i] = index[i];
            glyphs_.advance[i] = advance.value(i).x();
        }
    }
    return glyphs_;
}

void NumberDisplay::paintEvent(QPaintEvent *)
{
    // The outline of an edit field, in filled rectangles only: they are the
    // cheapest thing to paint.
    QPainter p(this);
    p.fillRect(rect(), palette().color(QPalette::Window).darker(140));
    p.fillRect(contentsRect(), palette().color(QPalette::Base));
    p.setPen(palette().color(isEnabled() ? QPalette::Active : QPalette::Disabled, QPalette::Text));

    const Glyphs &g = glyphs();
    char digits[16];
    // The longest 32-bit value, -2147483648, takes 11 characters and the closing null, so 16 bytes
    // hold it.
    const int n = std::snprintf(digits, sizeof digits, "%d", value_);
    QList<quint32> index(n);
    QList<QPointF> position(n);
    qreal x = 0;
    for (int i = 0; i < n; ++i) {
        // For -42 the places are 0, 5 and 3.
        const int k = digits[i] == '-' ? 0 : digits[i] - '0' + 1;
        index[i] = g.index[k];
        position[i] = QPointF(x, 0);
        x += g.advance[k];
    }
    const QRect box = contentsRect().adjusted(kTextMargin, 0, -kTextMargin, 0);
    qreal left = box.left();
    // QRect::right() is the last pixel inside, hence the + 1: with right() at 43 and a text 30
    // wide, left is 14.
    if (alignment_ & Qt::AlignRight)
        left = box.right() + 1 - x;
    else if (alignment_ & Qt::AlignHCenter)
        left = box.left() + (box.width() - x) / 2;
    const qreal baseline = box.top() + (box.height() - g.font.ascent() - g.font.descent()) / 2 + g.font.ascent();
    QGlyphRun run;
    run.setRawFont(g.font);
    run.setGlyphIndexes(index);
    run.setPositions(position);
    p.drawGlyphRun(QPointF(left, baseline), run);
}
