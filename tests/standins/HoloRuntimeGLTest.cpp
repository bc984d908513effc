// SubmitOpengl in a real GL context: the side-by-side frame lands in the application's back buffer
// scaled to fit with black bars, the GL state is left as it was, the frame is captured as a PNG the
// right way up, and the session leaves the running state after the configured number of frames.
#include "tests/engine/render/GLTestSupport.h"
#include "tests/standins/RuntimeLibrary.h"

#include <glad/gl.h>
#include <stb_image.h>

#include <atomic>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

using namespace HalvoViewer::Testing;

namespace
{

constexpr int kPanelWidth = 64;
constexpr int kPanelHeight = 32;

class HoloRuntimeGLTest : public GLTest, public RuntimeHarness
{
protected:
    void SetUp() override
    {
        GLTest::SetUp();
        if (!HasFatalFailure())
            StartRuntime();
    }
    void TearDown() override
    {
        for (GLuint texture : textures_)
            glDeleteTextures(1, &texture);
        StopRuntime();
        GLTest::TearDown();
    }

    GLuint Texture(int width, int height, const std::vector<Rgba>& bottomUp)
    {
        GLuint texture = 0;
        glGenTextures(1, &texture);
        glBindTexture(GL_TEXTURE_2D, texture);
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, width, height, 0, GL_RGBA, GL_UNSIGNED_BYTE,
                     bottomUp.data());
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
        glBindTexture(GL_TEXTURE_2D, 0);
        textures_.push_back(texture);
        return texture;
    }

    std::vector<Rgba> Read(GLuint texture, int width, int height)
    {
        std::vector<Rgba> pixels(size_t(width) * height);
        glBindTexture(GL_TEXTURE_2D, texture);
        glPixelStorei(GL_PACK_ALIGNMENT, 1);
        glGetTexImage(GL_TEXTURE_2D, 0, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
        glBindTexture(GL_TEXTURE_2D, 0);
        return pixels;
    }

    // The side-by-side frame (2W x H, rows bottom-up): left eye red, right eye green, the left eye's
    // top quarter blue so that the image's orientation shows.
    GLuint Frame()
    {
        const int width = 2 * kPanelWidth;
        std::vector<Rgba> pixels(size_t(width) * kPanelHeight);
        for (int y = 0; y < kPanelHeight; ++y)
            for (int x = 0; x < width; ++x)
            {
                Rgba& p = pixels[size_t(y) * width + x];
                if (x >= kPanelWidth)
                    p = {0, 255, 0, 255};
                else if (y >= kPanelHeight * 3 / 4)
                    p = {0, 0, 255, 255};
                else
                    p = {255, 0, 0, 255};
            }
        return Texture(width, kPanelHeight, pixels);
    }

    GLuint BackBuffer()
    {
        return Texture(kPanelWidth, kPanelHeight,
                       std::vector<Rgba>(size_t(kPanelWidth) * kPanelHeight, Rgba{255, 255, 255, 255}));
    }

    std::vector<GLuint> textures_;
};

TEST_F(HoloRuntimeGLTest, SubmitDrawsTheFrameScaledToFitAndCapturesIt)
{
    const std::filesystem::path png = RuntimeDir() / "frame.png";
    UseSettings("panel_width_px = 64\npanel_height_px = 32\ncall_log = " + CallLogPath().string() +
                "\ncapture_png = " + png.string() + "\n");
    ASSERT_EQ(StartSession(), 8);
    const GLuint frame = Frame();
    const GLuint back = BackBuffer();

    // State of the application's that the submission must leave alone.
    GLuint own = 0;
    glGenFramebuffers(1, &own);
    glBindFramebuffer(GL_FRAMEBUFFER, own);
    glEnable(GL_SCISSOR_TEST);
    glClearColor(0.25f, 0.5f, 0.75f, 1.0f);
    glBindTexture(GL_TEXTURE_2D, frame);

    ASSERT_EQ(rt().SubmitOpengl(session_, frame, 0, back), 0);

    GLint read = 0, draw = 0, texture = 0;
    GLfloat clear[4] = {};
    glGetIntegerv(GL_READ_FRAMEBUFFER_BINDING, &read);
    glGetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &draw);
    glGetIntegerv(GL_TEXTURE_BINDING_2D, &texture);
    glGetFloatv(GL_COLOR_CLEAR_VALUE, clear);
    EXPECT_EQ(read, GLint(own));
    EXPECT_EQ(draw, GLint(own));
    EXPECT_EQ(texture, GLint(frame));
    EXPECT_TRUE(glIsEnabled(GL_SCISSOR_TEST));
    EXPECT_FLOAT_EQ(clear[1], 0.5f);
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    glDeleteFramebuffers(1, &own);
    glDisable(GL_SCISSOR_TEST);
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));

    // 128 x 32 into 64 x 32: a 64 x 16 picture between black bars of 8 rows.
    const std::vector<Rgba> pixels = Read(back, kPanelWidth, kPanelHeight);
    auto at = [&](int x, int y) { return pixels[size_t(y) * kPanelWidth + x]; };
    const Rgba black{0, 0, 0, 255}, red{255, 0, 0, 255}, green{0, 255, 0, 255}, blue{0, 0, 255, 255};
    for (int x : {0, 20, 40, 63})
    {
        EXPECT_EQ(at(x, 2), black) << x;
        EXPECT_EQ(at(x, 29), black) << x;
    }
    EXPECT_TRUE(Near(at(8, 10), red, 2));
    EXPECT_TRUE(Near(at(8, 22), blue, 2));
    EXPECT_TRUE(Near(at(48, 10), green, 2));
    EXPECT_TRUE(Near(at(48, 22), green, 2));

    // The capture is the frame itself, top row first.
    int width = 0, height = 0, channels = 0;
    stbi_uc* image = stbi_load(png.string().c_str(), &width, &height, &channels, 4);
    ASSERT_NE(image, nullptr) << png.string();
    EXPECT_EQ(width, 2 * kPanelWidth);
    EXPECT_EQ(height, kPanelHeight);
    auto pngAt = [&](int x, int y)
    {
        const stbi_uc* p = image + (size_t(y) * size_t(width) + size_t(x)) * 4;
        return Rgba{p[0], p[1], p[2], p[3]};
    };
    EXPECT_EQ(pngAt(3, 0), blue);
    EXPECT_EQ(pngAt(3, height - 1), red);
    EXPECT_EQ(pngAt(width - 1, 0), green);
    stbi_image_free(image);

    EXPECT_NE(ReadCallLog().find("corvane_tlSubmitOpengl 0 frame=1 frame 128x32 into 64x32 captured \"" +
                                 png.string() + "\"\n"),
              std::string::npos)
        << ReadCallLog();
}

