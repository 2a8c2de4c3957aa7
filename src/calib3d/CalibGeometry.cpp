/*
 * Fits a circle, or a line where no circle can be found, through each row and column of a corner
 * grid, since lens distortion bends straight board lines into shallow arcs. CalibGridResidual uses
 * the curves to measure how well the corners fit a grid, and CalibGridRecalc replaces each corner
 * by the crossing of its row and column curves. Both go through FitPoints, which picks a row or
 * column out of the interleaved x, y floats by start and stride. The fit works on central moments,
 * and the crossings come down to one quadratic solver. No state is kept between calls.
 */
#include "calib3d/CalibGeometry.h"

#include <cmath>
#include <cstdio>
#include <vector>

// The line case needs (nx, ny) to be a unit normal, which FitLine ensures by building it from a
// sine and cosine.
double CalibCurve::Distance(double x, double y) const
{
    if (isLine)
        return std::fabs((x - px) * nx + (y - py) * ny);
    return std::fabs(std::hypot(x - cx, y - cy) - r);
}

namespace {

struct Moments {
    double meanX = 0, meanY = 0, mxx = 0, myy = 0, mxy = 0, mxz = 0, myz = 0, mzz = 0;
};

// Averages products of coordinates taken relative to the mean, with z as the squared distance from
// it. n must be positive because of the divisions; both callers check that.
Moments ComputeMoments(int32_t n, const double* x, const double* y)
{
    Moments m;
    for (int32_t i = 0; i < n; ++i) {
        m.meanX += x[i];
        m.meanY += y[i];
    }
    m.meanX /= n;
    m.meanY /= n;
    for (int32_t i = 0; i < n; ++i) {
        const double xi = x[i] - m.meanX, yi = y[i] - m.meanY, zi = xi * xi + yi * yi;
        m.mxy += xi * yi;
        m.mxx += xi * xi;
        m.myy += yi * yi;
        m.mxz += xi * zi;
        m.myz += yi * zi;
        m.mzz += zi * zi;
    }
    m.mxx /= n;
    m.myy /= n;
    m.mxy /= n;
    m.mxz /= n;
    m.myz /= n;
    m.mzz /= n;
    return m;
}

CalibCurve FitLine(const Moments& m)
{
    // Principal direction of the scatter; the normal is the minor axis.
    CalibCurve c;
    c.isLine = true;
    c.px = m.meanX;
    c.py = m.meanY;
    // For points along y = x, mxx equals myy and mxy is positive, so atan2 gives 90 degrees. Half
    // of that is the direction, 45 degrees, with normal (-0.707, 0.707).
    const double angle = 0.5 * std::atan2(2.0 * m.mxy, m.mxx - m.myy);
    c.nx = -std::sin(angle);
    c.ny = std::cos(angle);
    return c;
}

// Taubin's circle fit: Newton steps from zero look for a root of a cubic built from the moments,
// and the centre follows from that root. The outputs are written only on success.
bool FitCircleFromMoments(const Moments& m, double& cx, double& cy, double& r)
{
    const double mz = m.mxx + m.myy;
    const double cov = m.mxx * m.myy - m.mxy * m.mxy;
    const double varZ = m.mzz - mz * mz;
    const double a3 = 4.0 * mz;
    const double a2 = -3.0 * mz * mz - m.mzz;
    const double a1 = varZ * mz + 4.0 * cov * mz - m.mxz * m.mxz - m.myz * m.myz;
    const double a0 = m.mxz * (m.mxz * m.myy - m.myz * m.mxy) + m.myz * (m.myz * m.mxx - m.mxz * m.mxy) - varZ * cov;
    const double a22 = a2 + a2;
    const double a33 = a3 + a3 + a3;

    double xnew = 0.0, ynew = 1e20;
    for (int iter = 0; iter < 20; ++iter) {
        const double yold = ynew;
        ynew = a0 + xnew * (a1 + xnew * (a2 + xnew * a3));
        // The polynomial value has to shrink with each step; the huge starting ynew lets the first
        // one pass. Falling back to a root of zero still gives a usable centre, that of the simple
        // algebraic fit.
        if (std::fabs(ynew) > std::fabs(yold)) {
            std::printf("Newton-Taubin goes wrong direction: |ynew| > |yold|\n");
            xnew = 0.0;
            break;
        }
        const double dy = a1 + xnew * (a22 + xnew * a33);
        const double xold = xnew;
        xnew = xold - ynew / dy;
        if (std::fabs((xnew - xold) / xnew) < 1e-12)
            break;
        if (iter >= 19) {
            std::printf("Newton-Taubin will not converge\n");
            xnew = 0.0;
        }
        if (xnew < 0.0) {
            std::printf("Newton-Taubin negative root:  x=%f\n", xnew);
            xnew = 0.0;
        }
    }
    const double det = xnew * xnew - xnew * mz + cov;
    // Collinear points: the determinant vanishes (relative to the spread), no
    // circle passes through them.
    const double scale = mz * mz;
    // Written as a negated comparison so that NaN is rejected too. That covers coinciding points,
    // where the spread is zero and the Newton step divides zero by zero.
    if (!(std::fabs(det) > 1e-12 * scale) || !std::isfinite(det))
        return false;
    const double xc = (m.mxz * (m.myy - xnew) - m.myz * m.mxy) / det / 2.0;
    const double yc = (m.myz * (m.mxx - xnew) - m.mxz * m.mxy) / det / 2.0;
    // In centred coordinates this is the root mean square distance of the points from the centre.
    const double radius = std::sqrt(xc * xc + yc * yc + mz);
    if (!std::isfinite(xc) || !std::isfinite(yc) || !std::isfinite(radius))
        return false;
    cx = m.meanX + xc;
    cy = m.meanY + yc;
    r = radius;
    return true;
}

// In a grid with 9 corners per row, row 2 is first 18, total 27, stride 1, and column 2 is first
// 2, total the whole grid, stride 9. The stride must be positive or the loop would not end.
CalibCurve FitPoints(int32_t total, int32_t first, int32_t stride, const float* points)
{
    std::vector<double> x, y;
    for (int32_t i = first; i < total; i += stride) {
        x.push_back(points[2 * i]);
        y.push_back(points[2 * i + 1]);
    }
    return CalibFitCurve(int32_t(x.size()), x.data(), y.data());
}

// Meeting points of a line and a curve; returns the count.
int32_t LineIntersection(const CalibCurve& line, const CalibCurve& other, double& xa, double& ya, double& xb,
                         double& yb)
{
    const double dx = -line.ny, dy = line.nx;  // direction along the line
    if (other.isLine) {
        // Both vectors have unit length, so this is the sine of the angle between the lines, and a
        // value near zero means they are parallel.
        const double denom = dx * other.nx + dy * other.ny;
        if (std::fabs(denom) < 1e-15)
            return 0;
        const double t = ((other.px - line.px) * other.nx + (other.py - line.py) * other.ny) / denom;
        xa = xb = line.px + t * dx;
        ya = yb = line.py + t * dy;
        return 1;
    }
    // |p + t d - c|^2 = r^2
    const double ox = line.px - other.cx, oy = line.py - other.cy;
    double t1 = 0, t2 = 0;
    // The direction has unit length, so the leading coefficient is 1 and t is a distance along the
    // line.
    const int32_t n = CalibSolveQuadratic(1.0, 2.0 * (ox * dx + oy * dy), ox * ox + oy * oy - other.r * other.r, t1, t2);
    if (n <= 0)
        return 0;
    xa = line.px + t1 * dx;
    ya = line.py + t1 * dy;
    // With a single root both output points are set to the same place.
    if (n == 1)
        t2 = t1;
    xb = line.px + t2 * dx;
    yb = line.py + t2 * dy;
    return n;
}

int32_t CurveIntersection(const CalibCurve& a, const CalibCurve& b, double& xa, double& ya, double& xb, double& yb)
{
    if (a.isLine)
        return LineIntersection(a, b, xa, ya, xb, yb);
    if (b.isLine)
        return LineIntersection(b, a, xa, ya, xb, yb);
    return CalibCircleIntersection(a.cx, a.cy, a.r, b.cx, b.cy, b.r, xa, ya, xb, yb);
}

}  // namespace

