// Small indicator widgets that the panels use where no stock Qt control
// fits, and the pass in which live displays repaint.
#pragma once

#include <QColor>
#include <QFrame>
#include <QImage>
#include <QWidget>
#include <functional>

// One pass over the live displays after a frame. The measuring loops
// process pending events right after a frame and then pause 10 ms in the
// event loop; the pass runs when that loop is about to go to sleep (or a
// few milliseconds after it was asked for, if the loop never sleeps), so
// the work is done while the loop waits anyway, instead of before the
// pause, where it would hold up the next request to the sensor.
// Everything waiting is done in one go, so each window repaints once per
// frame.
namespace displaypass
{
// Asks for the next pass; several requests before it make one pass.
void schedule();
// Calls `work` in every pass from now on, for as long as `owner` lives.
void onPass(QObject *owner, std::function<void()> work);
} // namespace displaypass

// Calls `work` each time `widget` is shown, for as long as it lives: lists
// that show what is on disk are filled when they come into view.
void onEveryShow(QWidget *widget, std::function<void()> work);

// A widget's repaint, held for the next display pass.
class PassRepaint
{
  public:
    explicit PassRepaint(QWidget *widget);
    void request();

  private:
    QWidget *widget_;
    bool due_ = false;
};

// A round lamp: lit in its on-colour, dark grey when off.
class Led : public QWidget
{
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
    PassRepaint repaint_{this};
    bool on_ = false;
    QColor onColor_ = QColor(0x00, 0xD0, 0x00);
};

// A flat patch of one colour (0xRRGGBB).
class ColorPatch : public QWidget
{
    Q_OBJECT
  public:
    explicit ColorPatch(QWidget *parent = nullptr);
    int color() const { return color_; }
    void setColor(int rgb);
    QSize sizeHint() const override { return {40, 24}; }

  protected:
    void paintEvent(QPaintEvent *) override;

  private:
    PassRepaint repaint_{this};
    int color_ = 0x000000;
};

// A vertical level: a sunken field filled from the bottom in the palette's
// highlight colour, up to `value` of `maximum`. Stands where a vertical
// progress bar would, without its styled drawing, and repaints in the
// display pass, and only when the filled height changes by a pixel.
class LevelBar : public QWidget
{
    Q_OBJECT
    Q_PROPERTY(int value READ value WRITE setValue)
    Q_PROPERTY(int maximum READ maximum WRITE setMaximum)
  public:
    explicit LevelBar(QWidget *parent = nullptr);
    int value() const { return value_; }
    void setValue(int value);
    int maximum() const { return maximum_; }
    void setMaximum(int maximum);
    QSize sizeHint() const override { return {18, 80}; }

  protected:
    void paintEvent(QPaintEvent *) override;

  private:
    // Pixels filled for `value` in the field's height.
    int filled(int value) const;

    PassRepaint repaint_{this};
    int value_ = 0;
    int maximum_ = 100;
};

// A read-only number in a sunken field. Stands where a read-only spin box
// would and looks alike, but a new value costs one short repaint: there is
// no editor whose text is laid out again, and measured values change on
// almost every frame.
class NumberDisplay : public QFrame
{
    Q_OBJECT
    Q_PROPERTY(int value READ value WRITE setValue)
    Q_PROPERTY(bool blank READ isBlank)
    Q_PROPERTY(Qt::Alignment alignment READ alignment WRITE setAlignment)
  public:
    explicit NumberDisplay(QWidget *parent = nullptr);
    int value() const { return value_; }
    void setValue(int value);
    // Shows "—" in place of a number until the next setValue: a value that
    // no longer means what the display's label says.
    void clear();
    bool isBlank() const { return blank_; }
    Qt::Alignment alignment() const { return alignment_; }
    void setAlignment(Qt::Alignment alignment);
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }
    // Where the digits are drawn.
    QRect textRect() const;

  protected:
    void paintEvent(QPaintEvent *) override;
    void changeEvent(QEvent *event) override;

  private:
    // The characters "-0123456789", each drawn once in the widget's font
    // and colours onto its background, so that a new value is painted as a
    // few small copies: no text layout, no blending of glyph edges. Drawn
    // again when the font, the colours or the screen change.
    struct Digits {
        QImage image[11];
        int width[11] = {};
        int height = 0;
        QColor outline, base, text;
        qreal ratio = 0;
    };
    const Digits &digits();

    PassRepaint repaint_{this};
    int value_ = 0;
    bool blank_ = false;
    Qt::Alignment alignment_ = Qt::AlignRight | Qt::AlignVCenter;
    Digits digits_;
};
