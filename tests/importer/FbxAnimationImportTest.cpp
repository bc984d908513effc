/*
 * Checks the import of FBX animation end to end: each scene test builds an FBX file as text or
 * through a builder, writes it to a temporary folder, imports it and inspects the resulting clip,
 * its channels, or the transforms and weights it produces. Two tests skip the files and feed keys
 * straight to the key reduction. Helpers group a clip's channels by object path and put a frame on
 * show before matrices are compared. Clip times run at 200 units a frame throughout, so frame 10
 * is time 2000.
 */
#include "importer/FbxAnimationImport.h"

#include "engine/scene/AnimationClip.h"
#include "engine/scene/AnimationComponent.h"
#include "importer/FbxSceneConverter.h"
#include "tests/importer/FbxFileBuilder.h"
#include "tests/importer/FbxTestSupport.h"

#include <cmath>
#include <glm/gtc/matrix_transform.hpp>
#include <gtest/gtest.h>
#include <map>
#include <string>

#if defined(HALVO_TEST_WITH_ASSIMP)
#include <assimp/Importer.hpp>
#include <assimp/scene.h>
#endif

using namespace HalvoViewer::Engine::Scene;
using namespace HalvoViewer::Testing;
using HalvoViewer::Engine::Core::Cast;
namespace Fbx = HalvoViewer::Fbx;
using HalvoViewer::Importer::FbxSceneConverter;
using HalvoViewer::Importer::FloatKey;
using HalvoViewer::Importer::ReduceFloatKeys;
using HalvoViewer::Importer::ReduceRotationKeys;
using HalvoViewer::Importer::RotationKey;
using Builder = HalvoViewer::Testing::FbxFileBuilder;

namespace
{

constexpr long long kFrame = 769769300; // FBX ticks of one frame at 60 frames a second

// A linear curve from value a at time 0 to value b at frame 59.
std::string LinearCurve(int id, double a, double b)
{
    // std::to_string writes a double with six decimals, so whole end values such as 59 or 100
    // reach the file exactly. The two keys sit at frames 0 and 59, which makes the curve from 0 to
    // 59 advance by one unit a frame.
    return "\tAnimationCurve: " + std::to_string(id) +
           ", \"AnimCurve::\", \"\" {\n\t\tKeyTime: *2 {\n\t\t\ta: 0," + std::to_string(59 * kFrame) +
           "\n\t\t}\n\t\tKeyValueFloat: *2 {\n\t\t\ta: " + std::to_string(a) + "," + std::to_string(b) +
           "\n\t\t}\n\t\tKeyAttrFlags: *1 {\n\t\t\ta: 4\n\t\t}\n\t\tKeyAttrDataFloat: *4 {\n\t\t\ta: "
           "0,0,218434821,0\n\t\t}\n\t\tKeyAttrRefCount: *1 {\n\t\t\ta: 2\n\t\t}\n\t}\n";
}

// The three channels default to 0, and callers connect a curve to just one of them; the other two
// therefore stay at 0 for the whole take. The name is the part that differs between translation
// ("T") and rotation ("R").
std::string CurveNode(int id, const char* name)
{
    return "\tAnimationCurveNode: " + std::to_string(id) + ", \"AnimCurveNode::" + name +
           "\", \"\" {\n\t\tProperties70:  {\n\t\t\tP: \"d|X\", \"Number\", \"\", \"A\",0\n\t\t\tP: \"d|Y\", "
           "\"Number\", \"\", \"A\",0\n\t\t\tP: \"d|Z\", \"Number\", \"\", \"A\",0\n\t\t}\n\t}\n";
}

// Nodes that move, turn, stand still or carry names that no object path can tell apart, and a
// mesh whose blend-shape weight goes from 0 to 100 percent; the take spans the given FBX times.
std::string AnimatedScene(long long start, long long stop)
{
    // Objects and connections grow side by side and are joined only in the return statement,
    // because the file lists them in separate sections. The first connection puts layer 20 into
    // stack 10; curve nodes are later attached to that layer.
    std::string objects;
    std::string connections = "\tC: \"OO\",20,10\n";
    // Parent 0 stands for the scene root. Model 6 is a root child whose name is "a/b", while model
    // 8 is "b" below "a": both would get the path "a/b". The two Twins share a path in the same
    // way.
    const struct
    {
        int id;
        const char* name;
        int parent;
    } models[] = {{1, "Mover", 0}, {2, "Spinner", 0}, {3, "Still", 0}, {4, "Twin", 0},
                  {5, "Twin", 0},  {6, "a/b", 0},     {7, "a", 0},     {8, "b", 7}};
    for (const auto& m : models)
    {
        objects += "\tModel: " + std::to_string(m.id) + ", \"Model::" + m.name + "\", \"Null\" {\n\t}\n";
        connections += "\tC: \"OO\"," + std::to_string(m.id) + "," + std::to_string(m.parent) + "\n";
    }
    // Mover, the second Twin and "a/b" move along X; Spinner turns about Z.
    const struct
    {
        // Refers to an id in the table above, so 5 is the second Twin and not the first.
        int model;
        const char* property;
        const char* channel;
        double from;
        double to;
    } animated[] = {{1, "Lcl Translation", "d|X", 0, 59},
                    {5, "Lcl Translation", "d|X", 0, 3},
                    {6, "Lcl Translation", "d|X", 0, 3},
                    {2, "Lcl Rotation", "d|Z", 0, 90}};
    // Each animated property takes two ids, the curve node and then its curve: 100 and 101, up to
    // 106 and 107. They must not meet the ids 1 to 20 of models, stack and layer or those from 300
    // on, since connections refer to objects by id alone.
    int id = 100;
    for (const auto& a : animated)
    {
        // Index 4 is the first letter after "Lcl ", so "Lcl Translation" gives 'T' and "Lcl
        // Rotation" gives 'R'.
        objects += CurveNode(id, a.property[4] == 'T' ? "T" : "R") + LinearCurve(id + 1, a.from, a.to);
        // Three links make a curve count: the curve node joins the layer, the node drives the
        // named property of the model, and the curve feeds one channel of the node. The last two
        // are property links ("OP") and carry the property's name.
        connections += "\tC: \"OO\"," + std::to_string(id) + ",20\n\tC: \"OP\"," + std::to_string(id) + "," +
                       std::to_string(a.model) + ", \"" + a.property + "\"\n\tC: \"OP\"," +
                       std::to_string(id + 1) + "," + std::to_string(id) + ", \"" + a.channel + "\"\n";
        id += 2;
    }
    // The -3 in the polygon indices marks the last corner of a polygon: FBX stores that corner as
    // its bitwise complement, and ~2 is -3, so the triangle is 0, 1, 2. The shape moves vertex 2
    // by one unit along Z.
    objects +=
        "\tGeometry: 300, \"Geometry::FaceMesh\", \"Mesh\" {\n\t\tVertices: *9 {\n\t\t\ta: "
        "0,0,0,1,0,0,0,1,0\n"
        "\t\t}\n\t\tPolygonVertexIndex: *3 {\n\t\t\ta: 0,1,-3\n\t\t}\n\t}\n"
        "\tModel: 9, \"Model::Face\", \"Mesh\" {\n\t}\n"
        "\tDeformer: 301, \"Deformer::Morph\", \"BlendShape\" {\n\t}\n"
        "\tDeformer: 302, \"SubDeformer::Smile\", \"BlendShapeChannel\" {\n\t\tDeformPercent: 0\n\t}\n"
        "\tGeometry: 303, \"Geometry::SmileShape\", \"Shape\" {\n\t\tIndexes: *1 {\n\t\t\ta: 2\n\t\t}\n"
        "\t\tVertices: *3 {\n\t\t\ta: 0,0,1\n\t\t}\n\t}\n"
        "\tAnimationCurveNode: 304, \"AnimCurveNode::DeformPercent\", \"\" {\n\t\tProperties70:  {\n"
        "\t\t\tP: \"d|DeformPercent\", \"Number\", \"\", \"A\",0\n\t\t}\n\t}\n" +
        LinearCurve(305, 0, 100);
    // The links run from child to parent: mesh 300 hangs on model 9, deformer 301 on the mesh,
    // channel 302 on the deformer and shape 303 on the channel. The weight's curve 305 reaches
    // channel 302 through curve node 304.
    connections +=
        "\tC: \"OO\",9,0\n\tC: \"OO\",300,9\n\tC: \"OO\",301,300\n\tC: \"OO\",302,301\n\tC: \"OO\",303,302\n"
        "\tC: \"OO\",304,20\n\tC: \"OP\",304,302, \"DeformPercent\"\n\tC: \"OP\",305,304, "
        "\"d|DeformPercent\"\n";
    return "; FBX 7.5.0 project file\nObjects:  {\n\tAnimationStack: 10, \"AnimStack::Walk\", \"\" {\n\t}\n"
           "\tAnimationLayer: 20, \"AnimLayer::Base\", \"\" {\n\t}\n" +
           objects + "}\nConnections:  {\n" + connections +
           "}\nTakes:  {\n\tCurrent: \"Walk\"\n\tTake: \"Walk\" {\n" +
           "\t\tLocalTime: " + std::to_string(start) + "," + std::to_string(stop) + "\n\t}\n}\n";
}

// A short form of a clip channel, small enough to write out as an expected list in a test.
struct Channel
{
    // The property path, followed by the selector in brackets when there is one, as in
    // "MeshComponent.BlendShapeChannelWeights[Smile]".
    std::string property;
    // Counts the keys left in the finished curve, so a track that lies on a line has 2 however
    // many frames were sampled.
    size_t keys;
    // Lets the tests compare whole vectors of channels with EXPECT_EQ, which makes order, names
    // and key counts all matter at once.
    bool operator==(const Channel&) const = default;
};

// GoogleTest finds this function by argument-dependent lookup, so it has to stay in the namespace
// of Channel. A failed comparison then prints ".T.x (2 keys)" instead of raw bytes.
void PrintTo(const Channel& channel, std::ostream* out)
{
    *out << channel.property << " (" << channel.keys << " keys)";
}

// Channels keep the clip's order within their object, and the tests rely on that order. Objects
// with equal paths would be merged into one entry, so a track bound to a repeated name would show
// up here as an entry or as extra channels.
std::map<std::string, std::vector<Channel>> ChannelsByObject(const AnimationClip& clip)
{
    std::map<std::string, std::vector<Channel>> channels;
    for (const AnimationChannel& channel : clip.GetChannels())
    {
        // A channel holds either a float curve or a quaternion curve; the generic lambda reads the
        // key count from whichever is present.
        const size_t keys =
            std::visit([](const auto& curve) { return curve->GetKeys().size(); }, channel.curve);
        channels[channel.objectPath].push_back(
            {channel.propertyPath + (channel.selector ? "[" + *channel.selector + "]" : ""), keys});
    }
    return channels;
}

// Shows the root's clip at a frame: every animated object's T, R and S, and so its local and
// world matrix, as the viewer would show them.
void ShowFrame(Scene& scene, int64_t frame)
{
    // The component is looked up on the root, so a caller that builds its scene by hand has to
    // create one there and give it a clip first.
    auto* animation =
        Cast<AnimationComponent>(scene.GetRoot()->GetComponent(AnimationComponent::StaticType()));
    // A failed ASSERT leaves only this function; the calling test goes on and compares the
    // transforms as they were.
    ASSERT_NE(animation, nullptr);
    animation->SetTime(frame * 200);
    animation->SetFrameMode();
    // The update comes before the world matrices, which are built from the local values that the
    // clip has just set. In the other order they would still show the previous frame.
    scene.GetRoot()->Update(nullptr);
    scene.GetRoot()->UpdateWorldMatrix();
}

void ExpectMatrixNear(const glm::mat4& actual, const glm::mat4& expected, float tolerance)
{
    // glm indexes by column first, so the message names column and then row. The tolerance is
    // absolute and applies to rotation and translation elements alike.
    for (int c = 0; c < 4; ++c)
    {
        for (int r = 0; r < 4; ++r)
            EXPECT_NEAR(actual[c][r], expected[c][r], tolerance) << "element " << c << "," << r;
    }
}

} // namespace

