#pragma once

// The keyboard: once per frame, while the viewer's window is active, every key of the viewer's
// table that was pressed since the previous poll triggers its action. Keys come from a key source:
// the Windows asynchronous key state, or the GLFW window's own key events where Windows is not.

#include <array>
#include <cstdint>

struct GLFWwindow;

namespace HalvoViewer::Viewer
{

class InputContext;

// Where the keys come from. Key codes are the Windows virtual-key codes of the table's keys, which
// are also GLFW's key codes for them (Space 32, letters 'A' to 'Z').
class KeySource
{
public:
    virtual ~KeySource() = default;
    // True while the viewer's window is the active one.
    virtual bool IsViewerWindowActive() = 0;
    // True when the key was pressed since the previous query of it and is down now. Each query
    // starts a new "since".
    virtual bool WasPressed(int32_t key) = 0;
};

// The Windows key source: the active window's title must be "HalvoViewer"; keys from the
// asynchronous key state. On other systems it never sees a key.
class AsyncKeySource : public KeySource
{
public:
    bool IsViewerWindowActive() override;
    bool WasPressed(int32_t key) override;
};

// Key events of one GLFW window, counted between polls. The window's key and focus callbacks feed
// OnKey and OnFocus (callbacks installed before Attach, such as the UI layer's, still get every
// event); tests may feed them directly.
class GlfwKeySource : public KeySource
{
public:
    ~GlfwKeySource() override;

    // Installs the callbacks on the window; at most one window is attached at a time.
    void Attach(GLFWwindow* window);
    void Detach();

    void OnKey(int32_t key, int32_t action);
    void OnFocus(bool focused);

    bool IsViewerWindowActive() override;
    bool WasPressed(int32_t key) override;

private:
    void Forget();

    GLFWwindow* window_ = nullptr;
    bool focused_ = false;
    std::array<bool, 512> down_{};
    std::array<bool, 512> pressed_{};
};

// The process-wide key source PollKeyboard reads: by default the Windows key source on Windows and
// none elsewhere. Null restores the default. The source is borrowed.
void SetKeySource(KeySource* source);
KeySource* GetKeySource();

// Start-up: makes the viewer's keys come from its window. On Windows the asynchronous key state
// is used whatever the window; elsewhere the GLFW window's events (the OpenGL window) are.
void ConnectKeyboard(GLFWwindow* window);
void DisconnectKeyboard();

// Once per frame (first of the input polls).
void PollKeyboard(InputContext& context);

} // namespace HalvoViewer::Viewer
