// The operator's guide as the program carries it: every section the
// controls point to is in the rendered text, F1 on a control whose help
// only says "See manual." opens it there, the About box opens it at the
// top, and the keys that reach the About box and SEARCH.
#include "program_fixture.h"

#include "app/about.h"
#include "app/guide.h"
#include "ui/help_texts.h"

#include "ui_interface_panel.h"
#include "ui_main_panel.h"
#include "ui_para_panel.h"

#include <QComboBox>
#include <QFile>
#include <QImage>
#include <QPushButton>
#include <QRegularExpression>
#include <QScrollBar>
#include <QTest>
#include <QTextBrowser>

namespace
{

class Guide : public ProgramTest
{
  protected:
    void TearDown() override
    {
        if (GuideWindow())
            GuideWindow()->close();
        if (AboutBox())
            AboutBox()->close();
        QCoreApplication::processEvents();
        ProgramTest::TearDown();
    }

    // A key reaches a window-wide shortcut only in the active window.
    void activateMain()
    {
        QWidget *window = GetPanel(mainpanel);
        window->raise();
        window->activateWindow();
        ASSERT_TRUE(QTest::qWaitFor([window] { return QApplication::activeWindow() == window; }, 2000));
    }
};

TEST(GuideText, EverySectionOfTheControlTableIsInTheRenderedGuide)
{
    const QStringList anchors = GuideAnchorsRendered();
    ASSERT_FALSE(GuideMarkdown().isEmpty());
    ASSERT_GT(anchors.size(), 10);
    for (const GuideSection &s : GuideSections())
        EXPECT_TRUE(anchors.contains(QLatin1String(s.anchor))) << s.control << " -> " << s.anchor;
    // Every help text that sends the operator to the manual has a section.
    int pointing = 0;
    for (const HelpText &h : HelpTable()) {
        if (QString::fromLatin1(h.text).contains(QLatin1String("See manual"), Qt::CaseInsensitive)) {
            ++pointing;
            EXPECT_TRUE(HelpRefersToGuide(QLatin1String(h.callback))) << h.callback;
        }
    }
    EXPECT_GE(pointing, 2);                                         // EVALMODE and EXTEACH
    EXPECT_FALSE(HelpRefersToGuide(QStringLiteral("EditAverage"))); // its help is complete
    // The links inside the guide lead to anchors it has.
    const QRegularExpression link(QStringLiteral("\\]\\(#([a-z-]+)\\)"));
    for (auto m = link.globalMatch(GuideMarkdown()); m.hasNext();) {
        const QString target = m.next().captured(1);
        EXPECT_TRUE(anchors.contains(target)) << target.toStdString();
    }
}

TEST(GuideText, EveryPictureItShowsIsCompiledInAndLoads)
{
    const QRegularExpression picture(QStringLiteral("!\\[[^\\]]*\\]\\((images/[^)]+\\.png)\\)"));
    int pictures = 0;
    for (auto m = picture.globalMatch(GuideMarkdown()); m.hasNext(); ++pictures) {
        const QString path = QStringLiteral(":/guide/") + m.next().captured(1);
        const QImage image(path);
        EXPECT_FALSE(image.isNull()) << path.toStdString();
        EXPECT_GE(image.width(), 400) << path.toStdString(); // a panel, not a stand-in
    }
    EXPECT_GE(pictures, 5);
}

TEST_F(Guide, F1OnAControlThatSaysSeeManualOpensTheGuideAtItsSection)
{
    ShowChildPanel(NAV_PARA);
    activateMain();
    for (QWidget *control : {static_cast<QWidget *>(paraUi().Evalmode), static_cast<QWidget *>(paraUi().EditExteach)}) {
        SCOPED_TRACE(control->objectName().toStdString());
        const size_t popups = toolkit::script::shown().size();
        control->setFocus();
        ASSERT_EQ(QApplication::focusWidget(), control);
        QTest::keyClick(control, Qt::Key_F1);
        ASSERT_NE(GuideBrowser(), nullptr);
        EXPECT_TRUE(GuideWindow()->isVisible());
        EXPECT_EQ(toolkit::script::shown().size(), popups) << "F1 showed the help popup instead";
        const QUrl source = GuideBrowser()->source();
        EXPECT_EQ(source.fragment(), GuideAnchorOf(control->objectName()));
        EXPECT_TRUE(source.path().endsWith(QLatin1String("guide.md"))) << source.toString().toStdString();
        // The text is there and the section is scrolled to.
        EXPECT_TRUE(GuideBrowser()->toPlainText().contains(QLatin1String("EVALMODE: how the sensor chooses a row")));
        EXPECT_GT(GuideBrowser()->verticalScrollBar()->value(), 0);
        GuideWindow()->close();
        QCoreApplication::processEvents();
        activateMain();
    }
    // The right click keeps its popup.
    const size_t popups = toolkit::script::shown().size();
    QTest::mouseClick(paraUi().Evalmode, Qt::RightButton);
    ASSERT_EQ(toolkit::script::shown().size(), popups + 1);
    EXPECT_EQ(toolkit::script::shown().back().text, QLatin1String(InfoEditEvalmode));
}

TEST_F(Guide, TheAboutBoxOpensTheGuideAtTheTop)
{
    OpenAboutBox();
    auto *button = AboutBox()->findChild<QPushButton *>(QStringLiteral("ButtonGuide"));
    ASSERT_NE(button, nullptr);
    // Opened further down before, the guide comes back at its top.
    OpenGuide(QStringLiteral("line"));
    ASSERT_GT(GuideBrowser()->verticalScrollBar()->value(), 0);
    QTest::mouseClick(button, Qt::LeftButton);
    ASSERT_NE(GuideBrowser(), nullptr);
    EXPECT_TRUE(GuideBrowser()->source().fragment().isEmpty());
    EXPECT_EQ(GuideBrowser()->verticalScrollBar()->value(), 0);
    EXPECT_TRUE(GuideBrowser()->toPlainText().startsWith(QLatin1String("VANTOR-Scope operator's guide")));
}

TEST_F(Guide, CtrlIOpensTheAboutBoxAndCtrlFPutsTheFocusOnSearch)
{
    ShowChildPanel(NAV_PARA);
    activateMain();
    QTest::keyClick(mainUi().ButtonGo, Qt::Key_I, Qt::ControlModifier);
    ASSERT_NE(AboutBox(), nullptr);
    EXPECT_TRUE(AboutBox()->isVisible());
    AboutBox()->close();
    QCoreApplication::processEvents();

    activateMain();
    CurrentLink().poll = 1; // as CONNECT does, GO ends
    QTest::keyClick(mainUi().ButtonGo, Qt::Key_F, Qt::ControlModifier);
    EXPECT_TRUE(PanelVisible(interfacepanel));
    EXPECT_EQ(QApplication::focusWidget(), interfaceUi().ButtonSearch);
    EXPECT_EQ(CurrentLink().poll, 0);
    EXPECT_TRUE(toolkit::script::shown().empty()) << "SEARCH ran without a press";
}

} // namespace