TEST(FbxAnimationImportTest, TakeBecomesOneClipOfSampledCurves)
{
    TempFolder folder;
    const FbxImport result = ImportFbx(folder.Write("walk.fbx", AnimatedScene(0, 59 * kFrame)));
    ASSERT_NE(result.scene, nullptr);
    EXPECT_EQ(result.errors, std::vector<std::string>{});
    ASSERT_EQ(result.scene->GetAnimationClipCount(), 1u);
    const AnimationClip& clip = *result.scene->GetAnimationClip(0);
    EXPECT_EQ(clip.GetName(), "Walk");
    EXPECT_EQ(clip.GetStartTime(), 0);
    // The end is the time of the last frame, 59 * 200 = 11800. The length also counts the duration
    // of that frame, 60 * 200 = 12000, so the two differ by one frame time.
    EXPECT_EQ(clip.GetEndTime(), 11800);
    EXPECT_EQ(clip.GetLength(), 12000);
    EXPECT_EQ(clip.GetFrameTime(), 200);

    const auto channels = ChannelsByObject(clip);
    // Still never moves; the second Twin and "a/b" cannot be named by a path that finds them, so
    // their curves are left out rather than bound to the first Twin or to "a/b" the child.
    EXPECT_EQ(channels.count("Still"), 0u);
    // Neither the first nor the second Twin may appear: the first has no curve of its own, and an
    // entry here would mean that it had been given the second one's movement.
    EXPECT_EQ(channels.count("Twin"), 0u);
    EXPECT_EQ(channels.count("a/b"), 0u);
    EXPECT_EQ(channels.count(""), 0u);
    // One warning for the second Twin and one for the node named "a/b". Still gives none, since no
    // curve of it is lost.
    EXPECT_EQ(result.warnings.size(), 2u);

    // Spinner only turns, yet gets its whole track; a component that stays put reduces to two keys.
    ASSERT_EQ(channels.count("Spinner"), 1u);
    // A full track has seven channels rather than nine, because the rotation is one quaternion
    // curve while translation and scale have a curve for each axis. The rotation too reduces to
    // two keys: an even turn from 0 to 90 degrees about one axis lies on the arc between its ends.
    EXPECT_EQ(channels.at("Spinner"),
              (std::vector<Channel>{
                  {".T.x", 2}, {".T.y", 2}, {".T.z", 2}, {".R", 2}, {".S.x", 2}, {".S.y", 2}, {".S.z", 2}}));
    ASSERT_EQ(channels.count("Mover"), 1u);
    // The size is asserted before element 0 is read; a shorter vector would otherwise be indexed
    // out of range.
    ASSERT_EQ(channels.at("Mover").size(), 7u);
    EXPECT_EQ(channels.at("Mover")[0].property, ".T.x");
    ASSERT_EQ(channels.count("Face"), 1u);
    EXPECT_EQ(channels.at("Face"),
              (std::vector<Channel>{{"MeshComponent.BlendShapeChannelWeights[Smile]", 2}}));

    for (const AnimationChannel& channel : clip.GetChannels())
    {
        // Mover advances one unit a frame, so time 20 * 200 = 4000 must give 20. With only the end
        // keys left, this also checks the interpolation between them.
        if (channel.objectPath == "Mover" && channel.propertyPath == ".T.x")
        {
            const auto& curve = *std::get<std::shared_ptr<FloatFCurve>>(channel.curve);
            EXPECT_EQ(curve.GetKeys().front().time, 0);
            EXPECT_EQ(curve.GetKeys().back().time, 11800);
            EXPECT_NEAR(curve.Evaluate(0), 0.0f, 1e-4f);
            EXPECT_NEAR(curve.Evaluate(20 * 200), 20.0f, 1e-3f);
            EXPECT_NEAR(curve.Evaluate(11800), 59.0f, 1e-3f);
        }
        if (channel.objectPath == "Face")
        {
            // The file holds percent and the clip holds weights: 0 to 100 becomes 0 to 1.
            const auto& curve = *std::get<std::shared_ptr<FloatFCurve>>(channel.curve);
            EXPECT_FLOAT_EQ(curve.GetKeys().front().value, 0.0f);
            EXPECT_FLOAT_EQ(curve.GetKeys().back().value, 1.0f);
        }
    }

    // The root's component binds every channel the clip kept.
    auto* animation =
        Cast<AnimationComponent>(result.scene->GetRoot()->GetComponent(AnimationComponent::StaticType()));
    ASSERT_NE(animation, nullptr);
    ASSERT_NE(animation->GetBindings(), nullptr);
    // Equal counts show that the object path and property of each kept channel led to something in
    // the scene; a channel that could not be bound would make the first number smaller.
    EXPECT_EQ(animation->GetBindings()->GetBindings().size(), clip.GetChannels().size());
}

