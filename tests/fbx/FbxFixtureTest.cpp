// One feature per fixture, each read as ASCII, as binary with 32-bit headers and as binary with 64-bit
// headers and zlib arrays: all three must give the same answers.

#include "tests/fbx/FbxTestSupport.h"
#include "tests/support/LogCapture.h"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <sstream>

using namespace HalvoViewer::Fbx;
using namespace HalvoViewer::Fbx::Testing;

namespace
{

constexpr long long kSecond = FbxTime::kTicksPerSecond;

void ExpectVec(const FbxVector4& v, double x, double y, double z, double eps = 1e-9)
{
    EXPECT_NEAR(v[0], x, eps);
    EXPECT_NEAR(v[1], y, eps);
    EXPECT_NEAR(v[2], z, eps);
}

void ExpectColumns(const FbxAMatrix& m, const double (&cols)[3][3], double eps = 1e-9)
{
    for (int c = 0; c < 3; ++c)
        for (int r = 0; r < 3; ++r)
            EXPECT_NEAR(m.Get(c, r), cols[c][r], eps) << "column " << c << " row " << r;
}

void Expect3(const FbxDouble3& v, double x, double y, double z)
{
    EXPECT_NEAR(v[0], x, 1e-9);
    EXPECT_NEAR(v[1], y, 1e-9);
    EXPECT_NEAR(v[2], z, 1e-9);
}

// Row-major 3x3 rotations, written independently of the layer's matrices.
struct M3
{
    double m[3][3];
};

M3 Mul(const M3& a, const M3& b)
{
    M3 r{};
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            for (int k = 0; k < 3; ++k)
                r.m[i][j] += a.m[i][k] * b.m[k][j];
    return r;
}

M3 Axis(int axis, double degrees)
{
    double a = degrees * 3.14159265358979323846 / 180.0, c = std::cos(a), s = std::sin(a);
    if (axis == 0)
        return {{{1, 0, 0}, {0, c, -s}, {0, s, c}}};
    if (axis == 1)
        return {{{c, 0, s}, {0, 1, 0}, {-s, 0, c}}};
    return {{{c, -s, 0}, {s, c, 0}, {0, 0, 1}}};
}

template <class Check> void ForEachVariant(const std::string& fixture, Check check)
{
    for (Variant v : kAllVariants)
    {
        SCOPED_TRACE(std::string(fixture) + " as " + VariantName(v));
        auto loaded = LoadFixture(fixture, v);
        ASSERT_TRUE(loaded->imported) << loaded->importer->GetStatus().GetErrorString();
        check(*loaded);
    }
}

} // namespace

TEST(FbxFixtures, PivotsAndOffsets)
{
    ForEachVariant("pivot.fbx",
                   [](LoadedScene& s)
                   {
                       FbxNode* node = s.Node("Pivoted");
                       ASSERT_NE(node, nullptr);
                       EXPECT_EQ(node->GetParent(), s.scene->GetRootNode());
                       // By hand: the origin goes through Sp^-1, S, Sp, Soff, Rp^-1, R, Rp, Roff, T to (12,
                       // 4, 3).
                       FbxAMatrix global = node->EvaluateGlobalTransform();
                       ExpectVec(global.GetT(), 12, 4, 3);
                       ExpectColumns(global, {{0, 2, 0}, {-2, 0, 0}, {0, 0, 2}});
                       ExpectVec(node->EvaluateLocalTransform().GetT(), 12, 4, 3);
                   });
}

TEST(FbxFixtures, EveryRotationOrder)
{
    // The order names the axis applied first.
    const int sequences[6][3] = {{0, 1, 2}, {0, 2, 1}, {1, 2, 0}, {1, 0, 2}, {2, 0, 1}, {2, 1, 0}};
    const double angles[3] = {30, 45, 60};
    ForEachVariant("rotation_orders.fbx",
                   [&](LoadedScene& s)
                   {
                       for (int order = 0; order < 6; ++order)
                       {
                           SCOPED_TRACE(order);
                           FbxNode* node = s.Node(("Order" + std::to_string(order)).c_str());
                           ASSERT_NE(node, nullptr);
                           EXPECT_EQ(static_cast<int>(node->GetRotationOrder()), order);
                           M3 expected = {{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}};
                           for (int axis : sequences[order])
                               expected = Mul(Axis(axis, angles[axis]), expected);
                           FbxAMatrix m = node->EvaluateGlobalTransform();
                           for (int r = 0; r < 3; ++r)
                               for (int c = 0; c < 3; ++c)
                                   EXPECT_NEAR(m.Get(c, r), expected.m[r][c], 1e-9);
                       }
                       // Without RotationActive the order is not applied: XYZ.
                       FbxAMatrix inactive = s.Node("Order5Inactive")->EvaluateGlobalTransform();
                       ExpectVec(inactive.GetR(), 30, 45, 60);
                       ExpectVec(s.Node("Order0")->EvaluateGlobalTransform().GetR(), 30, 45, 60);
                   });
}

TEST(FbxFixtures, InheritTypes)
{
    ForEachVariant(
        "inherit_types.fbx",
        [](LoadedScene& s)
        {
            // Parent: 90 degrees about Z, scale (2, 1, 1). Children: at (1, 0, 0), 90 degrees about Z.
            struct Case
            {
                const char* node;
                double columns[3][3];
            };
            const Case cases[] = {
                {"RrSs",
                 {{-2, 0, 0},
                  {0, -1, 0},
                  {0, 0, 1}}}, // parent rotation * child rotation * parent scale * child scale
                {"RSrs",
                 {{-1, 0, 0}, {0, -2, 0}, {0, 0, 1}}}, // plain product: the parent's X scale lands on world Y
                {"Rrs", {{-1, 0, 0}, {0, -1, 0}, {0, 0, 1}}}, // the parent's own scale is not inherited
            };
            for (const Case& c : cases)
            {
                SCOPED_TRACE(c.node);
                FbxNode* node = s.Node(c.node);
                ASSERT_NE(node, nullptr);
                EXPECT_EQ(node->GetParent(), s.Node("Parent"));
                FbxAMatrix global = node->EvaluateGlobalTransform();
                ExpectVec(global.GetT(), 0, 2, 0);
                ExpectColumns(global, c.columns);
            }
            // A zero-scale parent: the child collapses onto it, without NaN, and the inverse an importer
            // takes of the parent stays finite.
            FbxAMatrix flat = s.Node("Flat")->EvaluateGlobalTransform();
            FbxAMatrix under = s.Node("UnderFlat")->EvaluateGlobalTransform();
            FbxMatrix local = FbxMatrix(flat).Inverse() * FbxMatrix(under);
            for (int i = 0; i < 16; ++i)
            {
                EXPECT_TRUE(std::isfinite(under.Data()[i]));
                EXPECT_TRUE(std::isfinite(local.Data()[i]));
            }
            ExpectVec(under.GetT(), 0, 0, 0);
        });
}

