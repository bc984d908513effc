/*
 * Each building call adds an object record and links it to its owner through a connection record;
 * the records stay in memory until Binary assembles them into one document and returns its bytes
 * as a string. Objects refer to each other by number alone: a call returns the id of what it made,
 * and later calls take that id as parent, geometry, skin, bone or animated object. So owners are
 * made before what hangs from them, and a stack before its curves, because the curve calls read
 * the current layer from shared state instead of taking it as an argument.
 */
#pragma once

// Small FBX scenes for the importer tests, written as binary files through the test writer: models
// with their properties, camera and light attributes, meshes with materials, skins, blend shapes,
// and animation stacks whose curves run linearly between their keys.

#include "fbx/testing/FbxWriter.h"

#include <array>
#include <cstdint>
#include <map>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

namespace HalvoViewer::Testing
{

// FBX time of one frame at 60 frames a second.
constexpr int64_t kFbxFrameTime = 769769300;

// Ids passed in are not looked up, so a wrong one ends up as a connection to the wrong object or
// to none. One builder describes one scene; make a new one for an unrelated scene, since there is
// no reset.
class FbxFileBuilder
{
public:
    using WNode = Fbx::Testing::WNode;
    using WValue = Fbx::Testing::WValue;
    using Vec3 = std::array<double, 3>;
    using Matrix = std::array<double, 16>;

    static constexpr Matrix kIdentity = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};

    // A Properties70 entry; the numbers of enumerations, flags and integers are written as integers.
    static WNode P(const std::string& name, const std::string& type, const std::vector<double>& numbers)
    {
        // The four leading strings are fixed in place, and the numbers follow them from the fifth
        // value on.
        WNode p{"P", {WValue::Str(name), WValue::Str(type), WValue::Str(""), WValue::Str("A")}, {}};
        // The type name alone decides how numbers are stored. With "enum", 2.0 is written as the
        // integer 2, and a fraction would be cut off; any type not listed here is written as real
        // numbers.
        const bool integer = type == "enum" || type == "bool" || type == "int";
        for (double n : numbers)
            p.values.push_back(integer ? WValue::Int(static_cast<int64_t>(n), 'I') : WValue::Real(n));
        return p;
    }
    static WNode P(const std::string& name, const Vec3& v) { return P(name, "Vector3D", {v[0], v[1], v[2]}); }

    // A model under `parent` (0: the root node); kind is the model's type ("Null", "Mesh", "Camera",
    // "Light", "LimbNode").
    int64_t Model(const std::string& name, const std::string& kind, int64_t parent = 0,
                  const std::vector<WNode>& properties = {})
    {
        // The id comes first because both the record and its connection need it. With parent left
        // at 0 the connection ends at the root node, which has no record of its own here.
        const int64_t id = NextId();
        WNode& model = Object("Model", id, name, "Model", kind);
        AddProperties(model, properties);
        Connect("OO", id, parent);
        return id;
    }

    // A camera or light attribute ("Camera", "Light") of a model.
    int64_t Attribute(int64_t model, const std::string& kind, const std::vector<WNode>& properties = {})
    {
        const int64_t id = NextId();
        // The attribute is named after its kind, for example "CameraShape", and is tied to the
        // model only by the connection below.
        AddProperties(Object("NodeAttribute", id, kind + "Shape", "NodeAttribute", kind), properties);
        Connect("OO", id, model);
        return id;
    }

    // The target is the source and the camera the destination, the reverse of the argument order.
    // The link is made to the camera's property, not to the camera as a child, so the target keeps
    // its own parent.
    void LookAt(int64_t camera, int64_t target) { Connect("OP", target, camera, "LookAtProperty"); }