TEST(FbxAnimationImportTest, TakeSpansAreBounded)
{
    // Start and stop are FBX ticks, while the expected values are clip times. Negative starts are
    // moved to frame 0: -30 to 10 leaves frames 0 to 10, so the end is 2000 and the length 11 *
    // 200 = 2200. A take wholly before zero leaves frame 0 alone.
    const struct
    {
        const char* name;
        long long start;
        long long stop;
        int64_t startTime;
        int64_t endTime;
        // Last frame minus first frame plus one, times 200, and never below 0. Frames 20 to 10
        // would give -9 * 200, so 0 is expected; the largest take stops at 36000 frames, whose
        // last one is number 35999.
        int64_t length;
        // Whether the clip is expected to have channels at all; only the take with no frame to
        // sample has none.
        bool channels;
    } cases[] = {
        {"negative start", -30 * kFrame, 10 * kFrame, 0, 2000, 2200, true},
        {"entirely before zero", -90 * kFrame, -30 * kFrame, 0, 0, 200, true},
        // No frame to sample: an empty clip, whose length is not negative.
        {"stop before start", 20 * kFrame, 10 * kFrame, 4000, 2000, 0, false},
        {"one frame", 0, 0, 0, 0, 200, true},
        // Years of frames, up to the largest FBX time: sampled up to a bound, never all of it.
        {"gigantic", 0, 9223372036854775807LL, 0, 35999 * 200LL, 36000 * 200LL, true},
        {"gigantic and negative", -9223372036854775807LL, -1, 0, 0, 200, true},
    };
    TempFolder folder;
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        const FbxImport result = ImportFbx(folder.Write("span.fbx", AnimatedScene(c.start, c.stop)));
        ASSERT_NE(result.scene, nullptr);
        const AnimationClip& clip = *result.scene->GetAnimationClip(0);
        EXPECT_EQ(clip.GetStartTime(), c.startTime);
        EXPECT_EQ(clip.GetEndTime(), c.endTime);
        EXPECT_EQ(clip.GetLength(), c.length);
        // Both sides are plain booleans, so a case fails when channels are missing as well as when
        // they appear unexpectedly.
        EXPECT_EQ(!clip.GetChannels().empty(), c.channels);
    }
}

TEST(FbxAnimationImportTest, KeyReductionDropsOnlyKeysOnTheLine)
{
    // The tolerance is the distance a dropped key may have from the line between its kept
    // neighbours. Between two zeros that line is 0, so with a tolerance of 0.01 a middle value of
    // 0.005 goes and one of 0.02 stays.
    const struct
    {
        const char* name;
        std::vector<FloatKey> keys;
        float tolerance;
        // The first and last frame appear in each list, even for a constant, so that the reduced
        // curve still spans the whole range.
        std::vector<int32_t> keptFrames;
    } cases[] = {
        {"two keys stay", {{0, 1.0f}, {5, 9.0f}}, 0.0f, {0, 5}},
        {"a line", {{0, 0.0f}, {1, 1.0f}, {2, 2.0f}, {3, 3.0f}}, 0.0f, {0, 3}},
        {"a constant", {{0, 4.0f}, {1, 4.0f}, {2, 4.0f}}, 0.0f, {0, 2}},
        {"a corner", {{0, 0.0f}, {1, 1.0f}, {2, 2.0f}, {3, 1.0f}, {4, 0.0f}}, 0.0f, {0, 2, 4}},
        {"within tolerance", {{0, 0.0f}, {1, 0.005f}, {2, 0.0f}}, 0.01f, {0, 2}},
        {"beyond tolerance", {{0, 0.0f}, {1, 0.02f}, {2, 0.0f}}, 0.01f, {0, 1, 2}},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        std::vector<int32_t> kept;
        // Only the frames are collected, which is enough to tell which keys survived.
        for (const FloatKey& key : ReduceFloatKeys(c.keys, c.tolerance))
            kept.push_back(key.frame);
        EXPECT_EQ(kept, c.keptFrames);
    }

    // A steady turn about Z: the arc between the ends reproduces every key between them.
    std::vector<RotationKey> turn;
    for (int f = 0; f <= 10; ++f)
    {
        // A quaternion carries half the angle of its turn: frame 10 is 90 degrees, stored as the
        // sine and cosine of 45. The keys are 9 degrees apart, and this even pace is what allows
        // the nine inner ones to go.
        const float half = glm::radians(9.0f * f) / 2.0f;
        turn.push_back({f, {0.0f, 0.0f, std::sin(half), std::cos(half)}});
    }
    EXPECT_EQ(ReduceRotationKeys(turn, 1e-6f).size(), 2u);
    // Frame 5 now turns by 0.6 radians about Y instead of 45 degrees about Z, so no arc between Z
    // turns can pass through it.
    turn[5].value = {0.0f, std::sin(0.3f), 0.0f, std::cos(0.3f)};
    // A key off the arc keeps itself and the keys on either side of it.
    std::vector<int32_t> kept;
    for (const RotationKey& key : ReduceRotationKeys(turn, 1e-6f))
        kept.push_back(key.frame);
    // Frames 0 to 4 and 6 to 10 are still even turns and shrink to their ends. Without keys at 4
    // and 6, the arcs towards frame 5 would pull frames 1 to 3 and 7 to 9 away from their samples.
    EXPECT_EQ(kept, (std::vector<int32_t>{0, 4, 5, 6, 10}));
}

