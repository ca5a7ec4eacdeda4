#include "app/line.h"

#include "app/wiring.h"
#include "core/attributes.h"
#include "core/base.h"
#include "core/checkedsave.h"
#include "core/eventlog.h"
#include "core/image.h"
#include "core/inputfile.h"
#include "core/linefile.h"
#include "core/link.h"
#include "core/measuring.h"
#include "core/sensor.h"
#include "core/transaction.h"
#include "core/transactions.h"
#include "core/transport.h"
#include "display/dataview.h"
#include "link/connection.h"
#include "link/reconnect.h"
#include "params/binding.h"
#include "params/modes.h"
#include "params/unsentmarks.h"
#include "recorder/recorder.h"
#include "teach/attributes_panel.h"
#include "teach/colourplanes.h"
#include "ui/changejournal.h"
#include "ui/linkbar.h"
#include "ui/navigation.h"
#include "ui/panels.h"
#include "ui/toolkit.h"
#include "ui/windowfit.h"

#include "ui_main_panel.h"

#include <QApplication>
#include <QBoxLayout>
#include <QDir>
#include <QEvent>
#include <QFile>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QStandardPaths>
#include <QStyle>
#include <QStyledItemDelegate>
#include <QTableWidget>
#include <QTimer>

#include <algorithm>
#include <memory>
#include <vector>

