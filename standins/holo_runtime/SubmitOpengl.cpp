// The OpenGL path: the frame texture is blitted into the back-buffer texture through two frame
// buffers of our own, and the GL state touched is put back as the application left it. Functions
// are looked up through the platform's GL loader in the current context.
#include "standins/holo_runtime/Submit.h"

#include <algorithm>
#include <cstddef>
#include <string>

#if defined(_WIN32)
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#define HOLO_GLAPI __stdcall
#else
#include <dlfcn.h>
#define HOLO_GLAPI
#endif

namespace HoloRuntime
{

namespace
{

using GLenum = unsigned int;
using GLuint = unsigned int;
using GLint = int;
using GLsizei = int;
using GLboolean = unsigned char;
using GLbitfield = unsigned int;
using GLfloat = float;

constexpr GLenum GL_TEXTURE_2D = 0x0DE1;
constexpr GLenum GL_TEXTURE_WIDTH = 0x1000;
constexpr GLenum GL_TEXTURE_HEIGHT = 0x1001;
constexpr GLenum GL_TEXTURE_BINDING_2D = 0x8069;
constexpr GLenum GL_RGBA = 0x1908;
constexpr GLenum GL_UNSIGNED_BYTE = 0x1401;
constexpr GLenum GL_PACK_ALIGNMENT = 0x0D05;
constexpr GLenum GL_PIXEL_PACK_BUFFER = 0x88EB;
constexpr GLenum GL_PIXEL_PACK_BUFFER_BINDING = 0x88ED;
constexpr GLenum GL_SCISSOR_TEST = 0x0C11;
constexpr GLenum GL_FRAMEBUFFER_SRGB = 0x8DB9;
constexpr GLenum GL_COLOR_WRITEMASK = 0x0C23;
constexpr GLenum GL_COLOR_CLEAR_VALUE = 0x0C22;
constexpr GLenum GL_READ_FRAMEBUFFER = 0x8CA8;
constexpr GLenum GL_DRAW_FRAMEBUFFER = 0x8CA9;
constexpr GLenum GL_READ_FRAMEBUFFER_BINDING = 0x8CAA;
constexpr GLenum GL_DRAW_FRAMEBUFFER_BINDING = 0x8CA6;
constexpr GLenum GL_COLOR_ATTACHMENT0 = 0x8CE0;
constexpr GLenum GL_FRAMEBUFFER_COMPLETE = 0x8CD5;
constexpr GLbitfield GL_COLOR_BUFFER_BIT = 0x00004000;
constexpr GLenum GL_LINEAR = 0x2601;
constexpr GLenum GL_NO_ERROR = 0;

struct GLFunctions
{
    GLenum(HOLO_GLAPI* GetError)();
    void(HOLO_GLAPI* GetIntegerv)(GLenum, GLint*);
    void(HOLO_GLAPI* GetFloatv)(GLenum, GLfloat*);
    void(HOLO_GLAPI* GetBooleanv)(GLenum, GLboolean*);
    GLboolean(HOLO_GLAPI* IsEnabled)(GLenum);
    void(HOLO_GLAPI* Enable)(GLenum);
    void(HOLO_GLAPI* Disable)(GLenum);
    GLboolean(HOLO_GLAPI* IsTexture)(GLuint);
    void(HOLO_GLAPI* BindTexture)(GLenum, GLuint);
    void(HOLO_GLAPI* GetTexLevelParameteriv)(GLenum, GLint, GLenum, GLint*);
    void(HOLO_GLAPI* GetTexImage)(GLenum, GLint, GLenum, GLenum, void*);
    void(HOLO_GLAPI* PixelStorei)(GLenum, GLint);
    void(HOLO_GLAPI* BindBuffer)(GLenum, GLuint);
    void(HOLO_GLAPI* ColorMask)(GLboolean, GLboolean, GLboolean, GLboolean);
    void(HOLO_GLAPI* ClearColor)(GLfloat, GLfloat, GLfloat, GLfloat);
    void(HOLO_GLAPI* Clear)(GLbitfield);
    void(HOLO_GLAPI* GenFramebuffers)(GLsizei, GLuint*);
    void(HOLO_GLAPI* DeleteFramebuffers)(GLsizei, const GLuint*);
    void(HOLO_GLAPI* BindFramebuffer)(GLenum, GLuint);
    void(HOLO_GLAPI* FramebufferTexture2D)(GLenum, GLenum, GLenum, GLuint, GLint);
    GLenum(HOLO_GLAPI* CheckFramebufferStatus)(GLenum);
    void(HOLO_GLAPI* BlitFramebuffer)(GLint, GLint, GLint, GLint, GLint, GLint, GLint, GLint, GLbitfield,
                                      GLenum);
};

void* FindFunction(const char* name)
{
#if defined(_WIN32)
    HMODULE library = GetModuleHandleW(L"opengl32.dll");
    if (library == nullptr)
        return nullptr;
    using WglGetProcAddress = PROC(WINAPI*)(LPCSTR);
    auto wglLookup = reinterpret_cast<WglGetProcAddress>(
        reinterpret_cast<void*>(GetProcAddress(library, "wglGetProcAddress")));
    void* found = wglLookup != nullptr ? reinterpret_cast<void*>(wglLookup(name)) : nullptr;
    // wglGetProcAddress knows only what came after OpenGL 1.1 and may answer with small numbers.
    const auto value = reinterpret_cast<intptr_t>(found);
    if (value == 0 || value == 1 || value == 2 || value == 3 || value == -1)
        found = reinterpret_cast<void*>(GetProcAddress(library, name));
    return found;
#else
    static void* library = []
    {
        void* handle = dlopen("libGL.so.1", RTLD_LAZY | RTLD_NOLOAD);
        if (handle == nullptr)
            handle = dlopen("libGL.so.1", RTLD_LAZY);
        return handle;
    }();
    if (library == nullptr)
        return nullptr;
    using GetProcAddress = void* (*)(const unsigned char*);
    static auto lookup = reinterpret_cast<GetProcAddress>(dlsym(library, "glXGetProcAddressARB"));
    if (lookup == nullptr)
        return nullptr;
    return lookup(reinterpret_cast<const unsigned char*>(name));
#endif
}

template <typename F> bool Resolve(F& slot, const char* name)
{
    slot = reinterpret_cast<F>(FindFunction(name));
    return slot != nullptr;
}

bool LoadFunctions(GLFunctions& gl, std::string& missing)
{
#define HOLO_RESOLVE(member, name)                                                                           \
    if (!Resolve(gl.member, name))                                                                           \
    {                                                                                                        \
        missing = name;                                                                                      \
        return false;                                                                                        \
    }
    HOLO_RESOLVE(GetError, "glGetError")
    HOLO_RESOLVE(GetIntegerv, "glGetIntegerv")
    HOLO_RESOLVE(GetFloatv, "glGetFloatv")
    HOLO_RESOLVE(GetBooleanv, "glGetBooleanv")
    HOLO_RESOLVE(IsEnabled, "glIsEnabled")
    HOLO_RESOLVE(Enable, "glEnable")
    HOLO_RESOLVE(Disable, "glDisable")
    HOLO_RESOLVE(IsTexture, "glIsTexture")
    HOLO_RESOLVE(BindTexture, "glBindTexture")
    HOLO_RESOLVE(GetTexLevelParameteriv, "glGetTexLevelParameteriv")
    HOLO_RESOLVE(GetTexImage, "glGetTexImage")
    HOLO_RESOLVE(PixelStorei, "glPixelStorei")
    HOLO_RESOLVE(BindBuffer, "glBindBuffer")
    HOLO_RESOLVE(ColorMask, "glColorMask")
    HOLO_RESOLVE(ClearColor, "glClearColor")
    HOLO_RESOLVE(Clear, "glClear")
    HOLO_RESOLVE(GenFramebuffers, "glGenFramebuffers")
    HOLO_RESOLVE(DeleteFramebuffers, "glDeleteFramebuffers")
    HOLO_RESOLVE(BindFramebuffer, "glBindFramebuffer")
    HOLO_RESOLVE(FramebufferTexture2D, "glFramebufferTexture2D")
    HOLO_RESOLVE(CheckFramebufferStatus, "glCheckFramebufferStatus")
    HOLO_RESOLVE(BlitFramebuffer, "glBlitFramebuffer")
#undef HOLO_RESOLVE
    return true;
}

} // namespace

int32_t SubmitOpenglFrame(uint32_t frame, uint32_t backBuffer, FrameImage* capture, std::string& detail)
{
    GLFunctions gl{};
    std::string missing;
    if (!LoadFunctions(gl, missing))
    {
        detail = "no OpenGL function " + missing + " (no current context?)";
        return -3;
    }
    while (gl.GetError() != GL_NO_ERROR)
    {
    }
    if (frame == 0 || backBuffer == 0 || !gl.IsTexture(frame) || !gl.IsTexture(backBuffer))
    {
        detail = "frame or back buffer is not a texture";
        return -2;
    }

    // What this call changes, to put back afterwards.
    GLint oldRead = 0, oldDraw = 0, oldTexture = 0, oldPackBuffer = 0, oldPackAlignment = 4;
    GLfloat oldClear[4] = {};
    GLboolean oldMask[4] = {};
    gl.GetIntegerv(GL_READ_FRAMEBUFFER_BINDING, &oldRead);
    gl.GetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &oldDraw);
    gl.GetIntegerv(GL_TEXTURE_BINDING_2D, &oldTexture);
    gl.GetIntegerv(GL_PIXEL_PACK_BUFFER_BINDING, &oldPackBuffer);
    gl.GetIntegerv(GL_PACK_ALIGNMENT, &oldPackAlignment);
    gl.GetFloatv(GL_COLOR_CLEAR_VALUE, oldClear);
    gl.GetBooleanv(GL_COLOR_WRITEMASK, oldMask);
    const GLboolean oldScissor = gl.IsEnabled(GL_SCISSOR_TEST);
    const GLboolean oldSrgb = gl.IsEnabled(GL_FRAMEBUFFER_SRGB);

