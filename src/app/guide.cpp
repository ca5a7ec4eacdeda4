/*
 * Shows the compiled-in Markdown guide in one reusable window and links control names to its
 * sections. OpenGuide() builds the window when there is none, loads the document at an anchor and,
 * on the first load, scales wide pictures down. The window and its text browser are held in two
 * QPointers that become null together when closing deletes the dialog. Apart from the window,
 * lookups turn a control's name into an anchor, and the raw text and its rendered anchors can be
 * read without opening anything. The resource has to be registered before the guide is read, so
 * both ways to the text begin with initResource().
 */
#include "app/guide.h"

#include "ui/panels.h"
#include "ui/toolkit.h"

#include <QDialog>
#include <QFile>
#include <QHBoxLayout>
#include <QImage>
#include <QPointer>
#include <QPushButton>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextBrowser>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextFragment>
#include <QTextImageFormat>
#include <QUrl>
#include <QVBoxLayout>

// The guide and its pictures live in a static library, whose resources
// are not registered on their own (outside any namespace, as the resource
// compiler defines its function).
static void initResource()
{
    Q_INIT_RESOURCE(guide);
}

namespace
{

// The same resource that GuideMarkdown() opens as ":/guide/guide.md": QUrl needs the qrc scheme,
// QFile the colon form. A change of path has to be made in both.
const char *const kGuideUrl = "qrc:/guide/guide.md";

// Anchors are those of docs/guide.md; tests check that each is there.
const GuideSection kSections[] = {
    {"Evalmode", "evalmode"},
    {"EditExteach", "exteach"},
    {"Calcmode", "calcmode"},
    {"EditOutmode", "outmode"},
    {"EditTrigger", "trigger"},
    {"EditPmode", "pmod"},
    {"EditDynWinLoHi", "pmod"},
    {"SlidePower", "pmod"},
    {"ButtonCompare", "compare"},
    {"ButtonSaveRecipe", "recipes"},
    {"ButtonLoadRecipe", "recipes"},
    {"ListRecipes", "recipes"},
    {"EditSelectDataRec", "record-modes"},
    {"ButtonStartRecord", "recording"},
    {"ButtonStartTrigRec", "record-modes"},
    {"ButtonTeachDataTo", "teaching"},
    {"ButtonTeachMeanVal", "teach-panel"},
    {"ButtonCalcCF", "calibration"},
    {"ButtonSendCF", "calibration"},
    {"ButtonSearch", "search"},
    {"CheckReconnect", "reconnect"},
    {"ButtonTryToConnect", "connecting"},
    {"EditColorGroups", "groups"},
    {"ButtonTableAttr", "table-attributes"},
};

QPointer<QDialog> &window()
{
    // Static, so there is one guide window for the whole process, unlike the About box, whose
    // pointer is part of the Panels() state.
    static QPointer<QDialog> w;
    return w;
}

QPointer<QTextBrowser> &browser()
{
    static QPointer<QTextBrowser> b;
    return b;
}

QDialog *makeWindow()
{
    initResource();
    QWidget *parent = mainpanel ? GetPanel(mainpanel) : nullptr;
    auto *d = new QDialog(parent);
    d->setObjectName(QStringLiteral("GuideWindow"));
    d->setWindowTitle(QStringLiteral("VANTOR-Scope operator's guide"));
    d->setAttribute(Qt::WA_DeleteOnClose);
    auto *text = new QTextBrowser(d);
    text->setObjectName(QStringLiteral("GuideBrowser"));
    text->setAccessibleName(QStringLiteral("Operator's guide"));
    // Web links go to the desktop's browser; without this the text browser would try to load them
    // in place of the guide.
    text->setOpenExternalLinks(true);
    auto *close = new QPushButton(QStringLiteral("CLOSE"), d);
    close->setObjectName(QStringLiteral("ButtonCloseGuide"));
    close->setAccessibleName(QStringLiteral("CLOSE"));
    QObject::connect(close, &QPushButton::clicked, d, &QDialog::close);
    auto *col = new QVBoxLayout(d);
    col->addWidget(text, 1);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(close);
    col->addLayout(buttons);
    d->resize(760, 680);
    // The browser is a child of the dialog and is deleted with it, so OpenGuide() has to check
    // only window() before it uses browser().
    browser() = text;
    return d;
}

// The pictures are screenshots of the whole window: shown at the width of
// the text, not wider, so that the guide reads without sideways scrolling.
void fitPictures(QTextBrowser *text)
{
    constexpr int kWidth = 680;
    QTextDocument *doc = text->document();
    for (QTextBlock b = doc->begin(); b.isValid(); b = b.next()) {
        for (auto it = b.begin(); !it.atEnd(); ++it) {
            const QTextFragment f = it.fragment();
            if (!f.charFormat().isImageFormat())
                continue;
            QTextImageFormat image = f.charFormat().toImageFormat();
            // Gives a null image when the name leads to no picture; that fragment keeps its
            // format.
            const QImage picture = doc->resource(QTextDocument::ImageResource, QUrl(image.name())).value<QImage>();
            if (picture.isNull() || picture.width() <= kWidth)
                continue;
            image.setWidth(kWidth);
            // Multiplied before dividing, as whole numbers, to keep the proportions: a picture of
            // 1360 by 900 becomes 680 by 680 * 900 / 1360 = 450. The width is above kWidth here,
            // so it can't be zero.
            image.setHeight(kWidth * picture.height() / picture.width());
            QTextCursor c(doc);
            c.setPosition(f.position());
            // KeepAnchor selects the fragment from its start to its end, so the new format
            // replaces that of the picture itself and not just the format for text typed at the
            // cursor.
            c.setPosition(f.position() + f.length(), QTextCursor::KeepAnchor);
            c.setCharFormat(image);
        }
    }
}

} // namespace