TEST(FbxFixtures, PreAndPostRotation)
{
    ForEachVariant(
        "pre_post_rotation.fbx",
        [](LoadedScene& s)
        {
            // Rpre (Z 90) * Rpost^-1 (Y -90), by hand.
            ExpectColumns(s.Node("Active")->EvaluateGlobalTransform(), {{0, 0, 1}, {-1, 0, 0}, {0, -1, 0}});
            ExpectColumns(s.Node("Inactive")->EvaluateGlobalTransform(), {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}});
            Expect3(s.Node("Inactive")->PostRotation.Get(), 0, 90, 0);
        });
}

TEST(FbxFixtures, GeometricTransformStaysWithTheGeometry)
{
    ForEachVariant("geometric_transform.fbx",
                   [](LoadedScene& s)
                   {
                       FbxNode* parent = s.Node("Parent");
                       ExpectVec(parent->GetGeometricTranslation(FbxNode::eSourcePivot), 0, 10, 0);
                       ExpectVec(parent->GetGeometricRotation(FbxNode::eSourcePivot), 90, 0, 0);
                       ExpectVec(parent->GetGeometricScaling(FbxNode::eSourcePivot), 2, 2, 2);
                       FbxAMatrix global = parent->EvaluateGlobalTransform();
                       ExpectVec(global.GetT(), 1, 0, 0);
                       ExpectColumns(global, {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}});
                       ExpectVec(s.Node("Child")->EvaluateGlobalTransform().GetT(), 1, 1, 0);
                       FbxNode* child = s.Node("Child");
                       ExpectVec(child->GetGeometricTranslation(), 0, 0, 0);
                       ExpectVec(child->GetGeometricScaling(), 1, 1, 1);
                   });
}

TEST(FbxFixtures, AnimationStacksTakesAndCurves)
{
    ForEachVariant(
        "animation.fbx",
        [](LoadedScene& s)
        {
            FbxArray<FbxString*> names;
            s.scene->FillAnimStackNameArray(names);
            ASSERT_EQ(names.GetCount(), 2);
            EXPECT_EQ(*names[0], "Take 001");
            EXPECT_EQ(*names[1], "Second");
            auto* stack =
                s.scene->FindSrcObject(FbxCriteria::ObjectType(FbxAnimStack::ClassId), names[0]->Buffer());
            ASSERT_NE(stack, nullptr);
            FbxArrayDelete(names);
            auto* take = static_cast<FbxAnimStack*>(stack);
            EXPECT_EQ(take->GetSrcObjectCount(FbxCriteria::ObjectType(FbxAnimLayer::ClassId)), 1);
            EXPECT_STREQ(take->GetSrcObject<FbxAnimLayer>(0)->GetName(), "BaseLayer");
            EXPECT_EQ(take->LocalStop.Get().Get(), kSecond);

            FbxTakeInfo* info = s.scene->GetTakeInfo("Take 001");
            ASSERT_NE(info, nullptr);
            EXPECT_EQ(info->mName, "Take 001");
            EXPECT_EQ(info->mLocalTimeSpan.GetStart().Get(), -kSecond / 10);
            EXPECT_EQ(info->mLocalTimeSpan.GetStop().Get(), kSecond);
            // A stack without an entry in Takes: its take comes from the stack's own spans.
            FbxTakeInfo* second = s.scene->GetTakeInfo("Second");
            ASSERT_NE(second, nullptr);
            EXPECT_EQ(second->mName, "Second");
            EXPECT_EQ(second->mLocalTimeSpan.GetStart().Get(), kSecond / 2);
            EXPECT_EQ(second->mLocalTimeSpan.GetStop().Get(), 2 * kSecond);
            EXPECT_EQ(second->mReferenceTimeSpan.GetStart().Get(), 0);
            EXPECT_EQ(second->mReferenceTimeSpan.GetStop().Get(), 3 * kSecond);
            EXPECT_EQ(s.scene->GetTakeInfo("Third"), nullptr); // no such stack
            FbxTimeSpan timeline;
            s.scene->GetGlobalSettings().GetTimelineDefaultTimeSpan(timeline);
            EXPECT_EQ(timeline.GetStart().Get(), 0);
            EXPECT_EQ(timeline.GetStop().Get(), 2 * kSecond);

            // Translation: X from its curve, Y from the curve node's default, Z from the node.
            FbxNode* mover = s.Node("Mover");
            ExpectVec(mover->EvaluateGlobalTransform().GetT(), 9, 9, 1);
            s.scene->SetCurrentAnimationStack(take);
            ExpectVec(mover->EvaluateGlobalTransform(FbxTime(kSecond / 4)).GetT(), 2.5, 4, 1, 1e-6);
            ExpectVec(mover->EvaluateGlobalTransform(FBXSDK_TIME_INFINITE).GetT(), 9, 9, 1);
            s.scene->SetCurrentAnimationStack(static_cast<FbxAnimStack*>(
                s.scene->FindSrcObject(FbxCriteria::ObjectType(FbxAnimStack::ClassId), "Second")));
            ExpectVec(mover->EvaluateGlobalTransform(FbxTime(kSecond / 4)).GetT(), 9, 9, 1);

            struct Case
            {
                const char* curve;
                long long time;
                double value;
            };
            const Case cases[] = {
                {"linear", kSecond / 4, 2.5},
                {"linear", -kSecond, 0},     // before the first key
                {"linear", 5 * kSecond, 10}, // after the last key
                {"constant", kSecond / 2, 5},
                {"constant", kSecond, 7},
                {"constantNext", kSecond / 2, 7},
                {"constantNext", 0, 5},
                {"cubic", kSecond / 2, 5},              // flat tangents: halfway
                {"cubic", kSecond / 4, 1.5625},         // 10 * (3 u^2 - 2 u^3) at u = 1/4
                {"cubic", kSecond + kSecond / 2, 8.75}, // right slope 30/s: control value 10 + 30 / 3
                {"weighted", kSecond / 2, 5},
                {"weighted", kSecond / 4, 0.29725}, // weights 1: the time parameter solves 4u^3-6u^2+3u = 1/4
            };
            for (const Case& c : cases)
            {
                SCOPED_TRACE(::testing::Message() << c.curve << " at " << c.time);
                auto* curve = s.Object<FbxAnimCurve>(c.curve);
                ASSERT_NE(curve, nullptr);
                EXPECT_NEAR(curve->Evaluate(FbxTime(c.time)), c.value, 2e-4);
            }
            EXPECT_EQ(s.Object<FbxAnimCurve>("cubic")->KeyGetCount(), 3);
            EXPECT_EQ(s.Object<FbxAnimCurve>("cubic")->KeyGetInterpolation(1),
                      FbxAnimCurveDef::eInterpolationCubic);
        });
}

