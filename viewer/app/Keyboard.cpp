#include "viewer/app/Keyboard.h"

#include "platform/KeyboardState.h"
#include "viewer/app/UserAdjustment.h"

#include <GLFW/glfw3.h>

namespace HalvoViewer::Viewer
{

namespace
{

struct KeyAction
{
    int32_t key;
    InputAction action;
};

// Tested once per frame each, in this order.
constexpr KeyAction kKeyTable[] = {
    {' ', InputAction::ToggleGuide},     {'D', InputAction::OffsetXUp},
    {'A', InputAction::OffsetXDown},     {'E', InputAction::OffsetYUp},
    {'Q', InputAction::OffsetYDown},     {'S', InputAction::OffsetZUp},
    {'W', InputAction::OffsetZDown},     {'I', InputAction::RotationXUp},
    {'K', InputAction::RotationXDown},   {'L', InputAction::RotationYUp},
    {'J', InputAction::RotationYDown},   {'U', InputAction::RotationZUp},
    {'O', InputAction::RotationZDown},   {'N', InputAction::ScaleUp},
    {'V', InputAction::ScaleDown},       {'R', InputAction::Reset},
    {'T', InputAction::ToggleRealScale}, {'C', InputAction::SwitchClipMode},
};

constexpr const char* kViewerWindowTitle = "HalvoViewer";

AsyncKeySource asyncKeys;
GlfwKeySource windowKeys;
KeySource* currentSource = nullptr;

// The one window whose events feed a source, and the callbacks that were installed before.
GlfwKeySource* attachedSource = nullptr;
GLFWkeyfun previousKeyCallback = nullptr;
GLFWwindowfocusfun previousFocusCallback = nullptr;

void KeyCallback(GLFWwindow* window, int key, int scancode, int action, int mods)
{
    if (previousKeyCallback != nullptr)
        previousKeyCallback(window, key, scancode, action, mods);
    if (attachedSource != nullptr)
        attachedSource->OnKey(key, action);
}

void FocusCallback(GLFWwindow* window, int focused)
{
    if (previousFocusCallback != nullptr)
        previousFocusCallback(window, focused);
    if (attachedSource != nullptr)
        attachedSource->OnFocus(focused == GLFW_TRUE);
}

KeySource* DefaultSource()
{
#ifdef _WIN32
    return &asyncKeys;
#else
    return nullptr;
#endif
}

} // namespace

bool AsyncKeySource::IsViewerWindowActive()
{
    return Platform::GetActiveWindowTitle() == kViewerWindowTitle;
}

bool AsyncKeySource::WasPressed(int32_t key)
{
    return Platform::WasKeyPressedSinceLastQuery(key);
}

GlfwKeySource::~GlfwKeySource()
{
    // The window may be gone by now (static destruction at exit): its callbacks are left in place
    // and forward to nobody.
    if (attachedSource == this)
        attachedSource = nullptr;
}

void GlfwKeySource::Attach(GLFWwindow* window)
{
    Detach();
    if (window == nullptr || attachedSource != nullptr)
        return;
    window_ = window;
    attachedSource = this;
    previousKeyCallback = glfwSetKeyCallback(window, KeyCallback);
    previousFocusCallback = glfwSetWindowFocusCallback(window, FocusCallback);
    focused_ = glfwGetWindowAttrib(window, GLFW_FOCUSED) == GLFW_TRUE;
    Forget();
}

void GlfwKeySource::Detach()
{
    if (window_ != nullptr && attachedSource == this)
    {
        glfwSetKeyCallback(window_, previousKeyCallback);
        glfwSetWindowFocusCallback(window_, previousFocusCallback);
        attachedSource = nullptr;
        previousKeyCallback = nullptr;
        previousFocusCallback = nullptr;
    }
    window_ = nullptr;
}

void GlfwKeySource::OnKey(int32_t key, int32_t action)
{
    if (key < 0 || key >= static_cast<int32_t>(down_.size()))
        return;
    const auto index = static_cast<size_t>(key);
    if (action == GLFW_RELEASE)
    {
        down_[index] = false;
        return;
    }
    // A press, or the key repeating while held: both count as "pressed since the last query".
    down_[index] = true;
    pressed_[index] = true;
}

void GlfwKeySource::OnFocus(bool focused)
{
    focused_ = focused;
    // Whatever happened while another window was active does not count.
    Forget();
}

bool GlfwKeySource::IsViewerWindowActive()
{
    if (!focused_)
        Forget();
    return focused_;
}

bool GlfwKeySource::WasPressed(int32_t key)
{
    if (key < 0 || key >= static_cast<int32_t>(down_.size()))
        return false;
    const auto index = static_cast<size_t>(key);
    const bool pressed = pressed_[index];
    pressed_[index] = false;
    return pressed && down_[index];
}

void GlfwKeySource::Forget()
{
    down_.fill(false);
    pressed_.fill(false);
}

void SetKeySource(KeySource* source)
{
    currentSource = source;
}

KeySource* GetKeySource()
{
    return currentSource != nullptr ? currentSource : DefaultSource();
}

void ConnectKeyboard(GLFWwindow* window)
{
#ifdef _WIN32
    (void)window;
    SetKeySource(&asyncKeys);
#else
    windowKeys.Attach(window);
    SetKeySource(&windowKeys);
#endif
}

void DisconnectKeyboard()
{
    windowKeys.Detach();
    SetKeySource(nullptr);
}

void PollKeyboard(InputContext& context)
{
    KeySource* source = GetKeySource();
    if (source == nullptr || !source->IsViewerWindowActive())
        return;
    for (const KeyAction& entry : kKeyTable)
    {
        if (source->WasPressed(entry.key))
            ApplyInputAction(context, entry.action);
    }
}

} // namespace HalvoViewer::Viewer
