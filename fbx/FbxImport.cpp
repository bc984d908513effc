// Turns the record tree of a file into the scene's objects, properties and connections, checking every
// count and index on the way.

#include "fbx/FbxInternal.h"
#include "fbx/FbxJobs.h"
#include "fbx/FbxParser.h"
#include "platform/RegularFile.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <functional>
#include <limits>
#include <set>
#include <spdlog/spdlog.h>
#include <tuple>

namespace HalvoViewer::Fbx
{

using Parse::Document;
using Parse::Element;
using Parse::Value;
using Parse::ValueKind;

namespace
{

// Finish counts a node and all its ancestors up to the root against this limit, so a node with
// 1023 ancestors passes and one with 1024 fails the import. GlobalAt recurses once per ancestor,
// so this value bounds how long a parent chain an imported scene can hold.
constexpr int kMaxHierarchyDepth = 1024;

// Compares without regard to case, byte by byte. The casts to unsigned char are needed because
// tolower is undefined for negative values, which a plain char can hold for bytes above 127.
bool IEquals(std::string_view a, std::string_view b)
{
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(),
                                              [](char x, char y) {
                                                  return std::tolower(static_cast<unsigned char>(x)) ==
                                                         std::tolower(static_cast<unsigned char>(y));
                                              });
}

// "Cube\0\1Model" (binary) or "Model::Cube" (ASCII) to "Cube".
std::string PlainName(std::string_view raw, bool binary)
{
    if (binary)
    {
        // The separator starts with a zero byte, so its length is given explicitly: built from the
        // literal alone, the view would end at that zero and be empty, and an empty needle is
        // found at position 0, which would cut every name down to nothing.
        size_t sep = raw.find(std::string_view("\0\1", 2));
        return std::string(sep == std::string_view::npos ? raw : raw.substr(0, sep));
    }
    // An ASCII name without "::" is taken whole. With it, what follows the first "::" is kept, so
    // "Model::A::B" gives "A::B".
    size_t sep = raw.find("::");
    return std::string(sep == std::string_view::npos ? raw : raw.substr(sep + 2));
}

// Goes through u8string because a path built from a plain std::string is read in the platform's
// narrow encoding, which on Windows need not be UTF-8. PathUtf8 is the way back; the two must be
// used as a pair or names outside ASCII change.
std::filesystem::path Utf8Path(std::string_view s)
{
    std::u8string u(s.begin(), s.end());
    return std::filesystem::path(u);
}

std::string PathUtf8(const std::filesystem::path& p)
{
    std::u8string u = p.u8string();
    return std::string(u.begin(), u.end());
}

bool Exists(const std::filesystem::path& p)
{
    // The error_code overload reports trouble such as a forbidden folder instead of throwing. Such
    // an error counts as "does not exist", so ResolveTexture goes on to the relative name rather
    // than ending the import.
    std::error_code ec;
    return std::filesystem::exists(p, ec) && !ec;
}

// An unknown or absent mapping gives eNone, which is not an error: checkLayer then keeps the layer
// without asking for any number of values.
FbxLayerElement::EMappingMode MappingOf(std::string_view s)
{
    if (s == "ByVertice" || s == "ByVertex" || s == "ByControlPoint")
        return FbxLayerElement::eByControlPoint;
    if (s == "ByPolygonVertex")
        return FbxLayerElement::eByPolygonVertex;
    if (s == "ByPolygon")
        return FbxLayerElement::eByPolygon;
    if (s == "ByEdge")
        return FbxLayerElement::eByEdge;
    if (s == "AllSame")
        return FbxLayerElement::eAllSame;
    return FbxLayerElement::eNone;
}

// Anything other than the two index names, an absent mode included, is read as direct. That
// decides what checkLayer measures: the value count for eDirect, the index count for the other two
// modes.
FbxLayerElement::EReferenceMode ReferenceOf(std::string_view s)
{
    if (s == "IndexToDirect")
        return FbxLayerElement::eIndexToDirect;
    if (s == "Index")
        return FbxLayerElement::eIndex;
    return FbxLayerElement::eDirect;
}

} // namespace

// Holds the working state of one import. Build goes through the sections of the record tree,
// ReadObject makes and fills one object at a time, Connect links objects by id, and Finish does
// what needs the whole graph. A failing step returns false with its reason in `error`, and Import
// then empties the scene. The string views and Element pointers kept here point into `doc` and the
// file's bytes, so both must outlive the builder; what goes into the scene is copied into strings.
struct SceneBuilder
{
    const Document& doc;
    FbxScene* scene;
    FbxManager* manager;
    std::string folder;
    std::string error;

    // One PropertyTemplate record: the class name it is meant for, and the record that holds its
    // Properties70.
    struct Template
    {
        std::string_view name;
        const Element* properties;
    };
    // Keyed by object type, such as "Model" or "NodeAttribute". A type may have several templates,
    // one per class, and their order in the file matters because ApplyTemplate falls back to the
    // first.
    std::map<std::string_view, std::vector<Template>, std::less<>> templates;
    struct Pending
    {
        FbxObject* object;
        const Element* element;
    };
    std::vector<Pending> objects;
    // Connections already made, as source, destination and property name. The name is part of the
    // key because one texture may feed two properties of the same material, and both links must be
    // kept.
    std::set<std::tuple<FbxObject*, FbxObject*, std::string_view>> seenConnections; // names view the file

    // Returns false so that a caller can write `return Fail(...)`. It writes the shared `error`,
    // so the decoding jobs that run side by side must not call it; they fill a message string of
    // their own and ReadMesh passes that on afterwards.
    bool Fail(std::string message)
    {
        error = std::move(message);
        return false;
    }

    // A value past the end of the record reads as an empty string, so callers test for empty
    // instead of checking valueCount first.
    std::string_view Str(const Element& e, uint32_t i) const
    {
        return i < e.valueCount ? doc.ValueOf(e, i).AsString() : std::string_view();
    }

    // An absent child and a child holding an empty string look the same to the caller.
    std::string_view ChildString(const Element& e, std::string_view name) const
    {
        const Value* v = doc.ChildValue(e, name);
        return v ? v->AsString() : std::string_view();
    }

    // ---- Properties ----

    static void SetNumbers(PropertyData* p, std::string_view type, std::initializer_list<double> values)
    {
        p->type = std::string(type);
        p->numbers.assign(values);
        // The integer view of a default is derived from its first number, so that reading the
        // property as an integer or an enum agrees with reading it as a double.
        p->integer = p->numbers.empty() ? 0 : static_cast<long long>(p->numbers[0]);
        p->isText = false;
    }

    void Default(FbxObject* o, std::string_view name, std::string_view type,
                 std::initializer_list<double> values)
    {
        SetNumbers(o->AddProperty(name, type), type, values);
    }

    void DefaultText(FbxObject* o, std::string_view name, std::string_view text)
    {
        PropertyData* p = o->AddProperty(name, "KString");
        p->text = std::string(text);
        p->isText = true;
    }

    // `holder` is the record that contains Properties70: a template, an object or the global
    // settings. It is called once per layer, the template before the object itself, and each
    // property it meets is emptied first, so the later layer replaces the earlier value completely
    // instead of adding numbers to it.
    void ApplyProperties70(FbxObject* o, const Element& holder)
    {
        const Element* props = doc.Child(holder, "Properties70");
        if (!props)
            return;
        for (uint32_t c : props->children)
        {
            const Element& p = doc.At(c);
            if (p.name != "P" || p.valueCount < 1)
                continue;
            std::string_view name = Str(p, 0);
            if (name.empty())
                continue;
            // In a P record value 0 is the name, value 1 the type, and the property's own values
            // start at 4. A record with four values or fewer therefore leaves the property without
            // numbers and text, even if a default had filled it.
            PropertyData* d = o->AddProperty(name, Str(p, 1));
            d->numbers.clear();
            d->text.clear();
            d->isText = false;
            d->integer = 0;
            bool firstValue = true;
            if (p.valueCount > 4)
                d->numbers.reserve(p.valueCount - 4);
            for (uint32_t i = 4; i < p.valueCount; ++i)
            {
                const Value& v = doc.ValueOf(p, i);
                if (v.kind == ValueKind::String)
                {
                    // Only the first string becomes the text; later strings in the same record are
                    // ignored.
                    if (!d->isText)
                    {
                        d->text.assign(v.bytes);
                        d->isText = true;
                    }
                }
                else if (v.kind == ValueKind::Integer || v.kind == ValueKind::Real)
                {
                    // The first number is also kept as an integer, because a double holds whole
                    // numbers exactly only up to 2^53 and key times can be larger. The other
                    // numbers are kept as doubles alone.
                    if (firstValue)
                        d->integer = v.AsInt();
                    firstValue = false;
                    d->numbers.push_back(v.AsDouble());
                }
            }
        }
    }

    void ApplyTemplate(FbxObject* o, std::string_view objectType, std::string_view className)
    {
        auto it = templates.find(objectType);
        if (it == templates.end() || it->second.empty())
            return;
        // Starts from the first template of the type, so an object whose class has none of its own
        // still takes that one's values. If two templates carry the class name, the later one
        // wins.
        const Template* chosen = &it->second.front();
        for (const Template& t : it->second)
        {
            if (t.name == className)
                chosen = &t;
        }
        if (chosen->properties)
            ApplyProperties70(o, *chosen->properties);
    }

