#include "shell/FitsFrame.h"

#include "shell/Child1.h"
#include "shell/FrameDisplay.h"
#include "shell/FrameWindow.h"
#include "shell/WindowHost.h"
#include "fitsimage/Cards.h"
#include "fitsimage/FitsApart.h"
#include "fitsimage/FitsWrite.h"
#include "fitsimage/RawSamples.h"
#include "forms/forms.h"

#include "core/diagnostic.h"
#include "core/files.h"
#include "core/fits.h"

#include <QFileInfo>
#include <QLineEdit>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

namespace {

[[noreturn]] void refuse(const QString &path, const QString &reason)
{
    throw forms::Exception(QStringLiteral("FITS ファイル %1 を開けません: %2").arg(path, reason));
}

QString words(const std::string &reason)
{
    return QString::fromLocal8Bit(reason.c_str());
}

// Bytes a frame window of w x h may come to need beside its values: the
// raw samples where the values are not them (2 bytes a sample), the grey
// rendering (1), and the two 24-bit pictures, Image and ImageZm, as
// commands take them (3 each).
uint64_t windowBytes(int w, int h)
{
    return static_cast<uint64_t>(w) * static_cast<uint64_t>(h) * (2 + 1 + 3 + 3);
}

// What a refusal for lack of memory names: the file and its picture.
std::string memoryWhat(const QString &path, int w, int h)
{
    return "FITS ファイル " + forms::PathBytes(path).toStdString() + " の " + picture_text(w, h);
}

[[noreturn]] void noMemory(const QString &path, int w, int h, uint64_t bytes)
{
    throw forms::Exception(QString::fromStdString(no_memory_text(bytes, memoryWhat(path, w, h))));
}

void checkMemory(const QString &path, int w, int h, uint64_t bytes)
{
    const std::string refusal = memory_refusal(bytes, memoryWhat(path, w, h));
    if (!refusal.empty())
        throw forms::Exception(QString::fromStdString(refusal));
}

// What the frame reader's own header says, for a file it takes that the
// general reader cannot parse.
fitsimage::Info plainInfo(int w, int h, double bzero, const std::string &cards)
{
    fitsimage::Info info;
    info.bitpix = 16;
    info.axes = {w, h};
    info.bzero = bzero;
    if (bzero == 32768.0)
        info.storage = fitsimage::Storage::UInt16;
    else if (bzero == 0.0)
        info.storage = fitsimage::Storage::Int16;
    else if (bzero == std::floor(bzero) && std::fabs(bzero) < 2147450880.0)
        info.storage = fitsimage::Storage::Int32;
    else
        info.storage = fitsimage::Storage::Float64;
    for (std::size_t at = 0; at + 80 <= cards.size(); at += 80) {
        if (cards.compare(at, 8, "END     ") == 0)
            break;
        info.header.append(cards, at, 80);
    }
    return info;
}

// The window's caption: the file's name, the HDU when one was chosen, and
// for a cube the plane shown.
QString captionOf(const QString &path, const fitsimage::Info &info, bool hduChosen = false, long long plane = 1)
{
    QString name = QFileInfo(path).fileName();
    if (hduChosen) {
        const QString extname = QString::fromStdString(fitsimage::CardValue(info.header, "EXTNAME"));
        name += extname.isEmpty() ? QStringLiteral(" [%1]").arg(info.hdu)
                                  : QStringLiteral(" [%1: %2]").arg(info.hdu).arg(extname);
    }
    if (info.planes > 1)
        return QStringLiteral("%1 (平面 %2 / %3)").arg(name).arg(plane).arg(info.planes);
    return name;
}

std::shared_ptr<FrameData> frameData(const QString &path, fitsimage::Info info, fitsimage::Values values, bool plain,
                                     bool hduChosen = false, long long plane = 1)
{
    auto data = std::make_shared<FrameData>();
    data->path = path;
    // wcslib parses the header apart: a hostile card costs the sky
    // positions, never the program.
    data->sky = fitsimage::SkyApart(info.header, data->skyReason);
    data->info = std::move(info);
    data->values = std::move(values);
    data->plain = plain;
    data->plane = plane;
    data->hduChosen = hduChosen;
    return data;
}

// Raw samples kept as rows of 16-bit values, held alive by `keep`: a
// frame's unsigned 16-bit values as stored, or the frame reader's folded
// samples beside values that are not them.
RawFrame rowsOf(std::shared_ptr<const void> keep, const uint16_t *samples, int w, int h)
{
    RawFrame f;
    f.width = w;
    f.height = h;
    f.row = [keep, samples, w](int y, uint16_t *out) {
        std::memcpy(out, samples + static_cast<std::size_t>(y) * w, static_cast<std::size_t>(w) * sizeof(uint16_t));
    };
    f.at = [keep, samples, w](int x, int y) { return static_cast<int>(samples[static_cast<std::size_t>(y) * w + x]); };
    return f;
}

RawFrame valuesAsRaw(const std::shared_ptr<const FrameData> &data)
{
    const fitsimage::Values &v = data->values;
    return rowsOf(data, v.as<uint16_t>(), v.width(), v.height());
}

// The raw samples of physical values through a mapping (RawSamples.h).
RawFrame mappedRaw(const std::shared_ptr<const FrameData> &data, const fitsimage::RawMapping &m)
{
    const fitsimage::Values &v = data->values;
    if (m.identity && m.origin == 0 && v.storage() == fitsimage::Storage::UInt16 && v.blanks().empty())
        return valuesAsRaw(data);
    RawFrame f;
    f.width = v.width();
    f.height = v.height();
    f.row = [data, m](int y, uint16_t *out) {
        thread_local std::vector<double> scratch;
        scratch.resize(static_cast<std::size_t>(data->values.width()));
        fitsimage::RawRow(data->values, m, y, out, scratch.data());
    };
    f.at = [data, m](int x, int y) { return fitsimage::RawSampleAt(data->values, m, x, y); };
    return f;
}

void freeSamples(void *samples, std::size_t)
{
    std::free(samples);
}

// The frame reader's path: the window exactly as it has always been made.
// `general` is the general reader's refusal of a file it took for no FITS,
// said instead of the frame reader's when that refuses the file too.
TChild *openPlain(WindowHost &windows, const QString &path, const fitsimage::Info *known,
                  const std::string &general = {})
{
    if (known)
        checkMemory(path, known->width(), known->height(),
                    windowBytes(known->width(), known->height()) + known->valueBytes());
    char header[kFitsHeaderBytes];
    int w = 0, h = 0, count = 0;
    double bzero = 0;
    uint16_t *samples = nullptr;
    if (read_fits_rows(forms::PathBytes(path).constData(), header, &w, &h, &count, &bzero, &samples) != 0)
        refuse(path, words(general.empty() ? last_read_error() : general));
    std::unique_ptr<uint16_t, void (*)(void *)> owned(samples, std::free);
    fitsimage::Info info =
        known ? *known
              : plainInfo(w, h, bzero,
                          std::string(header, static_cast<std::size_t>(std::min(count, kFitsHeaderCards)) * 80));
    // Unsigned 16-bit values (BZERO 32768, no BLANK) are the folded samples
    // themselves: the values take them over.  Any other values are made
    // from them and keep them beside.
    const bool same = info.storage == fitsimage::Storage::UInt16 && !info.hasBlank && !fitsimage::Scaled64(info);
    std::shared_ptr<const uint16_t> rows; // the samples, while the values are not them
    fitsimage::Values values;
    if (same) {
        values = fitsimage::Values(fitsimage::Storage::UInt16, w, h, 16, samples, freeSamples,
                                   static_cast<std::size_t>(w) * h * sizeof(uint16_t));
        owned.release();
    } else {
        values = fitsimage::FromFoldedRows(samples, info);
        rows.reset(owned.release(), [](const uint16_t *p) { std::free(const_cast<uint16_t *>(p)); });
    }
    std::shared_ptr<const FrameData> data = frameData(path, std::move(info), std::move(values), true);
    const RawFrame raw = same ? valuesAsRaw(data) : rowsOf(rows, rows.get(), w, h);
    TChild *child = ShowRawFrameWindow(windows, raw, QString(), pixels::kFlatLevel).child;
    child->Data = std::move(data);
    return child;
}

} // namespace