    // A mesh of triangles on the control points, with one material number per triangle when given.
    int64_t Mesh(int64_t model, const std::vector<Vec3>& points,
                 const std::vector<std::array<int, 3>>& triangles, const std::vector<int>& materials = {})
    {
        const int64_t id = NextId();
        WNode& geometry = Object("Geometry", id, "Geometry", "Geometry", "Mesh");
        std::vector<double> vertices;
        for (const Vec3& p : points)
            vertices.insert(vertices.end(), p.begin(), p.end());
        // The last corner of each polygon is stored as its bitwise complement, which marks where
        // the polygon ends. Triangle {0, 1, 2} becomes 0, 1, -3; the complement also keeps index 0
        // distinguishable, as it turns into -1.
        std::vector<int64_t> polygons;
        for (const auto& t : triangles)
            polygons.insert(polygons.end(), {t[0], t[1], ~int64_t(t[2])});
        geometry.Add("Vertices", {WValue::Doubles(vertices)});
        geometry.Add("PolygonVertexIndex", {WValue::Ints(polygons)});
        // Without material numbers the whole layer is left out. When given, the list needs one
        // entry per triangle, in the order of the triangles, because the mapping is by polygon.
        if (!materials.empty())
        {
            WNode& layer = geometry.Add("LayerElementMaterial", {WValue::Int(0, 'I')});
            layer.Add("MappingInformationType", {WValue::Str("ByPolygon")});
            layer.Add("ReferenceInformationType", {WValue::Str("IndexToDirect")});
            layer.Add("Materials", {WValue::Ints(std::vector<int64_t>(materials.begin(), materials.end()))});
        }
        Connect("OO", id, model);
        return id;
    }

    // Materials are connected to the model, not to the mesh, while the mesh's layer holds plain
    // numbers; the order of these calls therefore matters to what those numbers pick.
    int64_t Material(int64_t model, const std::string& name)
    {
        const int64_t id = NextId();
        Object("Material", id, name, "Material", "").Add("ShadingModel", {WValue::Str("lambert")});
        Connect("OO", id, model);
        return id;
    }

    int64_t Skin(int64_t geometry) { return Deformer(geometry, "Skin", "Deformer"); }

    // points and weights run in parallel: entry i of weights belongs to control point points[i],
    // so both need the same length. Both matrices are written as their 16 numbers in array order,
    // without transposing or inverting.
    int64_t Cluster(int64_t skin, int64_t bone, const std::vector<int>& points,
                    const std::vector<double>& weights, const Matrix& transform, const Matrix& transformLink)
    {
        const int64_t id = NextId();
        WNode& cluster = Object("Deformer", id, "Cluster", "SubDeformer", "Cluster");
        cluster.Add("Indexes", {WValue::Ints(std::vector<int64_t>(points.begin(), points.end()))});
        cluster.Add("Weights", {WValue::Doubles(weights)});
        cluster.Add("Transform", {WValue::Doubles(std::vector<double>(transform.begin(), transform.end()))});
        cluster.Add("TransformLink",
                    {WValue::Doubles(std::vector<double>(transformLink.begin(), transformLink.end()))});
        // The cluster is the child of the skin and the bone is the child of the cluster. The bone
        // keeps its connection to its parent model as well, so it is the source of two
        // connections.
        Connect("OO", id, skin);
        Connect("OO", bone, id);
        return id;
    }

    int64_t BlendShape(int64_t geometry) { return Deformer(geometry, "BlendShape", "Deformer"); }

    // A channel whose one target moves the given control points by the given offsets.
    int64_t Channel(int64_t blendShape, const std::string& name, const std::vector<int>& points,
                    const std::vector<Vec3>& offsets)
    {
        // Two objects are made: the channel under the blend shape, and a shape geometry under the
        // channel. Only the channel's id is returned, as that is the object whose "DeformPercent"
        // is animated.
        const int64_t id = NextId();
        Object("Deformer", id, name, "SubDeformer", "BlendShapeChannel");
        Connect("OO", id, blendShape);
        const int64_t shapeId = NextId();
        WNode& shape = Object("Geometry", shapeId, name + "Shape", "Geometry", "Shape");
        std::vector<double> vertices;
        for (const Vec3& v : offsets)
            vertices.insert(vertices.end(), v.begin(), v.end());
        // Only the moved points are listed, each with three numbers in "Vertices" that are
        // offsets, not positions. Point 2 raised by 1 in y gives Indexes 2 and Vertices 0, 1, 0.
        shape.Add("Indexes", {WValue::Ints(std::vector<int64_t>(points.begin(), points.end()))});
        shape.Add("Vertices", {WValue::Doubles(vertices)});
        Connect("OO", shapeId, id);
        return id;
    }