    // Gives each known class the properties the rest of the code expects, before the file's
    // template and the object's own values are laid over them. A property the file never mentions
    // thus still has a value, and ReadChannelWeight and LegacyAliases find an entry to write to.
    void ClassDefaults(FbxObject* o)
    {
        FbxClassId id = o->GetClassId();
        if (id.Is(FbxNode::ClassId))
        {
            for (const char* n :
                 {"Lcl Translation", "Lcl Rotation", "RotationOffset", "RotationPivot", "ScalingOffset",
                  "ScalingPivot", "PreRotation", "PostRotation", "GeometricTranslation", "GeometricRotation"})
                Default(o, n, "Vector3D", {0.0, 0.0, 0.0});
            // Scales start at one, unlike the zero vectors above, since a scale of zero would
            // collapse the node and everything below it.
            Default(o, "Lcl Scaling", "Lcl Scaling", {1.0, 1.0, 1.0});
            Default(o, "GeometricScaling", "Vector3D", {1.0, 1.0, 1.0});
            Default(o, "RotationOrder", "enum", {0.0});
            // With this left at false, FbxNodeSampler ignores the node's rotation order,
            // pre-rotation and post-rotation and uses plain XYZ order.
            Default(o, "RotationActive", "bool", {0.0});
            Default(o, "InheritType", "enum", {0.0});
        }
        else if (id.Is(FbxCamera::ClassId))
        {
            Default(o, "NearPlane", "double", {10.0});
            Default(o, "FarPlane", "double", {4000.0});
            Default(o, "FocalLength", "double", {34.89327621672628});
            Default(o, "FilmWidth", "double", {0.816});
            Default(o, "FilmHeight", "double", {0.612});
        }
        else if (id.Is(FbxLight::ClassId))
        {
            Default(o, "LightType", "enum", {0.0});
            Default(o, "Color", "ColorRGB", {1.0, 1.0, 1.0});
            Default(o, "Intensity", "Number", {100.0});
            Default(o, "InnerAngle", "Number", {0.0});
            Default(o, "OuterAngle", "Number", {45.0});
        }
        else if (id.Is(FbxSurfaceMaterial::ClassId))
        {
            DefaultText(o, "ShadingModel", "");
            // This test and the Phong test below are separate, not an else chain, so a class that
            // passes both receives both sets of defaults.
            if (id.Is(FbxSurfaceLambert::ClassId))
            {
                Default(o, "DiffuseColor", "Color", {0.8, 0.8, 0.8});
                Default(o, "DiffuseFactor", "Number", {1.0});
                Default(o, "AmbientColor", "Color", {0.2, 0.2, 0.2});
                Default(o, "AmbientFactor", "Number", {1.0});
                Default(o, "EmissiveColor", "Color", {0.0, 0.0, 0.0});
                Default(o, "EmissiveFactor", "Number", {1.0});
            }
            if (id.Is(FbxSurfacePhong::ClassId))
            {
                Default(o, "SpecularColor", "Color", {0.2, 0.2, 0.2});
                Default(o, "SpecularFactor", "Number", {1.0});
                Default(o, "ShininessExponent", "Number", {20.0});
            }
        }
        else if (id.Is(FbxBlendShapeChannel::ClassId))
        {
            Default(o, "DeformPercent", "Number", {0.0});
        }
        else if (id.Is(FbxAnimStack::ClassId))
        {
            Default(o, "LocalStart", "KTime", {0.0});
            Default(o, "LocalStop", "KTime", {0.0});
            Default(o, "ReferenceStart", "KTime", {0.0});
            Default(o, "ReferenceStop", "KTime", {0.0});
        }
        else if (id.Is(FbxImplementation::ClassId))
        {
            for (const char* n : {"ShaderLanguage", "ShaderLanguageVersion", "RenderAPI", "RenderAPIVersion",
                                  "RootBindingName"})
                DefaultText(o, n, "");
        }
    }

    // Whether the object's own Properties70 sets the property (templates and defaults aside).
    bool HasOwnProperty(const Element& e, std::string_view name) const
    {
        // Looks at the record rather than at the object: once ClassDefaults and ApplyTemplate have
        // run, the object has the property whether or not the file set it for this object.
        const Element* props = doc.Child(e, "Properties70");
        if (!props)
            return false;
        for (uint32_t c : props->children)
        {
            const Element& p = doc.At(c);
            if (p.name == "P" && Str(p, 0) == name)
                return true;
        }
        return false;
    }

    // Older names some writers use instead of (or besides) the current ones.
    void LegacyAliases(FbxObject* o, const Element& e)
    {
        // An older name is used only if the object itself sets it and does not set the current
        // name. With HotSpot 30 and no InnerAngle, InnerAngle becomes 30; if both are present,
        // InnerAngle stays as written.
        auto ownHas = [&](std::string_view name) { return HasOwnProperty(e, name); };
        auto alias = [&](const char* current, const char* legacy)
        {
            if (ownHas(current) || !ownHas(legacy))
                return;
            PropertyData* from = o->FindPropertyData(legacy);
            PropertyData* to = o->FindPropertyData(current);
            // A class without the current property is skipped, as may happen for SpecularColor,
            // which ClassDefaults gives only to Phong materials. Only the numbers are copied; type
            // and text stay.
            if (from && to)
            {
                to->numbers = from->numbers;
                to->integer = from->integer;
            }
        };
        FbxClassId id = o->GetClassId();
        if (id.Is(FbxLight::ClassId))
        {
            alias("InnerAngle", "HotSpot");
            alias("OuterAngle", "Cone angle");
        }
        else if (id.Is(FbxSurfaceLambert::ClassId))
        {
            alias("DiffuseColor", "Diffuse");
            alias("AmbientColor", "Ambient");
            alias("SpecularColor", "Specular");
            alias("ShininessExponent", "Shininess");
        }
    }

    // ---- Objects ----

    template <class T> FbxObject* Make(const std::string& name) { return new T(manager, name.c_str()); }

    // Chooses the class from the record's name and its subclass, and never returns null: an
    // unknown type becomes a plain FbxObject, so connections to it still resolve. `className`
    // tells ApplyTemplate which template belongs to the object, and must be set on every path. The
    // object is not owned by anything until ReadObject puts it into the scene's list.
    FbxObject* CreateFor(std::string_view type, std::string_view subclass, const Element& e,
                         const std::string& name, const char*& className)
    {
        if (type == "Model")
        {
            className = "FbxNode";
            return Make<FbxNode>(name);
        }
        if (type == "Geometry")
        {
            if (subclass == "Mesh")
            {
                className = "FbxMesh";
                return Make<FbxMesh>(name);
            }
            if (subclass == "Shape")
            {
                className = "FbxShape";
                return Make<FbxShape>(name);
            }
            className = "FbxGeometry";
            return Make<FbxGeometry>(name);
        }
        if (type == "NodeAttribute")
        {
            if (subclass == "Camera")
            {
                className = "FbxCamera";
                return Make<FbxCamera>(name);
            }
            if (subclass == "Light")
            {
                className = "FbxLight";
                return Make<FbxLight>(name);
            }
            if (subclass == "LimbNode" || subclass == "Limb" || subclass == "Root")
            {
                className = "FbxSkeleton";
                return Make<FbxSkeleton>(name);
            }
            if (subclass == "Null")
            {
                className = "FbxNull";
                return Make<FbxNull>(name);
            }
            // Other attributes (markers, LOD groups, ...) stay plain attributes of unknown type; they take
            // their defaults from the null attribute's template, as before.
            className = "FbxNull";
            return Make<FbxNodeAttribute>(name);
        }
        if (type == "Material")
        {
            // The shading model decides the C++ class, so it must be known before any property has
            // been applied; that is why the raw record is searched here. The child record goes
            // first, the property is the fallback, and any other model gives a plain surface
            // material without Lambert or Phong defaults.
            std::string_view model = ChildString(e, "ShadingModel");
            if (model.empty())
            {
                // Some writers keep it only as a property.
                if (const Element* props = doc.Child(e, "Properties70"))
                {
                    for (uint32_t c : props->children)
                    {
                        const Element& p = doc.At(c);
                        if (p.name == "P" && Str(p, 0) == "ShadingModel" && p.valueCount > 4)
                            model = Str(p, 4);
                    }
                }
            }
            if (IEquals(model, "phong"))
            {
                className = "FbxSurfacePhong";
                return Make<FbxSurfacePhong>(name);
            }
            if (IEquals(model, "lambert"))
            {
                className = "FbxSurfaceLambert";
                return Make<FbxSurfaceLambert>(name);
            }
            className = "FbxSurfaceMaterial";
            return Make<FbxSurfaceMaterial>(name);
        }
        if (type == "Texture")
        {
            className = "FbxFileTexture";
            return Make<FbxFileTexture>(name);
        }
        if (type == "LayeredTexture")
        {
            className = "FbxLayeredTexture";
            return Make<FbxLayeredTexture>(name);
        }
        if (type == "Deformer")
        {
            if (subclass == "Skin")
            {
                className = "FbxSkin";
                return Make<FbxSkin>(name);
            }
            if (subclass == "Cluster")
            {
                className = "FbxCluster";
                return Make<FbxCluster>(name);
            }
            if (subclass == "BlendShape")
            {
                className = "FbxBlendShape";
                return Make<FbxBlendShape>(name);
            }
            if (subclass == "BlendShapeChannel")
            {
                className = "FbxBlendShapeChannel";
                return Make<FbxBlendShapeChannel>(name);
            }
            className = "FbxDeformer";
            return Make<FbxDeformer>(name);
        }
        if (type == "AnimationStack")
        {
            className = "FbxAnimStack";
            return Make<FbxAnimStack>(name);
        }
        if (type == "AnimationLayer")
        {
            className = "FbxAnimLayer";
            return Make<FbxAnimLayer>(name);
        }
        if (type == "AnimationCurveNode")
        {
            className = "FbxAnimCurveNode";
            return Make<FbxAnimCurveNode>(name);
        }
        if (type == "AnimationCurve")
        {
            className = "FbxAnimCurve";
            return Make<FbxAnimCurve>(name);
        }
        if (type == "Implementation")
        {
            className = "FbxImplementation";
            return Make<FbxImplementation>(name);
        }
        if (type == "BindingTable")
        {
            className = "FbxBindingTable";
            return Make<FbxBindingTable>(name);
        }
        // The empty class name matches no ordinary template name, so ApplyTemplate normally gives
        // such an object the first template of its type, if there is one.
        className = "";
        return Make<FbxObject>(name);
    }