bool CalibFitCircle(int32_t n, const double* x, const double* y, double& cx, double& cy, double& r)
{
    if (n < 3)
        return false;
    return FitCircleFromMoments(ComputeMoments(n, x, y), cx, cy, r);
}

// Falls back to a line when there are fewer than three points or the circle fit fails, as it does
// for a straight row. Without points it returns a default curve.
CalibCurve CalibFitCurve(int32_t n, const double* x, const double* y)
{
    CalibCurve c;
    if (n <= 0)
        return c;
    if (CalibFitCircle(n, x, y, c.cx, c.cy, c.r))
        return c;
    return FitLine(ComputeMoments(n, x, y));
}

double CalibRowResidual(int32_t total, int32_t first, int32_t stride, const float* points)
{
    if (stride <= 0 || first >= total)
        return 0.0;
    const CalibCurve c = FitPoints(total, first, stride, points);
    double sum = 0.0;
    int32_t n = 0;
    for (int32_t i = first; i < total; i += stride, ++n) {
        const double d = c.Distance(points[2 * i], points[2 * i + 1]);
        sum += d * d;
    }
    // n is at least 1 here, because the check at the top guarantees one pass through the loop.
    return std::sqrt(sum / n);
}

// Root mean square over the residuals of all rows and columns, in the unit of the points. A 9 x 6
// grid gives 6 + 9 = 15 curves, each with the same weight whatever its number of corners.
double CalibGridResidual(int32_t perRow, int32_t rows, const float* points)
{
    if (perRow <= 0 || rows <= 0)
        return 0.0;
    const int32_t total = perRow * rows;
    double sum = 0.0;
    for (int32_t j = 0; j < rows; ++j) {
        const double r = CalibRowResidual((j + 1) * perRow, j * perRow, 1, points);
        sum += r * r;
    }
    for (int32_t c = 0; c < perRow; ++c) {
        const double r = CalibRowResidual(total, c, perRow, points);
        sum += r * r;
    }
    return std::sqrt(sum / double(perRow + rows));
}

