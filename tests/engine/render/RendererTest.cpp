/*
 * Exercises the renderer against a backend that records draws, dispatches, uploads and created
 * buffers, so the checks compare bytes, bindings and log lines, not pixels. A typical test builds
 * a small scene in memory, may tell the backend which creation call or shader entry to fail,
 * renders one or more frames and then reads the records. The `RendererTest` fixture holds the
 * environment, renderer, settings and scene; `DeformTest` adds skins and blend shapes, and
 * `QuadTest` adds the quad set-up. Cases that depend on newly made passes or shaders build a
 * renderer or environment of their own, because both outlive a single frame.
 */
#include "engine/render/Renderer.h"

#include "engine/core/Property.h"
#include "engine/render/PostRender.h"
#include "engine/render/RenderMesh.h"
#include "engine/render/RenderPass.h"
#include "engine/scene/LightComponent.h"
#include "engine/scene/Material.h"
#include "engine/scene/Mesh.h"
#include "engine/scene/Scene.h"
#include "engine/scene/SceneObject.h"
#include "engine/scene/SceneTexture.h"
#include "tests/engine/render/RecordingRenderSubsystem.h"
#include "tests/support/LogCapture.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <fstream>
#include <functional>
#include <glm/gtc/matrix_transform.hpp>
#include <glm/gtc/type_ptr.hpp>
#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <vector>

namespace
{

using namespace HalvoViewer::Engine;
using namespace HalvoViewer::Engine::Render;
using HalvoViewer::Testing::BytesOf;
using HalvoViewer::Testing::DispatchRecord;
using HalvoViewer::Testing::DrawRecord;
using HalvoViewer::Testing::LogCapture;
using HalvoViewer::Testing::RecordingEnvironment;
using HalvoViewer::Testing::RecordingShaderProgram;
using HalvoViewer::Testing::RecordingVertexBuffer;

// Level numbers as `LogCapture::Texts()` takes them. The tests below also pass a plain 2, the
// level at which the "Setup RenderMesh" lines arrive.
constexpr int kWarning = 3;
constexpr int kError = 4;

// An expected constant-buffer image, written field by field at explicit byte offsets. Integer
// words compare exactly, float words within a small tolerance (view matrices and cone cosines
// come out of trigonometry).
class Image
{
public:
    // `bytes` is expected to be a multiple of 4, since the image is kept in 32-bit words. Words
    // that no setter touches stay zero and count as floats, so padding in the uploaded buffer has
    // to be zero as well.
    explicit Image(size_t bytes) : words_(bytes / 4, 0), isInt_(bytes / 4, false) {}

    // Writes consecutive floats from `offset`, a byte offset that should be a multiple of 4.
    // `at()` throws when a value would land past the end, so a wrong offset in a table stops the
    // test instead of corrupting memory.
    Image& Floats(size_t offset, std::initializer_list<float> values)
    {
        for (float value : values)
        {
            std::memcpy(&words_.at(offset / 4), &value, 4);
            offset += 4;
        }
        return *this;
    }
    // Marks the word as exact. That matters even for the value 0: a small integer such as 3, read
    // as a float, is about 4e-45 and would pass the tolerance against zero. Counts, indices and
    // light types are therefore written with `Int()`, not left out.
    Image& Int(size_t offset, int32_t value)
    {
        std::memcpy(&words_.at(offset / 4), &value, 4);
        isInt_.at(offset / 4) = true;
        return *this;
    }
    // glm stores matrices column by column, so the translation of `m` lands in the last 16 of the
    // 64 bytes, for example bytes 48 to 63 for a matrix at offset 0.
    Image& Matrix(size_t offset, const glm::mat4& m)
    {
        const float* values = glm::value_ptr(m);
        for (int i = 0; i < 16; ++i)
            Floats(offset + 4 * i, {values[i]});
        return *this;
    }

    ::testing::AssertionResult Matches(const std::vector<uint8_t>& actual) const
    {
        // The sizes must agree first, because the loop below indexes `actual` by the number of
        // expected words.
        if (actual.size() != words_.size() * 4)
            return ::testing::AssertionFailure() << actual.size() << " bytes, expected " << words_.size() * 4;
        for (size_t i = 0; i < words_.size(); ++i)
        {
            uint32_t word;
            std::memcpy(&word, &actual[4 * i], 4);
            // Equal bits pass for both kinds of word. Going on from here means the bits differ,
            // which for a float can still be fine, for example -0.0 against 0.0.
            if (word == words_[i])
                continue;
            float got, want;
            std::memcpy(&got, &word, 4);
            std::memcpy(&want, &words_[i], 4);
            // An integer word fails on any difference. The float test is written as a negated `<=`
            // so that a NaN, for which every ordered comparison is false, counts as a mismatch.
            if (isInt_[i] || !(std::fabs(got - want) <= 1e-6f))
                return ::testing::AssertionFailure() << "byte " << 4 * i << ": " << got << " (0x" << std::hex
                                                     << word << "), expected " << want;
        }
        return ::testing::AssertionSuccess();
    }

private:
    // The two vectors run in parallel: `isInt_[i]` tells how `words_[i]` is compared.
    std::vector<uint32_t> words_;
    std::vector<bool> isInt_;
};

// A draw without a program gives an empty string, so a comparison fails with a readable message
// instead of a null dereference.
std::string ProgramName(const DrawRecord& draw)
{
    return draw.program != nullptr ? draw.program->Name() : std::string();
}

// A mesh of one triangle per sub-mesh (vertices 3k to 3k + 2), sub-mesh k using material
// `materialIndices[k]`.
std::shared_ptr<Scene::Mesh> MakeMesh(const std::string& name,
                                      std::vector<std::shared_ptr<Scene::Material>> materials,
                                      std::vector<int32_t> materialIndices)
{
    // The checks here are `EXPECT_TRUE`, as gtest's `ASSERT_` macros return without a value and
    // cannot be used in a function that returns a mesh.
    auto mesh = std::make_shared<Scene::Mesh>(name);
    const auto triangles = static_cast<uint32_t>(materialIndices.size());
    // Format and index count come before the data pointers are taken, since the loop below writes
    // straight into that storage.
    EXPECT_TRUE(mesh->SetVertexFormat(1, 3 * triangles));
    EXPECT_TRUE(mesh->ResizeIndices(3 * triangles));
    auto* vertices = reinterpret_cast<Scene::Mesh::Vertex*>(mesh->GetVertexData());
    for (uint32_t i = 0; i < 3 * triangles; ++i)
    {
        // Position, normal and texture coordinate make eight floats, the 32-byte stride the draw
        // and skin tests rely on. With x = i and y = i % 3, vertex 4 sits at (4, 1, 0). The
        // indices are simply 0, 1, 2 and so on, so an index range is also a vertex range.
        vertices[i] = {glm::vec3(float(i), float(i % 3), 0.0f), glm::vec3(0.0f, 0.0f, 1.0f), glm::vec2(0.0f)};
        mesh->GetIndexData()[i] = i;
    }
    // Sub-mesh k starts at index 3k and has 3 indices. The material index is passed on unchecked,
    // so a test can hand in one that lies past the material list.
    for (uint32_t k = 0; k < triangles; ++k)
        mesh->AddSubMesh({-1, materialIndices[k], int32_t(3 * k), 3});
    // Null entries are added as they are and keep their place in the list, which keeps the later
    // material indices meaningful.
    for (auto& material : materials)
        mesh->AddMaterial(std::move(material));
    return mesh;
}

// Shorthand for one triangle whose sub-mesh uses material 0, which is the mesh's whole material
// list.
std::shared_ptr<Scene::Mesh> MakeMesh(const std::string& name, std::shared_ptr<Scene::Material> material)
{
    return MakeMesh(name, {std::move(material)}, {0});
}

// `red` is the one channel a caller can vary; the others are fixed at 0.5, 0.25 and 1.
std::shared_ptr<Scene::SimpleMaterial> Simple(float red = 1.0f)
{
    auto material = std::make_shared<Scene::SimpleMaterial>("");
    material->SetColor(red, 0.5f, 0.25f, 1.0f);
    return material;
}

// Sets a value through the reflection data of the object's runtime type, so one helper serves both
// the Lambert and Phong materials. A failed `ASSERT_` here returns from this helper and marks the
// test as failed, but the calling test carries on.
void SetFloatProperty(Core::Object* owner, const char* name, float value)
{
    const Core::Property* property = owner->GetType()->FindProperty(name);
    ASSERT_NE(property, nullptr) << name;
    const Core::PropertyValue wrapped(value);
    ASSERT_TRUE(property->SetValue(owner, &wrapped)) << name;
}

// The weights form an indexed property, hence the extra `channel` argument to `SetValue()`. They
// are set on the component and not on the mesh, so the object must already have its mesh
// component.
void SetWeight(Scene::MeshComponent* component, int64_t channel, float weight)
{
    const Core::Property* property =
        Scene::MeshComponent::StaticType()->FindProperty("BlendShapeChannelWeights");
    ASSERT_NE(property, nullptr);
    const Core::PropertyValue wrapped(weight);
    ASSERT_TRUE(property->SetValue(component, channel, &wrapped));
}

// A renderer over the recording backend, drawing one scene into a 64 x 32 target through
// the free-camera record: view = translation by (0, 0, -10), projection = diag(1, 2, 3, 1).
class RendererTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Target and viewport size use the same 64 x 32, and the draws are later checked for
        // exactly that viewport. Width and height differ so that swapping them would show.
        target_ = env_.backend->CreateRenderTarget(TextureFormat::RGBA8, 64, 32);
        renderer_.SetRenderTarget(target_.get());
        RenderCameraSettings camera;
        camera.view = glm::translate(glm::mat4(1.0f), glm::vec3(0.0f, 0.0f, -10.0f));
        // A different scale on each axis makes a wrong multiplication order or a mixed-up row
        // visible in the expected matrices.
        camera.projection = glm::scale(glm::mat4(1.0f), glm::vec3(1.0f, 2.0f, 3.0f));
        settings_.SetFreeCameraSettings(camera);
        settings_.SetViewportSize(64, 32);
        settings_.AddScene(scene_);
    }

    // A null `parent` means the scene's root. A null `mesh` gives an object without a mesh
    // component, which is how lamps and joints are made. The returned pointer belongs to the scene
    // and must not be used after `StartOver()` has replaced it.
    Scene::SceneObject* AddObject(const std::string& name, std::shared_ptr<Scene::Mesh> mesh,
                                  Scene::SceneObject* parent = nullptr)
    {
        Scene::SceneObject* object = (parent != nullptr ? parent : scene_->GetRoot())->AddChild(name);
        if (mesh != nullptr)
            object->CreateComponent<Scene::MeshComponent>()->SetMesh(std::move(mesh));
        return object;
    }

    // The cast is unchecked and relies on the lookup by `MeshComponent`'s type; call it for
    // objects that were added with a mesh.
    static Scene::MeshComponent* MeshOf(Scene::SceneObject* object)
    {
        return static_cast<Scene::MeshComponent*>(object->GetComponent(Scene::MeshComponent::StaticType()));
    }

    // The scene is updated first, then the camera record is added, then the renderer runs. Tests
    // that use a renderer of their own repeat the same three steps in a local `frame` lambda. The
    // result is that of `Render()` alone.
    bool RenderFrame()
    {
        scene_->Update(&env_.context);
        settings_.AddRenderCameraSettings();
        return renderer_.Render(&env_.context, &settings_);
    }

    // A new empty scene and no records: one case of a table after another.
    void StartOver()
    {
        // The buffer list is emptied so that index 0 is again the first buffer of the next mesh.
        // `renderer_` is not replaced, so its passes and clip settings carry over to the next
        // case. The camera and viewport size are not set again either, and the later cases still
        // expect the fixture's view.
        env_.backend->vertexBuffers.clear();
        env_.backend->ClearRecords();
        scene_ = std::make_shared<Scene::Scene>("scene");
        settings_.Clear();
        settings_.AddScene(scene_);
    }

    // The file path of a texture that loads (the recording backend loads any existing file).
    std::filesystem::path ExistingImage()
    {
        const auto path = env_.folder / "image.png";
        // The three letters are no real image; the file merely has to exist. The temporary stream
        // is destroyed at the end of the statement, so the file is written and closed before the
        // path is returned.
        std::ofstream(path) << "png";
        return path;
    }

    // Declared first and therefore destroyed last: the target, scene, settings and renderer below
    // are released while the backend still exists.
    RecordingEnvironment env_;
    Renderer renderer_;
    RenderSettings settings_;
    std::shared_ptr<Scene::Scene> scene_ = std::make_shared<Scene::Scene>("scene");
    std::shared_ptr<RenderTarget> target_;
};

