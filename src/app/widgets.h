// Small indicator widgets that the panels use where no stock Qt control fits.
#pragma once

#include <QColor>
#include <QWidget>

// A round lamp: lit in its on-colour, dark grey when off.
class Led : public QWidget {
    Q_OBJECT
public:
    explicit Led(QWidget *parent = nullptr);
    bool isOn() const { return on_; }
    void setOn(bool on);
    QColor onColor() const { return onColor_; }
    void setOnColor(const QColor &c);
    QSize sizeHint() const override { return {18, 18}; }

protected:
    void paintEvent(QPaintEvent *) override;

private:
    bool on_ = false;
    QColor onColor_ = QColor(0x00, 0xD0, 0x00);
};

// A flat patch of one colour (0xRRGGBB).
class ColorPatch : public QWidget {
    Q_OBJECT
public:
    explicit ColorPatch(QWidget *parent = nullptr);
    int color() const { return color_; }
    void setColor(int rgb);
    QSize sizeHint() const override { return {40, 24}; }

protected:
    void paintEvent(QPaintEvent *) override;

private:
    int color_ = 0x000000;
};