    // The order of the steps matters, not the order of the sections in the file, since each is
    // looked up by name. Definitions come before Objects because ReadObject applies templates,
    // Objects before Connections because Connect finds both ends by id, and ReadTakes before
    // TakesFromStacks, which only fills gaps. Finish comes last because it follows the finished
    // links.
    bool Build()
    {
        const Element& root = doc.Root();
        // The root node: id 0, identity transform.
        auto* rootNode = new FbxNode(manager, "RootNode");
        rootNode->mScene = scene;
        // Defaults are set before BindProperties here, the same order as in ReadObject. The root
        // has no record, so no template or file value is laid over them.
        ClassDefaults(rootNode);
        rootNode->BindProperties();
        scene->mObjects.emplace_back(rootNode);
        // Registered under id 0 so that connections can name the root as their destination;
        // ReadObject refuses that id to anything in the file for the same reason.
        scene->mById[0] = rootNode;
        scene->mRoot = rootNode;
        // The root is put in first and by hand, and Finish leaves it out when it collects the
        // other nodes, so it appears once and at the front.
        scene->mNodes.push_back(rootNode);

        if (const Element* defs = doc.Child(root, "Definitions"))
        {
            for (uint32_t c : defs->children)
            {
                const Element& type = doc.At(c);
                if (type.name != "ObjectType")
                    continue;
                std::string_view typeName = Str(type, 0);
                for (uint32_t t : type.children)
                {
                    const Element& tpl = doc.At(t);
                    if (tpl.name == "PropertyTemplate")
                        templates[typeName].push_back({Str(tpl, 0), &tpl});
                }
            }
        }

        if (const Element* objs = doc.Child(root, "Objects"))
        {
            for (uint32_t c : objs->children)
            {
                if (!ReadObject(doc.At(c)))
                    return false;
            }
        }
        if (const Element* settings = doc.Child(root, "GlobalSettings"))
        {
            ReadGlobalSettings(*settings);
        }
        if (const Element* takes = doc.Child(root, "Takes"))
        {
            ReadTakes(*takes);
        }
        TakesFromStacks();
        if (const Element* connections = doc.Child(root, "Connections"))
        {
            for (uint32_t c : connections->children)
            {
                if (!Connect(doc.At(c)))
                    return false;
            }
        }
        return Finish();
    }

    // Creates one object, lays its property values over each other, then hands it to the reader
    // for its class. False means the whole import fails; a record that is merely of no use returns
    // true and is passed over.
    bool ReadObject(const Element& e)
    {
        if (e.valueCount < 2)
        {
            // Objects without an id (for example an empty record) carry nothing we can connect.
            return true;
        }
        const Value& idValue = doc.ValueOf(e, 0);
        // From here on a bad id is an error, not something to skip: connections name objects by id
        // alone, so a missing or repeated one would leave it open which object a link means.
        if (idValue.kind != ValueKind::Integer)
            return Fail("object '" + std::string(e.name) + "' has no numeric id");
        long long id = idValue.integer;
        if (id == 0)
            return Fail("object id 0 is reserved for the root node");
        if (scene->mById.count(id))
            return Fail("duplicate object id " + std::to_string(id));
        std::string name = PlainName(Str(e, 1), doc.IsBinary());
        std::string_view subclass = Str(e, 2);
        const char* className = "";
        FbxObject* o = CreateFor(e.name, subclass, e, name, className);
        o->mId = id;
        o->mScene = scene;
        // The scene takes ownership at once, before any reader that can fail, so an object left
        // half filled is released when Import resets the scene.
        scene->mObjects.emplace_back(o);
        scene->mById[id] = o;
        scene->mSrcObjects.push_back(o);
        // Lowest priority first: class defaults, then the file's template, then the object's own
        // properties, each overwriting the one before. LegacyAliases comes after them because it
        // copies values that ApplyProperties70 has just stored.
        ClassDefaults(o);
        ApplyTemplate(o, e.name, className);
        ApplyProperties70(o, e);
        LegacyAliases(o, e);
        if (o->GetClassId().Is(FbxSurfaceMaterial::ClassId))
        {
            // The record's own ShadingModel child is written over the property, so the stored text
            // agrees with the class that CreateFor chose from the same child. Without the child,
            // whatever the properties gave stays.
            std::string_view model = ChildString(e, "ShadingModel");
            if (!model.empty())
            {
                PropertyData* p = o->AddProperty("ShadingModel", "KString");
                p->text = std::string(model);
                p->isText = true;
            }
        }
        o->BindProperties();
        objects.push_back({o, &e});

        FbxClassId cls = o->GetClassId();
        if (cls.Is(FbxMesh::ClassId))
            return ReadMesh(static_cast<FbxMesh*>(o), e);
        if (cls.Is(FbxShape::ClassId))
            return ReadShape(static_cast<FbxShape*>(o), e);
        if (cls.Is(FbxCluster::ClassId))
            return ReadCluster(static_cast<FbxCluster*>(o), e);
        if (cls.Is(FbxBlendShapeChannel::ClassId))
        {
            ReadChannelWeight(o, e);
            if (const Value* v = doc.ChildValue(e, "FullWeights"))
                return Read(*v, static_cast<FbxBlendShapeChannel*>(o)->mFullWeights, "FullWeights");
            return true;
        }
        if (cls.Is(FbxAnimCurve::ClassId))
            return ReadCurve(static_cast<FbxAnimCurve*>(o), e);
        if (cls.Is(FbxFileTexture::ClassId))
        {
            auto* t = static_cast<FbxFileTexture*>(o);
            t->mFileName = std::string(ChildString(e, "FileName"));
            t->mRelativeFileName = std::string(ChildString(e, "RelativeFilename"));
            // The file name may exist only as a property. ResolveTexture leaves a texture alone if
            // its file name is still empty after this.
            if (t->mFileName.empty())
                t->mFileName = o->FindProperty("FileName").Get<FbxString>().Str();
            return true;
        }
        if (cls.Is(FbxBindingTable::ClassId))
        {
            auto* table = static_cast<FbxBindingTable*>(o);
            for (uint32_t c : e.children)
            {
                const Element& entry = doc.At(c);
                // Each Entry record gives four strings in a fixed order: source, source type,
                // destination, destination type. Missing ones become empty, and the entry is added
                // all the same.
                if (entry.name != "Entry")
                    continue;
                FbxBindingTableEntry be;
                be.mSource = std::string(Str(entry, 0));
                be.mSourceType = std::string(Str(entry, 1));
                be.mDestination = std::string(Str(entry, 2));
                be.mDestinationType = std::string(Str(entry, 3));
                table->mEntries.push_back(std::move(be));
            }
        }
        return true;
    }

    // Several writers keep a channel's still weight as a record of the channel ("DeformPercent: 50")
    // rather than in its Properties70. It reads as the DeformPercent property; a value in the channel's own
    // Properties70 stands above it, and it stands above the class template.
    void ReadChannelWeight(FbxObject* channel, const Element& e)
    {
        const Value* v = doc.ChildValue(e, "DeformPercent");
        // A record whose value is not a number is ignored rather than treated as an error, and the
        // weight found so far stays.
        if (!v || (v->kind != ValueKind::Integer && v->kind != ValueKind::Real) ||
            HasOwnProperty(e, "DeformPercent"))
            return;
        if (PropertyData* p = channel->FindPropertyData("DeformPercent"))
        {
            p->numbers.assign({v->AsDouble()});
            p->integer = v->AsInt();
        }
    }

    // The element type of `out` picks the decoder. A type other than the four named ones, such as
    // the uint32_t used by ReadCurve, gets the raw bits of the floats. It reports through Fail, so
    // it belongs to the readers that run on the importing thread, not to jobs.
    template <class T> bool Read(const Value& v, std::vector<T>& out, std::string_view what)
    {
        std::string message;
        bool ok;
        if constexpr (std::is_same_v<T, double>)
            ok = doc.ReadDoubles(v, out, message);
        else if constexpr (std::is_same_v<T, float>)
            ok = doc.ReadFloats(v, out, message);
        else if constexpr (std::is_same_v<T, int32_t>)
            ok = doc.ReadInts(v, out, message);
        else if constexpr (std::is_same_v<T, int64_t>)
            ok = doc.ReadLongs(v, out, message);
        else
            ok = doc.ReadFloatBits(v, out, message);
        if (!ok)
            return Fail(std::string(what) + ": " + message);
        // At most 536870911 elements, a quarter of the largest int, so that counts, and counts
        // times four, still fit an int.
        if (out.size() > size_t(std::numeric_limits<int>::max()) / 4)
            return Fail(std::string(what) + ": array too large");
        return true;
    }

