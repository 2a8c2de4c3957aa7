// The virtual trackball of the 3-D view: mouse drags and keys turned into a
// rotation held as a unit quaternion, on a small single-precision math
// library (3-vector, 4 x 4 matrix, quaternion). The view draws the ball and
// multiplies its model-view matrix by GetRotationMatrix.
#pragma once
#include <cmath>
#include <cstdint>

struct vector3 {
    float x = 0.0f, y = 0.0f, z = 0.0f;
    vector3() = default;
    vector3(float a, float b, float c) : x(a), y(b), z(c) {}
    vector3 operator+(const vector3& o) const { return {x + o.x, y + o.y, z + o.z}; }
    vector3 operator-(const vector3& o) const { return {x - o.x, y - o.y, z - o.z}; }
    vector3 operator-() const { return {-x, -y, -z}; }
    vector3 operator*(float s) const { return {x * s, y * s, z * s}; }
    vector3 operator/(float s) const { return {x / s, y / s, z / s}; }
    float dot(const vector3& o) const { return x * o.x + y * o.y + z * o.z; }
    vector3 cross(const vector3& o) const { return {y * o.z - z * o.y, z * o.x - x * o.z, x * o.y - y * o.x}; }
    float length() const { return std::sqrt(x * x + y * y + z * z); }
    void normalize()
    {
        const float l = length();
        if (l > 0.0f) {
            x /= l;
            y /= l;
            z /= l;
        }
    }
    vector3 normalized() const
    {
        vector3 v = *this;
        v.normalize();
        return v;
    }
    // v, or `replacement` when every component is below 1e-7 in magnitude.
    vector3 ReplaceIfZero(const vector3& replacement) const
    {
        return std::fabs(x) < 1e-7f && std::fabs(y) < 1e-7f && std::fabs(z) < 1e-7f ? replacement : *this;
    }
};

extern const vector3 Vector3_X;
extern const vector3 Vector3_Y;
extern const vector3 Vector3_Z;

// 16 floats, a rotation row by row.
struct matrix4 {
    float m[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    static matrix4 identity() { return matrix4(); }
};

class quaternion {
public:
    quaternion() = default;
    quaternion(float w_, const vector3& v_) : w(w_), v(v_) {}
    virtual ~quaternion() = default;
    // Rotation matrix with s = 2 / norm (0 for a zero quaternion).
    virtual matrix4 getRotMatrix() const;
    quaternion operator*(float s) const { return {w * s, v * s}; }
    // Hamilton product.
    quaternion operator*(const quaternion& b) const
    {
        return {w * b.w - v.dot(b.v), b.v * w + v * b.w + v.cross(b.v)};
    }
    float w = 1.0f;
    vector3 v;
};

class unitquaternion : public quaternion {
public:
    unitquaternion() = default;
    explicit unitquaternion(const quaternion& q);
    // The rotation by angle (radians) about axis.
    unitquaternion(float angle, const vector3& axis);
    unitquaternion& operator*=(const unitquaternion& o);
    // s = 2, each product in double precision.
    matrix4 getRotMatrix() const override;
};

class CBallController {
public:
    CBallController() { Reset(); }
    explicit CBallController(float radius);
    CBallController(float radius, const unitquaternion& rotation);
    virtual ~CBallController() = default;

    void Reset();
    void SetupFor3DView();
    void BeginDrag(float x, float y);
    void MouseMove(float x, float y);
    void EndDrag();
    // Windows virtual-key codes (Tab, Esc, arrows, Page Up, Home, Delete, keypad).
    void Key(uint32_t code);
    void SetColour(float r, float g, float b);
    // The 16 floats handed to the model-view matrix.
    matrix4 GetRotationMatrix() const { return currentRotation.getRotMatrix(); }

    // OpenGL side, with the view's context current (defined with the view in
    // the user-interface library, so this room stays free of OpenGL):
    // multiplies the current matrix by GetRotationMatrix as stored, and draws
    // the outline or the constraint circles over the scene.
    void ApplyRotation() const;
    void Draw();
    // The outline's list belonged to a context that has gone.
    void ForgetDisplayList() { ballList = 0; }

    // Normalised window position and its projection onto the ball.
    void Normalise(float x, float y, float& nx, float& ny) const;
    vector3 Project(float nx, float ny) const;
    vector3 Constrain(const vector3& point, const vector3& axis) const;
    int32_t ChooseAxis(const vector3& point, const vector3* axes) const;
    unitquaternion RotationBetween(const vector3& from, const vector3& to) const;

    bool drawConstraints = false;
    matrix4 bodyOrientation;
    int32_t angleIncrement = 5;
    float ballColour[3] = {0.0f, 0.5f, 1.0f};
    bool arcballMethod = false;
    bool showBallWhileDragging = false;
    uint32_t ballList = 0;  // OpenGL display list of the outline, 0 until the first Draw
    unitquaternion currentRotation;
    unitquaternion startRotation;
    float radius = 0.6f;
    float windowWidth = 0.0f;
    float windowHeight = 0.0f;
    float previousX = 0.0f;
    float previousY = 0.0f;
    bool dragging = false;
    int32_t constraintSet = 0;
    int32_t constraintAxis = 0;
    vector3 cameraAxes[3] = {Vector3_X, Vector3_Y, Vector3_Z};
    vector3 bodyAxes[3] = {Vector3_X, Vector3_Y, Vector3_Z};
};
