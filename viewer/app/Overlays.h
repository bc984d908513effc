#pragma once

// The 2D images drawn over the composed side-by-side frame: while a scene loads or the host
// exports, a title banner, a blinking loading image and a progress bar; and, when switched on, the
// guide to the controls of the input device in use. Every image is placed on a 3840 x 2160 canvas
// per eye and drawn into both halves of the side-by-side target at the same place.

#include <array>
#include <cstdint>
#include <functional>
#include <memory>

namespace HalvoViewer::Engine::Core
{
class Context;
}

namespace HalvoViewer::Engine::Render
{
class Renderer;
class RenderTarget;
class Texture;
} // namespace HalvoViewer::Engine::Render

namespace HalvoViewer::Viewer
{

class GamePad;
class Viewer;

inline constexpr float kOverlayCanvasWidth = 3840.0f;
inline constexpr float kOverlayCanvasHeight = 2160.0f;

// Two triangle-strip quads of four {x, y, u, v}: the canvas rectangle at (x, y) of size w x h,
// first in the right half of the side-by-side target, then in the left half.
using OverlayQuads = std::array<float, 32>;
OverlayQuads MakeOverlayQuads(float x, float y, float w, float h, float canvasWidth, float canvasHeight);

// The steady clock in nanoseconds; tests inject their own.
using OverlayClock = std::function<int64_t()>;
int64_t SteadyClockNanoseconds();

enum class OverlayGuide
{
    Keyboard,
    XboxPad,
    KVPad,
};

// The overlay images and the loading image's blink state.
class Overlays
{
public:
    explicit Overlays(OverlayClock clock = SteadyClockNanoseconds);

    // Start-up: finds every image through the context's resource manager and loads it through its
    // render subsystem. A missing image leaves its overlays out (one warning line each). The guide
    // images are those of the ZBrush host's controls with `dccKind` 4.
    void Load(Engine::Core::Context& context, int32_t dccKind);
    // Shutdown.
    void Release();

    // The stereo path, after the composition: the loading overlays by the Viewer's phase, then the
    // guide for the pads present.
    void Draw(Engine::Core::Context* context, Engine::Render::Renderer& renderer, Viewer& viewer,
              Engine::Render::RenderTarget* sideBySide, const GamePad& gamePad);

    // A maker pad before the system pad before the keyboard.
    static OverlayGuide ChooseGuide(const GamePad& gamePad);

    float GetAlpha() const { return alpha_; }
    bool HasGuide() const;

private:
    void Blink();

    OverlayClock clock_;
    float alpha_ = 1.0f;
    bool fadingDown_ = true;
    int64_t lastStep_ = 0;

    std::shared_ptr<Engine::Render::Texture> loading_;
    std::shared_ptr<Engine::Render::Texture> title_;
    std::shared_ptr<Engine::Render::Texture> progressForeground_;
    std::shared_ptr<Engine::Render::Texture> progressBackground_;
    std::shared_ptr<Engine::Render::Texture> keyboardGuide_;
    std::shared_ptr<Engine::Render::Texture> xboxGuide_;
    std::shared_ptr<Engine::Render::Texture> kvGuide_;
};

} // namespace HalvoViewer::Viewer