    GLint sizes[4] = {};
    gl.BindTexture(GL_TEXTURE_2D, frame);
    gl.GetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_WIDTH, &sizes[0]);
    gl.GetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_HEIGHT, &sizes[1]);
    gl.BindTexture(GL_TEXTURE_2D, backBuffer);
    gl.GetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_WIDTH, &sizes[2]);
    gl.GetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_HEIGHT, &sizes[3]);

    int32_t result = 0;
    GLuint buffers[2] = {};
    if (gl.GetError() != GL_NO_ERROR || sizes[0] <= 0 || sizes[1] <= 0 || sizes[2] <= 0 || sizes[3] <= 0)
    {
        detail = "frame or back buffer is not a two-dimensional texture with contents";
        result = -2;
    }
    else
    {
        gl.GenFramebuffers(2, buffers);
        gl.BindFramebuffer(GL_READ_FRAMEBUFFER, buffers[0]);
        gl.FramebufferTexture2D(GL_READ_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, frame, 0);
        gl.BindFramebuffer(GL_DRAW_FRAMEBUFFER, buffers[1]);
        gl.FramebufferTexture2D(GL_DRAW_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, backBuffer, 0);
        if (gl.CheckFramebufferStatus(GL_READ_FRAMEBUFFER) != GL_FRAMEBUFFER_COMPLETE ||
            gl.CheckFramebufferStatus(GL_DRAW_FRAMEBUFFER) != GL_FRAMEBUFFER_COMPLETE)
        {
            detail = "frame or back buffer cannot be attached to a frame buffer";
            result = -2;
        }
        else
        {
            gl.Disable(GL_SCISSOR_TEST);
            gl.Disable(GL_FRAMEBUFFER_SRGB);
            gl.ColorMask(1, 1, 1, 1);
            gl.ClearColor(0, 0, 0, 1);
            gl.Clear(GL_COLOR_BUFFER_BIT);
            const FitRectangle fit = FitInside(sizes[0], sizes[1], sizes[2], sizes[3]);
            gl.BlitFramebuffer(0, 0, sizes[0], sizes[1], fit.x, fit.y, fit.x + fit.width, fit.y + fit.height,
                               GL_COLOR_BUFFER_BIT, GL_LINEAR);
            detail = "frame " + std::to_string(sizes[0]) + "x" + std::to_string(sizes[1]) + " into " +
                     std::to_string(sizes[2]) + "x" + std::to_string(sizes[3]);
            if (capture != nullptr)
            {
                capture->width = sizes[0];
                capture->height = sizes[1];
                std::vector<uint8_t> bottomUp(static_cast<size_t>(sizes[0]) * static_cast<size_t>(sizes[1]) *
                                              4);
                gl.BindBuffer(GL_PIXEL_PACK_BUFFER, 0);
                gl.PixelStorei(GL_PACK_ALIGNMENT, 1);
                gl.BindTexture(GL_TEXTURE_2D, frame);
                gl.GetTexImage(GL_TEXTURE_2D, 0, GL_RGBA, GL_UNSIGNED_BYTE, bottomUp.data());
                const size_t row = size_t(sizes[0]) * 4;
                capture->rgba.resize(bottomUp.size());
                for (int32_t y = 0; y < sizes[1]; ++y)
                    std::copy_n(bottomUp.data() + size_t(sizes[1] - 1 - y) * row, row,
                                capture->rgba.data() + size_t(y) * row);
            }
            if (gl.GetError() != GL_NO_ERROR)
            {
                detail = "OpenGL reported an error while drawing the frame";
                result = -3;
            }
        }
    }

    if (buffers[0] != 0)
        gl.DeleteFramebuffers(2, buffers);
    gl.BindFramebuffer(GL_READ_FRAMEBUFFER, static_cast<GLuint>(oldRead));
    gl.BindFramebuffer(GL_DRAW_FRAMEBUFFER, static_cast<GLuint>(oldDraw));
    gl.BindTexture(GL_TEXTURE_2D, static_cast<GLuint>(oldTexture));
    gl.BindBuffer(GL_PIXEL_PACK_BUFFER, static_cast<GLuint>(oldPackBuffer));
    gl.PixelStorei(GL_PACK_ALIGNMENT, oldPackAlignment);
    gl.ClearColor(oldClear[0], oldClear[1], oldClear[2], oldClear[3]);
    gl.ColorMask(oldMask[0], oldMask[1], oldMask[2], oldMask[3]);
    if (oldScissor)
        gl.Enable(GL_SCISSOR_TEST);
    if (oldSrgb)
        gl.Enable(GL_FRAMEBUFFER_SRGB);
    return result;
}

#if !defined(_WIN32)
int32_t SubmitD3d11Frame(void*, void*, void*, FrameImage*, std::string& detail)
{
    detail = "Direct3D 11 does not exist on this system";
    return -4;
}
#endif

} // namespace HoloRuntime
