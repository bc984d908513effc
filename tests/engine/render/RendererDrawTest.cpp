// The renderer drawing scenes with the shader sources from "Resources", on whichever backend the
// test program links (OpenGL or Direct3D 11): what each pass, the diffuse texture, the clip box and
// the GPU deformations put into the target, the same picture on both.
#include "engine/core/Property.h"
#include "engine/render/Renderer.h"
#include "engine/scene/LightComponent.h"
#include "engine/scene/Material.h"
#include "engine/scene/Mesh.h"
#include "engine/scene/Scene.h"
#include "engine/scene/SceneObject.h"
#include "engine/scene/SceneTexture.h"
#include "importer/FBXImporter.h"
#include "tests/engine/render/BackendTest.h"
#include "tests/support/LogCapture.h"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <functional>
#include <glm/gtc/matrix_transform.hpp>
#include <memory>
#include <string>
#include <vector>

namespace
{

using namespace HalvoViewer::Engine;
using namespace HalvoViewer::Engine::Render;
using HalvoViewer::Testing::BackendTest;
using HalvoViewer::Testing::LogCapture;
using HalvoViewer::Testing::Near;
using HalvoViewer::Testing::NeededShader;
using HalvoViewer::Testing::Rgba;

constexpr uint32_t kSize = 16;
constexpr Rgba kBackground{128, 128, 128, 255};
constexpr int kError = 4;

// A quad of half size 1 in the XY plane facing +Z; texture coordinates as scene files give
// them, v growing upwards.
std::shared_ptr<Scene::Mesh> Quad(std::shared_ptr<Scene::Material> material)
{
    auto mesh = std::make_shared<Scene::Mesh>("quad");
    EXPECT_TRUE(mesh->SetVertexFormat(1, 4));
    EXPECT_TRUE(mesh->ResizeIndices(6));
    auto* vertices = reinterpret_cast<Scene::Mesh::Vertex*>(mesh->GetVertexData());
    const glm::vec2 corners[4] = {{-1, -1}, {1, -1}, {1, 1}, {-1, 1}};
    for (int i = 0; i < 4; ++i)
        vertices[i] = {glm::vec3(corners[i], 0.0f), glm::vec3(0, 0, 1), (corners[i] + 1.0f) * 0.5f};
    const uint32_t indices[6] = {0, 1, 2, 0, 2, 3};
    std::copy(std::begin(indices), std::end(indices), mesh->GetIndexData());
    mesh->AddSubMesh({-1, 0, 0, 6});
    mesh->AddMaterial(std::move(material));
    return mesh;
}

std::shared_ptr<Scene::SimpleMaterial> White()
{
    return std::make_shared<Scene::SimpleMaterial>("");
}

// The programs of the three render passes, which every frame sets up, and the two kernels of
// the GPU meshes.
const NeededShader kSimple{"Shaders/Simple", "VSMain", "PSMain"};
const NeededShader kLambert{"Shaders/Default", "VSMain", "PSLambertMain"};
const NeededShader kLambertTextured{"Shaders/Default", "VSMain", "PSLambertMain", {{"USE_DIFFUSE_TEX", ""}}};
const NeededShader kPhong{"Shaders/Default", "VSMain", "PSPhongMain"};
const NeededShader kPhongTextured{"Shaders/Default", "VSMain", "PSPhongMain", {{"USE_DIFFUSE_TEX", ""}}};
const NeededShader kSkinning{"Shaders/SkinningCS", "SkinningMain"};
const NeededShader kBlendShape{"Shaders/BlendShapeCS", "BlendShapeMain"};

template <typename Material> std::shared_ptr<Material> Lit(float diffuse, float ambient)
{
    auto material = std::make_shared<Material>("");
    material->SetDiffuse(glm::vec3(diffuse));
    material->SetAmbient(glm::vec3(ambient));
    return material;
}

// The scene is seen from (0, 0, 2) looking along -Z with a 90 degree lens: the quad at the
// origin covers pixels 4 to 11 of the 16 x 16 target in both directions.
class RendererDrawTest : public BackendTest
{
protected:
    void SetUp() override
    {
        BackendTest::SetUp();
        if (HasFatalFailure())
            return; // no window or backend: every test fails with the set-up's message
        resources_->Initialize();
        target_ = backend_->CreateRenderTarget(TextureFormat::RGBA8, kSize, kSize);
        depth_ = backend_->CreateDepthStencil(TextureFormat::D24S8, kSize, kSize);
        ASSERT_NE(target_, nullptr);
        ASSERT_NE(depth_, nullptr);
        renderer_.SetRenderTarget(target_.get());
        renderer_.SetDepthStencil(depth_.get());
        renderer_.SetClipFlag(0);
        RenderCameraSettings camera;
        camera.view = glm::translate(glm::mat4(1.0f), glm::vec3(0.0f, 0.0f, -2.0f));
        camera.projection = Perspective(glm::radians(90.0f), 1.0f, 0.1f, 10.0f);
        settings_.SetFreeCameraSettings(camera);
        settings_.SetViewportSize(kSize, kSize);
        settings_.AddScene(scene_);
    }

