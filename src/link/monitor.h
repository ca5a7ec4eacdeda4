// The link monitor: a window that lists the latest frames sent to and
// received from the sensor, with the time-outs between them. It watches
// the link only while it is open; its lines reach the screen in batches,
// so a measuring loop does not wait for a redraw per frame.
#pragma once

#include "core/link.h"
#include "core/monitor_logic.h"

#include <QStringList>
#include <QTimer>
#include <QWidget>

class QLabel;
class QPlainTextEdit;
class QPushButton;

class LinkMonitor : public QWidget {
    Q_OBJECT
public:
    // Often enough to look live, seldom enough that a measuring loop at
    // full rate pays for one redraw per batch of some twenty frames rather
    // than one per frame.
    static constexpr int kBatchMs = 250;

    explicit LinkMonitor(QWidget *parent = nullptr);
    ~LinkMonitor() override;

    // Puts the lines taken since the last batch on screen now.
    void flush();
    // What the window shows: the column titles and the lines, one a line.
    QString text() const;
    // While paused no line is taken; resuming takes the next frames again.
    void setPaused(bool on);
    bool paused() const { return paused_; }
    void clear();
    // Asks for a file and writes what the window shows into it, checked to
    // the last byte; says why when it could not. True when written.
    bool save();

    QPlainTextEdit *lines() const { return view_; }
    QPushButton *pauseButton() const { return pause_; }
    QPushButton *saveButton() const { return save_; }
    QPushButton *clearButton() const { return clear_; }
    QPushButton *closeButton() const { return close_; }

protected:
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    void take(const LinkFrameEvent &event);
    void watch(bool on);
    void showCount();

    QLabel *header_;
    QPlainTextEdit *view_;
    QLabel *count_;
    QPushButton *pause_, *save_, *clear_, *close_;
    QTimer batch_;
    QStringList pending_;
    monitor::LineMaker maker_;
    int shown_ = 0;
    bool paused_ = false;
};

// Opens the link monitor (made the first time) and brings it to the front.
void OpenLinkMonitor();
// The link monitor; null until it was first opened.
LinkMonitor *linkMonitor();