    // Decodes an index array into large-block storage. Safe to run beside other decodes.
    bool DecodeInts(const Value& v, Platform::UnfilledVector<int>& out, std::string_view what,
                    std::string& problem) const
    {
        const size_t count = Document::CountOf(v);
        // The count is checked before the resize, so an array that is too large fails before
        // memory is asked for.
        if (count > size_t(std::numeric_limits<int>::max()) / 4)
        {
            problem = std::string(what) + ": array too large";
            return false;
        }
        out.resize(count);
        std::string message;
        if (!doc.DecodeTo<int32_t>(v, reinterpret_cast<unsigned char*>(out.data()), message))
        {
            // A decode that stops halfway leaves part of the array filled; clearing it means no
            // one can read the rest. The fault goes into the caller's string because several jobs
            // may be failing at the same time.
            out.clear();
            problem = std::string(what) + ": " + message;
            return false;
        }
        return true;
    }

    bool ReadVectors(const Element& e, std::string_view name, int width, std::vector<double>& out,
                     bool& present)
    {
        // `present` separates an absent array from an empty one, both of which leave `out` empty.
        // ReadShape needs this: absent normals are allowed, but present ones must match the
        // offsets.
        present = false;
        out.clear();
        const Value* v = doc.ChildValue(e, name);
        if (!v)
            return true;
        present = true;
        if (!Read(*v, out, name))
            return false;
        if (out.size() % static_cast<size_t>(width) != 0)
            return Fail(std::string(name) + ": length is not a multiple of " + std::to_string(width));
        return true;
    }

    // Decodes an array of vectors of `width` (2 or 3) doubles straight into `out`. Safe to run beside
    // other decodes.
    template <class V, class Allocator>
    bool DecodeVectors(const Value& v, std::string_view name, std::vector<V, Allocator>& out,
                       std::string& problem) const
    {
        // The decoder writes plain doubles straight into the vectors' storage, which is correct
        // only while a vector is exactly its doubles with no padding.
        static_assert(sizeof(FbxVector2) == 2 * sizeof(double) && sizeof(FbxVector4) == 4 * sizeof(double));
        constexpr size_t width = std::is_same_v<V, FbxVector2> ? 2 : 3;
        out.clear();
        const size_t count = Document::CountOf(v);
        if (count % width != 0)
        {
            problem = std::string(name) + ": length is not a multiple of " + std::to_string(width);
            return false;
        }
        const size_t vectors = count / width;
        if (vectors > size_t(std::numeric_limits<int>::max()) / 4)
        {
            problem = std::string(name) + ": array too large";
            return false;
        }
        out.resize(vectors);
        // Worked for two 3D vectors: the storage is 64 bytes and the 48 bytes of values are
        // decoded to bytes 16 to 63. Vector 0 is read from 16 to 39 and written to 0 to 31, short
        // of vector 1's values at 40; vector 1 is then read from 40 to 63 and written to 32 to 63.
        // The loop must run upwards. For 2D vectors the offset is zero and nothing has to move.
        auto* bytes = reinterpret_cast<unsigned char*>(out.data());
        // Three doubles a vector go to the end of the four-double storage, then move forward into place:
        // vector i is read before it is written, and its write ends before vector i + 1's values begin.
        unsigned char* values = bytes + (sizeof(V) - width * sizeof(double)) * vectors;
        std::string message;
        if (!doc.DecodeTo<double>(v, values, message))
        {
            out.clear();
            problem = std::string(name) + ": " + message;
            return false;
        }
        if constexpr (width == 3)
        {
            for (size_t i = 0; i < vectors; ++i)
            {
                double xyz[3];
                std::memcpy(xyz, values + i * sizeof xyz, sizeof xyz);
                out[i] = FbxVector4(xyz[0], xyz[1], xyz[2], 0.0);
            }
        }
        return true;
    }

    // Decodes PolygonVertexIndex: the last corner of each polygon is stored as its bitwise NOT.
    // `highest` is the largest control point named. Safe to run beside other decodes.
    bool DecodePolygons(const Value& v, FbxMesh* mesh, int& highest, std::string& problem) const
    {
        size_t count = Document::CountOf(v);
        if (count > size_t(std::numeric_limits<int>::max()) / 4)
        {
            problem = "PolygonVertexIndex: array too large";
            return false;
        }
        mesh->mPolygonVertices.reserve(count);
        // Polygons have three corners or more in every mesh worth the name: room for as many as that allows,
        // so that the list does not grow (and copy itself) while it fills.
        mesh->mPolygonStarts.reserve(count / 3 + 1);
        // These two live outside the callback, so a polygon continues correctly if its corners
        // arrive in two separate blocks. `highest` starts at -1, which lets an empty array pass
        // the range check in ReadMesh.
        bool open = false;
        highest = -1;
        std::string message;
        bool ok = doc.Decode<int32_t>(
            v, 1,
            [&](const int32_t* p, size_t n)
            {
                for (size_t i = 0; i < n; ++i)
                {
                    int32_t raw = p[i];
                    // Bitwise NOT rather than a minus sign, because control point 0 must also be
                    // able to end a polygon: it is stored as -1. For 0, 1, -3, 2, 3, 4, -6 the
                    // corners are 0, 1, 2 and 2, 3, 4, 5, and the polygon starts are 0 and 3.
                    int32_t cp = raw < 0 ? ~raw : raw;
                    highest = std::max(highest, cp);
                    // A start is recorded when a polygon's first corner arrives, not when the
                    // previous one ends, so the array's last end marker does not add an empty
                    // polygon.
                    if (!open)
                    {
                        mesh->mPolygonStarts.push_back(static_cast<int>(mesh->mPolygonVertices.size()));
                        open = true;
                    }
                    mesh->mPolygonVertices.push_back(cp);
                    if (raw < 0)
                        open = false;
                }
            },
            message);
        // A last polygon without its end marker is closed at the end of the array.
        if (!ok)
            problem = "PolygonVertexIndex: " + message;
        return ok;
    }