// ---- constant images ----

// Model = translation (1, 2, 3) x scale 2; view and projection as in the fixture; clip box
// scale 0.5. The expected matrices are written out column by column.
const glm::mat4 kModelView{{2, 0, 0, 0}, {0, 2, 0, 0}, {0, 0, 2, 0}, {1, 2, -7, 1}};
// The projection scales rows by 1, 2 and 3: the diagonal 2, 2, 2 becomes 2, 4, 6, and the
// translation (1, 2, -7) becomes (1, 4, -21). The -7 is the model's z of 3 moved by the view's
// -10.
const glm::mat4 kModelViewProjection{{2, 0, 0, 0}, {0, 4, 0, 0}, {0, 0, 6, 0}, {1, 4, -21, 1}};
// The clip box matrix is applied to the model matrix alone, without the view: scale 0.5 x 2 = 1,
// and translation 0.5 x (1, 2, 3) = (0.5, 1, 1.5).
const glm::mat4 kClipModel{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0.5f, 1, 1.5f, 1}};

// Vertex constants of the lit passes. Between the matrices, bytes 128 to 175 hold a 3 x 3 matrix
// whose columns are padded to four floats each. Its diagonal of 0.5 equals the inverse transpose
// of the model's scale of 2. The clip matrix follows at 176 and ends the image at 240.
Image DefaultVertexImage()
{
    return Image(240)
        .Matrix(0, kModelView)
        .Matrix(64, kModelViewProjection)
        .Floats(128, {0.5f, 0, 0, 0, 0, 0.5f, 0, 0, 0, 0, 0.5f, 0})
        .Matrix(176, kClipModel);
}

// 640 bytes are eight light slots of 80 bytes. `fill` writes just the slots in use, so the rest
// must arrive as zeros. Within a slot the type is at 0, the direction at 16, the position at 32,
// the colour at 48 and the cone cosines at 64.
Image LightsImage(const std::function<void(Image&)>& fill)
{
    Image image(640);
    fill(image);
    return image;
}

