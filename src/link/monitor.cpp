#include "link/monitor.h"

#include "core/base.h"
#include "core/checkedsave.h"
#include "ui/panels.h"
#include "ui/toolkit.h"

#include <QDir>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QHideEvent>
#include <QLabel>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QScrollBar>
#include <QScreen>
#include <QShowEvent>
#include <QTextDocument>
#include <QTime>
#include <QVBoxLayout>

#include <algorithm>

namespace {

QPushButton *button(const QString &label, QWidget *parent)
{
    auto *b = new QPushButton(label, parent);
    b->setAccessibleName(label);
    b->setMinimumSize(90, 30);
    return b;
}

// The column titles over the lines: they move sideways with the lines and
// ask for no width of their own, so the window may be narrower than a line.
class ColumnTitles : public QLabel {
public:
    using QLabel::QLabel;
    void place(int left, int scrolled)
    {
        left_ = left;
        scrolled_ = scrolled;
        update();
    }
    QSize minimumSizeHint() const override { return {0, QLabel::minimumSizeHint().height()}; }
    QSize sizeHint() const override { return {0, QLabel::sizeHint().height()}; }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setPen(palette().color(QPalette::WindowText));
        p.drawText(QRect(left_ - scrolled_, 0, fontMetrics().horizontalAdvance(text()) + left_, height()),
                   Qt::AlignLeft | Qt::AlignVCenter, text());
    }

private:
    int left_ = 0, scrolled_ = 0;
};

QPointer<LinkMonitor> &theMonitor()
{
    static QPointer<LinkMonitor> m;
    return m;
}

} // namespace

LinkMonitor::LinkMonitor(QWidget *parent) : QWidget(parent, Qt::Window)
{
    setObjectName(QStringLiteral("LinkMonitor"));
    setWindowTitle(QStringLiteral("LINK MONITOR"));
    setAccessibleName(QStringLiteral("LINK MONITOR"));
    QFont fixed = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    // Hex words and plain words need no shaping; laying out each line
    // without it is most of what a line costs.
    fixed.setStyleStrategy(QFont::PreferNoShaping);
    fixed.setKerning(false);

    auto *titles = new ColumnTitles(monitor::headerLine(), this);
    header_ = titles;
    header_->setFont(fixed);
    header_->setTextFormat(Qt::PlainText);
    header_->setAccessibleName(QStringLiteral("COLUMNS"));

    view_ = new QPlainTextEdit(this);
    view_->setObjectName(QStringLiteral("MonitorLines"));
    view_->setFont(fixed);
    view_->setReadOnly(true);
    view_->setLineWrapMode(QPlainTextEdit::NoWrap);
    view_->setMaximumBlockCount(monitor::kLines);
    view_->setUndoRedoEnabled(false);
    view_->setAccessibleName(QStringLiteral("FRAMES"));
    view_->setAccessibleDescription(QStringLiteral("The latest frames sent to and received from the sensor"));
    // Over the first character of a line: inside the frame and the
    // document's margin.
    const int left = view_->frameWidth() + static_cast<int>(view_->document()->documentMargin());
    titles->place(left, 0);

    count_ = new QLabel(this);
    count_->setObjectName(QStringLiteral("MonitorCount"));
    pause_ = button(QStringLiteral("PAUSE"), this);
    pause_->setObjectName(QStringLiteral("ButtonMonitorPause"));
    save_ = button(QStringLiteral("SAVE"), this);
    save_->setObjectName(QStringLiteral("ButtonMonitorSave"));
    clear_ = button(QStringLiteral("CLEAR"), this);
    clear_->setObjectName(QStringLiteral("ButtonMonitorClear"));
    close_ = button(QStringLiteral("CLOSE"), this);
    close_->setObjectName(QStringLiteral("ButtonMonitorClose"));

    auto *buttons = new QHBoxLayout;
    buttons->setSpacing(6);
    buttons->addWidget(count_);
    buttons->addStretch(1);
    for (QPushButton *b : {pause_, save_, clear_, close_})
        buttons->addWidget(b);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(8, 8, 8, 8);
    layout->setSpacing(4);
    layout->addWidget(header_);
    layout->addWidget(view_, 1);
    layout->addLayout(buttons);

    connect(pause_, &QPushButton::clicked, this, [this] { setPaused(!paused_); });
    connect(save_, &QPushButton::clicked, this, [this] { save(); });
    connect(clear_, &QPushButton::clicked, this, [this] { clear(); });
    connect(close_, &QPushButton::clicked, this, &QWidget::close);
    connect(view_->horizontalScrollBar(), &QScrollBar::valueChanged, titles,
            [titles, left](int x) { titles->place(left, x); });

    batch_.setSingleShot(true);
    batch_.setInterval(kBatchMs);
    connect(&batch_, &QTimer::timeout, this, &LinkMonitor::flush);
    showCount();
    resize(1180, 320);
}