    // Works in three phases: find the records and prepare a job for each array, run the jobs, then
    // check the results on this thread and move the good layers into the mesh. Checks that compare
    // arrays, such as index against value count, have to wait for the last phase, since the jobs
    // finish in no fixed order.
    bool ReadMesh(FbxMesh* mesh, const Element& e)
    {
        // What is known of one layer record while it is read. `out` and `index` point into the
        // element that will receive the data, and the two job numbers let checkLayer find out how
        // its decodes ended.
        struct Layer
        {
            int64_t order;
            const Element* element;
            const Value* values = nullptr; // direct array
            const Value* indices = nullptr;
            FbxLayerElement* out = nullptr;
            Platform::UnfilledVector<int>* index = nullptr;
            size_t directJob = 0, indexJob = 0; // job numbers, 0 = none
        };
        std::vector<Layer> normals, uvs, materials;
        for (uint32_t c : e.children)
        {
            const Element& le = doc.At(c);
            int64_t order = le.valueCount > 0 ? doc.ValueOf(le, 0).AsInt() : 0;
            if (le.name == "LayerElementNormal")
                normals.push_back({order, &le});
            else if (le.name == "LayerElementUV")
                uvs.push_back({order, &le});
            else if (le.name == "LayerElementMaterial")
                materials.push_back({order, &le});
        }
        // Layers are ordered by the number in their record, so that element 0 is the lowest layer
        // wherever it stands in the file. The sort is stable, so layers with equal numbers keep
        // file order. It must come before the jobs are made, because they hold references to these
        // entries.
        auto byOrder = [](const Layer& a, const Layer& b) { return a.order < b.order; };
        std::stable_sort(normals.begin(), normals.end(), byOrder);
        std::stable_sort(uvs.begin(), uvs.end(), byOrder);
        std::stable_sort(materials.begin(), materials.end(), byOrder);

        // Every array of the mesh is decoded first, the big ones side by side on a few threads; the
        // checks then run in file order, so the first fault reported is the same as on one thread.
        std::vector<Job> jobs(1); // job 0 is a placeholder: "no job"
        // Returns a position in `jobs` instead of a pointer, because the vector may move its
        // contents as it grows. An absent array gives 0, the placeholder, which `failed` treats as
        // no failure. The byte count handed over is the approximate size of the decoded data.
        auto addJob = [&](const Value* v, size_t valueBytes, std::function<bool(std::string&)> run) -> size_t
        {
            if (v == nullptr)
                return 0;
            jobs.push_back({Document::CountOf(*v) * valueBytes, std::move(run), true, {}, {}});
            return jobs.size() - 1;
        };
        // The size per value is 32 / 3, rounded down to 10 bytes, since three doubles in the file
        // fill one four-double vector.
        const Value* vertices = doc.ChildValue(e, "Vertices");
        const size_t vertexJob =
            addJob(vertices, sizeof(FbxVector4) / 3,
                   [&, vertices](std::string& problem)
                   { return DecodeVectors(*vertices, "Vertices", mesh->mControlPoints, problem); });
        const Value* polygons = doc.ChildValue(e, "PolygonVertexIndex");
        int highest = -1;
        // Two ints per value: the corner itself, and room for the polygon starts.
        const size_t polygonJob = addJob(polygons, 2 * sizeof(int),
                                         [&, polygons](std::string& problem)
                                         { return DecodePolygons(*polygons, mesh, highest, problem); });

        std::vector<std::unique_ptr<FbxGeometryElementNormal>> normalElements;
        std::vector<std::unique_ptr<FbxGeometryElementUV>> uvElements;
        std::vector<std::unique_ptr<FbxGeometryElementMaterial>> materialElements;
        auto addIndexJob = [&](Layer& l, std::initializer_list<std::string_view> indexNames)
        {
            // The names are tried in order and the first one present is used, as with
            // "NormalsIndex" before "NormalIndex".
            for (std::string_view n : indexNames)
            {
                if (!l.indices)
                    l.indices = doc.ChildValue(*l.element, n);
            }
            std::string what = "mesh '" + std::string(mesh->GetName()) + "' " + std::string(l.element->name);
            // `what` is captured by value because it ends with this lambda, while the job runs
            // later. The layer is captured by reference, so the layer vectors must neither grow
            // nor be sorted again until RunJobs has returned.
            l.indexJob = addJob(l.indices, sizeof(int),
                                [this, &l, what](std::string& problem)
                                { return DecodeInts(*l.indices, *l.index, what, problem); });
        };
        // Layers with values of their own: the values (`valuesName`, vectors of `width` doubles) and the
        // index.
        auto addValueLayers = [&](std::vector<Layer>& layers, auto& elements, const char* valuesName,
                                  std::initializer_list<std::string_view> indexNames)
        {
            using LayerType = typename std::decay_t<decltype(elements)>::value_type::element_type;
            for (Layer& l : layers)
            {
                // Each element lives in its own allocation, so the pointers taken below stay valid
                // when `elements` grows. One element is added per layer, absent arrays included,
                // which keeps element i matched to layer i in the loops after the jobs.
                auto& element = elements.emplace_back(std::make_unique<LayerType>());
                l.out = element.get();
                l.index = &element->GetIndexArray().Items();
                l.values = doc.ChildValue(*l.element, valuesName);
                auto* items = &element->GetDirectArray().Items();
                using Vector = typename std::decay_t<decltype(*items)>::value_type;
                l.directJob = addJob(l.values, sizeof(Vector) / (std::is_same_v<Vector, FbxVector2> ? 2 : 3),
                                     [this, &l, items, valuesName](std::string& problem)
                                     { return DecodeVectors(*l.values, valuesName, *items, problem); });
                addIndexJob(l, indexNames);
            }
        };
        addValueLayers(normals, normalElements, "Normals", {"NormalsIndex", "NormalIndex"});
        addValueLayers(uvs, uvElements, "UV", {"UVIndex"});
        // Material layers have no values of their own: their "Materials" array is the index, so
        // only an index job is made.
        for (Layer& l : materials)
        {
            auto& element = materialElements.emplace_back(std::make_unique<FbxGeometryElementMaterial>());
            l.out = element.get();
            l.index = &element->GetIndexArray().Items();
            addIndexJob(l, {"Materials"});
        }
        RunJobs(jobs);

        // Vertices and polygons are looked at first, because the counts that `required` returns
        // for the layers are taken from them.
        auto failed = [&](size_t job) { return job != 0 && !jobs[job].ok; };
        if (failed(vertexJob))
            return Fail(jobs[vertexJob].error);
        if (failed(polygonJob))
            return Fail(jobs[polygonJob].error);
        const int cpCount = mesh->GetControlPointsCount();
        // One comparison with the highest index clears the whole array; only on failure is it
        // searched, so that the message names the first bad corner in the file. With 8 control
        // points, indices 0 to 7 pass and an 8 fails. An empty mesh has -1 against 0 and passes.
        if (highest >= cpCount)
        {
            const auto bad = std::find_if(mesh->mPolygonVertices.begin(), mesh->mPolygonVertices.end(),
                                          [&](int cp) { return cp >= cpCount; });
            return Fail("mesh '" + std::string(mesh->GetName()) +
                        "': a polygon vertex refers to control point " + std::to_string(*bad) + " of " +
                        std::to_string(cpCount));
        }
        const int pvCount = mesh->GetPolygonVertexCount();
        const int polyCount = mesh->GetPolygonCount();
        int edgeCount = 0;
        // Only the number of edges is needed, for layers mapped by edge; the array itself is not
        // decoded. The count is capped so that it fits an int.
        if (const Value* v = doc.ChildValue(e, "Edges"))
            edgeCount =
                static_cast<int>(std::min<size_t>(Document::CountOf(*v), std::numeric_limits<int>::max()));

        // How many entries a mapping calls for. A cube with 8 control points and 6 quads needs 8
        // by control point, 24 by polygon vertex, 6 by polygon and 1 for all-same.
        auto required = [&](FbxLayerElement::EMappingMode m) -> size_t
        {
            switch (m)
            {
            case FbxLayerElement::eByControlPoint:
                return static_cast<size_t>(cpCount);
            case FbxLayerElement::eByPolygonVertex:
                return static_cast<size_t>(pvCount);
            case FbxLayerElement::eByPolygon:
                return static_cast<size_t>(polyCount);
            case FbxLayerElement::eByEdge:
                return static_cast<size_t>(edgeCount);
            case FbxLayerElement::eAllSame:
                return 1;
            default:
                return 0;
            }
        };

        // Checks a decoded layer element's modes and index array against its values. An element without
        // its value array carries nothing and is left out (`skipped`).
        auto checkLayer = [&](const Layer& l, bool hasDirect, size_t directCount, bool& skipped) -> bool
        {
            // The order of the steps settles which fault is reported when there are several: the
            // values' decode first, then the index's decode, then the counts.
            if (failed(l.directJob))
                return Fail(jobs[l.directJob].error);
            FbxLayerElement& out = *l.out;
            Platform::UnfilledVector<int>& index = *l.index;
            out.mName = std::string(ChildString(*l.element, "Name"));
            out.mMapping = MappingOf(ChildString(*l.element, "MappingInformationType"));
            out.mReference = ReferenceOf(ChildString(*l.element, "ReferenceInformationType"));
            if (failed(l.indexJob))
                return Fail(jobs[l.indexJob].error);
            const bool hasValues = l.values != nullptr;
            skipped = (hasDirect && !hasValues) || (!hasDirect && !l.indices);
            // A layer with an unknown mapping is kept with its arrays as decoded, since there is
            // no count to hold it to. Whoever reads the element has to look at its mapping first.
            if (skipped || out.mMapping == FbxLayerElement::eNone)
                return true;
            std::string what = "mesh '" + std::string(mesh->GetName()) + "' " + std::string(l.element->name);
            size_t need = required(out.mMapping);
            // Materials count as indexed whatever their reference mode says, because the index
            // array is all they have.
            bool indexed = out.mReference != FbxLayerElement::eDirect || !hasDirect;
            if (indexed)
            {
                if (index.size() < need)
                    return Fail(what + ": index array has " + std::to_string(index.size()) +
                                " entries, needs " + std::to_string(need));
                // Entries beyond the required count are dropped, so that surplus ones are neither
                // range checked nor seen later.
                index.resize(need);
                if (hasDirect)
                {
                    for (int i : index)
                    {
                        // -1 is accepted as "no value for this corner", so readers of the index
                        // array must expect it; RebuildShapeNormals does. Anything lower, or at or
                        // past the value count, fails the import.
                        if (i < -1 || (i >= 0 && static_cast<size_t>(i) >= directCount))
                            return Fail(what + ": index " + std::to_string(i) + " outside its " +
                                        std::to_string(directCount) + " values");
                    }
                }
            }
            else if (directCount < need)
            {
                return Fail(what + ": has " + std::to_string(directCount) + " values, needs " +
                            std::to_string(need));
            }
            return true;
        };

        for (size_t i = 0; i < normals.size(); ++i)
        {
            bool skipped = false;
            if (!checkLayer(normals[i], true, normalElements[i]->GetDirectArray().Items().size(), skipped))
                return false;
            if (!skipped)
                mesh->mNormals.push_back(std::move(normalElements[i]));
        }
        for (size_t i = 0; i < uvs.size(); ++i)
        {
            bool skipped = false;
            if (!checkLayer(uvs[i], true, uvElements[i]->GetDirectArray().Items().size(), skipped))
                return false;
            if (!skipped)
                mesh->mUVs.push_back(std::move(uvElements[i]));
        }
        for (size_t i = 0; i < materials.size(); ++i)
        {
            bool skipped = false;
            if (!checkLayer(materials[i], false, 0, skipped))
                return false;
            if (!skipped)
                mesh->mMaterialElements.push_back(std::move(materialElements[i]));
        }
        // Reached only once every check has passed, so the scene's mesh list holds no mesh that
        // was rejected halfway.
        scene->mMeshes.push_back(mesh);
        return true;
    }

    // Reads the shape as offsets from a mesh that is not yet known, since connections come later.
    // Until FinishShape runs, mControlPoints holds these offsets, one per index, and not
    // positions.
    bool ReadShape(FbxShape* shape, const Element& e)
    {
        if (const Value* v = doc.ChildValue(e, "Indexes"))
        {
            if (!Read(*v, shape->mIndexes, "Shape Indexes"))
                return false;
        }
        std::vector<double> offsets;
        bool present = false;
        if (!ReadVectors(e, "Vertices", 3, offsets, present))
            return false;
        // Exactly three numbers per index: 4 indexes need 12. If Indexes is absent its list is
        // empty, so the shape may have no offsets either. FinishShape relies on this when it walks
        // both lists with one counter.
        if (offsets.size() != shape->mIndexes.size() * 3)
            return Fail("shape '" + std::string(shape->GetName()) +
                        "': " + std::to_string(offsets.size() / 3) + " offsets for " +
                        std::to_string(shape->mIndexes.size()) + " indexes");
        shape->mControlPoints.resize(offsets.size() / 3);
        for (size_t i = 0; i < shape->mControlPoints.size(); ++i)
            shape->mControlPoints[i] =
                FbxVector4(offsets[3 * i], offsets[3 * i + 1], offsets[3 * i + 2], 0.0);
        std::vector<double> normals;
        if (!ReadVectors(e, "Normals", 3, normals, present))
            return false;
        if (present)
        {
            if (normals.size() != offsets.size())
                return Fail("shape '" + std::string(shape->GetName()) +
                            "': normal offsets do not match its indexes");
            // Normal offsets are stored apart and stay in the shape, because RebuildShapeNormals
            // needs both them and the mesh's own normals each time it runs.
            shape->mNormalOffsets.resize(normals.size() / 3);
            for (size_t i = 0; i < shape->mNormalOffsets.size(); ++i)
                shape->mNormalOffsets[i] =
                    FbxVector4(normals[3 * i], normals[3 * i + 1], normals[3 * i + 2], 0.0);
        }
        return true;
    }

