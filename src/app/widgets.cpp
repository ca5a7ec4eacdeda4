#include "app/widgets.h"

#include <QPainter>

Led::Led(QWidget *parent) : QWidget(parent)
{
    setMinimumSize(14, 14);
}

void Led::setOn(bool on)
{
    if (on_ == on)
        return;
    on_ = on;
    update();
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
    rgb &= 0xFFFFFF;
    if (color_ == rgb)
        return;
    color_ = rgb;
    update();
}

void ColorPatch::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.fillRect(rect(), QColor(QRgb(color_)));
    p.setPen(QColor(0x60, 0x60, 0x60));
    p.drawRect(rect().adjusted(0, 0, -1, -1));
}