TEST_F(RendererTest, EachPassUploadsItsConstantImages)
{
    // Cones are uploaded as cosines of half the angle: an outer angle of 90 gives cos 45, an inner
    // angle of 30 gives cos 15. The default spot light uploads cos 17.5 for both, which
    // corresponds to a full angle of 35.
    const float cos45 = 0.70710677f, cos15 = 0.9659258f, cos17_5 = 0.9537169f;
    struct Case
    {
        const char* name;
        std::function<std::shared_ptr<Scene::Material>()> material;
        bool sceneLights;
        int32_t clipMode;
        std::string program;
        // Expected images by constant-buffer slot. A separate map per stage is needed because the
        // vertex and pixel stages number their slots independently.
        std::map<uint32_t, Image> vertexSlots;
        std::map<uint32_t, Image> pixelSlots;
    };
    const auto lambert = []
    {
        auto material = std::make_shared<Scene::LambertMaterial>("");
        material->SetDiffuse({0.1f, 0.2f, 0.3f});
        material->SetAmbient({0.4f, 0.5f, 0.6f});
        // The opacity goes into the fourth float after the diffuse colour, so 0.75 here and 0.25
        // for Phong show up at byte 12 of the material image.
        SetFloatProperty(material.get(), "Opacity", 0.75f);
        return material;
    };
    const auto phong = []
    {
        auto material = std::make_shared<Scene::PhongMaterial>("");
        material->SetDiffuse({0.1f, 0.2f, 0.3f});
        material->SetAmbient({0.4f, 0.5f, 0.6f});
        material->SetSpecular({0.7f, 0.8f, 0.9f});
        material->SetShininess(12.0f);
        SetFloatProperty(material.get(), "Opacity", 0.25f);
        return material;
    };
    // Scene lights in collection order: point at (0, 0, 10); spot at (1, 0, 10), cone 90 / 30;
    // spot with the default cone at (0, 1, 10); directional turned to shine along +Y.
    const auto sceneLights = [&](Image& image)
    {
        // Positions are in view space: world z of 10 minus 10 gives 0. Type 2 is the point light,
        // 3 a spot and 1 a directional light.
        image.Int(0, 2).Floats(32, {0, 0, 0}).Floats(48, {1, 1, 1});
        // The second slot begins at byte 80, so its direction is at 96. Uploaded directions point
        // back towards the light: a spot shining along -Z is stored as (0, 0, 1).
        image.Int(80, 3)
            .Floats(96, {0, 0, 1})
            .Floats(112, {1, 0, 0})
            .Floats(128, {1, 1, 1})
            .Floats(144, {cos45, cos15});
        image.Int(160, 3)
            .Floats(176, {0, 0, 1})
            .Floats(192, {0, 1, 0})
            .Floats(208, {1, 1, 1})
            .Floats(224, {cos17_5, cos17_5});
        // The sun shines along +Y and so is stored as (0, -1, 0). Its position at byte 272 and its
        // cone at 304 are expected to stay zero.
        image.Int(240, 1).Floats(256, {0, -1, 0}).Floats(288, {1, 1, 1});
    };
    // The default light is a directional one that shines along the view direction, -Z, again
    // stored reversed as (0, 0, 1).
    const auto defaultLight = [](Image& image) {
        image.Int(0, 1).Floats(16, {0, 0, 1}).Floats(48, {1, 1, 1});
    };
    // Together the rows cover the three material kinds and clip modes 1 to 3, which arrive as 0.0,
    // 1.0 and 2.0 at byte 16 of the clip buffer. That buffer sits in pixel slot 2 for the simple
    // pass and in slot 3 for the lit ones, where slot 2 holds the lights.
    const Case cases[] = {
        {"simple, clip mode 3",
         []
         {
             auto material = std::make_shared<Scene::SimpleMaterial>("");
             material->SetColor(0.25f, 0.5f, 0.75f, 0.5f);
             return material;
         },
         false,
         3,
         "PSMain",
         {{0, Image(192).Matrix(0, kModelView).Matrix(64, kModelViewProjection).Matrix(128, kClipModel)}},
         {{1, Image(16).Floats(0, {0.25f, 0.5f, 0.75f, 0.5f})}, {2, Image(32).Int(0, 1).Floats(16, {2.0f})}}},
        {"lambert, four scene lights, clip mode 1",
         lambert,
         true,
         1,
         "PSLambertMain",
         {{0, DefaultVertexImage()}},
         {{1, Image(32).Floats(0, {0.1f, 0.2f, 0.3f, 0.75f, 0.4f, 0.5f, 0.6f})},
          {2, LightsImage(sceneLights)},
          {3, Image(32).Int(0, 1).Floats(16, {0.0f})}}},
        {"phong, the default light, clip mode 2",
         phong,
         false,
         2,
         "PSPhongMain",
         {{0, DefaultVertexImage()}},
         {{1,
           Image(48).Floats(0, {0.1f, 0.2f, 0.3f, 0.25f, 0.4f, 0.5f, 0.6f, 0.0f, 0.7f, 0.8f, 0.9f, 12.0f})},
          {2, LightsImage(defaultLight)},
          {3, Image(32).Int(0, 1).Floats(16, {1.0f})}}},
    };
    // `StartOver()` runs first in each round, so the single draw expected below belongs to this
    // case and not to an earlier one.
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        StartOver();
        renderer_.SetClipBoxMatrix(glm::scale(glm::mat4(1.0f), glm::vec3(0.5f)));
        renderer_.SetClipMode(c.clipMode);
        Scene::SceneObject* object = scene_->GetRoot()->AddChild("object");
        object->SetTranslation({1.0f, 2.0f, 3.0f});
        object->SetScale(glm::vec3(2.0f));
        object->CreateComponent<Scene::MeshComponent>()->SetMesh(MakeMesh("m", c.material()));
        // The lights are added in the order of the expected slots: point, spot, default spot, sun.
        // Moving one of these blocks would move its 80-byte slot too.
        if (c.sceneLights)
        {
            Scene::SceneObject* point = scene_->GetRoot()->AddChild("point");
            point->SetTranslation({0.0f, 0.0f, 10.0f});
            point->CreateComponent<Scene::PunctualPointLightComponent>();
            Scene::SceneObject* spot = scene_->GetRoot()->AddChild("spot");
            spot->SetTranslation({1.0f, 0.0f, 10.0f});
            auto* cone = spot->CreateComponent<Scene::PunctualSpotLightComponent>();
            cone->SetCutoffOuterAngle(90.0f);
            cone->SetCutoffInnerAngle(30.0f);
            Scene::SceneObject* defaultSpot = scene_->GetRoot()->AddChild("default spot");
            defaultSpot->SetTranslation({0.0f, 1.0f, 10.0f});
            defaultSpot->CreateComponent<Scene::PunctualSpotLightComponent>();
            Scene::SceneObject* sun = scene_->GetRoot()->AddChild("sun");
            // Turning by 90 degrees about X takes the light's own direction -Z to +Y.
            sun->SetLocalMatrix(
                glm::rotate(glm::mat4(1.0f), glm::radians(90.0f), glm::vec3(1.0f, 0.0f, 0.0f)));
            sun->CreateComponent<Scene::PunctualDirectionalLightComponent>();
        }
        ASSERT_TRUE(RenderFrame());
        ASSERT_EQ(env_.backend->draws.size(), 1u);
        const DrawRecord& draw = env_.backend->draws[0];
        EXPECT_EQ(ProgramName(draw), c.program);
        EXPECT_EQ(draw.count, 3u);
        EXPECT_EQ(draw.viewport.width, 64.0f);
        EXPECT_EQ(draw.viewport.height, 32.0f);
        EXPECT_EQ(draw.renderTarget, target_.get());
        EXPECT_EQ(draw.topology, PrimitiveTopology::TriangleList);
        ASSERT_NE(draw.vertexBuffer, nullptr);
        // 12 bytes of position, 12 of normal and 8 of texture coordinate, matching the offsets 0,
        // 12 and 24 in the layout below.
        EXPECT_EQ(draw.vertexStride, 32u);
        EXPECT_EQ(draw.textures.count(0), 0u);
        ASSERT_NE(draw.inputLayout, nullptr);
        const std::vector<HalvoViewer::Testing::RecordingVertexInputLayout::Element> layout = {
            {"POSITION", 0, VertexFormat::Float3, 0, 0},
            {"NORMAL", 1, VertexFormat::Float3, 0, 12},
            {"TEXCOORD", 2, VertexFormat::Float2, 0, 24}};
        EXPECT_EQ(draw.inputLayout->elements, layout);
        for (const auto& [slot, image] : c.vertexSlots)
            EXPECT_TRUE(image.Matches(draw.vertexConstants.at(slot))) << "vertex slot " << slot;
        // The count is compared as well as the contents, so an extra pixel buffer left bound fails
        // the case. For a slot that is absent, `at()` throws.
        EXPECT_EQ(draw.pixelConstants.size(), c.pixelSlots.size());
        for (const auto& [slot, image] : c.pixelSlots)
            EXPECT_TRUE(image.Matches(draw.pixelConstants.at(slot))) << "pixel slot " << slot;
        // Rendering ends by clearing the bound state, so nothing stays attached to the context
        // after the frame.
        EXPECT_EQ(env_.backend->Ops().back(), "ClearState");
    }
}

// A pass whose GPU objects cannot all be made says which one, draws nothing, keeps nothing, and
// tries again at its next draw. The constant buffers come from one factory: call n of it is the
// pass's n-th buffer (vertex, pixel, then lights for the lit passes, then clip).
TEST_F(RendererTest, APassThatCannotBeMadeTriesAgainAtTheNextDraw)
{
    struct Case
    {
        const char* pass;
        const char* factory;
        int call; // 0: every call of the factory fails
        const char* line;
    };
    const Case cases[] = {
        {"LambertRenderPass", "CreateVertexInputLayout", 0, "Failed to create InputLayout."},
        {"LambertRenderPass", "CreateBlendState", 0, "Failed to create BlendState."},
        {"LambertRenderPass", "CreateRasterizerState", 0, "Failed to create RasterizerState."},
        {"LambertRenderPass", "CreateDepthStencilState", 0, "Failed to create DepthStencilState."},
        {"LambertRenderPass", "CreateSamplerState", 0, "Failed to create PS Diffuse Texture Sampler State."},
        {"LambertRenderPass", "CreateConstantBuffer", 1, "Failed to create VS Constant Buffer."},
        {"LambertRenderPass", "CreateConstantBuffer", 2, "Failed to create PS Constant Buffer."},
        {"LambertRenderPass", "CreateConstantBuffer", 3, "Failed to create PS Lights Constant Buffer."},
        {"LambertRenderPass", "CreateConstantBuffer", 4, "Failed to create PS Clip Constant Buffer."},
        {"PhongRenderPass", "CreateConstantBuffer", 2, "Failed to create PS Constant Buffer."},
        {"PhongRenderPass", "CreateConstantBuffer", 3, "Failed to create PS Lights Constant Buffer."},
        {"PhongRenderPass", "CreateConstantBuffer", 4, "Failed to create PS Clip Constant Buffer."},
        {"SimpleRenderPass", "CreateConstantBuffer", 1, "Failed to create VS Constant Buffer."},
        {"SimpleRenderPass", "CreateConstantBuffer", 2, "Failed to create PS Constant Buffer."},
        {"SimpleRenderPass", "CreateConstantBuffer", 3, "Failed to create PS Clip Constant Buffer."},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.pass << " " << c.factory << " " << c.call);
        StartOver();
        // A renderer keeps the passes it has made, so a shared one would have its buffers already
        // and would not reach the failing factory call.
        Renderer renderer; // without passes of earlier cases
        const auto frame = [&]
        {
            scene_->Update(&env_.context);
            settings_.AddRenderCameraSettings();
            return renderer.Render(&env_.context, &settings_);
        };
        const std::string pass = c.pass;
        std::shared_ptr<Scene::Material> material;
        if (pass == "SimpleRenderPass")
            material = Simple();
        else if (pass == "LambertRenderPass")
            material = std::make_shared<Scene::LambertMaterial>("");
        else
            material = std::make_shared<Scene::PhongMaterial>("");
        AddObject("object", MakeMesh("m", material));
        // `failingFactories` stays in force until it is cleared, while `FailCall()` hits one
        // numbered call. `env_` has served earlier cases, so the table's numbers count the calls
        // of this case. The plain mesh makes no constant buffers of its own, which is why call 1
        // is the pass's first.
        if (c.call == 0)
            env_.backend->failingFactories = {c.factory};
        else
            env_.backend->FailCall(c.factory, c.call);
        LogCapture log;
        EXPECT_FALSE(frame());
        // The whole error list is compared, so the pass must stop at the first object it cannot
        // make: a second creation error would add a line.
        EXPECT_EQ(log.Texts(kError), (std::vector<std::string>{pass + "::InitializeShader(): " + c.line,
                                                               "Renderer::RenderAll(): Failed to RenderMesh::Render()."}));
        EXPECT_TRUE(env_.backend->draws.empty());
        // Removes a lasting failure before the retry with the same renderer. A numbered failure
        // needs no clearing, as its call is already used up.
        env_.backend->failingFactories.clear();
        EXPECT_TRUE(frame());
        EXPECT_EQ(env_.backend->draws.size(), 1u);
    }
}

