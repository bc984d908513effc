// The viewer's stereo picture against the display it stands for. A scene of small green squares
// is placed so that each square sits at a chosen place on, in front of or behind the physical panel;
// one stereo frame is rendered, warped, composed and submitted to the simulated display runtime,
// and where each square lands in the submitted side-by-side frame is compared with where the ray
// from that eye through the square's centre meets the panel. The panel's corners and the eyes'
// positions are worked out here from the runtime's settings alone; from the viewer only the scene
// camera's own matrices are taken, which the test itself chose.

#include "engine/render/RenderContext.h"
#include "engine/render/ogl/OGLResources.h"
#include "importer/OBJImporter.h"
#include "tests/importer/FbxTestSupport.h" // TempFolder
#include "tests/support/PanelProjection.h"
#include "tests/support/ProgramRun.h" // SetEnvironment
#include "tests/support/StereoFrameWorld.h"
#include "viewer/app/DisplaySession.h"
#include "viewer/app/UserAdjustment.h"
#include "viewer/app/ViewerProgram.h"

#include <array>
#include <filesystem>
#include <fstream>
#include <glm/gtc/matrix_transform.hpp>
#include <gtest/gtest.h>
#include <memory>
#include <stb_image.h>

namespace
{

using namespace HalvoViewer;
using namespace HalvoViewer::Engine;
using Testing::PanelPointSeen;
using Testing::PanelQuad;

// The simulated panel: the runtime's default size in metres, a small pixel size.
constexpr int kPanelWidthPx = 640;
constexpr int kPanelHeightPx = 360;
constexpr double kPanelWidthCm = 34.42176;
constexpr double kPanelHeightCm = 19.36224;
constexpr double kEyeSeparationCm = 6.4;
constexpr double kPi = 3.14159265358979323846;
constexpr double kQuarterTurn = kPi / 4; // the display's box leans by this from the camera's axes

constexpr double Degrees(double degrees)
{
    return degrees * kPi / 180.0;
}

// The scene camera the test chooses for the viewer.
const glm::vec3 kCameraEye(10.0f, 40.0f, 120.0f);
const glm::vec3 kCameraForward = glm::normalize(glm::vec3(0.1f, -0.3f, -1.0f));
constexpr float kAimLength = 120.0f;
const glm::mat4 kCameraView = glm::lookAt(kCameraEye, kCameraEye + kCameraForward, glm::vec3(0, 1, 0));
const glm::mat4 kCameraProjection = glm::perspective(glm::radians(40.0f), 16.0f / 9.0f, 1.0f, 1000.0f);

// The markers' one flat colour, green (the renderer's lit colour is the surface colour times ambient
// 1 and more, so full channels stay full and empty ones empty). One material keeps the scene one
// draw. Each marker is told apart by where it must appear: the markers lie far further apart
// than the search radius around that place.
constexpr double kMarkerHalfSizeCm = 0.4;
constexpr double kSearchRadiusPx = 14.0;

// The physical panel in its own frame (centimetres): it stands on its bottom edge, the X axis, and
// rises at `tilt` above the desk, leaning away from the viewer (towards -Z).
struct Panel
{
    PanelQuad quad;
    glm::dvec3 centre, right, up, normal; // up runs along the panel, normal points to the viewer

    explicit Panel(double tilt)
    {
        const glm::dvec3 top(0.0, kPanelHeightCm * std::sin(tilt), -kPanelHeightCm * std::cos(tilt));
        const glm::dvec3 halfWidth(kPanelWidthCm / 2, 0.0, 0.0);
        quad = {top - halfWidth, -halfWidth, top + halfWidth, halfWidth};
        centre = (quad.topLeft + quad.bottomRight) / 2.0;
        right = glm::normalize(quad.topRight - quad.topLeft);
        up = glm::normalize(quad.topLeft - quad.bottomLeft);
        normal = glm::cross(right, up);
    }

    glm::dvec3 At(const glm::dvec3& alongRightUpNormal) const
    {
        return centre + alongRightUpNormal.x * right + alongRightUpNormal.y * up + alongRightUpNormal.z * normal;
    }
};

// How the scene stands on the panel: the camera's view is scaled, its aim point sits on the panel's
// centre and its screen plane lies in the panel. With real scale one scene unit is one centimetre;
// otherwise what the camera sees at the aim distance fills the panel's height.
struct Placement
{
    const Panel& panel;
    double scale;

