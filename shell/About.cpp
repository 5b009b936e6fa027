/*
 * Builds the modal About dialog: a sunken panel holding the program's icon and the product and
 * version labels, and an OK button whose click closes the form through forms::CloseForm.
 */
#include "shell/About.h"

#include "shell/Gmc1.h"
#include "forms/forms.h"

#include <QFrame>
#include <QIcon>
#include <QLabel>
#include <QPushButton>

TAboutBox *AboutBox = nullptr;

TAboutBox::TAboutBox(QWidget *owner)
    : QDialog(owner, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint)
{
    setObjectName(QStringLiteral("AboutBox"));
    setWindowTitle(QStringLiteral("About"));
    setFont(forms::LayoutFont(QStringLiteral("MS Sans Serif"), 11));
    setModal(true);

    Panel1 = forms::MakePanel(this, "Panel1", 8, 8, 281, 161);
    Panel1->setFrameShadow(QFrame::Sunken);
    ProgramIcon = new QLabel(Panel1);
    ProgramIcon->setObjectName(QStringLiteral("ProgramIcon"));
    ProgramIcon->setGeometry(8, 8, 32, 32);
    // The pixmap is asked for at 32 × 32, the label's own size, so the icon fills it unscaled.
    ProgramIcon->setPixmap(TMainForm::ApplicationIcon().pixmap(32, 32));
    ProductName = forms::MakeLabel(Panel1, "ProductName", QStringLiteral("Lumetta"), 88, 16);
    Version = forms::MakeLabel(Panel1, "Version", QStringLiteral("Version 1.0"), 88, 40);
    OKButton = forms::MakeButton(this, "OKButton", QStringLiteral("OK"), 111, 178, 75, 25);
    connect(OKButton, &QPushButton::clicked, this, [this] { forms::CloseForm(this); });
    // All children sit at fixed coordinates, so the dialog cannot be resized.
    setFixedSize(298, 212);
}