    Scene::SceneObject* AddQuad(std::shared_ptr<Scene::Material> material, const std::string& name = "quad")
    {
        Scene::SceneObject* object = scene_->GetRoot()->AddChild(name);
        object->CreateComponent<Scene::MeshComponent>()->SetMesh(Quad(std::move(material)));
        return object;
    }

    // The programs of every pass, and what `more` adds; false when the test cannot go on.
    bool NeedsPasses(std::initializer_list<NeededShader> more = {}, bool asWritten = false)
    {
        std::vector<NeededShader> all{kSimple, kLambert, kLambertTextured, kPhong, kPhongTextured};
        all.insert(all.end(), more.begin(), more.end());
        return Needs(all, asWritten);
    }

    // Renders one frame and returns the pixel at (x, y) counted from the top row.
    std::function<Rgba(uint32_t, uint32_t)> Draw(bool setsUp = true)
    {
        Render()->ClearRenderTarget(target_.get(), kBackground.r / 255.0f, kBackground.g / 255.0f,
                                    kBackground.b / 255.0f, 1.0f);
        Render()->ClearDepthStencil(depth_.get());
        scene_->Update(&context_);
        settings_.AddRenderCameraSettings();
        EXPECT_EQ(renderer_.Render(&context_, &settings_), setsUp);
        auto pixels = std::make_shared<std::vector<Rgba>>(ReadTopDown(target_.get()));
        return [pixels](uint32_t x, uint32_t y) { return pixels->at(size_t(y) * kSize + x); };
    }

