// The overlays drawn into a side-by-side target on the OpenGL backend and read back: placement,
// the loading image's blink on an injected clock, the progress bar, the guide chosen by the pads
// present, and a missing guide image.

#include "viewer/app/Overlays.h"

#include "engine/render/RenderContext.h"
#include "engine/render/Renderer.h"
#include "importer/Importer.h"
#include "platform/Platform.h"
#include "tests/engine/render/GLTestSupport.h"
#include "tests/support/LogCapture.h"
#include "tests/viewer/app/InputTestSupport.h"

#include <cmath>
#include <future>

namespace HalvoViewer::Testing
{
namespace
{

using namespace Engine;

constexpr uint32_t kHalfWidth = 384; // a tenth of the overlay canvas
constexpr uint32_t kHeight = 216;
constexpr Rgba kClear{255, 0, 255, 255};
constexpr Rgba kBarBackground{48, 48, 48, 255};
constexpr Rgba kBarForeground{0, 170, 255, 255};
constexpr Rgba kKeyboardHeader{40, 150, 70, 255};
constexpr Rgba kXboxHeader{210, 120, 20, 255};
constexpr Rgba kKVHeader{40, 90, 200, 255};
constexpr Rgba kPlate{24, 28, 36, 255};
constexpr int64_t kStep = 68'000'000; // the blink's step in nanoseconds

// An import that runs until the test lets it end, so the Viewer stays in its loading phase.
class HeldImporter : public Importer::Importer
{
public:
    ~HeldImporter() override { Finish(); }
    void Finish()
    {
        if (!finished_)
        {
            finished_ = true;
            release_.set_value();
        }
    }

protected:
    SceneLoad CreateSceneLoad() override
    {
        std::shared_future<void> released = release_.get_future().share();
        return [released](Importer&)
        {
            released.wait();
            return ScenePtr();
        };
    }

private:
    std::promise<void> release_;
    bool finished_ = false;
};

class OverlaysTest : public GLTest
{
protected:
    void SetUp() override
    {
        GLTest::SetUp();
        if (HasFatalFailure())
            return;
        Viewer::GetUserAdjustment() = Viewer::UserAdjustment{};
        Viewer::ResetMakerPadStates();
        ClearVariable(kPadReportsVariable);
        resources_->AddSearchDirectory(Platform::GetExecutablePath().parent_path() / "Resources");
        ASSERT_TRUE(renderer_->SetupQuadRender(&context_));
        sideBySide_ = backend_->CreateRenderTarget(Render::TextureFormat::RGBA8, 2 * kHalfWidth, kHeight);
        ASSERT_TRUE(sideBySide_);
        viewer_ = std::make_unique<Viewer::Viewer>(
            std::shared_ptr<Core::Context>(&context_, [](Core::Context*) {}));
    }

    void TearDown() override
    {
        if (importer_)
            importer_->Finish();
        viewer_.reset();
        pad_.Release();
        ClearVariable(kPadReportsVariable);
        GLTest::TearDown();
    }

    // Starts a load that stays running; its progress is the test's to set.
    void StartLoad(uint64_t max, uint64_t value)
    {
        auto importer = std::make_unique<HeldImporter>();
        importer_ = importer.get();
        importer->LoadAsync();
        importer->SetProgressMax(max);
        importer->SetProgress(value, "");
        viewer_->OpenScene(std::move(importer), {});
    }

    std::vector<Rgba> DrawFrame(Viewer::Overlays& overlays)
    {
        Render()->ClearRenderTarget(sideBySide_.get(), kClear.r / 255.0f, kClear.g / 255.0f,
                                    kClear.b / 255.0f, 1.0f);
        overlays.Draw(&context_, *renderer_, *viewer_, sideBySide_.get(), pad_);
        return ReadPixels(sideBySide_.get());
    }

