/*
 * Drives real GLFW windows through their life: creating, sizing the back buffer, blitting,
 * presenting and closing, with one or two windows alive. Two questions run through the tests:
 * which context is current after each step, and whether GL objects are deleted exactly once on the
 * context that owns them. The second is answered by swapping glad's delete pointers for counters.
 * Opening a window loads the GL functions again and so removes the counters, which is why they are
 * installed after the last window needed has been created.
 */
#include "engine/windows/OGLWindow.h"

#include "engine/render/ogl/OGLResources.h"
#include "engine/render/ogl/OGLShaders.h"
#include "tests/engine/render/GLTestSupport.h"

#include <glad/gl.h>

#define GLFW_INCLUDE_NONE
#include <GLFW/glfw3.h>
#include <map>

namespace
{

using namespace HalvoViewer::Engine;
using namespace HalvoViewer::Engine::Render;
using HalvoViewer::Testing::Rgba;
using OGLWindowFixtureTest = HalvoViewer::Testing::GLTest;

TEST_F(OGLWindowFixtureTest, BackBufferFollowsTheFramebufferAndBlitsToTheWindow)
{
    // Creating the window makes no back buffer, so size and target are empty until the first
    // update.
    EXPECT_EQ(window_.GetWidth(), 0);
    EXPECT_EQ(window_.GetRenderTarget(), nullptr);
    window_.UpdateBackBuffer();
    RenderTarget* target = window_.GetRenderTarget();
    DepthStencil* depth = window_.GetDepthStencil();
    ASSERT_NE(target, nullptr);
    ASSERT_NE(depth, nullptr);
    // The window system may enlarge small windows (Windows keeps a minimum width).
    int width = 0, height = 0;
    glfwGetFramebufferSize(window_.GetGLFWWindow(), &width, &height);
    ASSERT_GT(width, 0);
    EXPECT_EQ(window_.GetWidth(), width);
    EXPECT_EQ(window_.GetHeight(), height);
    EXPECT_EQ(target->GetFormat(), TextureFormat::RGBA8);
    EXPECT_EQ(depth->GetFormat(), TextureFormat::D24S8);
    // With the framebuffer size unchanged, a second update must keep both objects. Pointers handed
    // out earlier stay usable.
    window_.UpdateBackBuffer();
    EXPECT_EQ(window_.GetRenderTarget(), target);
    EXPECT_EQ(window_.GetDepthStencil(), depth);
    EXPECT_TRUE(window_.IsOpen());

    Render()->ClearRenderTarget(target, 0.2f, 0.4f, 0.6f, 1.0f);
    Render()->ClearState();
    window_.Blit();
    // Starting at -1 means that a query which wrote nothing could not pass for binding 0.
    GLint read = -1, draw = -1;
    glGetIntegerv(GL_READ_FRAMEBUFFER_BINDING, &read);
    glGetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &draw);
    EXPECT_EQ(read, 0);
    EXPECT_EQ(draw, 0);

    // The window's own framebuffer now holds the picture, unflipped.
    std::vector<Rgba> pixels(static_cast<size_t>(width) * height);
    // Read before Present, because the contents of the back buffer are undefined after a swap.
    glReadBuffer(GL_BACK);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, width, height, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
    // The clear colour times 255: 0.2 gives 51, 0.4 gives 102, 0.6 gives 153. The first and last
    // pixels are opposite corners, so the picture has to reach both.
    EXPECT_TRUE(HalvoViewer::Testing::Near(pixels.front(), {51, 102, 153, 255}));
    EXPECT_TRUE(HalvoViewer::Testing::Near(pixels.back(), {51, 102, 153, 255}));
    window_.Present();
    window_.PollEvents();
}

// A framebuffer of the test's own serves as a marker. If Blit bound anything, even only to reset
// it to 0 afterwards, the marker would no longer be bound.
TEST_F(OGLWindowFixtureTest, BlitWithoutBackBufferBindsNothing)
{
    GLuint framebuffer = 0;
    glGenFramebuffers(1, &framebuffer);
    glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
    window_.Blit();
    GLint bound = 0;
    glGetIntegerv(GL_FRAMEBUFFER_BINDING, &bound);
    EXPECT_EQ(GLuint(bound), framebuffer);
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    glDeleteFramebuffers(1, &framebuffer);
}