// With every frame captured, a program reading the capture while frames go on (the viewer's tests do)
// finds a whole picture each time it finds the file, never one cut short by the next frame's writing.
TEST_F(HoloRuntimeGLTest, EveryFrameCaptureIsReadWholeWhileFramesGoOn)
{
#ifdef _WIN32
    // A reader that holds the file keeps the rename from replacing it, and the frame is then written in
    // place: on Windows a reader in a loop can still meet a frame being written.
    GTEST_SKIP() << "Windows replaces no file that a reader holds open";
#endif
    const std::filesystem::path png = RuntimeDir() / "frame.png";
    UseSettings("panel_width_px = 64\npanel_height_px = 32\ncapture_frame = 0\ncapture_png = " + png.string() +
                "\n");
    ASSERT_EQ(StartSession(), 8);
    // A large frame of noise, so that writing each capture takes a while.
    constexpr int kWidth = 512, kHeight = 256;
    std::vector<Rgba> noise(size_t(kWidth) * kHeight);
    uint32_t seed = 12345;
    for (Rgba& p : noise)
    {
        seed = seed * 1664525u + 1013904223u;
        p = {uint8_t(seed >> 24), uint8_t(seed >> 16), uint8_t(seed >> 8), 255};
    }
    const GLuint frame = Texture(kWidth, kHeight, noise);
    const GLuint back = BackBuffer();
    ASSERT_EQ(rt().SubmitOpengl(session_, frame, 0, back), 0);

    std::atomic<bool> done{false};
    int whole = 0;
    std::vector<std::string> broken;
    std::thread reader(
        [&]
        {
            while (!done)
            {
                std::ifstream in(png, std::ios::binary);
                if (!in)
                    continue;
                const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
                in.close();
                int width = 0, height = 0, channels = 0;
                stbi_uc* image = stbi_load_from_memory(reinterpret_cast<const stbi_uc*>(bytes.data()),
                                                       int(bytes.size()), &width, &height, &channels, 4);
                if (image != nullptr && width == kWidth && height == kHeight)
                    ++whole;
                else if (broken.size() < 5)
                    broken.push_back(std::to_string(bytes.size()) + " bytes, " + std::to_string(width) + "x" +
                                     std::to_string(height));
                stbi_image_free(image);
            }
        });
    for (int i = 0; i < 30; ++i)
        EXPECT_EQ(rt().SubmitOpengl(session_, frame, 0, back), 0) << i;
    done = true;
    reader.join();
    EXPECT_TRUE(broken.empty()) << "read cut short: " << ::testing::PrintToString(broken);
    EXPECT_GT(whole, 0);
}

TEST_F(HoloRuntimeGLTest, SessionLeavesTheRunningStateAfterTheConfiguredFrames)
{
    UseSettings("leave_running_after_frames = 2\ncall_log = " + CallLogPath().string() + "\n");
    ASSERT_EQ(StartSession(), 8);
    const GLuint frame = Frame();
    const GLuint back = BackBuffer();
    int32_t state = 0;
    ASSERT_EQ(rt().SubmitOpengl(session_, frame, 0, back), 0);
    ASSERT_EQ(rt().GetSessionState(session_, &state), 0);
    EXPECT_EQ(state, 8);
    ASSERT_EQ(rt().SubmitOpengl(session_, frame, 0, back), 0);
    ASSERT_EQ(rt().GetSessionState(session_, &state), 0);
    EXPECT_EQ(state, 10);
    EXPECT_EQ(rt().SubmitOpengl(session_, frame, 0, back), -13);
    EXPECT_NE(
        ReadCallLog().find("corvane_tlSubmitOpengl 0 frame=2 frame 128x32 into 64x32 (leaves the running "
                           "state)\n"),
        std::string::npos)
        << ReadCallLog();
}

TEST_F(HoloRuntimeGLTest, SubmitRefusesWhatIsNotATexture)
{
    ASSERT_EQ(StartSession(), 8);
    const GLuint back = BackBuffer();
    EXPECT_EQ(rt().SubmitOpengl(session_, 0, 0, back), -2);
    EXPECT_EQ(rt().SubmitOpengl(session_, 987654, 0, back), -2);
    EXPECT_EQ(rt().SubmitOpengl(session_, back, 0, 0), -2);
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
    // An unwritable capture file is reported, the frame is still shown.
    UseSettings("capture_png = " + (RuntimeDir() / "no such folder" / "frame.png").string() + "\n");
    EXPECT_EQ(rt().SubmitOpengl(session_, Frame(), 0, back), -17);
}

} // namespace
