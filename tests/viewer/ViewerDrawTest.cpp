// The Viewer rendering into a target on the OpenGL backend with the shader sources from
// "Resources": the clear, an imported scene framed by the fitted camera, and the camera-aim plane.
#include "engine/render/Renderer.h"
#include "tests/engine/render/GLTestSupport.h"
#include "tests/support/LogCapture.h"
#include "tests/viewer/ViewerTestSupport.h"
#include "viewer/Viewer.h"

#include <filesystem>
#include <memory>
#include <vector>

namespace
{

using namespace HalvoViewer::Engine;
using HalvoViewer::Testing::GLTest;
using HalvoViewer::Testing::LogCapture;
using HalvoViewer::Testing::Near;
using HalvoViewer::Testing::ReadPixels;
using HalvoViewer::Testing::Rgba;

constexpr uint32_t kSize = 64;
constexpr Rgba kClear{51, 51, 51, 255}; // the Viewer's clear colour 0.2, 0.2, 0.2, 1
constexpr int kError = 4;

class ViewerDrawTest : public GLTest
{
protected:
    void SetUp() override
    {
        GLTest::SetUp();
        if (HasFatalFailure())
            return; // no window or backend: every test fails with the set-up's message
        resources_->Initialize();
        target_ = backend_->CreateRenderTarget(Render::TextureFormat::RGBA8, kSize, kSize);
        depth_ = backend_->CreateDepthStencil(Render::TextureFormat::D24S8, kSize, kSize);
        ASSERT_NE(target_, nullptr);
        ASSERT_NE(depth_, nullptr);
        // The fixture owns the context; the Viewer only shares it.
        viewer_ = std::make_unique<HalvoViewer::Viewer::Viewer>(
            std::shared_ptr<Core::Context>(&context_, [](Core::Context*) {}));
        renderer_->SetClipFlag(0);
        viewer_->SetRenderer(renderer_);
        viewer_->Resize(kSize, kSize);
    }

    void TearDown() override
    {
        viewer_.reset();
        GLTest::TearDown();
    }

    // One frame of the mono path: pixels from the top row down, element y * kSize + x.
    std::vector<Rgba> Frame()
    {
        Render()->ClearRenderTarget(target_.get(), 1.0f, 0.0f, 0.0f, 1.0f);
        viewer_->SetRenderTarget(target_.get());
        viewer_->SetDepthStencil(depth_.get());
        viewer_->UpdateAndRender();
        viewer_->ClearRenderTargets();
        EXPECT_EQ(renderer_->GetRenderTarget(), nullptr);
        EXPECT_EQ(renderer_->GetDepthStencil(), nullptr);
        std::vector<Rgba> pixels = ReadPixels(target_.get());
        std::vector<Rgba> topDown(pixels.size());
        for (uint32_t y = 0; y < kSize; ++y)
            for (uint32_t x = 0; x < kSize; ++x)
                topDown[y * kSize + x] = pixels[(kSize - 1 - y) * kSize + x];
        return topDown;
    }

    static Rgba At(const std::vector<Rgba>& pixels, uint32_t x, uint32_t y)
    {
        return pixels.at(y * kSize + x);
    }