TEST(FbxFixtures, BlendShapeChannelAndShape)
{
    ForEachVariant("blend_shape.fbx",
                   [](LoadedScene& s)
                   {
                       FbxMesh* mesh = s.Node("Face")->GetMesh();
                       ASSERT_NE(mesh, nullptr);
                       ASSERT_EQ(mesh->GetDeformerCount(FbxDeformer::eBlendShape), 1);
                       EXPECT_EQ(mesh->GetDeformerCount(FbxDeformer::eSkin), 0);
                       auto* blendShape =
                           static_cast<FbxBlendShape*>(mesh->GetDeformer(0, FbxDeformer::eBlendShape));
                       ASSERT_EQ(blendShape->GetBlendShapeChannelCount(), 1);
                       FbxBlendShapeChannel* channel = blendShape->GetBlendShapeChannel(0);
                       EXPECT_STREQ(channel->GetName(), "Smile");
                       EXPECT_DOUBLE_EQ(channel->DeformPercent.Get(), 25.0);
                       ASSERT_EQ(channel->GetTargetShapeCount(), 1);
                       FbxShape* shape = channel->GetTargetShape(0);
                       ASSERT_EQ(shape->GetControlPointsCount(), 4);
                       ExpectVec(shape->GetControlPoints()[2], 1, 1, 1);
                       ExpectVec(shape->GetControlPoints()[0], 0, 0, 0);
                       ExpectVec(shape->GetControlPoints()[3], 0, 1, 0);

                       auto* stack = s.scene->GetSrcObject<FbxAnimStack>(0);
                       FbxAnimLayer* layer = stack->GetSrcObject<FbxAnimLayer>(0);
                       FbxAnimCurve* curve = mesh->GetShapeChannel(0, 0, layer, false);
                       ASSERT_NE(curve, nullptr);
                       EXPECT_NEAR(curve->Evaluate(FbxTime(kSecond / 2)), 50.0, 1e-4);
                       EXPECT_EQ(mesh->GetShapeChannel(0, 1, layer, false), nullptr);
                       EXPECT_EQ(mesh->GetShapeChannel(0, 0, nullptr, false), nullptr);

                       // After triangulation the shape's normals still line up with the mesh's, corner by
                       // corner.
                       ASSERT_TRUE(FbxGeometryConverter(s.manager).Triangulate(s.scene, true, false));
                       FbxGeometryElementNormal* base = mesh->GetElementNormal(0);
                       FbxGeometryElementNormal* target = shape->GetElementNormal(0);
                       ASSERT_NE(target, nullptr);
                       ASSERT_EQ(base->GetDirectArray().GetCount(), 6);
                       ASSERT_EQ(target->GetDirectArray().GetCount(), 6);
                       EXPECT_EQ(target->GetMappingMode(), FbxLayerElement::eByPolygonVertex);
                       for (int p = 0, corner = 0; p < mesh->GetPolygonCount(); ++p)
                       {
                           for (int k = 0; k < 3; ++k, ++corner)
                           {
                               bool moved = mesh->GetPolygonVertex(p, k) == 2;
                               ExpectVec(target->GetDirectArray().GetAt(corner), 0, moved ? 1 : 0, 1);
                               ExpectVec(base->GetDirectArray().GetAt(corner), 0, 0, 1);
                           }
                       }
                   });
}

TEST(FbxFixtures, BlendShapeChannelWeightFromItsRecordOrProperty)
{
    ForEachVariant(
        "blend_shape_weights.fbx",
        [](LoadedScene& s)
        {
            struct Case
            {
                const char* channel;
                double percent;
            };
            const Case cases[] = {
                {"Record", 50.0},  // the channel's record, above the class template
                {"Fraction", 0.7}, // a real number as written
                {"Both", 25.0},    // the channel's own property stands above its record
                {"Neither", 10.0}, // the class template
            };
            FbxMesh* mesh = s.Node("Face")->GetMesh();
            ASSERT_NE(mesh, nullptr);
            auto* blendShape = static_cast<FbxBlendShape*>(mesh->GetDeformer(0, FbxDeformer::eBlendShape));
            ASSERT_NE(blendShape, nullptr);
            ASSERT_EQ(blendShape->GetBlendShapeChannelCount(), static_cast<int>(std::size(cases)));
            for (int i = 0; i < blendShape->GetBlendShapeChannelCount(); ++i)
            {
                FbxBlendShapeChannel* channel = blendShape->GetBlendShapeChannel(i);
                SCOPED_TRACE(channel->GetName());
                EXPECT_STREQ(channel->GetName(), cases[i].channel);
                EXPECT_DOUBLE_EQ(channel->DeformPercent.Get(), cases[i].percent);
                EXPECT_DOUBLE_EQ(channel->FindProperty("DeformPercent").Get<double>(), cases[i].percent);
                ASSERT_NE(channel->GetTargetShapeFullWeights(), nullptr);
                EXPECT_DOUBLE_EQ(channel->GetTargetShapeFullWeights()[0], 100.0);
            }
        });
}

TEST(FbxFixtures, LayeredTextureAndTexturePaths)
{
    ForEachVariant("layered_texture.fbx",
                   [](LoadedScene& s)
                   {
                       ASSERT_EQ(s.scene->GetMaterialCount(), 1);
                       FbxSurfaceMaterial* material = s.scene->GetMaterial(0);
                       EXPECT_TRUE(material->GetClassId().Is(FbxSurfaceLambert::ClassId));
                       EXPECT_FALSE(material->GetClassId().Is(FbxSurfacePhong::ClassId));
                       auto* lambert = static_cast<FbxSurfaceLambert*>(material);
                       Expect3(lambert->Diffuse.Get(), 0.5, 0.25, 0.125);
                       EXPECT_DOUBLE_EQ(lambert->DiffuseFactor.Get(), 1.0);

                       FbxProperty diffuse = material->FindProperty(FbxSurfaceMaterial::sDiffuse);
                       ASSERT_TRUE(diffuse.IsValid());
                       EXPECT_EQ(diffuse.GetSrcObjectCount(FbxCriteria::ObjectType(FbxFileTexture::ClassId)),
                                 0);
                       EXPECT_EQ(diffuse.GetSrcObjectCount(FbxCriteria::ObjectType(FbxTexture::ClassId)), 1);
                       auto* layered = static_cast<FbxLayeredTexture*>(
                           diffuse.GetSrcObject(FbxCriteria::ObjectType(FbxLayeredTexture::ClassId), 0));
                       ASSERT_NE(layered, nullptr);
                       ASSERT_EQ(layered->GetSrcObjectCount<FbxFileTexture>(), 2);
                       auto* first = layered->GetSrcObject<FbxFileTexture>(0);
                       auto* second = layered->GetSrcObject<FbxFileTexture>(1);
                       EXPECT_STREQ(first->GetName(), "First");
                       EXPECT_STREQ(second->GetName(), "Second");
                       // Stored name kept when neither it nor the relative name exists here.
                       EXPECT_STREQ(first->GetFileName(), "C:\\Textures\\first.png");
                       // The relative name, resolved against the file's folder, exists: it is used.
                       EXPECT_TRUE(std::filesystem::exists(second->GetFileName())) << second->GetFileName();
                       EXPECT_EQ(std::filesystem::path(second->GetFileName()).filename(), "tex2.png");
                   });
}

