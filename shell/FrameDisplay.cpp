/*
 * Turns a frame window's values into a scaled picture and writes pictures to files. FrameValuesOf
 * finds the values, which are either a FITS window's data or a benchmark frame's samples read back
 * from its base picture. ApplyScale prepares a renderer from those values and hands the window's
 * Image three deferred drawing callbacks. The chosen scale and its limits are stored on a hidden
 * child object of the window, which ShownScaleOf and CurrentScale read back. SavePictureFile
 * encodes in memory first and only then replaces the target file.
 */
#include "shell/FrameDisplay.h"

#include "shell/Child1.h"
#include "shell/FitsFrame.h"
#include "core/files.h"
#include "forms/forms.h"

#include <QBuffer>
#include <QFileInfo>
#include <QImageWriter>

namespace {

// The scale a window shows, kept as a child object of the window so that
// it goes with it.
class ScaleHolder : public QObject {
public:
    // The object name is how holderOf finds it again, and as a child of the window it is deleted
    // along with the window.
    explicit ScaleHolder(QObject *owner) : QObject(owner) { setObjectName(QStringLiteral("shownScale")); }
    std::optional<ShownScale> shown;
    // One pass over a FITS window's values (which never change), kept for
    // the limits found later.
    std::optional<display::Summary> summary;
};

// Looks only among the window's direct children. With make false a missing holder gives null, and
// with make true one is created; the const_cast is needed because a QObject parent must be
// non-const.
ScaleHolder *holderOf(const TChild *child, bool make)
{
    if (!child)
        return nullptr;
    if (auto *h = dynamic_cast<ScaleHolder *>(
            child->findChild<QObject *>(QStringLiteral("shownScale"), Qt::FindDirectChildrenOnly)))
        return h;
    return make ? new ScaleHolder(const_cast<TChild *>(child)) : nullptr;
}

// Float64, and any value outside the listed cases, falls through to Float64.
display::Sample sampleOf(fitsimage::Storage s)
{
    switch (s) {
    case fitsimage::Storage::UInt8:
        return display::Sample::UInt8;
    case fitsimage::Storage::Int8:
        return display::Sample::Int8;
    case fitsimage::Storage::Int16:
        return display::Sample::Int16;
    case fitsimage::Storage::UInt16:
        return display::Sample::UInt16;
    case fitsimage::Storage::Int32:
        return display::Sample::Int32;
    case fitsimage::Storage::UInt32:
        return display::Sample::UInt32;
    case fitsimage::Storage::Int64:
        return display::Sample::Int64;
    case fitsimage::Storage::UInt64:
        return display::Sample::UInt64;
    case fitsimage::Storage::Float32:
        return display::Sample::Float32;
    case fitsimage::Storage::Float64:
        break;
    }
    return display::Sample::Float64;
}

// An empty blank list is passed as a null pointer rather than as an empty array.
display::Frame frameOf(const fitsimage::Values &v)
{
    return display::Frame{v.data(), sampleOf(v.storage()), v.width(), v.height(),
                          v.blanks().empty() ? nullptr : v.blanks().data()};
}

} // namespace

std::optional<FrameValues> FrameValuesOf(TChild *child)
{
    if (!child)
        return std::nullopt;
    // A window with Data but no values yields none; keep shares ownership of Data so the frame's
    // pointer stays valid.
    if (std::shared_ptr<const FrameData> d = child->Data) {
        if (d->values.empty())
            return std::nullopt;
        return FrameValues{frameOf(d->values), d};
    }
    // Without Data, only a window whose kind field reads kFrameWindow counts as a benchmark frame;
    // every other window yields none.
    if (child->FilterI->text().trimmed() != QString::number(kFrameWindow))
        return std::nullopt;
    // A benchmark frame: its samples, from the base picture.
    auto samples = std::make_shared<fitsimage::Values>(RawSampleValues(child));
    if (samples->empty())
        return std::nullopt;
    return FrameValues{frameOf(*samples), samples};
}

std::optional<ShownScale> ShownScaleOf(const TChild *child)
{
    if (const ScaleHolder *h = holderOf(child, false))
        return h->shown;
    return std::nullopt;
}

display::Scale CurrentScale(const TChild *child)
{
    const std::optional<ShownScale> shown = ShownScaleOf(child);
    return shown ? shown->scale : display::Scale{};
}

