/*
 * Turns mouse drags and key presses into a rotation held as a unit quaternion. A window position
 * is scaled to -1..1, projected onto a virtual ball and, with a constraint set, tied to one axis;
 * the turn between two such points is then multiplied onto currentRotation. BeginDrag, MouseMove
 * and EndDrag run in that order and share the previous position and the rotation the drag began
 * with. The window size must be filled in after Reset, which leaves it at zero.
 */
#include "calib3d/CBallController.h"

#include <algorithm>

const vector3 Vector3_X(1.0f, 0.0f, 0.0f);
const vector3 Vector3_Y(0.0f, 1.0f, 0.0f);
const vector3 Vector3_Z(0.0f, 0.0f, 1.0f);

namespace {
// Fills the matrix row by row; s carries the scale that lets a quaternion of another length still
// give a pure rotation. A quarter turn about Z has w = z = 0.7071, so s = 2 gives m[1] = -1 and
// m[4] = 1.
matrix4 RotationMatrix(double w, double x, double y, double z, double s)
{
    matrix4 r;
    float* m = r.m;
    m[0] = float(1.0 - s * (y * y + z * z));
    m[1] = float(s * (x * y - w * z));
    m[2] = float(s * (x * z + w * y));
    m[3] = 0.0f;
    m[4] = float(s * (x * y + w * z));
    m[5] = float(1.0 - s * (x * x + z * z));
    m[6] = float(s * (y * z - w * x));
    m[7] = 0.0f;
    m[8] = float(s * (x * z - w * y));
    m[9] = float(s * (y * z + w * x));
    m[10] = float(1.0 - s * (x * x + y * y));
    m[11] = 0.0f;
    m[12] = m[13] = m[14] = 0.0f;
    m[15] = 1.0f;
    return r;
}
}  // namespace

matrix4 quaternion::getRotMatrix() const
{
    const float n = w * w + v.x * v.x + v.y * v.y + v.z * v.z;
    // n is the squared length, so no square root is needed. A zero quaternion gets s = 0, which
    // yields the identity matrix.
    const float s = n > 0.0f ? 2.0f / n : 0.0f;
    return RotationMatrix(w, v.x, v.y, v.z, s);
}

unitquaternion::unitquaternion(const quaternion& q) : quaternion(q)
{
    const float n = std::sqrt(w * w + v.dot(v));
    if (n > 0.0f) {
        w /= n;
        v = v / n;
    }
}

unitquaternion::unitquaternion(float angle, const vector3& axis)
{
    const float half = angle / 2.0f;
    w = float(std::cos(double(half)));
    const float l = axis.length();
    const vector3 a = l > 0.0f ? axis / l : axis;
    v = a * float(std::sin(double(half)));
}

// Normalises after the product, so rounding cannot build up over a long drag; getRotMatrix passes
// a fixed s of 2 and depends on unit length.
unitquaternion& unitquaternion::operator*=(const unitquaternion& o)
{
    *this = unitquaternion(quaternion(*this) * quaternion(o));
    return *this;
}

matrix4 unitquaternion::getRotMatrix() const { return RotationMatrix(w, v.x, v.y, v.z, 2.0); }

CBallController::CBallController(float r)
{
    // Reset sets the radius to 0.6, so it has to run before the argument is stored.
    Reset();
    radius = std::clamp(r, 0.1f, 1.0f);
}

CBallController::CBallController(float r, const unitquaternion& rotation) : CBallController(r)
{
    currentRotation = rotation;
}

void CBallController::Reset()
{
    drawConstraints = false;
    bodyOrientation = matrix4::identity();
    angleIncrement = 5;
    ballColour[0] = 0.0f;
    ballColour[1] = 0.5f;
    ballColour[2] = 1.0f;
    arcballMethod = false;
    showBallWhileDragging = false;
    currentRotation = unitquaternion();
    startRotation = unitquaternion();
    radius = 0.6f;
    windowWidth = windowHeight = 0.0f;
    previousX = previousY = 0.0f;
    dragging = false;
    constraintSet = 0;
    constraintAxis = 0;
    for (int i = 0; i < 3; ++i)
        cameraAxes[i] = bodyAxes[i] = i == 0 ? Vector3_X : i == 1 ? Vector3_Y : Vector3_Z;
}

void CBallController::SetupFor3DView()
{
    SetColour(130.0f / 255.0f, 80.0f / 255.0f, 30.0f / 255.0f);
    drawConstraints = true;
    radius = 0.8f;
    constexpr float kDeg = 3.14159265358979f / 180.0f;
    unitquaternion q(90.0f * kDeg, Vector3_X);
    q *= unitquaternion(45.0f * kDeg, Vector3_Y);
    q *= unitquaternion(-30.0f * kDeg, Vector3_X);
    currentRotation = q;
}

void CBallController::SetColour(float r, float g, float b)
{
    ballColour[0] = std::clamp(r, 0.0f, 1.0f);
    ballColour[1] = std::clamp(g, 0.0f, 1.0f);
    ballColour[2] = std::clamp(b, 0.0f, 1.0f);
}

void CBallController::Normalise(float x, float y, float& nx, float& ny) const
{
    // Window y runs downwards and ball y upwards, hence the swapped signs. In a 640 x 480 window
    // (480, 120) becomes (0.5, 0.5); an unset size gives 0 instead of a division by zero.
    nx = windowWidth > 0 ? (2.0f * x - windowWidth) / windowWidth : 0.0f;
    ny = windowHeight > 0 ? (windowHeight - 2.0f * y) / windowHeight : 0.0f;
}

