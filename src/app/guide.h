// The operator's guide (docs/guide.md, compiled in), shown in a window of
// its own: from F1 on a control whose help refers to the manual, and from
// the About box.
#pragma once

#include <QString>
#include <span>

class QTextBrowser;
class QWidget;

struct GuideSection {
    const char *control; // callback name without CBF_
    const char *anchor;  // <a name="..."> in the guide
};

// Control -> the guide's section about it.
std::span<const GuideSection> GuideSections();
// Empty when the guide has no section for the control.
QString GuideAnchorOf(const QString &callbackName);
// Whether F1 on the control opens the guide: its help text sends the
// operator to the manual, and the guide has a section for it.
bool HelpRefersToGuide(const QString &callbackName);

// The guide's Markdown as compiled in.
QString GuideMarkdown();
// Every anchor name the guide's text holds once rendered.
QStringList GuideAnchorsRendered();

// Opens the guide (or raises it) at `anchor`, at the top when empty.
void OpenGuide(const QString &anchor = {});
QWidget *GuideWindow();       // null while it is not open
QTextBrowser *GuideBrowser(); // null while it is not open
