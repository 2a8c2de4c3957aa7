/*
 * Builds scale, rotation and translation matrices, chains them by multiplication and applies the
 * product to a point as a row vector.
 */
#include "arena/Matrix3.h"

#include <cmath>

Matrix3 MakeScaleMatrix(float sx, float sy)
{
    Matrix3 r;
    r.m = {sx, 0, 0, 0, sy, 0, 0, 0, 1};
    return r;
}

// A quarter turn takes (1, 0) to (0, 1), which is clockwise on screen where y points down.
Matrix3 MakeRotationMatrix(float a)
{
    const float c = static_cast<float>(std::cos(static_cast<double>(a)));
    const float s = static_cast<float>(std::sin(static_cast<double>(a)));
    Matrix3 r;
    r.m = {c, s, 0, -s, c, 0, 0, 0, 1};
    return r;
}

// The shift sits in the bottom row, so it is multiplied by w: a point with w = 0 is not moved.
Matrix3 MakeTranslationMatrix(float tx, float ty)
{
    Matrix3 r;
    r.m = {1, 0, 0, 0, 1, 0, tx, ty, 1};
    return r;
}

Matrix3 MultiplyMatrices(const Matrix3& a, const Matrix3& b)
{
    Matrix3 r;
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) {
            float sum = 0;
            for (int k = 0; k < 3; ++k)
                sum += a(i, k) * b(k, j);
            r(i, j) = sum;
        }
    return r;
}

Point3f TransformPoint(const Matrix3& m, float x, float y, float w)
{
    return Point3f{x * m(0, 0) + y * m(1, 0) + w * m(2, 0),
                   x * m(0, 1) + y * m(1, 1) + w * m(2, 1),
                   x * m(0, 2) + y * m(1, 2) + w * m(2, 2)};
}