    bool ReadMatrix(const Element& e, std::string_view name, FbxAMatrix& out)
    {
        const Value* v = doc.ChildValue(e, name);
        // An absent matrix is not an error and leaves `out` as it was.
        if (!v)
            return true;
        std::vector<double> m;
        if (!Read(*v, m, name))
            return false;
        if (m.size() != 16)
            return Fail(std::string(name) + ": a matrix needs 16 values");
        // The 16 values fill mData one group of four after another: value 5 goes to mData[1][1],
        // and values 12 to 15 to mData[3].
        for (int i = 0; i < 16; ++i)
            out.mData[i / 4][i % 4] = m[static_cast<size_t>(i)];
        return true;
    }

    // The indexes cannot be checked here, because the mesh they refer to is known only once
    // connections are made; Finish compares them with its control points.
    bool ReadCluster(FbxCluster* cluster, const Element& e)
    {
        if (const Value* v = doc.ChildValue(e, "Indexes"))
        {
            if (!Read(*v, cluster->mIndexes, "Cluster Indexes"))
                return false;
        }
        if (const Value* v = doc.ChildValue(e, "Weights"))
        {
            if (!Read(*v, cluster->mWeights, "Cluster Weights"))
                return false;
        }
        return ReadMatrix(e, "Transform", cluster->mTransform) &&
               ReadMatrix(e, "TransformLink", cluster->mTransformLink);
    }

    // Reads the parallel key arrays, gives each key its share of the attributes, and sorts the
    // keys by time at the end. Times and values must be equal in number. The attributes are a
    // shorter list, each serving a run of keys.
    bool ReadCurve(FbxAnimCurve* curve, const Element& e)
    {
        if (const Value* v = doc.ChildValue(e, "Default"))
            curve->mDefault = v->AsDouble();
        std::vector<int64_t> times;
        std::vector<float> values;
        std::vector<int32_t> flags, refCounts;
        std::vector<float> data;
        std::vector<uint32_t> dataBits;
        if (const Value* v = doc.ChildValue(e, "KeyTime"); v && !Read(*v, times, "KeyTime"))
            return false;
        if (const Value* v = doc.ChildValue(e, "KeyValueFloat"); v && !Read(*v, values, "KeyValueFloat"))
            return false;
        if (const Value* v = doc.ChildValue(e, "KeyAttrFlags"); v && !Read(*v, flags, "KeyAttrFlags"))
            return false;
        if (const Value* v = doc.ChildValue(e, "KeyAttrDataFloat"))
        {
            // The same array is read twice, as floats for the slopes and as raw bits for the
            // packed weights, since the third word of each attribute is not a float and its bits
            // must not pass through a conversion.
            if (!Read(*v, data, "KeyAttrDataFloat") || !Read(*v, dataBits, "KeyAttrDataFloat"))
                return false;
        }
        if (const Value* v = doc.ChildValue(e, "KeyAttrRefCount");
            v && !Read(*v, refCounts, "KeyAttrRefCount"))
            return false;
        if (times.size() != values.size())
            return Fail("curve: " + std::to_string(times.size()) + " key times for " +
                        std::to_string(values.size()) + " values");
        // An attribute is one flag word and four data words, and counts only if both are there: 3
        // flags with 8 data words give 2 attributes. With none at all, the keys keep the default
        // attributes they were created with.
        size_t attrCount = std::min(flags.size(), data.size() / 4);
        curve->mKeys.resize(times.size());
        // With reference counts 2 and 1, keys 0 and 1 take attribute 0, key 2 takes attribute 1,
        // and a key 3 would stay on attribute 1. A count of zero is stepped over at once. Without
        // any counts, all keys use attribute 0.
        size_t attr = 0;
        int64_t usedOfAttr = 0;
        for (size_t k = 0; k < times.size(); ++k)
        {
            FbxAnimCurveKey& key = curve->mKeys[k];
            key.time = FbxTime(times[k]);
            key.value = values[k];
            // Each attribute serves the next KeyAttrRefCount keys; keys past the last count keep the last
            // one.
            while (attr < refCounts.size() && attr + 1 < attrCount && usedOfAttr >= refCounts[attr])
            {
                ++attr;
                usedOfAttr = 0;
            }
            ++usedOfAttr;
            if (attr < attrCount)
            {
                key.flags = static_cast<uint32_t>(flags[attr]);
                key.rightSlope = data[attr * 4];
                key.nextLeftSlope = data[attr * 4 + 1];
                // Both weights are packed into one 32-bit word as 1/10000 steps.
                uint32_t packed = dataBits[attr * 4 + 2];
                // The low half is the weight on this key's right side and the high half the one on
                // the next key's left: a stored 3333 becomes one third.
                float right = static_cast<float>(packed & 0xFFFFu) / 9999.0f;
                float nextLeft = static_cast<float>(packed >> 16) / 9999.0f;
                // A weight counts only if its flag is set; otherwise one third is used. Evaluate
                // recognises that value to within 1e-6, and when both weights have it, time runs
                // evenly along the segment and no parameter has to be solved for.
                key.rightWeight = (key.flags & FbxAnimCurveDef::eWeightedRight) ? right : 1.0f / 3.0f;
                key.nextLeftWeight =
                    (key.flags & FbxAnimCurveDef::eWeightedNextLeft) ? nextLeft : 1.0f / 3.0f;
                // An infinite or undefined slope would spread through the Bezier formula into
                // every value of the segment, so it is replaced by a flat one.
                if (!std::isfinite(key.rightSlope))
                    key.rightSlope = 0.0f;
                if (!std::isfinite(key.nextLeftSlope))
                    key.nextLeftSlope = 0.0f;
            }
        }
        // Evaluate finds its segment with a binary search, which needs ascending times. Sorting
        // comes after the attributes are handed out, because those follow file order. Keys at
        // equal times keep file order.
        std::stable_sort(curve->mKeys.begin(), curve->mKeys.end(),
                         [](const FbxAnimCurveKey& a, const FbxAnimCurveKey& b) { return a.time < b.time; });
        return true;
    }

    void ReadGlobalSettings(const Element& e)
    {
        // A temporary object that is never added to the scene; it is used only to read
        // Properties70 with the same code as for real objects. Times are fetched as integers,
        // which keeps large values exact.
        FbxObject holder(manager, "GlobalSettings");
        ApplyProperties70(&holder, e);
        FbxTime start(holder.FindProperty("TimeSpanStart").Get<long long>());
        FbxTime stop(holder.FindProperty("TimeSpanStop").Get<long long>());
        scene->mGlobalSettings.mTimeSpan = FbxTimeSpan(start, stop);
        scene->mGlobalSettings.mTimeMode =
            static_cast<FbxTime::EMode>(holder.FindProperty("TimeMode").Get<int>());
    }

    void ReadTakes(const Element& e)
    {
        for (uint32_t c : e.children)
        {
            const Element& t = doc.At(c);
            if (t.name != "Take" || t.valueCount < 1)
                continue;
            auto info = std::make_unique<FbxTakeInfo>();
            info->mName = FbxString(Str(t, 0));
            info->mFileName = FbxString(ChildString(t, "FileName"));
            auto span = [&](std::string_view name, FbxTimeSpan& out)
            {
                const Element* s = doc.Child(t, name);
                // A span with fewer than two values is ignored, and the take keeps its default
                // one.
                if (s && s->valueCount >= 2)
                    out =
                        FbxTimeSpan(FbxTime(doc.ValueOf(*s, 0).AsInt()), FbxTime(doc.ValueOf(*s, 1).AsInt()));
            };
            span("LocalTime", info->mLocalTimeSpan);
            span("ReferenceTime", info->mReferenceTimeSpan);
            scene->mTakes.push_back(std::move(info));
        }
    }

    // A stack that the Takes section does not describe (or a file without one) still has its take: the
    // stack's name, its local span from LocalStart / LocalStop, its reference span from ReferenceStart /
    // ReferenceStop.
    void TakesFromStacks()
    {
        std::set<std::string, std::less<>> described;
        for (const auto& take : scene->mTakes)
            described.insert(take->mName.Str());
        for (FbxObject* o : scene->mSrcObjects)
        {
            // The insert both tests and records the name, so a stack already described by
            // ReadTakes is passed over, and two stacks of the same name give one take.
            if (!IsA(o, FbxAnimStack::ClassId) || !described.insert(o->GetName()).second)
                continue;
            const FbxString name(o->GetName());
            auto* stack = static_cast<FbxAnimStack*>(o);
            auto info = std::make_unique<FbxTakeInfo>();
            info->mName = name;
            info->mLocalTimeSpan = stack->GetLocalTimeSpan();
            info->mReferenceTimeSpan = FbxTimeSpan(stack->ReferenceStart.Get(), stack->ReferenceStop.Get());
            scene->mTakes.push_back(std::move(info));
        }
    }

