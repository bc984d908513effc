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

// Equal to the identity, whatever the signs of its zeros.
bool IsIdentity(const FbxAMatrix& m)
{
    for (int c = 0; c < 4; ++c)
    {
        for (int r = 0; r < 4; ++r)
        {
            if (m[c][r] != (c == r ? 1.0 : 0.0))
            {
                return false;
            }
        }
    }
    return true;
}

// m = m * factor. Most nodes have no pivots, offsets or pre- and post-rotation, and a product with
// such an identity factor, each element summed from 0.0, gives m back with its negative zeros made
// positive, as long as all of m is finite (an infinity times zero is NaN): that is done directly.
// `clean` says that m is already finite and without negative zeros, so that such a factor changes
// nothing.
void Then(FbxAMatrix& m, const FbxAMatrix& factor, bool identity, bool& clean)
{
    if (identity && clean)
    {
        return;
    }
    if (identity)
    {
        bool finite = true;
        for (int c = 0; c < 4; ++c)
        {
            for (int r = 0; r < 4; ++r)
            {
                finite = finite && std::isfinite(m[c][r]);
            }
        }
        if (finite)
        {
            for (int c = 0; c < 4; ++c)
            {
                for (int r = 0; r < 4; ++r)
                {
                    m[c][r] += 0.0;
                }
            }
            clean = true;
            return;
        }
    }
    m = m * factor;
    clean = false;
}

FbxAnimLayer* FirstLayer(const FbxScene* scene)
{
    FbxAnimStack* stack = scene ? scene->GetCurrentAnimationStack() : nullptr;
    return stack ? stack->GetSrcObject<FbxAnimLayer>(0) : nullptr;
}

} // namespace

namespace
{

FbxNodeSampler::Channel BindChannel(const FbxPropertyT<FbxDouble3>& property, FbxAnimLayer* layer)
{
    FbxNodeSampler::Channel channel;
    channel.value = FbxVector4(property.Get());
    if (!layer || !property.IsValid())
    {
        return channel;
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
        channel.animated = true;
        for (int c = 0; c < 3; ++c)
        {
            channel.curves[c] = node->GetCurve(channels[c]);
            if (!channel.curves[c])
            {
                channel.hasDefault[c] = node->GetChannelDefault(channels[c], channel.defaults[c]);
            }
        }
        break;
    }
    return channel;
}

// The channel's value at a time: the static value at infinite time or without a curve node, else each
// component from its curve or, without one, from the curve node's default.
FbxVector4 ChannelAt(const FbxNodeSampler::Channel& channel, FbxTime time)
{
    FbxVector4 value = channel.value;
    if (time == FBXSDK_TIME_INFINITE || !channel.animated)
    {
        return value;
    }
    for (int c = 0; c < 3; ++c)
    {
        if (channel.curves[c])
        {
            value[c] = channel.curves[c]->Evaluate(time);
        }
        else if (channel.hasDefault[c])
        {
            value[c] = channel.defaults[c];
        }
    }
    return value;
}

} // namespace