    // An animation stack with one layer and its take of frames first to last; the curves made
    // after it belong to its layer.
    void Stack(const std::string& name, int64_t firstFrame, int64_t lastFrame)
    {
        const int64_t stack = NextId();
        Object("AnimationStack", stack, name, "AnimStack", "");
        // From here on new curves go to this layer, until the next Stack call replaces it. Finish
        // animating one stack before starting another, as there is no way back to an earlier
        // layer.
        layer_ = NextId();
        Object("AnimationLayer", layer_, "BaseLayer", "AnimLayer", "");
        Connect("OO", layer_, stack);
        WNode take{"Take", {WValue::Str(name)}, {}};
        // Frames are turned into FBX time with 64-bit arithmetic: frames 0 to 60 give 0 and
        // 46186158000, one second. A 32-bit value would already overflow at frame 3.
        take.Add("LocalTime",
                 {WValue::Int(firstFrame * kFbxFrameTime), WValue::Int(lastFrame * kFbxFrameTime)});
        takes_.push_back(std::move(take));
    }

    // Curves "d|X", "d|Y", "d|Z" of a vector property ("Lcl Translation", "Lcl Rotation",
    // "Lcl Scaling"), keyed {frame, value}.
    void Animate(int64_t object, const std::string& property,
                 const std::vector<std::pair<int64_t, Vec3>>& keys)
    {
        static const char* const channels[] = {"d|X", "d|Y", "d|Z"};
        for (size_t axis = 0; axis < 3; ++axis)
        {
            // The keys are split by axis, as a curve holds one number per key. All three curves
            // share one curve node: the first AddCurve call makes it and the other two find it.
            std::vector<std::pair<int64_t, double>> component;
            for (const auto& [frame, value] : keys)
                component.emplace_back(frame, value[axis]);
            AddCurve(object, property, channels[axis], component);
        }
    }

    // The curve "d|<property>" of a number property ("DeformPercent").
    void AnimateNumber(int64_t object, const std::string& property,
                       const std::vector<std::pair<int64_t, double>>& keys)
    {
        AddCurve(object, property, "d|" + property, keys);
    }

    // The builder's records are copied, not moved, so the call leaves the scene as it was; a test
    // can write it again in another version or go on adding to it.
    std::string Binary(int version = 7400) const
    {
        std::vector<WNode> top;
        WNode header{"FBXHeaderExtension", {}, {}};
        header.Add("FBXVersion", {WValue::Int(version, 'I')});
        top.push_back(std::move(header));
        top.push_back(objects_);
        top.push_back(connections_);
        // A scene without a stack gets no "Takes" record at all.
        if (!takes_.empty())
        {
            WNode takes{"Takes", {}, {}};
            takes.Add("Current", {WValue::Str("")});
            takes.children.insert(takes.children.end(), takes_.begin(), takes_.end());
            top.push_back(std::move(takes));
        }
        Fbx::Testing::BinaryOptions options;
        // The same version goes to the header record and to the writer, so that the two agree.
        options.version = version;
        return Fbx::Testing::WriteBinary(top, options);
    }

private:
    // All kinds of objects draw from this one counter, since a connection names its ends by id
    // without saying what kind they are.
    int64_t NextId() { return nextId_++; }

