// Real popups, answered as the operator would: while one of these lives the
// toolkit shows its QMessageBoxes for real, and a timer finds each modal box
// when it is up, notes what it says and presses a button.
#pragma once

#include "core/link.h"
#include "ui/toolkit.h"

#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <functional>
#include <gtest/gtest.h>

class RealPopups
{
  public:
    struct Seen {
        QString title, text, defaultButton, escapeButton;
        QStringList buttons;
        bool linkBusy = false; // whether the link's token was taken while it was up
    };
    // `presses`: the button to press on each box in turn, by its text; an
    // empty text, and every box past the list, gets Return (its default).
    explicit RealPopups(QStringList presses = {}) : presses_(std::move(presses))
    {
        toolkit::script::enable(false);
        timer_.setInterval(20);
        QObject::connect(&timer_, &QTimer::timeout, [this] { poll(); });
        timer_.start();
    }
    ~RealPopups()
    {
        timer_.stop();
        toolkit::script::enable(true);
    }
    RealPopups(const RealPopups &) = delete;
    RealPopups &operator=(const RealPopups &) = delete;

    const QList<Seen> &seen() const { return seen_; }
    // The boxes whose text contains `part`.
    int count(const QString &part) const
    {
        int n = 0;
        for (const Seen &s : seen_)
            n += s.text.contains(part);
        return n;
    }

  private:
    void poll()
    {
        auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
        if (!box || box->property("answeredByTest").toBool())
            return;
        box->setProperty("answeredByTest", true);
        Seen s;
        s.title = box->windowTitle();
        s.text = box->text();
        s.defaultButton = box->defaultButton() ? box->defaultButton()->text() : QString();
        s.escapeButton = box->escapeButton() ? box->escapeButton()->text() : QString();
        for (QAbstractButton *b : box->buttons())
            s.buttons << b->text();
        s.linkBusy = CurrentLink().busy();
        const QString press = presses_.isEmpty() ? QString() : presses_.takeFirst();
        seen_ << s;
        if (press.isEmpty()) {
            QTest::keyClick(box, Qt::Key_Return);
            return;
        }
        for (QAbstractButton *b : box->buttons())
            if (b->text() == press) {
                b->click();
                return;
            }
        ADD_FAILURE() << "no button " << press.toStdString() << " on: " << s.text.toStdString();
        box->reject();
    }

    QStringList presses_;
    QList<Seen> seen_;
    QTimer timer_;
};