namespace
{

constexpr int RES_LINEP = 15;
// The rows are redrawn this often from what each sensor's loop counted, not
// at every frame: ten sensors' frames would otherwise each cost a repaint.
constexpr int kRowRefreshMs = 250;
// The rate is counted over windows of this length.
constexpr double kRateWindow = 1.0;
constexpr qint64 kLineFileReadMax = 64 * 1024;

enum Column {
    ColSensor,
    ColLink,
    ColRate,
    ColCNo,
    ColRowName,
    ColGroup,
    ColR,
    ColG,
    ColB,
    ColTemp,
    ColNotSent,
    ColPatch,
    ColCount
};
const char *const kHeaders[ColCount] = {"SENSOR", "LINK", "RATE", "C-No:", "ROW NAME", "GRP",
                                        "R",      "G",    "B",    "TEMP",  "NOT SENT", "ROW COLOUR"};

struct Entry {
    Sensor *sensor = nullptr;
    std::unique_ptr<Sensor> owned; // null for the program's own sensor
    SensorPlace place;
    // The program's own sensor goes where the connection settings say.
    bool fromSettings = false;
    // How the bar last told this sensor's link; the chosen one's is the bar.
    eventlog::LinkState state = eventlog::LinkState::NoLink;
    QString stateText;
    bool opening = false;
    bool hasFrame = false;
    // Retried by itself while lost and not chosen (RECONNECT AUTOMATICALLY):
    // each attempt connects, asks for the version and reads the RAM beside
    // what the panels hold for it.
    QTimer *retry = nullptr;
    int attempts = 0;
    bool reconnecting = false;
    // The rate: frames and the time their replies took (each plus the
    // pause after it, which is the limit of one frame) in the window.
    int frames = 0;
    double replyTime = 0;
    double windowStart = 0;
    double rate = 0, share = 0;
    QObject *context = nullptr; // the connections to this sensor go with it
};

struct LineState {
    std::vector<std::unique_ptr<Entry>> entries;
    int chosen = 0;
    int panel = 0;
    QPointer<QTableWidget> table;
    QPointer<QLineEdit> place;
    QPointer<QLabel> barName;
    QPointer<QTimer> refresh;
    QString title;
    QString lineFile;
    Sensor *own = nullptr; // the program's one sensor
};

LineState &line()
{
    static LineState s;
    return s;
}

Entry &entry(int i)
{
    return *line().entries[static_cast<size_t>(i)];
}

int indexOf(const Sensor *s)
{
    for (size_t i = 0; i < line().entries.size(); ++i)
        if (line().entries[i]->sensor == s)
            return static_cast<int>(i);
    return -1;
}

int indexOfLink(const SensorLink *l)
{
    for (size_t i = 0; i < line().entries.size(); ++i)
        if (&line().entries[i]->sensor->link() == l)
            return static_cast<int>(i);
    return -1;
}

SensorPlace placeOfLink(const SensorLink &l)
{
    SensorPlace p;
    if (l.comprotocol == PROTOCOL_TCP) {
        p.kind = SensorPlace::Tcp;
        p.host = l.ipBuf;
        p.port = serverPortFromText(l.portNumStr);
    } else {
        p.kind = SensorPlace::Serial;
        p.device = l.comportPath.isEmpty() ? serialDeviceForPort(l.comport) : l.comportPath;
    }
    p.name = defaultSensorName(p);
    return p;
}

const SensorPlace &placeOf(Entry &e)
{
    if (e.fromSettings)
        e.place = placeOfLink(e.sensor->link());
    return e.place;
}

void putPlace(SensorLink &l, const SensorPlace &p)
{
    if (p.kind == SensorPlace::Tcp) {
        l.comprotocol = PROTOCOL_TCP;
        l.ipBuf = p.host;
        l.portNumStr = QString::number(p.port);
        l.portNum = p.port;
    } else {
        l.comprotocol = PROTOCOL_RS232;
        l.comportPath = p.device; // a path overrides the port number
    }
}

bool isChosen(const Entry &e)
{
    return e.sensor == &CurrentSensor();
}

// What the sensor's variables make of the image: what Send would write.
unsent::Image imageOf(Sensor &s)
{
    unsent::Image kept;
    std::copy(s.pp, s.pp + frame::kParaWords, kept.begin());
    CopyVarsToPP(s);
    unsent::Image image;
    std::copy(s.pp, s.pp + frame::kParaWords, image.begin());
    std::copy(kept.begin(), kept.end(), s.pp);
    return image;
}

// `logged` off: a retry that failed again, which its row tells; the
// event log has the loss and will have the return.
void setState(Entry &e, eventlog::LinkState state, const QString &detail, int attempt = 0, bool logged = true)
{
    e.state = state;
    e.stateText = eventlog::linkStateText(state, detail, attempt);
    if (isChosen(e))
        ShowLinkState(state, detail, attempt);
    else if (logged)
        LogEvent(placeOf(e).name + QStringLiteral(": ") + e.stateText);
}

void saveLine()
{
    QList<SensorPlace> places;
    for (auto &e : line().entries)
        places << placeOf(*e);
    QString why;
    if (!saveFileChecked(LineFile(), writeLineFile(places), &why))
        MessagePopup(QStringLiteral("ATTENTION!"),
                     QStringLiteral("The line could not be saved:\n%1\n\n%2").arg(LineFile(), why));
}

// ------------------------------------------------------------ the table

QString rateText(const Entry &e)
{
    if (!e.sensor->measuring().running())
        return QStringLiteral("-");
    // The window's edges can hold part of a reply's time: never above all.
    return QStringLiteral("%1/s %2 %").arg(e.rate, 0, 'f', 1).arg(qRound(std::min(e.share, 1.0) * 100));
}

QString cellText(Entry &e, int column)
{
    const Sensor &s = *e.sensor;
    const bool values = e.hasFrame;
    switch (column) {
    case ColSensor: return placeOf(e).name;
    case ColLink:
        if (isChosen(e))
            return LinkStateShown();
        return e.opening ? QStringLiteral("Connecting: %1").arg(placeOf(e).where()) : e.stateText;
    case ColRate: return rateText(e);
    case ColCNo: return values ? QString::number(s.dataCOL) : QString();
    case ColRowName: return values ? RowNameOnPanel(s.dataCOL) : QString();
    case ColGroup: return values ? QString::number(s.dataGroup) : QString();
    case ColR: return values ? QString::number(s.dataR) : QString();
    case ColG: return values ? QString::number(s.dataG) : QString();
    case ColB: return values ? QString::number(s.dataB) : QString();
    case ColTemp: return values ? QString::number(s.dataTemp) : QString();
    case ColNotSent: {
        if (isChosen(e))
            return QString::number(UnsentChangeCount());
        return QString::number(e.sensor->confirmed.differing(imageOf(*e.sensor)).size());
    }
    case ColPatch:
        if (!values || s.dataCOL >= kIndicatorColours)
            return QStringLiteral("none");
        return QStringLiteral("#%1").arg(s.sicolarr[s.dataCOL] & 0xFFFFFF, 6, 16, QLatin1Char('0')).toUpper();
    default: return {};
    }
}

void setCell(QTableWidget *t, int row, int column, const QString &text)
{
    QTableWidgetItem *item = t->item(row, column);
    if (!item) {
        item = new QTableWidgetItem;
        item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable);
        if (column >= ColCNo && column != ColRowName)
            item->setTextAlignment(Qt::AlignCenter);
        t->setItem(row, column, item);
    }
    const bool patch = column == ColPatch;
    const QString shown = patch ? QString() : text;
    if (item->text() != shown) {
        item->setText(shown);
        if (column == ColLink)
            item->setToolTip(text);
    }
    // What a screen reader reads: the header and the value.
    const QString name = QStringLiteral("%1: %2").arg(QString::fromLatin1(kHeaders[column]), text);
    if (item->data(Qt::AccessibleTextRole).toString() != name)
        item->setData(Qt::AccessibleTextRole, name);
    if (patch) {
        const QColor colour = text.startsWith(QLatin1Char('#')) ? QColor(text) : QColor();
        if (item->data(Qt::UserRole).value<QColor>() != colour)
            item->setData(Qt::UserRole, colour);
    }
}