TEST(FbxFixtures, StandardSurfaceImplementationAndTemplates)
{
    ForEachVariant("standard_surface.fbx",
                   [](LoadedScene& s)
                   {
                       ASSERT_GE(s.scene->GetMaterialCount(), 1);
                       FbxSurfaceMaterial* surface = s.scene->GetMaterial(0);
                       EXPECT_STREQ(surface->GetName(), "Surface");
                       EXPECT_FALSE(surface->GetClassId().Is(FbxSurfaceLambert::ClassId));
                       EXPECT_TRUE(surface->GetClassId().Is(FbxSurfaceMaterial::ClassId));
                       ASSERT_EQ(surface->GetImplementationCount(), 1);
                       const FbxImplementation* impl = surface->GetImplementation(0);
                       EXPECT_EQ(impl->Language.Get(), "AiOSL");
                       EXPECT_EQ(impl->RenderAPI.Get(), "ARNOLD_SHADER_ID");
                       const FbxBindingTable* table = impl->GetRootTable();
                       ASSERT_NE(table, nullptr);
                       ASSERT_EQ(table->GetEntryCount(), 2u);
                       EXPECT_STREQ(table->GetEntry(1).GetSource(), "Maya|baseColor");

                       FbxProperty color = surface->FindPropertyHierarchical(table->GetEntry(1).GetSource());
                       ASSERT_TRUE(color.IsValid());
                       EXPECT_EQ(color.GetName(), "baseColor");
                       Expect3(color.Get<FbxDouble3>(), 0.5, 0.5, 0.5);
                       FbxProperty base = surface->RootProperty.FindHierarchical("Maya|base");
                       ASSERT_TRUE(base.IsValid());
                       EXPECT_NEAR(base.Get<double>(), 0.8, 1e-12);
                       EXPECT_TRUE(surface->FindProperty("Maya").Find("base").IsValid());
                       EXPECT_FALSE(surface->FindPropertyHierarchical("maya|base").IsValid());
                       EXPECT_TRUE(surface->FindPropertyHierarchical("maya|base", false).IsValid());
                       EXPECT_FALSE(surface->FindProperty("Maya|missing").IsValid());

                       // Connected the other way round (material to implementation), its table found by
                       // TargetName.
                       ASSERT_EQ(s.scene->GetMaterialCount(), 3);
                       FbxSurfaceMaterial* max = s.scene->GetMaterial(1);
                       EXPECT_STREQ(max->GetName(), "MaxSurface");
                       ASSERT_EQ(max->GetImplementationCount(), 1);
                       const FbxImplementation* maxImpl = max->GetImplementation(0);
                       EXPECT_EQ(maxImpl->Language.Get(), "StandardSSL");
                       EXPECT_EQ(maxImpl->RenderAPI.Get(), "OSL");
                       ASSERT_NE(maxImpl->GetRootTable(), nullptr);
                       FbxProperty maxColor =
                           max->FindPropertyHierarchical(maxImpl->GetRootTable()->GetEntry(0).GetSource());
                       EXPECT_EQ(maxColor.GetName(), "base_color");
                       Expect3(maxColor.Get<FbxDouble3>(), 0.25, 0.5, 0.75);

                       // Own value, else the class template, else the default.
                       FbxSurfaceMaterial* shiny = s.scene->GetMaterial(2);
                       ASSERT_TRUE(shiny->GetClassId().Is(FbxSurfacePhong::ClassId));
                       EXPECT_TRUE(shiny->GetClassId().Is(FbxSurfaceLambert::ClassId));
                       auto* phong = static_cast<FbxSurfacePhong*>(shiny);
                       Expect3(phong->Diffuse.Get(), 0.1, 0.2, 0.3);
                       EXPECT_DOUBLE_EQ(phong->Shininess.Get(), 64.0);
                       EXPECT_DOUBLE_EQ(phong->SpecularFactor.Get(), 0.5);
                       Expect3(phong->Specular.Get(), 0.2, 0.2, 0.2);
                       Expect3(phong->Ambient.Get(), 0.2, 0.2, 0.2);
                       EXPECT_DOUBLE_EQ(phong->AmbientFactor.Get(), 1.0);
                       EXPECT_EQ(shiny->GetImplementationCount(), 0);
                   });
}

TEST(FbxFixtures, TriangulationKeepsEveryLayerConsistent)
{
    ForEachVariant("mesh_layers.fbx",
                   [](LoadedScene& s)
                   {
                       FbxNode* node = s.Node("Shapes");
                       FbxMesh* mesh = node->GetMesh();
                       ASSERT_NE(mesh, nullptr);
                       EXPECT_EQ(mesh->GetNode(0), node);
                       ASSERT_EQ(node->GetMaterialCount(), 2);
                       EXPECT_STREQ(node->GetMaterial(0)->GetName(), "Blue"); // connection order
                       ASSERT_EQ(mesh->GetPolygonCount(), 2);
                       EXPECT_EQ(mesh->GetPolygonSize(0), 5);
                       EXPECT_EQ(mesh->GetPolygonVertex(1, 3), 8);
                       EXPECT_EQ(mesh->GetPolygonVertex(1, 4), -1);

                       ASSERT_TRUE(FbxGeometryConverter(s.manager).Triangulate(s.scene, true, false));
                       EXPECT_EQ(node->GetMesh(), mesh); // same object
                       ASSERT_EQ(mesh->GetPolygonCount(), 5);
                       const int uvIndexOfPoint[9] = {0, 1, 2, 0, 1, 2, 1, 0, 2};
                       FbxGeometryElementNormal* normals = mesh->GetElementNormal(0);
                       FbxGeometryElementUV* uvs = mesh->GetElementUV(0);
                       FbxGeometryElementMaterial* materials = mesh->GetElementMaterial(0);
                       ASSERT_EQ(normals->GetDirectArray().GetCount(), 15);
                       ASSERT_EQ(uvs->GetIndexArray().GetCount(), 15);
                       EXPECT_EQ(uvs->GetDirectArray().GetCount(), 3);
                       ASSERT_EQ(materials->GetIndexArray().GetCount(), 5);
                       EXPECT_STREQ(uvs->GetName(), "map1");
                       double pentagonArea = 0;
                       for (int p = 0; p < 5; ++p)
                       {
                           ASSERT_EQ(mesh->GetPolygonSize(p), 3);
                           const int* corners = mesh->GetPolygonVertices() + mesh->GetPolygonVertexIndex(p);
                           for (int k = 0; k < 3; ++k)
                           {
                               int corner = 3 * p + k;
                               // Each corner's normal encodes its control point; its texture index follows it
                               // too.
                               EXPECT_EQ(normals->GetDirectArray().GetAt(corner)[0], corners[k]);
                               EXPECT_EQ(uvs->GetIndexArray().GetAt(corner), uvIndexOfPoint[corners[k]]);
                           }
                           bool fromPentagon = corners[0] < 5;
                           EXPECT_EQ(materials->GetIndexArray().GetAt(p), fromPentagon ? 1 : 0);
                           FbxVector4 a = mesh->GetControlPointAt(corners[0]),
                                      b = mesh->GetControlPointAt(corners[1]),
                                      c = mesh->GetControlPointAt(corners[2]);
                           double area =
                               0.5 * ((b[0] - a[0]) * (c[1] - a[1]) - (b[1] - a[1]) * (c[0] - a[0]));
                           EXPECT_GT(area, 0.0) << "winding kept, no folded triangle";
                           if (fromPentagon)
                               pentagonArea += area;
                       }
                       EXPECT_NEAR(pentagonArea, 10.0, 1e-9); // the concave pentagon is covered exactly once
                       EXPECT_TRUE(FbxGeometryConverter(s.manager).Triangulate(s.scene, true, false));
                       EXPECT_EQ(mesh->GetPolygonCount(), 5);
                   });
}