std::span<const GuideSection> GuideSections()
{
    return kSections;
}

QString GuideAnchorOf(const QString &callbackName)
{
    // The name has to match exactly, case included, and the first match wins. Several controls may
    // share an anchor: "EditPmode" and "SlidePower" both give "pmod".
    for (const GuideSection &s : kSections)
        if (callbackName == QLatin1String(s.control))
            return QLatin1String(s.anchor);
    return {};
}

bool HelpRefersToGuide(const QString &callbackName)
{
    const HelpText *help = FindHelpText(callbackName);
    // Both halves are needed: a help text that names the manual for a control without a section
    // gives false, and so does a section whose help text doesn't mention the manual.
    return help && QString::fromLatin1(help->text).contains(QLatin1String("See manual"), Qt::CaseInsensitive) &&
           !GuideAnchorOf(callbackName).isEmpty();
}

QString GuideMarkdown()
{
    initResource();
    QFile f(QStringLiteral(":/guide/guide.md"));
    // An unreadable resource gives an empty string, and GuideAnchorsRendered() then returns an
    // empty list.
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(f.readAll());
}

QStringList GuideAnchorsRendered()
{
    QTextDocument doc;
    doc.setMarkdown(GuideMarkdown());
    QStringList names;
    // Names come in document order and are not made unique: an anchor whose text is split into
    // several fragments is listed once for each.
    for (QTextBlock b = doc.begin(); b.isValid(); b = b.next())
        for (auto it = b.begin(); !it.atEnd(); ++it)
            names << it.fragment().charFormat().anchorNames();
    return names;
}

void OpenGuide(const QString &anchor)
{
    if (!window())
        window() = makeWindow();
    QUrl url(QString::fromLatin1(kGuideUrl));
    if (!anchor.isEmpty())
        url.setFragment(anchor);
    // Has to be read before setSource(), which fills it. A new browser has an empty source, so the
    // pictures are fitted once for each window built.
    const bool loaded = !browser()->source().isEmpty();
    // The same document again only scrolls.
    browser()->setSource(url, QTextDocument::MarkdownResource);
    if (!loaded) {
        fitPictures(browser());
        if (!anchor.isEmpty()) // again, now that the pictures have their height
            browser()->scrollToAnchor(anchor);
    }
    if (anchor.isEmpty()) // the top, also when it was open further down
        browser()->verticalScrollBar()->setValue(0);
    window()->show();
    window()->raise();
    window()->activateWindow();
}

QWidget *GuideWindow()
{
    return window();
}
QTextBrowser *GuideBrowser()
{
    return browser();
}
