/*
 * Checks matrix and time arithmetic against hand-worked values and through round trips. Matrices
 * are built from translation, rotation in degrees and scale, then multiplied, inverted or taken
 * apart again. Where several sets of angles or signs describe the same transform, the rebuilt
 * matrix is compared instead of the parts. Zero-scale input must still give finite numbers, and
 * times are counted in whole ticks.
 */
#include "fbx/FbxMath.h"

#include <cmath>
#include <gtest/gtest.h>

using namespace HalvoViewer::Fbx;

namespace
{

void ExpectVec(const FbxVector4& v, double x, double y, double z, double eps = 1e-9)
{
    EXPECT_NEAR(v[0], x, eps);
    EXPECT_NEAR(v[1], y, eps);
    EXPECT_NEAR(v[2], z, eps);
}

// Looks at all 16 elements, since a single NaN or infinity would spread through later products.
bool AllFinite(const FbxMatrix& m)
{
    for (int i = 0; i < 16; ++i)
        if (!std::isfinite(m.Data()[i]))
            return false;
    return true;
}

} // namespace

TEST(FbxMatrix, StorageIsColumnMajorAndProductsApplyTheRightOperandFirst)
{
    FbxAMatrix t;
    t.SetT(FbxVector4(1, 2, 3));
    // An element sits at column * 4 + row, so the translation in column 3 starts at 3 * 4 + 0 =
    // 12.
    EXPECT_EQ(t.Data()[12], 1.0);
    EXPECT_EQ(t.Data()[13], 2.0);
    EXPECT_EQ(t.Data()[14], 3.0);

    FbxAMatrix r;
    // A quarter turn about Z takes (x, y) to (-y, x), so the point (1, 2, 3) becomes (-2, 1, 3).
    r.SetR(FbxVector4(0, 0, 90));
    // r * t: translate first, then rotate the translated point.
    ExpectVec((r * t).GetT(), -2, 1, 3);
    // t * r: rotate first, translation unchanged.
    ExpectVec((t * r).GetT(), 1, 2, 3);
}

TEST(FbxMatrix, EulerRoundTripsThroughSetRAndGetR)
{
    // The last case turns 90 degrees about Y, where the X and Z turns share one axis and many
    // angle sets give the same rotation. GetR may return any of them, so matrices are compared,
    // not angles.
    const FbxVector4 cases[] = {{30, 45, 60}, {-120, 10, 170}, {0, 0, 0},
                                {90, 0, 0},   {10, -80, -30},  {0, 90, 0}};
    for (const FbxVector4& angles : cases)
    {
        SCOPED_TRACE(::testing::Message() << angles[0] << " " << angles[1] << " " << angles[2]);
        FbxAMatrix m;
        m.SetR(angles);
        FbxAMatrix back;
        back.SetR(m.GetR());
        for (int i = 0; i < 16; ++i)
            EXPECT_NEAR(back.Data()[i], m.Data()[i], 1e-9);
    }
}

TEST(FbxMatrix, QuaternionOfKnownRotations)
{
    FbxAMatrix m;
    m.SetR(FbxVector4(0, 0, 90));
    FbxQuaternion q = m.GetQ();
    // A 90 degree turn has a half angle of 45 degrees, whose sine and cosine are both sqrt(0.5),
    // about 0.7071.
    double h = std::sqrt(0.5);
    EXPECT_NEAR(q[0], 0, 1e-12);
    EXPECT_NEAR(q[1], 0, 1e-12);
    // q and -q are the same rotation, so only magnitudes are compared here; the sign of the
    // product below settles the direction.
    EXPECT_NEAR(std::fabs(q[2]), h, 1e-12);
    EXPECT_NEAR(std::fabs(q[3]), h, 1e-12);
    EXPECT_GT(q[2] * q[3], 0.0); // positive rotation about +Z

    // Scale does not leak into the rotation.
    FbxAMatrix scaled(FbxVector4(5, 6, 7), FbxVector4(0, 0, 90), FbxVector4(3, 3, 3));
    FbxQuaternion qs = scaled.GetQ();
    EXPECT_NEAR(std::fabs(qs[2]), h, 1e-12);
    ExpectVec(scaled.GetS(), 3, 3, 3);
    ExpectVec(scaled.GetT(), 5, 6, 7);
}