TEST(FbxFixtures, QuadsSplitAlongTheirShorterDiagonalUnlessACornerIsReflex)
{
    // Corners a, b, c, d; the diagonal is named by its corners, by hand.
    struct Case
    {
        const char* name;
        double corners[4][3];
        int diagonal[2];
    };
    const Case cases[] = {
        {"flat, b-d shorter", {{-2, 0, 0}, {0, -1, 0}, {2, 0, 0}, {0, 1, 0}}, {1, 3}},
        {"flat, a-c shorter", {{0, -1, 0}, {2, 0, 0}, {0, 1, 0}, {-2, 0, 0}}, {0, 2}},
        {"flat, equal diagonals keep a-c", {{0, 0, 0}, {2, 0, 0}, {2, 1, 0}, {0, 1, 0}}, {0, 2}},
        {"bent, b-d shorter", {{0, 0, 0}, {1, 0, 0.3}, {1.2, 1, 0}, {0, 1, 0.3}}, {1, 3}},
        {"bent, a-c shorter", {{0, 0, 0.3}, {1.2, 0, 0}, {1, 1, 0.3}, {0, 1, 0}}, {0, 2}},
        {"reflex b, though a-c is shorter", {{0, 0, 0}, {1, 1, 0}, {2, 0, 0}, {1, 4, 0}}, {1, 3}},
        {"reflex a, though b-d is shorter", {{1, 1, 0}, {2, 0, 0}, {1, 4, 0}, {0, 0, 0}}, {0, 2}},
    };
    std::string vertices, polygons;
    for (size_t q = 0; q < std::size(cases); ++q)
    {
        for (const auto& corner : cases[q].corners)
            for (double value : corner)
                vertices += (vertices.empty() ? "" : ",") + std::to_string(value);
        const int first = static_cast<int>(4 * q);
        polygons += (polygons.empty() ? "" : ",") + std::to_string(first) + "," + std::to_string(first + 1) +
                    "," + std::to_string(first + 2) + "," + std::to_string(~(first + 3));
    }
    const std::string text = "; FBX 7.5.0 project file\nObjects:  {\n\tGeometry: 100, \"Geometry::Quads\", "
                             "\"Mesh\" {\n\t\tVertices: *" +
                             std::to_string(12 * std::size(cases)) + " {\n\t\t\ta: " + vertices +
                             "\n\t\t}\n\t\tPolygonVertexIndex: *" + std::to_string(4 * std::size(cases)) +
                             " {\n\t\t\ta: " + polygons +
                             "\n\t\t}\n\t}\n\tModel: 1, \"Model::Quads\", \"Mesh\" {\n\t}\n}\n"
                             "Connections:  {\n\tC: \"OO\",1,0\n\tC: \"OO\",100,1\n}\n";
    for (Variant v : kAllVariants)
    {
        SCOPED_TRACE(VariantName(v));
        auto s = LoadText(text, v);
        ASSERT_TRUE(s->imported) << s->importer->GetStatus().GetErrorString();
        FbxMesh* mesh = s->Node("Quads")->GetMesh();
        ASSERT_TRUE(FbxGeometryConverter(s->manager).Triangulate(s->scene, true, false));
        ASSERT_EQ(mesh->GetPolygonCount(), static_cast<int>(2 * std::size(cases)));
        for (size_t q = 0; q < std::size(cases); ++q)
        {
            SCOPED_TRACE(cases[q].name);
            // The diagonal is the pair of corners both triangles share.
            const int base = static_cast<int>(4 * q);
            std::vector<int> first, shared;
            for (int k = 0; k < 3; ++k)
                first.push_back(mesh->GetPolygonVertex(static_cast<int>(2 * q), k) - base);
            for (int k = 0; k < 3; ++k)
            {
                const int corner = mesh->GetPolygonVertex(static_cast<int>(2 * q + 1), k) - base;
                if (std::find(first.begin(), first.end(), corner) != first.end())
                    shared.push_back(corner);
            }
            std::sort(shared.begin(), shared.end());
            EXPECT_EQ(shared, std::vector<int>(std::begin(cases[q].diagonal), std::end(cases[q].diagonal)));
            // Both triangles keep the quad's winding: each runs forward around it.
            for (int t = 0; t < 2; ++t)
            {
                int forward = 0;
                for (int k = 0; k < 3; ++k)
                {
                    const int from = mesh->GetPolygonVertex(static_cast<int>(2 * q) + t, k) - base;
                    const int to = mesh->GetPolygonVertex(static_cast<int>(2 * q) + t, (k + 1) % 3) - base;
                    forward += (to - from + 4) % 4 <= 2 ? 1 : 0;
                }
                EXPECT_EQ(forward, 3) << "triangle " << t;
            }
        }
    }
}

TEST(FbxFixtures, SkinClusters)
{
    ForEachVariant("skin.fbx",
                   [](LoadedScene& s)
                   {
                       FbxMesh* mesh = s.Node("Skinned")->GetMesh();
                       ASSERT_EQ(mesh->GetDeformerCount(FbxDeformer::eSkin), 1);
                       auto* skin = static_cast<FbxSkin*>(mesh->GetDeformer(0, FbxDeformer::eSkin));
                       ASSERT_EQ(skin->GetClusterCount(), 2);
                       FbxCluster* a = skin->GetCluster(0);
                       FbxCluster* b = skin->GetCluster(1);
                       EXPECT_EQ(a->GetLink(), s.Node("BoneA"));
                       EXPECT_EQ(b->GetLink(), s.Node("BoneB"));
                       ASSERT_EQ(a->GetControlPointIndicesCount(), 2);
                       EXPECT_EQ(a->GetControlPointIndices()[1], 1);
                       EXPECT_DOUBLE_EQ(a->GetControlPointWeights()[1], 0.25);
                       EXPECT_EQ(b->GetControlPointIndicesCount(), 2); // the shorter of indices and weights
                       FbxAMatrix link, transform;
                       a->GetTransformLinkMatrix(link);
                       a->GetTransformMatrix(transform);
                       ExpectVec(link.GetT(), 5, 6, 7);
                       // Stored relative to the bone: the mesh's global at binding time is the link times
                       // the stored matrix, by hand (the stored matrix first would give -5, 5, 7).
                       ExpectVec(transform.GetT(), 6, 6, 7);
                       ExpectColumns(transform, {{0, 1, 0}, {-1, 0, 0}, {0, 0, 1}});
                       b->GetTransformLinkMatrix(link);
                       EXPECT_TRUE(link == FbxAMatrix()); // missing: identity
                       ExpectVec(s.Node("BoneB")->EvaluateGlobalTransform().GetT(), 0, 2, 0);
                   });
}

