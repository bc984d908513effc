#pragma once

// The project's own FBX reading layer: reads binary and ASCII FBX 7.x files into an object graph with
// the class and operation names the importer is written against. Nothing here throws; failures come
// back as false or null. Strings are UTF-8; object names are the plain names ("Cube").

#include "fbx/FbxMath.h"
#include "platform/UnfilledVector.h"

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <type_traits>
#include <unordered_map>
#include <vector>

namespace HalvoViewer::Fbx
{

class FbxManager;
class FbxObject;
class FbxScene;
class FbxNode;
class FbxAnimLayer;
class FbxAnimCurve;
class FbxAnimCurveNode;
class FbxAnimStack;
class FbxMesh;
class FbxSurfaceMaterial;
struct PropertyData;
struct SceneBuilder;
template <class T> T* CreateManaged(FbxManager* manager, const char* name);

// A UTF-8 string with the SDK's few conveniences.
class FbxString
{
public:
    FbxString() = default;
    FbxString(const char* s) : mText(s ? s : "") {}
    FbxString(std::string s) : mText(std::move(s)) {}
    FbxString(std::string_view s) : mText(s) {}
    const char* Buffer() const { return mText.c_str(); }
    operator const char*() const { return mText.c_str(); }
    size_t GetLen() const { return mText.size(); }
    bool IsEmpty() const { return mText.empty(); }
    const std::string& Str() const { return mText; }
    bool operator==(const FbxString& o) const { return mText == o.mText; }
    bool operator==(const char* o) const { return mText == (o ? o : ""); }

private:
    std::string mText;
};

template <class T> class FbxArray
{
public:
    int GetCount() const { return static_cast<int>(mItems.size()); }
    int Size() const { return GetCount(); }
    T& operator[](int i) { return mItems[static_cast<size_t>(i)]; }
    const T& operator[](int i) const { return mItems[static_cast<size_t>(i)]; }
    T GetAt(int i) const { return mItems[static_cast<size_t>(i)]; }
    int Add(const T& v)
    {
        mItems.push_back(v);
        return GetCount() - 1;
    }
    void Clear() { mItems.clear(); }

private:
    std::vector<T> mItems;
};

// Deletes the pointers of an array filled by the layer (for example FillAnimStackNameArray) and empties it.
template <class T> void FbxArrayDelete(FbxArray<T*>& array)
{
    for (int i = 0; i < array.GetCount(); ++i)
    {
        delete array[i];
    }
    array.Clear();
}

// Class identity with single inheritance: Is(X) is true for X and its subclasses.
struct FbxClassInfo
{
    const char* name;
    const FbxClassInfo* parent;
};

class FbxClassId
{
public:
    constexpr FbxClassId() = default;
    constexpr explicit FbxClassId(const FbxClassInfo* info) : mInfo(info) {}
    bool Is(const FbxClassId& other) const;
    const char* GetName() const { return mInfo ? mInfo->name : ""; }
    bool IsValid() const { return mInfo != nullptr; }
    bool operator==(const FbxClassId&) const = default;

private:
    const FbxClassInfo* mInfo = nullptr;
};

class FbxCriteria
{
public:
    static FbxCriteria ObjectType(const FbxClassId& id) { return FbxCriteria(id); }
    FbxCriteria() = default;
    bool Matches(const FbxObject* object) const;

private:
    explicit FbxCriteria(const FbxClassId& id) : mClass(id) {}
    FbxClassId mClass;
};

#define HALVO_FBX_CLASS(Name)                                                                                \
public:                                                                                                      \
    static const FbxClassId ClassId;                                                                         \
    FbxClassId GetClassId() const override                                                                   \
    {                                                                                                        \
        return ClassId;                                                                                      \
    }                                                                                                        \
                                                                                                             \
private:                                                                                                     \
    friend struct SceneBuilder;                                                                              \
    template <class T> friend T* CreateManaged(FbxManager* manager, const char* name);                       \
                                                                                                             \
public:

// A named property of an object: its own value from the file, else its class template's, else the
// layer's default. A default-constructed or missing property is not valid.
class FbxProperty
{
public:
    FbxProperty() = default;
    FbxProperty(FbxObject* owner, PropertyData* data, bool root = false)
        : mOwner(owner), mData(data), mRoot(root)
    {
    }

    bool IsValid() const { return mData != nullptr || mRoot; }
    FbxString GetName() const;             // last "|" segment
    FbxString GetHierarchicalName() const; // full path as written
    FbxString GetPropertyDataTypeName() const;
    FbxObject* GetFbxObject() const { return mOwner; }

    // The child property `name` of this one (a top-level property when this is the root property).
    FbxProperty Find(const char* name, bool caseSensitive = true) const;
    // A full "|" path below this property (below the object for the root property).
    FbxProperty FindHierarchical(const char* path, bool caseSensitive = true) const;

    template <class T> T Get() const;

    int GetSrcObjectCount() const;
    int GetSrcObjectCount(const FbxCriteria& criteria) const;
    FbxObject* GetSrcObject(int index = 0) const;
    FbxObject* GetSrcObject(const FbxCriteria& criteria, int index = 0) const;
    template <class T> int GetSrcObjectCount() const
    {
        return GetSrcObjectCount(FbxCriteria::ObjectType(T::ClassId));
    }
    template <class T> T* GetSrcObject(int index = 0) const
    {
        return static_cast<T*>(GetSrcObject(FbxCriteria::ObjectType(T::ClassId), index));
    }