// The copy is made first, then the homography warp, then the quad's own states: call n of a
// factory is the n-th object it makes in that order (a shader of the warp is the second of its
// stage). A post render that fails keeps nothing of what it made: drawn, it binds nothing.
TEST(QuadSetUpTest, FailsAtTheFirstObjectThatCannotBeMadeAndKeepsNothingOfIt)
{
    const std::string copy = "PostCopyRender::Initialize(): ";
    const std::string copyShader = "PostCopyRender::InitializeShader(): ";
    const std::string warp = "PostHomographyRender::Initialize(): ";
    const std::string failed = "Renderer::SetupQuadRender(): Failed to InitializeShader";
    struct Case
    {
        const char* factory;
        int call;
        std::vector<std::string> errors;
        const Core::TypeRecord* failing; // the post render that failed, if one did
    };
    // The numbers encode the order of creation. The copy makes one object per factory and the warp
    // takes the second, except that the warp makes two constant buffers (calls 2 and 3) and no
    // blend state. Blend state 2 is therefore the quad's own, and the last four rows name no
    // failing post render.
    const Case cases[] = {
        {"CreateVertexShader", 1, {copyShader + "Failed to load Vertex Shader.", failed},
         PostCopyRender::StaticType()},
        {"CreatePixelShader", 1, {copyShader + "Failed to load Pixel Shader.", failed}, PostCopyRender::StaticType()},
        {"CreateShaderProgram", 1, {copyShader + "Failed to load ShaderProgram.", failed},
         PostCopyRender::StaticType()},
        {"CreateVertexInputLayout", 1, {copy + "Failed to create InputLayout.", failed}, PostCopyRender::StaticType()},
        {"CreateSamplerState", 1, {copy + "Failed to create SamplerState.", failed}, PostCopyRender::StaticType()},
        {"CreateBlendState", 1, {copy + "Failed to create BlendState.", failed}, PostCopyRender::StaticType()},
        {"CreateConstantBuffer", 1, {copy + "Failed to create PS ConstantBuffer.", failed},
         PostCopyRender::StaticType()},
        {"CreateVertexShader", 2, {warp + "Failed to load Vertex Shader.", failed},
         PostHomographyRender::StaticType()},
        {"CreatePixelShader", 2, {warp + "Failed to load Pixel Shader.", failed}, PostHomographyRender::StaticType()},
        {"CreateShaderProgram", 2, {warp + "Failed to load ShaderProgram.", failed},
         PostHomographyRender::StaticType()},
        {"CreateVertexInputLayout", 2, {warp + "Failed to create InputLayout.", failed},
         PostHomographyRender::StaticType()},
        {"CreateSamplerState", 2, {warp + "Failed to create SamplerState.", failed},
         PostHomographyRender::StaticType()},
        {"CreateConstantBuffer", 2, {warp + "Failed to create VS ConstantBuffer.", failed},
         PostHomographyRender::StaticType()},
        {"CreateConstantBuffer", 3, {warp + "Failed to create PS ConstantBuffer.", failed},
         PostHomographyRender::StaticType()},
        {"CreateBlendState", 2, {"Renderer::SetupQuadRender(): Failed to create BlendState."}, nullptr},
        {"CreateRasterizerState", 1, {"Renderer::SetupQuadRender(): Failed to create RasterizerState."}, nullptr},
        {"CreateDepthStencilState", 1, {"Renderer::SetupQuadRender(): Failed to create DepthStencilState."},
         nullptr},
        {"CreateVertexBuffer", 1, {"Failed: Renderer::SetupQuadRender() [CreateBuffer]"}, nullptr},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.factory << " " << c.call);
        RecordingEnvironment env; // a shader cache of its own: every case makes every shader
        Renderer renderer;
        env.backend->FailCall(c.factory, c.call);
        LogCapture log;
        EXPECT_FALSE(renderer.SetupQuadRender(&env.context));
        EXPECT_EQ(log.Texts(kError), c.errors);
        if (c.failing == nullptr)
            continue;
        // A post render that failed can still be looked up, so a caller may well hold and draw it.
        // The lines below check what it binds in that state.
        PostRender* post = renderer.FindPostRender(c.failing);
        ASSERT_NE(post, nullptr);
        env.backend->ClearRecords();
        EXPECT_TRUE(post->Setup(&env.context));
        // Without this check the loop would pass trivially if `Setup()` made no calls at all. It
        // has to make its bindings, each with a null object, so that nothing from an earlier draw
        // stays bound.
        ASSERT_FALSE(env.backend->calls.empty());
        for (const auto& call : env.backend->calls)
            EXPECT_EQ(call.object, nullptr) << call.op << " " << call.slot;
    }

    // The counterpart without failures: both post renders exist afterwards. The lookup goes by
    // exact type, so asking for the base class `PostRender` finds nothing although both derive
    // from it.
    RecordingEnvironment env;
    Renderer renderer;
    EXPECT_TRUE(renderer.SetupQuadRender(&env.context));
    EXPECT_NE(renderer.FindPostRender(PostCopyRender::StaticType()), nullptr);
    EXPECT_NE(renderer.FindPostRender(PostHomographyRender::StaticType()), nullptr);
    EXPECT_EQ(renderer.FindPostRender(PostRender::StaticType()), nullptr);

    // Without a shader manager each post render says so in its own words.
    Core::Context bare;
    // The context gets a backend but no shader manager, so `InitializeShader()` has to stop before
    // it could load anything.
    bare.AddSubsystem(env.backend);
    for (const auto& [post, line] :
         {std::pair<std::shared_ptr<PostRender>, std::string>{std::make_shared<PostCopyRender>(),
                                                              copyShader + "Shader manager is nullptr"},
          {std::make_shared<PostHomographyRender>(), "PostHomographyRender::InitializeShader(): Shader manager is nullptr"}})
    {
        LogCapture log;
        EXPECT_FALSE(post->InitializeShader(&bare));
        EXPECT_EQ(log.Texts(kError), std::vector<std::string>{line});
    }
}

TEST_F(RendererTest, PassesNeverGivenValuesUploadTheirConstructionImages)
{
    SimpleRenderPass simple;
    LambertRenderPass lambert;
    ASSERT_TRUE(simple.Setup(&env_.context));
    ASSERT_TRUE(lambert.Setup(&env_.context));
    std::vector<std::vector<uint8_t>> uploads;
    // The upload record keeps the bytes in call order: first the simple pass's three buffers, then
    // the Lambert pass's four.
    for (const auto& call : env_.backend->calls)
    {
        if (call.op == "UpdateConstantBuffer")
            uploads.push_back(call.bytes);
    }
    const glm::mat4 identity(1.0f);
    // The simple pass starts with identity matrices and white. The Lambert pass starts with zeros
    // everywhere, its matrices included, so it depends on values being set before a real draw.
    const std::vector<Image> expected = {
        Image(192).Matrix(0, identity).Matrix(64, identity).Matrix(128, identity),
        Image(16).Floats(0, {1, 1, 1, 1}),
        Image(32),
        Image(240),
        Image(32),
        Image(640),
        Image(32)};
    // An `ASSERT_`, because the loop below uses the expected count to index `uploads`.
    ASSERT_EQ(uploads.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i)
        EXPECT_TRUE(expected[i].Matches(uploads[i])) << "upload " << i;
}

TEST_F(RendererTest, LightSettersIgnoreSlotsFromEightUp)
{
    PhongRenderPass pass;
    Scene::PunctualPointLightComponent point("");
    Scene::PunctualSpotLightComponent spot("");
    const std::vector<std::function<void(uint32_t)>> setters = {
        [&](uint32_t i) {
            pass.SetDefaultLight(i, {1, 2, 3}, {1, 1, 1});
        },
        [&](uint32_t i) {
            // A point light is enough here: at these indices the call must change nothing,
            // whatever light it is given.
            pass.SetDirectionalLight(i, &point, {1, 2, 3});
        },
        [&](uint32_t i) {
            pass.SetPointLight(i, &point, {1, 2, 3});
        },
        [&](uint32_t i) {
            pass.SetSpotLight(i, &spot, {1, 2, 3}, {4, 5, 6});
        },
        [&](uint32_t i) { pass.DisableLight(i); },
    };
    // Filling slot 7, the last valid one, gives the snapshot non-zero contents right next to the
    // first invalid index, 8.
    pass.SetPointLight(7, &point, {9, 9, 9});
    // The getter returns a pointer to the first slot; the cast views it as the full array of
    // eight, so `BytesOf` copies all of them and a change in any slot is noticed.
    const auto before = BytesOf(*reinterpret_cast<const LightConstants(*)[8]>(pass.GetLightConstants()));
    for (const auto& set : setters)
    {
        set(8);
        set(1000);
    }
    EXPECT_EQ(BytesOf(*reinterpret_cast<const LightConstants(*)[8]>(pass.GetLightConstants())), before);
    EXPECT_EQ(pass.GetMaxLightCount(), 8u);
}

TEST_F(RendererTest, ClipModeValues)
{
    // Modes 1 to 3 map to mode minus one. Values outside that range, here 0 and 4, fall back to
    // 1.0, the same value as mode 2.
    const std::pair<int32_t, float> cases[] = {{1, 0.0f}, {2, 1.0f}, {3, 2.0f}, {0, 1.0f}, {4, 1.0f}};
    for (const auto& [mode, value] : cases)
    {
        renderer_.SetClipMode(mode);
        EXPECT_EQ(renderer_.GetClipModeValue(), value) << "mode " << mode;
    }
}

// ---- the mesh walk ----