// Returns the number of roots; x2 is left untouched unless that is 2. A double root normally
// counts as 2 with equal values.
int32_t CalibSolveQuadratic(double a, double b, double c, double& x1, double& x2)
{
    const double d = b * b - 4.0 * a * c;
    if (d < 0.0)
        return 0;
    if (a == 0.0) {
        if (b == 0.0)
            return 0;
        x1 = -c / b;
        return 1;
    }
    // Both formulas below would divide zero by zero in this case.
    if (b == 0.0 && c == 0.0) {
        x1 = 0.0;
        return 1;
    }
    const double sd = std::sqrt(d);
    // The sign of b selects the form that adds numbers of equal sign, since subtracting nearly
    // equal ones loses digits. For x² + 5x + 6 this gives -6 / 2 = -3 and -12 / 6 = -2.
    if (b >= 0.0) {
        x1 = -(sd + b) / (2.0 * a);
        x2 = -2.0 * c / (sd + b);
    } else {
        x1 = 2.0 * c / (sd - b);
        x2 = (sd - b) / (2.0 * a);
    }
    return 2;
}

// Subtracting the circle equations leaves the line through the crossings, which is put into the
// first circle. It is solved for y unless the centres have equal y, then for x. Circles of radius
// 5 at (0, 0) and (6, 0) give x = 3 and y = -4 or 4.
int32_t CalibCircleIntersection(double x1, double y1, double r1, double x2, double y2, double r2, double& xa,
                                double& ya, double& xb, double& yb)
{
    if (y1 != y2) {
        const double h = (x2 - x1) / (y2 - y1);
        const double g = (r1 * r1 - r2 * r2 + x2 * x2 - x1 * x1 + y2 * y2 - y1 * y1) / (2.0 * (y2 - y1));
        const int32_t n = CalibSolveQuadratic(h * h + 1.0, 2.0 * ((y1 - g) * h - x1),
                                              (y1 - g) * (y1 - g) + x1 * x1 - r1 * r1, xa, xb);
        if (n >= 1)
            ya = g - h * xa;
        if (n == 1) {
            xb = xa;
            yb = ya;
        } else if (n == 2) {
            yb = g - h * xb;
        }
        return n;
    }
    // Identical circles meet everywhere and return -1, so callers must not take every nonzero
    // result for a count.
    if (x1 == x2)
        return r1 == r2 ? -1 : 0;
    const double h = (y2 - y1) / (x2 - x1);
    const double g = (r1 * r1 - r2 * r2 + y2 * y2 - y1 * y1 + x2 * x2 - x1 * x1) / (2.0 * (x2 - x1));
    const int32_t n =
        CalibSolveQuadratic(h * h + 1.0, 2.0 * ((x1 - g) * h - y1), (x1 - g) * (x1 - g) + y1 * y1 - r1 * r1, ya, yb);
    if (n >= 1)
        xa = g - h * ya;
    if (n == 1) {
        yb = ya;
        xb = xa;
    } else if (n == 2) {
        xb = g - h * yb;
    }
    return n;
}