TEST(FbxFixtures, CamerasAndLights)
{
    ForEachVariant("camera_light.fbx",
                   [](LoadedScene& s)
                   {
                       FbxNode* cameraNode = s.Node("CameraNode");
                       FbxCamera* camera = cameraNode->GetCamera();
                       ASSERT_NE(camera, nullptr);
                       EXPECT_EQ(cameraNode->GetLight(), nullptr);
                       EXPECT_EQ(cameraNode->GetMesh(), nullptr);
                       EXPECT_EQ(camera->GetNode(0), cameraNode);
                       EXPECT_EQ(cameraNode->GetTarget(), s.Node("Target"));
                       EXPECT_DOUBLE_EQ(camera->GetNearPlane(), 0.5);
                       EXPECT_DOUBLE_EQ(camera->GetFarPlane(), 4000.0);
                       EXPECT_DOUBLE_EQ(camera->FocalLength.Get(), 25.4);
                       EXPECT_DOUBLE_EQ(camera->FilmHeight.Get(), 1.0);
                       EXPECT_DOUBLE_EQ(camera->FilmWidth.Get(), 0.816);

                       FbxCamera* plain = s.Node("PlainCameraNode")->GetCamera();
                       EXPECT_EQ(s.Node("PlainCameraNode")->GetTarget(), nullptr);
                       EXPECT_DOUBLE_EQ(plain->GetNearPlane(), 10.0);
                       EXPECT_DOUBLE_EQ(plain->GetFarPlane(), 4000.0);
                       EXPECT_DOUBLE_EQ(plain->FocalLength.Get(), 34.89327621672628);
                       EXPECT_DOUBLE_EQ(plain->FilmWidth.Get(), 0.816);
                       EXPECT_DOUBLE_EQ(plain->FilmHeight.Get(), 0.612);

                       struct Case
                       {
                           const char* node;
                           FbxLight::EType type;
                           double inner, outer;
                       };
                       const Case cases[] = {{"SpotNode", FbxLight::eSpot, 20, 45},
                                             {"OldSpotNode", FbxLight::eSpot, 15, 30},
                                             {"AreaNode", FbxLight::eArea, 0, 45},
                                             {"PointNode", FbxLight::ePoint, 0, 45}};
                       for (const Case& c : cases)
                       {
                           SCOPED_TRACE(c.node);
                           FbxLight* light = s.Node(c.node)->GetLight();
                           ASSERT_NE(light, nullptr);
                           EXPECT_EQ(light->LightType.Get(), c.type);
                           EXPECT_DOUBLE_EQ(light->InnerAngle.Get(), c.inner);
                           EXPECT_DOUBLE_EQ(light->OuterAngle.Get(), c.outer);
                       }
                   });
}

TEST(FbxFixtures, NodeAttributeTypesFollowTheirSubclass)
{
    struct Case
    {
        const char* subclass;
        FbxNodeAttribute::EType type;
    };
    const Case cases[] = {
        {"LimbNode", FbxNodeAttribute::eSkeleton}, {"Limb", FbxNodeAttribute::eSkeleton},
        {"Root", FbxNodeAttribute::eSkeleton},     {"Null", FbxNodeAttribute::eNull},
        {"Camera", FbxNodeAttribute::eCamera},     {"Light", FbxNodeAttribute::eLight},
        {"Marker", FbxNodeAttribute::eUnknown},    {"", FbxNodeAttribute::eUnknown},
    };
    std::string objects, connections;
    for (size_t i = 0; i < std::size(cases); ++i)
    {
        const std::string node = std::to_string(1 + i), attribute = std::to_string(100 + i);
        objects += "\tModel: " + node + ", \"Model::N" + node + "\", \"Null\" {\n\t}\n";
        objects += "\tNodeAttribute: " + attribute + ", \"NodeAttribute::A" + node + "\", \"" +
                   cases[i].subclass + "\" {\n\t}\n";
        connections += "\tC: \"OO\"," + node + ",0\n\tC: \"OO\"," + attribute + "," + node + "\n";
    }
    const std::string text =
        "; FBX 7.5.0 project file\nObjects:  {\n" + objects + "}\nConnections:  {\n" + connections + "}\n";
    for (Variant v : kAllVariants)
    {
        SCOPED_TRACE(VariantName(v));
        auto s = LoadText(text, v);
        ASSERT_TRUE(s->imported) << s->importer->GetStatus().GetErrorString();
        for (size_t i = 0; i < std::size(cases); ++i)
        {
            SCOPED_TRACE(cases[i].subclass);
            FbxNode* node = s->Node(("N" + std::to_string(1 + i)).c_str());
            ASSERT_NE(node, nullptr);
            FbxNodeAttribute* attribute = node->GetNodeAttributeByIndex(0);
            ASSERT_NE(attribute, nullptr);
            EXPECT_EQ(attribute->GetAttributeType(), cases[i].type);
            EXPECT_EQ(attribute->GetNode(0), node);
        }
    }
}

// ---- Files whose contents break the rules ----

namespace
{

const char* const kBrokenTemplate = R"(; FBX 7.5.0 project file
Objects:  {
	Geometry: 100, "Geometry::Tri", "Mesh" {
		Vertices: *9 {
			a: 0,0,0,1,0,0,0,1,0
		}
		PolygonVertexIndex: *3 {
			a: @PVI@
		}
		@LAYER@
	}
	Model: 1, "Model::A", "Mesh" {
	}
	Model: 2, "Model::B", "Null" {
	}
	Deformer: 200, "Deformer::Skin", "Skin" {
	}
	Deformer: 201, "SubDeformer::Cluster", "Cluster" {
		Indexes: *1 {
			a: @CLUSTER@
		}
		Weights: *1 {
			a: 1
		}
	}
	Deformer: 300, "Deformer::Morph", "BlendShape" {
	}
	Deformer: 301, "SubDeformer::Channel", "BlendShapeChannel" {
	}
	Geometry: 302, "Geometry::Target", "Shape" {
		Indexes: *1 {
			a: @SHAPE@
		}
		Vertices: *3 {
			a: 0,0,1
		}
	}
	@EXTRA@
}
Connections:  {
	C: "OO",1,0
	C: "OO",2,1
	C: "OO",100,1
	C: "OO",200,100
	C: "OO",201,200
	C: "OO",2,201
	C: "OO",300,100
	C: "OO",301,300
	C: "OO",302,301
	@CONNECTIONS@
}
)";