vector3 CBallController::Project(float X, float Y) const
{
    const float r = radius, d2 = X * X + Y * Y;
    if (arcballMethod) {
        if (d2 <= r * r)
            return {X, Y, std::sqrt(r * r - d2)};
        // Outside the ball the point is pulled to a rim 0.05 inside the radius, at z = 0.
        const float k = (r - 0.05f) / std::sqrt(d2);
        return {X * k, Y * k, 0.0f};
    }
    // Uses the sphere near the centre and a hyperbola further out. They meet at d2 = r * r / 2,
    // where for r = 0.8 both give z = 0.566, so the point does not jump at the border.
    if (d2 < r * r / 2.0f)
        return {X, Y, std::sqrt(r * r - d2)};
    return {X, Y, r * r / (2.0f * std::sqrt(d2))};
}

vector3 CBallController::Constrain(const vector3& point, const vector3& axis) const
{
    vector3 p = point - axis * point.dot(axis);
    const float l = p.length();
    if (l > 0.0f) {
        if (p.z < 0.0f)
            p = -p;
        return p / std::sqrt(l);
    }
    if (axis.z == 1.0f)
        return Vector3_X;
    return vector3(-axis.y, axis.x, 0.0f).normalized();
}

int32_t CBallController::ChooseAxis(const vector3& point, const vector3* axes) const
{
    int32_t best = 0;
    float bestDot = -1e30f;
    for (int32_t i = 0; i < 3; ++i) {
        const float d = Constrain(point, axes[i]).dot(point);
        if (d > bestDot) {
            bestDot = d;
            best = i;
        }
    }
    return best;
}

unitquaternion CBallController::RotationBetween(const vector3& f, const vector3& t) const
{
    if (arcballMethod)
        return unitquaternion(quaternion(f.dot(t), f.cross(t)));
    // A mouse that has not moved gives a zero cross product; the X axis then stands in, with an
    // angle of 0.
    const vector3 axis = t.cross(f).ReplaceIfZero(Vector3_X);
    // Half the chord over the radius is the sine of half the angle: a chord as long as the radius
    // gives s = 0.5 and a turn of 60 degrees. Points on the hyperbola lie off the sphere, so the
    // clamp keeps asin within its domain.
    const float s = std::clamp((f - t).length() / (2.0f * radius), -1.0f, 1.0f);
    return unitquaternion(2.0f * std::asin(s), axis);
}

void CBallController::BeginDrag(float x, float y)
{
    Normalise(x, y, previousX, previousY);
    startRotation = currentRotation;
    dragging = true;
    showBallWhileDragging = arcballMethod;
}

void CBallController::MouseMove(float x, float y)
{
    float nx = 0, ny = 0;
    Normalise(x, y, nx, ny);
    const vector3* axes = constraintSet == 1 ? cameraAxes : bodyAxes;
    if (dragging) {
        vector3 f = Project(previousX, previousY), t = Project(nx, ny);
        if (constraintSet != 0) {
            f = Constrain(f, axes[constraintAxis]);
            t = Constrain(t, axes[constraintAxis]);
        }
        // The drag is built from steps between successive positions, so the previous position must
        // move on after each one.
        currentRotation *= RotationBetween(f, t);
        previousX = nx;
        previousY = ny;
    } else if (constraintSet != 0) {
        // With no drag running, hovering picks the axis that the next drag will be tied to.
        constraintAxis = ChooseAxis(Project(nx, ny), axes);
    }
}

void CBallController::EndDrag()
{
    dragging = false;
    previousX = previousY = 0.0f;
    showBallWhileDragging = false;
    bodyOrientation = currentRotation.getRotMatrix();
    // The body axes are the rows of the new orientation; keys that turn the ball leave them
    // unchanged.
    for (int i = 0; i < 3; ++i)
        bodyAxes[i] = {bodyOrientation.m[4 * i], bodyOrientation.m[4 * i + 1], bodyOrientation.m[4 * i + 2]};
}

void CBallController::Key(uint32_t code)
{
    const float delta = float(double(angleIncrement) * 0.01745329251994);
    switch (code) {
    case 9:
        if (dragging && constraintSet != 0) {
            constraintAxis = (constraintAxis + 1) % 3;
            // Changing the axis in mid-drag drops the turn made so far.
            currentRotation = startRotation;
        }
        break;
    case 27:
        // Restored before EndDrag, which derives the body axes from currentRotation.
        currentRotation = startRotation;
        EndDrag();
        break;
    case 33:
    case 105:
        currentRotation *= unitquaternion(delta, Vector3_Z);
        break;
    case 36:
    case 103:
        currentRotation *= unitquaternion(-delta, Vector3_Z);
        break;
    case 37:
    case 100:
        currentRotation *= unitquaternion(-delta, Vector3_Y);
        break;
    case 38:
    case 104:
        currentRotation *= unitquaternion(delta, Vector3_X);
        break;
    case 39:
    case 102:
        currentRotation *= unitquaternion(delta, Vector3_Y);
        break;
    case 40:
    case 98:
        currentRotation *= unitquaternion(-delta, Vector3_X);
        break;
    case 46:
    case 101:
        currentRotation = unitquaternion();
        break;
    default:
        break;
    }
}