// Cameras and lights are turned in every sample as in their static pose: a camera without target
// by -90 degrees about Y (which undoes this one's post-rotation of (0, -90, 0)), a light by -90
// degrees about X.
TEST(FbxAnimationImportTest, CameraAndLightSamplesCarryTheirTurns)
{
    // RotationActive has to be set for the post-rotation to take part in the camera's transform.
    // The lamp has no such properties, so its turn shows up on its own.
    std::string objects = "\tAnimationStack: 10, \"AnimStack::Take\", \"\" {\n\t}\n"
                          "\tAnimationLayer: 20, \"AnimLayer::Base\", \"\" {\n\t}\n"
                          "\tModel: 1, \"Model::Cam\", \"Camera\" {\n\t\tProperties70:  {\n"
                          "\t\t\tP: \"RotationActive\", \"bool\", \"\", \"\",1\n"
                          "\t\t\tP: \"PostRotation\", \"Vector3D\", \"Vector\", \"\",0,-90,0\n\t\t}\n\t}\n"
                          "\tNodeAttribute: 2, \"NodeAttribute::CamShape\", \"Camera\" {\n\t}\n"
                          "\tModel: 3, \"Model::Lamp\", \"Light\" {\n\t}\n"
                          "\tNodeAttribute: 4, \"NodeAttribute::LampShape\", \"Light\" {\n\t}\n";
    std::string connections =
        "\tC: \"OO\",20,10\n\tC: \"OO\",1,0\n\tC: \"OO\",2,1\n\tC: \"OO\",3,0\n\tC: \"OO\",4,3\n";
    int id = 100;
    // Only the translation is animated. The rotation track examined below exists because a node
    // that moves gets its whole track, rotation included.
    for (int model : {1, 3})
    {
        objects += CurveNode(id, "T") + LinearCurve(id + 1, 0, 3);
        connections += "\tC: \"OO\"," + std::to_string(id) + ",20\n\tC: \"OP\"," + std::to_string(id) + "," +
                       std::to_string(model) + ", \"Lcl Translation\"\n\tC: \"OP\"," +
                       std::to_string(id + 1) + "," + std::to_string(id) + ", \"d|X\"\n";
        id += 2;
    }
    const std::string text = "; FBX 7.5.0 project file\nObjects:  {\n" + objects + "}\nConnections:  {\n" +
                             connections + "}\nTakes:  {\n\tTake: \"Take\" {\n\t\tLocalTime: 0," +
                             std::to_string(59 * kFrame) + "\n\t}\n}\n";
    TempFolder folder;
    const FbxImport result = ImportFbx(folder.Write("turns.fbx", text));
    ASSERT_NE(result.scene, nullptr);
    // Sine and cosine of 45 degrees. The lamp's -90 degrees about X is therefore (-half, 0, 0,
    // half) in the order x, y, z, w, while the camera ends at the identity because its two turns
    // cancel.
    const float half = std::sqrt(0.5f);
    const struct
    {
        const char* object;
        HalvoViewer::Engine::Core::Quaternion rotation;
    } cases[] = {{"Cam", {0.0f, 0.0f, 0.0f, 1.0f}}, {"Lamp", {-half, 0.0f, 0.0f, half}}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.object);
        // Without this flag the case would pass when no rotation channel exists at all, since the
        // loop would then check nothing.
        bool found = false;
        for (const AnimationChannel& channel : result.scene->GetAnimationClip(0)->GetChannels())
        {
            if (channel.objectPath != c.object || channel.propertyPath != ".R")
                continue;
            found = true;
            for (const auto& key : std::get<std::shared_ptr<QuaternionFCurve>>(channel.curve)->GetKeys())
            {
                // The same orientation, whichever sign the quaternion carries.
                const float dot = key.value.x * c.rotation.x + key.value.y * c.rotation.y +
                                  key.value.z * c.rotation.z + key.value.w * c.rotation.w;
                // For unit quaternions the dot product is 1 or -1 exactly when both describe the
                // same orientation, as q and -q are the same turn.
                EXPECT_NEAR(std::abs(dot), 1.0f, 1e-5f);
            }
        }
        EXPECT_TRUE(found);
    }
}

// A camera's frame 0 shows it as its still pose does, whatever its post-rotation: both turn a
// camera when it has no look-at target, a light always.
TEST(FbxAnimationImportTest, FrameZeroOfCamerasAndLightsIsTheirStillPose)
{
    // The cases cross the camera's turn with post-rotations that cancel it, are absent or are
    // arbitrary, and add a camera with a target, which gets no turn, and a light.
    const struct
    {
        const char* name;
        const char* kind;
        Builder::Vec3 postRotation;
        bool target;
    } cases[] = {
        {"CamTurnedBack", "Camera", {0, -90, 0}, false}, {"CamPlain", "Camera", {0, 0, 0}, false},
        {"CamOddPost", "Camera", {10, 20, 30}, false},   {"CamAimed", "Camera", {0, -90, 0}, true},
        {"LampOddPost", "Light", {5, 0, 0}, false},
    };
    Builder file;
    file.Stack("Take", 0, 30);
    const int64_t target = file.Model("Target", "Null", 0, {Builder::P("Lcl Translation", {0, 0, -10})});
    // Shifts position and angle from case to case, so that no two objects share a pose: the first
    // starts at x = 1 with 45 degrees about Y, the second at x = 2 with 46. Mixing up two objects
    // would then be noticed.
    double offset = 0.0;
    for (const auto& c : cases)
    {
        const Builder::Vec3 translation{1.0 + offset, 2.0, 3.0};
        const Builder::Vec3 rotation{30.0, 45.0 + offset, 60.0};
        const int64_t model =
            file.Model(c.name, c.kind, 0,
                       {Builder::P("RotationActive", "bool", {1}), Builder::P("PostRotation", c.postRotation),
                        Builder::P("Lcl Translation", translation), Builder::P("Lcl Rotation", rotation)});
        file.Attribute(model, c.kind);
        if (c.target)
            file.LookAt(model, target);
        // Moves away from its still pose after frame 0, turning as it goes.
        file.Animate(model, "Lcl Translation",
                     {{0, translation}, {30, {translation[0] + 5.0, translation[1], translation[2]}}});
        file.Animate(model, "Lcl Rotation",
                     {{0, rotation}, {30, {rotation[0], rotation[1] + 40.0, rotation[2]}}});
        offset += 1.0;
    }
    TempFolder folder;
    const FbxImport result = ImportFbx(folder.Write("frame0.fbx", file.Binary()));
    ASSERT_NE(result.scene, nullptr);
    // The still poses have to be copied before ShowFrame, which overwrites the local transforms
    // with the clip's values. Read afterwards, they would be compared with themselves.
    std::map<std::string, glm::mat4> still;
    for (const auto& c : cases)
        still[c.name] = result.scene->GetRoot()->FindChild(c.name)->GetLocalMatrix();
    ShowFrame(*result.scene, 0);
    const auto channels = ChannelsByObject(*result.scene->GetAnimationClip(0));
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        // An object without channels would keep its still pose and match without having been
        // animated, so the presence of a track is checked first.
        ASSERT_EQ(channels.count(c.name), 1u);
        ExpectMatrixNear(result.scene->GetRoot()->FindChild(c.name)->GetLocalMatrix(), still[c.name], 1e-4f);
    }
}

