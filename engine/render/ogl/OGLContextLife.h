#pragma once

// GL object names belong to the context that made them. A window closes its context before
// the renderer and the subsystems let go of their resources at shutdown, so every owner of a
// GL object remembers the life of the context it was made in and deletes the object only
// while that same context still lives.

#include <cstdint>

namespace HalvoViewer::Engine::Render::OGL
{

class OGLContextLife
{
public:
    // A new context became current: objects made from now on belong to it.
    static void Begin();
    // A context made earlier, with the given life, became current again.
    static void Resume(uint64_t life);
    // The current context is about to be destroyed: its objects must no longer be deleted.
    static void End();

    // The life of the current context; 0 while none lives.
    static uint64_t Current();
    // True when objects made during `life` may still be deleted.
    static bool IsAlive(uint64_t life);
};

} // namespace HalvoViewer::Engine::Render::OGL