    bool operator==(const FbxProperty& o) const { return mOwner == o.mOwner && mData == o.mData; }

protected:
    FbxObject* mOwner = nullptr;
    PropertyData* mData = nullptr;
    bool mRoot = false;
};

template <> FbxDouble3 FbxProperty::Get<FbxDouble3>() const;
template <> FbxDouble4 FbxProperty::Get<FbxDouble4>() const;
template <> FbxVector4 FbxProperty::Get<FbxVector4>() const;
template <> double FbxProperty::Get<double>() const;
template <> float FbxProperty::Get<float>() const;
template <> int FbxProperty::Get<int>() const;
template <> bool FbxProperty::Get<bool>() const;
template <> long long FbxProperty::Get<long long>() const;
template <> FbxString FbxProperty::Get<FbxString>() const;
template <> FbxTime FbxProperty::Get<FbxTime>() const;

template <class T> class FbxPropertyT : public FbxProperty
{
public:
    FbxPropertyT() = default;
    FbxPropertyT& operator=(const FbxProperty& p)
    {
        FbxProperty::operator=(p);
        return *this;
    }
    T Get() const
    {
        if constexpr (std::is_enum_v<T>)
        {
            return static_cast<T>(FbxProperty::Get<int>());
        }
        else
        {
            return FbxProperty::Get<T>();
        }
    }
};

// Base of everything the layer creates. Objects belong to their manager (importer, scene, settings) or to
// their scene (everything read from a file); Destroy releases one and, for a scene, all it holds.
class FbxObject
{
public:
    static const FbxClassId ClassId;
    virtual FbxClassId GetClassId() const { return ClassId; }
    virtual ~FbxObject();
    FbxObject(const FbxObject&) = delete;
    FbxObject& operator=(const FbxObject&) = delete;

    void Destroy();
    const char* GetName() const { return mName.c_str(); }
    void SetName(const char* name) { mName = name ? name : ""; }
    long long GetUniqueID() const { return mId; }
    FbxScene* GetScene() const { return mScene; }
    FbxManager* GetFbxManager() const { return mManager; }

    FbxProperty FindProperty(const char* name, bool caseSensitive = true) const;
    FbxProperty FindPropertyHierarchical(const char* path, bool caseSensitive = true) const;
    FbxProperty GetFirstProperty() const;
    FbxProperty GetNextProperty(const FbxProperty& p) const;
    FbxProperty RootProperty;

    // Objects connected object-to-object to this one, as sources (children) or destinations (parents).
    int GetSrcObjectCount() const;
    int GetSrcObjectCount(const FbxCriteria& criteria) const;
    FbxObject* GetSrcObject(int index = 0) const;
    FbxObject* GetSrcObject(const FbxCriteria& criteria, int index = 0) const;
    FbxObject* FindSrcObject(const FbxCriteria& criteria, const char* name, int startIndex = 0) const;
    int GetDstObjectCount() const;
    int GetDstObjectCount(const FbxCriteria& criteria) const;
    FbxObject* GetDstObject(int index = 0) const;
    FbxObject* GetDstObject(const FbxCriteria& criteria, int index = 0) const;
    template <class T> int GetSrcObjectCount() const
    {
        return GetSrcObjectCount(FbxCriteria::ObjectType(T::ClassId));
    }
    template <class T> T* GetSrcObject(int index = 0) const
    {
        return static_cast<T*>(GetSrcObject(FbxCriteria::ObjectType(T::ClassId), index));
    }
    template <class T> T* FindSrcObject(const char* name, int startIndex = 0) const
    {
        return static_cast<T*>(FindSrcObject(FbxCriteria::ObjectType(T::ClassId), name, startIndex));
    }
    template <class T> int GetDstObjectCount() const
    {
        return GetDstObjectCount(FbxCriteria::ObjectType(T::ClassId));
    }
    template <class T> T* GetDstObject(int index = 0) const
    {
        return static_cast<T*>(GetDstObject(FbxCriteria::ObjectType(T::ClassId), index));
    }

    // Shader implementations connected to this object in either direction, in connection order.
    int GetImplementationCount() const;
    const class FbxImplementation* GetImplementation(int index) const;

protected:
    FbxObject(FbxManager* manager, const char* name);
    // Called once the object's properties are complete, to bind typed members.
    virtual void BindProperties() {}

private:
    friend class FbxManager;
    friend class FbxScene;
    friend class FbxProperty;
    friend struct SceneBuilder;

    std::string mName;
    long long mId = 0;
    FbxManager* mManager = nullptr;
    FbxScene* mScene = nullptr;
    std::vector<std::unique_ptr<PropertyData>> mProperties;
    // Sorted by name; the names view those of mProperties. An object has a few dozen properties, looked up
    // far more often than added: a flat list costs no allocation per property.
    std::vector<std::pair<std::string_view, PropertyData*>> mPropertyIndex;
    std::vector<FbxObject*> mSrcObjects;
    std::vector<FbxObject*> mDstObjects;

protected:
    PropertyData* AddProperty(std::string_view name, std::string_view type);
    PropertyData* FindPropertyData(std::string_view name) const;
};

class FbxIOSettings : public FbxObject
{
    HALVO_FBX_CLASS(FbxIOSettings)
public:
    static FbxIOSettings* Create(FbxManager* manager, const char* name);

private:
    using FbxObject::FbxObject;
    friend class FbxManager;
};

inline constexpr const char* IOSROOT = "IOSRoot";

class FbxManager
{
public:
    static FbxManager* Create();
    void Destroy();
    void SetIOSettings(FbxIOSettings* settings) { mIOSettings = settings; }
    FbxIOSettings* GetIOSettings() const { return mIOSettings; }