// Every object's world is its node's world in the file, followed by the object's own turn when it
// is a camera or light: in the still pose and in every frame, also below a turned camera or light.
TEST(FbxAnimationImportTest, ObjectsBelowCamerasAndLightsKeepTheirWorldFromTheFile)
{
    Builder file;
    file.Stack("Take", 0, 20);
    // Creates a node with its pose and returns its id for use as a parent. Cameras and lights also
    // get the attribute of their kind; a plain node needs none.
    auto model = [&](const char* name, const char* kind, int64_t parent, const Builder::Vec3& t,
                     const Builder::Vec3& r)
    {
        const int64_t id =
            file.Model(name, kind, parent, {Builder::P("Lcl Translation", t), Builder::P("Lcl Rotation", r)});
        // The conversion to std::string compares the text; comparing two const char pointers would
        // compare addresses.
        if (std::string(kind) != "Null")
            file.Attribute(id, kind);
        return id;
    };
    // The tree puts plain nodes, a second camera and a light below the turned camera, so a turn
    // that leaked from a parent to its children would show at several depths.
    const int64_t cam = model("Cam", "Camera", 0, {1, 2, 3}, {10, 20, 30});
    const int64_t camChild = model("CamChild", "Null", cam, {0, 1, -4}, {0, 30, 0});
    model("CamGrandChild", "Null", camChild, {0, 0, 2}, {5, 0, 0});
    const int64_t camUnderCam = model("CamUnderCam", "Camera", cam, {2, 0, 0}, {0, 0, 15});
    model("UnderCamUnderCam", "Null", camUnderCam, {0, 3, 0}, {0, 0, 0});
    const int64_t lamp = model("Lamp", "Light", 0, {-2, 5, 0}, {45, 0, 0});
    model("LampChild", "Null", lamp, {1, 0, 0}, {0, 0, 20});
    model("LampUnderCam", "Light", cam, {0, -1, 1}, {0, 60, 0});
    const int64_t aimed = model("Aimed", "Camera", 0, {0, 0, 9}, {0, 10, 0});
    model("AimedChild", "Null", aimed, {1, 1, 1}, {0, 0, 0});
    file.LookAt(aimed, file.Model("Target", "Null", 0, {Builder::P("Lcl Translation", {0, 0, -10})}));
    // Only four nodes have curves, each with a still or moving parent. The others must follow
    // through their ancestors alone, for instance CamGrandChild through CamChild and Cam.
    file.Animate(cam, "Lcl Translation", {{0, {1, 2, 3}}, {20, {6, 2, -3}}});
    file.Animate(cam, "Lcl Rotation", {{0, {10, 20, 30}}, {20, {10, 80, 30}}});
    file.Animate(camChild, "Lcl Rotation", {{0, {0, 30, 0}}, {20, {40, 30, 0}}});
    file.Animate(lamp, "Lcl Rotation", {{0, {45, 0, 0}}, {20, {45, 0, 90}}});
    file.Animate(camUnderCam, "Lcl Translation", {{0, {2, 0, 0}}, {20, {2, 4, 0}}});

    TempFolder folder;
    // The converter is used directly because the FBX scene is needed later as the reference to
    // evaluate; it has to stay alive until the last comparison.
    FbxSceneConverter converter;
    ASSERT_TRUE(converter.Import(folder.Write("below.fbx", file.Binary())));
    Scene& scene = *converter.GetScene();
    ASSERT_TRUE(HalvoViewer::Importer::ImportFbxAnimation(converter.GetFbxScene(), &scene));
    // The clip exists only once ImportFbxAnimation has run, and ShowFrame later looks for exactly
    // this component on the root.
    scene.GetRoot()->CreateComponent<AnimationComponent>()->SetClip(scene.GetAnimationClip(0));

    const glm::mat4 cameraTurn = glm::rotate(glm::mat4(1.0f), glm::radians(-90.0f), {0, 1, 0});
    const glm::mat4 lightTurn = glm::rotate(glm::mat4(1.0f), glm::radians(-90.0f), {1, 0, 0});
    const struct
    {
        const char* path;
        // Applied after the node's own world. Identity for a plain node below a camera means that
        // the parent's turn must have been taken out again for the child; identity for Aimed means
        // that a camera with a target is not turned.
        glm::mat4 turn;
    } objects[] = {
        {"Cam", cameraTurn},
        {"Cam/CamChild", glm::mat4(1.0f)},
        {"Cam/CamChild/CamGrandChild", glm::mat4(1.0f)},
        {"Cam/CamUnderCam", cameraTurn},
        {"Cam/CamUnderCam/UnderCamUnderCam", glm::mat4(1.0f)},
        {"Cam/LampUnderCam", lightTurn},
        {"Lamp", lightTurn},
        {"Lamp/LampChild", glm::mat4(1.0f)},
        {"Aimed", glm::mat4(1.0f)},
        {"Aimed/AimedChild", glm::mat4(1.0f)},
    };
    // Compares the scene as it stands with the FBX nodes at the given time. The scene is not
    // updated here, so the caller has to bring the world matrices to the same time first.
    auto expectWorlds = [&](Fbx::FbxTime time)
    {
        for (const auto& o : objects)
        {
            SCOPED_TRACE(o.path);
            SceneObject* object = scene.GetRoot()->FindChild(o.path);
            ASSERT_NE(object, nullptr);
            // Nodes are matched by name and the first match wins, which works because the names in
            // this file are unique.
            Fbx::FbxNode* node = nullptr;
            for (int n = 0; n < converter.GetFbxScene()->GetNodeCount() && node == nullptr; ++n)
            {
                if (object->GetName() == converter.GetFbxScene()->GetNode(n)->GetName())
                    node = converter.GetFbxScene()->GetNode(n);
            }
            ASSERT_NE(node, nullptr);
            const glm::mat4 world = HalvoViewer::Importer::ToGlmMatrix(
                node->EvaluateGlobalTransform(time, Fbx::FbxNode::eSourcePivot, false, false));
            // Multiplied on the right, the turn acts in the object's own space and leaves its
            // position alone.
            ExpectMatrixNear(object->GetWorldMatrix(), world * o.turn, 1e-4f);
        }
    };
    {
        SCOPED_TRACE("still pose");
        scene.GetRoot()->UpdateWorldMatrix();
        // The infinite time asks for the nodes' default values rather than a point on the curves,
        // which is the still pose.
        expectWorlds(Fbx::FBXSDK_TIME_INFINITE);
    }
#if defined(HALVO_TEST_WITH_ASSIMP)
    {
        // The same worlds from an independent reader of the file.
        SCOPED_TRACE("assimp");
        // This block has to run before any frame is shown, since it compares with the still pose.
        // The importer owns the scene it returns, so it must outlive the uses of that pointer.
        Assimp::Importer assimp;
        const aiScene* read = assimp.ReadFile((folder.Path() / "below.fbx").string(), 0);
        ASSERT_NE(read, nullptr) << assimp.GetErrorString();
        for (const auto& o : objects)
        {
            SCOPED_TRACE(o.path);
            const SceneObject* object = scene.GetRoot()->FindChild(o.path);
            const aiNode* node = read->mRootNode->FindNode(object->GetName().c_str());
            ASSERT_NE(node, nullptr);
            // The node's transform is relative to its parent, so the ancestors' matrices are
            // multiplied on from the left up to the root.
            aiMatrix4x4 world = node->mTransformation;
            for (const aiNode* parent = node->mParent; parent != nullptr; parent = parent->mParent)
                world = parent->mTransformation * world;
            glm::mat4 expected;
            for (int c = 0; c < 4; ++c)
            {
                // Assimp indexes its matrix by row first and glm by column first, hence the
                // swapped indices; a plain copy would give the transpose.
                for (int r = 0; r < 4; ++r)
                    expected[c][r] = world[r][c];
            }
            ExpectMatrixNear(object->GetWorldMatrix(), expected * o.turn, 1e-4f);
        }
    }
#endif
    // Frames 0 and 20 lie on keys, while 7 falls between them and so tests the interpolated values
    // as well.
    for (int64_t frame : {0, 7, 20})
    {
        SCOPED_TRACE(frame);
        ShowFrame(scene, frame);
        Fbx::FbxTime time;
        // The frame rate has to match that of the clip, where a frame is 200 units; at another
        // rate the two sides would be read at different moments.
        time.SetFrame(frame, Fbx::FbxTime::eFrames60);
        expectWorlds(time);
    }
}