    glm::dvec3 ToScene(const glm::dvec3& panelPoint) const
    {
        const glm::dvec3 d = (panelPoint - panel.centre) / scale;
        const glm::dvec4 camera(glm::dot(d, panel.right), glm::dot(d, panel.up),
                                glm::dot(d, panel.normal) - kAimLength, 1.0);
        return glm::dvec3(glm::inverse(glm::dmat4(kCameraView)) * camera);
    }
};

double FittedScale()
{
    const double tanHalfFov = std::tan(Degrees(20.0));
    return (kPanelHeightCm / 2) / (tanHalfFov * kAimLength);
}

// A marker: a small square parallel to the panel, so that its picture on the panel is a square
// whose centre is the picture of the marker's centre, from either eye.
struct Marker
{
    glm::dvec3 position; // panel frame, centimetres
};

void WriteScene(const std::filesystem::path& file, const std::vector<Marker>& markers, const Placement& placement)
{
    std::ofstream(file.parent_path() / "markers.mtl") << "newmtl marker\nKa 1 1 1\nKd 0 1 0\n";
    std::ofstream obj(file);
    obj << "mtllib markers.mtl\nusemtl marker\n";
    int vertex = 1;
    for (const Marker& marker : markers)
    {
        const Panel& panel = placement.panel;
        const double r = kMarkerHalfSizeCm;
        for (const glm::dvec2 corner : {glm::dvec2(-r, -r), glm::dvec2(r, -r), glm::dvec2(r, r), glm::dvec2(-r, r)})
        {
            const glm::dvec3 p = placement.ToScene(marker.position + corner.x * panel.right + corner.y * panel.up);
            obj << "v " << p.x << " " << p.y << " " << p.z << "\n";
        }
        obj << "f " << vertex << " " << vertex + 1 << " " << vertex + 2 << " " << vertex + 3 << "\n";
        vertex += 4;
    }
}

struct Picture
{
    int width = 0, height = 0;
    std::vector<uint8_t> rgba;
};

// The centre of the marker's pixels within the search radius of `near` (pixel centres at .5).
struct Spot
{
    glm::dvec2 centre{0.0};
    int pixels = 0;
};

Spot FindMarker(const Picture& picture, const glm::dvec2& near)
{
    Spot spot;
    glm::dvec2 sum(0.0);
    for (int y = std::max(0, int(near.y - kSearchRadiusPx)); y < std::min(picture.height, int(near.y + kSearchRadiusPx) + 1); ++y)
        for (int x = std::max(0, int(near.x - kSearchRadiusPx)); x < std::min(picture.width, int(near.x + kSearchRadiusPx) + 1); ++x)
        {
            const uint8_t* p = picture.rgba.data() + 4 * (size_t(y) * size_t(picture.width) + size_t(x));
            if (p[0] < 80 && p[1] > 170 && p[2] < 80)
            {
                sum += glm::dvec2(x + 0.5, y + 0.5);
                ++spot.pixels;
            }
        }
    if (spot.pixels > 0)
        spot.centre = sum / double(spot.pixels);
    return spot;
}

// What one frame is made with besides the scene.
struct FrameSetup
{
    std::string runtimeSettings;     // besides the panel's pixel size, the capture and the log
    Viewer::UserAdjustment adjustment; // host kind and the user's clip mode
    bool realScale = false;          // asked for before the frame's clip and scale step
    int32_t commandClipFlag = 0;     // what the clipping command left in the renderer
    int32_t commandClipMode = 1;
};

class StereoPictureTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        Testing::SetEnvironment("HALVO_MESSAGEBOX_ANSWER", "ok");
        world_ = new Testing::StereoFrameWorld;
        if (!world_->Open("halvo stereo picture test", kPanelWidthPx, kPanelHeightPx))
        {
            delete world_;
            world_ = nullptr;
        }
    }

    static void TearDownTestSuite()
    {
        delete world_;
        world_ = nullptr;
        Testing::SetEnvironment("HALVO_RUNTIME_SETTINGS", "");
    }

    void SetUp() override
    {
        if (world_ == nullptr)
            FAIL() << "no OpenGL window (is DISPLAY set?)";
    }

    // Loads the scene, runs one stereo frame on a fresh session with the given settings and returns
    // the side-by-side frame the runtime received.
    Picture RenderFrame(const std::filesystem::path& scene, const FrameSetup& setup)
    {
        const std::filesystem::path capture = folder_ / "frame.png";
        std::filesystem::remove(capture);
        std::ofstream(folder_ / "runtime.ini")
            << "panel_width_px = " << kPanelWidthPx << "\npanel_height_px = " << kPanelHeightPx
            << "\ncapture_png = " << capture.string() << "\n"
            << setup.runtimeSettings;
        Testing::SetEnvironment("HALVO_RUNTIME_SETTINGS", (folder_ / "runtime.ini").string());
        Picture picture;
        if (!Viewer::StartDisplaySession())
        {
            ADD_FAILURE() << "no display session";
            return picture;
        }

        Testing::StereoFrameWorld& w = *world_;
        auto importer = std::make_unique<Importer::OBJImporter>();
        importer->SetPath(scene);
        importer->LoadAsync();
        w.viewer->OpenScene(std::move(importer), {});
        w.viewer->WaitForLoad(-1);
        w.viewer->Update();
        EXPECT_NE(w.viewer->GetScene(), nullptr);

        Render::RenderCameraSettings* record = w.viewer->GetSceneRenderSettings().GetCameraSettings();
        record->view = kCameraView;
        record->projection = kCameraProjection;
        w.viewer->SetCameraAimLength(kAimLength);
        w.renderer->SetClipFlag(setup.commandClipFlag);
        w.renderer->SetClipMode(setup.commandClipMode);
        w.viewer->SetRealScaleEnabled(setup.realScale);
        w.viewer->SetRealScale(setup.realScale);
        Viewer::ApplyUserClipAndScale(setup.adjustment, *w.renderer, *w.viewer);

        w.window.UpdateBackBuffer();
        Render::RenderTarget* backBuffer = w.window.GetRenderTarget();
        EXPECT_EQ(w.stereo->Render(*w.viewer, backBuffer, w.window.GetDepthStencil()),
                  Viewer::StereoPass::Result::Rendered);
        w.stereo->Compose();
        w.backend->GetRenderContext()->ClearState();
        auto* frame = static_cast<Render::OGL::OGLRenderTarget*>(w.targets.sideBySide.get());
        auto* back = static_cast<Render::OGL::OGLRenderTarget*>(backBuffer);
        EXPECT_EQ(Viewer::SubmitOpengl(Viewer::CurrentDisplaySession().session, frame->GetTextureName(), 0,
                                       back->GetTextureName()),
                  0);
        // Outside the eye renders the camera's record holds its own matrices again.
        w.stereo->RestoreCamera(*w.viewer);
        record = w.viewer->GetSceneRenderSettings().GetCameraSettings();
        EXPECT_EQ(record->view, kCameraView);
        EXPECT_EQ(record->projection, kCameraProjection);
        w.viewer->ClearRenderTargets();
        Viewer::EndDisplaySession();

        int channels = 0;
        stbi_uc* pixels = stbi_load(capture.string().c_str(), &picture.width, &picture.height, &channels, 4);
        if (pixels == nullptr)
        {
            ADD_FAILURE() << "no frame captured";
            return picture;
        }
        picture.rgba.assign(pixels, pixels + size_t(picture.width) * size_t(picture.height) * 4);
        stbi_image_free(pixels);
        EXPECT_EQ(picture.width, 2 * kPanelWidthPx);
        EXPECT_EQ(picture.height, kPanelHeightPx);
        return picture;
    }

    // Where the marker must appear in each half: the left eye's view in the left half, the right
    // eye's in the right half. Fails the test when it lies off the panel (a fault of the case).
    static std::array<glm::dvec2, 2> Expected(const Panel& panel, const std::array<glm::dvec3, 2>& eyes,
                                              const glm::dvec3& point)
    {
        std::array<glm::dvec2, 2> pixels{};
        for (int half = 0; half < 2; ++half)
        {
            const std::optional<glm::dvec2> uv = PanelPointSeen(panel.quad, eyes[size_t(half)], point);
            EXPECT_TRUE(uv && uv->x > 0.05 && uv->x < 0.95 && uv->y > 0.05 && uv->y < 0.95)
                << "the case puts a marker off the panel";
            const glm::dvec2 at = uv.value_or(glm::dvec2(0.5));
            pixels[size_t(half)] = {(half + at.x) * kPanelWidthPx, at.y * kPanelHeightPx};
        }
        return pixels;
    }

    static Testing::StereoFrameWorld* world_;
    Testing::TempFolder temp_;
    const std::filesystem::path folder_ = temp_.Path();
};