    // Limits that keep a hostile file from exhausting memory; tests may lower them.
    void SetMaxDecodedBytes(uint64_t bytes) { mMaxDecodedBytes = bytes; }
    uint64_t GetMaxDecodedBytes() const { return mMaxDecodedBytes; }

private:
    FbxManager() = default;
    ~FbxManager();
    friend class FbxObject;
    template <class T> friend T* CreateManaged(FbxManager* manager, const char* name);

    void Adopt(FbxObject* object);
    void Release(FbxObject* object);

    std::vector<std::unique_ptr<FbxObject>> mObjects;
    FbxIOSettings* mIOSettings = nullptr;
    uint64_t mMaxDecodedBytes = uint64_t(2) << 30;
};

class FbxStatus
{
public:
    bool Error() const { return !mMessage.empty(); }
    const char* GetErrorString() const { return mMessage.c_str(); }
    void SetError(std::string message) { mMessage = std::move(message); }
    void Clear() { mMessage.clear(); }

private:
    std::string mMessage;
};

// ---- Layer elements ----

class FbxLayerElement
{
public:
    enum EMappingMode
    {
        eNone,
        eByControlPoint,
        eByPolygonVertex,
        eByPolygon,
        eByEdge,
        eAllSame
    };
    enum EReferenceMode
    {
        eDirect,
        eIndex,
        eIndexToDirect
    };
    enum EType
    {
        eUnknown,
        eNormal,
        eMaterial,
        eUV,
        eTextureDiffuse
    };

    EMappingMode GetMappingMode() const { return mMapping; }
    EReferenceMode GetReferenceMode() const { return mReference; }
    void SetMappingMode(EMappingMode m) { mMapping = m; }
    void SetReferenceMode(EReferenceMode m) { mReference = m; }
    const char* GetName() const { return mName.c_str(); }

protected:
    friend struct SceneBuilder;
    friend class FbxGeometryConverter;
    std::string mName;
    EMappingMode mMapping = eNone;
    EReferenceMode mReference = eDirect;
};

template <class T> class FbxLayerElementArrayTemplate
{
public:
    int GetCount() const { return static_cast<int>(mRemap ? mRemap->size() : mItems.size()); }
    T GetAt(int i) const
    {
        const size_t at = static_cast<size_t>(i);
        return mRemap ? mItems[static_cast<size_t>((*mRemap)[at])] : mItems[at];
    }
    T operator[](int i) const { return GetAt(i); }
    void SetAt(int i, const T& v) { Items()[static_cast<size_t>(i)] = v; }
    int Add(const T& v)
    {
        Items().push_back(v);
        return GetCount() - 1;
    }
    Platform::UnfilledVector<T>& Items()
    {
        Materialize();
        return mItems;
    }
    const Platform::UnfilledVector<T>& Items() const
    {
        Materialize();
        return mItems;
    }

    // Item i becomes the current item source[i], for every i of `source` (all inside the current items).
    // The items are copied out only when they are changed or asked for as a whole: triangulating a mesh
    // then costs a map of corners, not a second copy of every per-corner normal.
    void Remap(std::shared_ptr<const Platform::UnfilledVector<int>> source)
    {
        Materialize();
        mRemap = std::move(source);
    }

private:
    void Materialize() const
    {
        if (!mRemap)
            return;
        Platform::UnfilledVector<T> items;
        items.reserve(mRemap->size());
        for (int s : *mRemap)
            items.push_back(mItems[static_cast<size_t>(s)]);
        mItems.swap(items);
        mRemap.reset();
    }

    mutable Platform::UnfilledVector<T> mItems;
    mutable std::shared_ptr<const Platform::UnfilledVector<int>> mRemap;
};

template <class T> class FbxLayerElementTemplate : public FbxLayerElement
{
public:
    FbxLayerElementArrayTemplate<T>& GetDirectArray() { return mDirect; }
    const FbxLayerElementArrayTemplate<T>& GetDirectArray() const { return mDirect; }
    FbxLayerElementArrayTemplate<int>& GetIndexArray() { return mIndex; }
    const FbxLayerElementArrayTemplate<int>& GetIndexArray() const { return mIndex; }

protected:
    FbxLayerElementArrayTemplate<T> mDirect;
    FbxLayerElementArrayTemplate<int> mIndex;
};

class FbxGeometryElementNormal : public FbxLayerElementTemplate<FbxVector4>
{
};
class FbxGeometryElementUV : public FbxLayerElementTemplate<FbxVector2>
{
};
// The index array holds the node's material slot of each polygon (or one for all).
class FbxGeometryElementMaterial : public FbxLayerElementTemplate<FbxSurfaceMaterial*>
{
};
using FbxLayerElementNormal = FbxGeometryElementNormal;
using FbxLayerElementUV = FbxGeometryElementUV;
using FbxLayerElementMaterial = FbxGeometryElementMaterial;

// ---- Scene graph ----

class FbxNodeAttribute : public FbxObject
{
    HALVO_FBX_CLASS(FbxNodeAttribute)
public:
    enum EType
    {
        eUnknown,
        eNull,
        eMarker,
        eSkeleton,
        eMesh,
        eNurbs,
        ePatch,
        eCamera,
        eCameraStereo,
        eCameraSwitcher,
        eLight,
        eOpticalReference,
        eOpticalMarker,
        eNurbsCurve,
        eTrimNurbsSurface,
        eBoundary,
        eNurbsSurface,
        eShape,
        eLODGroup,
        eSubDiv,
        eCachedEffect,
        eLine
    };
    virtual EType GetAttributeType() const { return eUnknown; }
    int GetNodeCount() const;
    FbxNode* GetNode(int index = 0) const;

protected:
    using FbxObject::FbxObject;
    friend struct SceneBuilder;
};

class FbxCamera : public FbxNodeAttribute
{
    HALVO_FBX_CLASS(FbxCamera)
public:
    EType GetAttributeType() const override { return eCamera; }
    double GetNearPlane() const { return NearPlane.Get(); }
    double GetFarPlane() const { return FarPlane.Get(); }