namespace {

TChild *openFits(WindowHost &windows, const QString &path, int hdu = -1, long long plane = 1)
{
    const std::string name = forms::PathBytes(path).toStdString();
    std::string reason;
    if (!is_regular_file(name.c_str(), reason))
        refuse(path, words(reason));

    fitsimage::ApartRequest request;
    request.stopAtPlainFrame = true;
    request.extraBytesPerPixel = windowBytes(1, 1);
    request.hdu = hdu;
    request.plane = plane;
    fitsimage::ApartResult read = fitsimage::ReadImageApart(name, request);
    switch (read.kind) {
    case fitsimage::ApartResult::Refused:
        // Not FITS to CFITSIO: the frame reader decides; where it refuses
        // the file too, CFITSIO's words say why.
        if (!read.opened)
            return openPlain(windows, path, nullptr, read.reason);
        refuse(path, words(read.reason));
    case fitsimage::ApartResult::Plain:
        return openPlain(windows, path, &read.info);
    case fitsimage::ApartResult::TooLarge:
        noMemory(path, read.info.width(), read.info.height(), read.needBytes);
    case fitsimage::ApartResult::Read:
        break;
    }
    const fitsimage::RawMapping mapping = fitsimage::ChooseRawMapping(read.values);
    const bool chosen = hdu >= 0;
    const QString caption = captionOf(path, read.info, chosen, plane);
    std::shared_ptr<const FrameData> data =
        frameData(path, std::move(read.info), std::move(read.values), false, chosen, plane);
    TChild *child = ShowRawFrameWindow(windows, mappedRaw(data, mapping), caption,
                                       mapping.allBlank ? pixels::kBlankLevel : pixels::kFlatLevel)
                        .child;
    child->Data = std::move(data);
    return child;
}

} // namespace