FbxNodeSampler::FbxNodeSampler(const FbxNode* node)
{
    FbxAnimLayer* layer = FirstLayer(node->GetScene());
    mTranslation = BindChannel(node->LclTranslation, layer);
    mRotation = BindChannel(node->LclRotation, layer);
    mScaling = BindChannel(node->LclScaling, layer);
    FbxVector4 rOff(node->RotationOffset.Get()), rPiv(node->RotationPivot.Get());
    FbxVector4 sOff(node->ScalingOffset.Get()), sPiv(node->ScalingPivot.Get());
    bool active = node->RotationActive.Get();
    mOrder = active ? node->GetRotationOrder() : EFbxRotationOrder::eEulerXYZ;
    FbxAMatrix post;
    if (active)
    {
        mPreRotation = EulerToMatrix(FbxVector4(node->PreRotation.Get()), EFbxRotationOrder::eEulerXYZ);
        post = EulerToMatrix(FbxVector4(node->PostRotation.Get()), EFbxRotationOrder::eEulerXYZ);
    }
    mPostRotationInverse = post.Transpose();
    mRotationOffset = Translation(rOff);
    mRotationPivot = Translation(rPiv);
    mRotationPivotInverse = Translation(Negated(rPiv));
    mScalingOffset = Translation(sOff);
    mScalingPivot = Translation(sPiv);
    mScalingPivotInverse = Translation(Negated(sPiv));
    const FbxAMatrix* factors[8] = {&mRotationOffset,      &mRotationPivot,        &mPreRotation,
                                    &mPostRotationInverse, &mRotationPivotInverse, &mScalingOffset,
                                    &mScalingPivot,        &mScalingPivotInverse};
    for (int i = 0; i < 8; ++i)
    {
        mIdentity[i] = IsIdentity(*factors[i]);
    }

    const FbxNode* parent = node->GetParent();
    mHasParent = parent != nullptr;
    if (mHasParent)
    {
        mInherit = node->GetTransformationInheritType();
        if (mInherit == FbxNode::eInheritRrs)
        {
            mParentScaling = BindChannel(parent->LclScaling, FirstLayer(parent->GetScene()));
        }
    }
}

FbxAMatrix FbxNodeSampler::Local(FbxTime time) const
{
    FbxVector4 t = ChannelAt(mTranslation, time);
    FbxVector4 r = ChannelAt(mRotation, time);
    FbxVector4 s = ChannelAt(mScaling, time);
    FbxAMatrix rotation = EulerToMatrix(r, mOrder);
    FbxAMatrix m = Translation(t);
    bool clean = false;
    Then(m, mRotationOffset, mIdentity[0], clean);
    Then(m, mRotationPivot, mIdentity[1], clean);
    Then(m, mPreRotation, mIdentity[2], clean);
    Then(m, rotation, false, clean);
    Then(m, mPostRotationInverse, mIdentity[3], clean);
    Then(m, mRotationPivotInverse, mIdentity[4], clean);
    Then(m, mScalingOffset, mIdentity[5], clean);
    Then(m, mScalingPivot, mIdentity[6], clean);
    Then(m, Scaling(s), false, clean);
    Then(m, mScalingPivotInverse, mIdentity[7], clean);
    return m;
}

FbxAMatrix FbxNodeSampler::Global(FbxTime time, const FbxAMatrix& local, const FbxAMatrix& parent) const
{
    if (!mHasParent)
    {
        return local;
    }
    if (mInherit == FbxNode::eInheritRSrs)
    {
        return parent * local;
    }
    // Rotations compose; scales multiply per axis (RrSs) or skip the parent's own scaling (Rrs). The
    // translation goes through the whole parent matrix.
    FbxVector4 t = parent.MultT(local.GetT());
    FbxAMatrix rotation = RotationOf(parent) * RotationOf(local);
    FbxVector4 parentScale = parent.GetS();
    FbxVector4 localScale = local.GetS();
    if (mInherit == FbxNode::eInheritRrs)
    {
        FbxVector4 parentOwn = ChannelAt(mParentScaling, time);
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

FbxAMatrix FbxNode::EvaluateLocalTransform(FbxTime time, EPivotSet, bool, bool)
{
    return FbxNodeSampler(this).Local(time);
}

FbxAMatrix FbxNode::EvaluateGlobalTransform(FbxTime time, EPivotSet, bool, bool)
{
    return GlobalAt(time, 0);
}

FbxAMatrix FbxNode::GlobalAt(FbxTime time, int depth)
{
    FbxNodeSampler sampler(this);
    FbxAMatrix local = sampler.Local(time);
    if (!mParent || depth >= FbxNodeSampler::kMaxAncestors)
    {
        return local;
    }
    return sampler.Global(time, local, mParent->GlobalAt(time, depth + 1));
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
