#include "viewer/app/GamePad.h"

#include "engine/core/Log.h"
#include "platform/Platform.h"
#include "platform/SharedLibrary.h"
#include "viewer/app/UserAdjustment.h"

#include <chrono>
#include <cmath>
#include <thread>

namespace HalvoViewer::Viewer
{

namespace
{

// How a pad entry triggers its action: once on the poll it goes down, or on every poll it stays
// down.
enum class Trigger
{
    Pressed,
    Held,
};

struct PadAction
{
    InputAction action;
    Trigger trigger;
    size_t makerEntry;
    size_t gamePadEntry;
};

// Applied in this order.
constexpr PadAction kPadActions[] = {
    {InputAction::SwitchClipMode, Trigger::Pressed, 0, 0},
    {InputAction::OffsetZUp, Trigger::Held, 4, 4},
    {InputAction::OffsetZDown, Trigger::Held, 5, 5},
    {InputAction::RotationZDown, Trigger::Held, 6, 6},
    {InputAction::RotationZUp, Trigger::Held, 7, 7},
    {InputAction::ToggleRealScale, Trigger::Pressed, 8, 8},
    {InputAction::Reset, Trigger::Pressed, 9, 9},
    {InputAction::ToggleGuide, Trigger::Pressed, 11, 11},
    {InputAction::ScaleUp, Trigger::Held, 12, 13},
    {InputAction::ScaleDown, Trigger::Held, 13, 14},
    {InputAction::OffsetYUp, Trigger::Held, 16, 17},
    {InputAction::OffsetYDown, Trigger::Held, 17, 18},
    {InputAction::OffsetXDown, Trigger::Held, 18, 19},
    {InputAction::OffsetXUp, Trigger::Held, 19, 20},
    {InputAction::RotationXDown, Trigger::Held, 20, 21},
    {InputAction::RotationXUp, Trigger::Held, 21, 22},
    {InputAction::RotationYDown, Trigger::Held, 22, 23},
    {InputAction::RotationYUp, Trigger::Held, 23, 24},
};

constexpr double kDegreesToRadians = 3.14159265358979323846 / 180.0;
constexpr int32_t kMakerStickThreshold = 26; // down at -26 and below or at 26 and above
constexpr int32_t kGamePadAxisThreshold = 200;

template <size_t N> void UpdateStates(std::array<int32_t, N>& states, const std::array<bool, N>& down)
{
    for (size_t i = 0; i < N; ++i)
        states[i] = NextButtonState(states[i], down[i]);
}

template <typename IsDown> void ApplyPadActions(InputContext& context, bool maker, IsDown isDown)
{
    for (const PadAction& entry : kPadActions)
    {
        const size_t index = maker ? entry.makerEntry : entry.gamePadEntry;
        if (isDown(index, entry.trigger))
            ApplyInputAction(context, entry.action);
    }
}

// The direction flags of a hat at `degrees` clockwise from up: up-ish, down-ish, left-ish,
// right-ish.
std::array<bool, 4> HatFlags(double degrees)
{
    const double c = std::cos(degrees * kDegreesToRadians);
    const double s = std::sin(degrees * kDegreesToRadians);
    return {c > 0.01, c < -0.01, s<-0.01, s> 0.01};
}

// Process-wide state of the maker pads and of the system pad.
MakerPadState trivox;
MakerPadState quellix;
std::filesystem::path padLibraryFolder;

MakerPadState& StateOf(MakerPadModel model)
{
    return model == MakerPadModel::Trivox4 ? trivox : quellix;
}

using PadReportFunction = PadReport* (*)(PadReport* out, const PadReport* previous);

std::unique_ptr<JoystickDevice> gamePadDevice;
std::array<int32_t, kGamePadEntries> gamePadStates{};
void* gamePadWindow = nullptr;

constexpr int kStartTries = 5;

void StartGamePadControl()
{
    for (int attempt = 0; attempt < kStartTries; ++attempt)
    {
        if (!gamePadDevice)
        {
            spdlog::error("StartGamePadControl(): gamePadDevice is null.");
        }
        else if (!gamePadDevice->Acquire())
        {
            spdlog::error("StartGamePadControl(): device->Acquire() is failed.");
        }
        else if (!gamePadDevice->NeedsPolling() || gamePadDevice->Poll())
        {
            return;
        }
        else
        {
            spdlog::error("StartGamePadControl(): device->Poll() is failed.");
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
}

// False when no fresh state was read.
bool CheckGamePadState()
{
    if (!gamePadDevice)
    {
        spdlog::error("CheckGamePadState(): gamePadDevice is null.");
        return false;
    }
    JoystickState state;
    if (!gamePadDevice->ReadState(state))
    {
        if (!gamePadDevice->Acquire())
        {
            gamePadStates.fill(ButtonIdle);
            gamePadDevice->Poll();
        }
        return false;
    }
    UpdateStates(gamePadStates, GamePadDownFlags(state));
    return true;
}

} // namespace

int32_t NextButtonState(int32_t state, bool down)
{
    if (down)
        return state == ButtonIdle ? ButtonPressed : ButtonHeld;
    return state == ButtonHeld ? ButtonReleased : ButtonIdle;
}

const MakerPadState& GetMakerPadState(MakerPadModel model)
{
    return StateOf(model);
}

void ResetMakerPadStates()
{
    trivox = MakerPadState{};
    quellix = MakerPadState{};
}

std::array<bool, kMakerPadEntries> MakerPadDownFlags(const PadReport& report)
{
    std::array<bool, kMakerPadEntries> down{};
    for (size_t i = 0; i < 12; ++i)
        down[i] = report.buttons[i] == 1;
    // Only directions 0 to 7 point anywhere; 8 (centred) and anything else leave the hat up.
    if (report.hat < 8)
    {
        const std::array<bool, 4> hat = HatFlags(report.hat * 45.0);
        for (size_t i = 0; i < 4; ++i)
            down[12 + i] = hat[i];
    }
    const int32_t sticks[4] = {report.leftY, report.leftX, report.rightY, report.rightX};
    for (size_t i = 0; i < 4; ++i)
    {
        down[16 + 2 * i] = sticks[i] <= -kMakerStickThreshold;
        down[17 + 2 * i] = sticks[i] >= kMakerStickThreshold;
    }
    return down;
}

void SetPadLibraryFolder(const std::filesystem::path& folder)
{
    padLibraryFolder = folder;
}

std::filesystem::path GetPadLibraryPath()
{
    const std::filesystem::path folder =
        padLibraryFolder.empty() ? Platform::GetExecutablePath().parent_path() : padLibraryFolder;
    return folder / Platform::SharedLibraryFileName("padsvc");
}

bool ReadPadReport(MakerPadModel model)
{
    MakerPadState& pad = StateOf(model);
    Platform::SharedLibraryHandle library = Platform::LoadSharedLibrary(GetPadLibraryPath());
    if (library == nullptr)
    {
        pad.lastReport.connected = 0;
        return false;
    }
    const char* name = model == MakerPadModel::Trivox4 ? "GetTrivox4" : "GetQuellix";
    auto function = reinterpret_cast<PadReportFunction>(Platform::FindSharedLibrarySymbol(library, name));
    PadReport report;
    bool reported = false;
    if (function != nullptr)
    {
        PadReport out;
        const PadReport previous = pad.lastReport;
        // The report may live in the library: it is copied before the library goes away.
        if (const PadReport* result = function(&out, &previous))
        {
            report = *result;
            reported = true;
        }
    }
    Platform::UnloadSharedLibrary(library);
    if (!reported)
    {
        pad.lastReport.connected = 0;
        return false;
    }
    pad.lastReport = report;
    if (report.connected == 0)
        return false;
    UpdateStates(pad.states, MakerPadDownFlags(report));
    return true;
}

namespace
{

void PollMakerPad(InputContext& context, MakerPadModel model)
{
    if (!ReadPadReport(model))
        return;
    const MakerPadState& pad = StateOf(model);
    ApplyPadActions(
        context, true,
        [&pad](size_t entry, Trigger trigger)
        { return pad.states[entry] == (trigger == Trigger::Pressed ? ButtonPressed : ButtonHeld); });
}

} // namespace

void PollTrivoxPad(InputContext& context)
{
    PollMakerPad(context, MakerPadModel::Trivox4);
}

void PollQuellixPad(InputContext& context)
{
    PollMakerPad(context, MakerPadModel::Quellix);
}

bool IsMakerPadConnected()
{
    return trivox.lastReport.connected != 0 || quellix.lastReport.connected != 0;
}

std::array<bool, kGamePadEntries> GamePadDownFlags(const JoystickState& state)
{
    std::array<bool, kGamePadEntries> down{};
    for (size_t i = 0; i < 13; ++i)
        down[i] = (state.buttons[i] & 0x80) != 0;
    if (state.pov != kPovCentred)
    {
        const std::array<bool, 4> hat = HatFlags(state.pov / 100.0);
        for (size_t i = 0; i < 4; ++i)
            down[13 + i] = hat[i];
    }
    const int32_t axes[4] = {state.lY, state.lX, state.lRz, state.lZ};
    for (size_t i = 0; i < 4; ++i)
    {
        down[17 + 2 * i] = axes[i] < -kGamePadAxisThreshold;
        down[18 + 2 * i] = axes[i] > kGamePadAxisThreshold;
    }
    return down;
}

void GamePad::SetWindow(void* window)
{
    gamePadWindow = window;
}

bool GamePad::Initialize()
{
    return Initialize(OpenGamePadDevice(gamePadWindow));
}

bool GamePad::Initialize(std::unique_ptr<JoystickDevice> device)
{
    if (!device)
        return false;
    gamePadDevice = std::move(device);
    StartGamePadControl();
    gamePadStates.fill(ButtonIdle);
    connected_ = true;
    return true;
}

bool GamePad::Update()
{
    return CheckGamePadState();
}

bool GamePad::IsPressed(size_t entry) const
{
    return entry < kGamePadEntries && gamePadStates[entry] == ButtonPressed;
}

bool GamePad::IsHeld(size_t entry) const
{
    return entry < kGamePadEntries && gamePadStates[entry] == ButtonHeld;
}

void GamePad::Release()
{
    if (gamePadDevice)
    {
        gamePadDevice->Unacquire();
        gamePadDevice.reset();
    }
    gamePadStates.fill(ButtonIdle);
    connected_ = false;
}

void PollDirectInputPad(InputContext& context, GamePad& pad)
{
    if (!pad.IsConnected())
        return;
    // States that could not be refreshed are those of an earlier poll: acting on them again would
    // fire a press twice.
    if (!pad.Update())
        return;
    ApplyPadActions(context, false,
                    [&pad](size_t entry, Trigger trigger)
                    { return trigger == Trigger::Pressed ? pad.IsPressed(entry) : pad.IsHeld(entry); });
}

} // namespace HalvoViewer::Viewer
