// A program of the sanitizer build that does to a process what the viewer and the GL tests do: it
// opens the engine's GL window, draws into it and reads a pixel back, which loads the driver with its
// threads and their thread-local storage. With "--leak" it also loses a block on purpose, which the
// leak checker must report when the program ends.

#include "engine/windows/OGLWindow.h"

#include <glad/gl.h>

#include <cstdio>
#include <string>

namespace
{

constexpr size_t kPlantedBytes = 4242;
char* volatile g_planted = nullptr;

__attribute__((noinline)) void PlantLeak()
{
    g_planted = new char[kPlantedBytes];
    g_planted[0] = 1;
    g_planted = nullptr; // the only pointer to the block is gone
}

} // namespace

int main(int argc, char** argv)
{
    const bool leak = argc > 1 && std::string(argv[1]) == "--leak";
    HalvoViewer::Engine::Windows::OGLWindow window;
    if (!window.Create("planted leak", 64, 64))
    {
        std::fprintf(stderr, "no GL window\n");
        return 3;
    }
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    glClearColor(0.0f, 1.0f, 0.0f, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT);
    unsigned char pixel[4] = {};
    glReadPixels(0, 0, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, pixel);
    std::printf("drew %d %d %d\n", pixel[0], pixel[1], pixel[2]);
    if (leak)
        PlantLeak();
    window.Close();
    return 0;
}
