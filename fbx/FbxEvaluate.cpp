// Node transforms at a time and animation-curve evaluation.

#include "fbx/FbxInternal.h"
#include "fbx/FbxParser.h"

#include <algorithm>
#include <cmath>

namespace HalvoViewer::Fbx
{

namespace
{

FbxAMatrix Translation(const FbxVector4& t)
{
    FbxAMatrix m;
    m.SetT(t);
    return m;
}

FbxAMatrix Scaling(const FbxVector4& s)
{
    FbxAMatrix m;
    m.SetS(s);
    return m;
}

FbxVector4 Negated(const FbxVector4& v)
{
    return FbxVector4(-v[0], -v[1], -v[2], 0.0);
}

// The rotation of an affine matrix without its scale: a matrix with unit (or mirrored) axes.
FbxAMatrix RotationOf(const FbxAMatrix& m)
{
    FbxQuaternion q = m.GetQ();
    FbxAMatrix r;
    r.SetQ(q);
    return r;
}

FbxAnimLayer* FirstLayer(const FbxScene* scene)
{
    FbxAnimStack* stack = scene ? scene->GetCurrentAnimationStack() : nullptr;
    return stack ? stack->GetSrcObject<FbxAnimLayer>(0) : nullptr;
}

} // namespace

FbxVector4 FbxNode::ChannelValue(const FbxPropertyT<FbxDouble3>& property, FbxTime time) const
{
    FbxVector4 value(property.Get());
    if (time == FBXSDK_TIME_INFINITE || !property.IsValid())
    {
        return value;
    }
    FbxAnimLayer* layer = FirstLayer(GetScene());
    if (!layer)
    {
        return value;
    }
    const FbxCriteria curveNodes = FbxCriteria::ObjectType(FbxAnimCurveNode::ClassId);
    for (int i = 0, n = property.GetSrcObjectCount(curveNodes); i < n; ++i)
    {
        auto* node = static_cast<FbxAnimCurveNode*>(property.GetSrcObject(curveNodes, i));
        if (node->GetDstObjectCount(FbxCriteria::ObjectType(FbxAnimLayer::ClassId)) == 0)
        {
            continue;
        }
        bool inLayer = false;
        for (int l = 0, ln = node->GetDstObjectCount(); l < ln; ++l)
        {
            inLayer = inLayer || node->GetDstObject(l) == layer;
        }
        if (!inLayer)
        {
            continue;
        }
        static const char* const channels[3] = {"X", "Y", "Z"};
        for (int c = 0; c < 3; ++c)
        {
            if (FbxAnimCurve* curve = node->GetCurve(channels[c]))
            {
                value[c] = curve->Evaluate(time);
            }
            else
            {
                double d = 0.0;
                if (node->GetChannelDefault(channels[c], d))
                {
                    value[c] = d;
                }
            }
        }
        break;
    }
    return value;
}

FbxAMatrix FbxNode::EvaluateLocalTransform(FbxTime time, EPivotSet, bool, bool)
{
    FbxVector4 t = ChannelValue(LclTranslation, time);
    FbxVector4 r = ChannelValue(LclRotation, time);
    FbxVector4 s = ChannelValue(LclScaling, time);
    FbxVector4 rOff(RotationOffset.Get()), rPiv(RotationPivot.Get());
    FbxVector4 sOff(ScalingOffset.Get()), sPiv(ScalingPivot.Get());
    bool active = RotationActive.Get();
    EFbxRotationOrder order = active ? GetRotationOrder() : EFbxRotationOrder::eEulerXYZ;
    FbxAMatrix pre, post;
    if (active)
    {
        pre = EulerToMatrix(FbxVector4(PreRotation.Get()), EFbxRotationOrder::eEulerXYZ);
        post = EulerToMatrix(FbxVector4(PostRotation.Get()), EFbxRotationOrder::eEulerXYZ);
    }
    FbxAMatrix rotation = EulerToMatrix(r, order);
    return Translation(t) * Translation(rOff) * Translation(rPiv) * pre * rotation * post.Transpose() *
           Translation(Negated(rPiv)) * Translation(sOff) * Translation(sPiv) * Scaling(s) *
           Translation(Negated(sPiv));
}

FbxAMatrix FbxNode::EvaluateGlobalTransform(FbxTime time, EPivotSet, bool, bool)
{
    return GlobalAt(time, 0);
}

FbxAMatrix FbxNode::GlobalAt(FbxTime time, int depth)
{
    FbxAMatrix local = EvaluateLocalTransform(time);
    if (!mParent || depth > 2048)
    {
        return local;
    }
    FbxAMatrix parent = mParent->GlobalAt(time, depth + 1);
    EInheritType inherit = GetTransformationInheritType();
    if (inherit == eInheritRSrs)
    {
        return parent * local;
    }
    // Rotations compose; scales multiply per axis (RrSs) or skip the parent's own scaling (Rrs). The
    // translation goes through the whole parent matrix.
    FbxVector4 t = parent.MultT(local.GetT());
    FbxAMatrix rotation = RotationOf(parent) * RotationOf(local);
    FbxVector4 parentScale = parent.GetS();
    FbxVector4 localScale = local.GetS();
    if (inherit == eInheritRrs)
    {
        FbxVector4 parentOwn = mParent->ChannelValue(mParent->LclScaling, time);
        for (int i = 0; i < 3; ++i)
        {
            parentScale[i] = std::fabs(parentOwn[i]) > 1e-12 ? parentScale[i] / parentOwn[i] : 1.0;
        }
    }
    FbxVector4 scale(parentScale[0] * localScale[0], parentScale[1] * localScale[1],
                     parentScale[2] * localScale[2], 0.0);
    FbxAMatrix global = rotation * Scaling(scale);
    global.SetT(t);
    return global;
}

// ---- Curves ----

namespace
{

double Bezier(double p0, double p1, double p2, double p3, double u)
{
    double v = 1.0 - u;
    return v * v * v * p0 + 3.0 * v * v * u * p1 + 3.0 * v * u * u * p2 + u * u * u * p3;
}

// The Bezier parameter whose time coordinate is x, for control times 0, x1, x2, 1 (monotonic).
double SolveParameter(double x1, double x2, double x)
{
    double lo = 0.0, hi = 1.0, u = x;
    for (int i = 0; i < 60; ++i)
    {
        double bx = Bezier(0.0, x1, x2, 1.0, u);
        if (std::fabs(bx - x) < 1e-10)
        {
            break;
        }
        if (bx < x)
        {
            lo = u;
        }
        else
        {
            hi = u;
        }
        u = 0.5 * (lo + hi);
    }
    return u;
}

} // namespace

float FbxAnimCurve::Evaluate(FbxTime time, int* lastIndex) const
{
    if (mKeys.empty())
    {
        return Parse::SaturateFloat(mDefault);
    }
    if (time <= mKeys.front().time)
    {
        if (lastIndex)
            *lastIndex = 0;
        return mKeys.front().value;
    }
    if (time >= mKeys.back().time)
    {
        if (lastIndex)
            *lastIndex = static_cast<int>(mKeys.size()) - 1;
        return mKeys.back().value;
    }
    auto next = std::upper_bound(mKeys.begin(), mKeys.end(), time,
                                 [](FbxTime t, const FbxAnimCurveKey& k) { return t < k.time; });
    const FbxAnimCurveKey& k1 = *next;
    const FbxAnimCurveKey& k0 = *(next - 1);
    if (lastIndex)
        *lastIndex = static_cast<int>(next - mKeys.begin()) - 1;
    // In doubles: key times from a file may lie anywhere in the 64-bit range.
    double span = static_cast<double>(k1.time.Get()) - static_cast<double>(k0.time.Get());
    double x =
        span > 0.0 ? (static_cast<double>(time.Get()) - static_cast<double>(k0.time.Get())) / span : 1.0;
    x = std::clamp(x, 0.0, 1.0);
    uint32_t flags = k0.flags;
    if (flags & FbxAnimCurveDef::eInterpolationConstant)
    {
        return (flags & FbxAnimCurveDef::eConstantNext) ? k1.value : k0.value;
    }
    if (flags & FbxAnimCurveDef::eInterpolationLinear)
    {
        return Parse::SaturateFloat(k0.value + (double(k1.value) - double(k0.value)) * x);
    }
    // Cubic: a Bezier segment whose inner control points lie one weight of the span along each tangent.
    // Slopes are in value units per second.
    double seconds = span / static_cast<double>(FbxTime::kTicksPerSecond);
    double w0 = std::clamp(static_cast<double>(k0.rightWeight), 1e-4, 1.0);
    double w1 = std::clamp(static_cast<double>(k0.nextLeftWeight), 1e-4, 1.0);
    double p1 = k0.value + k0.rightSlope * w0 * seconds;
    double p2 = k1.value - k0.nextLeftSlope * w1 * seconds;
    bool weighted = std::fabs(w0 - 1.0 / 3.0) > 1e-6 || std::fabs(w1 - 1.0 / 3.0) > 1e-6;
    double u = weighted ? SolveParameter(w0, 1.0 - w1, x) : x;
    return Parse::SaturateFloat(Bezier(k0.value, p1, p2, k1.value, u));
}

} // namespace HalvoViewer::Fbx
