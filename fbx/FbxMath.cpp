/*
 * Does the vector, matrix and time arithmetic behind transforms. Matrices are stored as four
 * columns, element [c][r] being column c and row r, with the translation in column 3, and they act
 * on column vectors, so the right-hand factor of a product applies first. Setters build a matrix
 * from translation, Euler degrees, quaternion or scale; getters take it apart again, reading the
 * scale first because the rotation is what remains after dividing it out. Both matrix types share
 * one product and one inverse routine. Times are integer tick counts, converted to seconds or to
 * frames through a rate picked by mode.
 */
#include "fbx/FbxMath.h"

#include <algorithm>
#include <cmath>

namespace HalvoViewer::Fbx
{

namespace
{
constexpr double kDegToRad = 3.14159265358979323846 / 180.0;
constexpr double kRadToDeg = 180.0 / 3.14159265358979323846;

// Column-major product: (a * b) applies b first. Each element is summed from 0.0 over k in order; the
// sums of a column run side by side, which lets the compiler keep them in vector registers.
void Multiply(const FbxVector4 a[4], const FbxVector4 b[4], FbxVector4 out[4])
{
    for (int c = 0; c < 4; ++c)
    {
        // A whole column is summed before it is stored. Column c of the result depends on every
        // column of a, so out must not be the same array as a; the operators pass a fresh local.
        double s[4] = {0.0, 0.0, 0.0, 0.0};
        for (int k = 0; k < 4; ++k)
        {
            const double f = b[c][k];
            for (int r = 0; r < 4; ++r)
            {
                s[r] += a[k][r] * f;
            }
        }
        for (int r = 0; r < 4; ++r)
        {
            out[c][r] = s[r];
        }
    }
}

void Identity(FbxVector4 m[4])
{
    for (int c = 0; c < 4; ++c)
    {
        for (int r = 0; r < 4; ++r)
        {
            m[c][r] = c == r ? 1.0 : 0.0;
        }
    }
}

// Inverts by cofactors: inv holds the transposed cofactor matrix, which is divided by the
// determinant. It assumes nothing about the bottom row, so it serves projective matrices as well
// as affine ones. On false, out may be partly written and the caller has to reset it.
bool GeneralInverse(const FbxVector4 in[4], FbxVector4 out[4])
{
    double m[16], inv[16];
    // Flattens column by column, so m[4] is the top of column 1. The result is unpacked with the
    // same index rule, which keeps input and output layouts in step.
    for (int i = 0; i < 16; ++i)
        m[i] = in[i / 4][i % 4];
    inv[0] = m[5] * m[10] * m[15] - m[5] * m[11] * m[14] - m[9] * m[6] * m[15] + m[9] * m[7] * m[14] +
             m[13] * m[6] * m[11] - m[13] * m[7] * m[10];
    inv[4] = -m[4] * m[10] * m[15] + m[4] * m[11] * m[14] + m[8] * m[6] * m[15] - m[8] * m[7] * m[14] -
             m[12] * m[6] * m[11] + m[12] * m[7] * m[10];
    inv[8] = m[4] * m[9] * m[15] - m[4] * m[11] * m[13] - m[8] * m[5] * m[15] + m[8] * m[7] * m[13] +
             m[12] * m[5] * m[11] - m[12] * m[7] * m[9];
    inv[12] = -m[4] * m[9] * m[14] + m[4] * m[10] * m[13] + m[8] * m[5] * m[14] - m[8] * m[6] * m[13] -
              m[12] * m[5] * m[10] + m[12] * m[6] * m[9];
    inv[1] = -m[1] * m[10] * m[15] + m[1] * m[11] * m[14] + m[9] * m[2] * m[15] - m[9] * m[3] * m[14] -
             m[13] * m[2] * m[11] + m[13] * m[3] * m[10];
    inv[5] = m[0] * m[10] * m[15] - m[0] * m[11] * m[14] - m[8] * m[2] * m[15] + m[8] * m[3] * m[14] +
             m[12] * m[2] * m[11] - m[12] * m[3] * m[10];
    inv[9] = -m[0] * m[9] * m[15] + m[0] * m[11] * m[13] + m[8] * m[1] * m[15] - m[8] * m[3] * m[13] -
             m[12] * m[1] * m[11] + m[12] * m[3] * m[9];
    inv[13] = m[0] * m[9] * m[14] - m[0] * m[10] * m[13] - m[8] * m[1] * m[14] + m[8] * m[2] * m[13] +
              m[12] * m[1] * m[10] - m[12] * m[2] * m[9];
    inv[2] = m[1] * m[6] * m[15] - m[1] * m[7] * m[14] - m[5] * m[2] * m[15] + m[5] * m[3] * m[14] +
             m[13] * m[2] * m[7] - m[13] * m[3] * m[6];
    inv[6] = -m[0] * m[6] * m[15] + m[0] * m[7] * m[14] + m[4] * m[2] * m[15] - m[4] * m[3] * m[14] -
             m[12] * m[2] * m[7] + m[12] * m[3] * m[6];
    inv[10] = m[0] * m[5] * m[15] - m[0] * m[7] * m[13] - m[4] * m[1] * m[15] + m[4] * m[3] * m[13] +
              m[12] * m[1] * m[7] - m[12] * m[3] * m[5];
    inv[14] = -m[0] * m[5] * m[14] + m[0] * m[6] * m[13] + m[4] * m[1] * m[14] - m[4] * m[2] * m[13] -
              m[12] * m[1] * m[6] + m[12] * m[2] * m[5];
    inv[3] = -m[1] * m[6] * m[11] + m[1] * m[7] * m[10] + m[5] * m[2] * m[11] - m[5] * m[3] * m[10] -
             m[9] * m[2] * m[7] + m[9] * m[3] * m[6];
    inv[7] = m[0] * m[6] * m[11] - m[0] * m[7] * m[10] - m[4] * m[2] * m[11] + m[4] * m[3] * m[10] +
             m[8] * m[2] * m[7] - m[8] * m[3] * m[6];
    inv[11] = -m[0] * m[5] * m[11] + m[0] * m[7] * m[9] + m[4] * m[1] * m[11] - m[4] * m[3] * m[9] -
              m[8] * m[1] * m[7] + m[8] * m[3] * m[5];
    inv[15] = m[0] * m[5] * m[10] - m[0] * m[6] * m[9] - m[4] * m[1] * m[10] + m[4] * m[2] * m[9] +
              m[8] * m[1] * m[6] - m[8] * m[2] * m[5];
    // Expansion along the first column reuses four cofactors already computed.
    double det = m[0] * inv[0] + m[1] * inv[4] + m[2] * inv[8] + m[3] * inv[12];
    // The limit only rejects determinants that are practically zero, not small scales: a uniform
    // scale of 0.001 has determinant 1e-9 and still inverts.
    if (!std::isfinite(det) || std::fabs(det) < 1e-300)
    {
        return false;
    }
    for (int i = 0; i < 16; ++i)
    {
        double v = inv[i] / det;
        // Dividing by a tiny determinant can overflow even though the determinant itself passed
        // the test.
        if (!std::isfinite(v))
            return false;
        out[i / 4][i % 4] = v;
    }
    return true;
}

// Rotation matrix (3x3 in the upper part) to quaternion (x, y, z, w).
FbxQuaternion ToQuaternion(const double m[3][3]) // m[c][r]
{
    double trace = m[0][0] + m[1][1] + m[2][2];
    double x, y, z, w;
    // Each branch takes its square root from the largest usable component, so the divisor s, four
    // times that component, stays well away from zero. A half turn about X has diagonal (1, -1,
    // -1) and trace -1; the next branch then gives s = 4, x = 1 and w = 0.
    if (trace > 0.0)
    {
        double s = std::sqrt(trace + 1.0) * 2.0;
        w = 0.25 * s;
        x = (m[1][2] - m[2][1]) / s;
        y = (m[2][0] - m[0][2]) / s;
        z = (m[0][1] - m[1][0]) / s;
    }
    else if (m[0][0] > m[1][1] && m[0][0] > m[2][2])
    {
        double s = std::sqrt(1.0 + m[0][0] - m[1][1] - m[2][2]) * 2.0;
        w = (m[1][2] - m[2][1]) / s;
        x = 0.25 * s;
        y = (m[1][0] + m[0][1]) / s;
        z = (m[2][0] + m[0][2]) / s;
    }
    else if (m[1][1] > m[2][2])
    {
        double s = std::sqrt(1.0 + m[1][1] - m[0][0] - m[2][2]) * 2.0;
        w = (m[2][0] - m[0][2]) / s;
        x = (m[1][0] + m[0][1]) / s;
        y = 0.25 * s;
        z = (m[2][1] + m[1][2]) / s;
    }
    else
    {
        double s = std::sqrt(1.0 + m[2][2] - m[0][0] - m[1][1]) * 2.0;
        w = (m[0][1] - m[1][0]) / s;
        x = (m[2][0] + m[0][2]) / s;
        y = (m[2][1] + m[1][2]) / s;
        z = 0.25 * s;
    }
    // Normalising removes rounding drift from the input matrix; a zero or non-finite length falls
    // back to the default quaternion instead of dividing by it.
    double len = std::sqrt(x * x + y * y + z * z + w * w);
    if (len <= 0.0 || !std::isfinite(len))
        return FbxQuaternion();
    return FbxQuaternion(x / len, y / len, z / len, w / len);
}
} // namespace

FbxVector4 FbxVector4::operator+(const FbxVector4& o) const
{
    return FbxVector4(mData[0] + o[0], mData[1] + o[1], mData[2] + o[2], mData[3] + o[3]);
}

FbxVector4 FbxVector4::operator-(const FbxVector4& o) const
{
    return FbxVector4(mData[0] - o[0], mData[1] - o[1], mData[2] - o[2], mData[3] - o[3]);
}

FbxVector4 FbxVector4::operator*(double s) const
{
    return FbxVector4(mData[0] * s, mData[1] * s, mData[2] * s, mData[3] * s);
}

// Uses x, y and z only; w does not count towards the length.
double FbxVector4::Length() const
{
    return std::sqrt(mData[0] * mData[0] + mData[1] * mData[1] + mData[2] * mData[2]);
}

// Builds one matrix per axis and multiplies them so that the first axis of the order stands
// rightmost. Angles are in degrees, and the w of the input is ignored.
FbxAMatrix EulerToMatrix(const FbxVector4& degrees, EFbxRotationOrder order)
{
    auto axis = [&](int a)
    {
        FbxAMatrix m;
        double r = degrees[a] * kDegToRad;
        double c = std::cos(r), s = std::sin(r);
        // The two axes that turn, in cyclic order, which keeps the rotation right-handed. For Z (a
        // = 2) they are 0 and 1, so a positive 90 degrees carries X onto Y. The remaining elements
        // keep their default values, so this relies on a new matrix being the identity.
        int i = (a + 1) % 3, j = (a + 2) % 3;
        m[i][i] = c;
        m[i][j] = s;
        m[j][i] = -s;
        m[j][j] = c;
        return m;
    };
    FbxAMatrix x = axis(0), y = axis(1), z = axis(2);
    // The order names the axis applied first.
    switch (order)
    {
    case EFbxRotationOrder::eEulerXZY:
        return y * z * x;
    case EFbxRotationOrder::eEulerYZX:
        return x * z * y;
    case EFbxRotationOrder::eEulerYXZ:
        return z * x * y;
    case EFbxRotationOrder::eEulerZXY:
        return y * x * z;
    case EFbxRotationOrder::eEulerZYX:
        return x * y * z;
    case EFbxRotationOrder::eEulerXYZ:
    // The spheric order and unknown values are treated as plain XYZ.
    case EFbxRotationOrder::eSphericXYZ:
    default:
        return z * y * x;
    }
}

// ---- FbxAMatrix ----

FbxAMatrix::FbxAMatrix(const FbxVector4& t, const FbxVector4& r, const FbxVector4& s)
{
    SetTRS(t, r, s);
}

void FbxAMatrix::SetIdentity()
{
    Identity(mData);
}

void FbxAMatrix::SetT(const FbxVector4& t)
{
    mData[3][0] = t[0];
    mData[3][1] = t[1];
    mData[3][2] = t[2];
    mData[3][3] = 1.0;
}

// Replaces rotation and scale together and keeps only the translation, so a scale set earlier is
// lost. Use SetTRS to combine them.
void FbxAMatrix::SetR(const FbxVector4& r)
{
    FbxVector4 t = GetT();
    *this = EulerToMatrix(r, EFbxRotationOrder::eEulerXYZ);
    SetT(t);
}

// Expects a unit quaternion: nothing is normalised here, and another length would put scale or
// shear into the matrix. As with SetR, only the translation survives.
void FbxAMatrix::SetQ(const FbxQuaternion& q)
{
    FbxVector4 t = GetT();
    double x = q[0], y = q[1], z = q[2], w = q[3];
    SetIdentity();
    mData[0][0] = 1 - 2 * (y * y + z * z);
    mData[0][1] = 2 * (x * y + z * w);
    mData[0][2] = 2 * (x * z - y * w);
    mData[1][0] = 2 * (x * y - z * w);
    mData[1][1] = 1 - 2 * (x * x + z * z);
    mData[1][2] = 2 * (y * z + x * w);
    mData[2][0] = 2 * (x * z + y * w);
    mData[2][1] = 2 * (y * z - x * w);
    mData[2][2] = 1 - 2 * (x * x + y * y);
    SetT(t);
}

// Discards any rotation already present; only the translation is carried over.
void FbxAMatrix::SetS(const FbxVector4& s)
{
    FbxVector4 t = GetT();
    SetIdentity();
    mData[0][0] = s[0];
    mData[1][1] = s[1];
    mData[2][2] = s[2];
    SetT(t);
}

void FbxAMatrix::SetTRS(const FbxVector4& t, const FbxVector4& r, const FbxVector4& s)
{
    FbxAMatrix rot = EulerToMatrix(r, EFbxRotationOrder::eEulerXYZ);
    FbxAMatrix scale;
    scale.SetS(s);
    *this = rot * scale;
    // Set last, because the assignment of the product overwrites column 3. The translation is
    // therefore neither rotated nor scaled.
    SetT(t);
}

FbxVector4 FbxAMatrix::GetT() const
{
    return FbxVector4(mData[3][0], mData[3][1], mData[3][2], 1.0);
}

FbxVector4 FbxAMatrix::GetS() const
{
    FbxVector4 s(FbxVector4(mData[0][0], mData[0][1], mData[0][2]).Length(),
                 FbxVector4(mData[1][0], mData[1][1], mData[1][2]).Length(),
                 FbxVector4(mData[2][0], mData[2][1], mData[2][2]).Length(), 0.0);
    // A mirrored matrix reports all three scales negative, so that T * R * S rebuilds it with a proper
    // rotation.
    double det = mData[0][0] * (mData[1][1] * mData[2][2] - mData[2][1] * mData[1][2]) -
                 mData[1][0] * (mData[0][1] * mData[2][2] - mData[2][1] * mData[0][2]) +
                 mData[2][0] * (mData[0][1] * mData[1][2] - mData[1][1] * mData[0][2]);
    // The sign of the determinant tells that the matrix mirrors, but not along which axis. A scale
    // of (-1, 1, 1) comes back as (-1, -1, -1), and the rotation absorbs the difference as a half
    // turn about X.
    if (det < 0.0)
    {
        s[0] = -s[0];
        s[1] = -s[1];
        s[2] = -s[2];
    }
    return s;
}

namespace
{
// The pure rotation of an affine matrix: columns normalised by the (signed) scale; degenerate axes are
// rebuilt from the others so that a zero scale never yields NaN.
void RotationPart(const FbxAMatrix& m, double r[3][3])
{
    FbxVector4 s = m.GetS();
    bool valid[3];
    for (int c = 0; c < 3; ++c)
    {
        // Rejects axes too short to carry a direction, as well as NaN or infinite ones, before
        // anything is divided by them.
        valid[c] = std::fabs(s[c]) > 1e-12 && std::isfinite(s[c]);
        for (int k = 0; k < 3; ++k)
            r[c][k] = valid[c] ? m[c][k] / s[c] : 0.0;
    }
    // Fills column out with the cross product of columns a and b. The calls below pass the columns
    // in cyclic order, so the rebuilt axis completes a right-handed set.
    auto cross = [&](int a, int b, int out)
    {
        r[out][0] = r[a][1] * r[b][2] - r[a][2] * r[b][1];
        r[out][1] = r[a][2] * r[b][0] - r[a][0] * r[b][2];
        r[out][2] = r[a][0] * r[b][1] - r[a][1] * r[b][0];
    };
    int n = valid[0] + valid[1] + valid[2];
    if (n == 3)
        return;
    // One direction does not fix a rotation, so even a single good axis is dropped in favour of
    // the identity.
    if (n <= 1)
    {
        for (int c = 0; c < 3; ++c)
            for (int k = 0; k < 3; ++k)
                r[c][k] = c == k ? 1.0 : 0.0;
        return;
    }
    if (!valid[0])
        cross(1, 2, 0);
    else if (!valid[1])
        cross(2, 0, 1);
    else
        cross(0, 1, 2);
}
} // namespace

// Returns degrees for the XYZ order, whichever order the matrix was built with. The angles may
// differ from those originally given while describing the same rotation.
FbxVector4 FbxAMatrix::GetR() const
{
    double r[3][3];
    RotationPart(*this, r);
    // R = Rz * Ry * Rx; element (row, col) = r[col][row].
    double sy = -r[0][2];
    // Rounding can push the sine slightly past 1, where asin would return NaN.
    sy = std::clamp(sy, -1.0, 1.0);
    double x, y, z;
    y = std::asin(sy);
    // Within about 0.03 degrees of a right angle the cosine of Y is nearly zero, and the elements
    // used for X and Z carry little but noise.
    if (std::fabs(sy) < 0.9999999)
    {
        x = std::atan2(r[1][2], r[2][2]);
        z = std::atan2(r[0][1], r[0][0]);
    }
    else
    {
        // Gimbal lock: put everything into X.
        z = 0.0;
        // At Y = 90 only the difference X - Z can be recovered: X = 30 with Z = 10 reads back as X
        // = 20, Z = 0. At Y = -90 it is the sum.
        x = std::atan2(-r[2][1], r[1][1]);
    }
    return FbxVector4(x * kRadToDeg, y * kRadToDeg, z * kRadToDeg, 0.0);
}

FbxQuaternion FbxAMatrix::GetQ() const
{
    double r[3][3];
    RotationPart(*this, r);
    return ToQuaternion(r);
}

// A matrix that cannot be inverted yields the identity, which also clears anything GeneralInverse
// wrote before giving up. Callers get no other sign of the failure.
FbxAMatrix FbxAMatrix::Inverse() const
{
    FbxAMatrix out;
    if (!GeneralInverse(mData, out.mData))
    {
        out.SetIdentity();
    }
    return out;
}

FbxAMatrix FbxAMatrix::Transpose() const
{
    FbxAMatrix out;
    for (int c = 0; c < 4; ++c)
        for (int r = 0; r < 4; ++r)
            out.mData[c][r] = mData[r][c];
    return out;
}

FbxAMatrix FbxAMatrix::operator*(const FbxAMatrix& o) const
{
    FbxAMatrix out;
    Multiply(mData, o.mData, out.mData);
    return out;
}

// Transforms p as a point: its w is ignored and the translation is added in full, without a
// perspective divide. With translation (5, 0, 0), the input (1, 0, 0, 0) gives x = 6.
FbxVector4 FbxAMatrix::MultT(const FbxVector4& p) const
{
    FbxVector4 out;
    for (int r = 0; r < 4; ++r)
        out[r] = mData[0][r] * p[0] + mData[1][r] * p[1] + mData[2][r] * p[2] + mData[3][r];
    return out;
}

bool FbxAMatrix::operator==(const FbxAMatrix& o) const
{
    for (int c = 0; c < 4; ++c)
        if (!(mData[c] == o.mData[c]))
            return false;
    return true;
}

// ---- FbxMatrix ----

FbxMatrix::FbxMatrix(const FbxAMatrix& m)
{
    for (int c = 0; c < 4; ++c)
        mData[c] = m.mData[c];
}

void FbxMatrix::SetIdentity()
{
    Identity(mData);
}

FbxMatrix FbxMatrix::Inverse() const
{
    FbxMatrix out;
    if (!GeneralInverse(mData, out.mData))
    {
        out.SetIdentity();
    }
    return out;
}

FbxMatrix FbxMatrix::Transpose() const
{
    FbxMatrix out;
    for (int c = 0; c < 4; ++c)
        for (int r = 0; r < 4; ++r)
            out.mData[c][r] = mData[r][c];
    return out;
}

FbxMatrix FbxMatrix::operator*(const FbxMatrix& o) const
{
    FbxMatrix out;
    Multiply(mData, o.mData, out.mData);
    return out;
}

// Unlike MultT, this honours the w of p and divides by the resulting w, so (2, 4, 6, 2) becomes
// (1, 2, 3, 1).
FbxVector4 FbxMatrix::MultNormalize(const FbxVector4& p) const
{
    FbxVector4 out;
    for (int r = 0; r < 4; ++r)
        out[r] = mData[0][r] * p[0] + mData[1][r] * p[1] + mData[2][r] * p[2] + mData[3][r] * p[3];
    // With w at zero there is no finite point to return, so the undivided vector is passed back; a
    // direction sent through an affine matrix ends up here.
    if (out[3] != 0.0 && std::isfinite(out[3]))
    {
        out = FbxVector4(out[0] / out[3], out[1] / out[3], out[2] / out[3], 1.0);
    }
    return out;
}

// ---- FbxTime ----

long long FbxTime::GetOneFrameValue(EMode mode)
{
    // Whole ticks per frame, any fraction dropped. GetFrameRate has no zero result, so the
    // division is always defined.
    return static_cast<long long>(kTicksPerSecond / GetFrameRate(mode));
}

double FbxTime::GetFrameRate(EMode mode)
{
    switch (mode)
    {
    case eFrames120:
        return 120.0;
    case eFrames100:
        return 100.0;
    case eFrames60:
        return 60.0;
    case eFrames50:
        return 50.0;
    case eFrames48:
        return 48.0;
    case eFrames24:
        return 24.0;
    case eFrames30:
    case eDefaultMode:
    default:
        return 30.0; // the default mode counts in 30 frames a second
    }
}

void FbxTime::SetSecondDouble(double seconds)
{
    // The cast drops the fraction of a tick, rounding towards zero; the product has to fit in a
    // long long.
    mTime = static_cast<long long>(seconds * double(kTicksPerSecond));
}

double FbxTime::GetSecondDouble() const
{
    return double(mTime) / double(kTicksPerSecond);
}

void FbxTime::SetFrame(long long frame, EMode mode)
{
    mTime = frame * GetOneFrameValue(mode);
}

// Counts completed frames: a time one tick short of frame 10 gives 9, and negative times round
// towards zero. SetFrame multiplies by the same integer, so a frame number survives the round trip
// when both calls use the same mode.
long long FbxTime::GetFrameCount(EMode mode) const
{
    return mTime / GetOneFrameValue(mode);
}

} // namespace HalvoViewer::Fbx