    // The pixel at a point of the 3840 x 2160 canvas, in the left or right half.
    static Rgba At(const std::vector<Rgba>& pixels, bool right, float canvasX, float canvasY)
    {
        const auto x = static_cast<size_t>(canvasX / 10.0f) + (right ? kHalfWidth : 0);
        const auto y = static_cast<size_t>(canvasY / 10.0f);
        // Rows are read back bottom-up.
        return pixels[(kHeight - 1 - y) * 2 * kHalfWidth + x];
    }

    // The guide's header band, in both halves: the guide covers a whole eye at 1920 x 1080 and its
    // header lies at y 524 to 588 of it, its title text at 542 to 577 and x 60 to 390.
    static void ExpectGuide(const std::vector<Rgba>& pixels, const Rgba& header)
    {
        for (bool right : {false, true})
        {
            EXPECT_TRUE(Near(At(pixels, right, 1200, 1062), header, 2)) << (right ? "right" : "left");
            // Outside the panel the guide is transparent.
            EXPECT_TRUE(Near(At(pixels, right, 3000, 300), kClear, 2));
        }
    }

    std::shared_ptr<Render::Renderer> renderer_ = std::make_shared<Render::Renderer>();
    std::shared_ptr<Render::RenderTarget> sideBySide_;
    std::unique_ptr<Viewer::Viewer> viewer_;
    HeldImporter* importer_ = nullptr;
    Viewer::GamePad pad_;
    int64_t now_ = 1'000'000'000;
    Viewer::OverlayClock clock_ = [this] { return now_; };
};

TEST(OverlayQuadsTest, PlaceACanvasRectangleInBothHalves)
{
    const Viewer::OverlayQuads quads = Viewer::MakeOverlayQuads(1280, 1104, 1280, 40, 3840, 2160);
    const float l = 1280.0f / 3840.0f, r = 2560.0f / 3840.0f;
    const float top = 1.0f - 2.0f * 1104.0f / 2160.0f, bottom = 1.0f - 2.0f * 1144.0f / 2160.0f;
    const float expected[32] = {l, top, 0,        0,   l, bottom,   0,        1,      r, top,      1,
                                0, r,   bottom,   1,   1, l - 1.0f, top,      0,      0, l - 1.0f, bottom,
                                0, 1,   r - 1.0f, top, 1, 0,        r - 1.0f, bottom, 1, 1};
    for (size_t i = 0; i < 32; ++i)
        EXPECT_FLOAT_EQ(quads[i], expected[i]) << i;
}

TEST_F(OverlaysTest, ProgressBarAtNoneHalfFullAndPastItsMaximum)
{
    Viewer::Overlays overlays(clock_);
    overlays.Load(context_, 0);
    Viewer::GetUserAdjustment().guideVisible = 0;
    const struct
    {
        const char* name;
        uint64_t max;
        uint64_t value;
        Rgba quarter;      // a quarter along the bar
        Rgba threeQuarter; // three quarters along
    } cases[] = {
        {"none", 100, 0, kBarBackground, kBarBackground},
        {"half", 100, 50, kBarForeground, kBarBackground},
        {"full", 100, 100, kBarForeground, kBarForeground},
        {"past the maximum", 100, 200, kBarForeground, kBarForeground},
        {"no maximum yet", 0, 0, kBarBackground, kBarBackground},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        StartLoad(c.max, c.value);
        const std::vector<Rgba> pixels = DrawFrame(overlays);
        for (bool right : {false, true})
        {
            EXPECT_TRUE(Near(At(pixels, right, 1280 + 320, 1124), c.quarter, 2));
            EXPECT_TRUE(Near(At(pixels, right, 1280 + 960, 1124), c.threeQuarter, 2));
            // Never beyond the background.
            EXPECT_TRUE(Near(At(pixels, right, 2700, 1124), kClear, 2));
        }
        importer_->Finish();
    }
}

TEST_F(OverlaysTest, LoadingOverlaysShowWhileLoadingOrExportingAndResetTheAdjustments)
{
    Viewer::Overlays overlays(clock_);
    overlays.Load(context_, 0);
    Viewer::GetUserAdjustment().guideVisible = 0;
    Viewer::GetUserAdjustment().offset.x = 0.5f;

    // Scene ready: nothing drawn, nothing reset.
    viewer_->SetPhase(Viewer::ViewerPhaseSceneReady);
    std::vector<Rgba> pixels = DrawFrame(overlays);
    EXPECT_TRUE(Near(At(pixels, false, 1300, 1200), kClear, 2));
    EXPECT_EQ(Viewer::GetUserAdjustment().offset.x, 0.5f);

    // Exporting: title, loading plate and the empty bar background; no importer, so no bar.
    viewer_->SetPhase(Viewer::ViewerPhaseExporting);
    pixels = DrawFrame(overlays);
    for (bool right : {false, true})
    {
        EXPECT_TRUE(Near(At(pixels, right, 3000, 80), kPlate, 2));   // title banner across the top
        EXPECT_TRUE(Near(At(pixels, right, 1300, 1200), kPlate, 2)); // loading plate
        EXPECT_TRUE(Near(At(pixels, right, 1280 + 320, 1124), kBarBackground, 2));
        EXPECT_TRUE(Near(At(pixels, right, 1300, 1400), kClear, 2)); // below the plate
    }
    EXPECT_EQ(Viewer::GetUserAdjustment().offset.x, 0.0f);
    EXPECT_TRUE(Viewer::GetUserAdjustment().resetPending);
}

TEST_F(OverlaysTest, LoadingImageBlinksOnTheClock)
{
    Viewer::Overlays overlays(clock_);
    overlays.Load(context_, 0);
    Viewer::GetUserAdjustment().guideVisible = 0;
    viewer_->SetPhase(Viewer::ViewerPhaseLoading);

    // Less than a step after the start: no change.
    now_ += kStep - 1;
    DrawFrame(overlays);
    EXPECT_FLOAT_EQ(overlays.GetAlpha(), 1.0f);

    // Sixteen steps down to 0.3, held there once, then up again.
    std::vector<float> expected;
    for (int k = 1; k <= 16; ++k)
        expected.push_back(1.0f - 0.04375f * static_cast<float>(k));
    expected.push_back(0.3f);
    for (int k = 1; k <= 3; ++k)
        expected.push_back(0.3f + 0.04375f * static_cast<float>(k));
    int64_t stepStart = now_ - (kStep - 1);
    for (size_t i = 0; i < expected.size(); ++i)
    {
        now_ = stepStart + kStep;
        stepStart = now_;
        DrawFrame(overlays);
        EXPECT_NEAR(overlays.GetAlpha(), expected[i], 1e-5f) << "step " << i + 1;
        // A frame within the step changes nothing.
        now_ += kStep / 2;
        DrawFrame(overlays);
        EXPECT_NEAR(overlays.GetAlpha(), expected[i], 1e-5f) << "step " << i + 1;
    }

    // The image is drawn with that alpha over what is there.
    const float alpha = overlays.GetAlpha();
    now_ += kStep / 4;
    const std::vector<Rgba> pixels = DrawFrame(overlays);
    const auto blend = [alpha](uint8_t source, uint8_t target)
    { return static_cast<uint8_t>(std::lround(source * alpha + target * (1.0f - alpha))); };
    const Rgba plate = At(pixels, true, 1300, 1200);
    EXPECT_TRUE(Near(
        plate, Rgba{blend(kPlate.r, kClear.r), blend(kPlate.g, kClear.g), blend(kPlate.b, kClear.b), plate.a},
        3));

    // Back to full and falling again, however long it takes.
    bool fell = false;
    float last = overlays.GetAlpha();
    for (int i = 0; i < 40 && !fell; ++i)
    {
        now_ += kStep;
        DrawFrame(overlays);
        fell = last == 1.0f && overlays.GetAlpha() < 1.0f;
        last = overlays.GetAlpha();
    }
    EXPECT_TRUE(fell);

    // A ready scene puts the blink back to its start.
    now_ += kStep;
    DrawFrame(overlays);
    viewer_->SetPhase(Viewer::ViewerPhaseSceneReady);
    DrawFrame(overlays);
    EXPECT_FLOAT_EQ(overlays.GetAlpha(), 1.0f);
    viewer_->SetPhase(Viewer::ViewerPhaseLoading);
    now_ += kStep;
    DrawFrame(overlays);
    EXPECT_NEAR(overlays.GetAlpha(), 0.95625f, 1e-5f);
}

TEST_F(OverlaysTest, GuideFollowsThePadsPresentAndItsSwitch)
{
    Viewer::Overlays overlays(clock_);
    overlays.Load(context_, 0);
    ASSERT_TRUE(overlays.HasGuide());

    ExpectGuide(DrawFrame(overlays), kKeyboardHeader);

    EXPECT_TRUE(pad_.Initialize(std::make_unique<ScriptedJoystick>()));
    ExpectGuide(DrawFrame(overlays), kXboxHeader);

    // A maker pad comes before the system pad.
    TempFolder folder;
    SetVariable(kPadReportsVariable,
                folder.Write("pads.txt", "Quellix 1 0 0 0 0 0 0 0 0 0 0 0 0 8 0 0 0 0\n").string());
    ASSERT_TRUE(Viewer::ReadPadReport(Viewer::MakerPadModel::Quellix));
    ExpectGuide(DrawFrame(overlays), kKVHeader);

    // Switched off.
    Viewer::GetUserAdjustment().guideVisible = 0;
    const std::vector<Rgba> pixels = DrawFrame(overlays);
    EXPECT_TRUE(Near(At(pixels, false, 1200, 1062), kClear, 2));
}

TEST_F(OverlaysTest, TheZBrushHostHasItsOwnGuides)
{
    Viewer::Overlays overlays(clock_);
    overlays.Load(context_, Viewer::DccKindZbrush);
    ExpectGuide(DrawFrame(overlays), kKeyboardHeader);
    // The ZBrush keyboard guide has two more lines than the plain one: its last line is lower.
    const std::vector<Rgba> pixels = DrawFrame(overlays);
    Viewer::Overlays plain(clock_);
    plain.Load(context_, 0);
    EXPECT_NE(pixels, DrawFrame(plain));
}

TEST_F(OverlaysTest, AMissingGuideImageTurnsTheGuideOff)
{
    // The overlay images without the maker pad's plain guide.
    TempFolder folder;
    const std::filesystem::path resources = Platform::GetExecutablePath().parent_path() / "Resources";
    for (const auto& entry : std::filesystem::directory_iterator(resources))
    {
        if (entry.path().extension() == ".png" && entry.path().filename() != "Guide_Pad_KV_Default.png")
            std::filesystem::copy_file(entry.path(), folder.Path() / entry.path().filename());
    }
    auto images = std::make_shared<Core::ResourceManager>();
    images->AddSearchDirectory(folder.Path());
    Core::Context loading;
    loading.AddSubsystem(backend_);
    loading.AddSubsystem(images);

    LogCapture log;
    Viewer::Overlays overlays(clock_);
    overlays.Load(loading, 0);
    EXPECT_EQ(log.Texts(3),
              (std::vector<std::string>{
                  "Overlays::Load(): Guide_Pad_KV_Default.png is not found; its overlay is not drawn.",
                  "Overlays::Load(): a guide image is missing; no guide is shown."}));
    EXPECT_FALSE(overlays.HasGuide());
    // Also the keyboard's guide is not shown.
    const std::vector<Rgba> pixels = DrawFrame(overlays);
    EXPECT_TRUE(Near(At(pixels, false, 1200, 1062), kClear, 2));
    EXPECT_TRUE(Near(At(pixels, true, 1200, 1062), kClear, 2));
}

} // namespace
} // namespace HalvoViewer::Testing