// The widest text a column shows: its header, or what its values can be. A
// state longer than its column is cut, whole in its tip.
void fitColumns(QTableWidget *t)
{
    const QFontMetrics fm = t->fontMetrics();
    QString longestName = QStringLiteral("MMMMM");
    for (auto &e : line().entries)
        if (fm.horizontalAdvance(placeOf(*e).name) > fm.horizontalAdvance(longestName))
            longestName = placeOf(*e).name.left(24);
    const QString widest[ColCount] = {longestName,
                                      QString(11, QLatin1Char('M')),
                                      QStringLiteral("99.9/s 100 %"),
                                      QStringLiteral("255"),
                                      QString(7, QLatin1Char('M')),
                                      QStringLiteral("255"),
                                      QStringLiteral("65535"),
                                      QStringLiteral("65535"),
                                      QStringLiteral("65535"),
                                      QStringLiteral("65535"),
                                      QStringLiteral("999"),
                                      QStringLiteral("MM")};
    QFont bold = t->font();
    bold.setBold(true);
    const QFontMetrics strong(bold);
    const int padding = fm.horizontalAdvance(QLatin1Char('M'));
    int total = 0;
    for (int c = 0; c < ColCount; ++c) {
        const int w = std::max(strong.horizontalAdvance(QString::fromLatin1(kHeaders[c])),
                               (c == ColSensor ? strong : fm).horizontalAdvance(widest[c])) +
                      padding;
        t->horizontalHeader()->resizeSection(c, w);
        total += w;
    }
    // The whole row in sight where the screen has room; the work area
    // scrolls where it has not.
    t->setMinimumWidth(total + 2 * t->frameWidth() + t->style()->pixelMetric(QStyle::PM_ScrollBarExtent) + 2);
}

void refreshRows()
{
    QTableWidget *t = line().table;
    if (!t)
        return;
    const double now = Timer();
    for (auto &e : line().entries) {
        const double elapsed = now - e->windowStart;
        if (elapsed >= kRateWindow) {
            e->rate = e->frames / elapsed;
            e->share = e->replyTime / elapsed;
            e->frames = 0;
            e->replyTime = 0;
            e->windowStart = now;
        }
    }
    if (t->rowCount() != LineSize()) {
        t->setRowCount(LineSize());
        fitColumns(t);
    }
    for (int r = 0; r < LineSize(); ++r) {
        for (int c = 0; c < ColCount; ++c)
            setCell(t, r, c, cellText(entry(r), c));
        // A sensor without its link stands out as the bar's lamp does.
        const eventlog::LinkState state = r == line().chosen ? ShownLinkState() : entry(r).state;
        const bool down =
            !entry(r).opening && (state == eventlog::LinkState::Lost || state == eventlog::LinkState::Retrying ||
                                  state == eventlog::LinkState::NoLink);
        QTableWidgetItem *link = t->item(r, ColLink);
        const QColor ink = down ? QColor(0xB0, 0x10, 0x10) : t->palette().color(QPalette::Text);
        if (link->foreground().color() != ink)
            link->setForeground(ink);
        QTableWidgetItem *name = t->item(r, ColSensor);
        QFont f = name->font();
        if (f.bold() != (r == line().chosen)) {
            f.setBold(r == line().chosen);
            name->setFont(f);
        }
    }
}

void syncDimming()
{
    if (InsideWait())
        return; // the transfer that waits undims when it is done
    const bool busy = CurrentLink().busy();
    if (busy != ButtonsDimmed())
        SetButtonsDimmed(busy ? 1 : 0);
}

void showNameOfChosen()
{
    const QString name = LineSize() > 0 ? placeOf(entry(line().chosen)).name : QString();
    if (Panel *m = GetPanel(mainpanel))
        m->setWindowTitle(name.isEmpty() ? line().title : line().title + QStringLiteral(" - ") + name);
    if (line().barName) {
        line().barName->setText(QStringLiteral("SENSOR: %1").arg(name));
        line().barName->setAccessibleName(QStringLiteral("SENSOR: %1").arg(name));
    }
}

// ------------------------------------------------------------ a sensor's life

void openAside(Entry &e);

void stopRetry(Entry &e)
{
    delete e.retry;
    e.retry = nullptr;
    e.attempts = 0;
}

void retryOnce(Entry &e)
{
    // The chosen one's own retries (the connection panel's) have it, or
    // something holds its link: the next tick comes soon enough.
    const SensorLink &l = e.sensor->link();
    // Back by other means (TRY TO CONNECT), or chosen: the connection
    // panel's retries are the chosen sensor's.
    if (!ReconnectEnabled() || isChosen(e) || (l.isOpen() && l.comecho == 1)) {
        stopRetry(e);
        return;
    }
    if (e.opening || l.busy())
        return;
    ++e.attempts;
    e.reconnecting = true;
    e.sensor->link().close();
    openAside(e);
}

void startRetry(Entry &e)
{
    if (!ReconnectEnabled() || e.retry || !e.context)
        return;
    e.attempts = 0;
    e.retry = new QTimer(e.context);
    e.retry->setInterval(kReconnectIntervalMs);
    Sensor *s = e.sensor;
    QObject::connect(e.retry, &QTimer::timeout, e.retry, [s] {
        const int i = indexOf(s);
        if (i >= 0)
            retryOnce(entry(i));
    });
    e.retry->start();
}