    WNode& Object(const std::string& record, int64_t id, const std::string& name, const std::string& cls,
                  const std::string& kind)
    {
        // The binary format joins name and class with the bytes 0 and 1, so "Hip" of class "Model"
        // is stored as Hip, 0, 1, Model. The explicit length 2 is needed: built from the literal
        // alone, the string would end at the leading zero byte and the separator would be empty.
        return objects_.Add(
            record, {WValue::Int(id), WValue::Str(name + std::string("\0\1", 2) + cls), WValue::Str(kind)});
    }

    static void AddProperties(WNode& object, const std::vector<WNode>& properties)
    {
        if (properties.empty())
            return;
        WNode& holder = object.Add("Properties70");
        holder.children.insert(holder.children.end(), properties.begin(), properties.end());
    }

    // The source is the child or the input, the destination its owner. "OO" links object to
    // object; "OP" links an object to a named property of the destination, and that name is the
    // optional fourth value.
    void Connect(const std::string& kind, int64_t source, int64_t destination,
                 const std::string& property = "")
    {
        WNode& c = connections_.Add("C", {WValue::Str(kind), WValue::Int(source), WValue::Int(destination)});
        if (!property.empty())
            c.values.push_back(WValue::Str(property));
    }

    int64_t Deformer(int64_t geometry, const std::string& kind, const std::string& cls)
    {
        const int64_t id = NextId();
        Object("Deformer", id, kind, cls, kind);
        Connect("OO", id, geometry);
        return id;
    }

    // Needs a Stack call first, because layer_ is 0 until then and names no layer. The links run
    // from curve to curve node, and from the node both to the layer and to the animated property.
    void AddCurve(int64_t object, const std::string& property, const std::string& channel,
                  const std::vector<std::pair<int64_t, double>>& keys)
    {
        // One curve node per animated property of an object in a layer.
        const auto key = std::make_tuple(layer_, object, property);
        // The 0 is a placeholder that is replaced below when the entry is new. With the layer in
        // the key, the same property animated in a second stack gets a node of its own.
        auto [node, made] = curveNodes_.try_emplace(key, 0);
        if (made)
        {
            node->second = NextId();
            Object("AnimationCurveNode", node->second, property, "AnimCurveNode", "");
            Connect("OO", node->second, layer_);
            Connect("OP", node->second, object, property);
        }
        const int64_t id = NextId();
        WNode& curve = Object("AnimationCurve", id, "", "AnimCurve", "");
        std::vector<int64_t> times;
        std::vector<double> values;
        for (const auto& [frame, value] : keys)
        {
            times.push_back(frame * kFbxFrameTime);
            values.push_back(value);
        }
        // The default is the value of the first key passed in, or 0 for a curve without keys.
        curve.Add("Default", {WValue::Real(keys.empty() ? 0.0 : keys.front().second)});
        curve.Add("KeyTime", {WValue::Ints(times, 'l')});
        curve.Add("KeyValueFloat", {WValue::Doubles(values, 'f')});
        // One attribute for every key: linear interpolation.
        curve.Add("KeyAttrFlags", {WValue::Ints({4})});
        curve.Add("KeyAttrDataFloat", {WValue::Doubles({0, 0, 0, 0}, 'f')});
        // The count says how many keys in a row share the attribute entry above, so a curve of
        // three keys writes a single 3 here.
        curve.Add("KeyAttrRefCount", {WValue::Ints({static_cast<int64_t>(keys.size())})});
        Connect("OP", id, node->second, channel);
    }

    WNode objects_{"Objects", {}, {}};
    WNode connections_{"Connections", {}, {}};
    // Kept apart from the objects because Binary puts them under a top-level record of their own.
    std::vector<WNode> takes_;
    // Maps layer, object and property to the id of their curve node.
    std::map<std::tuple<int64_t, int64_t, std::string>, int64_t> curveNodes_;
    int64_t layer_ = 0;
    // Starts above 0, which is reserved for the root node.
    int64_t nextId_ = 1000;
};

} // namespace HalvoViewer::Testing