TEST(FbxMatrix, MirroredMatrixDecomposesIntoNegativeScaleAndProperRotation)
{
    FbxAMatrix mirrored(FbxVector4(1, 2, 3), FbxVector4(0, 30, 0), FbxVector4(-1, 2, 2));
    FbxVector4 s = mirrored.GetS();
    // All three negative: the rotation that goes with it is a proper one (180 degrees off).
    ExpectVec(s, -1, -2, -2);
    // Scale (-1, 2, 2) equals a half turn about X followed by nothing but (-1, -2, -2), so the
    // angles differ from the input (0, 30, 0) and only the recomposed matrix can be compared.
    FbxAMatrix rebuilt(mirrored.GetT(), mirrored.GetR(), s);
    for (int i = 0; i < 16; ++i)
        EXPECT_NEAR(rebuilt.Data()[i], mirrored.Data()[i], 1e-9) << i;
}

TEST(FbxMatrix, InverseUndoesTheMatrixAndASingularOneGivesIdentity)
{
    FbxAMatrix a(FbxVector4(1, -2, 3), FbxVector4(10, 20, 30), FbxVector4(2, 3, 4));
    // The inverse is tried on the right for the general matrix and on the left for the affine one,
    // so both types are covered.
    FbxMatrix product = FbxMatrix(a) * FbxMatrix(a).Inverse();
    FbxMatrix affine = FbxMatrix(a.Inverse() * a);
    for (int c = 0; c < 4; ++c)
        for (int r = 0; r < 4; ++r)
        {
            EXPECT_NEAR(product.Get(c, r), c == r ? 1.0 : 0.0, 1e-12);
            EXPECT_NEAR(affine.Get(c, r), c == r ? 1.0 : 0.0, 1e-12);
        }

    // Zero scale makes the determinant zero, so there is no true inverse, and normalising the axes
    // would divide by zero.
    FbxAMatrix flat(FbxVector4(1, 2, 3), FbxVector4(0, 0, 0), FbxVector4(0, 0, 0));
    FbxMatrix inverse = FbxMatrix(flat).Inverse();
    EXPECT_TRUE(AllFinite(inverse));
    EXPECT_EQ(inverse.Get(0, 0), 1.0);
    // Decomposing a zero-scale matrix yields no NaN either.
    FbxVector4 r = flat.GetR();
    FbxQuaternion q = flat.GetQ();
    for (int i = 0; i < 3; ++i)
        EXPECT_TRUE(std::isfinite(r[i]));
    for (int i = 0; i < 4; ++i)
        EXPECT_TRUE(std::isfinite(q[i]));
}

TEST(FbxTimeTest, FramesAtSixtyPerSecond)
{
    EXPECT_EQ(static_cast<int>(FbxTime::eFrames60), 3);
    FbxTime t;
    t.SetFrame(59, FbxTime::eFrames60);
    // One frame lasts 769769300 ticks, so frame 59 starts at tick 45416388700.
    EXPECT_EQ(t.Get(), 59LL * 769769300LL);
    EXPECT_EQ(t.GetFrameCount(FbxTime::eFrames60), 59);
    EXPECT_DOUBLE_EQ(FbxTime(FbxTime::kTicksPerSecond).GetSecondDouble(), 1.0);

    struct Case
    {
        long long ticks;
        long long frame;
    };
    // Truncation toward zero on both sides of zero.
    const Case cases[] = {
        {769769299, 0}, {769769300, 1}, {-769769299, 0}, {-769769300, -1}, {-1539538601, -2}};
    // The last case is one tick beyond two whole frames below zero: truncation gives -2, where
    // rounding down would give -3.
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.ticks);
        EXPECT_EQ(FbxTime(c.ticks).GetFrameCount(FbxTime::eFrames60), c.frame);
    }
    EXPECT_EQ(FBXSDK_TIME_INFINITE.Get(), INT64_MAX);
}
