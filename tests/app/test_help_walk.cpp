// The help table against the forms as loaded: every entry names a control
// that shows it on a right click with the right title, and every control
// with a callback has an entry, but for the two editable tables.
#include "program_fixture.h"

#include "core/link.h"
#include "ui/help_texts.h"

#include <QAbstractScrollArea>
#include <QMouseEvent>
#include <QSet>

namespace
{

using HelpWalk = ProgramTest;

// Compares the help table with the bound controls of the loaded panels in both directions: from
// each entry to its controls, and from each control to its entry. The two are joined by callback
// name, which callbackName() derives from the control. Popups are not opened for a user but
// recorded by the toolkit's script, so a test resets that record, sends a right click and reads
// what was added.
std::vector<int> allPanels()
{
    return {mainpanel, parapanel,  ttpanel,    datapanel,  tapanel,     interfacepanel, grouppanel,
            recpanel,  calibpanel, graphpanel, teachpanel, colbigpanel, grpbigpanel,    p3sidesview};
}

// The callback a control is bound to: its "callback" property, else its name.
QString callbackName(const QWidget *w)
{
    // Through the property several controls can share one callback, and so one help entry.
    const QVariant prop = w->property("callback");
    return prop.isValid() ? prop.toString() : w->objectName();
}

// Each once: the work-area panels live inside the main panel.
std::vector<QWidget *> boundControls()
{
    std::vector<QWidget *> controls;
    QSet<QWidget *> seen;
    for (int h : allPanels())
        for (QWidget *w : GetPanel(h)->findChildren<QWidget *>())
            if (IsBoundControl(w) && !seen.contains(w)) {
                seen.insert(w);
                controls.push_back(w);
            }
    return controls;
}

// Sends the press straight to the widget's centre without any hit test, so a control on a hidden
// or covered panel gets it too. sendEvent returns after the handling, so the popup record can be
// read at once.
void rightClick(QWidget *w)
{
    const QPointF at(w->width() / 2.0, w->height() / 2.0);
    QMouseEvent press(QEvent::MouseButtonPress, at, w->mapToGlobal(at), Qt::RightButton, Qt::RightButton,
                      Qt::NoModifier);
    QCoreApplication::sendEvent(w, &press);
}

// Help for these callbacks is titled "Info"; the other entries must have "INFO!".
const QSet<QString> kTableAttributeCallbacks = {
    "ButtonTableAttr",   "EditSetColor",    "EditRow",        "EditColorNumericRow",
    "ButtonSetRowColor", "ButtonSaveArray", "ButtonGetArray", "ButtonSetStartupArray",
};
// Bound controls that must show no popup; the second test also fails if one of these names is no
// longer found on a panel.
const QSet<QString> kWithoutHelp = {"GridCtt", "EditGridGroups"};

TEST_F(HelpWalk, EveryEntryNamesAControlThatShowsItUnderItsTitle)
{
    // Dimming is lifted before the walk, which then checks that no click changes a control's
    // enabled state.
    SetButtonsDimmed(0);
    QSet<QString> seen;
    for (const HelpText &h : HelpTable()) {
        const QString name = QString::fromLatin1(h.callback);
        SCOPED_TRACE(name.toStdString());
        EXPECT_FALSE(seen.contains(name)) << "entered twice";
        seen.insert(name);
        EXPECT_EQ(QString::fromLatin1(h.title),
                  kTableAttributeCallbacks.contains(name) ? QStringLiteral("Info") : QStringLiteral("INFO!"));

        // Counts the controls that share this callback; zero at the end means the entry's name
        // fits nothing on the panels.
        int controls = 0;
        for (QWidget *w : boundControls()) {
            if (callbackName(w) != name)
                continue;
            ++controls;
            // Cleared before each click, so the single popup expected below can only come from
            // this control.
            toolkit::script::reset();
            const bool wasEnabled = w->isEnabled();
            rightClick(w);
            ASSERT_EQ(toolkit::script::shown().size(), 1u) << w->objectName().toStdString();
            EXPECT_EQ(toolkit::script::shown()[0].title, QString::fromLatin1(h.title));
            EXPECT_EQ(toolkit::script::shown()[0].text, QString::fromLatin1(h.text));
            EXPECT_EQ(w->isEnabled(), wasEnabled);
        }
        EXPECT_GT(controls, 0) << "no control in any form";
    }
    // Checked once after the whole walk: a right click must show help without running the
    // control's action.
    EXPECT_EQ(CurrentLink().poll, 0) << "a right click started nothing";
}

TEST_F(HelpWalk, EveryControlWithACallbackHasAnEntryButTheTwoTables)
{
    QSet<QString> tablesSeen;
    for (QWidget *w : boundControls()) {
        const QString name = callbackName(w);
        if (kWithoutHelp.contains(name)) {
            tablesSeen.insert(name);
            toolkit::script::reset();
            rightClick(w);
            // In a scroll area the mouse normally lands on the viewport, a widget of its own, so
            // both are clicked to show that neither brings up help.
            if (auto *area = qobject_cast<QAbstractScrollArea *>(w))
                rightClick(area->viewport());
            EXPECT_TRUE(toolkit::script::shown().empty()) << name.toStdString();
            continue;
        }
        EXPECT_NE(FindHelpText(name), nullptr) << name.toStdString() << " has a callback but no help";
    }
    // Comparing the sets catches a name in kWithoutHelp that the loop never met.
    EXPECT_EQ(tablesSeen, kWithoutHelp);
}

} // namespace
