// 3x3 float matrices for row vectors: a point (x, y, w) is transformed as the
// row vector times the matrix, so in the product A*B the transform A is
// applied first. Shapes and the tracking workspace build their transforms
// from these helpers.
#pragma once
#include <array>

struct Matrix3 {
    std::array<float, 9> m{1, 0, 0, 0, 1, 0, 0, 0, 1};  // row-major
    float operator()(int row, int col) const { return m[row * 3 + col]; }
    float& operator()(int row, int col) { return m[row * 3 + col]; }
};

struct Point3f {
    float x = 0;
    float y = 0;
    float w = 1;
};

Matrix3 MakeScaleMatrix(float sx, float sy);
// Rows (cos a, sin a, 0), (-sin a, cos a, 0), (0, 0, 1); cosine and sine are
// computed in double precision.
Matrix3 MakeRotationMatrix(float a);
Matrix3 MakeTranslationMatrix(float tx, float ty);
Matrix3 MultiplyMatrices(const Matrix3& a, const Matrix3& b);
Point3f TransformPoint(const Matrix3& m, float x, float y, float w);
