/*
 * Holds a file dialog's settings in public fields and passes them to the seam as a
 * FileDialogRequest. On success it copies the user's choice back into those fields.
 */
#include "forms/FileDialog.h"

#include "forms/Seam.h"

namespace forms {

TFileDialog::TFileDialog(Kind kind, QObject *parent) : QObject(parent), kind_(kind) {}

QStringList TFileDialog::NameFilters() const
{
    return NameFilters(Filter);
}

QStringList TFileDialog::NameFilters(const QString &filter)
{
    QStringList out;
    if (filter.isEmpty())
        return out;
    const QStringList parts = filter.split(QLatin1Char('|'));
    // The filter alternates captions and patterns, so "Bitmaps|*.bmp;*.dib" becomes "Bitmaps
    // (*.bmp *.dib)". A caption with no pattern after it gets empty parentheses.
    for (qsizetype k = 0; k < parts.size(); k += 2) {
        const QString pattern = k + 1 < parts.size() ? parts[k + 1] : QString();
        QString patterns = pattern;
        patterns.replace(QLatin1Char(';'), QLatin1Char(' '));
        out << QStringLiteral("%1 (%2)").arg(parts[k], patterns.trimmed());
    }
    return out;
}

bool TFileDialog::Execute()
{
    FileDialogRequest r;
    r.kind = kind_ == Save     ? FileDialogRequest::Save
             : kind_ == Folder ? FileDialogRequest::Folder
                               : FileDialogRequest::Open;
    // Several files can be chosen only in an open dialog.
    r.multiple = Multiple && kind_ == Open;
    r.title = Title;
    r.nameFilters = NameFilters();
    r.filterIndex = FilterIndex;
    r.fileName = FileName;
    if (!seam().ExecuteFileDialog(r))
        return false;
    // When the seam returns no list, FileNames holds just fileName. FileName is then the first
    // entry of that list.
    FileNames = r.fileNames.isEmpty() ? QStringList{r.fileName} : r.fileNames;
    FileName = FileNames.constFirst();
    FilterIndex = r.filterIndex;
    return true;
}

} // namespace forms