void ApplyScale(TChild *child, const display::Scale &scale)
{
    const std::optional<FrameValues> values = FrameValuesOf(child);
    if (!values)
        throw forms::Exception(QStringLiteral("このウィンドウは画像 (ビットマップ) で、表示を変えられる値を持ちません。"
                                              "スケールは FITS ファイルと計測のフレームに使えます。"));
    const display::Frame &f = values->frame;
    forms::RequirePictureMemory(f.width, f.height, 1);
    ScaleHolder *holder = holderOf(child, true);
    const display::Summary *summary = nullptr;
    // The summary is computed once and cached only for FITS windows; benchmark samples are reread
    // on each call and get no summary.
    if (child->Data) {
        if (!holder->summary)
            holder->summary = display::Summarise(f);
        summary = &*holder->summary;
    }
    auto prepared = std::make_shared<const display::Prepared>(f, scale, summary);
    // Every callback captures keep so the values the prepared renderer reads outlive this call.
    const std::shared_ptr<const void> keep = values->keep;
    const int w = f.width, h = f.height;
    // The window paints the part it shows from the values; the whole
    // picture is made only for a command that reads it.
    child->Image->Defer(
        w, h,
        [prepared, keep, w, h](forms::Bitmap &picture) {
            QImage &image = picture.image();
            prepared->Render(0, 0, w, h, 1.0, image.bits(), image.bytesPerLine());
        },
        [prepared, keep](int x, int y) {
            uint8_t bgr[3];
            prepared->Render(x, y, 1, 1, 1.0, bgr, 3);
            // Packs blue into the high byte, so bgr {1, 2, 3} gives 0x010203.
            return (bgr[0] << 16) | (bgr[1] << 8) | bgr[2];
        },
        [prepared, keep](const QRect &src, double zoom) {
            QImage part(display::Prepared::ZoomedSize(src.width(), zoom),
                        display::Prepared::ZoomedSize(src.height(), zoom), QImage::Format_BGR888);
            // A null image means allocation failed, so it is reported as bad_alloc.
            if (part.isNull())
                throw std::bad_alloc();
            prepared->Render(src.x(), src.y(), src.width(), src.height(), zoom, part.bits(), part.bytesPerLine());
            return part;
        });
    // Recorded only after Defer returned, so a throw anywhere above leaves the earlier scale in
    // place.
    holder->shown = ShownScale{scale, prepared->limits()};
}

const char *PictureFormatFor(const QString &path)
{
    const QString ext = QFileInfo(path).suffix().toLower();
    if (ext == QLatin1String("png"))
        return "png";
    if (ext == QLatin1String("jpg") || ext == QLatin1String("jpeg"))
        return "jpeg";
    if (ext == QLatin1String("tif") || ext == QLatin1String("tiff"))
        return "tiff";
    return nullptr;
}

bool SavePictureFile(const QImage &picture, const QString &path, QString *reason)
{
    auto fail = [reason](const QString &why) {
        if (reason)
            *reason = why;
        return false;
    };
    if (picture.isNull() || picture.width() == 0 || picture.height() == 0)
        return fail(QStringLiteral("empty picture"));
    const char *format = PictureFormatFor(path);
    // A name with an unknown extension, such as .bmp, is still written, as PNG.
    if (!format)
        format = "png";
    QByteArray contents;
    {
        QBuffer buffer(&contents);
        buffer.open(QIODevice::WriteOnly);
        QImageWriter writer(&buffer, format);
        if (qstrcmp(format, "jpeg") == 0)
            writer.setQuality(95);
        // Converted to 24-bit RGB before encoding; an encoding failure returns before any file is
        // touched.
        if (!writer.write(picture.convertToFormat(QImage::Format_RGB888)))
            return fail(writer.errorString());
    }
    std::string why;
    // The encoded bytes are written to a temporary file by write_new_file, and replace_file's
    // error text becomes the reason.
    const bool written = replace_file(
        forms::PathBytes(path).toStdString(),
        [&contents](const std::string &temp, std::string &error) {
            return write_new_file(temp, contents.constData(), size_t(contents.size()), error);
        },
        why);
    // On success the reason is left as it was.
    return written || fail(QString::fromStdString(why));
}