TEST_F(RendererTest, MeshesDrawDepthFirstAndASharedMeshIsSetUpOnce)
{
    // One mesh used by two objects: `a` and `c` hold the same pointer while `b` has its own, so
    // two set-up lines are expected for three objects.
    auto shared = MakeMesh("shared", Simple());
    AddObject("a", shared)->SetTranslation({1, 0, 0});
    Scene::SceneObject* b = AddObject("b", MakeMesh("own", Simple()));
    b->SetTranslation({2, 0, 0});
    // `c` is a child of `b`, so its world position is (2, 0, 0) + (0, 3, 0) = (2, 3, 0), and the
    // view then adds -10 in z.
    AddObject("c", shared, b)->SetTranslation({0, 3, 0});

    LogCapture log;
    ASSERT_TRUE(RenderFrame());
    ASSERT_TRUE(RenderFrame());
    std::vector<std::string> setups = log.Texts(2);
    // Keeps the lines that begin with the prefix, as `rfind` with position 0 can match only at the
    // start. The set-up of the shared mesh is logged with `a`, the first object to reach it, and
    // the second frame adds no line.
    std::erase_if(setups, [](const std::string& line) { return line.rfind("Setup RenderMesh", 0) != 0; });
    EXPECT_EQ(setups, (std::vector<std::string>{"Setup RenderMesh obj[a] mesh[shared]",
                                                "Setup RenderMesh obj[b] mesh[own]"}));
    const std::vector<glm::vec3> translations = {{1, 0, -10}, {2, 0, -10}, {2, 3, -10}};
    ASSERT_EQ(env_.backend->draws.size(), 2 * translations.size());
    for (size_t i = 0; i < env_.backend->draws.size(); ++i)
    {
        const DrawRecord& draw = env_.backend->draws[i];
        glm::mat4 modelView;
        // The model-view matrix is the first 64 bytes of vertex slot 0, and its fourth column is
        // the translation.
        std::memcpy(&modelView, draw.vertexConstants.at(0).data(), 64);
        EXPECT_EQ(glm::vec3(modelView[3]), translations[i % 3]) << "draw " << i;
    }
    // Draw 0 is `a` and draw 2 is `c`; the same vertex buffer in both shows that sharing a mesh
    // also shares its GPU data.
    EXPECT_EQ(env_.backend->draws[0].vertexBuffer, env_.backend->draws[2].vertexBuffer);
    EXPECT_NE(env_.backend->draws[0].vertexBuffer, env_.backend->draws[1].vertexBuffer);
}

// A material whose texture file is missing fails that mesh's set-up once; the walk goes on,
// every mesh draws in every frame, and the failed texture leaves slot 0 empty instead of
// showing the previous draw's texture.
TEST_F(RendererTest, AMissingTextureFailsItsSetUpOnceAndEveryMeshStillDraws)
{
    auto textured = std::make_shared<Scene::PhongMaterial>("");
    auto good = std::make_shared<Scene::FileTexture>("");
    good->SetPath(ExistingImage());
    textured->SetDiffuseTexture(good);
    auto broken = std::make_shared<Scene::LambertMaterial>("");
    auto missing = std::make_shared<Scene::FileTexture>("");
    missing->SetPath(env_.folder / "missing.png");
    broken->SetDiffuseTexture(missing);
    // The textured mesh comes first on purpose: if the broken one left slot 0 alone, it would
    // still hold the image of the draw before it.
    AddObject("good", MakeMesh("good", textured));
    AddObject("broken", MakeMesh("broken", broken));
    AddObject("plain", MakeMesh("plain", Simple()));

    LogCapture log;
    EXPECT_FALSE(RenderFrame());
    // One failure is reported from the inside out: the backend, the texture component, the mesh
    // set-up and finally the walk over the meshes.
    const std::vector<std::string> errors = {
        "RecordingRenderSubsystem::CreateTextureFromFile(): cannot open [" + missing->GetPath().string() +
            "]",
        "FileTextureRenderComponent::Setup(): Failed to setup file.[" + missing->GetPath().string() + "]",
        "RenderMesh::Setup(): Failed to setup FileTexture", "Failed: RenderMesh::Setup()",
        "Failed: Renderer::SetupMeshes()"};
    EXPECT_EQ(log.Texts(kError), errors);
    log.Clear();
    // The second frame succeeds and logs nothing because the failed set-up is not attempted again.
    EXPECT_TRUE(RenderFrame());
    EXPECT_TRUE(log.Texts(kError).empty());

    const std::vector<std::string> programs = {
        "PSPhongMain+USE_DIFFUSE_TEX=", "PSLambertMain+USE_DIFFUSE_TEX=", "PSMain"};
    ASSERT_EQ(env_.backend->draws.size(), 2 * programs.size());
    for (size_t i = 0; i < env_.backend->draws.size(); ++i)
    {
        const DrawRecord& draw = env_.backend->draws[i];
        EXPECT_EQ(ProgramName(draw), programs[i % 3]) << "draw " << i;
        // The broken Lambert mesh still uses the program variant with a diffuse texture, chosen by
        // the material having one, but slot 0 is bound for the first of the three meshes alone.
        EXPECT_EQ(draw.textures.count(0), i % 3 == 0 ? 1u : 0u) << "draw " << i;
    }
}

// A material kind whose pass cannot be made (its shader is missing) keeps failing; the meshes
// after it still draw every frame, and the walk's own line comes once, not every frame.
TEST_F(RendererTest, AMeshWithoutAWorkingPassDoesNotStopTheWalk)
{
    // The entry stays in the failing set for all three frames, so the pass never recovers during
    // this test.
    env_.backend->failingEntries.insert("PSPhongMain");
    AddObject("shiny", MakeMesh("shiny", std::make_shared<Scene::PhongMaterial>("")));
    AddObject("plain", MakeMesh("plain", Simple()));

    LogCapture log;
    for (int frame = 0; frame < 3; ++frame)
        EXPECT_FALSE(RenderFrame());
    const auto errors = log.Texts(kError);
    EXPECT_EQ(
        std::count(errors.begin(), errors.end(), "Renderer::RenderAll(): Failed to RenderMesh::Render()."),
        1);
    // Once per frame, since the pass tries to build itself again at each draw. The walk's line
    // above is counted separately and must appear once in total.
    EXPECT_EQ(std::count(errors.begin(), errors.end(),
                         "PhongRenderPass::InitializeShader(): Failed to load ShaderProgram."),
              3);
    ASSERT_EQ(env_.backend->draws.size(), 3u);
    for (const DrawRecord& draw : env_.backend->draws)
        EXPECT_EQ(ProgramName(draw), "PSMain");
}

TEST_F(RendererTest, NullMaterialsAreSkipped)
{
    // Material list [null, simple]; sub-meshes use 0, 1 and an index past the list.
    AddObject("object", MakeMesh("m", {nullptr, Simple(0.5f)}, {0, 1, 7}));
    LogCapture log;
    EXPECT_TRUE(RenderFrame());
    // Two warnings for the three sub-meshes: the null entry at index 0 and index 7, past the list
    // of two. A skipped sub-mesh is no failure, so the frame itself succeeds.
    EXPECT_EQ(log.Texts(kWarning),
              std::vector<std::string>(2, "RenderMesh::SetupSubMesh(): Material is nullptr."));
    ASSERT_EQ(env_.backend->draws.size(), 1u);
    // The surviving draw is sub-mesh 1, whose range begins at index 3.
    EXPECT_EQ(env_.backend->draws[0].first, 3u);
}

TEST_F(RendererTest, SubMeshRangesStayInsideTheIndexBuffer)
{
    struct Case
    {
        int32_t first;
        int32_t count;
        std::vector<uint32_t> drawn; // first, count; empty when nothing is drawn
    };
    // The buffer holds six indices. Starting at 3 with 100 leaves 6 - 3 = 3; starting at 6 leaves
    // none. A negative start or count draws nothing and is not shifted to a valid range.
    const Case cases[] = {{0, 6, {0, 6}}, {3, 100, {3, 3}}, {6, 3, {}}, {-3, 3, {}}, {0, -1, {}}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.first << " + " << c.count);
        RecordingEnvironment env;
        Renderer renderer;
        auto mesh = MakeMesh("m", {Simple()}, {0, 0});
        mesh->GetSubMesh(0); // two triangles, six indices
        // `MakeMesh()` gives each sub-mesh a fixed range, so its data is copied into a second mesh
        // whose single sub-mesh has the range of this case. The sizes copied are six vertices of
        // 32 bytes and six 4-byte indices.
        auto patched = std::make_shared<Scene::Mesh>("patched");
        ASSERT_TRUE(patched->SetVertexFormat(1, 6));
        ASSERT_TRUE(patched->ResizeIndices(6));
        std::memcpy(patched->GetVertexData(), mesh->GetVertexData(), 6 * 32);
        std::memcpy(patched->GetIndexData(), mesh->GetIndexData(), 6 * 4);
        patched->AddSubMesh({-1, 0, c.first, c.count});
        patched->AddMaterial(Simple());
        auto scene = std::make_shared<Scene::Scene>("s");
        scene->GetRoot()->AddChild("o")->CreateComponent<Scene::MeshComponent>()->SetMesh(patched);
        RenderSettings settings;
        settings.AddScene(scene);
        settings.AddRenderCameraSettings();
        // A range that is cut or dropped is not an error: the frame succeeds even when no draw
        // results.
        EXPECT_TRUE(renderer.Render(&env.context, &settings));
        if (c.drawn.empty())
        {
            EXPECT_TRUE(env.backend->draws.empty());
            continue;
        }
        ASSERT_EQ(env.backend->draws.size(), 1u);
        EXPECT_EQ(env.backend->draws[0].first, c.drawn[0]);
        EXPECT_EQ(env.backend->draws[0].count, c.drawn[1]);
    }
}