LinkMonitor::~LinkMonitor() { watch(false); }

void LinkMonitor::watch(bool on)
{
    if (on)
        SetLinkFrameObserver([this](const LinkFrameEvent &e) { take(e); });
    else
        SetLinkFrameObserver({});
}

void LinkMonitor::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    watch(true);
}

void LinkMonitor::hideEvent(QHideEvent *event)
{
    QWidget::hideEvent(event);
    // Minimised is still open; closed costs the link nothing.
    if (!event->spontaneous()) {
        watch(false);
        flush();
    }
}

void LinkMonitor::take(const LinkFrameEvent &event)
{
    if (paused_) {
        maker_.note(event);
        return;
    }
    pending_.append(maker_.line(QTime::currentTime().msecsSinceStartOfDay(), event));
    // More than the window keeps would only be cut off again.
    if (pending_.size() > monitor::kLines)
        pending_.removeFirst();
    if (!batch_.isActive())
        batch_.start();
}

void LinkMonitor::flush()
{
    batch_.stop();
    if (pending_.isEmpty())
        return;
    view_->appendPlainText(pending_.join(QChar('\n')));
    shown_ = std::min<int>(shown_ + static_cast<int>(pending_.size()), monitor::kLines);
    pending_.clear();
    showCount();
}

QString LinkMonitor::text() const
{
    const QString lines = view_->toPlainText();
    return lines.isEmpty() ? header_->text() : header_->text() + QChar('\n') + lines;
}

void LinkMonitor::setPaused(bool on)
{
    if (on)
        flush();
    paused_ = on;
    const QString label = on ? QStringLiteral("RESUME") : QStringLiteral("PAUSE");
    pause_->setText(label);
    pause_->setAccessibleName(label);
    showCount();
}

void LinkMonitor::clear()
{
    pending_.clear();
    batch_.stop();
    view_->clear();
    shown_ = 0;
    showCount();
}

void LinkMonitor::showCount()
{
    QString t = QStringLiteral("%1 %2 (the latest %3 are kept)")
                    .arg(shown_)
                    .arg(shown_ == 1 ? QStringLiteral("line") : QStringLiteral("lines"))
                    .arg(monitor::kLines);
    if (paused_)
        t += QStringLiteral(" - PAUSED");
    count_->setText(t);
}

bool LinkMonitor::save()
{
    QString path;
    if (FileSelectPopup(ProgramDirectory(), QStringLiteral("LinkMonitor.txt"), QStringLiteral("*.txt"),
                        QStringLiteral("Link monitor"), true, &path) <= 0)
        return false;
    // Everything taken until now, also while the dialog was open.
    flush();
    const QByteArray bytes = (text() + QChar('\n')).toUtf8();
    QString why;
    if (saveFileChecked(path, bytes, &why))
        return true;
    MessagePopup(QStringLiteral("ATTENTION!"),
                 QStringLiteral("The link monitor could not be saved as \n%1 \n\n %2 \n\n The file is unchanged.")
                     .arg(QDir::toNativeSeparators(path), why));
    return false;
}

void OpenLinkMonitor()
{
    QPointer<LinkMonitor> &m = theMonitor();
    if (!m) {
        QWidget *main = GetPanel(mainpanel);
        m = new LinkMonitor(main);
        // Below the main window when the screen has room, else at its foot.
        if (main && main->screen()) {
            const QRect room = main->screen()->availableGeometry();
            const QRect at = main->frameGeometry();
            const int top = std::min(at.bottom() + 1, room.bottom() - m->height());
            m->move(std::max(room.left(), at.left()), std::max(room.top(), top));
        }
    }
    m->show();
    m->raise();
    m->activateWindow();
}

LinkMonitor *linkMonitor() { return theMonitor().data(); }