// Weights are bound by channel name. A channel whose name an earlier channel of the mesh already
// has cannot be told apart from it: its curve is left out with a warning, as the curves of nodes
// without a unique path are, instead of moving the earlier channel.
TEST(FbxAnimationImportTest, BlendShapeChannelsOfARepeatedNameAnimateOnlyTheFirst)
{
    Builder file;
    file.Stack("Take", 0, 10);
    const int64_t face = file.Model("Face", "Mesh");
    const int64_t blendShape =
        file.BlendShape(file.Mesh(face, {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, {{0, 1, 2}}));
    // The second Frown shows that the name alone decides: the first Frown has no curve, yet it
    // still owns the name, so the second one's curve is left out and both stay at 0.
    const struct
    {
        const char* name;
        double last; // percent at the last frame; 0: no curve
        float weight;
    } channels[] = {
        {"Smile", 50, 0.5f}, {"Smile", 100, 0.0f}, {"Frown", 0, 0.0f},
        {"Frown", 30, 0.0f}, {"Blink", 80, 0.8f},
    };
    for (const auto& c : channels)
    {
        const int64_t channel = file.Channel(blendShape, c.name, {2}, {{0, 0, 1}});
        // A channel without a curve still takes its place in the mesh, so the indices of this
        // table match those of the component's weights further down.
        if (c.last != 0)
            file.AnimateNumber(channel, "DeformPercent", {{0, 0}, {10, c.last}});
    }
    TempFolder folder;
    const FbxImport result = ImportFbx(folder.Write("names.fbx", file.Binary()));
    ASSERT_NE(result.scene, nullptr);
    EXPECT_EQ(result.errors, std::vector<std::string>{});
    EXPECT_EQ(ChannelsByObject(*result.scene->GetAnimationClip(0)).at("Face"),
              (std::vector<Channel>{{"MeshComponent.BlendShapeChannelWeights[Smile]", 2},
                                    {"MeshComponent.BlendShapeChannelWeights[Blink]", 2}}));
    // The texts are compared in full and in channel order. The first Frown gives no warning
    // because it has no curve to lose.
    EXPECT_EQ(result.warnings, (std::vector<std::string>{
                                   "Importer::ImportFbxAnimation(): No unique name for blend-shape channel "
                                   "[Smile] of node [Face], its curve is left out",
                                   "Importer::ImportFbxAnimation(): No unique name for blend-shape channel "
                                   "[Frown] of node [Face], its curve is left out"}));

    // Frame 10 is the last one, where each kept curve reaches its final percent: 50 becomes a
    // weight of 0.5 and 80 becomes 0.8. The second Smile must stay at 0 although the file takes it
    // to 100.
    ShowFrame(*result.scene, 10);
    auto* component = Cast<MeshComponent>(
        result.scene->GetRoot()->FindChild("Face")->GetComponent(MeshComponent::StaticType()));
    ASSERT_NE(component, nullptr);
    ASSERT_EQ(component->GetBlendShapeWeightCount(), std::size(channels));
    for (uint64_t c = 0; c < std::size(channels); ++c)
        EXPECT_NEAR(component->GetBlendShapeWeight(c), channels[c].weight, 1e-6f) << c;
}

// Long takes: a run of equal values costs no keys however long it is, and the curve through the
// kept keys still gives every sampled value within the tolerance.
TEST(FbxAnimationImportTest, LongStillRunsReduceToTheKeysAroundTheirMoves)
{
    constexpr int32_t kLast = 20000;
    const struct
    {
        const char* name;
        // A plain function pointer; the lambdas in the table can be stored in it because they
        // capture nothing.
        float (*value)(int32_t frame);
        float tolerance;
        // A step needs a key on both sides: 10000 still has 0 and 10001 has 1, and without either
        // the jump would turn into a slope. A ramp needs only its ends, as with 5000 and 5030,
        // where 30 steps of 0.02 lead from 1 to 0.4.
        std::vector<int32_t> keptFrames;
    } floats[] = {
        {"never moves", [](int32_t) { return 0.5f; }, 0.0f, {0, kLast}},
        {"still, then a ramp to the end",
         [](int32_t f) { return f < 19700 ? 2.0f : 2.0f + 0.1f * (f - 19700); },
         0.01f,
         {0, 19700, kLast}},
        {"still, a step, still",
         [](int32_t f) { return f <= 10000 ? 0.0f : 1.0f; },
         0.0f,
         {0, 10000, 10001, kLast}},
        {"still, a ramp, still",
         [](int32_t f) { return f < 5000   ? 1.0f
                                : f < 5030 ? 1.0f - 0.02f * (f - 5000)
                                           : 0.4f; },
         0.01f,
         {0, 5000, 5030, kLast}},
    };
    for (const auto& c : floats)
    {
        SCOPED_TRACE(c.name);
        std::vector<FloatKey> keys;
        for (int32_t f = 0; f <= kLast; ++f)
            keys.push_back({f, c.value(f)});
        const std::vector<FloatKey> reduced = ReduceFloatKeys(keys, c.tolerance);
        std::vector<int32_t> kept;
        // Rebuilt from the kept keys alone, so that evaluating it shows what the reduction really
        // costs at each sampled frame.
        FloatFCurve curve;
        for (const FloatKey& key : reduced)
        {
            kept.push_back(key.frame);
            curve.AddKey({key.frame * 200, key.value});
        }
        EXPECT_EQ(kept, c.keptFrames);
        // The small addition covers float rounding in the interpolation, which matters for the
        // cases with a tolerance of 0. ASSERT stops at the first bad frame instead of reporting up
        // to 20001 of them.
        for (const FloatKey& key : keys)
            ASSERT_NEAR(curve.Evaluate(key.frame * 200), key.value, c.tolerance + 1e-5f) << key.frame;
    }

    // A rotation that holds still, then turns about Z at an even pace up to the last frame.
    const float tolerance = static_cast<float>(1.0 - static_cast<double>(std::cos(0.1f * 0.017453292f)));
    std::vector<RotationKey> turn;
    for (int32_t f = 0; f <= kLast; ++f)
    {
        // Half a degree a frame from 19800 on, so the last frame has turned by 100 degrees. The
        // value is halved once more for the quaternion.
        const float half = f < 19800 ? 0.0f : glm::radians(0.5f * static_cast<float>(f - 19800)) / 2.0f;
        turn.push_back({f, {0.0f, 0.0f, std::sin(half), std::cos(half)}});
    }
    QuaternionFCurve curve;
    std::vector<int32_t> kept;
    for (const RotationKey& key : ReduceRotationKeys(turn, tolerance))
    {
        kept.push_back(key.frame);
        curve.AddKey({key.frame * 200, key.value});
    }
    EXPECT_EQ(kept, (std::vector<int32_t>{0, 19800, kLast}));
    for (const RotationKey& key : turn)
    {
        const auto q = curve.Evaluate(key.frame * 200);
        const float dot = q.x * key.value.x + q.y * key.value.y + q.z * key.value.z + q.w * key.value.w;
        // The dot product is the cosine of half the angle between the two turns, so a tolerance of
        // 1 - cos(0.1 degrees) admits turns up to 0.2 degrees apart. The sign counts here: a curve
        // that flipped to -q would give -1 and fail.
        ASSERT_LE(std::abs(dot - 1.0f), tolerance) << key.frame;
    }
}

// Euler angles of one orientation on both sides of +-180 degrees are unwrapped before a track is
// found constant: a node that only crosses the seam (or rests across it) has no curves, while a
// turn beyond the tolerance keeps its curves.
TEST(FbxAnimationImportTest, RotationsAcrossTheSeamAreNoSpin)
{
    // Seen as plain numbers, 179.95 and -179.99 are almost 360 degrees apart, but the second is
    // also 180.01, only 0.06 away. In BeyondTolerance, -179.8 is 180.2, which is 0.25 away and has
    // to count as movement.
    const struct
    {
        const char* name;
        double rest;                // about Z, at frame -1
        std::vector<double> frames; // about Z, frames 0, 1, ...
        bool animated;
    } cases[] = {
        {"Across", 179.95, {-179.99, -179.99}, false},
        {"ThereAndBack", 179.95, {-179.99, 179.95}, false},
        {"FromTheOtherSide", -179.99, {179.95, 179.95}, false},
        {"BeyondTolerance", 179.95, {-179.8, -179.8}, true},
        {"Turning", 179.95, {179.95, 185.0, 190.0}, true},
    };
    Builder file;
    file.Stack("Take", 0, 4);
    for (const auto& c : cases)
    {
        const int64_t model = file.Model(c.name, "Null", 0, {Builder::P("Lcl Rotation", {0, 0, c.rest})});
        // The rest angle is also keyed at frame -1, before the take begins. The curve thus passes
        // from it to the first sampled angle outside the span, and the samples themselves start at
        // frame 0.
        std::vector<std::pair<int64_t, Builder::Vec3>> keys{{-1, {0, 0, c.rest}}};
        for (size_t f = 0; f < c.frames.size(); ++f)
            keys.push_back({static_cast<int64_t>(f), {0, 0, c.frames[f]}});
        file.Animate(model, "Lcl Rotation", keys);
    }
    TempFolder folder;
    const FbxImport result = ImportFbx(folder.Write("seam.fbx", file.Binary()));
    ASSERT_NE(result.scene, nullptr);
    const AnimationClip& clip = *result.scene->GetAnimationClip(0);
    const auto channels = ChannelsByObject(clip);
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(channels.count(c.name), c.animated ? 1u : 0u);
    }

    // The turn's curve takes the short way through 180 degrees, in quarters of a frame.
    for (const AnimationChannel& channel : clip.GetChannels())
    {
        if (channel.objectPath != "Turning" || channel.propertyPath != ".R")
            continue;
        const auto& curve = *std::get<std::shared_ptr<QuaternionFCurve>>(channel.curve);
        // Sixteen quarters cover frames 0 to 4, each 50 units long, so the curve is also tested
        // between the sampled frames.
        for (int64_t quarter = 0; quarter <= 16; ++quarter)
        {
            // The last key of this node is at frame 2 while the take runs to 4, so the angle holds
            // from there on.
            const float frame = std::min(quarter / 4.0f, 2.0f);
            // Two straight pieces: 5.05 degrees from 179.95 to 185, then 5 degrees to 190. The
            // angles grow past 180 without a jump, which is what the unwrapped curve must follow.
            const float degrees = frame <= 1.0f ? 179.95f + 5.05f * frame : 185.0f + 5.0f * (frame - 1.0f);
            const float half = glm::radians(degrees) / 2.0f;
            const auto q = curve.Evaluate(quarter * 50);
            // Both turns are about Z, so x and y are 0 and the dot product needs only z and w.
            EXPECT_NEAR(std::abs(q.z * std::sin(half) + q.w * std::cos(half)), 1.0f, 1e-6f) << quarter;
        }
    }
}