std::string Broken(std::initializer_list<std::pair<const char*, const char*>> replacements)
{
    std::string text = kBrokenTemplate;
    std::vector<std::pair<std::string, std::string>> all = {{"@PVI@", "0,1,-3"}, {"@LAYER@", ""},
                                                            {"@CLUSTER@", "2"},  {"@SHAPE@", "1"},
                                                            {"@EXTRA@", ""},     {"@CONNECTIONS@", ""}};
    for (auto& [key, value] : all)
    {
        for (auto& [k, v] : replacements)
            if (key == k)
                value = v;
        text.replace(text.find(key), key.size(), value);
    }
    return text;
}

} // namespace

TEST(FbxFixtures, OutOfRangeIndicesFailTheImport)
{
    const char* normalsIndexed = R"(LayerElementNormal: 0 {
			MappingInformationType: "ByPolygonVertex"
			ReferenceInformationType: "IndexToDirect"
			Normals: *6 {
				a: 0,0,1,0,1,0
			}
			NormalsIndex: *3 {
				a: 0,1,@I@
			}
		})";
    auto indexed = [&](const char* index)
    {
        std::string s = normalsIndexed;
        s.replace(s.find("@I@"), 3, index);
        return s;
    };
    const std::string badNormalIndex = indexed("2");
    const std::string goodNormalIndex = indexed("1");
    struct Case
    {
        const char* name;
        std::string text;
        const char* error; // empty: must load
    };
    const Case cases[] = {
        {"valid", Broken({}), ""},
        {"valid indexed normals", Broken({{"@LAYER@", goodNormalIndex.c_str()}}), ""},
        {"polygon vertex past the control points", Broken({{"@PVI@", "0,1,-4"}}), "control point 3 of 3"},
        {"normal index past its values", Broken({{"@LAYER@", badNormalIndex.c_str()}}), "index 2 outside"},
        {"uv index array too short", Broken({{"@LAYER@", R"(LayerElementUV: 0 {
			MappingInformationType: "ByPolygonVertex"
			ReferenceInformationType: "IndexToDirect"
			UV: *2 {
				a: 0,0
			}
			UVIndex: *2 {
				a: 0,0
			}
		})"}}),
         "needs 3"},
        {"direct normals too short", Broken({{"@LAYER@", R"(LayerElementNormal: 0 {
			MappingInformationType: "ByControlPoint"
			ReferenceInformationType: "Direct"
			Normals: *6 {
				a: 0,0,1,0,0,1
			}
		})"}}),
         "needs 3"},
        {"material per polygon missing", Broken({{"@LAYER@", R"(LayerElementMaterial: 0 {
			MappingInformationType: "ByPolygon"
			ReferenceInformationType: "IndexToDirect"
			Materials: *0 {
			}
		})"}}),
         "needs 1"},
        {"cluster index past the mesh", Broken({{"@CLUSTER@", "3"}}), "cluster 'Cluster'"},
        {"shape index past the mesh", Broken({{"@SHAPE@", "-1"}}), "shape 'Target'"},
        {"node cycle",
         Broken({{"@EXTRA@",
                  "Model: 5, \"Model::C\", \"Null\" {\n\t}\n\tModel: 6, \"Model::D\", \"Null\" {\n\t}"},
                 {"@CONNECTIONS@", "C: \"OO\",5,6\n\tC: \"OO\",6,5"}}),
         "cycle"},
        {"duplicate id", Broken({{"@EXTRA@", "Model: 2, \"Model::Again\", \"Null\" {\n\t}"}}),
         "duplicate object id 2"},
        {"vertices not in threes",
         Broken(
             {{"@EXTRA@", "Geometry: 400, \"Geometry::Odd\", \"Mesh\" {\n Vertices: *2 {\n a: 1,2\n }\n }"}}),
         "multiple of 3"},
    };
    for (const Case& c : cases)
    {
        for (Variant v : kAllVariants)
        {
            SCOPED_TRACE(std::string(c.name) + " as " + VariantName(v));
            HalvoViewer::Testing::LogCapture log;
            auto loaded = LoadText(c.text, v);
            ASSERT_TRUE(loaded->initialized);
            if (*c.error == '\0')
            {
                EXPECT_TRUE(loaded->imported) << loaded->importer->GetStatus().GetErrorString();
                continue;
            }
            EXPECT_FALSE(loaded->imported);
            std::string error = loaded->importer->GetStatus().GetErrorString();
            EXPECT_NE(error.find(c.error), std::string::npos) << error;
            ASSERT_EQ(log.Texts(4).size(), 1u);
            EXPECT_EQ(log.Texts(4)[0], "FbxImporter: inline: " + error);
            EXPECT_EQ(loaded->scene->GetRootNode(), nullptr); // nothing half-built is left
        }
    }
}

TEST(FbxFixtures, RepeatedConnectionsCountOnce)
{
    std::ifstream in(FixturePath("skin.fbx"));
    std::stringstream text;
    text << in.rdbuf();
    std::string doubled = text.str();
    // Every connection written twice.
    size_t at = doubled.find("Connections:");
    std::string connections = doubled.substr(doubled.find('\n', at) + 1);
    connections = connections.substr(0, connections.rfind('}'));
    doubled.insert(doubled.rfind('}'), connections);
    for (Variant v : kAllVariants)
    {
        SCOPED_TRACE(VariantName(v));
        auto s = LoadText(doubled, v);
        ASSERT_TRUE(s->imported) << s->importer->GetStatus().GetErrorString();
        FbxMesh* mesh = s->Node("Skinned")->GetMesh();
        EXPECT_EQ(s->scene->GetRootNode()->GetChildCount(), 2);
        EXPECT_EQ(s->Node("BoneA")->GetChildCount(), 1);
        ASSERT_EQ(mesh->GetDeformerCount(FbxDeformer::eSkin), 1);
        EXPECT_EQ(static_cast<FbxSkin*>(mesh->GetDeformer(0, FbxDeformer::eSkin))->GetClusterCount(), 2);
    }
}

namespace
{

// A parent whose scaling and turn are animated, with one child of each inheritance below it.
const char* const kAnimatedInheritance = R"(; FBX 7.5.0 project file
Objects:  {
	Model: 1, "Model::Parent", "Null" {
		Properties70:  {
			P: "Lcl Scaling", "Lcl Scaling", "", "A",2,1,1
		}
	}
	Model: 2, "Model::RrSs", "Null" {
		Properties70:  {
			P: "InheritType", "enum", "", "",0
			P: "Lcl Translation", "Lcl Translation", "", "A",1,2,3
			P: "Lcl Rotation", "Lcl Rotation", "", "A",0,30,0
		}
	}
	Model: 3, "Model::RSrs", "Null" {
		Properties70:  {
			P: "InheritType", "enum", "", "",1
			P: "Lcl Rotation", "Lcl Rotation", "", "A",0,30,0
		}
	}
	Model: 4, "Model::Rrs", "Null" {
		Properties70:  {
			P: "InheritType", "enum", "", "",2
			P: "Lcl Scaling", "Lcl Scaling", "", "A",1,3,1
		}
	}
	Model: 5, "Model::Grandchild", "Null" {
		Properties70:  {
			P: "InheritType", "enum", "", "",2
			P: "Lcl Translation", "Lcl Translation", "", "A",0,1,0
		}
	}
	AnimationStack: 10, "AnimStack::Take", "" {
	}
	AnimationLayer: 20, "AnimLayer::Base", "" {
	}
	AnimationCurveNode: 30, "AnimCurveNode::S", "" {
		Properties70:  {
			P: "d|X", "Number", "", "A",2
			P: "d|Y", "Number", "", "A",0.5
		}
	}
	AnimationCurveNode: 31, "AnimCurveNode::R", "" {
		Properties70:  {
			P: "d|Z", "Number", "", "A",0
		}
	}
	AnimationCurve: 40, "AnimCurve::scale", "" {
		KeyTime: *2 {
			a: 0,46186158000
		}
		KeyValueFloat: *2 {
			a: 1,4
		}
		KeyAttrFlags: *1 {
			a: 4
		}
		KeyAttrDataFloat: *4 {
			a: 0,0,218434821,0
		}
		KeyAttrRefCount: *1 {
			a: 2
		}
	}
	AnimationCurve: 41, "AnimCurve::turn", "" {
		KeyTime: *2 {
			a: 0,46186158000
		}
		KeyValueFloat: *2 {
			a: 0,90
		}
		KeyAttrFlags: *1 {
			a: 4
		}
		KeyAttrDataFloat: *4 {
			a: 0,0,218434821,0
		}
		KeyAttrRefCount: *1 {
			a: 2
		}
	}
}
Connections:  {
	C: "OO",1,0
	C: "OO",2,1
	C: "OO",3,1
	C: "OO",4,1
	C: "OO",5,4
	C: "OO",20,10
	C: "OO",30,20
	C: "OO",31,20
	C: "OP",30,1, "Lcl Scaling"
	C: "OP",40,30, "d|X"
	C: "OP",31,1, "Lcl Rotation"
	C: "OP",41,31, "d|Z"
}
)";

// Walks down from the node with one sampler per node; counts the nodes whose global differs from
// EvaluateGlobalTransform's.
int WalkDiffers(FbxNode* node, const FbxAMatrix& parentGlobal, FbxTime time, std::vector<FbxAMatrix>& globals)
{
    const FbxNodeSampler sampler(node);
    const FbxAMatrix local = sampler.Local(time);
    const FbxAMatrix global = sampler.Global(time, local, parentGlobal);
    globals.push_back(global);
    int differs =
        !(local == node->EvaluateLocalTransform(time)) || !(global == node->EvaluateGlobalTransform(time));
    for (int i = 0; i < node->GetChildCount(); ++i)
        differs += WalkDiffers(node->GetChild(i), global, time, globals);
    return differs;
}

} // namespace

// Sampling a tree top-down, each node's global built from its parent's, gives exactly the matrices
// of the node-by-node evaluation: every inheritance, pivots, pre- and post-rotation and rotation orders,
// at rest and along the take.
TEST(FbxNodeSamplerTest, WalkDownTheTreeGivesTheEvaluatedMatrices)
{
    struct Case
    {
        std::string name;
        std::unique_ptr<LoadedScene> scene;
    };
    std::vector<Case> cases;
    for (const char* fixture : {"animation.fbx", "inherit_types.fbx", "pivot.fbx", "pre_post_rotation.fbx",
                                "rotation_orders.fbx", "geometric_transform.fbx", "camera_light.fbx"})
        cases.push_back({fixture, LoadFixture(fixture, Variant::Ascii)});
    cases.push_back({"animated inheritance", LoadText(kAnimatedInheritance, Variant::Ascii)});
    const FbxTime times[] = {FBXSDK_TIME_INFINITE, FbxTime(0),        FbxTime(kSecond / 3),
                             FbxTime(kSecond),     FbxTime(-kSecond), FbxTime(kSecond * 100)};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(c.scene && c.scene->imported);
        FbxScene* scene = c.scene->scene;
        if (FbxAnimStack* stack = scene->GetSrcObject<FbxAnimStack>(0))
            scene->SetCurrentAnimationStack(stack);
        for (FbxTime time : times)
        {
            SCOPED_TRACE(time.Get());
            std::vector<FbxAMatrix> globals;
            EXPECT_EQ(WalkDiffers(scene->GetRootNode(), FbxAMatrix(), time, globals), 0);
        }
    }
}