    // ---- Connections ----

    static bool IsA(const FbxObject* o, const FbxClassId& id) { return o->GetClassId().Is(id); }

    // Links two objects: values 1 and 2 are the source and destination ids, and value 3 is the
    // property name for an "OP" link. Anything it cannot use returns true and is skipped; the only
    // failure is a cycle of nodes. The order of the records sets the order of children, materials,
    // clusters and the other lists.
    bool Connect(const Element& c)
    {
        if (c.name != "C" || c.valueCount < 3)
            return true;
        std::string_view kind = Str(c, 0);
        FbxObject* src = scene->FindObjectById(doc.ValueOf(c, 1).AsInt());
        FbxObject* dst = scene->FindObjectById(doc.ValueOf(c, 2).AsInt());
        if (!src || !dst || src == dst)
            return true; // connections to objects the file does not hold are ignored
        // A connection repeated in the file counts once.
        if (!seenConnections.emplace(src, dst, Str(c, 3)).second)
            return true;
        if (kind == "OP")
        {
            std::string_view property = Str(c, 3);
            if (property.empty())
                return true;
            // A link may name a property that neither the class nor the file has set, so it is
            // created without a type. The source is listed under that property and not in the
            // destination's mSrcObjects, while the source's own mDstObjects records both kinds of
            // link.
            PropertyData* p = dst->FindPropertyData(property);
            if (!p)
                p = dst->AddProperty(property, "");
            p->sources.push_back(src);
            src->mDstObjects.push_back(dst);
            return true;
        }
        if (kind != "OO")
            return true;
        // The general lists get every object link, before the typed ones below. A node's second
        // parent is therefore still listed here, although it does not change mParent.
        src->mDstObjects.push_back(dst);
        dst->mSrcObjects.push_back(src);

        if (IsA(src, FbxNode::ClassId) && IsA(dst, FbxNode::ClassId))
        {
            auto* child = static_cast<FbxNode*>(src);
            auto* parent = static_cast<FbxNode*>(dst);
            if (child->mParent || child == scene->mRoot)
                return true; // a node keeps its first parent
            // Climbs from the new parent and fails if it meets the child: with A above B above C,
            // linking A under C goes C, B, A and stops. The climb ends because no link that closes
            // a loop is ever stored, and the loops over mParent in Finish and GlobalAt depend on
            // that.
            for (FbxNode* n = parent; n; n = n->mParent)
            {
                if (n == child)
                    return Fail("node hierarchy has a cycle at '" + std::string(child->GetName()) + "'");
            }
            child->mParent = parent;
            parent->mChildren.push_back(child);
        }
        else if (IsA(src, FbxNodeAttribute::ClassId) && IsA(dst, FbxNode::ClassId))
        {
            static_cast<FbxNode*>(dst)->mAttributes.push_back(static_cast<FbxNodeAttribute*>(src));
        }
        else if (IsA(src, FbxSurfaceMaterial::ClassId) && IsA(dst, FbxNode::ClassId))
        {
            static_cast<FbxNode*>(dst)->mMaterials.push_back(static_cast<FbxSurfaceMaterial*>(src));
        }
        else if (IsA(src, FbxDeformer::ClassId) && IsA(dst, FbxGeometry::ClassId))
        {
            static_cast<FbxGeometry*>(dst)->mDeformers.push_back(static_cast<FbxDeformer*>(src));
            // A blend shape keeps the first geometry it is linked to. FinishShape takes this as
            // the mesh its shapes deform.
            if (IsA(src, FbxBlendShape::ClassId) && !static_cast<FbxBlendShape*>(src)->mGeometry)
                static_cast<FbxBlendShape*>(src)->mGeometry = static_cast<FbxGeometry*>(dst);
        }
        else if (IsA(src, FbxCluster::ClassId) && IsA(dst, FbxSkin::ClassId))
        {
            static_cast<FbxSkin*>(dst)->mClusters.push_back(static_cast<FbxCluster*>(src));
        }
        else if (IsA(src, FbxNode::ClassId) && IsA(dst, FbxCluster::ClassId))
        {
            auto* cluster = static_cast<FbxCluster*>(dst);
            // The first node linked to a cluster stays its link; later ones are ignored.
            if (!cluster->mLink)
                cluster->mLink = static_cast<FbxNode*>(src);
        }
        else if (IsA(src, FbxBlendShapeChannel::ClassId) && IsA(dst, FbxBlendShape::ClassId))
        {
            static_cast<FbxBlendShape*>(dst)->mChannels.push_back(static_cast<FbxBlendShapeChannel*>(src));
        }
        else if (IsA(src, FbxShape::ClassId) && IsA(dst, FbxBlendShapeChannel::ClassId))
        {
            static_cast<FbxBlendShapeChannel*>(dst)->mShapes.push_back(static_cast<FbxShape*>(src));
        }
        return true;
    }

    // ---- Checks and derived data once everything is connected ----

    bool Finish()
    {
        for (const auto& o : scene->mObjects)
        {
            // Nodes and materials are gathered from the object list, so they come in file order,
            // including nodes that no connection attached to a parent.
            if (IsA(o.get(), FbxNode::ClassId) && o.get() != scene->mRoot)
                scene->mNodes.push_back(static_cast<FbxNode*>(o.get()));
            if (IsA(o.get(), FbxSurfaceMaterial::ClassId))
                scene->mMaterials.push_back(static_cast<FbxSurfaceMaterial*>(o.get()));
        }
        // Deep hierarchies would make every evaluation recurse that deep.
        for (FbxNode* node : scene->mNodes)
        {
            int depth = 0;
            for (FbxNode* n = node; n; n = n->mParent)
            {
                if (++depth > kMaxHierarchyDepth)
                    return Fail("node hierarchy deeper than " + std::to_string(kMaxHierarchyDepth) +
                                " levels");
            }
        }
        for (const auto& o : scene->mObjects)
        {
            if (IsA(o.get(), FbxSkin::ClassId))
            {
                auto* skin = static_cast<FbxSkin*>(o.get());
                auto* geometry = skin->GetDstObject<FbxGeometry>(0);
                // A skin that is linked to no geometry has a count of zero, so any index in its
                // clusters fails the import. Geometry other than the first one linked is not
                // considered.
                int cpCount = geometry ? geometry->GetControlPointsCount() : 0;
                for (FbxCluster* cluster : skin->mClusters)
                {
                    for (int i = 0, n = cluster->GetControlPointIndicesCount(); i < n; ++i)
                    {
                        int cp = cluster->mIndexes[static_cast<size_t>(i)];
                        if (cp < 0 || cp >= cpCount)
                            return Fail("cluster '" + std::string(cluster->GetName()) + "': control point " +
                                        std::to_string(cp) + " outside its mesh's " +
                                        std::to_string(cpCount));
                    }
                }
            }
            // Runs only now because it needs the shape's channel, blend shape and mesh, whose
            // connections may stand anywhere in the file.
            if (IsA(o.get(), FbxShape::ClassId))
            {
                if (!FinishShape(static_cast<FbxShape*>(o.get())))
                    return false;
            }
            if (IsA(o.get(), FbxFileTexture::ClassId))
                ResolveTexture(static_cast<FbxFileTexture*>(o.get()));
        }
        return true;
    }

    // Turns the offsets stored by ReadShape into full positions: the mesh's control points,
    // copied, with each offset added to the point it names. The chain to the mesh goes through the
    // first channel and the first blend shape. It must run once only, because it treats
    // mControlPoints as offsets.
    bool FinishShape(FbxShape* shape)
    {
        auto* channel = shape->GetDstObject<FbxBlendShapeChannel>(0);
        auto* blendShape = channel ? channel->GetDstObject<FbxBlendShape>(0) : nullptr;
        FbxGeometry* base = blendShape ? blendShape->mGeometry : nullptr;
        // The offsets are moved out first because the same member is about to receive the
        // positions.
        auto offsets = std::move(shape->mControlPoints);
        shape->mControlPoints.clear();
        if (!base)
        {
            // A shape without a mesh: its points are its offsets.
            shape->mControlPoints = std::move(offsets);
            shape->mIndexes.clear();
            return true;
        }
        shape->mBase = base;
        shape->mControlPoints = base->mControlPoints;
        const int cpCount = base->GetControlPointsCount();
        for (size_t i = 0; i < shape->mIndexes.size(); ++i)
        {
            int cp = shape->mIndexes[i];
            if (cp < 0 || cp >= cpCount)
                return Fail("shape '" + std::string(shape->GetName()) + "': control point " +
                            std::to_string(cp) + " outside its mesh's " + std::to_string(cpCount));
            FbxVector4& p = shape->mControlPoints[static_cast<size_t>(cp)];
            // An index that appears twice has both of its offsets added. With point 5 at x = 1 and
            // offsets 0.5 and 0.25 for it, x ends at 1.75.
            p = FbxVector4(p[0] + offsets[i][0], p[1] + offsets[i][1], p[2] + offsets[i][2], p[3]);
        }
        RebuildShapeNormals(shape);
        return true;
    }