    FbxPropertyT<FbxDouble> NearPlane;
    FbxPropertyT<FbxDouble> FarPlane;
    FbxPropertyT<FbxDouble> FocalLength;
    FbxPropertyT<FbxDouble> FilmWidth;
    FbxPropertyT<FbxDouble> FilmHeight;

protected:
    using FbxNodeAttribute::FbxNodeAttribute;
    void BindProperties() override;
    friend struct SceneBuilder;
};

class FbxLight : public FbxNodeAttribute
{
    HALVO_FBX_CLASS(FbxLight)
public:
    enum EType : int
    {
        ePoint = 0,
        eDirectional = 1,
        eSpot = 2,
        eArea = 3,
        eVolume = 4
    };
    FbxNodeAttribute::EType GetAttributeType() const override { return FbxNodeAttribute::eLight; }

    FbxPropertyT<EType> LightType;
    FbxPropertyT<FbxDouble3> Color;
    FbxPropertyT<FbxDouble> Intensity;
    FbxPropertyT<FbxDouble> InnerAngle;
    FbxPropertyT<FbxDouble> OuterAngle;

protected:
    using FbxNodeAttribute::FbxNodeAttribute;
    void BindProperties() override;
    friend struct SceneBuilder;
};

// A bone: a node attribute of subclass LimbNode, Limb or Root.
class FbxSkeleton : public FbxNodeAttribute
{
    HALVO_FBX_CLASS(FbxSkeleton)
public:
    EType GetAttributeType() const override { return eSkeleton; }

protected:
    using FbxNodeAttribute::FbxNodeAttribute;
    friend struct SceneBuilder;
};

// A node attribute of subclass Null: the node only places its children.
class FbxNull : public FbxNodeAttribute
{
    HALVO_FBX_CLASS(FbxNull)
public:
    EType GetAttributeType() const override { return eNull; }

protected:
    using FbxNodeAttribute::FbxNodeAttribute;
    friend struct SceneBuilder;
};

class FbxNode : public FbxObject
{
    HALVO_FBX_CLASS(FbxNode)
public:
    enum EPivotSet
    {
        eSourcePivot,
        eDestinationPivot
    };
    enum EInheritType
    {
        eInheritRrSs = 0,
        eInheritRSrs = 1,
        eInheritRrs = 2
    };

    FbxNode* GetParent() const { return mParent; }
    int GetChildCount(bool recursive = false) const;
    FbxNode* GetChild(int index) const;

    FbxNodeAttribute* GetNodeAttribute() const { return mAttributes.empty() ? nullptr : mAttributes.front(); }
    int GetNodeAttributeCount() const { return static_cast<int>(mAttributes.size()); }
    FbxNodeAttribute* GetNodeAttributeByIndex(int index) const;
    FbxMesh* GetMesh() const;
    FbxCamera* GetCamera() const;
    FbxLight* GetLight() const;
    FbxNode* GetTarget() const;

    int GetMaterialCount() const { return static_cast<int>(mMaterials.size()); }
    FbxSurfaceMaterial* GetMaterial(int index) const;

    FbxVector4 GetGeometricTranslation(EPivotSet pivotSet = eSourcePivot) const;
    FbxVector4 GetGeometricRotation(EPivotSet pivotSet = eSourcePivot) const;
    FbxVector4 GetGeometricScaling(EPivotSet pivotSet = eSourcePivot) const;
    EFbxRotationOrder GetRotationOrder(EPivotSet pivotSet = eSourcePivot) const;
    EInheritType GetTransformationInheritType() const;

    FbxAMatrix EvaluateLocalTransform(FbxTime time = FBXSDK_TIME_INFINITE, EPivotSet pivotSet = eSourcePivot,
                                      bool applyTarget = false, bool forceEval = false);
    FbxAMatrix EvaluateGlobalTransform(FbxTime time = FBXSDK_TIME_INFINITE, EPivotSet pivotSet = eSourcePivot,
                                       bool applyTarget = false, bool forceEval = false);

    FbxPropertyT<FbxDouble3> LclTranslation;
    FbxPropertyT<FbxDouble3> LclRotation;
    FbxPropertyT<FbxDouble3> LclScaling;
    FbxPropertyT<FbxDouble3> RotationOffset;
    FbxPropertyT<FbxDouble3> RotationPivot;
    FbxPropertyT<FbxDouble3> ScalingOffset;
    FbxPropertyT<FbxDouble3> ScalingPivot;
    FbxPropertyT<FbxDouble3> PreRotation;
    FbxPropertyT<FbxDouble3> PostRotation;
    FbxPropertyT<FbxBool> RotationActive;
    FbxPropertyT<FbxDouble3> GeometricTranslation;
    FbxPropertyT<FbxDouble3> GeometricRotation;
    FbxPropertyT<FbxDouble3> GeometricScaling;

protected:
    using FbxObject::FbxObject;
    void BindProperties() override;
    friend struct SceneBuilder;
    friend class FbxScene;

private:
    FbxAMatrix GlobalAt(FbxTime time, int depth);