// An Rrs child leaves out its parent's own scaling as the take animates it: the parent's X scale
// runs from 1 to 4 and its Y scale is the curve node's 0.5, yet the child keeps its own (1, 3, 1);
// the RrSs sibling takes the parent's scaling. The sampler gives the same as the evaluation.
TEST(FbxNodeSamplerTest, RrsChildLeavesOutTheAnimatedParentScaling)
{
    auto loaded = LoadText(kAnimatedInheritance, Variant::Ascii);
    ASSERT_TRUE(loaded && loaded->imported);
    FbxScene* scene = loaded->scene;
    scene->SetCurrentAnimationStack(scene->GetSrcObject<FbxAnimStack>(0));
    FbxNode* parent = loaded->Node("Parent");
    FbxNode* rrs = loaded->Node("Rrs");
    FbxNode* rrss = loaded->Node("RrSs");
    ASSERT_TRUE(parent && rrs && rrss);
    const struct
    {
        FbxTime time;
        double parentX;
    } cases[] = {{FbxTime(0), 1.0}, {FbxTime(kSecond / 3), 2.0}, {FbxTime(kSecond), 4.0}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.time.Get());
        const FbxAMatrix parentGlobal = parent->EvaluateGlobalTransform(c.time);
        ExpectVec(parentGlobal.GetS(), c.parentX, 0.5, 1.0, 1e-6);
        const FbxNodeSampler sampler(rrs);
        const FbxAMatrix global = sampler.Global(c.time, sampler.Local(c.time), parentGlobal);
        EXPECT_TRUE(global == rrs->EvaluateGlobalTransform(c.time));
        ExpectVec(global.GetS(), 1.0, 3.0, 1.0, 1e-6);
        ExpectVec(rrss->EvaluateGlobalTransform(c.time).GetS(), c.parentX, 0.5, 1.0, 1e-6);
    }
}