// Only the first animation stack becomes the clip, and only a mesh's first blend-shape deformer
// has channels, in the mesh and in the clip.
TEST(FbxAnimationImportTest, OnlyTheFirstStackAndTheFirstBlendShapeDeformerCount)
{
    Builder file;
    const int64_t first = file.Model("MovedByFirst", "Null");
    const int64_t second = file.Model("MovedBySecond", "Null");
    const int64_t face = file.Model("Face", "Mesh");
    const int64_t geometry = file.Mesh(face, {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, {{0, 1, 2}});
    const int64_t smile = file.Channel(file.BlendShape(geometry), "Smile", {2}, {{0, 0, 1}});
    // A second deformer on the same geometry. Its channel gets a curve below, so its absence from
    // the clip comes from the choice of deformer and not from a lack of animation.
    const int64_t frown = file.Channel(file.BlendShape(geometry), "Frown", {1}, {{0, 1, 0}});
    // The Animate calls name no stack and belong to the one opened last, so their order relative
    // to Stack decides which take they end up in.
    file.Stack("First", 0, 10);
    file.Animate(first, "Lcl Translation", {{0, {0, 0, 0}}, {10, {10, 0, 0}}});
    file.AnimateNumber(smile, "DeformPercent", {{0, 0}, {10, 100}});
    file.AnimateNumber(frown, "DeformPercent", {{0, 0}, {10, 100}});
    file.Stack("Second", 0, 40);
    // Moves the same node along another axis, so that a mix of the two stacks would show as a y
    // other than 0.
    file.Animate(first, "Lcl Translation", {{0, {0, 0, 0}}, {40, {0, 99, 0}}});
    file.Animate(second, "Lcl Translation", {{0, {0, 0, 0}}, {40, {0, 0, 5}}});
    file.AnimateNumber(smile, "DeformPercent", {{0, 100}, {40, 0}});

    TempFolder folder;
    const FbxImport result = ImportFbx(folder.Write("firsts.fbx", file.Binary()));
    ASSERT_NE(result.scene, nullptr);
    EXPECT_EQ(result.errors, std::vector<std::string>{});
    const Mesh* mesh = MeshOf(result.scene->GetRoot()->FindChild("Face"));
    ASSERT_NE(mesh, nullptr);
    ASSERT_EQ(mesh->GetBlendShapeChannelCount(), 1u);
    EXPECT_STREQ(mesh->GetBlendShapeChannelName(0), "Smile");

    const AnimationClip& clip = *result.scene->GetAnimationClip(0);
    EXPECT_EQ(clip.GetName(), "First");
    // 10 * 200; the second stack would have given 8000.
    EXPECT_EQ(clip.GetEndTime(), 2000);
    const auto channels = ChannelsByObject(clip);
    EXPECT_EQ(channels.count("MovedBySecond"), 0u);
    ASSERT_EQ(channels.count("Face"), 1u);
    EXPECT_EQ(channels.at("Face"),
              (std::vector<Channel>{{"MeshComponent.BlendShapeChannelWeights[Smile]", 2}}));

    ShowFrame(*result.scene, 10);
    EXPECT_NEAR(result.scene->GetRoot()->FindChild("MovedByFirst")->GetTranslation().x, 10.0f, 1e-4f);
    EXPECT_NEAR(result.scene->GetRoot()->FindChild("MovedByFirst")->GetTranslation().y, 0.0f, 1e-4f);
    auto* component = Cast<MeshComponent>(
        result.scene->GetRoot()->FindChild("Face")->GetComponent(MeshComponent::StaticType()));
    ASSERT_NE(component, nullptr);
    // The first stack ends at 100 percent. The second one starts there and falls, which would give
    // 0.75 at frame 10.
    EXPECT_NEAR(component->GetBlendShapeWeight(0), 1.0f, 1e-6f);
}

// A long take sampled frame by frame on one thread and side by side on several gives one clip,
// value for value.
TEST(FbxAnimationImportTest, LongTakesSampleAlikeOnOneAndOnSeveralThreads)
{
    constexpr int64_t kLast = 3000;
    Builder file;
    file.Stack("Long", 0, kLast);
    // Uneven keys every 97 frames, so that no stretch of samples looks like another.
    auto wander = [](int seed, double scale)
    {
        // Keys fall on frames 0, 97 and so on up to 2910, the last multiple of 97 within the take;
        // after that the values hold for 90 frames.
        std::vector<std::pair<int64_t, Builder::Vec3>> keys;
        for (int64_t f = 0, k = 0; f <= kLast; f += 97, ++k)
            keys.push_back({f,
                            {scale * std::sin(0.7 * k + seed), scale * std::cos(1.3 * k + seed),
                             scale * std::sin(0.31 * k * k + seed)}});
        return keys;
    };
    const int64_t hips = file.Model("Hips", "Null");
    const int64_t spine = file.Model("Spine", "Null", hips);
    const int64_t head = file.Model("Head", "Null", spine);
    const int64_t cam = file.Model("Cam", "Camera", head);
    file.Attribute(cam, "Camera");
    file.Model("CamChild", "Null", cam, {Builder::P("Lcl Translation", {0, 0, 1})});
    const int64_t lamp = file.Model("Lamp", "Light", hips);
    file.Attribute(lamp, "Light");
    const int64_t face = file.Model("Face", "Mesh", head);
    const int64_t smile =
        file.Channel(file.BlendShape(file.Mesh(face, {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, {{0, 1, 2}})),
                     "Smile", {2}, {{0, 0, 1}});
    // Raised before each use, so that each track gets its own phase and swapped tracks could not
    // pass as equal.
    int seed = 0;
    for (int64_t model : {hips, spine, head, cam, lamp})
    {
        file.Animate(model, "Lcl Translation", wander(++seed, 10.0));
        // With an amplitude of 400 the angles cross 180 degrees again and again, which brings the
        // unwrapping between neighbouring samples into play. That step depends on the order of
        // frames, so it is a good test for sampling side by side.
        file.Animate(model, "Lcl Rotation", wander(++seed, 400.0));
    }
    std::vector<std::pair<int64_t, Builder::Vec3>> scaling = wander(++seed, 0.5);
    // The same factor on all three axes, between 0.5 and 1.5, so the scale never reaches 0 or
    // turns negative.
    for (auto& key : scaling)
        key.second = {1.0 + key.second[0], 1.0 + key.second[0], 1.0 + key.second[0]};
    file.Animate(spine, "Lcl Scaling", scaling);
    std::vector<std::pair<int64_t, double>> weights;
    // Only the x component is used; 50 plus or minus 50 stays within 0 to 100 percent.
    for (const auto& [frame, value] : wander(++seed, 50.0))
        weights.push_back({frame, 50.0 + value[0]});
    file.AnimateNumber(smile, "DeformPercent", weights);

    TempFolder folder;
    const std::filesystem::path path = folder.Write("long.fbx", file.Binary());
    // A fresh converter for each run keeps one import from seeing the results of another. The clip
    // is used after its converter is gone, so the returned pointer has to share ownership of it.
    auto import = [&](HalvoViewer::Importer::FrameSampling sampling)
    {
        FbxSceneConverter converter;
        // EXPECT rather than ASSERT, because an ASSERT returns without a value and would not
        // compile in a lambda that returns the clip.
        EXPECT_TRUE(converter.Import(path));
        HalvoViewer::Importer::ImportFbxAnimation(converter.GetFbxScene(), converter.GetScene().get(),
                                                  sampling);
        return converter.GetScene()->GetAnimationClip(0);
    };
    using HalvoViewer::Importer::FrameSampling;
    const auto one = import(FrameSampling::kOneThread);
    ASSERT_NE(one, nullptr);
    // The animated nodes and the weight have their curves.
    const auto channels = ChannelsByObject(*one);
    // The count is tested first because at() throws for a missing path; a missing object counts as
    // 0 channels and is reported by name instead.
    for (const char* object : {"Hips", "Hips/Spine", "Hips/Spine/Head", "Hips/Spine/Head/Cam", "Hips/Lamp"})
        EXPECT_EQ(channels.count(object) != 0 ? channels.at(object).size() : 0u, 7u) << object;
    EXPECT_EQ(channels.at("Hips/Spine/Head/Face").back().property,
              "MeshComponent.BlendShapeChannelWeights[Smile]");
    for (FrameSampling sampling : {FrameSampling::kSeveralThreads, FrameSampling::kByWork})
    {
        SCOPED_TRACE(static_cast<int>(sampling));
        const auto other = import(sampling);
        ASSERT_NE(other, nullptr);
        ASSERT_EQ(other->GetChannels().size(), one->GetChannels().size());
        // Channels are paired by index, so the threads must not change the order in which they
        // enter the clip either.
        for (size_t c = 0; c < one->GetChannels().size(); ++c)
        {
            const AnimationChannel& a = one->GetChannels()[c];
            const AnimationChannel& b = other->GetChannels()[c];
            SCOPED_TRACE(a.objectPath + a.propertyPath);
            EXPECT_EQ(b.objectPath, a.objectPath);
            EXPECT_EQ(b.propertyPath, a.propertyPath);
            EXPECT_EQ(b.selector, a.selector);
            // Both must hold the same kind of curve before std::get is used on the second one,
            // which would throw on a mismatch.
            ASSERT_EQ(b.curve.index(), a.curve.index());
            if (const auto* floats = std::get_if<std::shared_ptr<FloatFCurve>>(&a.curve))
            {
                const auto& keys = (*floats)->GetKeys();
                const auto& otherKeys = std::get<std::shared_ptr<FloatFCurve>>(b.curve)->GetKeys();
                ASSERT_EQ(otherKeys.size(), keys.size());
                for (size_t k = 0; k < keys.size(); ++k)
                {
                    EXPECT_EQ(otherKeys[k].time, keys[k].time);
                    // Exact equality without a tolerance: each frame has to come out the same
                    // whatever was evaluated before it on the same thread.
                    EXPECT_EQ(otherKeys[k].value, keys[k].value);
                }
            }
            else
            {
                const auto& keys = std::get<std::shared_ptr<QuaternionFCurve>>(a.curve)->GetKeys();
                const auto& otherKeys = std::get<std::shared_ptr<QuaternionFCurve>>(b.curve)->GetKeys();
                ASSERT_EQ(otherKeys.size(), keys.size());
                for (size_t k = 0; k < keys.size(); ++k)
                {
                    EXPECT_EQ(otherKeys[k].time, keys[k].time);
                    // The sign is compared as well, so choosing between q and -q must not depend
                    // on how the frames were divided among threads.
                    EXPECT_EQ(otherKeys[k].value, keys[k].value);
                }
            }
        }
    }
}