    FbxNode* mParent = nullptr;
    std::vector<FbxNode*> mChildren;
    std::vector<FbxNodeAttribute*> mAttributes;
    std::vector<FbxSurfaceMaterial*> mMaterials;
};

// One node's transforms at many times of the current stack, exactly as EvaluateLocalTransform and
// EvaluateGlobalTransform give them, for callers that sample a whole tree: the node's curves and static
// values are looked up once, and the parent's global comes from the caller's top-down walk instead of
// being recomputed up to the root for every node. It holds what it looked up, so the scene's current
// stack must stay the one it was made under.
class FbxNodeSampler
{
public:
    explicit FbxNodeSampler(const FbxNode* node);

    // EvaluateGlobalTransform combines a node with at most this many ancestors; a walk down a deeper
    // tree takes that evaluation as it is for the nodes below. (The reader refuses trees that deep
    // today; the limit keeps both walks alike should that change.)
    static constexpr int kMaxAncestors = 2049;

    FbxAMatrix Local(FbxTime time) const;
    // The global transform from the node's local and its parent's global at the same time; a node
    // without parent is its local.
    FbxAMatrix Global(FbxTime time, const FbxAMatrix& local, const FbxAMatrix& parentGlobal) const;

    // A Lcl channel: its static value and, when a curve node of the layer drives it, what drives each
    // component.
    struct Channel
    {
        FbxVector4 value;
        bool animated = false;
        FbxAnimCurve* curves[3] = {nullptr, nullptr, nullptr};
        bool hasDefault[3] = {false, false, false};
        double defaults[3] = {0.0, 0.0, 0.0};
    };

private:
    bool mHasParent = false;
    FbxNode::EInheritType mInherit = FbxNode::eInheritRrSs;
    EFbxRotationOrder mOrder = EFbxRotationOrder::eEulerXYZ;
    Channel mTranslation;
    Channel mRotation;
    Channel mScaling;
    Channel mParentScaling; // bound only for Rrs inheritance
    FbxAMatrix mRotationOffset;
    FbxAMatrix mRotationPivot;
    FbxAMatrix mPreRotation;
    FbxAMatrix mPostRotationInverse;
    FbxAMatrix mRotationPivotInverse;
    FbxAMatrix mScalingOffset;
    FbxAMatrix mScalingPivot;
    FbxAMatrix mScalingPivotInverse;
    bool mIdentity[8] = {}; // which of the eight static factors above, in order, is the identity
};

// ---- Geometry ----

class FbxDeformer : public FbxObject
{
    HALVO_FBX_CLASS(FbxDeformer)
public:
    enum EDeformerType
    {
        eUnknown,
        eSkin,
        eBlendShape,
        eVertexCache
    };
    virtual EDeformerType GetDeformerType() const { return eUnknown; }

protected:
    using FbxObject::FbxObject;
};

class FbxGeometryBase : public FbxNodeAttribute
{
    HALVO_FBX_CLASS(FbxGeometryBase)
public:
    int GetControlPointsCount() const { return static_cast<int>(mControlPoints.size()); }
    FbxVector4* GetControlPoints() { return mControlPoints.data(); }
    const FbxVector4* GetControlPoints() const { return mControlPoints.data(); }
    FbxVector4 GetControlPointAt(int index) const;

    int GetElementNormalCount() const { return static_cast<int>(mNormals.size()); }
    FbxGeometryElementNormal* GetElementNormal(int index = 0) const;
    int GetElementUVCount(FbxLayerElement::EType type = FbxLayerElement::eUnknown) const;
    FbxGeometryElementUV* GetElementUV(int index = 0,
                                       FbxLayerElement::EType type = FbxLayerElement::eUnknown) const;
    int GetElementMaterialCount() const { return static_cast<int>(mMaterialElements.size()); }
    FbxGeometryElementMaterial* GetElementMaterial(int index = 0) const;

protected:
    using FbxNodeAttribute::FbxNodeAttribute;
    friend struct SceneBuilder;
    friend class FbxGeometryConverter;

    Platform::UnfilledVector<FbxVector4> mControlPoints;
    std::vector<std::unique_ptr<FbxGeometryElementNormal>> mNormals;
    std::vector<std::unique_ptr<FbxGeometryElementUV>> mUVs;
    std::vector<std::unique_ptr<FbxGeometryElementMaterial>> mMaterialElements;
};

class FbxGeometry : public FbxGeometryBase
{
    HALVO_FBX_CLASS(FbxGeometry)
public:
    int GetDeformerCount() const { return static_cast<int>(mDeformers.size()); }
    int GetDeformerCount(FbxDeformer::EDeformerType type) const;
    FbxDeformer* GetDeformer(int index) const;
    FbxDeformer* GetDeformer(int index, FbxDeformer::EDeformerType type) const;
    // The curve on DeformPercent of a blend-shape channel in the given layer, or null.
    FbxAnimCurve* GetShapeChannel(int blendShapeIndex, int channelIndex, FbxAnimLayer* layer,
                                  bool create = false) const;

protected:
    using FbxGeometryBase::FbxGeometryBase;
    friend struct SceneBuilder;
    std::vector<FbxDeformer*> mDeformers;
};

class FbxMesh : public FbxGeometry
{
    HALVO_FBX_CLASS(FbxMesh)
public:
    EType GetAttributeType() const override { return eMesh; }
    int GetPolygonCount() const { return static_cast<int>(mPolygonStarts.size()); }
    int GetPolygonSize(int polygon) const;
    int GetPolygonVertex(int polygon, int position) const;
    int GetPolygonVertexIndex(int polygon) const;
    int GetPolygonVertexCount() const { return static_cast<int>(mPolygonVertices.size()); }
    const int* GetPolygonVertices() const { return mPolygonVertices.data(); }
    bool IsTriangleMesh() const;

protected:
    using FbxGeometry::FbxGeometry;
    friend struct SceneBuilder;
    friend class FbxGeometryConverter;