void markLost(Entry &e, const QString &reason)
{
    e.sensor->link().comecho = 0;
    e.sensor->link().poll = 0;
    if (e.state == eventlog::LinkState::Lost)
        return; // the loop's missing reply and the closed connection tell one loss
    setState(e, eventlog::LinkState::Lost, reason);
    if (!isChosen(e))
        startRetry(e);
    refreshRows();
}

void watch(Entry &e)
{
    Sensor *s = e.sensor;
    delete e.context;
    e.context = new QObject;
    e.windowStart = Timer();
    QObject::connect(&s->measuring(), &MeasuringLoop::frameTaken, e.context, [s] {
        const int i = indexOf(s);
        if (i < 0)
            return;
        Entry &en = entry(i);
        ++en.frames;
        en.replyTime += s->link().tdiff + kRequestPause;
        en.hasFrame = true;
    });
    // Whichever link of the line changes hands, the controls follow the
    // chosen one's: a loop of a sensor chosen before ends with it.
    QObject::connect(&s->link(), &SensorLink::busyChanged, e.context, [s](bool) {
        if (LineSize() > 1)
            QTimer::singleShot(0, &s->link(), syncDimming);
    });
    if (e.owned)
        ConnectLinkToPanels(s->link());
}

void opened(Entry &e, bool ok, const QString &why)
{
    e.opening = false;
    SensorLink &l = e.sensor->link();
    if (e.reconnecting) {
        e.reconnecting = false;
        if (!ok) {
            l.close();
            l.comecho = 0;
            setState(e, eventlog::LinkState::Retrying, why, e.attempts, false);
            refreshRows();
            return;
        }
        stopRetry(e);
        l.comecho = 1;
        const auto differing = e.sensor->confirmed.differing(imageOf(*e.sensor)).size();
        const QString version = QString::fromLatin1(l.version).trimmed();
        setState(e, eventlog::LinkState::Restored,
                 differing == 0   ? version
                 : differing == 1 ? QStringLiteral("the sensor holds 1 value other than the panel")
                                  : QStringLiteral("the sensor holds %1 values other than the panel").arg(differing));
        refreshRows();
        return;
    }
    if (ok) {
        l.comecho = 1;
        setState(e, eventlog::LinkState::Connected, QString::fromLatin1(l.version).trimmed());
        if (isChosen(e)) {
            ShowReadParameters();
            RefreshUnsentMarks();
            SetStatusText(QString::fromLatin1(l.version));
        }
    } else {
        l.comecho = 0;
        setState(e, eventlog::LinkState::NoLink, why);
    }
    refreshRows();
}

// The line check of one sensor that is not shown, without waiting: its
// automatic sending stopped, its version text, its whole configuration.
void checkLine(Entry &e)
{
    Sensor *s = e.sensor;
    auto *version =
        (e.reconnecting ? VersionRead(*s, kReconnectReplyTimeout, kWriteTimeoutMs) : VersionRead(*s)).release();
    version->setParent(e.context);
    QObject::connect(version, &Transaction::finished, e.context, [s, version](bool ok, const TransferStop &) {
        version->deleteLater();
        const int i = indexOf(s);
        if (i < 0)
            return;
        if (!ok) {
            opened(entry(i), false, QStringLiteral("no answer (TIMEOUT)"));
            return;
        }
        s->link().setStatusText(QString::fromLatin1(s->link().version));
        // A sensor that comes back is read beside what the panels hold for
        // it: its values stay, what it holds is what they are held against.
        auto kept = entry(i).reconnecting ? std::make_shared<SensorState>(*s) : nullptr;
        auto *read = ParameterRead(*s, false).release();
        read->setParent(entry(i).context);
        QObject::connect(read, &Transaction::finished, entry(i).context,
                         [s, read, kept](bool done, const TransferStop &) {
                             read->deleteLater();
                             const int j = indexOf(s);
                             if (j < 0)
                                 return;
                             if (done) {
                                 s->confirmed.confirm(imageOf(*s));
                                 if (kept) {
                                     kept->confirmed = s->confirmed;
                                     static_cast<SensorState &>(*s) = *kept;
                                 }
                             } else if (kept) {
                                 kept->confirmed = s->confirmed;
                                 static_cast<SensorState &>(*s) = *kept;
                             }
                             opened(entry(j), done, QStringLiteral("the configuration could not be read"));
                         });
        if (!read->start())
            opened(entry(i), false, QStringLiteral("the link is in use"));
    });
    if (!version->start())
        opened(e, false, QStringLiteral("the link is in use"));
}

// Opens a sensor that is not shown and starts its line check; returns at
// once, the row tells the rest.
void openAside(Entry &e)
{
    SensorLink &l = e.sensor->link();
    putPlace(l, e.place);
    e.opening = true;
    if (l.comprotocol == PROTOCOL_TCP) {
        Sensor *s = e.sensor;
        QObject::connect(
            &l, &SensorLink::tcpOpened, e.context,
            [s](bool ok) {
                const int i = indexOf(s);
                if (i < 0)
                    return;
                if (ok)
                    checkLine(entry(i));
                else
                    opened(entry(i), false, s->link().openFailure());
            },
            Qt::SingleShotConnection);
        l.startTCP(e.reconnecting ? kReconnectConnectTimeoutMs : kConnectTimeoutMs);
        return;
    }
    l.initRS232();
    if (l.ret >= 0)
        checkLine(e);
    else
        opened(e, false, l.openFailure());
}