TChild *OpenFitsFrame(WindowHost &windows, const QString &path)
{
    try {
        return openFits(windows, path);
    } catch (const FloatingPointError &e) {
        // A frame without samples: the floating-point error, with the file
        // it came from.
        throw forms::Exception(QStringLiteral("FITS ファイル %1: %2").arg(path, QString::fromUtf8(e.what())));
    }
}

TChild *OpenFitsFrame(WindowHost &windows, const QString &path, int hdu, long long plane)
{
    try {
        return openFits(windows, path, hdu, plane);
    } catch (const FloatingPointError &e) {
        throw forms::Exception(QStringLiteral("FITS ファイル %1: %2").arg(path, QString::fromUtf8(e.what())));
    }
}

void ShowFitsPlane(WindowHost &windows, TChild *child, long long plane)
{
    const FrameData *old = FitsDataOf(child);
    if (!old)
        return;
    const QString path = old->path; // a copy: the data it names is replaced below
    if (plane < 1 || plane > old->info.planes)
        throw forms::Exception(QStringLiteral("FITS ファイル %1 に平面 %2 はありません (平面は 1 から %3)")
                                   .arg(path)
                                   .arg(plane)
                                   .arg(old->info.planes));
    fitsimage::ApartRequest request;
    request.extraBytesPerPixel = windowBytes(1, 1);
    request.hdu = old->info.hdu;
    request.plane = plane;
    fitsimage::ApartResult read = fitsimage::ReadImageApart(forms::PathBytes(path).toStdString(), request);
    if (read.kind == fitsimage::ApartResult::TooLarge)
        noMemory(path, read.info.width(), read.info.height(), read.needBytes);
    if (read.kind != fitsimage::ApartResult::Read)
        refuse(path, words(read.reason));
    const int w = read.info.width(), h = read.info.height();
    if (w != old->values.width() || h != old->values.height())
        refuse(path, QStringLiteral("the file has changed since it was opened"));
    const fitsimage::RawMapping mapping = fitsimage::ChooseRawMapping(read.values);
    const bool chosen = old->hduChosen;
    const QString caption = captionOf(path, read.info, chosen, plane);
    std::shared_ptr<const FrameData> data =
        frameData(path, std::move(read.info), std::move(read.values), false, chosen, plane);
    pixels::FrameShown shown;
    try {
        shown = ShowRawFrameIn(child, mappedRaw(data, mapping),
                               mapping.allBlank ? pixels::kBlankLevel : pixels::kFlatLevel);
    } catch (const FloatingPointError &e) {
        throw forms::Exception(QStringLiteral("FITS ファイル %1: %2").arg(path, QString::fromUtf8(e.what())));
    }
    const pixels::FrameStatistics &st = shown.statistics;
    child->SetCaption(caption);
    child->Data = std::move(data);
    child->Image->SetMarks({}); // the stars marked were the old plane's
    if (windows.Active() == child) {
        windows.ZoomBox->setText(QStringLiteral("100.0%"));
        windows.MaxBox->setText(forms::IntToStr(static_cast<int>(st.mean)));
        windows.MinBox->setText(forms::IntToStr(st.minimum));
    }
    child->Average->setText(forms::FloatToStr(st.mean));
    child->Minimum->setText(forms::IntToStr(st.minimum));
    child->WriteImageFields(w, h, 1);
    // A scale the user chose goes on showing the new plane's values.
    if (const std::optional<ShownScale> scale = ShownScaleOf(child))
        ApplyScale(child, scale->scale);
}

