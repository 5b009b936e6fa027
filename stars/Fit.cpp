// Profile fits through GSL's non-linear least-squares driver (trust region,
// Levenberg-Marquardt steps) with analytic Jacobians.
#include "stars/Internal.h"

#include <gsl/gsl_blas.h>
#include <gsl/gsl_errno.h>
#include <gsl/gsl_multifit_nlinear.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <mutex>

namespace stars::detail {

namespace {

constexpr double kFwhmPerSigma = 2.3548200450309493; // 2 sqrt(2 ln 2)

// Where the profile is evaluated inside a pixel: its centre, or the four
// 2 x 2 Gauss-Legendre points (equal weights), which integrate the profile
// over the pixel.
struct SubPixel {
    double dx, dy, weight;
};
constexpr double kGl = 0.28867513459481287; // 1 / (2 sqrt 3)
constexpr SubPixel kCentre[] = {{0, 0, 1}};
constexpr SubPixel kGauss2[] = {{-kGl, -kGl, 0.25}, {kGl, -kGl, 0.25}, {-kGl, kGl, 0.25}, {kGl, kGl, 0.25}};

// GSL sees each parameter as q, with value = offset + scale q, so that
// every q is near one: its step test is relative, and a parameter near zero
// (the centre's offset, the cross term of a round star) would otherwise be
// held to steps near zero.
struct Problem {
    Model model;
    double offset[7], scale[7];
    const Samples *samples;
    const SubPixel *sub;
    int subCount;
    int parameters;
    // f and the Jacobian are asked for at the same point in turn: the
    // powers computed for f are kept for the Jacobian.
    double cachedAt[7] = {};
    bool cached = false;
    std::vector<double> base; // exp(-Q/2) or (1 + Q)^-beta per sub-pixel point
    std::vector<double> logs; // log(1 + Q) per sub-pixel point (Moffat)
};

Shape ShapeOf(const gsl_vector *p, const Problem &pr)
{
    double v[7] = {};
    for (int j = 0; j < pr.parameters; ++j)
        v[j] = pr.offset[j] + pr.scale[j] * gsl_vector_get(p, j);
    return {v[0], v[1], v[2], v[3], v[4], v[5], v[6]};
}

void SetScales(Problem &pr, const Shape &start)
{
    const double width = 1 / std::max(std::fabs(start.l1), 1e-6);
    const double l = std::max(std::fabs(start.l1), 1e-6);
    const double offset[7] = {0, start.x - width, start.y - width, 0, -l, 0, 0};
    const double scale[7] = {start.amplitude != 0 ? start.amplitude : 1.0, width, width, 1, l, 1, 1};
    for (int j = 0; j < 7; ++j) {
        pr.offset[j] = offset[j];
        pr.scale[j] = scale[j];
    }
}

bool SameParameters(const Problem &pr, const gsl_vector *p)
{
    if (!pr.cached)
        return false;
    for (int j = 0; j < pr.parameters; ++j)
        if (pr.cachedAt[j] != gsl_vector_get(p, j))
            return false;
    return true;
}

void FillBase(Problem &pr, const gsl_vector *p)
{
    const Shape s = ShapeOf(p, pr);
    const Samples &sm = *pr.samples;
    const std::size_t n = sm.size();
    std::size_t k = 0;
    for (std::size_t i = 0; i < n; ++i) {
        for (int q = 0; q < pr.subCount; ++q, ++k) {
            const double dx = sm.x[i] + pr.sub[q].dx - s.x, dy = sm.y[i] + pr.sub[q].dy - s.y;
            const double u = s.l1 * dx + s.l2 * dy, v = s.l3 * dy;
            const double Q = u * u + v * v;
            if (pr.model == Model::Gaussian) {
                pr.base[k] = std::exp(-0.5 * Q);
            } else {
                pr.logs[k] = std::log(1 + Q);
                pr.base[k] = std::exp(-s.beta * pr.logs[k]);
            }
        }
    }
    for (int j = 0; j < pr.parameters; ++j)
        pr.cachedAt[j] = gsl_vector_get(p, j);
    pr.cached = true;
}

int Residuals(const gsl_vector *p, void *data, gsl_vector *f)
{
    Problem &pr = *static_cast<Problem *>(data);
    if (!SameParameters(pr, p))
        FillBase(pr, p);
    const double A = pr.offset[0] + pr.scale[0] * gsl_vector_get(p, 0);
    const Samples &sm = *pr.samples;
    std::size_t k = 0;
    for (std::size_t i = 0; i < sm.size(); ++i) {
        double m = 0;
        for (int q = 0; q < pr.subCount; ++q, ++k)
            m += pr.sub[q].weight * pr.base[k];
        const double r = A * m - sm.z[i];
        if (!std::isfinite(r))
            return GSL_EBADFUNC;
        gsl_vector_set(f, i, r);
    }
    return GSL_SUCCESS;
}

int Jacobian(const gsl_vector *p, void *data, gsl_matrix *J)
{
    Problem &pr = *static_cast<Problem *>(data);
    if (!SameParameters(pr, p))
        FillBase(pr, p);
    const Shape s = ShapeOf(p, pr);
    const Samples &sm = *pr.samples;
    std::size_t k = 0;
    for (std::size_t i = 0; i < sm.size(); ++i) {
        double d[7] = {};
        for (int q = 0; q < pr.subCount; ++q, ++k) {
            const double w = pr.sub[q].weight;
            const double dx = sm.x[i] + pr.sub[q].dx - s.x, dy = sm.y[i] + pr.sub[q].dy - s.y;
            const double u = s.l1 * dx + s.l2 * dy, v = s.l3 * dy;
            const double b = pr.base[k];
            // dModel/dQ
            const double dq =
                pr.model == Model::Gaussian ? -0.5 * s.amplitude * b : -s.amplitude * s.beta * b / (1 + u * u + v * v);
            d[0] += w * b;
            d[1] += w * dq * (-2 * u * s.l1);
            d[2] += w * dq * (-2 * (u * s.l2 + v * s.l3));
            d[3] += w * dq * (2 * u * dx);
            d[4] += w * dq * (2 * u * dy);
            d[5] += w * dq * (2 * v * dy);
            if (pr.model == Model::Moffat)
                d[6] += w * (-s.amplitude * b * pr.logs[k]);
        }
        for (int j = 0; j < pr.parameters; ++j)
            gsl_matrix_set(J, i, j, d[j] * pr.scale[j]);
    }
    return GSL_SUCCESS;
}

struct WorkspaceFree {
    void operator()(gsl_multifit_nlinear_workspace *w) const { gsl_multifit_nlinear_free(w); }
};

// One run of the driver from `start`; false when GSL reports a failure
// other than running out of iterations or progress.
bool Run(Problem &pr, gsl_multifit_nlinear_workspace *w, const Shape &start, int maxIterations, Shape &out, double &rss)
{
    const int n = int(pr.samples->size());
    pr.base.assign(std::size_t(n) * pr.subCount, 0.0);
    pr.logs.assign(pr.model == Model::Moffat ? pr.base.size() : 0, 0.0);
    pr.cached = false;

    SetScales(pr, start);
    const double values[7] = {start.amplitude, start.x, start.y, start.l1, start.l2, start.l3, start.beta};
    double x0[7];
    for (int j = 0; j < 7; ++j)
        x0[j] = (values[j] - pr.offset[j]) / pr.scale[j];
    gsl_vector_view x = gsl_vector_view_array(x0, pr.parameters);
    gsl_multifit_nlinear_fdf fdf{};
    fdf.f = Residuals;
    fdf.df = Jacobian;
    fdf.fvv = nullptr;
    fdf.n = std::size_t(n);
    fdf.p = std::size_t(pr.parameters);
    fdf.params = &pr;
    if (gsl_multifit_nlinear_init(&x.vector, &fdf, w) != GSL_SUCCESS)
        return false;
    int info = 0;
    const int status =
        gsl_multifit_nlinear_driver(std::size_t(maxIterations), 1e-3, 1e-6, 1e-9, nullptr, nullptr, &info, w);
    if (status != GSL_SUCCESS && status != GSL_EMAXITER && status != GSL_ENOPROG)
        return false;
    out = ShapeOf(gsl_multifit_nlinear_position(w), pr);
    gsl_blas_ddot(gsl_multifit_nlinear_residual(w), gsl_multifit_nlinear_residual(w), &rss);
    return std::isfinite(rss);
}

bool Acceptable(Model model, const Shape &s, const Shape &start, double maxShift, double maxFwhm)
{
    const double values[] = {s.amplitude, s.x, s.y, s.l1, s.l2, s.l3, s.beta};
    for (double v : values)
        if (!std::isfinite(v))
            return false;
    if (!(s.amplitude > 0) || std::hypot(s.x - start.x, s.y - start.y) > maxShift)
        return false;
    if (model == Model::Moffat && !(s.beta >= 1 && s.beta <= 100))
        return false;
    if (s.l1 == 0 || s.l3 == 0)
        return false;
    const Axes a = ShapeAxes(model, s);
    return a.minor >= 0.5 && a.major <= maxFwhm;
}

// A sampled Gaussian's shape less the width of a pixel: 1/12 px^2 off
// the variance along each axis (off the inverse of Q's matrix), the flux
// kept.  Unchanged when the Gaussian is not wider than that.
Shape LessPixelWidth(const Shape &s)
{
    const double a = s.l1 * s.l1, b = s.l1 * s.l2, c = s.l2 * s.l2 + s.l3 * s.l3;
    const double det = a * c - b * b;
    if (!(det > 0))
        return s;
    // The inverse [[c, -b], [-b, a]] / det, less 1/12 on its diagonal.
    const double ia = c / det - 1.0 / 12, ib = -b / det, ic = a / det - 1.0 / 12;
    const double idet = ia * ic - ib * ib;
    if (!(ia > 0 && idet > 0))
        return s;
    // Back to Q's matrix and its Cholesky factor.
    const double na = ic / idet, nb = -ib / idet, nc = ia / idet;
    Shape out = s;
    out.l1 = std::sqrt(na);
    out.l2 = nb / out.l1;
    out.l3 = std::sqrt(std::max(nc - out.l2 * out.l2, 1e-300));
    out.amplitude = s.amplitude * std::sqrt(det * idet);
    return out;
}

} // namespace

double AxisAngle(double y, double x)
{
    double angle = 0.5 * std::atan2(y, x) * (180 / M_PI);
    if (angle < 0)
        angle += 180;
    if (angle >= 180)
        angle -= 180;
    return angle;
}

void QuietGsl()
{
    static std::once_flag once;
    std::call_once(once, [] { gsl_set_error_handler_off(); });
}

double ProfileAt(Model model, const Shape &s, double x, double y)
{
    const double dx = x - s.x, dy = y - s.y;
    const double u = s.l1 * dx + s.l2 * dy, v = s.l3 * dy;
    const double Q = u * u + v * v;
    if (model == Model::Gaussian)
        return s.amplitude * std::exp(-0.5 * Q);
    if (model == Model::Moffat)
        return s.amplitude * std::exp(-s.beta * std::log(1 + Q));
    return 0;
}

double PixelProfile(Model model, const Shape &s, double x, double y)
{
    double sum = 0;
    for (const SubPixel &q : kGauss2)
        sum += q.weight * ProfileAt(model, s, x + q.dx, y + q.dy);
    return sum;
}

Axes ShapeAxes(Model model, const Shape &s)
{
    // Q's matrix [[a, b], [b, c]]; its eigenvalues are 1 / sigma^2 (or
    // 1 / alpha^2) along the axes, the smaller one along the major axis.
    const double a = s.l1 * s.l1, b = s.l1 * s.l2, c = s.l2 * s.l2 + s.l3 * s.l3;
    const double mean = (a + c) / 2, spread = std::hypot((a - c) / 2, b);
    const double small = std::max(mean - spread, 1e-300), large = std::max(mean + spread, 1e-300);
    const double scale = model == Model::Moffat ? 2 * std::sqrt(std::pow(2.0, 1 / s.beta) - 1) : kFwhmPerSigma;
    Axes out;
    out.major = scale / std::sqrt(small);
    out.minor = scale / std::sqrt(large);
    // The major axis of the ellipse Q = const: the direction of the inverse
    // matrix [[c, -b], [-b, a]]'s larger eigenvalue.
    out.angle = AxisAngle(-2 * b, c - a);
    return out;
}

Fit FitProfile(Model model, const Samples &samples, const Shape &start, bool integrate, double maxShift, double maxFwhm)
{
    QuietGsl();
    Fit fit;
    fit.parameters = model == Model::Moffat ? 7 : 6;
    const int n = int(samples.size());
    if (model == Model::Moments || n < fit.parameters + 4)
        return fit;

    gsl_multifit_nlinear_parameters params = gsl_multifit_nlinear_default_parameters();
    params.trs = gsl_multifit_nlinear_trs_lm;
    params.solver = gsl_multifit_nlinear_solver_cholesky;
    std::unique_ptr<gsl_multifit_nlinear_workspace, WorkspaceFree> w(
        gsl_multifit_nlinear_alloc(gsl_multifit_nlinear_trust, &params, std::size_t(n), std::size_t(fit.parameters)));
    if (!w)
        return fit;

    // A Gaussian integrated over a pixel is, very nearly, the Gaussian with
    // 1/12 px^2 more variance along each axis: the sampled fit is exact but
    // for that width, taken off afterwards.  A Moffat is integrated by
    // 2 x 2 Gauss-Legendre points in every evaluation.
    const bool gaussPoints = integrate && model == Model::Moffat;
    Problem pr{model, {},    {}, &samples, gaussPoints ? kGauss2 : kCentre, gaussPoints ? 4 : 1, fit.parameters,
               {},    false, {}, {}};
    Shape shape;
    double rss = 0;
    if (!Run(pr, w.get(), start, 30, shape, rss))
        return fit;
    if (integrate && model == Model::Gaussian)
        shape = LessPixelWidth(shape);
    if (!Acceptable(model, shape, start, maxShift, maxFwhm))
        return fit;
    fit.ok = true;
    fit.shape = shape;
    fit.rss = rss;
    return fit;
}

} // namespace stars::detail
