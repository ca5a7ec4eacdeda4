#include "ui/accessibility.h"

#include "ui/widgets.h"

#include <QAccessible>
#include <QAccessibleValueInterface>
#include <QAccessibleWidget>
#include <QLabel>
#include <algorithm>
#include <map>
#include <utility>
#include <vector>

namespace
{

struct ValueSource {
    AccessibleValueText text = nullptr;
    QAccessible::Role role = QAccessible::StaticText;
    // Only for objects that pass; null for all of the class.
    bool (*applies)(const QObject *) = nullptr;
};

std::map<QString, ValueSource> &sources()
{
    static std::map<QString, ValueSource> s;
    return s;
}

// A display told by its class how to read its value. The value is read
// from the widget when asked, so the display keeps no text of its own up
// to date on every frame.
class DisplayInterface : public QAccessibleWidget
{
  public:
    DisplayInterface(QWidget *w, const ValueSource &source) : QAccessibleWidget(w, source.role), source_(source) {}

    QString text(QAccessible::Text t) const override
    {
        if (t == QAccessible::Value)
            return source_.text(object());
        return QAccessibleWidget::text(t);
    }

    // A lamp is read as an indicator that is checked while it is lit.
    QAccessible::State state() const override
    {
        QAccessible::State s = QAccessibleWidget::state();
        if (auto *lamp = qobject_cast<const Led *>(object())) {
            s.checkable = true;
            s.checked = lamp->isOn();
        }
        return s;
    }

  private:
    ValueSource source_;
};

// A display of a number within a range, for tools that read numbers
// rather than text (a level bar read as a progress bar).
class NumericDisplayInterface : public DisplayInterface, public QAccessibleValueInterface
{
  public:
    using DisplayInterface::DisplayInterface;

    void *interface_cast(QAccessible::InterfaceType t) override
    {
        if (t == QAccessible::ValueInterface)
            return static_cast<QAccessibleValueInterface *>(this);
        return DisplayInterface::interface_cast(t);
    }
    QVariant currentValue() const override { return object()->property("value"); }
    void setCurrentValue(const QVariant &) override {} // a display is not set by the operator
    QVariant maximumValue() const override
    {
        const QVariant max = object()->property("maximum");
        return max.isValid() ? max : QVariant(65535);
    }
    QVariant minimumValue() const override { return 0; }
    QVariant minimumStepSize() const override { return 1; }
};

QAccessibleInterface *displayFactory(const QString &className, QObject *object)
{
    const auto it = sources().find(className);
    if (it == sources().end() || !object || !object->isWidgetType())
        return nullptr;
    const ValueSource &source = it->second;
    if (source.applies && !source.applies(object))
        return nullptr;
    auto *w = static_cast<QWidget *>(object);
    if (object->property("value").isValid())
        return new NumericDisplayInterface(w, source);
    return new DisplayInterface(w, source);
}

QString numberText(const QObject *o)
{
    if (o->property("blank").toBool())
        return QStringLiteral("\u2014");
    return QString::number(o->property("value").toInt());
}

QString lampText(const QObject *o)
{
    return static_cast<const Led *>(o)->isOn() ? QStringLiteral("on") : QStringLiteral("off");
}

// As the colour is written in the program's files and popups: #RRGGBB.
QString patchText(const QObject *o)
{
    return QStringLiteral("#%1").arg(static_cast<const ColorPatch *>(o)->color(), 6, 16, QLatin1Char('0')).toUpper();
}

// A display that shows nothing at times (no name for the matched row) says
// what that means, as its form puts it in "emptyText".
QString labelText(const QObject *o)
{
    const QString text = static_cast<const QLabel *>(o)->text();
    return text.isEmpty() ? o->property("emptyText").toString() : text;
}

// A label is a display when the form calls it one (Disp...); a caption is
// read as its text, which Qt does already.
bool isDisplayLabel(const QObject *o)
{
    return o->objectName().startsWith(QLatin1String("Disp"));
}

} // namespace

QString CaptionName(const QString &labelText)
{
    QString name;
    name.reserve(labelText.size());
    for (qsizetype i = 0; i < labelText.size(); ++i) {
        if (labelText[i] == QLatin1Char('&')) {
            if (i + 1 < labelText.size() && labelText[i + 1] == QLatin1Char('&'))
                name += labelText[++i];
            continue;
        }
        name += labelText[i];
    }
    return name.trimmed();
}

void NameControlsAfterLabels(QWidget *panel)
{
    // A control may have more than one caption (a quantity and its unit);
    // it is read with all of them, in the form's order.
    std::vector<std::pair<QWidget *, QStringList>> captions;
    for (QLabel *label : panel->findChildren<QLabel *>()) {
        QWidget *control = label->buddy();
        const QString name = CaptionName(label->text());
        if (!control || name.isEmpty() || !control->accessibleName().isEmpty())
            continue;
        auto it = std::find_if(captions.begin(), captions.end(), [&](const auto &c) { return c.first == control; });
        if (it == captions.end())
            captions.push_back({control, {name}});
        else
            it->second << name;
    }
    for (const auto &[control, names] : captions)
        control->setAccessibleName(names.join(QLatin1Char(' ')));
}

void RegisterAccessibleValue(const char *className, AccessibleValueText text)
{
    InstallDisplayAccessibility();
    sources()[QString::fromLatin1(className)] = ValueSource{text, QAccessible::Chart, nullptr};
}

void InstallDisplayAccessibility()
{
    static bool installed = false;
    if (installed)
        return;
    installed = true;
    auto &s = sources();
    s[QStringLiteral("NumberDisplay")] = {numberText, QAccessible::StaticText, nullptr};
    s[QStringLiteral("LevelBar")] = {numberText, QAccessible::ProgressBar, nullptr};
    s[QStringLiteral("Led")] = {lampText, QAccessible::Indicator, nullptr};
    s[QStringLiteral("ColorPatch")] = {patchText, QAccessible::Graphic, nullptr};
    s[QStringLiteral("QLabel")] = {labelText, QAccessible::StaticText, isDisplayLabel};
    QAccessible::installFactory(displayFactory);
}

void NotifyValueShown(QObject *display)
{
    if (!QAccessible::isActive())
        return;
    QAccessibleInterface *iface = QAccessible::queryAccessibleInterface(display);
    if (!iface)
        return;
    QAccessibleValueChangeEvent event(display, iface->text(QAccessible::Value));
    QAccessible::updateAccessibility(&event);
}