    Renderer renderer_;
    RenderSettings settings_;
    std::shared_ptr<Scene::Scene> scene_ = std::make_shared<Scene::Scene>("scene");
    std::shared_ptr<RenderTarget> target_;
    std::shared_ptr<DepthStencil> depth_;
};

TEST_F(RendererDrawTest, EachPassShadesWithItsMaterialAndLight)
{
    if (!NeedsPasses())
        return;
    struct Case
    {
        const char* name;
        std::function<std::shared_ptr<Scene::Material>()> material;
        bool pointLightAtTheEye; // else the default light (free camera)
        Rgba centre;
    };
    const Case cases[] = {
        {"simple colour",
         []
         {
             auto material = White();
             material->SetColor(0.2f, 0.4f, 0.6f, 1.0f);
             return material;
         },
         false,
         {51, 102, 153, 255}},
        // Surface 0.5 x (ambient 0.2 + one light straight on) = 0.6.
        {"lambert, default light",
         [] { return Lit<Scene::LambertMaterial>(0.5f, 0.2f); },
         false,
         {153, 153, 153, 255}},
        {"lambert, point light at the eye",
         [] { return Lit<Scene::LambertMaterial>(0.5f, 0.2f); },
         true,
         {153, 153, 153, 255}},
        // Plus the full specular colour 0.3 where the reflection meets the eye.
        {"phong, default light",
         []
         {
             auto material = Lit<Scene::PhongMaterial>(0.5f, 0.2f);
             material->SetSpecular(glm::vec3(0.3f));
             return material;
         },
         false,
         {230, 230, 230, 255}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        scene_ = std::make_shared<Scene::Scene>("scene");
        settings_.Clear();
        settings_.AddScene(scene_);
        settings_.SetFreeCamera(!c.pointLightAtTheEye);
        AddQuad(c.material());
        if (c.pointLightAtTheEye)
        {
            Scene::SceneObject* lamp = scene_->GetRoot()->AddChild("lamp");
            lamp->SetTranslation({0.0f, 0.0f, 2.0f});
            lamp->CreateComponent<Scene::PunctualPointLightComponent>();
        }
        const auto pixel = Draw();
        EXPECT_TRUE(Near(pixel(8, 8), c.centre, 3));
        EXPECT_TRUE(Near(pixel(5, 10), c.centre, 12));
        EXPECT_EQ(pixel(2, 8), kBackground);
        EXPECT_EQ(pixel(8, 13), kBackground);
    }
}

// Lights and surfaces turned away from the view axis, worked out here from the geometry alone: a
// Lambert quad of diffuse 0.8 and ambient 0.1 (diffuse 0.1, ambient 0 under the eight lights),
// seen at the pixels around the centre. Its plane's normal comes from two of its edges as placed
// in the world, each light's direction from its object's turn (a light shines along its -Z), and
// the picture must be diffuse x (ambient + sum of max(N.L, 0)) at every one of those pixels. A
// normal matrix read by rows, a light left out or a to-light direction or position in the wrong
// place give other values.
TEST_F(RendererDrawTest, LightsAndNormalsTurnWithTheirObjects)
{
    if (!NeedsPasses())
        return;
    struct Light
    {
        enum Kind
        {
            Sun,
            Point,
            Spot
        } kind;
        glm::vec3 position; // point and spot
        float yaw, pitch;   // degrees: the light's +Z turned by yaw about Y after pitch about X
    };
    struct Case
    {
        const char* name;
        glm::vec3 parentScale; // of an object above the quad
        float yaw, pitch;      // of the quad, as for a light
        std::vector<Light> lights;
        float diffuse, ambient;
    };
    const auto turn = [](float yaw, float pitch)
    {
        return glm::rotate(glm::mat4(1.0f), glm::radians(yaw), glm::vec3(0, 1, 0)) *
               glm::rotate(glm::mat4(1.0f), glm::radians(pitch), glm::vec3(1, 0, 0));
    };
    std::vector<Light> eight;
    for (int k = 0; k < 8; ++k)
        eight.push_back(k % 3 == 2 ? Light{Light::Point, {0.4f * float(k) - 1.0f, 0.5f, 1.5f}, 0, 0}
                                   : Light{Light::Sun, {}, 10.0f * float(k), 0});
    const Case cases[] = {
        {"turned about Y, sun along its normal", glm::vec3(1), 50, 0, {{Light::Sun, {}, 50, 0}}, 0.8f, 0.1f},
        {"turned about Y, sun turned the other way", glm::vec3(1), 50, 0, {{Light::Sun, {}, -20, 0}}, 0.8f, 0.1f},
        {"tilted about X, sun along its normal", glm::vec3(1), 0, 40, {{Light::Sun, {}, 0, 40}}, 0.8f, 0.1f},
        {"turned both ways, sun turned otherwise", glm::vec3(1), -30, 25, {{Light::Sun, {}, 15, -10}}, 0.8f, 0.1f},
        {"stretched along X above a turn", {2.5f, 1, 1}, 40, 0, {{Light::Sun, {}, 20, 0}}, 0.8f, 0.1f},
        {"point light off to the side", glm::vec3(1), 0, 0, {{Light::Point, {1.5f, 0.5f, 1.0f}, 0, 0}}, 0.8f, 0.1f},
        {"spot off to the side aimed at the centre", glm::vec3(1), 20, 0,
         {{Light::Spot, {1.0f, 0.0f, 1.5f}, glm::degrees(std::atan2(1.0f, 1.5f)), 0}}, 0.8f, 0.1f},
        {"spot aimed away", glm::vec3(1), 0, 0, {{Light::Spot, {0.0f, 0.0f, 1.5f}, 180, 0}}, 0.8f, 0.1f},
        {"eight lights of two kinds add up", glm::vec3(1), 0, 0, eight, 0.1f, 0.0f},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        scene_ = std::make_shared<Scene::Scene>("scene");
        settings_.Clear();
        settings_.AddScene(scene_);
        settings_.SetFreeCamera(false);
        Scene::SceneObject* parent = scene_->GetRoot()->AddChild("parent");
        parent->SetScale(c.parentScale);
        Scene::SceneObject* quad = parent->AddChild("quad");
        quad->SetLocalMatrix(turn(c.yaw, c.pitch));
        quad->CreateComponent<Scene::MeshComponent>()->SetMesh(Quad(Lit<Scene::LambertMaterial>(c.diffuse, c.ambient)));
        int index = 0;
        for (const Light& light : c.lights)
        {
            Scene::SceneObject* lamp = scene_->GetRoot()->AddChild("lamp" + std::to_string(index++));
            lamp->SetLocalMatrix(glm::translate(glm::mat4(1.0f), light.position) * turn(light.yaw, light.pitch));
            if (light.kind == Light::Sun)
                lamp->CreateComponent<Scene::PunctualDirectionalLightComponent>();
            else if (light.kind == Light::Point)
                lamp->CreateComponent<Scene::PunctualPointLightComponent>();
            else
            {
                // Wide enough that every pixel looked at lies inside the inner cone.
                auto* cone = lamp->CreateComponent<Scene::PunctualSpotLightComponent>();
                cone->SetCutoffOuterAngle(120.0f);
                cone->SetCutoffInnerAngle(100.0f);
            }
        }
        const auto pixel = Draw();

        // The quad's plane in the world, from its placed edges.
        const glm::mat4 model = glm::scale(glm::mat4(1.0f), c.parentScale) * turn(c.yaw, c.pitch);
        const glm::vec3 normal =
            glm::normalize(glm::cross(glm::vec3(model * glm::vec4(1, 0, 0, 0)), glm::vec3(model * glm::vec4(0, 1, 0, 0))));
        const glm::vec3 eye(0.0f, 0.0f, 2.0f);
        for (uint32_t y = 6; y <= 9; ++y)
        {
            for (uint32_t x = 6; x <= 9; ++x)
            {
                // Where the ray through the pixel's centre meets the plane (90 degree lens).
                const glm::vec3 ray((float(x) + 0.5f) / kSize * 2.0f - 1.0f, 1.0f - (float(y) + 0.5f) / kSize * 2.0f,
                                    -1.0f);
                const glm::vec3 point = eye + ray * (-glm::dot(eye, normal) / glm::dot(ray, normal));
                const glm::vec3 local = glm::vec3(glm::inverse(model) * glm::vec4(point, 1.0f));
                ASSERT_LT(std::max(std::fabs(local.x), std::fabs(local.y)), 0.95f) << x << ", " << y;
                const glm::vec3 facing = glm::dot(normal, eye - point) < 0.0f ? -normal : normal;
                float lit = c.ambient;
                for (const Light& light : c.lights)
                {
                    const glm::vec3 axis = glm::vec3(turn(light.yaw, light.pitch) * glm::vec4(0, 0, 1, 0));
                    const glm::vec3 toLight =
                        light.kind == Light::Sun ? axis : glm::normalize(light.position - point);
                    const bool inCone = light.kind != Light::Spot ||
                                        glm::dot(toLight, axis) > std::cos(glm::radians(50.0f));
                    lit += inCone ? std::max(glm::dot(facing, toLight), 0.0f) : 0.0f;
                }
                const auto level = uint8_t(std::lround(std::clamp(c.diffuse * lit, 0.0f, 1.0f) * 255.0f));
                EXPECT_TRUE(Near(pixel(x, y), {level, level, level, 255}, 3)) << x << ", " << y;
            }
        }
    }
}

// One mesh, two sub-meshes, each its own range of the index buffer with its own material: the
// first six indices draw the right half in red, the next six the left half in green. The vertices
// are stored out of drawing order, so only the indices put them together.
TEST_F(RendererDrawTest, SubMeshesDrawTheirOwnIndexRanges)
{
    if (!NeedsPasses())
        return;
    auto mesh = std::make_shared<Scene::Mesh>("halves");
    ASSERT_TRUE(mesh->SetVertexFormat(1, 8));
    ASSERT_TRUE(mesh->ResizeIndices(12));
    auto* vertices = reinterpret_cast<Scene::Mesh::Vertex*>(mesh->GetVertexData());
    const glm::vec2 corners[8] = {{1, 1}, {0, -1}, {-1, 1}, {1, -1}, {0, 1}, {-1, -1}, {0, 1}, {0, -1}};
    for (int i = 0; i < 8; ++i)
        vertices[i] = {glm::vec3(corners[i], 0.0f), glm::vec3(0, 0, 1), glm::vec2(0.0f)};
    const uint32_t indices[12] = {1, 3, 0, 1, 0, 6, 5, 7, 4, 5, 4, 2};
    std::copy(std::begin(indices), std::end(indices), mesh->GetIndexData());
    mesh->AddSubMesh({-1, 0, 0, 6});
    mesh->AddSubMesh({-1, 1, 6, 6});
    auto red = White();
    red->SetColor(1.0f, 0.0f, 0.0f, 1.0f);
    auto green = White();
    green->SetColor(0.0f, 1.0f, 0.0f, 1.0f);
    mesh->AddMaterial(red);
    mesh->AddMaterial(green);
    scene_->GetRoot()->AddChild("halves")->CreateComponent<Scene::MeshComponent>()->SetMesh(mesh);

    const auto pixel = Draw();
    for (uint32_t y : {5u, 10u})
    {
        EXPECT_EQ(pixel(5, y), (Rgba{0, 255, 0, 255})) << y;
        EXPECT_EQ(pixel(10, y), (Rgba{255, 0, 0, 255})) << y;
        EXPECT_EQ(pixel(2, y), kBackground) << y;
        EXPECT_EQ(pixel(13, y), kBackground) << y;
    }
}

// The default spot has equal inner and outer cone angles (35 degrees): a hard-edged cone, lit
// inside, only ambient outside, and nothing undefined in between.
TEST_F(RendererDrawTest, SpotWithEqualConeAnglesLightsAHardEdgedCone)
{
    if (!NeedsPasses())
        return;
    AddQuad(Lit<Scene::LambertMaterial>(0.5f, 0.2f));
    Scene::SceneObject* lamp = scene_->GetRoot()->AddChild("spot");
    lamp->SetTranslation({0.0f, 0.0f, 2.0f});
    lamp->CreateComponent<Scene::PunctualSpotLightComponent>();
    const auto pixel = Draw();
    EXPECT_TRUE(Near(pixel(8, 8), {153, 153, 153, 255}, 3));
    // (4, 4) lies some 32 degrees off the axis, outside the 17.5 degree half cone.
    EXPECT_TRUE(Near(pixel(4, 4), {26, 26, 26, 255}, 2));
    for (uint32_t y = 4; y < 12; ++y)
    {
        for (uint32_t x = 4; x < 12; ++x)
        {
            const Rgba p = pixel(x, y);
            EXPECT_TRUE(p.r >= 24 && p.r <= 156 && p.r == p.g && p.g == p.b) << x << ", " << y << ": " << p;
        }
    }
}

TEST_F(RendererDrawTest, DiffuseTextureShowsUprightAndAMissingOneStillDraws)
{
    if (!NeedsPasses())
        return;
    // 4 x 4 image, top row first: red | green over blue | white.
    std::vector<uint8_t> bytes;
    for (int y = 0; y < 4; ++y)
    {
        for (int x = 0; x < 4; ++x)
        {
            const bool right = x >= 2, bottom = y >= 2;
            const uint8_t rgba[4] = {uint8_t(bottom == right ? 255 : 0), uint8_t(right ? 255 : 0),
                                     uint8_t(bottom ? 255 : 0), 255};
            bytes.insert(bytes.end(), rgba, rgba + 4);
        }
    }
    const auto file = TempDir() / "quadrants.png";
    HalvoViewer::Testing::WritePng(file, 4, 4, 4, bytes);
    auto textured = Lit<Scene::LambertMaterial>(1.0f, 0.0f);
    auto texture = std::make_shared<Scene::FileTexture>("");
    texture->SetPath(file);
    textured->SetDiffuseTexture(texture);
    settings_.SetFreeCamera(true);
    AddQuad(textured);

    const auto pixel = Draw();
    EXPECT_TRUE(Near(pixel(5, 5), {255, 0, 0, 255}, 2));
    EXPECT_TRUE(Near(pixel(10, 5), {0, 255, 0, 255}, 2));
    EXPECT_TRUE(Near(pixel(5, 10), {0, 0, 255, 255}, 2));
    EXPECT_TRUE(Near(pixel(10, 10), {255, 255, 255, 255}, 2));

    // A quad whose texture file is missing, drawn after (and in front of) the textured one: it
    // still draws, with nothing at the texture slot (black), not with the texture before it.
    if (const std::string limit = EmptyTextureSlotLimit(); !limit.empty())
        GTEST_SKIP() << limit;
    auto broken = Lit<Scene::LambertMaterial>(1.0f, 0.0f);
    auto missing = std::make_shared<Scene::FileTexture>("");
    missing->SetPath(TempDir() / "missing.png");
    broken->SetDiffuseTexture(missing);
    // The textured quad moves back and grows to fill the whole target.
    Scene::SceneObject* back = scene_->GetRoot()->FindChild("quad");
    back->SetTranslation({0.0f, 0.0f, -1.0f});
    back->SetScale(glm::vec3(3.0f));
    AddQuad(broken, "in front");
    LogCapture log;
    const auto again = Draw(false);
    EXPECT_TRUE(Near(again(8, 8), {0, 0, 0, 255}, 2));
    EXPECT_TRUE(Near(again(2, 2), {255, 0, 0, 255}, 2)); // the textured quad around it
}

TEST_F(RendererDrawTest, ClipBoxHidesByMode)
{
    if (!NeedsPasses({}, true))
        return;
    // The clip box maps the model's box of half size 0.5 to the unit box.
    renderer_.SetClipBoxMatrix(glm::scale(glm::mat4(1.0f), glm::vec3(2.0f)));
    struct Case
    {
        int32_t flag, mode;
        float z;
        bool centre, edge; // visible
    };
    const Case cases[] = {
        {0, 1, 0.0f, true, true},     {1, 1, 0.0f, true, false},  {1, 2, 0.0f, true, true},
        {1, 2, -0.75f, false, false}, {1, 3, -0.75f, true, true}, {1, 3, 0.75f, false, false},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << "flag " << c.flag << " mode " << c.mode << " z " << c.z);
        scene_ = std::make_shared<Scene::Scene>("scene");
        settings_.Clear();
        settings_.AddScene(scene_);
        renderer_.SetClipFlag(c.flag);
        renderer_.SetClipMode(c.mode);
        AddQuad(White())->SetTranslation({0.0f, 0.0f, c.z});
        const auto pixel = Draw();
        EXPECT_EQ(pixel(8, 8) != kBackground, c.centre);
        // Seven pixels from the centre the quad point lies outside the box sideways at every z.
        const uint32_t edge = c.z > 0 ? 2 : (c.z < 0 ? 6 : 4);
        EXPECT_EQ(pixel(edge, 8) != kBackground, c.edge);
    }
}

// Blend shapes, then skinning, on the GPU: the quad moves up by its channel's delta and right
// with its bone, whatever its own object's transform.
TEST_F(RendererDrawTest, DeformedMeshDrawsWhereBlendShapeAndBoneTakeIt)
{
    if (!NeedsPasses({kSkinning, kBlendShape}))
        return;
    auto mesh = Quad(White());
    ASSERT_TRUE(mesh->CreateBlendShapes());
    ASSERT_TRUE(mesh->AddBlendShapeChannel("up", 1));
    for (uint32_t v = 0; v < 4; ++v)
        mesh->GetBlendShapeTargetDeltas(0, 0)[v] = {glm::vec3(0.0f, 0.5f, 0.0f), glm::vec3(0.0f)};
    Scene::SceneObject* joint = scene_->GetRoot()->AddChild("joint");
    joint->SetTranslation({0.5f, 0.0f, 0.0f});
    ASSERT_TRUE(mesh->CreateSkin());
    ASSERT_TRUE(mesh->AddBone({joint, glm::mat4(1.0f)}));
    Scene::Mesh::BonePalette palette;
    palette.first = 0;
    palette.count = 4;
    palette.bones[0] = 0;
    ASSERT_TRUE(mesh->AddBonePalette(palette));
    std::fill_n(mesh->GetSkinVertices(), 4, Scene::Mesh::SkinVertex{{0, 0, 0, 0}, {1.0f, 0.0f, 0.0f, 0.0f}});
    Scene::SceneObject* object = scene_->GetRoot()->AddChild("object");
    object->SetTranslation({-5.0f, 0.0f, 0.0f});
    auto* component = object->CreateComponent<Scene::MeshComponent>();
    component->SetMesh(mesh);
    const Core::PropertyValue full(1.0f);
    ASSERT_TRUE(Scene::MeshComponent::StaticType()
                    ->FindProperty("BlendShapeChannelWeights")
                    ->SetValue(component, 0, &full));

    LogCapture log;
    const auto pixel = Draw();
    EXPECT_TRUE(log.Texts(kError).empty());
    // Undeformed the quad covers 4 to 11; moved by 0.5 it covers 6 to 13 across and 2 to 9 down.
    EXPECT_NE(pixel(12, 3), kBackground);
    EXPECT_NE(pixel(6, 9), kBackground);
    EXPECT_EQ(pixel(5, 6), kBackground);
    EXPECT_EQ(pixel(12, 10), kBackground);
}

// Where a mesh's vertices belong in the world, worked out on the CPU. For a file whose nodes
// rest where they stood when its skins were bound, skinning must leave every vertex where the
// object's world and geometry matrices put it, whatever the bind matrices say; for the others,
// the linear blend of each bone's world times its bind matrix (which checks the GPU's blend,
// not the bind matrices themselves).
std::vector<glm::vec3> ExpectedWorldPositions(const Scene::MeshComponent& component, bool restsInBindingPose)
{
    const Scene::Mesh& mesh = *component.GetMesh();
    const auto* vertices = reinterpret_cast<const Scene::Mesh::Vertex*>(mesh.GetVertexData());
    const glm::mat4 world = component.GetOwner()->GetWorldMatrix() * mesh.GetGeometryMatrix();
    std::vector<glm::vec3> positions;
    for (uint32_t v = 0; v < mesh.GetVertexCount(); ++v)
        positions.push_back(glm::vec3(world * glm::vec4(vertices[v].position, 1.0f)));
    if (!mesh.HasSkin() || restsInBindingPose)
        return positions;
    for (uint32_t p = 0; p < mesh.GetBonePaletteCount(); ++p)
    {
        const Scene::Mesh::BonePalette& palette = *mesh.GetBonePalette(p);
        for (int32_t v = palette.first; v < palette.first + palette.count; ++v)
        {
            const Scene::Mesh::SkinVertex& skin = mesh.GetSkinVertices()[v];
            glm::vec3 blended(0.0f);
            for (int k = 0; k < 4; ++k)
            {
                if (skin.weights[k] == 0.0f)
                    continue;
                const Scene::Mesh::Bone& bone = mesh.GetBones()[palette.bones[skin.bones[k]]];
                blended += skin.weights[k] * glm::vec3(bone.node->GetWorldMatrix() * bone.bindMatrix *
                                                       glm::vec4(vertices[v].position, 1.0f));
            }
            positions[size_t(v)] = blended;
        }
    }
    return positions;
}

// Skinned scenes of the sample models, as the FBX importer makes them: every mesh sets up,
// deforms on the GPU and draws without an error line, and the drawn image lies where the
// CPU puts the vertices: each vertex lands on drawn pixels, and the drawn pixels span the
// rectangle the vertices project to. Wrong bind matrices move, scale or scatter the image.
TEST_F(RendererDrawTest, SkinnedSampleScenesRenderWithoutErrorLines)
{
    if (!NeedsPasses({kSkinning, kBlendShape}))
        return;
    constexpr uint32_t kSide = 96;
    const std::filesystem::path folder = "/usr/share/assimp/models/FBX";
    struct Case
    {
        const char* name;
        bool restsInBindingPose;
    };
    // The skeleton of the second file rests away from the pose its skin was bound in.
    for (const Case& c : {Case{"huesitos.fbx", true}, Case{"animation_with_skeleton.fbx", false}})
    {
        SCOPED_TRACE(c.name);
        if (!std::filesystem::exists(folder / c.name))
            GTEST_SKIP() << "assimp-testmodels is not installed";
        HalvoViewer::Importer::FBXImporter importer;
        importer.SetPath(folder / c.name);
        importer.LoadAsync();
        scene_ = importer.GetScene();
        ASSERT_NE(scene_, nullptr);
        settings_.Clear();
        settings_.AddScene(scene_);
        settings_.SetFreeCamera(true);
        scene_->Update(&context_);
        const Scene::BoundingBox bounds = scene_->ComputeBounds();
        ASSERT_FALSE(bounds.IsEmpty());
        const glm::vec3 centre = (bounds.min + bounds.max) * 0.5f;
        const float radius = glm::length(bounds.max - bounds.min) * 0.5f;
        // Seen at a slant, so that no flat part shows only its edge.
        RenderCameraSettings camera;
        camera.view = glm::lookAt(centre + 3.0f * radius * glm::normalize(glm::vec3(0.5f, 0.7f, 1.0f)),
                                  centre, glm::vec3(0, 1, 0));
        camera.projection = Perspective(glm::radians(60.0f), 1.0f, 0.1f * radius, 10.0f * radius);
        settings_.SetFreeCameraSettings(camera);

        auto target = backend_->CreateRenderTarget(TextureFormat::RGBA8, kSide, kSide);
        auto depth = backend_->CreateDepthStencil(TextureFormat::D24S8, kSide, kSide);
        ASSERT_NE(target, nullptr);
        ASSERT_NE(depth, nullptr);
        renderer_.SetRenderTarget(target.get());
        renderer_.SetDepthStencil(depth.get());
        Render()->ClearRenderTarget(target.get(), kBackground.r / 255.0f, kBackground.g / 255.0f,
                                    kBackground.b / 255.0f, 1.0f);
        Render()->ClearDepthStencil(depth.get());
        settings_.AddRenderCameraSettings();
        LogCapture log;
        EXPECT_TRUE(renderer_.Render(&context_, &settings_));
        EXPECT_TRUE(log.Texts(kError).empty());
        EXPECT_TRUE(log.Contains(2, "Setup RenderMesh obj[" +
                                        settings_.GetMeshComponent(0)->GetOwner()->GetName() + "] mesh[]"));
        const std::vector<Rgba> pixels = ReadTopDown(target.get());
        ASSERT_EQ(pixels.size(), size_t(kSide) * kSide);
        // (x, y) counted from the lower left corner, as the projection counts.
        const auto drawn = [&](int x, int y)
        {
            return x >= 0 && y >= 0 && x < int(kSide) && y < int(kSide) &&
                   pixels[size_t(int(kSide) - 1 - y) * kSide + size_t(x)] != kBackground;
        };

        // Where the vertices land, in pixels counted from the lower left corner.
        bool skinned = false;
        glm::vec2 low{float(kSide)}, high{-1.0f};
        size_t vertices = 0, missed = 0;
        for (uint64_t i = 0; i < settings_.GetMeshComponentCount(); ++i)
        {
            const Scene::MeshComponent& component = *settings_.GetMeshComponent(i);
            skinned = skinned || component.GetMesh()->HasSkin();
            for (const glm::vec3& position : ExpectedWorldPositions(component, c.restsInBindingPose))
            {
                const glm::vec4 clip = camera.projection * camera.view * glm::vec4(position, 1.0f);
                const glm::vec2 pixel = (glm::vec2(clip) / clip.w * 0.5f + 0.5f) * float(kSide);
                low = glm::min(low, pixel);
                high = glm::max(high, pixel);
                // A vertex lies on the edges of its triangles: a pixel next to it is drawn.
                const int x = int(std::floor(pixel.x)), y = int(std::floor(pixel.y));
                bool covered = false;
                for (int dy = -1; dy <= 1 && !covered; ++dy)
                {
                    for (int dx = -1; dx <= 1 && !covered; ++dx)
                        covered = drawn(x + dx, y + dy);
                }
                ++vertices;
                missed += covered ? 0 : 1;
            }
        }
        ASSERT_TRUE(skinned);
        ASSERT_GT(vertices, 0u);
        EXPECT_EQ(missed, 0u) << missed << " of " << vertices << " vertices land on background";

        // The drawn pixels span the same rectangle, give or take the pixel a rasteriser rounds.
        glm::ivec2 drawnLow{int(kSide)}, drawnHigh{-1};
        for (int y = 0; y < int(kSide); ++y)
        {
            for (int x = 0; x < int(kSide); ++x)
            {
                if (drawn(x, y))
                {
                    drawnLow = glm::min(drawnLow, glm::ivec2(x, y));
                    drawnHigh = glm::max(drawnHigh, glm::ivec2(x, y));
                }
            }
        }
        for (int axis = 0; axis < 2; ++axis)
        {
            EXPECT_NEAR(float(drawnLow[axis]), std::floor(low[axis]), 1.5f) << "axis " << axis;
            EXPECT_NEAR(float(drawnHigh[axis]), std::floor(high[axis]), 1.5f) << "axis " << axis;
        }
    }
}

} // namespace