    Platform::UnfilledVector<int> mPolygonVertices; // control point per corner (never negative)
    Platform::UnfilledVector<int> mPolygonStarts;   // first corner of each polygon
};

class FbxShape : public FbxGeometryBase
{
    HALVO_FBX_CLASS(FbxShape)
public:
    EType GetAttributeType() const override { return eShape; }
    FbxGeometry* GetBaseGeometry() const { return mBase; }

protected:
    using FbxGeometryBase::FbxGeometryBase;
    friend struct SceneBuilder;
    friend class FbxGeometryConverter;

    FbxGeometry* mBase = nullptr;
    std::vector<int> mIndexes;
    std::vector<FbxVector4> mNormalOffsets; // aligned with mIndexes; empty when the file has none
};

class FbxCluster : public FbxObject
{
    HALVO_FBX_CLASS(FbxCluster)
public:
    int GetControlPointIndicesCount() const;
    int* GetControlPointIndices() { return mIndexes.empty() ? nullptr : mIndexes.data(); }
    double* GetControlPointWeights() { return mWeights.empty() ? nullptr : mWeights.data(); }
    FbxNode* GetLink() const { return mLink; }
    // The mesh's global transform at binding time. The file keeps it relative to the bone at binding time
    // (TransformLink), so it is TransformLink x the stored Transform.
    FbxAMatrix& GetTransformMatrix(FbxAMatrix& matrix) const { return matrix = mTransformLink * mTransform; }
    // The bone's global transform at binding time, as stored.
    FbxAMatrix& GetTransformLinkMatrix(FbxAMatrix& matrix) const { return matrix = mTransformLink; }

protected:
    using FbxObject::FbxObject;
    friend struct SceneBuilder;
    std::vector<int> mIndexes;
    std::vector<double> mWeights;
    FbxNode* mLink = nullptr;
    FbxAMatrix mTransform;
    FbxAMatrix mTransformLink;
};

class FbxSkin : public FbxDeformer
{
    HALVO_FBX_CLASS(FbxSkin)
public:
    EDeformerType GetDeformerType() const override { return eSkin; }
    int GetClusterCount() const { return static_cast<int>(mClusters.size()); }
    FbxCluster* GetCluster(int index) const;

protected:
    using FbxDeformer::FbxDeformer;
    friend struct SceneBuilder;
    std::vector<FbxCluster*> mClusters;
};

class FbxBlendShapeChannel : public FbxObject
{
    HALVO_FBX_CLASS(FbxBlendShapeChannel)
public:
    int GetTargetShapeCount() const { return static_cast<int>(mShapes.size()); }
    FbxShape* GetTargetShape(int index) const;
    double* GetTargetShapeFullWeights() { return mFullWeights.empty() ? nullptr : mFullWeights.data(); }
    FbxPropertyT<FbxDouble> DeformPercent;

protected:
    using FbxObject::FbxObject;
    void BindProperties() override;
    friend struct SceneBuilder;
    std::vector<FbxShape*> mShapes;
    std::vector<double> mFullWeights;
};

class FbxBlendShape : public FbxDeformer
{
    HALVO_FBX_CLASS(FbxBlendShape)
public:
    EDeformerType GetDeformerType() const override { return eBlendShape; }
    int GetBlendShapeChannelCount() const { return static_cast<int>(mChannels.size()); }
    FbxBlendShapeChannel* GetBlendShapeChannel(int index) const;
    FbxGeometry* GetGeometry() const { return mGeometry; }

protected:
    using FbxDeformer::FbxDeformer;
    friend struct SceneBuilder;
    std::vector<FbxBlendShapeChannel*> mChannels;
    FbxGeometry* mGeometry = nullptr;
};

// ---- Materials and textures ----

class FbxSurfaceMaterial : public FbxObject
{
    HALVO_FBX_CLASS(FbxSurfaceMaterial)
public:
    static const char* sShadingModel;
    static const char* sDiffuse;
    static const char* sDiffuseFactor;
    static const char* sAmbient;
    static const char* sAmbientFactor;
    static const char* sSpecular;
    static const char* sSpecularFactor;
    static const char* sShininess;
    static const char* sEmissive;
    static const char* sNormalMap;
    static const char* sTransparentColor;