TEST_F(OGLWindowFixtureTest, ContextIsCoreProfileWithoutForwardCompatibility)
{
    // What GLFW read back from the context it made, not the hints it was given.
    GLFWwindow* window = window_.GetGLFWWindow();
    const int major = glfwGetWindowAttrib(window, GLFW_CONTEXT_VERSION_MAJOR);
    const int minor = glfwGetWindowAttrib(window, GLFW_CONTEXT_VERSION_MINOR);
    // Profiles exist from OpenGL 3.2 on, so the profile check below means something only from that
    // version: 3.1 fails here, 4.0 passes.
    EXPECT_TRUE(major > 3 || (major == 3 && minor >= 2)) << major << "." << minor;
    EXPECT_EQ(glfwGetWindowAttrib(window, GLFW_CLIENT_API), GLFW_OPENGL_API);
    EXPECT_EQ(glfwGetWindowAttrib(window, GLFW_OPENGL_PROFILE), GLFW_OPENGL_CORE_PROFILE);
    EXPECT_EQ(glfwGetWindowAttrib(window, GLFW_OPENGL_FORWARD_COMPAT), GLFW_FALSE);
}

// The object is constructed but Create is never called, so it has no window and no context. Every
// call here must return without needing either.
TEST(OGLWindowTest, CloseOnAWindowNeverMadeDoesNothing)
{
    Windows::OGLWindow window;
    window.Close();
    EXPECT_FALSE(window.IsOpen());
    EXPECT_EQ(window.GetWidth(), 0);
    window.UpdateBackBuffer();
    window.Blit();
    EXPECT_EQ(window.GetRenderTarget(), nullptr);
}

// Counts every GL delete call, by function.
std::map<std::string, int> g_deletes;
// The entry points replaced by the two counters that pass deletes on.
PFNGLDELETETEXTURESPROC g_realDeleteTextures;
PFNGLDELETEFRAMEBUFFERSPROC g_realDeleteFramebuffers;

void GLAD_API_PTR CountTextures(GLsizei n, const GLuint* names)
{
    // Counts calls, not names: deleting three textures in one call adds 1.
    ++g_deletes["textures"];
    g_realDeleteTextures(n, names);
}
void GLAD_API_PTR CountFramebuffers(GLsizei n, const GLuint* names)
{
    ++g_deletes["framebuffers"];
    g_realDeleteFramebuffers(n, names);
}
// This counter and those after it stop the call, so the GL object stays until its context goes.
void GLAD_API_PTR CountBuffers(GLsizei, const GLuint*)
{
    ++g_deletes["buffers"];
}
void GLAD_API_PTR CountRenderbuffers(GLsizei, const GLuint*)
{
    ++g_deletes["renderbuffers"];
}
void GLAD_API_PTR CountSamplers(GLsizei, const GLuint*)
{
    ++g_deletes["samplers"];
}
void GLAD_API_PTR CountVertexArrays(GLsizei, const GLuint*)
{
    ++g_deletes["vertex arrays"];
}
void GLAD_API_PTR CountShader(GLuint)
{
    ++g_deletes["shaders"];
}
void GLAD_API_PTR CountProgram(GLuint)
{
    ++g_deletes["programs"];
}

// Until the next window loads the GL functions again, deletes are counted (only textures and
// framebuffers still reach GL).
void CountDeletes()
{
    // Saving comes before replacing. A second call without a window loaded in between would save
    // the counters as the real functions, and they would then call themselves without end.
    g_deletes.clear();
    g_realDeleteTextures = glad_glDeleteTextures;
    g_realDeleteFramebuffers = glad_glDeleteFramebuffers;
    glad_glDeleteTextures = &CountTextures;
    glad_glDeleteFramebuffers = &CountFramebuffers;
    glad_glDeleteBuffers = &CountBuffers;
    glad_glDeleteRenderbuffers = &CountRenderbuffers;
    glad_glDeleteSamplers = &CountSamplers;
    glad_glDeleteVertexArrays = &CountVertexArrays;
    glad_glDeleteShader = &CountShader;
    glad_glDeleteProgram = &CountProgram;
}

// The back buffer is made before counting begins, so both deletes belong to Close. The second
// Close must find nothing left to delete.
TEST_F(OGLWindowFixtureTest, ClosingTwiceDeletesTheBlitFramebufferOnce)
{
    window_.UpdateBackBuffer();
    CountDeletes();
    window_.Close();
    window_.Close();
    EXPECT_FALSE(window_.IsOpen());
    EXPECT_EQ(window_.GetRenderTarget(), nullptr);
    EXPECT_EQ(g_deletes["framebuffers"], 1);
    EXPECT_EQ(g_deletes["textures"], 1); // the back buffer's colour texture, while the context lived
}

