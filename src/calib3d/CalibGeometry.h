// Plane geometry with which the calibration judges and smooths detected
// chessboard corners: lens distortion bends the board's rows and columns into
// curves that circles approximate well, so a detection's quality is how far
// its corners lie from the circles through each row and column, and a corner
// can be recalculated as the meeting point of its row and column circles.
// Free functions without state, in double precision; corner sets are (x, y)
// float pairs, row by row.
#pragma once
#include <cstdint>

// A fitted curve: a circle, or, for points on a straight line (no circle
// through them), the least-squares line through their mean with unit normal
// (nx, ny).
struct CalibCurve {
    bool isLine = false;
    double cx = 0.0, cy = 0.0, r = 0.0;
    double px = 0.0, py = 0.0, nx = 0.0, ny = 1.0;
    // Distance of (x, y) from the curve (0 on it).
    double Distance(double x, double y) const;
};

// Taubin's circle fit (Newton on the characteristic polynomial). False when
// the points lie on a straight line: cx, cy and r are then left unchanged.
bool CalibFitCircle(int32_t n, const double* x, const double* y, double& cx, double& cy, double& r);
// The circle through the points, or their line when no circle fits.
CalibCurve CalibFitCurve(int32_t n, const double* x, const double* y);
// RMS distance of the points first, first + stride, ... below total from the
// curve fitted to them. points are (x, y) float pairs.
double CalibRowResidual(int32_t total, int32_t first, int32_t stride, const float* points);
// Quality of one corner set of perRow x rows points (lower is better):
// sqrt(sum of squared row and column residuals / (perRow + rows)).
double CalibGridResidual(int32_t perRow, int32_t rows, const float* points);
// Meeting points of two circles: the number of roots (0, 1 or 2), -1 for
// identical circles.
int32_t CalibCircleIntersection(double x1, double y1, double r1, double x2, double y2, double r2, double& xa,
                                double& ya, double& xb, double& yb);
// Real roots of a x^2 + b x + c = 0 in the numerically stable form; a double
// root counts twice.
int32_t CalibSolveQuadratic(double a, double b, double c, double& x1, double& x2);
// Every corner of `views` corner sets replaced by the meeting point of its
// row curve and column curve nearest to it; a corner whose curves do not
// meet keeps its detected position. in and out may not overlap.
void CalibGridRecalc(int32_t views, int32_t perRow, int32_t rows, const float* in, float* out);
