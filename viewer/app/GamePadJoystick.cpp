// The system pad where DirectInput is not: the first joystick GLFW knows, read onto DirectInput's
// joystick record (axes scaled to -1000 to 1000, the hat in hundredths of degrees).

#include "engine/core/Log.h"
#include "viewer/app/GamePad.h"

#include <GLFW/glfw3.h>
#include <cmath>

namespace HalvoViewer::Viewer
{

namespace
{

int32_t ScaleAxis(float value)
{
    return static_cast<int32_t>(std::lround(static_cast<double>(value) * 1000.0));
}

uint32_t PovFromHat(unsigned char hat)
{
    switch (hat)
    {
    case GLFW_HAT_UP:
        return 0;
    case GLFW_HAT_RIGHT_UP:
        return 4500;
    case GLFW_HAT_RIGHT:
        return 9000;
    case GLFW_HAT_RIGHT_DOWN:
        return 13500;
    case GLFW_HAT_DOWN:
        return 18000;
    case GLFW_HAT_LEFT_DOWN:
        return 22500;
    case GLFW_HAT_LEFT:
        return 27000;
    case GLFW_HAT_LEFT_UP:
        return 31500;
    default:
        return kPovCentred;
    }
}

class GlfwJoystickDevice : public JoystickDevice
{
public:
    explicit GlfwJoystickDevice(int joystick) : joystick_(joystick) {}

    bool Acquire() override { return glfwJoystickPresent(joystick_) == GLFW_TRUE; }
    void Unacquire() override {}
    bool NeedsPolling() override { return false; }
    bool Poll() override { return true; }
    bool ReadState(JoystickState& state) override
    {
        if (glfwJoystickPresent(joystick_) != GLFW_TRUE)
            return false;
        state = JoystickState{};
        GLFWgamepadstate pad;
        if (glfwGetGamepadState(joystick_, &pad) == GLFW_TRUE)
        {
            // The standard pad layout in DirectInput's order: A, B, X, Y, the shoulders, back,
            // start, the stick buttons, then the guide button; the pad's cross is the hat.
            const int order[] = {GLFW_GAMEPAD_BUTTON_A,           GLFW_GAMEPAD_BUTTON_B,
                                 GLFW_GAMEPAD_BUTTON_X,           GLFW_GAMEPAD_BUTTON_Y,
                                 GLFW_GAMEPAD_BUTTON_LEFT_BUMPER, GLFW_GAMEPAD_BUTTON_RIGHT_BUMPER,
                                 GLFW_GAMEPAD_BUTTON_BACK,        GLFW_GAMEPAD_BUTTON_START,
                                 GLFW_GAMEPAD_BUTTON_LEFT_THUMB,  GLFW_GAMEPAD_BUTTON_RIGHT_THUMB,
                                 GLFW_GAMEPAD_BUTTON_GUIDE};
            for (size_t i = 0; i < std::size(order); ++i)
                state.buttons[i] = pad.buttons[order[i]] == GLFW_PRESS ? 0x80 : 0;
            state.lX = ScaleAxis(pad.axes[GLFW_GAMEPAD_AXIS_LEFT_X]);
            state.lY = ScaleAxis(pad.axes[GLFW_GAMEPAD_AXIS_LEFT_Y]);
            state.lZ = ScaleAxis(pad.axes[GLFW_GAMEPAD_AXIS_RIGHT_X]);
            state.lRz = ScaleAxis(pad.axes[GLFW_GAMEPAD_AXIS_RIGHT_Y]);
            unsigned char hat = GLFW_HAT_CENTERED;
            if (pad.buttons[GLFW_GAMEPAD_BUTTON_DPAD_UP] == GLFW_PRESS)
                hat |= GLFW_HAT_UP;
            if (pad.buttons[GLFW_GAMEPAD_BUTTON_DPAD_RIGHT] == GLFW_PRESS)
                hat |= GLFW_HAT_RIGHT;
            if (pad.buttons[GLFW_GAMEPAD_BUTTON_DPAD_DOWN] == GLFW_PRESS)
                hat |= GLFW_HAT_DOWN;
            if (pad.buttons[GLFW_GAMEPAD_BUTTON_DPAD_LEFT] == GLFW_PRESS)
                hat |= GLFW_HAT_LEFT;
            state.pov = PovFromHat(hat);
            return true;
        }
        // A joystick without a known layout: its raw axes, buttons and first hat.
        int count = 0;
        const float* axes = glfwGetJoystickAxes(joystick_, &count);
        int32_t* targets[] = {&state.lX, &state.lY, &state.lZ, &state.lRz};
        for (int i = 0; axes != nullptr && i < count && i < 4; ++i)
            *targets[i] = ScaleAxis(axes[i]);
        const unsigned char* buttons = glfwGetJoystickButtons(joystick_, &count);
        for (int i = 0; buttons != nullptr && i < count && i < 32; ++i)
            state.buttons[i] = buttons[i] == GLFW_PRESS ? 0x80 : 0;
        const unsigned char* hats = glfwGetJoystickHats(joystick_, &count);
        if (hats != nullptr && count > 0)
            state.pov = PovFromHat(hats[0]);
        return true;
    }

private:
    int joystick_;
};

} // namespace

std::unique_ptr<JoystickDevice> OpenGamePadDevice(void*)
{
    // Joysticks are known only once GLFW runs (the viewer's window has started it).
    for (int joystick = GLFW_JOYSTICK_1; joystick <= GLFW_JOYSTICK_LAST; ++joystick)
    {
        if (glfwJoystickPresent(joystick) == GLFW_TRUE)
            return std::make_unique<GlfwJoystickDevice>(joystick);
    }
    spdlog::info("CreateGamePadDevice(): Device not detected.");
    return nullptr;
}

} // namespace HalvoViewer::Viewer