const FrameData *FitsDataOf(const TChild *child)
{
    return child ? child->Data.get() : nullptr;
}

QString SkyNoteOf(const TChild *child)
{
    const FrameData *data = FitsDataOf(child);
    return data ? words(data->skyReason) : QString();
}

fitsimage::Values RawSampleValues(TChild *child)
{
    forms::Bitmap &raw = child->ImageZm->Picture();
    raw.SetPixelFormat24();
    const Rows24 rows = raw.Rows();
    fitsimage::Values samples(fitsimage::Storage::UInt16, rows.width, rows.height, 16);
    uint16_t *out = samples.as<uint16_t>();
    for (int y = 0; y < rows.height; ++y)
        for (int x = 0; x < rows.width; ++x)
            out[static_cast<std::size_t>(y) * rows.width + x] =
                static_cast<uint16_t>(pixels::DecodeRawSample(rows.at(x, y)));
    return samples;
}

bool IsFitsName(const QString &path)
{
    const QString ext = QFileInfo(path).suffix().toLower();
    return ext == QLatin1String("fit") || ext == QLatin1String("fits") || ext == QLatin1String("fts");
}

void SaveFitsFrame(TChild *child, const QString &path)
{
    // The kind as written; a window without one (File > Open) is a picture.
    if (child->KnownKind() != kFrameWindow)
        throw forms::Exception(
            QStringLiteral(
                "%1 に保存できません: FITS に保存できるのはフレーム (FITS ファイルと計測のフレーム) だけです。"
                "この画像はビットマップとして .bmp の名前で保存してください。")
                .arg(path));
    const FrameData *data = FitsDataOf(child);
    std::string reason;
    bool written = false;
    if (child->Values() == TChild::ValueSource::Fits) {
        written = replace_file(
            forms::PathBytes(path).toStdString(),
            [data](const std::string &temp, std::string &why) {
                return fitsimage::WriteFits(temp, data->values, data->info, why);
            },
            reason);
    } else {
        // The raw samples, as unsigned 16-bit values.
        const fitsimage::Values samples = RawSampleValues(child);
        fitsimage::Info info;
        info.bitpix = 16;
        info.bzero = 32768;
        info.axes = {samples.width(), samples.height()};
        written = replace_file(
            forms::PathBytes(path).toStdString(),
            [&](const std::string &temp, std::string &why) { return fitsimage::WriteFits(temp, samples, info, why); },
            reason);
    }
    if (!written)
        throw forms::Exception(QStringLiteral("ファイル %1 を作成できません: %2").arg(path, words(reason)));
}
