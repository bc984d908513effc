/*
 * Checks that keyed curves evaluate to known values: float curves blend linearly between keys and
 * hold the end values outside them, and quaternion curves turn along the shorter arc. The tests
 * add keys in ascending time order, call Evaluate at chosen times and compare the result exactly
 * or within a tolerance.
 */
#include "engine/scene/FCurve.h"

#include <glm/gtc/quaternion.hpp>
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace HalvoViewer::Engine;
using Scene::FloatFCurve;
using Scene::QuaternionFCurve;

namespace
{

Core::Quaternion AxisAngle(float degrees, const glm::vec3& axis)
{
    return Core::FromGlm(glm::angleAxis(glm::radians(degrees), glm::normalize(axis)));
}

// Compares component by component, so q and -q count as different here although they are the same
// rotation; the expected value must carry the sign that the curve returns.
void ExpectNear(const Core::Quaternion& actual, const Core::Quaternion& expected, float tolerance = 1e-6f)
{
    EXPECT_NEAR(actual.x, expected.x, tolerance);
    EXPECT_NEAR(actual.y, expected.y, tolerance);
    EXPECT_NEAR(actual.z, expected.z, tolerance);
    EXPECT_NEAR(actual.w, expected.w, tolerance);
}

} // namespace

TEST(FloatFCurveTest, ClampsOutsideAndInterpolatesBetweenKeys)
{
    FloatFCurve curve;
    curve.AddKey({0, 0.0f});
    curve.AddKey({200, 1.0f});
    curve.AddKey({400, -3.0f});
    struct Case
    {
        int64_t time;
        float expected;
    };
    // Time 300 is halfway from 200 to 400, so the result is 1 + 0.5 * (-3 - 1) = -1. The expected
    // values are exact in binary, which allows the comparison without a tolerance.
    const Case cases[] = {
        {-1'000'000, 0.0f}, // before the first key: no extrapolation
        {0, 0.0f},
        {100, 0.5f},
        {50, 0.25f},
        {200, 1.0f},
        {300, -1.0f},
        {400, -3.0f}, // exactly the last key
        {401, -3.0f},
        {std::numeric_limits<int64_t>::max(), -3.0f},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.time);
        EXPECT_EQ(curve.Evaluate(c.time), c.expected);
    }
}

TEST(FloatFCurveTest, SingleEmptyAndExtremeKeys)
{
    FloatFCurve empty;
    EXPECT_EQ(empty.Evaluate(5), 0.0f);

    FloatFCurve single;
    single.AddKey({1000, 7.0f});
    for (int64_t t : {int64_t{-5}, int64_t{1000}, int64_t{99999}})
        EXPECT_EQ(single.Evaluate(t), 7.0f);

    // Key times at both ends of the tick range: their difference does not fit 64 bits.
    FloatFCurve wide;
    wide.AddKey({std::numeric_limits<int64_t>::min(), -1.0f});
    wide.AddKey({std::numeric_limits<int64_t>::max(), 1.0f});
    EXPECT_NEAR(wide.Evaluate(0), 0.0f, 1e-6f);
}

TEST(QuaternionFCurveTest, ShortestPathInterpolation)
{
    const glm::vec3 z(0, 0, 1);
    const Core::Quaternion q = AxisAngle(30, glm::vec3(1, 2, 3));
    const Core::Quaternion negated{-q.x, -q.y, -q.z, -q.w};

    QuaternionFCurve quarterTurn;
    quarterTurn.AddKey({0, AxisAngle(0, z)});
    quarterTurn.AddKey({1200, AxisAngle(90, z)});
    ExpectNear(quarterTurn.Evaluate(600), AxisAngle(45, z));
    // A quarter of the time must give a quarter of the angle. A normalised linear blend would also
    // pass at 45 degrees but give about 21.6 here.
    ExpectNear(quarterTurn.Evaluate(300), AxisAngle(22.5f, z));
    EXPECT_EQ(quarterTurn.Evaluate(1200), AxisAngle(90, z));
    EXPECT_EQ(quarterTurn.Evaluate(-1), AxisAngle(0, z));

    // The same rotation written twice with opposite signs stays put.
    QuaternionFCurve flipped;
    // The dot product of these keys is -1; blending them without flipping one sign would pass
    // through zero at time 50.
    flipped.AddKey({0, q});
    flipped.AddKey({100, negated});
    for (int64_t t : {int64_t{1}, int64_t{50}, int64_t{99}})
    {
        SCOPED_TRACE(t);
        ExpectNear(flipped.Evaluate(t), q);
    }

    // Through the long way round: 350 degrees from 0 is reached the short way (-10 degrees).
    QuaternionFCurve wrap;
    wrap.AddKey({0, AxisAngle(0, z)});
    wrap.AddKey({100, AxisAngle(340, z)});
    // 340 degrees equals -20, so halfway is -10; the long arc would give 170.
    ExpectNear(wrap.Evaluate(50), AxisAngle(-10, z));

    QuaternionFCurve empty;
    EXPECT_EQ(empty.Evaluate(0), Core::Quaternion{});
}

TEST(QuaternionFCurveTest, NearlyEqualKeysBlendLinearlyWithoutNormalising)
{
    const Core::Quaternion a{0.0f, 0.0f, 0.0f, 1.0f};
    const Core::Quaternion b{0.0f, 0.0004f, 0.0f, 0.99999992f}; // dot 0.99999992 > threshold
    QuaternionFCurve curve;
    curve.AddKey({0, a});
    curve.AddKey({10, b});
    const Core::Quaternion mid = curve.Evaluate(5);
    // The exact comparison pins the plain weighted sum, with no rescaling to unit length
    // afterwards.
    EXPECT_EQ(mid.y, a.y * 0.5f + b.y * 0.5f);
    EXPECT_EQ(mid.w, a.w * 0.5f + b.w * 0.5f);
}