TEST_F(RendererTest, SceneLightsAreTakenIntoViewSpace)
{
    // The fixture's view translates by (0, 0, -10): a light at world (0, 0, 10) sits at the eye.
    Scene::SceneObject* lamp = AddObject("lamp", nullptr);
    lamp->SetTranslation({0, 0, 10});
    lamp->CreateComponent<Scene::PunctualPointLightComponent>();
    ASSERT_TRUE(RenderFrame());
    ASSERT_EQ(renderer_.GetLightCount(), 1u);
    EXPECT_EQ(renderer_.GetLight(0)->position, glm::vec3(0.0f));
    // The lamp has no rotation and the view only translates, so its direction stays at -Z.
    EXPECT_EQ(renderer_.GetLight(0)->direction, glm::vec3(0.0f, 0.0f, -1.0f));
    // Indices from the light count up give null instead of a stale entry.
    EXPECT_EQ(renderer_.GetLight(1), nullptr);

    // With the free camera the default light stays at the eye whatever the view.
    settings_.SetFreeCamera(true);
    ASSERT_TRUE(RenderFrame());
    ASSERT_EQ(renderer_.GetLightCount(), 1u);
    // A null `light` marks the default light, which has no component behind it. The lamp is still
    // in the scene, so this also shows that scene lights are not used with the free camera.
    EXPECT_EQ(renderer_.GetLight(0)->light, nullptr);
    EXPECT_EQ(renderer_.GetLight(0)->position, glm::vec3(0.0f));
    EXPECT_EQ(renderer_.GetLight(0)->direction, glm::vec3(0.0f, 0.0f, -1.0f));
}

// ---- deformation on the GPU ----