Entry &addEntry(const SensorPlace &place)
{
    auto e = std::make_unique<Entry>();
    e->owned = std::make_unique<Sensor>();
    e->sensor = e->owned.get();
    e->place = place;
    Entry &ref = *e;
    line().entries.push_back(std::move(e));
    watch(ref);
    return ref;
}

// The chosen sensor as the program's one is connected at start: through
// the connection panel, its line check shown on the panels.
void connectChosen(const SensorPlace &place)
{
    putPlace(CurrentLink(), place);
    ShowLinkSettingsOnPanel();
    if (LinkUse use{false})
        TryToConnect();
    Entry &e = entry(line().chosen);
    e.state = ShownLinkState();
    e.stateText = LinkStateShown();
}

bool placeFromText(const QString &text, SensorPlace *place, QString *why)
{
    const QString t = text.trimmed();
    // A device is a path; everything else is HOST:PORT.
    const PlaceParse p =
        t.startsWith(QLatin1Char('/')) || !t.contains(QLatin1Char(':')) ? parseSerialPlace(t, true) : parseTcpPlace(t);
    *place = p.place;
    *why = p.reason;
    return p.ok();
}

// ------------------------------------------------------------ the panel

class ChooseOnEnter : public QObject
{
  public:
    using QObject::QObject;
    bool eventFilter(QObject *o, QEvent *ev) override
    {
        if (ev->type() == QEvent::KeyPress) {
            const int key = static_cast<QKeyEvent *>(ev)->key();
            if (key == Qt::Key_Return || key == Qt::Key_Enter) {
                ChooseLineSensor(static_cast<QTableWidget *>(o)->currentRow());
                return true;
            }
        }
        return QObject::eventFilter(o, ev);
    }
};

// The matched row's colour fills its cell, inside the highlight of the
// chosen row too.
class PatchDelegate : public QStyledItemDelegate
{
  public:
    using QStyledItemDelegate::QStyledItemDelegate;
    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override
    {
        QStyleOptionViewItem o = option;
        initStyleOption(&o, index);
        o.text.clear();
        QStyle *style = o.widget ? o.widget->style() : QApplication::style();
        style->drawPrimitive(QStyle::PE_PanelItemViewItem, &o, painter, o.widget);
        const QColor colour = index.data(Qt::UserRole).value<QColor>();
        if (!colour.isValid())
            return;
        const int inset = std::max(2, o.rect.height() / 6);
        const QRect patch = o.rect.adjusted(inset, inset, -inset, -inset);
        painter->fillRect(patch, colour);
        painter->setPen(QColor(0x40, 0x40, 0x40));
        painter->drawRect(patch.adjusted(0, 0, -1, -1));
    }
    QWidget *createEditor(QWidget *, const QStyleOptionViewItem &, const QModelIndex &) const override
    {
        return nullptr;
    }
};

class LinePanelHidden : public QObject
{
  public:
    using QObject::QObject;
    bool eventFilter(QObject *o, QEvent *ev) override
    {
        if (ev->type() == QEvent::Hide)
            QTimer::singleShot(0, this, [] {
                if (!PanelVisible(LinePanel()))
                    CloseLargerView(GetPanel(mainpanel), "line", [] {});
            });
        return QObject::eventFilter(o, ev);
    }
};

int CBF_LINEP(int, int, void *, int, int)
{
    return 0;
}

QPushButton *button(QWidget *parent, const char *name, const QString &text)
{
    auto *b = new QPushButton(text, parent);
    b->setObjectName(QString::fromLatin1(name));
    b->setAccessibleName(text);
    return b;
}