    void ResolveTexture(FbxFileTexture* texture)
    {
        // The name is changed only when the stored file is missing and a file really exists at the
        // relative path. Otherwise the original name stays, so it can still be shown or reported.
        if (texture->mFileName.empty() || Exists(Utf8Path(texture->mFileName)))
            return;
        // `folder` is empty after InitializeFromMemory, so textures of a scene read from memory
        // are not looked up by relative name.
        if (texture->mRelativeFileName.empty() || folder.empty())
            return;
        std::string relative = texture->mRelativeFileName;
#ifndef _WIN32
        // Relative names may be written with backslashes, which outside Windows are ordinary
        // characters of a file name and not separators.
        std::replace(relative.begin(), relative.end(), '\\', '/');
#endif
        std::filesystem::path candidate = Utf8Path(folder) / Utf8Path(relative);
        if (Exists(candidate))
            texture->mFileName = PathUtf8(candidate.lexically_normal());
    }

public:
    // The shape's normals: its mesh's first normal element, same mapping and indices, with the file's normal
    // offsets added to the values that belong to the shape's control points.
    static void RebuildShapeNormals(FbxShape* shape)
    {
        // Clearing first, and starting from the mesh's normals each time, makes the call
        // repeatable: offsets do not pile up when it runs again.
        shape->mNormals.clear();
        auto* mesh = shape->mBase && shape->mBase->GetClassId().Is(FbxMesh::ClassId)
                         ? static_cast<FbxMesh*>(shape->mBase)
                         : nullptr;
        FbxGeometryElementNormal* baseNormals = shape->mBase ? shape->mBase->GetElementNormal(0) : nullptr;
        if (!baseNormals)
            return;
        auto copy = std::make_unique<FbxGeometryElementNormal>();
        copy->mName = baseNormals->mName;
        copy->mMapping = baseNormals->mMapping;
        copy->mReference = baseNormals->mReference;
        copy->GetDirectArray().Items() = baseNormals->GetDirectArray().Items();
        copy->GetIndexArray().Items() = baseNormals->GetIndexArray().Items();
        if (!shape->mNormalOffsets.empty())
        {
            std::map<int, FbxVector4> offsetOf;
            // For an index that appears twice, emplace keeps the first normal offset.
            for (size_t i = 0; i < shape->mIndexes.size() && i < shape->mNormalOffsets.size(); ++i)
                offsetOf.emplace(shape->mIndexes[i], shape->mNormalOffsets[i]);
            auto& direct = copy->GetDirectArray().Items();
            const auto& index = copy->GetIndexArray().Items();
            bool indexed = copy->mReference != FbxLayerElement::eDirect;
            // Several corners can share one normal through the index array, and its offset must be
            // added once, not once per corner. If corners 0 and 4 both belong to point 5 and both
            // index normal 2, the first changes normal 2 and the second finds it marked.
            std::vector<bool> touched(direct.size(), false);
            auto apply = [&](size_t slot, int cp)
            {
                auto it = offsetOf.find(cp);
                if (it == offsetOf.end())
                    return;
                // `slot` is the place in the mapping, a control point or a corner. Indexed normals
                // go through the index array to reach the value; direct ones use the slot itself.
                // A missing index or -1 gives no target and is left alone.
                int target = indexed ? (slot < index.size() ? index[slot] : -1) : static_cast<int>(slot);
                if (target < 0 || static_cast<size_t>(target) >= direct.size() ||
                    touched[static_cast<size_t>(target)])
                    return;
                touched[static_cast<size_t>(target)] = true;
                FbxVector4& n = direct[static_cast<size_t>(target)];
                n = FbxVector4(n[0] + it->second[0], n[1] + it->second[1], n[2] + it->second[2], n[3]);
            };
            // For other mappings, such as one normal per polygon, a value has no single control
            // point to take an offset from, so the copy keeps the mesh's normals unchanged.
            if (copy->mMapping == FbxLayerElement::eByControlPoint)
            {
                for (int cp = 0; cp < shape->mBase->GetControlPointsCount(); ++cp)
                    apply(static_cast<size_t>(cp), cp);
            }
            else if (copy->mMapping == FbxLayerElement::eByPolygonVertex && mesh)
            {
                for (size_t pv = 0; pv < mesh->mPolygonVertices.size(); ++pv)
                    apply(pv, mesh->mPolygonVertices[pv]);
            }
        }
        shape->mNormals.push_back(std::move(copy));
    }
};

// Lets code outside this source rebuild a shape's normals, since SceneBuilder is defined only
// here. It needs no builder, just a shape with its base, indexes and normal offsets in place.
void RebuildShapeNormalsOf(FbxShape* shape)
{
    SceneBuilder::RebuildShapeNormals(shape);
}

// ---- Importer ----

FbxImporter::~FbxImporter() = default;

bool FbxImporter::Fail(std::string message)
{
    // Logged before the message is moved into the status, after which it may be empty.
    spdlog::error("FbxImporter: {}: {}", mPath, message);
    mStatus.SetError(std::move(message));
    return false;
}

// Loads the whole file into memory and checks that it looks like FBX; parsing waits for Import.
// All earlier state is dropped first, so a failed call does not leave the previous file ready to
// import.
bool FbxImporter::Initialize(const char* utf8Path, int, FbxIOSettings*)
{
    mInitialized = false;
    mStatus.Clear();
    mBuffer.reset();
    mSize = 0;
    mPath = utf8Path ? utf8Path : "";
    std::filesystem::path path = Utf8Path(mPath);
    mFolder = PathUtf8(path.parent_path());
    // Only a regular file is read: a FIFO would block the read, and a device or a folder has no end
    // to read to. That is judged on the opened file, so nothing put at the path meanwhile slips by.
    Platform::RegularFile in;
    switch (in.Open(path))
    {
    case Platform::FileOpening::Opened:
        break;
    case Platform::FileOpening::NotRegular:
        return Fail("not a regular file");
    case Platform::FileOpening::Failed:
        return Fail("cannot open the file");
    }
    const uint64_t size = in.Size();
    // Exactly 4 GiB is still accepted. The test comes before any buffer is allocated, so its cost
    // does not depend on the file.
    if (size > (uint64_t(4) << 30))
    {
        return Fail("cannot read the file");
    }
    // The head tells an FBX file from anything else before the body is read, so that a large file
    // of something else costs no memory.
    std::string head(std::min(static_cast<size_t>(size), Parse::kFormatHeadSize), '\0');
    // A file shorter than the head is read whole here, and the second read then asks for zero
    // bytes. The reads continue from each other, so the head is copied into the buffer rather than
    // read again.
    if (in.Read(head.data(), head.size()) != head.size())
    {
        return Fail("cannot read the file");
    }
    if (!Parse::LooksBinary(head) && !Parse::LooksAscii(head))
    {
        return Fail("not an FBX file");
    }
    mBuffer = std::make_unique<Platform::LargeBuffer>(static_cast<size_t>(size) + 1);
    mSize = static_cast<size_t>(size);
    std::memcpy(Bytes(), head.data(), head.size());
    const size_t rest = mSize - head.size();
    if (in.Read(Bytes() + head.size(), rest) != rest)
    {
        mBuffer.reset();
        mSize = 0;
        return Fail("cannot read the file");
    }
    return CheckFormat();
}

// Copies the data, so the caller may release it as soon as this returns. The name serves only for
// messages, and no folder is set.
bool FbxImporter::InitializeFromMemory(const void* data, size_t size, const char* nameForMessages)
{
    mInitialized = false;
    mStatus.Clear();
    mPath = nameForMessages ? nameForMessages : "";
    mFolder.clear();
    mBuffer = std::make_unique<Platform::LargeBuffer>(size + 1);
    mSize = size;
    // Skipped for an empty input, where `data` may be null: memcpy does not allow a null pointer
    // even for zero bytes.
    if (size > 0)
        std::memcpy(Bytes(), data, size);
    return CheckFormat();
}

// The last step of both ways to initialize, and the only place that sets mInitialized. On failure
// the buffer is released, so no bytes remain that Import could take for a file.
bool FbxImporter::CheckFormat()
{
    std::string_view bytes(Bytes(), mSize);
    mBinary = Parse::LooksBinary(bytes);
    if (!mBinary && !Parse::LooksAscii(bytes))
    {
        mBuffer.reset();
        mSize = 0;
        return Fail("not an FBX file");
    }
    mInitialized = true;
    return true;
}

bool FbxImporter::Import(FbxScene* scene, bool)
{
    if (!scene)
        return Fail("no scene to import into");
    // The scene is emptied before anything else is checked, so even a failed import leaves none of
    // its former contents.
    scene->Reset();
    if (!mInitialized)
        return Fail("the importer was not initialized with a readable FBX file");
    Document doc;
    Parse::Limits limits;
    if (FbxManager* manager = GetFbxManager())
        limits.maxDecodedBytes = manager->GetMaxDecodedBytes();
    std::string error;
    if (!doc.Parse(std::string_view(Bytes(), mSize), limits, error))
    {
        // The version is stored on failure too, so GetFileVersion can report what was read of a
        // file that could not be parsed.
        mVersion = doc.Version();
        return Fail(error);
    }
    mVersion = doc.Version();
    // The values are given by position and must follow the order of SceneBuilder's fields. The
    // builder keeps a reference to `doc`, which in turn views the importer's buffer; neither may
    // change until Build has returned.
    SceneBuilder builder{doc, scene, scene->GetFbxManager(), mFolder, {}, {}, {}, {}};
    if (!builder.Build())
    {
        // Discards the objects made before the fault, so the caller gets a complete scene or an
        // empty one.
        scene->Reset();
        return Fail(builder.error);
    }
    return true;
}

void FbxImporter::GetFileVersion(int& major, int& minor, int& revision) const
{
    // The version is one number with the parts as decimal digits: 7400 gives 7, 4 and 0, and 6100
    // gives 6, 1 and 0. The last digit is not reported.
    major = mVersion / 1000;
    minor = (mVersion / 100) % 10;
    revision = (mVersion / 10) % 10;
}

} // namespace HalvoViewer::Fbx
