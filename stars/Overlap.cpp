#include "stars/Internal.h"

#include <algorithm>
#include <cmath>

namespace stars::detail {

namespace {

// The integral of sqrt(r^2 - t^2) from 0 to x, |x| <= r.
double HalfChordIntegral(double x, double r)
{
    const double u = std::clamp(x / r, -1.0, 1.0);
    const double x2 = u * r;
    return 0.5 * (x2 * std::sqrt(std::max(0.0, r * r - x2 * x2)) + r * r * std::asin(u));
}

} // namespace

double CircleSquareOverlap(double x0, double y0, double r)
{
    if (!(r > 0))
        return 0;
    const double x1 = x0 + 1, y1 = y0 + 1;
    // Nearest and farthest points of the square from the centre.
    const double nx = std::max({x0, 0.0, -x1}), ny = std::max({y0, 0.0, -y1});
    if (nx * nx + ny * ny >= r * r)
        return 0;
    const double fx = std::max(std::fabs(x0), std::fabs(x1)), fy = std::max(std::fabs(y0), std::fabs(y1));
    if (fx * fx + fy * fy <= r * r)
        return 1;

    // Integrate, over x, the part of the column [y0, y1] inside the circle,
    // from -s(x) to s(x) with s(x) = sqrt(r^2 - x^2).  Between the break
    // points (where s equals |y0| or |y1|, a tangent point included) each
    // end is either the square's edge or the circle.
    const double a = std::max(x0, -r), b = std::min(x1, r);
    double cuts[4];
    int n = 0;
    for (double yy : {y0, y1}) {
        if (std::fabs(yy) <= r) {
            const double c = std::sqrt(r * r - yy * yy);
            for (double t : {-c, c})
                if (t > a && t < b)
                    cuts[n++] = t;
        }
    }
    for (int i = 1; i < n; ++i) // at most four: insertion
        for (int j = i; j > 0 && cuts[j] < cuts[j - 1]; --j)
            std::swap(cuts[j], cuts[j - 1]);
    double area = 0;
    double from = a;
    for (int i = 0; i <= n; ++i) {
        const double to = i < n ? cuts[i] : b;
        if (to <= from)
            continue;
        const double mid = from + (to - from) / 2;
        const double s = std::sqrt(std::max(0.0, r * r - mid * mid));
        const bool topIsEdge = y1 <= s, bottomIsEdge = y0 >= -s;
        const double top = topIsEdge ? y1 : s, bottom = bottomIsEdge ? y0 : -s;
        if (top > bottom) {
            const double circle = HalfChordIntegral(to, r) - HalfChordIntegral(from, r);
            area += (topIsEdge ? y1 * (to - from) : circle) - (bottomIsEdge ? y0 * (to - from) : -circle);
        }
        from = to;
    }
    return std::clamp(area, 0.0, 1.0);
}

} // namespace stars::detail
