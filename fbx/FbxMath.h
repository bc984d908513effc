/*
 * Plain value types for the numbers of a scene: small vectors, a quaternion, two 4x4 matrix
 * classes and a tick-based time. The vectors and the quaternion index a fixed array of doubles
 * without a range check, so an index must lie inside the array. Both matrix classes are four
 * FbxVector4 columns, which makes m[c][r] column first, and an FbxAMatrix converts implicitly to
 * an FbxMatrix. FbxTime counts whole ticks in 64 bits, and FbxTimeSpan pairs two such times.
 */
#pragma once

// Vectors, matrices and time of the FBX reading layer. Matrices are 4x4 doubles stored column by column
// (translation in elements 12 to 14); A * B applies B first.

#include <compare>
#include <cstdint>
#include <limits>

namespace HalvoViewer::Fbx
{

using FbxDouble = double;
using FbxFloat = float;
using FbxInt = int;
using FbxBool = bool;
using FbxLongLong = long long;

struct FbxDouble2
{
    double mData[2] = {0.0, 0.0};
    FbxDouble2() = default;
    FbxDouble2(double x, double y) : mData{x, y} {}
    double& operator[](int i) { return mData[i]; }
    double operator[](int i) const { return mData[i]; }
};

struct FbxDouble3
{
    double mData[3] = {0.0, 0.0, 0.0};
    FbxDouble3() = default;
    FbxDouble3(double x, double y, double z) : mData{x, y, z} {}
    double& operator[](int i) { return mData[i]; }
    double operator[](int i) const { return mData[i]; }
    // Exact comparison of the doubles with no tolerance: 0.0 equals -0.0, and a NaN makes a value
    // unequal even to itself.
    bool operator==(const FbxDouble3&) const = default;
};

struct FbxDouble4
{
    double mData[4] = {0.0, 0.0, 0.0, 0.0};
    FbxDouble4() = default;
    FbxDouble4(double x, double y, double z, double w) : mData{x, y, z, w} {}
    double& operator[](int i) { return mData[i]; }
    double operator[](int i) const { return mData[i]; }
};

class FbxVector2
{
public:
    double mData[2] = {0.0, 0.0};
    FbxVector2() = default;
    FbxVector2(double x, double y) : mData{x, y} {}
    double& operator[](int i) { return mData[i]; }
    double operator[](int i) const { return mData[i]; }
    bool operator==(const FbxVector2&) const = default;
};

class FbxVector4
{
public:
    double mData[4] = {0.0, 0.0, 0.0, 0.0};
    FbxVector4() = default;
    FbxVector4(double x, double y, double z, double w = 0.0) : mData{x, y, z, w} {}
    // Implicit, so an FbxDouble3 can be passed wherever a vector is taken; w becomes 0, not 1.
    FbxVector4(const FbxDouble3& v) : mData{v[0], v[1], v[2], 0.0} {}
    double& operator[](int i) { return mData[i]; }
    double operator[](int i) const { return mData[i]; }
    // Component-wise sums and differences over all four values, as the SDK's vectors do.
    FbxVector4 operator+(const FbxVector4& o) const;
    FbxVector4 operator-(const FbxVector4& o) const;
    FbxVector4 operator*(double s) const;
    // Compares w as well, so (1, 2, 3, 0) and (1, 2, 3, 1) differ.
    bool operator==(const FbxVector4&) const = default;
    double Length() const; // of (x, y, z)
};

class FbxQuaternion
{
public:
    // The default, w = 1 with the rest 0, is the rotation that changes nothing.
    double mData[4] = {0.0, 0.0, 0.0, 1.0}; // x, y, z, w
    FbxQuaternion() = default;
    FbxQuaternion(double x, double y, double z, double w) : mData{x, y, z, w} {}
    double& operator[](int i) { return mData[i]; }
    double operator[](int i) const { return mData[i]; }
};

// The numbers matter: FbxNode::GetRotationOrder casts a stored property value of 0 to 6 straight
// to this type, so enumerators must keep their places.
enum class EFbxRotationOrder
{
    eEulerXYZ = 0,
    eEulerXZY,
    eEulerYZX,
    eEulerYXZ,
    eEulerZXY,
    eEulerZYX,
    eSphericXYZ
};

class FbxMatrix;

// Affine matrix: translation, rotation, scaling (and shear from products).
class FbxAMatrix
{
public:
    FbxAMatrix() { mData[0][0] = mData[1][1] = mData[2][2] = mData[3][3] = 1.0; } // identity (columns start at zero)
    FbxAMatrix(const FbxVector4& t, const FbxVector4& r, const FbxVector4& s);

    void SetIdentity();
    void SetT(const FbxVector4& t);
    void SetR(const FbxVector4& eulerXyzDegrees);
    void SetQ(const FbxQuaternion& q);
    void SetS(const FbxVector4& s);
    void SetTRS(const FbxVector4& t, const FbxVector4& r, const FbxVector4& s);