    FbxPropertyT<FbxString> ShadingModel;

protected:
    using FbxObject::FbxObject;
    void BindProperties() override;
    friend struct SceneBuilder;
};

class FbxSurfaceLambert : public FbxSurfaceMaterial
{
    HALVO_FBX_CLASS(FbxSurfaceLambert)
public:
    FbxPropertyT<FbxDouble3> Diffuse;
    FbxPropertyT<FbxDouble> DiffuseFactor;
    FbxPropertyT<FbxDouble3> Ambient;
    FbxPropertyT<FbxDouble> AmbientFactor;
    FbxPropertyT<FbxDouble3> Emissive;
    FbxPropertyT<FbxDouble> EmissiveFactor;

protected:
    using FbxSurfaceMaterial::FbxSurfaceMaterial;
    void BindProperties() override;
    friend struct SceneBuilder;
};

class FbxSurfacePhong : public FbxSurfaceLambert
{
    HALVO_FBX_CLASS(FbxSurfacePhong)
public:
    FbxPropertyT<FbxDouble3> Specular;
    FbxPropertyT<FbxDouble> SpecularFactor;
    FbxPropertyT<FbxDouble> Shininess;

protected:
    using FbxSurfaceLambert::FbxSurfaceLambert;
    void BindProperties() override;
    friend struct SceneBuilder;
};

class FbxBindingTableEntry
{
public:
    const char* GetSource() const { return mSource.c_str(); }
    const char* GetDestination() const { return mDestination.c_str(); }
    const char* GetEntryType(bool source) const
    {
        return source ? mSourceType.c_str() : mDestinationType.c_str();
    }

private:
    friend struct SceneBuilder;
    std::string mSource, mSourceType, mDestination, mDestinationType;
};

class FbxBindingTableBase : public FbxObject
{
    HALVO_FBX_CLASS(FbxBindingTableBase)
public:
    size_t GetEntryCount() const { return mEntries.size(); }
    const FbxBindingTableEntry& GetEntry(size_t index) const { return mEntries[index]; }

protected:
    using FbxObject::FbxObject;
    friend struct SceneBuilder;
    std::vector<FbxBindingTableEntry> mEntries;
};

class FbxBindingTable : public FbxBindingTableBase
{
    HALVO_FBX_CLASS(FbxBindingTable)
protected:
    using FbxBindingTableBase::FbxBindingTableBase;
    friend struct SceneBuilder;
};

class FbxImplementation : public FbxObject
{
    HALVO_FBX_CLASS(FbxImplementation)
public:
    FbxPropertyT<FbxString> Language;
    FbxPropertyT<FbxString> LanguageVersion;
    FbxPropertyT<FbxString> RenderAPI;
    FbxPropertyT<FbxString> RenderAPIVersion;
    FbxPropertyT<FbxString> RootBindingName;
    // The binding table named by RootBindingName, or null.
    const FbxBindingTable* GetRootTable() const;

protected:
    using FbxObject::FbxObject;
    void BindProperties() override;
    friend struct SceneBuilder;
};

class FbxTexture : public FbxObject
{
    HALVO_FBX_CLASS(FbxTexture)
protected:
    using FbxObject::FbxObject;
};

class FbxFileTexture : public FbxTexture
{
    HALVO_FBX_CLASS(FbxFileTexture)
public:
    // FileName as stored; when nothing exists there but RelativeFilename, resolved against the folder of
    // the .fbx file, names an existing file, that path instead.
    const char* GetFileName() const { return mFileName.c_str(); }
    const char* GetRelativeFileName() const { return mRelativeFileName.c_str(); }

protected:
    using FbxTexture::FbxTexture;
    friend struct SceneBuilder;
    std::string mFileName;
    std::string mRelativeFileName;
};

class FbxLayeredTexture : public FbxTexture
{
    HALVO_FBX_CLASS(FbxLayeredTexture)
protected:
    using FbxTexture::FbxTexture;
};

// ---- Animation ----

class FbxAnimCurveDef
{
public:
    enum EInterpolationType
    {
        eInterpolationConstant = 0x00000002,
        eInterpolationLinear = 0x00000004,
        eInterpolationCubic = 0x00000008
    };
    enum EConstantMode
    {
        eConstantStandard = 0x00000000,
        eConstantNext = 0x00000100
    };
    enum EWeightedMode
    {
        eWeightedNone = 0x00000000,
        eWeightedRight = 0x01000000,
        eWeightedNextLeft = 0x02000000,
        eWeightedAll = 0x03000000
    };
    static constexpr double sDEFAULT_WEIGHT = 1.0 / 3.0;
};

struct FbxAnimCurveKey
{
    FbxTime time;
    float value = 0.0f;
    uint32_t flags = FbxAnimCurveDef::eInterpolationCubic;
    float rightSlope = 0.0f;
    float nextLeftSlope = 0.0f;
    float rightWeight = 1.0f / 3.0f;
    float nextLeftWeight = 1.0f / 3.0f;
};

class FbxAnimCurve : public FbxObject
{
    HALVO_FBX_CLASS(FbxAnimCurve)
public:
    int KeyGetCount() const { return static_cast<int>(mKeys.size()); }
    FbxTime KeyGetTime(int index) const { return mKeys[static_cast<size_t>(index)].time; }
    float KeyGetValue(int index) const { return mKeys[static_cast<size_t>(index)].value; }
    FbxAnimCurveDef::EInterpolationType KeyGetInterpolation(int index) const;
    const FbxAnimCurveKey& Key(int index) const { return mKeys[static_cast<size_t>(index)]; }
    // The curve's value at a time; constant before the first and after the last key.
    float Evaluate(FbxTime time, int* lastIndex = nullptr) const;
    double GetDefaultValue() const { return mDefault; }

protected:
    using FbxObject::FbxObject;
    friend struct SceneBuilder;
    std::vector<FbxAnimCurveKey> mKeys;
    double mDefault = 0.0;
};

class FbxAnimCurveNode : public FbxObject
{
    HALVO_FBX_CLASS(FbxAnimCurveNode)
public:
    // The curve connected to the channel property `d|<channel>`, or null.
    FbxAnimCurve* GetCurve(const char* channel) const;
    // The value of the channel property `d|<channel>` when there is one.
    bool GetChannelDefault(const char* channel, double& value) const;

protected:
    using FbxObject::FbxObject;
};

class FbxAnimLayer : public FbxObject
{
    HALVO_FBX_CLASS(FbxAnimLayer)
protected:
    using FbxObject::FbxObject;
};

class FbxAnimStack : public FbxObject
{
    HALVO_FBX_CLASS(FbxAnimStack)
public:
    FbxPropertyT<FbxTime> LocalStart;
    FbxPropertyT<FbxTime> LocalStop;
    FbxPropertyT<FbxTime> ReferenceStart;
    FbxPropertyT<FbxTime> ReferenceStop;
    FbxTimeSpan GetLocalTimeSpan() const { return FbxTimeSpan(LocalStart.Get(), LocalStop.Get()); }

protected:
    using FbxObject::FbxObject;
    void BindProperties() override;
    friend struct SceneBuilder;
};

// ---- Scene ----

class FbxTakeInfo
{
public:
    FbxString mName;
    FbxString mFileName;
    FbxTimeSpan mLocalTimeSpan;
    FbxTimeSpan mReferenceTimeSpan;
};

class FbxGlobalSettings
{
public:
    void GetTimelineDefaultTimeSpan(FbxTimeSpan& span) const { span = mTimeSpan; }
    FbxTime::EMode GetTimeMode() const { return mTimeMode; }

private:
    friend struct SceneBuilder;
    FbxTimeSpan mTimeSpan;
    FbxTime::EMode mTimeMode = FbxTime::eDefaultMode;
};

class FbxDocument : public FbxObject
{
    HALVO_FBX_CLASS(FbxDocument)
public:
    void FillAnimStackNameArray(FbxArray<FbxString*>& names) const;
    FbxTakeInfo* GetTakeInfo(const FbxString& name) const;

protected:
    using FbxObject::FbxObject;
    friend struct SceneBuilder;
    std::vector<std::unique_ptr<FbxTakeInfo>> mTakes;
};

class FbxScene : public FbxDocument
{
    HALVO_FBX_CLASS(FbxScene)
public:
    static FbxScene* Create(FbxManager* manager, const char* name);

