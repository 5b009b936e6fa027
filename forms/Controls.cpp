/*
 * Creates Qt controls at fixed pixel positions for forms laid out from stored coordinates. Each
 * control gets an object name so it can be found by name later. TabOrder walks the focus chain to
 * list a form's tabbable controls. TDialogForm is a modal dialog that ignores Escape, sizes itself
 * to the box around its child widgets and closes through CloseForm.
 */
#include "forms/Controls.h"

#include "forms/Seam.h"

#include <QFrame>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

namespace forms {

QLabel *MakeLabel(QWidget *parent, const char *name, const QString &caption, int left, int top)
{
    auto *l = new QLabel(caption, parent);
    l->setObjectName(QString::fromLatin1(name));
    l->setTextFormat(Qt::PlainText);
    l->move(left, top);
    // adjustSize fits the label to its caption and keeps the position set by move.
    l->adjustSize();
    return l;
}

void SetCaption(QLabel *label, const QString &caption)
{
    label->setText(caption);
    // The label keeps its top-left corner and only its size follows the new caption.
    label->adjustSize();
    // A caption grown over its neighbours stays readable on top of them.
    label->setAutoFillBackground(true);
    label->raise();
}

QLineEdit *MakeEdit(QWidget *parent, const char *name, const QString &text, int left, int top, int width, int height)
{
    auto *e = new QLineEdit(text, parent);
    e->setObjectName(QString::fromLatin1(name));
    e->setGeometry(left, top, width, height);
    return e;
}

QPushButton *MakeButton(QWidget *parent, const char *name, const QString &caption, int left, int top, int width,
                        int height)
{
    auto *b = new QPushButton(caption, parent);
    b->setObjectName(QString::fromLatin1(name));
    // Neither auto-default nor default, so pressing Enter in the dialog never clicks this button.
    b->setAutoDefault(false);
    b->setDefault(false);
    b->setGeometry(left, top, width, height);
    return b;
}

QFrame *MakePanel(QWidget *parent, const char *name, int left, int top, int width, int height)
{
    auto *p = new QFrame(parent);
    p->setObjectName(QString::fromLatin1(name));
    p->setFrameShape(QFrame::Panel);
    p->setFrameShadow(QFrame::Raised);
    p->setLineWidth(1);
    p->setGeometry(left, top, width, height);
    return p;
}

QGroupBox *MakeGroupBox(QWidget *parent, const char *name, const QString &caption, int left, int top, int width,
                        int height)
{
    auto *g = new QGroupBox(caption, parent);
    g->setObjectName(QString::fromLatin1(name));
    g->setGeometry(left, top, width, height);
    return g;
}

QList<QWidget *> TabOrder(QWidget *form)
{
    QList<QWidget *> out;
    for (QWidget *w = form->nextInFocusChain(); w && w != form; w = w->nextInFocusChain()) {
        // The focus chain is circular. Meeting a widget a second time means the walk has gone
        // round without returning to the form, and breaking here prevents an endless loop.
        if (out.contains(w))
            break;
        // Only widgets that take Tab focus and lie inside this form are listed; every other widget
        // in the chain is skipped.
        if ((w->focusPolicy() & Qt::TabFocus) && form->isAncestorOf(w))
            out << w;
    }
    return out;
}

TDialogForm::TDialogForm(QWidget *owner)
    : QDialog(owner, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint)
{
    setModal(true);
    setAutoFillBackground(true);
}

void TDialogForm::Close()
{
    CloseForm(this);
}

void TDialogForm::keyPressEvent(QKeyEvent *e)
{
    // Escape is accepted here, so QDialog's handler never sees it and never rejects the dialog.
    if (e->key() == Qt::Key_Escape) {
        e->accept();
        return;
    }
    QDialog::keyPressEvent(e);
}

void TDialogForm::SizeToContents()
{
    QRect box;
    for (QObject *o : children())
        if (auto *w = qobject_cast<QWidget *>(o); w && !w->isWindow())
            box |= w->geometry();
    // right() + 1 and bottom() + 1 measure from the form's origin to the far edge. A child at (8,
    // 8) sized 100 x 20 gives 108 x 28, and a form with no child widgets becomes 0 x 0.
    setFixedSize(box.right() + 1, box.bottom() + 1);
}

} // namespace forms