Panel *buildLinePanel(int handle)
{
    auto *p = new Panel(handle, CBF_LINEP);
    p->setObjectName(QStringLiteral("LinePanel"));
    auto *v = new QVBoxLayout(p);
    auto *title = new QLabel(QStringLiteral("LINE"), p);
    QFont f = title->font();
    f.setBold(true);
    title->setFont(f);
    v->addWidget(title);

    auto *table = new QTableWidget(0, ColCount, p);
    table->setObjectName(QStringLiteral("GridLine"));
    table->setAccessibleName(QStringLiteral("LINE"));
    QStringList headers;
    for (const char *h : kHeaders)
        headers << QString::fromLatin1(h);
    table->setHorizontalHeaderLabels(headers);
    table->setSelectionBehavior(QAbstractItemView::SelectRows);
    table->setSelectionMode(QAbstractItemView::SingleSelection);
    table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    // Shown, never edited: text cells and the row's colour.
    table->setProperty("columnKinds", QStringLiteral("text text text text text text text text text text text colour"));
    table->verticalHeader()->setVisible(false);
    // One line a sensor: a long state is cut at its end, whole in the tip.
    table->setWordWrap(false);
    table->setTextElideMode(Qt::ElideRight);
    // Widths and heights from the widest value each column can show, not
    // measured again at each new value: that would lay the table out anew
    // several times a second for every sensor.
    table->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    table->verticalHeader()->setDefaultSectionSize(table->fontMetrics().height() + 8);
    table->horizontalHeader()->setSectionResizeMode(QHeaderView::Interactive);
    fitColumns(table);
    // Four rows at least; the table takes what room the work area has.
    table->setMinimumHeight(table->horizontalHeader()->sizeHint().height() +
                            4 * table->verticalHeader()->defaultSectionSize() + 2 * table->frameWidth());
    table->installEventFilter(new ChooseOnEnter(table));
    table->setItemDelegateForColumn(ColPatch, new PatchDelegate(table));
    QObject::connect(table, &QTableWidget::cellClicked, table, [](int row, int) { ChooseLineSensor(row); });
    auto *runs = new QHBoxLayout;
    QPushButton *goAll = button(p, "ButtonGoAll", QStringLiteral("GO ALL"));
    QPushButton *stopAll = button(p, "ButtonStopAll", QStringLiteral("STOP ALL"));
    QObject::connect(goAll, &QPushButton::clicked, goAll, GoAll);
    QObject::connect(stopAll, &QPushButton::clicked, stopAll, StopAll);
    runs->addWidget(goAll);
    runs->addWidget(stopAll);
    runs->addStretch(1);
    v->addLayout(runs);

    auto *changes = new QHBoxLayout;
    auto *placeLabel = new QLabel(QStringLiteral("PLACE"), p);
    auto *place = new QLineEdit(p);
    place->setObjectName(QStringLiteral("StringLinePlace"));
    place->setPlaceholderText(QStringLiteral("HOST:PORT=NAME or DEVICE=NAME"));
    place->setMaxLength(300);
    placeLabel->setBuddy(place);
    QPushButton *add = button(p, "ButtonAddSensor", QStringLiteral("ADD SENSOR"));
    QPushButton *remove = button(p, "ButtonRemoveSensor", QStringLiteral("REMOVE SENSOR"));
    QObject::connect(add, &QPushButton::clicked, add, [place] {
        if (AddLineSensor(place->text()))
            place->clear();
    });
    QObject::connect(place, &QLineEdit::returnPressed, add, &QPushButton::click);
    QObject::connect(remove, &QPushButton::clicked, remove, [table] {
        const int row = table->currentRow();
        RemoveLineSensor(row >= 0 ? row : ChosenLineSensor());
    });
    changes->addWidget(placeLabel);
    changes->addWidget(place, 1);
    changes->addWidget(add);
    changes->addWidget(remove);
    v->addLayout(changes);
    // The buttons above the table stay in sight when the work area has
    // to scroll (at 200 %).
    v->addWidget(table, 1);

    line().table = table;
    line().place = place;
    return p;
}

} // namespace

QString LineFile()
{
    if (!line().lineFile.isEmpty())
        return line().lineFile;
    return QDir(QStandardPaths::writableLocation(QStandardPaths::AppConfigLocation))
        .filePath(QString::fromLatin1(kLineFileName));
}

void UseLineFile(const QString &path)
{
    line().lineFile = path;
}

void CreateLinePanel()
{
    LineState &s = line();
    // The program's own sensor is the first; a line of an earlier start of
    // the panels (the tests) is gone with them.
    s.entries.clear();
    s.own = &CurrentSensor();
    CloseLine();
    changejournal::setSensorNames([](const Sensor &sensor) {
        for (auto &e : line().entries)
            if (e->sensor == &sensor)
                return placeOf(*e).name;
        return QString();
    });

    RegisterPanelBuilder(RES_LINEP, buildLinePanel);
    s.panel = LoadPanel(mainpanel, RES_LINEP);
    if (s.panel < 0)
        return;
    SetPanelPos(s.panel, 119, 8);
    Ui::MainPanel &m = mainUi();
    auto *nav = new QPushButton(QStringLiteral("LINE"), m.ButtonTableAttr->parentWidget());
    nav->setObjectName(QStringLiteral("ButtonLine"));
    nav->setAccessibleName(QStringLiteral("LINE"));
    nav->setSizePolicy(m.ButtonTableAttr->sizePolicy());
    nav->setMinimumSize(m.ButtonTableAttr->minimumSize());
    nav->setFont(m.ButtonTableAttr->font());
    m.NavigationLayout->insertWidget(m.NavigationLayout->indexOf(m.ButtonTableAttr) + 1, nav);
    SetButtonColor(nav, kNavButtonColor);
    const int panel = s.panel;
    QObject::connect(nav, &QPushButton::clicked, nav, [panel] {
        // The window grows for the table, as for the other larger views,
        // and goes back when another panel takes the work area.
        ShowLargerView(GetPanel(mainpanel), "line", [panel] {
            ShowWorkAreaPanel(panel);
            refreshRows();
        });
    });
    GetPanel(s.panel)->installEventFilter(new LinePanelHidden(GetPanel(s.panel)));
    AddWorkAreaPanel(s.panel, nav);
    OnOtherSensorTimeout([](Sensor &sensor) {
        const int i = indexOf(&sensor);
        if (i >= 0)
            markLost(entry(i), QStringLiteral("no answer (TIMEOUT)"));
    });

    s.title = GetPanel(mainpanel)->windowTitle();
    if (QWidget *bar = LinkBar(); bar && bar->layout()) {
        auto *name = new QLabel(bar);
        name->setObjectName(QStringLiteral("LineSensorName"));
        if (auto *box = qobject_cast<QBoxLayout *>(bar->layout()))
            box->insertWidget(0, name);
        else
            bar->layout()->addWidget(name);
        s.barName = name;
    }
    auto *timer = new QTimer(GetPanel(s.panel));
    timer->setInterval(kRowRefreshMs);
    QObject::connect(timer, &QTimer::timeout, timer, [] {
        // Nothing to count while the panel is hidden; the rows are made
        // fresh when it is shown.
        if (PanelVisible(LinePanel()))
            refreshRows();
    });
    timer->start();
    s.refresh = timer;
    showNameOfChosen();
    refreshRows();
}