    FbxVector4 GetT() const;
    FbxVector4 GetR() const; // XYZ Euler angles in degrees
    FbxQuaternion GetQ() const;
    FbxVector4 GetS() const;

    FbxAMatrix Inverse() const;
    FbxAMatrix Transpose() const;
    FbxAMatrix operator*(const FbxAMatrix& o) const;
    FbxVector4 MultT(const FbxVector4& point) const; // point transform (w taken as 1)

    // Column c of the storage (translation is column 3).
    FbxVector4& operator[](int c) { return mData[c]; }
    const FbxVector4& operator[](int c) const { return mData[c]; }
    // Column first, then row: Get(3, 0) is the x translation, element 12 of Data().
    double Get(int c, int r) const { return mData[c][r]; }
    // Sixteen doubles in a row. This holds because FbxVector4 contains nothing but its four
    // doubles; a further member or a virtual method there would break it. The pointer is good only
    // as long as the matrix lives.
    const double* Data() const { return &mData[0].mData[0]; }
    bool operator==(const FbxAMatrix& o) const;

    FbxVector4 mData[4];
};

// General 4x4 matrix.
class FbxMatrix
{
public:
    FbxMatrix() { mData[0][0] = mData[1][1] = mData[2][2] = mData[3][3] = 1.0; } // identity (columns start at zero)
    FbxMatrix(const FbxAMatrix& m);

    void SetIdentity();
    // General inverse; a singular matrix yields the identity (never NaN).
    FbxMatrix Inverse() const;
    FbxMatrix Transpose() const;
    FbxMatrix operator*(const FbxMatrix& o) const;
    FbxVector4 MultNormalize(const FbxVector4& point) const;

    FbxVector4& operator[](int c) { return mData[c]; }
    const FbxVector4& operator[](int c) const { return mData[c]; }
    double Get(int c, int r) const { return mData[c][r]; }
    const double* Data() const { return &mData[0].mData[0]; }

    FbxVector4 mData[4];
};

// Rotation matrix of Euler angles (degrees) applied in the given order.
FbxAMatrix EulerToMatrix(const FbxVector4& degrees, EFbxRotationOrder order);

class FbxTime
{
public:
    // The values have a gap between 6 and 11, so a mode cannot serve as an index into a dense
    // table.
    enum EMode : int
    {
        eDefaultMode = 0,
        eFrames120 = 1,
        eFrames100 = 2,
        eFrames60 = 3,
        eFrames50 = 4,
        eFrames48 = 5,
        eFrames30 = 6,
        eFrames24 = 11
    };

    // Each frame rate named in EMode divides this number exactly, so a frame is a whole number of
    // ticks: 1924423250 at 24 per second, 384884650 at 120. A signed 64-bit count reaches about
    // 199.7 million seconds.
    static constexpr long long kTicksPerSecond = 46186158000LL;

    // Takes ticks, not seconds or frames, and converts implicitly; FbxTime(1) is a single tick.
    constexpr FbxTime(long long ticks = 0) : mTime(ticks) {}
    void Set(long long ticks) { mTime = ticks; }
    long long Get() const { return mTime; }
    void SetSecondDouble(double seconds);
    double GetSecondDouble() const;
    void SetFrame(long long frame, EMode mode = eDefaultMode);
    // Whole frames, truncated toward zero.
    long long GetFrameCount(EMode mode = eDefaultMode) const;
    static long long GetOneFrameValue(EMode mode);
    static double GetFrameRate(EMode mode);

    bool operator==(const FbxTime&) const = default;
    auto operator<=>(const FbxTime&) const = default;
    // The sum must fit in 64 bits; the infinite markers below are already at the ends of the
    // range.
    FbxTime operator+(const FbxTime& o) const { return FbxTime(mTime + o.mTime); }
    FbxTime operator-(const FbxTime& o) const { return FbxTime(mTime - o.mTime); }

private:
    long long mTime;
};

// Markers for comparison: no other time sorts above this one or below its negative counterpart.
// They are not meant for arithmetic.
inline constexpr FbxTime FBXSDK_TIME_INFINITE{std::numeric_limits<long long>::max()};
inline constexpr FbxTime FBXSDK_TIME_MINUS_INFINITE{std::numeric_limits<long long>::min()};
inline constexpr FbxTime FBXSDK_TIME_ZERO{0};

class FbxTimeSpan
{
public:
    FbxTimeSpan() = default;
    FbxTimeSpan(FbxTime start, FbxTime stop) : mStart(start), mStop(stop) {}
    void Set(FbxTime start, FbxTime stop)
    {
        mStart = start;
        mStop = stop;
    }
    FbxTime GetStart() const { return mStart; }
    FbxTime GetStop() const { return mStop; }
    // Signed, since the order of the two ends is not checked: a start of 10 and a stop of 4 give
    // -6 ticks.
    FbxTime GetDuration() const { return mStop - mStart; }

private:
    FbxTime mStart;
    FbxTime mStop;
};

} // namespace HalvoViewer::Fbx
