#include "shell/Orientation.h"

#include "shell/Child1.h"
#include "shell/FitsFrame.h"
#include "shell/WindowHost.h"
#include "fitsimage/Sky.h"

#include <QAction>
#include <QMenu>
#include <QPointer>
#include <QSettings>

#include <cmath>
#include <vector>

namespace {

constexpr const char *kNorthUpKey = "view/northUp";

// The Jacobian's determinant at pixel (x, y), by the sky positions of it and
// its neighbours in x and y; false where any of them has none.
bool determinantAt(const fitsimage::Sky &sky, double x, double y, double &det)
{
    double ra = 0, dec = 0, raX = 0, decX = 0, raY = 0, decY = 0;
    if (!sky.Position(x, y, ra, dec) || !sky.Position(x + 1, y, raX, decX) || !sky.Position(x, y + 1, raY, decY))
        return false;
    // Right ascension steps across 0/360 the short way.
    auto step = [](double from, double to) { return std::remainder(to - from, 360.0); };
    det = step(ra, raX) * (decY - dec) - step(ra, raY) * (decX - dec);
    return std::isfinite(det) && det != 0;
}

} // namespace

bool EastOnRight(const fitsimage::Sky &sky, int width, int height)
{
    // The middle first; a projection without sky there (or a pole) may
    // have it a quarter of the way in.
    const double w = width, h = height;
    const double points[][2] = {
        {w / 2, h / 2}, {w / 4, h / 4}, {3 * w / 4, h / 4}, {w / 4, 3 * h / 4}, {3 * w / 4, 3 * h / 4}};
    for (const auto &p : points) {
        double det = 0;
        if (determinantAt(sky, std::floor(p[0]), std::floor(p[1]), det))
            return det > 0;
    }
    return false;
}

forms::TImage::Turn NorthUpTurn(const FrameData *d)
{
    if (!d)
        return {};
    return {d->sky && EastOnRight(*d->sky, d->values.width(), d->values.height()), true};
}

Orientation::Orientation(QMenu *viewMenu, WindowHost &windows) : QObject(&windows), windows_(windows)
{
    setObjectName(QStringLiteral("Orientation"));
    viewMenu->addSeparator();
    NorthUpAction = viewMenu->addAction(QStringLiteral("北を上(&N)"));
    NorthUpAction->setObjectName(QStringLiteral("NorthUpAction"));
    NorthUpAction->setCheckable(true);
    connect(NorthUpAction, &QAction::toggled, this, [this](bool on) {
        // Each window keeps the file pixel at the middle of its view.
        struct Kept {
            QPointer<TChild> child;
            QPointF centre;
        };
        std::vector<Kept> kept;
        for (TChild *c : windows_.All())
            if (FitsDataOf(c))
                kept.push_back({c, c->ViewCentre()});
        northUp_ = on;
        if (settings_)
            settings_->setValue(QLatin1String(kNorthUpKey), on);
        for (const Kept &k : kept) {
            if (!k.child)
                continue;
            k.child->Image->update();
            k.child->CentreOn(k.centre.x(), k.centre.y());
        }
    });
    for (TChild *child : windows.All())
        follow(child);
    connect(&windows, &WindowHost::ImageWindowMade, this, &Orientation::follow);
}

Orientation::~Orientation() = default;

bool Orientation::NorthUp() const
{
    return northUp_;
}

void Orientation::SetNorthUp(bool on)
{
    NorthUpAction->setChecked(on);
}

void Orientation::Remember(std::unique_ptr<QSettings> settings)
{
    settings_ = std::move(settings);
    if (settings_)
        SetNorthUp(settings_->value(QLatin1String(kNorthUpKey), false).toBool());
}

void Orientation::follow(TChild *child)
{
    // The turn is asked at each paint and mouse event: a window's data come
    // after it is made and change with its HDU or plane.  The WCS is asked
    // once per data.
    struct Known {
        std::weak_ptr<const FrameData> of;
        forms::TImage::Turn turn;
    };
    QPointer<Orientation> self(this);
    child->Image->SetTurnSource([self, child, known = std::make_shared<Known>()]() -> forms::TImage::Turn {
        if (!self || !self->NorthUp() || !child->Data)
            return {};
        if (known->of.lock() != child->Data) {
            known->of = child->Data;
            known->turn = NorthUpTurn(child->Data.get());
        }
        return known->turn;
    });
}
