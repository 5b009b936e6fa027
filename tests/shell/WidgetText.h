// The text a control shows: a label's or button's caption, an edit's text,
// a group box's title.
#pragma once

#include <QGroupBox>
#include "tests/support/QtPrinting.h"
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

inline QString textOf(QWidget *w)
{
    if (auto *l = qobject_cast<QLabel *>(w))
        return l->text();
    if (auto *e = qobject_cast<QLineEdit *>(w))
        return e->text();
    if (auto *b = qobject_cast<QPushButton *>(w))
        return b->text();
    if (auto *g = qobject_cast<QGroupBox *>(w))
        return g->title();
    return {};
}