int LinePanel()
{
    return line().panel;
}

bool OpenLineAtStart(const QList<SensorPlace> &given)
{
    QList<SensorPlace> places = given;
    if (places.isEmpty()) {
        QFile f;
        QString why;
        if (!QFile::exists(LineFile()))
            return false;
        if (!openInputFile(f, LineFile(), &why)) {
            MessagePopup(QStringLiteral("ATTENTION!"),
                         QStringLiteral("The line file could not be read:\n%1\n\n%2\n\n"
                                        "The program's one sensor starts from the connection settings.")
                             .arg(LineFile(), why));
            return false;
        }
        const QByteArray bytes = f.read(kLineFileReadMax + 1);
        bool damaged = false;
        places = readLineFile(bytes.left(kLineFileReadMax), &damaged);
        if (damaged || bytes.size() > kLineFileReadMax)
            MessagePopup(QStringLiteral("ATTENTION!"), QStringLiteral("The line file is damaged:\n%1\n\n"
                                                                      "Only the sensors that could be read are opened.")
                                                           .arg(LineFile()));
        if (places.isEmpty())
            return false;
    }
    Entry &first = entry(0);
    first.fromSettings = false;
    first.place = places.front();
    // The others first, so that they connect while the chosen one's
    // connection and line check wait.
    for (qsizetype i = 1; i < places.size(); ++i)
        openAside(addEntry(places[i]));
    refreshRows();
    connectChosen(places.front());
    showNameOfChosen();
    refreshRows();
    return true;
}

bool LineOpening()
{
    return std::any_of(line().entries.begin(), line().entries.end(), [](const auto &e) { return e->opening; });
}

int LineSize()
{
    return static_cast<int>(line().entries.size());
}

Sensor &LineSensor(int index)
{
    return *entry(index).sensor;
}

QString LineSensorName(int index)
{
    return placeOf(entry(index)).name;
}

int ChosenLineSensor()
{
    return line().chosen;
}

QString LineCellText(int row, int column)
{
    refreshRows();
    const QTableWidgetItem *item = line().table ? line().table->item(row, column) : nullptr;
    if (!item)
        return {};
    // The patch shows its colour; its text is what it tells a screen reader.
    return column == ColPatch ? cellText(entry(row), column) : item->text();
}

bool ChooseLineSensor(int index)
{
    LineState &s = line();
    if (index < 0 || index >= LineSize())
        return false;
    if (index == s.chosen)
        return true;
    // A transfer of the chosen sensor waits further up: its panels are the
    // ones it reads and writes until it is done. Its measuring loop (GO or
    // a timed recording) and a triggered recording go on by themselves with
    // their own sensor's state.
    if (InsideWait() || (CurrentLink().busy() && !CurrentSensor().measuring().running() &&
                         !TriggeredRecordingRunning(CurrentSensor()))) {
        ShowLinkBusy(QStringLiteral("choosing another sensor"));
        return false;
    }
    Entry &from = entry(s.chosen);
    // What the panels hold stays with the sensor they held it for.
    GetPanelValues();
    from.state = ShownLinkState();
    from.stateText = LinkStateShown();
    // The connection panel's retries are for the chosen sensor's place:
    // one that was lost goes on being retried as a row of the line.
    const bool wasRetried = Reconnecting();
    NoteLinkTakenOver();

    Entry &to = entry(index);
    s.chosen = index;
    SetCurrentSensor(to.sensor);
    Panels().showSensor(&to.sensor->link());
    ShowRecorderOf(*to.sensor);
    if (from.sensor->link().comecho != 1 &&
        (wasRetried || from.state == eventlog::LinkState::Lost || from.state == eventlog::LinkState::Retrying))
        startRetry(from);
    if (to.retry) {
        // Its retries go on as the connection panel's, which the bar
        // shows and STOP or TRY TO CONNECT end.
        stopRetry(to);
        NoteLinkUp();
        NoteLinkLost();
    } else if (to.sensor->link().comecho == 1 && to.sensor->link().isOpen()) {
        NoteLinkUp();
    }
    ShowReadParameters();
    RefreshUnsentMarks();
    ShowLinkSettingsOnPanel();
    RestoreLinkState(to.state, to.stateText.isEmpty() ? eventlog::linkStateText(to.state) : to.stateText);
    SetStatusText(to.sensor->link().comecho == 1 ? QString::fromLatin1(to.sensor->link().version) : to.stateText);
    InitGraphs();
    if (to.hasFrame)
        SetPanelData();
    if (!InsideWait())
        SetButtonsDimmed(to.sensor->link().busy() ? 1 : 0);
    showNameOfChosen();
    if (s.table && s.table->currentRow() != index)
        s.table->selectRow(index);
    refreshRows();
    return true;
}