Testing::StereoFrameWorld* StereoPictureTest::world_ = nullptr;

// Where the tracked head sits and where its eyes look, as the runtime's settings put them.
struct EyePlacement
{
    const char* name;
    const char* settings;
    glm::dvec2 headOffsetCm; // along the panel's right and up axes
    double distanceCm;       // from the panel's centre along its normal
};

const EyePlacement kPlacements[] = {
    {"square to the panel", "", {0, 0}, 60},
    {"near, off centre, looking at the centre", "head_offset_m = 0.1 -0.04\neye_distance_m = 0.4\neye_gaze = centre\n",
     {10, -4}, 40},
    {"far, off centre, looking sideways and down",
     "head_offset_m = -0.15 0.06\neye_distance_m = 0.85\neye_gaze = 0.2 -0.35 -1\n", {-15, 6}, 85},
};

std::array<glm::dvec3, 2> Eyes(const Panel& panel, const EyePlacement& placement)
{
    const glm::dvec3 head = panel.At({placement.headOffsetCm.x, placement.headOffsetCm.y, placement.distanceCm});
    return {head - (kEyeSeparationCm / 2) * panel.right, head + (kEyeSeparationCm / 2) * panel.right};
}

TEST_F(StereoPictureTest, MarkersLandWhereEachEyeSeesThemThroughThePanel)
{
    // Along the panel's right, up and normal from its centre (cm): on the panel, in front, behind.
    const std::vector<Marker> markers = {
        {{0, 0, 0}}, {{-8, 3, 0}}, {{7, -4, 0}}, {{3, 2, 4}}, {{-5, -3, -4}}, {{0, 5, 2}},
    };
    struct Case
    {
        double tilt;
        const EyePlacement& eyes;
        std::string extraSettings;
        int32_t dccKind;
        bool realScaleAsked;
        bool realScale; // what the frame must use
    };
    std::vector<Case> cases;
    for (double tilt : {Degrees(20), Degrees(45), Degrees(70)})
        for (const EyePlacement& placement : kPlacements)
            cases.push_back({tilt, placement, "panel_tilt_rad = " + std::to_string(tilt) + "\n",
                             Viewer::DccKindNone, false, false});
    // A display that leaves its display-spec record unwritten: the viewer's own values are this panel's.
    cases.push_back({0.785398, kPlacements[1], "display_spec_unwritten = true\n", Viewer::DccKindNone, false, false});
    // Real scale exists only for the ZBrush host.
    cases.push_back({Degrees(70), kPlacements[1], "panel_tilt_rad = 1.2217305\n", Viewer::DccKindZbrush, true, true});
    cases.push_back({Degrees(70), kPlacements[1], "panel_tilt_rad = 1.2217305\n", Viewer::DccKindMaya, true, false});

    for (const Case& c : cases)
    {
        SCOPED_TRACE(::testing::Message() << "tilt " << c.tilt * 180 / kPi << " degrees, eyes " << c.eyes.name
                                          << ", " << c.extraSettings << " host " << c.dccKind);
        const Panel panel(c.tilt);
        const Placement placement{panel, c.realScale ? 1.0 : FittedScale()};
        std::vector<Marker> placed = markers;
        for (Marker& m : placed)
            m.position = panel.At(m.position);
        const std::filesystem::path scene = folder_ / "markers.obj";
        WriteScene(scene, placed, placement);

        FrameSetup setup;
        setup.runtimeSettings = c.eyes.settings + c.extraSettings;
        setup.adjustment.dccKind = c.dccKind;
        setup.adjustment.userClipMode = 2;
        setup.realScale = c.realScaleAsked;
        setup.commandClipFlag = 0; // clipping off: every marker shows
        const Picture picture = RenderFrame(scene, setup);
        ASSERT_FALSE(picture.rgba.empty());

        const std::array<glm::dvec3, 2> eyes = Eyes(panel, c.eyes);
        std::array<Spot, 2> near{}, behind{};
        for (size_t i = 0; i < placed.size(); ++i)
        {
            const std::array<glm::dvec2, 2> expected = Expected(panel, eyes, placed[i].position);
            for (int half = 0; half < 2; ++half)
            {
                const Spot spot = FindMarker(picture, expected[size_t(half)]);
                SCOPED_TRACE(::testing::Message() << "marker " << i << (half == 0 ? " left" : " right") << " eye");
                ASSERT_GT(spot.pixels, 20) << "not in the picture";
                EXPECT_NEAR(spot.centre.x, expected[size_t(half)].x, 1.5);
                EXPECT_NEAR(spot.centre.y, expected[size_t(half)].y, 1.5);
                if (i == 3)
                    near[size_t(half)] = spot;
                if (i == 4)
                    behind[size_t(half)] = spot;
            }
        }
        // In front of the panel the left eye sees a point further right than the right eye does;
        // behind it, further left.
        EXPECT_GT(near[0].centre.x, near[1].centre.x - kPanelWidthPx + 2.0);
        EXPECT_LT(behind[0].centre.x, behind[1].centre.x - kPanelWidthPx - 2.0);
    }
}