// The out array needs the same size as in, views * perRow * rows * 2 floats. Each view is fitted
// on its own.
void CalibGridRecalc(int32_t views, int32_t perRow, int32_t rows, const float* in, float* out)
{
    if (views <= 0 || perRow <= 0 || rows <= 0)
        return;
    const int32_t total = perRow * rows;
    std::vector<CalibCurve> rowCurves(static_cast<size_t>(rows));
    std::vector<CalibCurve> colCurves(static_cast<size_t>(perRow));
    for (int32_t v = 0; v < views; ++v) {
        const float* p = in + size_t(v) * size_t(total) * 2;
        float* q = out + size_t(v) * size_t(total) * 2;
        for (int32_t j = 0; j < rows; ++j)
            rowCurves[size_t(j)] = FitPoints((j + 1) * perRow, j * perRow, 1, p);
        for (int32_t k = 0; k < perRow; ++k)
            colCurves[size_t(k)] = FitPoints(total, k, perRow, p);
        for (int32_t j = 0; j < rows; ++j) {
            for (int32_t k = 0; k < perRow; ++k) {
                const int32_t i = j * perRow + k;
                const double dx = p[2 * i], dy = p[2 * i + 1];
                double xa = dx, ya = dy, xb = dx, yb = dy;
                const int32_t n = CurveIntersection(rowCurves[size_t(j)], colCurves[size_t(k)], xa, ya, xb, yb);
                double x = dx, y = dy;
                // Two circles usually cross twice, with one crossing far off the board. For a
                // corner at (100, 50) and crossings at (100.2, 50.1) and (900, 40), the first is
                // taken.
                if (n == 2) {
                    const double da = std::hypot(xa - dx, ya - dy), db = std::hypot(xb - dx, yb - dy);
                    if (da < db) {
                        x = xa;
                        y = ya;
                    } else {
                        x = xb;
                        y = yb;
                    }
                } else if (n == 1) {
                    x = xa;
                    y = ya;
                } else {
                    // Reached for 0 and -1 alike; x and y then still hold the detected corner, so
                    // the output has no gaps.
                    std::printf("No circle intersections in Recalc at i = %d and j = %d\n", j, k);
                }
                q[2 * i] = float(x);
                q[2 * i + 1] = float(y);
            }
        }
    }
}