void GoAll()
{
    for (int i = 0; i < LineSize(); ++i) {
        Entry &e = entry(i);
        Sensor &sensor = *e.sensor;
        if (!sensor.link().isOpen() || sensor.link().comecho != 1 || sensor.measuring().running())
            continue;
        e.frames = 0;
        e.replyTime = 0;
        e.windowStart = Timer();
        if (isChosen(e)) {
            // As the operator's GO: the same callback, the same checks.
            mainUi().ButtonGo->click();
            continue;
        }
        StartMeasuringLoop(sensor, {});
    }
    refreshRows();
}

void StopAll()
{
    for (auto &e : line().entries)
        e->sensor->link().poll = 0;
    refreshRows();
}

bool AddLineSensor(const QString &text)
{
    SensorPlace place;
    QString why;
    if (!placeFromText(text, &place, &why)) {
        ShowNote(QStringLiteral("ADD SENSOR: %1").arg(why));
        return false;
    }
    for (auto &e : line().entries)
        if (placeOf(*e).name == place.name) {
            ShowNote(QStringLiteral("ADD SENSOR: a sensor goes by the name \"%1\" already").arg(place.name));
            return false;
        }
    if (LineSize() >= kLineSensorsMax) {
        ShowNote(QStringLiteral("ADD SENSOR: a line holds at most %1 sensors").arg(kLineSensorsMax));
        return false;
    }
    // The program's own sensor keeps the place it has now.
    entry(0).place = placeOf(entry(0));
    entry(0).fromSettings = false;
    openAside(addEntry(place));
    saveLine();
    refreshRows();
    return true;
}

bool RemoveLineSensor(int index)
{
    LineState &s = line();
    if (index < 0 || index >= LineSize() || LineSize() < 2)
        return false;
    if (InsideWait()) {
        ShowLinkBusy(QStringLiteral("removing a sensor"));
        return false;
    }
    if (index == s.chosen && !ChooseLineSensor(index == 0 ? 1 : 0))
        return false;
    const int chosen = s.chosen;
    std::unique_ptr<Entry> gone = std::move(s.entries[static_cast<size_t>(index)]);
    s.entries.erase(s.entries.begin() + index);
    s.chosen = chosen > index ? chosen - 1 : chosen;
    LogEvent(QStringLiteral("%1: removed from the line").arg(placeOf(*gone).name));
    delete gone->context;
    gone->context = nullptr;
    SensorLink &l = gone->sensor->link();
    l.poll = 0;
    l.close();
    // Whatever its loop or transaction queued runs against a sensor still
    // there; it goes once the event loop had its turn.
    if (gone->owned) {
        std::shared_ptr<Sensor> keep(gone->owned.release());
        QTimer::singleShot(0, GetPanel(mainpanel), [keep] {});
    }
    saveLine();
    if (s.table)
        s.table->setRowCount(LineSize());
    refreshRows();
    showNameOfChosen();
    return true;
}

void NoteLineLinkLost(SensorLink &link, const QString &reason)
{
    const int i = indexOfLink(&link);
    if (i >= 0)
        markLost(entry(i), reason);
}

void CloseLine()
{
    LineState &s = line();
    for (auto &e : s.entries) {
        delete e->context;
        e->context = nullptr;
        e->sensor->link().poll = 0;
        if (e->owned)
            e->sensor->link().close();
    }
    // The program's own sensor is made current again, the line's only
    // one: the others go now.
    s.entries.clear();
    s.chosen = 0;
    if (!s.own)
        return;
    SetCurrentSensor(s.own);
    Panels().showSensor(&s.own->link());
    auto first = std::make_unique<Entry>();
    first->sensor = s.own;
    first->fromSettings = true;
    s.entries.push_back(std::move(first));
    watch(*s.entries.front());
    showNameOfChosen();
    if (s.table)
        s.table->setRowCount(1);
}
