/*
 * Hands out a growing number per GL context and keeps the current one in an atomic, so a
 * remembered number matches only while its context is current; 0 matches nothing.
 */
#include "engine/render/ogl/OGLContextLife.h"

#include <atomic>

namespace HalvoViewer::Engine::Render::OGL
{

namespace
{

std::atomic<uint64_t> g_lastLife{0};
std::atomic<uint64_t> g_currentLife{0};

} // namespace

void OGLContextLife::Begin()
{
    g_currentLife = ++g_lastLife;
}

void OGLContextLife::Resume(uint64_t life)
{
    g_currentLife = life;
}

void OGLContextLife::End()
{
    g_currentLife = 0;
}

uint64_t OGLContextLife::Current()
{
    return g_currentLife;
}

bool OGLContextLife::IsAlive(uint64_t life)
{
    return life != 0 && life == g_currentLife;
}

} // namespace HalvoViewer::Engine::Render::OGL
