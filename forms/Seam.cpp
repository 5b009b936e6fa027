/*
 * Provides the default dialog seam and the free functions that send every message box, modal form
 * and file dialog through whichever seam is current. A process-wide pointer selects that seam, and
 * the built-in default is used while the pointer is null. setSeam swaps it, so a replacement takes
 * every later call. The default boxes are parented to the active window, run modally and return
 * the library's modal result codes.
 */
#include "forms/Seam.h"

#include "forms/Paths.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDialog>
#include <QFileDialog>
#include <QMessageBox>
#include <QPushButton>

#include <stdexcept>

namespace forms {

namespace {

Seam defaultSeam;
// Null until setSeam is called; only the pointer is stored, so the caller keeps the object and
// must keep it alive while it is current.
Seam *current = nullptr;
QString appTitle = QStringLiteral("TELVANE");

QWidget *activeParent()
{
    return QApplication::activeWindow();
}

} // namespace

Seam::~Seam() = default;

int Seam::MessageDlg(const QString &text, const QString &caption, Buttons buttons)
{
    QMessageBox box(activeParent());
    box.setWindowTitle(caption);
    box.setText(text);
    if (buttons == Buttons::YesNo) {
        box.setIcon(QMessageBox::Question);
        // Japanese yes and no labels with Y and N accelerators. Yes is the default and Escape
        // chooses No, so any close other than clicking Yes returns mrNo.
        QPushButton *yes = box.addButton(QStringLiteral("はい(&Y)"), QMessageBox::YesRole);
        QPushButton *no = box.addButton(QStringLiteral("いいえ(&N)"), QMessageBox::NoRole);
        box.setDefaultButton(yes);
        box.setEscapeButton(no);
        box.exec();
        return box.clickedButton() == yes ? mrYes : mrNo;
    }
    box.setIcon(QMessageBox::NoIcon);
    box.addButton(QStringLiteral("OK"), QMessageBox::AcceptRole);
    box.exec();
    return mrOk;
}

void Seam::ShowMessage(const QString &text)
{
    QMessageBox box(activeParent());
    box.setWindowTitle(ApplicationTitle());
    box.setText(text);
    box.addButton(QStringLiteral("OK"), QMessageBox::AcceptRole);
    box.exec();
}

int Seam::ShowModal(QDialog *form)
{
    if (!form)
        return mrNone;
    // Resetting the result before exec means a code left by an earlier run is not returned; the
    // form sets its own code while it runs, for example through CloseForm.
    form->setResult(mrNone);
    form->exec();
    return form->result();
}

void Seam::ShowException(const QString &title, const QString &text)
{
    QMessageBox box(activeParent());
    box.setWindowTitle(title);
    box.setIcon(QMessageBox::Critical);
    box.setText(text);
    box.addButton(QStringLiteral("OK"), QMessageBox::AcceptRole);
    box.exec();
}

bool Seam::ExecuteFileDialog(FileDialogRequest &request)
{
    QFileDialog dlg(activeParent(), request.title);
    dlg.setAcceptMode(request.kind == FileDialogRequest::Save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
    dlg.setFileMode(request.kind == FileDialogRequest::Save     ? QFileDialog::AnyFile
                    : request.kind == FileDialogRequest::Folder ? QFileDialog::Directory
                    : request.multiple                          ? QFileDialog::ExistingFiles
                                                                : QFileDialog::ExistingFile);
    // A folder dialog gets no name filters; filterIndex is 1-based and is ignored when it is out
    // of range.
    if (request.kind != FileDialogRequest::Folder)
        dlg.setNameFilters(request.nameFilters);
    if (request.filterIndex >= 1 && request.filterIndex <= request.nameFilters.size())
        dlg.selectNameFilter(request.nameFilters.at(request.filterIndex - 1));
    if (!request.fileName.isEmpty())
        dlg.selectFile(request.fileName);
    // Cancelling, or accepting with nothing selected, returns false and leaves the request
    // untouched.
    if (dlg.exec() != QDialog::Accepted || dlg.selectedFiles().isEmpty())
        return false;
    // The chosen name as the bytes it is on the disk.
    request.fileName = PathFromDialog(dlg.selectedFiles().constFirst());
    // fileName takes the first selection and fileNames takes all of them, each mapped back to its
    // on-disk bytes by PathFromDialog.
    request.fileNames.clear();
    for (const QString &chosen : dlg.selectedFiles())
        request.fileNames << PathFromDialog(chosen);
    // The index is found by matching the chosen filter's text; a filter that is not in the list
    // keeps the old index.
    const qsizetype idx = request.nameFilters.indexOf(dlg.selectedNameFilter());
    if (idx >= 0)
        request.filterIndex = int(idx) + 1;
    return true;
}

Seam &seam()
{
    return current ? *current : defaultSeam;
}

void setSeam(Seam *s)
{
    current = s;
}

QString ApplicationTitle()
{
    return appTitle;
}

void SetApplicationTitle(const QString &title)
{
    appTitle = title;
}

int MessageDlgYesNo(const QString &text, const QString &caption)
{
    return seam().MessageDlg(text, caption, Buttons::YesNo);
}

void ShowMessage(const QString &text)
{
    seam().ShowMessage(text);
}

int ShowModal(QDialog *form)
{
    return seam().ShowModal(form);
}

void ShowException(const std::exception &e)
{
    // The box itself must not let anything escape into the event loop.
    try {
        // Anything thrown while the box is shown is swallowed, so a failing seam reports nothing.
        seam().ShowException(ApplicationTitle(), QString::fromUtf8(e.what()));
    } catch (...) {
    }
}

void CloseForm(QDialog *form)
{
    // Ends the form's modal loop with mrCancel; a null form is ignored.
    if (form)
        form->done(mrCancel);
}

} // namespace forms