TEST_F(OGLWindowFixtureTest, ObjectsOutlivingTheirContextDeleteNothing)
{
    // What the renderer and the subsystems still hold when the window closes first at shutdown.
    const float data[4] = {};
    std::vector<std::shared_ptr<Core::Object>> held = {
        backend_->CreateTexture(TextureFormat::RGBA8, 4, 4),
        backend_->CreateRenderTarget(TextureFormat::RGBA8, 4, 4),
        backend_->CreateDepthStencil(TextureFormat::D24S8, 4, 4),
        backend_->CreateVertexBuffer(16, 1, data),
        backend_->CreateIndexBuffer(IndexType::UInt32, 4, data),
        backend_->CreateConstantBuffer(16, data),
        backend_->CreateSamplerState({}),
        shaders_->LoadComputeShader(&context_, {"Shaders/TestCompute", "ScaleMain", {}}),
        ColorProgram(),
    };
    for (const auto& object : held)
        ASSERT_NE(object, nullptr);

    // Closed before counting starts, since the window's own deletes are not the subject. From here
    // on, every release happens with the owning context gone.
    window_.Close();
    CountDeletes();
    held.clear();
    backend_->Finalize();
    shaders_.reset();
    context_ = Core::Context();
    backend_.reset();
    resources_.reset();
    // A counter adds its key on the first call, so an empty map proves that none of the eight
    // functions ran. On failure the message names one that did.
    EXPECT_TRUE(g_deletes.empty()) << g_deletes.begin()->first;

    // A texture of a closed context must not take a name of the next context with it.
    Windows::OGLWindow first;
    ASSERT_TRUE(first.Create("first", 16, 16));
    // Held by pointer so that it can be destroyed at a chosen moment, after the second context
    // exists.
    auto old = std::make_shared<OGL::OGLTexture>();
    ASSERT_TRUE(old->Create(TextureFormat::RGBA8, 4, 4));
    first.Close();
    Windows::OGLWindow second;
    ASSERT_TRUE(second.Create("second", 16, 16));
    // A new context hands out names from the start again, so this texture can have the same number
    // as the old one. If the old object still deleted its name, it would destroy this texture.
    OGL::OGLTexture fresh;
    ASSERT_TRUE(fresh.Create(TextureFormat::RGBA8, 4, 4));
    old.reset();
    EXPECT_TRUE(glIsTexture(fresh.GetTextureName()));
}

// Opening a window makes its context current, so closing it has to hand that place back. Textures
// made before and after the second window's life must both belong to the first context.
TEST_F(OGLWindowFixtureTest, ASecondWindowOpenedAndClosedLeavesTheFirstWorking)
{
    auto before = backend_->CreateTexture(TextureFormat::RGBA8, 4, 4);
    ASSERT_NE(before, nullptr);
    {
        // The inner scope ends the second window's life through its destructor, without a call to
        // Close.
        Windows::OGLWindow second;
        ASSERT_TRUE(second.Create("second", 16, 16));
        EXPECT_EQ(glfwGetCurrentContext(), second.GetGLFWWindow());
        second.UpdateBackBuffer();
        ASSERT_NE(second.GetRenderTarget(), nullptr);
    }

    // The first window's context is current again, and its objects are its own again.
    EXPECT_EQ(glfwGetCurrentContext(), window_.GetGLFWWindow());
    auto after = backend_->CreateTexture(TextureFormat::RGBA8, 4, 4);
    ASSERT_NE(after, nullptr);
    const GLuint afterName = Core::Cast<OGL::OGLTexture>(after.get())->GetTextureName();
    EXPECT_NE(afterName, 0u);
    EXPECT_TRUE(glIsTexture(afterName));
    // Read before the reset, since the object that knows the name is gone afterwards.
    const GLuint beforeName = Core::Cast<OGL::OGLTexture>(before.get())->GetTextureName();
    before.reset();
    EXPECT_FALSE(glIsTexture(beforeName)); // deleted, not leaked
}

// The reverse case: the window that closes is not the current one. Its cleanup has to switch to
// its own context and then switch back.
TEST_F(OGLWindowFixtureTest, ClosingAWindowKeepsAnotherWindowsContextCurrent)
{
    window_.UpdateBackBuffer();
    Windows::OGLWindow second;
    ASSERT_TRUE(second.Create("second", 16, 16));
    // Made while the second window is current, so it belongs to that context and must survive the
    // first window's closing.
    auto texture = backend_->CreateTexture(TextureFormat::RGBA8, 4, 4);
    ASSERT_NE(texture, nullptr);
    const GLuint name = Core::Cast<OGL::OGLTexture>(texture.get())->GetTextureName();

    // The first window deletes its blit framebuffer and back buffer on its own context.
    CountDeletes();
    window_.Close();
    EXPECT_EQ(g_deletes["framebuffers"], 1);
    EXPECT_EQ(g_deletes["textures"], 1);

    EXPECT_EQ(glfwGetCurrentContext(), second.GetGLFWWindow());
    EXPECT_TRUE(glIsTexture(name));
    // The texture counter still passes deletes on to GL, so the name really disappears and can be
    // checked.
    texture.reset();
    EXPECT_FALSE(glIsTexture(name)); // still deleted on the second window's context
}

} // namespace