// The display's box: a cube around the panel's centre whose faces the renderer's clip modes test.
// Its axes are the camera's turned by 45 degrees about the camera's horizontal axis, towards the
// viewer (its up leans out of the panel, its front faces down out of it); its half size is the
// panel's half height with real scale, and that times cos(45 degrees) otherwise.
TEST_F(StereoPictureTest, TheClipModesHideWhatLiesBeyondTheDisplaysBox)
{
    // In the box's own axes, in units of its half size.
    enum Where
    {
        Inside,
        BeyondFront,
        BeyondBack,
        BeyondTop,
        BeyondSide,
    };
    const glm::dvec3 boxPoints[] = {{0.45, -0.35, 0.5}, {0.0, 0.2, 1.3}, {-0.2, 0.0, -1.3}, {0.1, 1.3, 0.0},
                                    {1.3, -0.1, 0.1}};
    struct Case
    {
        const char* name;
        Viewer::UserAdjustment adjustment;
        int32_t commandFlag, commandMode;
        std::array<bool, 5> visible;
    };
    auto user = [](int32_t dcc, int32_t clipMode)
    {
        Viewer::UserAdjustment adjustment;
        adjustment.dccKind = dcc;
        adjustment.userClipMode = clipMode;
        return adjustment;
    };
    const Case cases[] = {
        // The user's choice overrides what the command left: clipping on, the whole box.
        {"user's box", user(Viewer::DccKindZbrush, 0), 0, 3, {true, false, false, false, false}},
        // The user's other choice: only what lies beyond the front or the back face.
        {"user's front and back", user(Viewer::DccKindZbrush, 1), 0, 1, {true, false, false, true, true}},
        // A fixed clip mode: the host's command holds; mode 3 hides only what comes out of the front.
        {"host's front", user(Viewer::DccKindMaya, 2), 1, 3, {true, false, true, true, true}},
        {"host's clipping off", user(Viewer::DccKindMaya, 2), 0, 1, {true, true, true, true, true}},
    };
    for (double tilt : {Degrees(20), Degrees(70)})
        for (const Case& c : cases)
        {
            SCOPED_TRACE(::testing::Message() << c.name << ", tilt " << tilt * 180 / kPi << " degrees");
            const Panel panel(tilt);
            const Placement placement{panel, FittedScale()};
            const double boxHalfSize = (kPanelHeightCm / 2) * std::cos(kQuarterTurn);
            const glm::dvec3 boxUp = std::cos(kQuarterTurn) * panel.up + std::sin(kQuarterTurn) * panel.normal;
            const glm::dvec3 boxFront = -std::sin(kQuarterTurn) * panel.up + std::cos(kQuarterTurn) * panel.normal;
            std::vector<Marker> markers;
            for (int i = 0; i < 5; ++i)
            {
                const glm::dvec3 q = boxPoints[i] * boxHalfSize;
                markers.push_back({panel.centre + q.x * panel.right + q.y * boxUp + q.z * boxFront});
            }
            const std::filesystem::path scene = folder_ / "markers.obj";
            WriteScene(scene, markers, placement);

            FrameSetup setup;
            setup.runtimeSettings = "panel_tilt_rad = " + std::to_string(tilt) + "\n" + kPlacements[1].settings;
            setup.adjustment = c.adjustment;
            setup.commandClipFlag = c.commandFlag;
            setup.commandClipMode = c.commandMode;
            const Picture picture = RenderFrame(scene, setup);
            ASSERT_FALSE(picture.rgba.empty());

            const std::array<glm::dvec3, 2> eyes = Eyes(panel, kPlacements[1]);
            for (size_t i = 0; i < markers.size(); ++i)
            {
                const std::array<glm::dvec2, 2> expected = Expected(panel, eyes, markers[i].position);
                for (int half = 0; half < 2; ++half)
                {
                    SCOPED_TRACE(::testing::Message() << "marker " << i << (half == 0 ? " left" : " right") << " eye");
                    const Spot spot = FindMarker(picture, expected[size_t(half)]);
                    if (!c.visible[i])
                    {
                        EXPECT_EQ(spot.pixels, 0) << "shown although outside";
                        continue;
                    }
                    ASSERT_GT(spot.pixels, 20) << "hidden although inside";
                    EXPECT_NEAR(spot.centre.x, expected[size_t(half)].x, 1.5);
                    EXPECT_NEAR(spot.centre.y, expected[size_t(half)].y, 1.5);
                }
            }
        }
}

} // namespace
