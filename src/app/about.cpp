/*
 * Shows one small dialog with the program's versions, its licence and the connected sensor, opened
 * by a click on the main panel's brand area. MakeBrandBlockOpenAbout() hangs an event filter on
 * that area, and the filter calls OpenAboutBox(). The dialog is built when box() is null and
 * reused while it exists; its text is made anew at each opening from AboutText() and the current
 * link. Closing deletes the dialog, which empties the shared QPointer, so the next opening builds
 * it again.
 */
#include "app/about.h"

#include "app/guide.h"

#include "core/link.h"
#include "ui/panels.h"

#include "ui_main_panel.h"

#include <QDialog>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

#include <qcustomplot.h>

namespace
{

// The About box of this set of panels.
struct AboutBoxSlot {
    QPointer<QDialog> b;
};

QPointer<QDialog> &box()
{
    return Panels().state<AboutBoxSlot>().b;
}

// Empty when the link is closed and also when it is open but comecho is not 1; AboutText() then
// says that no sensor is connected, whatever link.version holds.
QString connectedSensorVersion()
{
    SensorLink &link = CurrentLink();
    if (!link.isOpen() || link.comecho != 1)
        return {};
    return QString::fromLatin1(link.version).trimmed();
}

// A press on the brand block and its release on it: a click.
class BrandClicks : public QObject
{
  public:
    using QObject::QObject;

  protected:
    bool eventFilter(QObject *watched, QEvent *e) override
    {
        if (e->type() == QEvent::MouseButtonRelease) {
            auto *me = static_cast<QMouseEvent *>(e);
            auto *w = qobject_cast<QWidget *>(watched);
            // The widget that took the press also gets the release when the pointer has left it,
            // so the position decides: a release outside the rectangle opens nothing.
            if (me->button() == Qt::LeftButton && w && w->rect().contains(me->position().toPoint()))
                OpenAboutBox();
        }
        // Not consumed, so the brand block still gets the event itself.
        return false;
    }
};

} // namespace

QString ProgramVersion()
{
    return QStringLiteral(VANTOR_VERSION);
}

QString AboutText(const QString &sensorVersion)
{
    QStringList lines;
    // Each empty string becomes a blank line in the join. The sensor's text comes from the device
    // and is escaped, because the label reads the result as rich text and a "<" in it could start
    // a tag.
    lines
        << QStringLiteral("<b>VANTOR-Scope %1</b>").arg(ProgramVersion())
        << QStringLiteral("Configures and watches a VANTOR colour sensor over RS-232 or TCP/IP.") << QString()
        << QStringLiteral("Qt %1 (built with %2)").arg(QString::fromLatin1(qVersion()), QStringLiteral(QT_VERSION_STR))
        << QStringLiteral("QCustomPlot %1").arg(QStringLiteral(QCUSTOMPLOT_VERSION_STR))
        << QStringLiteral("Licence: GPL-3.0-or-later") << QString()
        << (sensorVersion.isEmpty() ? QStringLiteral("Sensor: not connected")
                                    : QStringLiteral("Sensor: %1").arg(sensorVersion.toHtmlEscaped()));
    return lines.join(QStringLiteral("<br>"));
}

void OpenAboutBox()
{
    if (!box()) {
        // Without a main panel the dialog has no parent, and WA_DeleteOnClose is then what frees
        // it.
        QWidget *parent = mainpanel ? GetPanel(mainpanel) : nullptr;
        auto *d = new QDialog(parent);
        d->setObjectName(QStringLiteral("AboutBox"));
        d->setWindowTitle(QStringLiteral("About VANTOR-Scope"));
        d->setAttribute(Qt::WA_DeleteOnClose);
        auto *col = new QVBoxLayout(d);
        auto *row = new QHBoxLayout;
        auto *logo = new QLabel(d);
        logo->setPixmap(
            QPixmap(QStringLiteral(":/logo.png")).scaled(56, 56, Qt::KeepAspectRatio, Qt::SmoothTransformation));
        logo->setAlignment(Qt::AlignTop);
        auto *text = new QLabel(d);
        text->setObjectName(QStringLiteral("AboutText"));
        text->setTextFormat(Qt::RichText);
        text->setTextInteractionFlags(Qt::TextSelectableByMouse);
        row->addWidget(logo);
        row->addSpacing(12);
        row->addWidget(text, 1);
        col->addLayout(row);
        auto *close = new QPushButton(QStringLiteral("CLOSE"), d);
        close->setObjectName(QStringLiteral("ButtonCloseAbout"));
        close->setDefault(true);
        QObject::connect(close, &QPushButton::clicked, d, &QDialog::close);
        auto *guide = new QPushButton(QStringLiteral("&GUIDE"), d);
        guide->setObjectName(QStringLiteral("ButtonGuide"));
        guide->setToolTip(QStringLiteral("The operator's guide: every panel, mode and task"));
        // The lambda drops the bool that clicked carries and lets OpenGuide() use its default, the
        // empty anchor, which shows the top.
        QObject::connect(guide, &QPushButton::clicked, d, [] { OpenGuide(); });
        auto *buttons = new QHBoxLayout;
        buttons->addWidget(guide);
        buttons->addStretch(1);
        buttons->addWidget(close);
        col->addLayout(buttons);
        box() = d;
    }
    // The sensor may have come or gone since the box was opened.
    if (auto *text = box()->findChild<QLabel *>(QStringLiteral("AboutText")))
        text->setText(AboutText(connectedSensorVersion()));
    // The text just set can be longer or shorter than the last one, so the size is fitted again.
    box()->adjustSize();
    box()->show();
    box()->raise();
    box()->activateWindow();
}

QWidget *AboutBox()
{
    return box();
}

void MakeBrandBlockOpenAbout()
{
    QWidget *brand = mainUi().BrandArea;
    brand->setCursor(Qt::PointingHandCursor);
    brand->setToolTip(QStringLiteral("About VANTOR-Scope"));
    // The texts and the picture on top of the block take no clicks; theirs
    // reach the block.
    brand->installEventFilter(new BrandClicks(brand));
}
