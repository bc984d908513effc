/*
 * Implements the object model of a loaded scene: class identity, named properties, links between
 * objects, ownership, and the typed lookups on nodes, geometry and animation. A class id points to
 * a static record that links to its parent's record, and filtered searches walk that chain before
 * a static_cast. Properties belong to their object and are found by full path through a sorted
 * index; BindProperties then stores handles to them in typed members, so the properties have to
 * exist first. Objects link through plain pointers in source and destination lists, while the
 * manager or the scene keeps them alive. Lookups by index mostly answer a bad index with null, -1
 * or a zero value.
 */
#include "fbx/FbxInternal.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace HalvoViewer::Fbx
{

// ---- Class records (parents before children) ----

namespace
{
// The null parent marks the top of the hierarchy and ends the walk in FbxClassId::Is.
constexpr FbxClassInfo kFbxObjectInfo{"FbxObject", nullptr};
} // namespace
const FbxClassId FbxObject::ClassId{&kFbxObjectInfo};

// Makes the record of one class and the ClassId that points to it. The parent's record is named by
// token pasting, so it must already be declared above, and a class is told apart by the address of
// its record, not by its name string.
#define HALVO_FBX_DEFINE(Name, Parent)                                                                       \
    namespace                                                                                                \
    {                                                                                                        \
    constexpr FbxClassInfo k##Name##Info{#Name, &k##Parent##Info};                                           \
    }                                                                                                        \
    const FbxClassId Name::ClassId{&k##Name##Info};

// A new class needs a line here, below its parent. FbxMesh, for instance, reaches FbxObject
// through FbxGeometry, FbxGeometryBase and FbxNodeAttribute.
HALVO_FBX_DEFINE(FbxIOSettings, FbxObject)
HALVO_FBX_DEFINE(FbxNodeAttribute, FbxObject)
HALVO_FBX_DEFINE(FbxCamera, FbxNodeAttribute)
HALVO_FBX_DEFINE(FbxLight, FbxNodeAttribute)
HALVO_FBX_DEFINE(FbxSkeleton, FbxNodeAttribute)
HALVO_FBX_DEFINE(FbxNull, FbxNodeAttribute)
HALVO_FBX_DEFINE(FbxGeometryBase, FbxNodeAttribute)
HALVO_FBX_DEFINE(FbxGeometry, FbxGeometryBase)
HALVO_FBX_DEFINE(FbxMesh, FbxGeometry)
HALVO_FBX_DEFINE(FbxShape, FbxGeometryBase)
HALVO_FBX_DEFINE(FbxNode, FbxObject)
HALVO_FBX_DEFINE(FbxDeformer, FbxObject)
HALVO_FBX_DEFINE(FbxSkin, FbxDeformer)
HALVO_FBX_DEFINE(FbxBlendShape, FbxDeformer)
HALVO_FBX_DEFINE(FbxCluster, FbxObject)
HALVO_FBX_DEFINE(FbxBlendShapeChannel, FbxObject)
HALVO_FBX_DEFINE(FbxSurfaceMaterial, FbxObject)
HALVO_FBX_DEFINE(FbxSurfaceLambert, FbxSurfaceMaterial)
HALVO_FBX_DEFINE(FbxSurfacePhong, FbxSurfaceLambert)
HALVO_FBX_DEFINE(FbxBindingTableBase, FbxObject)
HALVO_FBX_DEFINE(FbxBindingTable, FbxBindingTableBase)
HALVO_FBX_DEFINE(FbxImplementation, FbxObject)
HALVO_FBX_DEFINE(FbxTexture, FbxObject)
HALVO_FBX_DEFINE(FbxFileTexture, FbxTexture)
HALVO_FBX_DEFINE(FbxLayeredTexture, FbxTexture)
HALVO_FBX_DEFINE(FbxAnimCurve, FbxObject)
HALVO_FBX_DEFINE(FbxAnimCurveNode, FbxObject)
HALVO_FBX_DEFINE(FbxAnimLayer, FbxObject)
HALVO_FBX_DEFINE(FbxAnimStack, FbxObject)
HALVO_FBX_DEFINE(FbxDocument, FbxObject)
HALVO_FBX_DEFINE(FbxScene, FbxDocument)
HALVO_FBX_DEFINE(FbxImporter, FbxObject)

#undef HALVO_FBX_DEFINE

const char* FbxSurfaceMaterial::sShadingModel = "ShadingModel";
const char* FbxSurfaceMaterial::sDiffuse = "DiffuseColor";
const char* FbxSurfaceMaterial::sDiffuseFactor = "DiffuseFactor";
const char* FbxSurfaceMaterial::sAmbient = "AmbientColor";
const char* FbxSurfaceMaterial::sAmbientFactor = "AmbientFactor";
const char* FbxSurfaceMaterial::sSpecular = "SpecularColor";
const char* FbxSurfaceMaterial::sSpecularFactor = "SpecularFactor";
// The property name is not the member name here: FbxSurfacePhong::Shininess is bound to
// "ShininessExponent".
const char* FbxSurfaceMaterial::sShininess = "ShininessExponent";
const char* FbxSurfaceMaterial::sEmissive = "EmissiveColor";
const char* FbxSurfaceMaterial::sNormalMap = "NormalMap";
const char* FbxSurfaceMaterial::sTransparentColor = "TransparentColor";

// Climbs from this class to the root and compares record addresses, so a class is also each of its
// ancestors: FbxMesh is an FbxGeometry, but not the reverse. An id without a record is nothing,
// not even equal to another such id.
bool FbxClassId::Is(const FbxClassId& other) const
{
    for (const FbxClassInfo* i = mInfo; i; i = i->parent)
    {
        if (i == other.mInfo)
        {
            return true;
        }
    }
    return false;
}

// A null object never matches. Criteria without a class accept any object; otherwise derived
// classes count as matches too.
bool FbxCriteria::Matches(const FbxObject* object) const
{
    return object && (!mClass.IsValid() || object->GetClassId().Is(mClass));
}

// ---- Properties ----

namespace
{

bool EqualNames(std::string_view a, std::string_view b, bool caseSensitive)
{
    if (caseSensitive)
    {
        return a == b;
    }
    // The sizes are compared first because std::equal reads as many characters from b as a has.
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(),
                                              [](char x, char y) {
                                                  // tolower is undefined for negative values, which a
                                                  // plain char can hold for bytes above 127, hence the
                                                  // casts.
                                                  return std::tolower(static_cast<unsigned char>(x)) ==
                                                         std::tolower(static_cast<unsigned char>(y));
                                              });
}

// An exact search uses the sorted index in logarithmic time. The index is ordered by exact bytes
// and is no help when case is ignored, so that search runs through the list and returns the first
// hit in order of creation.
PropertyData* FindIn(const FbxObject* owner, const std::vector<std::unique_ptr<PropertyData>>& list,
                     const std::vector<std::pair<std::string_view, PropertyData*>>& index,
                     std::string_view name, bool caseSensitive)
{
    (void)owner;
    if (caseSensitive)
    {
        const auto it =
            std::lower_bound(index.begin(), index.end(), name,
                             [](const auto& entry, std::string_view k) { return entry.first < k; });
        // lower_bound gives the first entry not less than the name, which may be a different,
        // later name, so equality still has to be tested.
        return it != index.end() && it->first == name ? it->second : nullptr;
    }
    for (const auto& p : list)
    {
        if (EqualNames(p->name, name, false))
        {
            return p.get();
        }
    }
    return nullptr;
}

} // namespace

// Returns the part after the last bar: "d|X" gives "X", and a name without a bar is returned
// whole.
FbxString FbxProperty::GetName() const
{
    if (!mData)
    {
        return FbxString();
    }
    size_t bar = mData->name.rfind('|');
    return FbxString(bar == std::string::npos ? mData->name : mData->name.substr(bar + 1));
}

FbxString FbxProperty::GetHierarchicalName() const
{
    return mData ? FbxString(mData->name) : FbxString();
}

FbxString FbxProperty::GetPropertyDataTypeName() const
{
    return mData ? FbxString(mData->type) : FbxString();
}

// Names are stored as full paths, so a child is found by joining: looking for "X" from property
// "d" searches for "d|X". The root property has no data and searches for the name as it stands.
// Without an owner or a name the result is an invalid handle.
FbxProperty FbxProperty::Find(const char* name, bool caseSensitive) const
{
    if (!mOwner || !name)
    {
        return FbxProperty();
    }
    std::string path = mData ? mData->name + "|" + name : std::string(name);
    PropertyData* d = FindIn(mOwner, mOwner->mProperties, mOwner->mPropertyIndex, path, caseSensitive);
    return d ? FbxProperty(mOwner, d) : FbxProperty();
}

FbxProperty FbxProperty::FindHierarchical(const char* path, bool caseSensitive) const
{
    // Paths are flat strings, so one join covers several levels as well: "B|C" from "A" searches
    // for "A|B|C".
    return Find(path, caseSensitive);
}

// Copies as many numbers as the property has and leaves the rest 0: {2, 3} reads as (2, 3, 0). An
// invalid handle reads as all zeros, also for a scaling, where callers might expect ones.
template <> FbxDouble3 FbxProperty::Get<FbxDouble3>() const
{
    FbxDouble3 r;
    if (mData)
    {
        for (size_t i = 0; i < 3 && i < mData->numbers.size(); ++i)
            r[static_cast<int>(i)] = mData->numbers[i];
    }
    return r;
}

template <> FbxDouble4 FbxProperty::Get<FbxDouble4>() const
{
    FbxDouble4 r;
    if (mData)
    {
        for (size_t i = 0; i < 4 && i < mData->numbers.size(); ++i)
            r[static_cast<int>(i)] = mData->numbers[i];
    }
    return r;
}

// Goes through FbxDouble4 so that a fourth stored number reaches w; the route through FbxDouble3
// would set w to 0.
template <> FbxVector4 FbxProperty::Get<FbxVector4>() const
{
    FbxDouble4 d = Get<FbxDouble4>();
    return FbxVector4(d[0], d[1], d[2], d[3]);
}

template <> double FbxProperty::Get<double>() const
{
    return mData && !mData->numbers.empty() ? mData->numbers[0] : 0.0;
}

// Converting a finite double beyond float's range is undefined, so it is first clamped to the
// largest float: 1e39 becomes about 3.4e38. NaN and infinities pass through unclamped.
template <> float FbxProperty::Get<float>() const
{
    double v = Get<double>();
    constexpr double top = 3.4028234663852886e38;
    return std::isfinite(v) ? static_cast<float>(std::clamp(v, -top, top)) : static_cast<float>(v);
}

// Takes the value from the integer field, not from numbers[0], but only when the property holds a
// number at all. Values outside 32 bits are clamped rather than wrapped: 5000000000 reads as
// 2147483647.
template <> int FbxProperty::Get<int>() const
{
    return mData && !mData->numbers.empty()
               ? static_cast<int>(std::clamp<long long>(mData->integer, INT32_MIN, INT32_MAX))
               : 0;
}

template <> bool FbxProperty::Get<bool>() const
{
    // Based on the first number, so 0.5 is true and a property without numbers is false.
    return Get<double>() != 0.0;
}

template <> long long FbxProperty::Get<long long>() const
{
    // Does not pass through a double, which could not hold every integer above 2 to the power of
    // 53.
    return mData ? mData->integer : 0;
}

template <> FbxString FbxProperty::Get<FbxString>() const
{
    return mData ? FbxString(mData->text) : FbxString();
}

template <> FbxTime FbxProperty::Get<FbxTime>() const
{
    // The stored integer is taken as ticks, without any conversion from seconds or frames.
    return FbxTime(mData ? mData->integer : 0);
}

int FbxProperty::GetSrcObjectCount() const
{
    return mData ? static_cast<int>(mData->sources.size()) : 0;
}

int FbxProperty::GetSrcObjectCount(const FbxCriteria& criteria) const
{
    if (!mData)
        return 0;
    return static_cast<int>(std::count_if(mData->sources.begin(), mData->sources.end(),
                                          [&](FbxObject* o) { return criteria.Matches(o); }));
}

FbxObject* FbxProperty::GetSrcObject(int index) const
{
    if (!mData || index < 0 || index >= static_cast<int>(mData->sources.size()))
        return nullptr;
    return mData->sources[static_cast<size_t>(index)];
}

// The index counts matching sources only. The decrement sits behind the && and runs just for a
// match: with index 1 the first match lowers it to 0 and the second is returned.
FbxObject* FbxProperty::GetSrcObject(const FbxCriteria& criteria, int index) const
{
    if (!mData || index < 0)
        return nullptr;
    for (FbxObject* o : mData->sources)
    {
        if (criteria.Matches(o) && index-- == 0)
            return o;
    }
    return nullptr;
}

// ---- Objects ----

FbxObject::FbxObject(FbxManager* manager, const char* name)
    : RootProperty(this, nullptr, true), mManager(manager)
{
    SetName(name);
}

FbxObject::~FbxObject() = default;

void FbxObject::Destroy()
{
    // Objects read into a scene live and die with the scene.
    if (!mScene && mManager)
    {
        // Release erases the manager's owning pointer and so ends this object; no member may be
        // touched after the call.
        mManager->Release(this);
    }
}

// Adding a name twice does not make a second property: the existing record is returned with its
// new type, and its values stay. The returned pointer survives later additions, because each
// record has its own allocation and only the pointers in the list move.
PropertyData* FbxObject::AddProperty(std::string_view name, std::string_view type)
{
    if (PropertyData* existing = FindPropertyData(name))
    {
        existing->type.assign(type);
        return existing;
    }
    auto data = std::make_unique<PropertyData>();
    data->name = std::string(name);
    data->type = std::string(type);
    PropertyData* raw = data.get();
    // The key views the record's own string, not the argument, whose text may be gone after the
    // call. The name must therefore not change once indexed, or both the view and the sort order
    // would break.
    const std::string_view key = raw->name;
    const auto at = std::lower_bound(mPropertyIndex.begin(), mPropertyIndex.end(), key,
                                     [](const auto& entry, std::string_view k) { return entry.first < k; });
    // Inserted at the lower bound, which keeps the index sorted for the binary searches in FindIn
    // and FindPropertyData.
    mPropertyIndex.insert(at, {key, raw});
    mProperties.push_back(std::move(data));
    return raw;
}

PropertyData* FbxObject::FindPropertyData(std::string_view name) const
{
    const auto it = std::lower_bound(mPropertyIndex.begin(), mPropertyIndex.end(), name,
                                     [](const auto& entry, std::string_view k) { return entry.first < k; });
    return it != mPropertyIndex.end() && it->first == name ? it->second : nullptr;
}

FbxProperty FbxObject::FindProperty(const char* name, bool caseSensitive) const
{
    if (!name)
        return FbxProperty();
    PropertyData* d = FindIn(this, mProperties, mPropertyIndex, name, caseSensitive);
    // Handles carry a mutable owner, so this const method has to cast constness away.
    return d ? FbxProperty(const_cast<FbxObject*>(this), d) : FbxProperty();
}

FbxProperty FbxObject::FindPropertyHierarchical(const char* path, bool caseSensitive) const
{
    return FindProperty(path, caseSensitive);
}

FbxProperty FbxObject::GetFirstProperty() const
{
    return mProperties.empty() ? FbxProperty()
                               : FbxProperty(const_cast<FbxObject*>(this), mProperties.front().get());
}

// Searches for p from the start, so walking n properties takes on the order of n squared steps.
// The last property, or one that is not in the list, yields an invalid handle, which ends a walk
// begun with GetFirstProperty. Writing i + 1 on the left avoids an unsigned underflow for an empty
// list.
FbxProperty FbxObject::GetNextProperty(const FbxProperty& p) const
{
    for (size_t i = 0; i + 1 < mProperties.size(); ++i)
    {
        if (FbxProperty(const_cast<FbxObject*>(this), mProperties[i].get()) == p)
            return FbxProperty(const_cast<FbxObject*>(this), mProperties[i + 1].get());
    }
    return FbxProperty();
}

namespace
{
int CountMatching(const std::vector<FbxObject*>& list, const FbxCriteria& criteria)
{
    return static_cast<int>(
        std::count_if(list.begin(), list.end(), [&](FbxObject* o) { return criteria.Matches(o); }));
}

// Counts down over matches only, just as FbxProperty::GetSrcObject does, so an index refers to the
// filtered sequence and not to a place in the list.
FbxObject* NthMatching(const std::vector<FbxObject*>& list, const FbxCriteria& criteria, int index)
{
    if (index < 0)
        return nullptr;
    for (FbxObject* o : list)
    {
        if (criteria.Matches(o) && index-- == 0)
            return o;
    }
    return nullptr;
}
} // namespace

int FbxObject::GetSrcObjectCount() const
{
    return static_cast<int>(mSrcObjects.size());
}
int FbxObject::GetSrcObjectCount(const FbxCriteria& criteria) const
{
    return CountMatching(mSrcObjects, criteria);
}
FbxObject* FbxObject::GetSrcObject(int index) const
{
    return NthMatching(mSrcObjects, FbxCriteria(), index);
}
FbxObject* FbxObject::GetSrcObject(const FbxCriteria& criteria, int index) const
{
    return NthMatching(mSrcObjects, criteria, index);
}
int FbxObject::GetDstObjectCount() const
{
    return static_cast<int>(mDstObjects.size());
}
int FbxObject::GetDstObjectCount(const FbxCriteria& criteria) const
{
    return CountMatching(mDstObjects, criteria);
}
FbxObject* FbxObject::GetDstObject(int index) const
{
    return NthMatching(mDstObjects, FbxCriteria(), index);
}
FbxObject* FbxObject::GetDstObject(const FbxCriteria& criteria, int index) const
{
    return NthMatching(mDstObjects, criteria, index);
}

// startIndex skips objects that meet the criteria, whatever their names. With 1, the first object
// of the class is passed over even if its name fits.
FbxObject* FbxObject::FindSrcObject(const FbxCriteria& criteria, const char* name, int startIndex) const
{
    std::string_view wanted = name ? name : "";
    int seen = 0;
    for (FbxObject* o : mSrcObjects)
    {
        if (!criteria.Matches(o))
            continue;
        if (seen++ < startIndex)
            continue;
        if (wanted == o->GetName())
            return o;
    }
    return nullptr;
}

// An implementation may be linked on either side of this object, so both lists are counted.
int FbxObject::GetImplementationCount() const
{
    int n = 0;
    const FbxCriteria c = FbxCriteria::ObjectType(FbxImplementation::ClassId);
    for (const auto* list : {&mSrcObjects, &mDstObjects})
        n += CountMatching(*list, c);
    return n;
}

// Numbers the sources first and the destinations after them: with two implementations among the
// sources, index 3 is the second one among the destinations. A negative index ends in null through
// NthMatching. The casts hold because the criteria let only this class through.
const FbxImplementation* FbxObject::GetImplementation(int index) const
{
    const FbxCriteria c = FbxCriteria::ObjectType(FbxImplementation::ClassId);
    int inSources = CountMatching(mSrcObjects, c);
    if (index < inSources)
        return static_cast<const FbxImplementation*>(NthMatching(mSrcObjects, c, index));
    return static_cast<const FbxImplementation*>(NthMatching(mDstObjects, c, index - inSources));
}

// ---- Manager ----

FbxManager* FbxManager::Create()
{
    return new FbxManager();
}

FbxManager::~FbxManager()
{
    // Scenes and importers first, newest first.
    while (!mObjects.empty())
    {
        // Taking one object at a time from the back fixes the order; clearing the vector would
        // leave it to the library.
        mObjects.pop_back();
    }
}

void FbxManager::Destroy()
{
    // The manager must come from Create and is gone after this, along with the objects it still
    // holds.
    delete this;
}

// Takes ownership, so an object may be handed over only once and must not be deleted elsewhere.
void FbxManager::Adopt(FbxObject* object)
{
    mObjects.emplace_back(object);
}

void FbxManager::Release(FbxObject* object)
{
    // The shortcut to the settings is cleared before the object goes, so it never points to a
    // deleted one. An object that is not in the list is left alone.
    if (object == mIOSettings)
    {
        mIOSettings = nullptr;
    }
    auto it =
        std::find_if(mObjects.begin(), mObjects.end(), [&](const auto& p) { return p.get() == object; });
    if (it != mObjects.end())
    {
        mObjects.erase(it);
    }
}

FbxIOSettings* FbxIOSettings::Create(FbxManager* manager, const char* name)
{
    return CreateManaged<FbxIOSettings>(manager, name);
}

FbxScene* FbxScene::Create(FbxManager* manager, const char* name)
{
    return CreateManaged<FbxScene>(manager, name);
}

FbxImporter* FbxImporter::Create(FbxManager* manager, const char* name)
{
    return CreateManaged<FbxImporter>(manager, name);
}

// ---- Typed members ----

void FbxCamera::BindProperties()
{
    // Handles are looked up once, here. A property added later under a new name is not picked up
    // until the binding runs again, and one that is missing leaves an invalid handle.
    NearPlane = FindProperty("NearPlane");
    FarPlane = FindProperty("FarPlane");
    FocalLength = FindProperty("FocalLength");
    FilmWidth = FindProperty("FilmWidth");
    FilmHeight = FindProperty("FilmHeight");
}

void FbxLight::BindProperties()
{
    LightType = FindProperty("LightType");
    Color = FindProperty("Color");
    Intensity = FindProperty("Intensity");
    InnerAngle = FindProperty("InnerAngle");
    OuterAngle = FindProperty("OuterAngle");
}

void FbxNode::BindProperties()
{
    // The three local transform properties have a space in their names, unlike the members they
    // are bound to.
    LclTranslation = FindProperty("Lcl Translation");
    LclRotation = FindProperty("Lcl Rotation");
    LclScaling = FindProperty("Lcl Scaling");
    RotationOffset = FindProperty("RotationOffset");
    RotationPivot = FindProperty("RotationPivot");
    ScalingOffset = FindProperty("ScalingOffset");
    ScalingPivot = FindProperty("ScalingPivot");
    PreRotation = FindProperty("PreRotation");
    PostRotation = FindProperty("PostRotation");
    RotationActive = FindProperty("RotationActive");
    GeometricTranslation = FindProperty("GeometricTranslation");
    GeometricRotation = FindProperty("GeometricRotation");
    GeometricScaling = FindProperty("GeometricScaling");
}

void FbxBlendShapeChannel::BindProperties()
{
    DeformPercent = FindProperty("DeformPercent");
}

void FbxSurfaceMaterial::BindProperties()
{
    ShadingModel = FindProperty("ShadingModel");
}

void FbxSurfaceLambert::BindProperties()
{
    // This version replaces the base one, so the base has to be called by hand; without it
    // ShadingModel would stay unbound.
    FbxSurfaceMaterial::BindProperties();
    Diffuse = FindProperty(sDiffuse);
    DiffuseFactor = FindProperty(sDiffuseFactor);
    Ambient = FindProperty(sAmbient);
    AmbientFactor = FindProperty(sAmbientFactor);
    Emissive = FindProperty(sEmissive);
    EmissiveFactor = FindProperty("EmissiveFactor");
}

void FbxSurfacePhong::BindProperties()
{
    // Binds the Lambert members, which in turn bind ShadingModel, before the three added here.
    FbxSurfaceLambert::BindProperties();
    Specular = FindProperty(sSpecular);
    SpecularFactor = FindProperty(sSpecularFactor);
    Shininess = FindProperty(sShininess);
}

void FbxImplementation::BindProperties()
{
    // The two language members are bound to names with a "Shader" prefix.
    Language = FindProperty("ShaderLanguage");
    LanguageVersion = FindProperty("ShaderLanguageVersion");
    RenderAPI = FindProperty("RenderAPI");
    RenderAPIVersion = FindProperty("RenderAPIVersion");
    RootBindingName = FindProperty("RootBindingName");
}

void FbxAnimStack::BindProperties()
{
    LocalStart = FindProperty("LocalStart");
    LocalStop = FindProperty("LocalStop");
    ReferenceStart = FindProperty("ReferenceStart");
    ReferenceStop = FindProperty("ReferenceStop");
}

const FbxBindingTable* FbxImplementation::GetRootTable() const
{
    // The table whose name is RootBindingName; writers that number their tables ("root 2") keep the name in
    // the table's TargetName instead.
    std::string root = RootBindingName.Get().Str();
    const FbxCriteria c = FbxCriteria::ObjectType(FbxBindingTable::ClassId);
    // All tables are tried by name before any TargetName is read, so an exact name wins even if it
    // stands later in the list.
    for (int i = 0, n = GetSrcObjectCount(c); i < n; ++i)
    {
        FbxObject* o = GetSrcObject(c, i);
        if (root == o->GetName())
            return static_cast<const FbxBindingTable*>(o);
    }
    for (int i = 0, n = GetSrcObjectCount(c); i < n; ++i)
    {
        FbxObject* o = GetSrcObject(c, i);
        // The temporary string lives until the end of the whole condition, so the pointer from
        // Str() is still good during the comparison. A missing property gives an invalid handle,
        // which reads as an empty string.
        if (root == o->FindProperty("TargetName").Get<FbxString>().Str())
            return static_cast<const FbxBindingTable*>(o);
    }
    return nullptr;
}

// ---- Node attributes, nodes ----

int FbxNodeAttribute::GetNodeCount() const
{
    // Nodes are the destinations of their attribute, so an attribute shared by several nodes
    // counts them all.
    return GetDstObjectCount(FbxCriteria::ObjectType(FbxNode::ClassId));
}

FbxNode* FbxNodeAttribute::GetNode(int index) const
{
    return static_cast<FbxNode*>(GetDstObject(FbxCriteria::ObjectType(FbxNode::ClassId), index));
}

// Counts direct children, or all descendants without the node itself: two children, one of them
// with three of its own, give 5. The explicit stack keeps deep hierarchies off the call stack. The
// links must form a tree, since a cycle would never end.
int FbxNode::GetChildCount(bool recursive) const
{
    if (!recursive)
        return static_cast<int>(mChildren.size());
    int n = 0;
    std::vector<const FbxNode*> stack{this};
    while (!stack.empty())
    {
        const FbxNode* node = stack.back();
        stack.pop_back();
        n += static_cast<int>(node->mChildren.size());
        stack.insert(stack.end(), node->mChildren.begin(), node->mChildren.end());
    }
    return n;
}

FbxNode* FbxNode::GetChild(int index) const
{
    return index >= 0 && index < static_cast<int>(mChildren.size()) ? mChildren[static_cast<size_t>(index)]
                                                                    : nullptr;
}

FbxNodeAttribute* FbxNode::GetNodeAttributeByIndex(int index) const
{
    return index >= 0 && index < static_cast<int>(mAttributes.size())
               ? mAttributes[static_cast<size_t>(index)]
               : nullptr;
}

namespace
{
// The first attribute in list order whose class is T or derived from it; the class test is what
// makes the static_cast valid.
template <class T> T* FirstAttribute(const std::vector<FbxNodeAttribute*>& list)
{
    for (FbxNodeAttribute* a : list)
    {
        if (a->GetClassId().Is(T::ClassId))
            return static_cast<T*>(a);
    }
    return nullptr;
}
} // namespace

FbxMesh* FbxNode::GetMesh() const
{
    return FirstAttribute<FbxMesh>(mAttributes);
}
FbxCamera* FbxNode::GetCamera() const
{
    return FirstAttribute<FbxCamera>(mAttributes);
}
FbxLight* FbxNode::GetLight() const
{
    return FirstAttribute<FbxLight>(mAttributes);
}

// The target is an object linked as a source to the property, not a value stored in it. Without
// the property or a linked node the result is null.
FbxNode* FbxNode::GetTarget() const
{
    FbxProperty p = FindProperty("LookAtProperty");
    return p.IsValid() ? p.GetSrcObject<FbxNode>(0) : nullptr;
}

FbxSurfaceMaterial* FbxNode::GetMaterial(int index) const
{
    return index >= 0 && index < static_cast<int>(mMaterials.size()) ? mMaterials[static_cast<size_t>(index)]
                                                                     : nullptr;
}

FbxVector4 FbxNode::GetGeometricTranslation(EPivotSet) const
{
    // The pivot set is ignored, so each set gives the same answer; the conversion sets w to 0.
    return FbxVector4(GeometricTranslation.Get());
}
FbxVector4 FbxNode::GetGeometricRotation(EPivotSet) const
{
    return FbxVector4(GeometricRotation.Get());
}
FbxVector4 FbxNode::GetGeometricScaling(EPivotSet) const
{
    return FbxVector4(GeometricScaling.Get());
}

EFbxRotationOrder FbxNode::GetRotationOrder(EPivotSet) const
{
    int order = FindProperty("RotationOrder").Get<int>();
    // The number is the enumerator itself, 0 to 6. A value such as 7 falls back to XYZ, and a
    // missing property reads as 0, which is XYZ as well.
    return order >= 0 && order <= 6 ? static_cast<EFbxRotationOrder>(order) : EFbxRotationOrder::eEulerXYZ;
}

FbxNode::EInheritType FbxNode::GetTransformationInheritType() const
{
    int type = FindProperty("InheritType").Get<int>();
    // Values the format does not define read as the default, RrSs.
    return type >= 0 && type <= 2 ? static_cast<EInheritType>(type) : eInheritRrSs;
}

// ---- Geometry ----

FbxVector4 FbxGeometryBase::GetControlPointAt(int index) const
{
    // A bad index returns the zero vector, which cannot be told from a real point at the origin;
    // callers who care must check the count.
    return index >= 0 && index < GetControlPointsCount() ? mControlPoints[static_cast<size_t>(index)]
                                                         : FbxVector4();
}

FbxGeometryElementNormal* FbxGeometryBase::GetElementNormal(int index) const
{
    return index >= 0 && index < static_cast<int>(mNormals.size())
               ? mNormals[static_cast<size_t>(index)].get()
               : nullptr;
}

int FbxGeometryBase::GetElementUVCount(FbxLayerElement::EType) const
{
    // The texture type is ignored: the count covers all UV sets, and GetElementUV indexes that
    // same full list.
    return static_cast<int>(mUVs.size());
}

FbxGeometryElementUV* FbxGeometryBase::GetElementUV(int index, FbxLayerElement::EType) const
{
    return index >= 0 && index < static_cast<int>(mUVs.size()) ? mUVs[static_cast<size_t>(index)].get()
                                                               : nullptr;
}

FbxGeometryElementMaterial* FbxGeometryBase::GetElementMaterial(int index) const
{
    return index >= 0 && index < static_cast<int>(mMaterialElements.size())
               ? mMaterialElements[static_cast<size_t>(index)].get()
               : nullptr;
}

int FbxGeometry::GetDeformerCount(FbxDeformer::EDeformerType type) const
{
    return static_cast<int>(std::count_if(mDeformers.begin(), mDeformers.end(),
                                          [&](FbxDeformer* d) { return d->GetDeformerType() == type; }));
}

FbxDeformer* FbxGeometry::GetDeformer(int index) const
{
    return index >= 0 && index < static_cast<int>(mDeformers.size()) ? mDeformers[static_cast<size_t>(index)]
                                                                     : nullptr;
}

// The index counts deformers of this type only. In a list of skin, blend shape, blend shape, index
// 1 for eBlendShape is the third entry, while the overload without a type would return the second.
FbxDeformer* FbxGeometry::GetDeformer(int index, FbxDeformer::EDeformerType type) const
{
    if (index < 0)
        return nullptr;
    for (FbxDeformer* d : mDeformers)
    {
        if (d->GetDeformerType() == type && index-- == 0)
            return d;
    }
    return nullptr;
}

// Follows the links from blend shape to channel, from its DeformPercent property to the curve
// nodes, and from the one that belongs to the layer to its curve. It only looks things up: the
// last argument is ignored, and a break in the chain gives null.
FbxAnimCurve* FbxGeometry::GetShapeChannel(int blendShapeIndex, int channelIndex, FbxAnimLayer* layer,
                                           bool) const
{
    auto* blendShape = static_cast<FbxBlendShape*>(GetDeformer(blendShapeIndex, FbxDeformer::eBlendShape));
    if (!blendShape || !layer)
        return nullptr;
    FbxBlendShapeChannel* channel = blendShape->GetBlendShapeChannel(channelIndex);
    if (!channel || !channel->DeformPercent.IsValid())
        return nullptr;
    const FbxCriteria curveNodes = FbxCriteria::ObjectType(FbxAnimCurveNode::ClassId);
    for (int i = 0, n = channel->DeformPercent.GetSrcObjectCount(curveNodes); i < n; ++i)
    {
        auto* node = static_cast<FbxAnimCurveNode*>(channel->DeformPercent.GetSrcObject(curveNodes, i));
        bool inLayer = false;
        // A curve node belongs to a layer when that layer is among its destinations; nodes of
        // other layers may hang on the same property.
        for (int l = 0, ln = node->GetDstObjectCount(); l < ln; ++l)
            inLayer = inLayer || node->GetDstObject(l) == layer;
        if (!inLayer)
            continue;
        // A node in the layer without such a curve does not end the search; the next one is tried.
        if (FbxAnimCurve* curve = node->GetCurve("DeformPercent"))
            return curve;
    }
    return nullptr;
}

int FbxMesh::GetPolygonSize(int polygon) const
{
    if (polygon < 0 || polygon >= GetPolygonCount())
        return -1;
    size_t p = static_cast<size_t>(polygon);
    // Only starts are stored, so a polygon ends where the next begins and the last one ends with
    // the vertex list. Starts of 0, 3 and 7 with 10 vertices give sizes 3, 4 and 3.
    int end = p + 1 < mPolygonStarts.size() ? mPolygonStarts[p + 1] : GetPolygonVertexCount();
    return end - mPolygonStarts[p];
}

int FbxMesh::GetPolygonVertex(int polygon, int position) const
{
    int size = GetPolygonSize(polygon);
    if (size < 0 || position < 0 || position >= size)
        return -1;
    // With starts of 0, 3 and 7, position 2 of polygon 1 is entry 5 of the vertex list. The size
    // check above also covers a bad polygon number, which comes back as -1.
    return mPolygonVertices[static_cast<size_t>(mPolygonStarts[static_cast<size_t>(polygon)] + position)];
}

// Gives the place in the vertex list where the polygon starts, not the vertex stored there.
int FbxMesh::GetPolygonVertexIndex(int polygon) const
{
    return polygon >= 0 && polygon < GetPolygonCount() ? mPolygonStarts[static_cast<size_t>(polygon)] : -1;
}

bool FbxMesh::IsTriangleMesh() const
{
    for (int p = 0, n = GetPolygonCount(); p < n; ++p)
    {
        if (GetPolygonSize(p) != 3)
            return false;
    }
    // A mesh without polygons also counts as a triangle mesh.
    return true;
}

int FbxCluster::GetControlPointIndicesCount() const
{
    // The shorter of the two lists sets the count, so an index below it is valid in both: 5
    // indexes with 4 weights give 4.
    return static_cast<int>(std::min(mIndexes.size(), mWeights.size()));
}

FbxCluster* FbxSkin::GetCluster(int index) const
{
    return index >= 0 && index < GetClusterCount() ? mClusters[static_cast<size_t>(index)] : nullptr;
}

FbxShape* FbxBlendShapeChannel::GetTargetShape(int index) const
{
    return index >= 0 && index < GetTargetShapeCount() ? mShapes[static_cast<size_t>(index)] : nullptr;
}

FbxBlendShapeChannel* FbxBlendShape::GetBlendShapeChannel(int index) const
{
    return index >= 0 && index < GetBlendShapeChannelCount() ? mChannels[static_cast<size_t>(index)]
                                                             : nullptr;
}

// ---- Animation objects ----

FbxAnimCurve* FbxAnimCurveNode::GetCurve(const char* channel) const
{
    // Channels are stored under the compound "d", so channel "X" is the property "d|X". The
    // channel name must not be null.
    std::string name = std::string("d|") + channel;
    FbxProperty p = FindProperty(name.c_str());
    return p.IsValid() ? p.GetSrcObject<FbxAnimCurve>(0) : nullptr;
}

// On false, value is left as it was, so a caller can set its own fallback beforehand.
bool FbxAnimCurveNode::GetChannelDefault(const char* channel, double& value) const
{
    std::string name = std::string("d|") + channel;
    FbxProperty p = FindProperty(name.c_str());
    if (!p.IsValid())
        return false;
    value = p.Get<double>();
    return true;
}

FbxAnimCurveDef::EInterpolationType FbxAnimCurve::KeyGetInterpolation(int index) const
{
    uint32_t f = Key(index).flags;
    // Flags can hold further bits, so each kind is tested by mask. Constant wins over linear if
    // both are set, and a key with neither reads as cubic.
    if (f & FbxAnimCurveDef::eInterpolationConstant)
        return FbxAnimCurveDef::eInterpolationConstant;
    if (f & FbxAnimCurveDef::eInterpolationLinear)
        return FbxAnimCurveDef::eInterpolationLinear;
    return FbxAnimCurveDef::eInterpolationCubic;
}

// ---- Documents and scenes ----

void FbxDocument::FillAnimStackNameArray(FbxArray<FbxString*>& names) const
{
    // Frees the strings of an earlier fill before adding new ones, so the array may hold only
    // strings made with new.
    FbxArrayDelete(names);
    const FbxCriteria c = FbxCriteria::ObjectType(FbxAnimStack::ClassId);
    for (int i = 0, n = GetSrcObjectCount(c); i < n; ++i)
    {
        // The caller owns these strings and must free them, for example with FbxArrayDelete.
        names.Add(new FbxString(GetSrcObject(c, i)->GetName()));
    }
}

FbxTakeInfo* FbxDocument::GetTakeInfo(const FbxString& name) const
{
    for (const auto& take : mTakes)
    {
        if (take->mName == name)
            return take.get();
    }
    return nullptr;
}

FbxSurfaceMaterial* FbxScene::GetMaterial(int index) const
{
    return index >= 0 && index < GetMaterialCount() ? mMaterials[static_cast<size_t>(index)] : nullptr;
}

FbxNode* FbxScene::GetNode(int index) const
{
    return index >= 0 && index < GetNodeCount() ? mNodes[static_cast<size_t>(index)] : nullptr;
}

FbxGeometry* FbxScene::GetGeometry(int index) const
{
    return index >= 0 && index < GetGeometryCount() ? mMeshes[static_cast<size_t>(index)] : nullptr;
}

FbxObject* FbxScene::FindObjectById(long long id) const
{
    // Uses find because the bracket operator would insert an empty entry for an unknown id.
    auto it = mById.find(id);
    return it == mById.end() ? nullptr : it->second;
}

// Empties the scene for another read. Object pointers handed out before this call must not be used
// afterwards.
void FbxScene::Reset()
{
    mSrcObjects.clear();
    mRoot = nullptr;
    mMaterials.clear();
    mNodes.clear();
    mMeshes.clear();
    mById.clear();
    mTakes.clear();
    mGlobalSettings = FbxGlobalSettings();
    mCurrentStack = nullptr;
    // Goes last, once the lists, the id map and the root and stack pointers no longer refer to
    // these objects.
    mObjects.clear();
}

} // namespace HalvoViewer::Fbx