TEST(ComputeRangeTest, LargeRangesSplitIntoDispatchesOf65535Groups)
{
    struct Case
    {
        uint32_t first;
        uint32_t count;
        std::vector<ComputeRange> ranges;
    };
    // The numbers give 256 elements per group: 65535 x 256 = 16776960. Of 20000000 elements,
    // 3223040 remain for a second dispatch, exactly 12590 groups. A partly filled group counts as
    // a full one, so 257 elements need 2, and an empty range yields no dispatch.
    const Case cases[] = {
        {0, 20000000, {{0, 16776960, 65535}, {16776960, 3223040, 12590}}},
        {7, 16776960, {{7, 16776960, 65535}}},
        {0, 257, {{0, 257, 2}}},
        {100, 1, {{100, 1, 1}}},
        {5, 0, {}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(SplitComputeRange(c.first, c.count), c.ranges) << c.first << " + " << c.count;
}

// Vertex buffers as the recording backend made them for one mesh: 0 the mesh's vertices,
// 1 and 2 the animation buffers, then the skin buffer (skinned meshes), then one delta buffer
// per blend-shape channel.
class DeformTest : public RendererTest
{
protected:
    // Indexes buffers by order of creation since the last `StartOver()`. `at()` throws if the
    // set-up made fewer than expected.
    const RecordingVertexBuffer* Buffer(size_t index) const
    {
        return env_.backend->vertexBuffers.at(index).get();
    }

    // Gives each channel one target with x = channel + 1 and z = vertex, so that the delta buffers
    // of different channels have different bytes and cannot be mistaken for each other.
    static void AddChannels(Scene::Mesh& mesh, uint32_t channels)
    {
        ASSERT_TRUE(mesh.CreateBlendShapes());
        for (uint32_t c = 0; c < channels; ++c)
        {
            ASSERT_TRUE(mesh.AddBlendShapeChannel("channel" + std::to_string(c), 1));
            Scene::Mesh::BlendShapeDelta* deltas = mesh.GetBlendShapeTargetDeltas(c, 0);
            for (uint32_t v = 0; v < mesh.GetVertexCount(); ++v)
                deltas[v] = {glm::vec3(float(c + 1), 0.0f, float(v)), glm::vec3(0.0f)};
        }
    }

    // Bone 0 moves with the object "joint" at (1, 0, 0) and binds at (0, 2, 0); bone 1 has no node.
    void AddSkin(Scene::Mesh& mesh, const std::vector<Scene::Mesh::BonePalette>& palettes,
                 const Scene::Mesh::SkinVertex& vertex = {{0, 0, 0, 0}, {1.0f, 0.0f, 0.0f, 0.0f}})
    {
        // The joint is added to the current scene and the mesh keeps a plain pointer to it, so
        // call this after `StartOver()` and before rendering that scene.
        Scene::SceneObject* joint = AddObject("joint", nullptr);
        joint->SetTranslation({1.0f, 0.0f, 0.0f});
        ASSERT_TRUE(mesh.CreateSkin());
        // With the joint at (1, 0, 0) and the bind matrix moving by (0, 2, 0), the expected
        // skinning matrix of bone 0 is a translation by (1, 2, 0).
        ASSERT_TRUE(mesh.AddBone({joint, glm::translate(glm::mat4(1.0f), glm::vec3(0.0f, 2.0f, 0.0f))}));
        ASSERT_TRUE(mesh.AddBone({nullptr, glm::mat4(1.0f)}));
        for (const auto& palette : palettes)
            ASSERT_TRUE(mesh.AddBonePalette(palette));
        // All vertices get the same influences; by default slot 0 with full weight. The count
        // comes from the mesh, so its vertex format must be set before.
        std::fill_n(mesh.GetSkinVertices(), mesh.GetVertexCount(), vertex);
    }

    // Copies `bones` to the start of the fixed array, so the list must not be longer than that
    // array. The remaining entries are whatever a default `BonePalette` holds.
    static Scene::Mesh::BonePalette Palette(int32_t first, int32_t count, std::vector<int32_t> bones)
    {
        Scene::Mesh::BonePalette palette;
        palette.first = first;
        palette.count = count;
        std::copy(bones.begin(), bones.end(), palette.bones);
        return palette;
    }
};

// Reads through `memcpy` because a byte vector promises no alignment for larger types. The offset
// is not checked, so the caller has to know the size of the buffer.
uint32_t Word(const std::vector<uint8_t>& bytes, size_t offset)
{
    uint32_t word;
    std::memcpy(&word, bytes.data() + offset, 4);
    return word;
}

glm::mat4 MatrixAt(const std::vector<uint8_t>& bytes, size_t offset)
{
    glm::mat4 matrix;
    std::memcpy(glm::value_ptr(matrix), bytes.data() + offset, 64);
    return matrix;
}

TEST_F(DeformTest, BlendShapeChannelsRunInTurnOnlyWithPositiveWeights)
{
    struct Run
    {
        size_t source, deltas, destination;
        float weight;
    };
    struct Case
    {
        const char* name;
        float weights[2];
        std::vector<Run> runs;
        size_t drawn;
    };
    // The runs alternate between the two animation buffers, so none reads the buffer it writes.
    // With weights 0.5 and 1.0 the first goes from 0 to 1 and the second from 1 to 2, and 2 is
    // drawn. A skipped channel takes no turn: the second channel alone goes from 0 to 1.
    const Case cases[] = {
        {"all zero", {0.0f, 0.0f}, {}, 0},
        {"half and full", {0.5f, 1.0f}, {{0, 3, 1, 0.5f}, {1, 4, 2, 1.0f}}, 2},
        {"negative skipped", {-1.0f, 0.25f}, {{0, 4, 1, 0.25f}}, 1},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        StartOver();
        auto mesh = MakeMesh("morph", Simple());
        AddChannels(*mesh, 2);
        Scene::SceneObject* object = AddObject("object", mesh);
        object->SetTranslation({0.0f, 0.0f, 1.0f});
        SetWeight(MeshOf(object), 0, c.weights[0]);
        SetWeight(MeshOf(object), 1, c.weights[1]);
        ASSERT_TRUE(RenderFrame());

        // One vertex buffer, two animation buffers and two delta buffers; with no skin, the deltas
        // begin at index 3.
        ASSERT_EQ(env_.backend->vertexBuffers.size(), 5u);
        EXPECT_EQ(Buffer(0)->GetAccess(), VertexBufferAccess::ComputeRead);
        EXPECT_EQ(Buffer(1)->GetAccess(), VertexBufferAccess::ComputeReadWrite);
        EXPECT_EQ(Buffer(3)->GetStride(), 24u);
        // The 72 bytes are three vertices of 24 bytes each, a position and a normal delta.
        EXPECT_EQ(Buffer(4)->bytes,
                  std::vector<uint8_t>(
                      reinterpret_cast<const uint8_t*>(mesh->GetBlendShapeTargetDeltas(1, 0)),
                      reinterpret_cast<const uint8_t*>(mesh->GetBlendShapeTargetDeltas(1, 0)) + 72));
        ASSERT_EQ(env_.backend->dispatches.size(), c.runs.size());
        for (size_t i = 0; i < c.runs.size(); ++i)
        {
            const DispatchRecord& dispatch = env_.backend->dispatches[i];
            ASSERT_NE(dispatch.shader, nullptr);
            EXPECT_EQ(dispatch.shader->desc.entry, "BlendShapeMain");
            EXPECT_EQ(dispatch.reads.at(0), Buffer(c.runs[i].source)) << "run " << i;
            EXPECT_EQ(dispatch.reads.at(1), Buffer(c.runs[i].deltas)) << "run " << i;
            EXPECT_EQ(dispatch.writes.at(2), Buffer(c.runs[i].destination)) << "run " << i;
            // Three vertices fit into one group of 256.
            EXPECT_EQ(dispatch.groups[0], 1u);
            // Constants of a run: first vertex at byte 0, vertex count at 4 and the channel's
            // weight at 16. The zero is written as an integer so that it is compared exactly.
            EXPECT_TRUE(
                Image(32).Int(0, 0).Int(4, 3).Floats(16, {c.runs[i].weight}).Matches(dispatch.constants));
        }
        ASSERT_EQ(env_.backend->draws.size(), 1u);
        EXPECT_EQ(env_.backend->draws[0].vertexBuffer, Buffer(c.drawn));
        // Not skinned: the object's transform still applies.
        EXPECT_EQ(MatrixAt(env_.backend->draws[0].vertexConstants.at(0), 0)[3], glm::vec4(0, 0, -9, 1));
    }
}

TEST_F(DeformTest, SkinningReadsTheBlendShapeResultAndDrawsInWorldSpace)
{
    auto mesh = MakeMesh("skinned", Simple());
    AddChannels(*mesh, 1);
    AddSkin(*mesh, {Palette(0, 3, {0})});
    Scene::SceneObject* object = AddObject("object", mesh);
    // This translation must not appear in the draw: the bone matrices already place the vertices
    // in the world.
    object->SetTranslation({5.0f, 0.0f, 0.0f});
    SetWeight(MeshOf(object), 0, 1.0f);
    ASSERT_TRUE(RenderFrame());

    // 0 vertices, 1 and 2 animation, 3 skin, 4 deltas.
    ASSERT_EQ(env_.backend->dispatches.size(), 2u);
    const DispatchRecord& blend = env_.backend->dispatches[0];
    const DispatchRecord& skin = env_.backend->dispatches[1];
    EXPECT_EQ(blend.reads.at(0), Buffer(0));
    EXPECT_EQ(blend.writes.at(2), Buffer(1));
    EXPECT_EQ(skin.shader->desc.entry, "SkinningMain");
    // Skinning takes its input from buffer 1, the output of the blend-shape run, not from the
    // mesh's own vertices. The result goes to the other animation buffer.
    EXPECT_EQ(skin.reads.at(0), Buffer(1));
    EXPECT_EQ(skin.reads.at(1), Buffer(3));
    EXPECT_EQ(skin.writes.at(2), Buffer(2));
    // A 16-byte header followed by 64 matrices of 64 bytes: 16 + 4096 = 4112. Slot 0 therefore
    // starts at byte 16.
    ASSERT_EQ(skin.constants.size(), 4112u);
    EXPECT_EQ(MatrixAt(skin.constants, 16), glm::translate(glm::mat4(1.0f), glm::vec3(1.0f, 2.0f, 0.0f)));
    ASSERT_EQ(env_.backend->draws.size(), 1u);
    EXPECT_EQ(env_.backend->draws[0].vertexBuffer, Buffer(2));
    // Just the view matrix; the object's (5, 0, 0) is absent.
    EXPECT_EQ(MatrixAt(env_.backend->draws[0].vertexConstants.at(0), 0),
              glm::translate(glm::mat4(1.0f), glm::vec3(0.0f, 0.0f, -10.0f)));
    // The compute sequence is closed before anything is bound for the draw.
    const auto ops = env_.backend->Ops();
    const auto lastClear = std::find(ops.rbegin(), ops.rend(), "ComputeClearState");
    const auto firstDraw = std::find(ops.begin(), ops.end(), "SetVertexInputLayout");
    // `base()` of a reverse iterator points one past the element found, so the first distance is
    // the clear's index plus one. The + 1 on the right evens that out.
    EXPECT_LT(std::distance(ops.begin(), lastClear.base()), std::distance(ops.begin(), firstDraw) + 1);
}

// A mesh with a skin, two blend-shape channels and a texture, set up before a plain one. Each
// object its set-up cannot make gives its own line, then the walk's two; the set-up stops there,
// the plain mesh is still set up and drawn, and the failed mesh is not set up again. It draws
// only when its geometry was made (the texture is the last step).
TEST_F(DeformTest, EachSetUpFailureSaysWhatFailedAndTheWalkGoesOn)
{
    struct Case
    {
        const char* factory; // or a shader entry
        int call;            // of the factory, from the first of this mesh's
        std::string line;
        size_t vertexBuffers; // made for the failed mesh before it stopped
        bool draws;
    };
    // The rows follow the order of set-up, so the buffer counts grow down the table. Both
    // animation buffers are requested before either is checked: if the first fails, the second is
    // still made, and the count is 2 in both rows. A failing index buffer still prevents drawing,
    // a failing texture does not.
    const Case cases[] = {
        {"CreateVertexBuffer", 1, "RenderMesh::Setup(): Failed to create VertexBuffer", 0, false},
        {"CreateVertexBuffer", 2, "RenderMesh::Setup(): Failed to create Animation VertexBuffer", 2, false},
        {"CreateVertexBuffer", 3, "RenderMesh::Setup(): Failed to create Animation VertexBuffer", 2, false},
        {"CreateVertexBuffer", 4, "RenderMesh::Setup(): Failed to create SkinIntices VertexBuffer", 3, false},
        {"CreateConstantBuffer", 1, "RenderMesh::Setup(): Failed to create Skinning CB", 4, false},
        {"SkinningMain", 0, "RenderMesh::Setup(): Failed to found Skinning Shader", 4, false},
        {"CreateVertexBuffer", 5, "RenderMesh::Setup(): Failed to create BlendShape VertexBuffer", 4, false},
        {"CreateVertexBuffer", 6, "RenderMesh::Setup(): Failed to create BlendShape VertexBuffer", 5, false},
        {"CreateConstantBuffer", 2, "RenderMesh::Setup(): Failed to create BlendShape CB", 6, false},
        {"BlendShapeMain", 0, "RenderMesh::Setup(): Failed to found BlendShape Shader", 6, false},
        {"CreateIndexBuffer", 1, "RenderMesh::Setup(): Failed to create IndexBuffer", 6, false},
        {"CreateTextureFromFile", 1, "RenderMesh::Setup(): Failed to setup FileTexture", 6, true},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.factory << " " << c.call);
        StartOver();
        RecordingEnvironment env; // a shader cache of its own
        Renderer renderer;
        auto material = std::make_shared<Scene::LambertMaterial>("");
        auto texture = std::make_shared<Scene::FileTexture>("");
        texture->SetPath(ExistingImage());
        material->SetDiffuseTexture(texture);
        auto mesh = MakeMesh("deforming", material);
        AddChannels(*mesh, 2);
        AddSkin(*mesh, {Palette(0, 3, {0})});
        Scene::SceneObject* deforming = AddObject("object", mesh);
        SetWeight(MeshOf(deforming), 0, 1.0f);
        AddObject("after", MakeMesh("plain", Simple()));
        // A call number of 0 means `factory` is a shader entry point, which fails by name and not
        // by count.
        if (c.call == 0)
            env.backend->failingEntries = {c.factory};
        else
            env.backend->FailCall(c.factory, c.call);
        const auto frame = [&]
        {
            env.backend->ClearRecords();
            scene_->Update(&env.context);
            settings_.AddRenderCameraSettings();
            return renderer.Render(&env.context, &settings_);
        };

        LogCapture log;
        EXPECT_FALSE(frame());
        std::vector<std::string> errors = {c.line, "Failed: RenderMesh::Setup()", "Failed: Renderer::SetupMeshes()"};
        // The walk's render error is expected only where the geometry is incomplete; a missing
        // texture leaves a mesh that can be drawn.
        if (!c.draws)
            errors.push_back("Renderer::RenderAll(): Failed to RenderMesh::Render().");
        std::vector<std::string> logged = log.Texts(kError);
        if (c.call != 0 && std::string(c.factory) == "CreateTextureFromFile")
        {
            // The backend's and the texture's own lines come first.
            ASSERT_EQ(logged.size(), errors.size() + 2);
            EXPECT_EQ(logged[1], "FileTextureRenderComponent::Setup(): Failed to setup file.[" +
                                     texture->GetPath().string() + "]");
            logged.erase(logged.begin(), logged.begin() + 2);
        }
        EXPECT_EQ(logged, errors);
        EXPECT_TRUE(log.Contains(2, "Setup RenderMesh obj[after] mesh[plain]"));
        // The failed mesh's buffers, then the plain mesh's one.
        EXPECT_EQ(env.backend->vertexBuffers.size(), c.vertexBuffers + 1);
        // From here on every creation would succeed. If the next frame set the mesh up again, it
        // would work and be drawn, which the checks below would notice.
        env.backend->failingEntries.clear();

        // The first round examines the records of the frame already rendered; the second renders
        // another one before examining it.
        for (int again = 0; again < 2; ++again)
        {
            SCOPED_TRACE(again == 0 ? "the failing frame" : "the next frame");
            if (again == 1)
            {
                log.Clear();
                // A mesh without geometry keeps the frame's result false, yet no error is logged a
                // second time.
                EXPECT_EQ(frame(), c.draws);
                EXPECT_TRUE(log.Texts(kError).empty());
                EXPECT_FALSE(log.Contains(2, "Setup RenderMesh obj[object] mesh[deforming]"));
            }
            std::vector<std::string> programs;
            for (const DrawRecord& draw : env.backend->draws)
                programs.push_back(ProgramName(draw));
            const std::vector<std::string> drawn =
                c.draws ? std::vector<std::string>{"PSLambertMain+USE_DIFFUSE_TEX=", "PSMain"}
                        : std::vector<std::string>{"PSMain"};
            EXPECT_EQ(programs, drawn);
            if (c.draws && !env.backend->draws.empty())
            {
                EXPECT_EQ(env.backend->draws[0].textures.count(0), 0u);
            }
        }
    }
}

// Skin data comes from the file: bone indices, bones without nodes and palette ranges are not
// trusted, and no dispatch reaches past the mesh's vertices.
TEST_F(DeformTest, UntrustedPalettesNeverReachPastTheirData)
{
    const glm::mat4 identity(1.0f);
    const glm::mat4 bone0 = glm::translate(identity, glm::vec3(1.0f, 2.0f, 0.0f));
    struct Dispatch
    {
        uint32_t first, count;
        std::vector<glm::mat4> slots; // the first slots of the constants
    };
    struct Case
    {
        const char* name;
        std::vector<Scene::Mesh::BonePalette> palettes;
        std::vector<Dispatch> dispatches;
    };
    // The mesh has three vertices and two bones. Index 5, the negative index and bone 1 without a
    // node all give identity, while their slots keep their places. A negative start or count, or a
    // start at 3, drops the whole run; a start of 1 with 100 vertices is cut to 2.
    const Case cases[] = {
        {"bone past the list, bone without node, negative index",
         {Palette(0, 3, {0, 5, 1, -7})},
         {{0, 3, {bone0, identity, identity, identity}}}},
        {"negative first vertex", {Palette(-1, 3, {0})}, {}},
        {"negative count", {Palette(0, -2, {0})}, {}},
        {"first vertex past the mesh", {Palette(3, 1, {0})}, {}},
        {"range past the mesh", {Palette(1, 100, {0})}, {{1, 2, {bone0}}}},
        {"two palettes",
         {Palette(0, 2, {0}), Palette(2, 1, {1, 0})},
         {{0, 2, {bone0}}, {2, 1, {identity, bone0}}}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        StartOver();
        auto mesh = MakeMesh("skinned", Simple());
        AddSkin(*mesh, c.palettes);
        AddObject("object", mesh);
        ASSERT_TRUE(RenderFrame());

        ASSERT_EQ(env_.backend->dispatches.size(), c.dispatches.size());
        for (size_t i = 0; i < c.dispatches.size(); ++i)
        {
            const DispatchRecord& dispatch = env_.backend->dispatches[i];
            // First vertex at byte 0 and count at byte 4, followed from byte 16 by one 64-byte
            // matrix per palette slot.
            EXPECT_EQ(Word(dispatch.constants, 0), c.dispatches[i].first) << i;
            EXPECT_EQ(Word(dispatch.constants, 4), c.dispatches[i].count) << i;
            for (size_t slot = 0; slot < c.dispatches[i].slots.size(); ++slot)
                EXPECT_EQ(MatrixAt(dispatch.constants, 16 + 64 * slot), c.dispatches[i].slots[slot])
                    << i << "/" << slot;
            // Without blend shapes, skinning is the first step and writes animation buffer 1. Both
            // runs of the two-palette case write to it, each its own vertex range.
            EXPECT_EQ(dispatch.writes.at(2), Buffer(1));
        }
        // Without a palette run nothing was written: the mesh's own vertices are drawn.
        ASSERT_EQ(env_.backend->draws.size(), 1u);
        EXPECT_EQ(env_.backend->draws[0].vertexBuffer, Buffer(c.dispatches.empty() ? 0 : 1));
    }
}

TEST_F(DeformTest, SkinSlotsOutsideThePaletteAreClamped)
{
    auto mesh = MakeMesh("skinned", Simple());
    // A palette has 64 slots, so valid slot numbers are 0 to 63: -3 becomes 0, while 64 and 70
    // become 63. Slot 5 is kept although this palette names a single bone, and the weights are not
    // changed.
    AddSkin(*mesh, {Palette(0, 3, {0})}, {{-3, 64, 70, 5}, {0.25f, 0.25f, 0.25f, 0.25f}});
    AddObject("object", mesh);
    ASSERT_TRUE(RenderFrame());
    // Buffer 3 is the skin data, after the vertices and the two animation buffers.
    const RecordingVertexBuffer* skin = Buffer(3);
    ASSERT_EQ(skin->GetStride(), 32u);
    ASSERT_EQ(skin->bytes.size(), 3u * 32u);
    for (size_t v = 0; v < 3; ++v)
    {
        SCOPED_TRACE(v);
        EXPECT_TRUE(Image(32)
                        .Int(0, 0)
                        .Int(4, 63)
                        .Int(8, 63)
                        .Int(12, 5)
                        .Floats(16, {0.25f, 0.25f, 0.25f, 0.25f})
                        .Matches(std::vector<uint8_t>(skin->bytes.begin() + 32 * v,
                                                      skin->bytes.begin() + 32 * (v + 1))));
    }
}

// ---- quads ----

class QuadTest : public RendererTest
{
protected:
    void SetUp() override
    {
        // The base set-up comes first, as it provides the target and the settings. The records are
        // cleared last, so a test sees the calls of its own quads and not those of the set-up.
        RendererTest::SetUp();
        ASSERT_TRUE(renderer_.SetupQuadRender(&env_.context));
        source_ = env_.backend->CreateRenderTarget(TextureFormat::RGBA8, 8, 8);
        env_.backend->ClearRecords();
    }

    // Each vertex is x, y, u, v, 16 bytes in all. The order top left, bottom left, top right,
    // bottom right makes a triangle strip of two triangles, with v = 0 at the top edge.
    static constexpr QuadVertex kQuad[4] = {{-1, 1, 0, 0}, {-1, -1, 0, 1}, {1, 1, 1, 0}, {1, -1, 1, 1}};
    std::shared_ptr<RenderTarget> source_;
};

TEST_F(QuadTest, HomographyWarpUploadsBothMatricesEntryByColumn)
{
    auto* warp =
        static_cast<PostHomographyRender*>(renderer_.FindPostRender(PostHomographyRender::StaticType()));
    ASSERT_NE(warp, nullptr);
    warp->SetTexture(source_->GetTexture());
    warp->SetVertexMatrix(glm::mat3(1.0f));
    // `make_mat3` reads column by column, so the columns are (1, 2, 3), (4, 5, 6) and (7, 8, 9).
    // Nine distinct values reveal a transposed upload, which the identity used for the vertex
    // matrix cannot.
    warp->SetPixelMatrix(glm::make_mat3(std::array<float, 9>{1, 2, 3, 4, 5, 6, 7, 8, 9}.data()));
    renderer_.RenderQuad(&env_.context, warp, kQuad);

    ASSERT_EQ(env_.backend->draws.size(), 1u);
    const DrawRecord& draw = env_.backend->draws[0];
    EXPECT_FALSE(draw.indexed);
    EXPECT_EQ(draw.count, 4u);
    EXPECT_EQ(draw.topology, PrimitiveTopology::TriangleStrip);
    EXPECT_EQ(draw.viewport.width, 64.0f);
    EXPECT_EQ(draw.viewport.height, 32.0f);
    EXPECT_EQ(draw.vertexStride, 16u);
    EXPECT_EQ(draw.vertexBuffer->bytes, BytesOf(kQuad));
    EXPECT_EQ(draw.textures.at(0), source_->GetTexture());
    EXPECT_EQ(draw.samplers.count(0), 1u);
    ASSERT_NE(draw.blendState, nullptr);
    // The quad's own blend state is bound, with blending turned off.
    EXPECT_EQ(draw.blendState->desc.renderTarget[0].enable, 0);
    ASSERT_NE(draw.program, nullptr);
    EXPECT_EQ(
        static_cast<const HalvoViewer::Testing::RecordingPixelShader*>(draw.program->pixel.get())->desc.file,
        "Shaders/HomographyCopy");
    EXPECT_TRUE(
        Image(48).Floats(0, {1, 0, 0, 1, 0, 1, 0, 0, 0, 0, 1, 0}).Matches(draw.vertexConstants.at(0)));
    // Each group of four floats takes one entry from every column: 1, 4, 7, then 2, 5, 8, then 3,
    // 6, 9. The fourth float is padding, 1 in the first group and 0 in the others, as in the
    // vertex image above.
    EXPECT_TRUE(Image(48).Floats(0, {1, 4, 7, 1, 2, 5, 8, 0, 3, 6, 9, 0}).Matches(draw.pixelConstants.at(1)));
    EXPECT_EQ(env_.backend->Ops().back(), "ClearState");
}

TEST_F(QuadTest, CopyBlendsOnlyWhenAskedWithOne)
{
    auto* copy = static_cast<PostCopyRender*>(renderer_.FindPostRender(PostCopyRender::StaticType()));
    ASSERT_NE(copy, nullptr);
    copy->SetTexture(source_->GetTexture());
    copy->SetColor(1.0f, 1.0f, 1.0f, 0.5f);
    // Drops the fixture's target, which leads to the null target and empty viewport checked at the
    // end of the loop.
    renderer_.ClearTargets();
    // The flag is compared with exactly 1: a value of 2 is not treated as true and leaves the
    // blend state null, just like 0.
    const std::pair<int32_t, bool> cases[] = {{0, false}, {1, true}, {2, false}};
    for (const auto& [enable, blends] : cases)
    {
        copy->SetBlendEnable(enable);
        renderer_.RenderQuad(&env_.context, copy, kQuad);
        // Records pile up over the three rounds, so the latest draw is the one of this case.
        const DrawRecord& draw = env_.backend->draws.back();
        EXPECT_EQ(draw.blendState != nullptr, blends) << enable;
        if (blends)
        {
            EXPECT_EQ(draw.blendState->desc.renderTarget[0].enable, 1);
        }
        EXPECT_TRUE(Image(16).Floats(0, {1, 1, 1, 0.5f}).Matches(draw.pixelConstants.at(0)));
        // Without a target the quad gets a zero-size viewport.
        EXPECT_EQ(draw.viewport.width, 0.0f);
        EXPECT_EQ(draw.renderTarget, nullptr);
    }
}

} // namespace