    FbxNode* GetRootNode() const { return mRoot; }
    int GetMaterialCount() const { return static_cast<int>(mMaterials.size()); }
    FbxSurfaceMaterial* GetMaterial(int index) const;
    int GetNodeCount() const { return static_cast<int>(mNodes.size()); }
    FbxNode* GetNode(int index) const;
    int GetGeometryCount() const { return static_cast<int>(mMeshes.size()); }
    FbxGeometry* GetGeometry(int index) const;
    FbxGlobalSettings& GetGlobalSettings() { return mGlobalSettings; }
    const FbxGlobalSettings& GetGlobalSettings() const { return mGlobalSettings; }
    void SetCurrentAnimationStack(FbxAnimStack* stack) { mCurrentStack = stack; }
    FbxAnimStack* GetCurrentAnimationStack() const { return mCurrentStack; }
    // The object of the given id read from the file (0 is the root node), or null.
    FbxObject* FindObjectById(long long id) const;
    const std::vector<std::unique_ptr<FbxObject>>& Objects() const { return mObjects; }

private:
    using FbxDocument::FbxDocument;
    friend struct SceneBuilder;
    friend class FbxManager;
    friend class FbxImporter;
    template <class T> friend T* CreateManaged(FbxManager* manager, const char* name);
    void Reset();

    std::vector<std::unique_ptr<FbxObject>> mObjects; // everything read from the file, in file order
    std::unordered_map<long long, FbxObject*> mById;
    FbxNode* mRoot = nullptr;
    std::vector<FbxSurfaceMaterial*> mMaterials;
    std::vector<FbxNode*> mNodes;
    std::vector<FbxGeometry*> mMeshes;
    FbxGlobalSettings mGlobalSettings;
    FbxAnimStack* mCurrentStack = nullptr;
};

// ---- Reading and converting ----

class FbxImporter : public FbxObject
{
    HALVO_FBX_CLASS(FbxImporter)
public:
    static FbxImporter* Create(FbxManager* manager, const char* name);
    ~FbxImporter() override;

    // Opens the file (a UTF-8 path) and checks that it is a binary or ASCII FBX file.
    bool Initialize(const char* utf8Path, int fileFormat = -1, FbxIOSettings* settings = nullptr);
    // Same, over bytes already in memory (kept by the importer).
    bool InitializeFromMemory(const void* data, size_t size, const char* nameForMessages = "memory");
    // Reads the file into the scene, replacing what it held. False on any parse or structure error.
    bool Import(FbxScene* scene, bool nonBlocking = false);
    void GetFileVersion(int& major, int& minor, int& revision) const;
    int GetFileVersion() const { return mVersion; }
    bool IsBinary() const { return mBinary; }
    FbxStatus& GetStatus() { return mStatus; }

private:
    using FbxObject::FbxObject;
    template <class T> friend T* CreateManaged(FbxManager* manager, const char* name);
    bool Fail(std::string message);
    bool CheckFormat();

    char* Bytes() const { return mBuffer ? reinterpret_cast<char*>(mBuffer->data()) : nullptr; }

    // The whole file, not zero-filled first; a large block, so that a big file is read into huge pages and
    // the next import of a file of its size finds the block already mapped.
    std::unique_ptr<Platform::LargeBuffer> mBuffer;
    size_t mSize = 0;
    std::string mPath;
    std::string mFolder;
    bool mInitialized = false;
    bool mBinary = false;
    int mVersion = 0;
    FbxStatus mStatus;
};

class FbxGeometryConverter
{
public:
    explicit FbxGeometryConverter(FbxManager* manager) : mManager(manager) {}
    // Triangulates every mesh of the scene in place; true when all of them succeeded.
    bool Triangulate(FbxScene* scene, bool replace, bool legacy = false);
    // Triangulates one mesh in place; returns it (the same object) or null.
    FbxNodeAttribute* Triangulate(FbxNodeAttribute* attribute, bool replace, bool legacy = false);

private:
    FbxManager* mManager;
};

} // namespace HalvoViewer::Fbx