    std::shared_ptr<Render::Renderer> renderer_ = std::make_shared<Render::Renderer>();
    std::unique_ptr<HalvoViewer::Viewer::Viewer> viewer_;
    std::shared_ptr<Render::RenderTarget> target_;
    std::shared_ptr<Render::DepthStencil> depth_;
    HalvoViewer::Testing::TempFolder folder_;
};

// Without a scene (also with aim editing on) or without a renderer, the frame is only cleared.
TEST_F(ViewerDrawTest, WithoutSceneOrRendererTheTargetIsOnlyCleared)
{
    for (bool editing : {false, true})
    {
        SCOPED_TRACE(editing);
        viewer_->SetCameraAimEditing(editing);
        for (const Rgba& pixel : Frame())
            ASSERT_EQ(pixel, kClear);
    }

    HalvoViewer::Testing::Load(*viewer_,
                               folder_.Write("box.obj", HalvoViewer::Testing::BoxObj(-1, -1, -1, 1, 1, 1)));
    viewer_->SetRenderer(nullptr);
    for (const Rgba& pixel : Frame())
        ASSERT_EQ(pixel, kClear);
}

// An imported scene is drawn where the fitted camera puts it: in the middle of the frame with the
// clear colour all round it.
TEST_F(ViewerDrawTest, ImportedSceneIsDrawnFramedByTheFittedCamera)
{
    struct Case
    {
        const char* name;
        std::filesystem::path path;
    };
    const std::vector<Case> cases = {
        {"OBJ box", folder_.Write("box.obj", HalvoViewer::Testing::BoxObj(2, 3, 4, 4, 5, 6))},
        {"FBX mesh", HalvoViewer::Testing::ViewerDataDir() / "fbx" / "fixtures" / "mesh_layers.fbx"},
        {"FBX blend shape", HalvoViewer::Testing::ViewerDataDir() / "fbx" / "fixtures" / "blend_shape.fbx"},
        {"sample OBJ spider", HalvoViewer::Testing::kSampleModels / "OBJ" / "spider.obj"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        if (!std::filesystem::exists(c.path))
        {
            std::cout << "skipping " << c.path << ": assimp-testmodels is not installed\n";
            continue;
        }
        HalvoViewer::Testing::Load(*viewer_, c.path);
        ASSERT_NE(viewer_->GetScene(), nullptr);
        viewer_->GetSceneRenderSettings().SetFreeCamera(true); // not a camera the file brings
        LogCapture log;
        const std::vector<Rgba> pixels = Frame();
        EXPECT_TRUE(log.Texts(kError).empty());
        // The frame's border shows the clear colour; something else is drawn inside.
        size_t drawn = 0;
        for (uint32_t y = 0; y < kSize; ++y)
            for (uint32_t x = 0; x < kSize; ++x)
            {
                const bool border = x < 2 || y < 2 || x >= kSize - 2 || y >= kSize - 2;
                if (border)
                    EXPECT_EQ(At(pixels, x, y), kClear) << x << ", " << y;
                else if (At(pixels, x, y) != kClear)
                    ++drawn;
            }
        EXPECT_GT(drawn, 0u);
    }
}

// With aim editing on, the half-transparent blue plane covers 90 % of the view in front of the scene.
TEST_F(ViewerDrawTest, AimEditingDrawsThePlaneOverNinetyPercentOfTheView)
{
    HalvoViewer::Testing::Load(*viewer_,
                               folder_.Write("box.obj", HalvoViewer::Testing::BoxObj(-1, -1, -1, 1, 1, 1)));
    const std::vector<Rgba> plain = Frame();
    viewer_->SetCameraAimEditing(true);
    const std::vector<Rgba> editing = Frame();

    // Inside the plane but outside the scene: the clear colour turns blue.
    for (const auto& [x, y] :
         {std::pair{4u, 4u}, std::pair{kSize - 5, kSize / 2}, std::pair{kSize / 2, kSize - 5}})
    {
        SCOPED_TRACE(testing::Message() << x << ", " << y);
        EXPECT_EQ(At(plain, x, y), kClear);
        const Rgba blue = At(editing, x, y);
        EXPECT_GT(blue.b, blue.r + 20);
        EXPECT_NE(blue, kClear);
    }
    // Outside the 90 %: untouched.
    for (const auto& [x, y] : {std::pair{0u, 0u}, std::pair{kSize - 1, kSize / 2}, std::pair{kSize / 2, 0u}})
        EXPECT_EQ(At(editing, x, y), kClear) << x << ", " << y;
    // At the fitted aim length the plane passes through the box centre, behind the box's front face;
    // brought nearer, it is drawn over the box and blends with it.
    EXPECT_EQ(At(editing, kSize / 2, kSize / 2), At(plain, kSize / 2, kSize / 2));
    viewer_->SetCameraAimLength(1.0f);
    const Rgba nearer = At(Frame(), kSize / 2, kSize / 2);
    EXPECT_NE(nearer, At(plain, kSize / 2, kSize / 2));
    EXPECT_GT(nearer.b, nearer.r);
}

} // namespace
