// The system pad on Windows: the first game pad DirectInput 8 enumerates.

#include "engine/core/Log.h"
#include "viewer/app/GamePad.h"

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#define DIRECTINPUT_VERSION 0x0800
#include <dinput.h>
#include <windows.h>

namespace HalvoViewer::Viewer
{

namespace
{

struct EnumContext
{
    IDirectInput8A* inputInterface = nullptr;
    IDirectInputDevice8A* device = nullptr;
    HWND window = nullptr;
    bool setUp = false;
};

bool SetAxisRange(IDirectInputDevice8A* device, DWORD offset)
{
    DIPROPRANGE range = {};
    range.diph.dwSize = sizeof(DIPROPRANGE);
    range.diph.dwHeaderSize = sizeof(DIPROPHEADER);
    range.diph.dwHow = DIPH_BYOFFSET;
    range.diph.dwObj = offset;
    range.lMin = -1000;
    range.lMax = 1000;
    return SUCCEEDED(device->SetProperty(DIPROP_RANGE, &range.diph));
}

// Sets up the first device offered; every later call stops the enumeration.
BOOL CALLBACK DeviceFindCallBack(const DIDEVICEINSTANCEA* instance, void* data)
{
    auto* context = static_cast<EnumContext*>(data);
    if (context->setUp)
        return DIENUM_STOP;
    if (FAILED(context->inputInterface->CreateDevice(instance->guidInstance, &context->device, nullptr)))
    {
        spdlog::error("DeviceFindCallBack(): inputInterface->CreateDevice() is failed.");
        return DIENUM_STOP;
    }
    IDirectInputDevice8A* device = context->device;
    if (FAILED(device->SetDataFormat(&c_dfDIJoystick)))
    {
        spdlog::error("DeviceFindCallBack(): device->SetDataFormat() is failed.");
        return DIENUM_STOP;
    }
    DIPROPDWORD axisMode = {};
    axisMode.diph.dwSize = sizeof(DIPROPDWORD);
    axisMode.diph.dwHeaderSize = sizeof(DIPROPHEADER);
    axisMode.diph.dwHow = DIPH_DEVICE;
    axisMode.diph.dwObj = 0;
    axisMode.dwData = DIPROPAXISMODE_ABS;
    if (FAILED(device->SetProperty(DIPROP_AXISMODE, &axisMode.diph)))
    {
        spdlog::error("SetProperty(): device->SetProperty(), L/Rstick - AXISMODE is failed.");
        return DIENUM_STOP;
    }
    const struct
    {
        DWORD offset;
        const char* message;
    } ranges[] = {
        {DIJOFS_X, "SetProperty(): device->SetProperty(), Lstick - RANGE(X) is failed."},
        {DIJOFS_Y, "SetProperty(): device->SetProperty(), Lstick - RANGE(Y) is failed."},
        {DIJOFS_Z, "SetProperty(): device->SetProperty(), Rstick - RANGE(X) is failed."},
        {DIJOFS_RZ, "SetProperty(): device->SetProperty(), Rstick - RANGE(Y) is failed."},
    };
    for (const auto& range : ranges)
    {
        if (!SetAxisRange(device, range.offset))
        {
            spdlog::error("{}", range.message);
            return DIENUM_STOP;
        }
    }
    if (FAILED(device->SetCooperativeLevel(context->window, DISCL_EXCLUSIVE | DISCL_BACKGROUND)))
    {
        spdlog::error("SetCooperativeLevel(): device->SetCooperativeLevel() is Err.");
        return DIENUM_STOP;
    }
    context->setUp = true;
    return DIENUM_CONTINUE;
}

class DirectInputDevice : public JoystickDevice
{
public:
    DirectInputDevice(IDirectInput8A* inputInterface, IDirectInputDevice8A* device)
        : inputInterface_(inputInterface), device_(device)
    {
    }
    ~DirectInputDevice() override
    {
        device_->Release();
        inputInterface_->Release();
    }
    DirectInputDevice(const DirectInputDevice&) = delete;
    DirectInputDevice& operator=(const DirectInputDevice&) = delete;

    bool Acquire() override { return SUCCEEDED(device_->Acquire()); }
    void Unacquire() override { device_->Unacquire(); }
    bool NeedsPolling() override
    {
        DIDEVCAPS caps = {};
        caps.dwSize = sizeof(caps);
        if (FAILED(device_->GetCapabilities(&caps)))
            return true;
        return (caps.dwFlags & DIDC_POLLEDDEVICE) != 0;
    }
    bool Poll() override { return SUCCEEDED(device_->Poll()); }
    bool ReadState(JoystickState& state) override
    {
        DIJOYSTATE raw = {};
        if (FAILED(device_->GetDeviceState(sizeof(raw), &raw)))
            return false;
        state.lX = raw.lX;
        state.lY = raw.lY;
        state.lZ = raw.lZ;
        state.lRz = raw.lRz;
        state.pov = raw.rgdwPOV[0];
        for (size_t i = 0; i < 32; ++i)
            state.buttons[i] = raw.rgbButtons[i];
        return true;
    }

private:
    IDirectInput8A* inputInterface_;
    IDirectInputDevice8A* device_;
};

} // namespace

std::unique_ptr<JoystickDevice> OpenGamePadDevice(void* window)
{
    EnumContext context;
    context.window = static_cast<HWND>(window);
    if (FAILED(DirectInput8Create(GetModuleHandleA(nullptr), DIRECTINPUT_VERSION, IID_IDirectInput8A,
                                  reinterpret_cast<void**>(&context.inputInterface), nullptr)))
    {
        spdlog::error("CreateInputInterface(): DirectInput8Create() is failed.");
        return nullptr;
    }
    context.inputInterface->EnumDevices(DI8DEVTYPE_GAMEPAD, DeviceFindCallBack, &context, DIEDFL_ALLDEVICES);
    if (!context.setUp)
    {
        spdlog::info("CreateGamePadDevice(): Device not detected.");
        if (context.device != nullptr)
            context.device->Release();
        context.inputInterface->Release();
        return nullptr;
    }
    return std::make_unique<DirectInputDevice>(context.inputInterface, context.device);
}

} // namespace HalvoViewer::Viewer
