#pragma once

// Game pads: the display maker's two pad models, read through the maker's pad library on every
// poll, and the first game pad the system offers (DirectInput 8 on Windows, a GLFW joystick
// elsewhere). Each source turns its raw state into per-entry button states and drives the same
// actions as the keys.

#include <array>
#include <cstdint>
#include <filesystem>
#include <memory>

namespace HalvoViewer::Viewer
{

class InputContext;

// Per-entry button states, updated once per poll from "down in this poll" and the last state.
enum ButtonState : int32_t
{
    ButtonIdle = 0,
    ButtonPressed = 1,
    ButtonHeld = 2,
    ButtonReleased = 3,
};

int32_t NextButtonState(int32_t state, bool down);

// The 18-byte report of a maker pad.
struct PadReport
{
    uint8_t connected = 0;    // non-zero when connected
    uint8_t buttons[12] = {}; // a button is down when its byte is exactly 1
    uint8_t hat = 0;          // 0-7 clockwise from up in steps of 45 degrees; 8 centred
    int8_t leftX = 0;
    int8_t leftY = 0;
    int8_t rightX = 0;
    int8_t rightY = 0;
};
static_assert(sizeof(PadReport) == 18, "the pad report is 18 bytes");

enum class MakerPadModel
{
    Trivox4,
    Quellix,
};

inline constexpr size_t kMakerPadEntries = 24;

// The last report and the state table of one maker pad model (process-wide).
struct MakerPadState
{
    PadReport lastReport;
    std::array<int32_t, kMakerPadEntries> states{};
};

const MakerPadState& GetMakerPadState(MakerPadModel model);
// Back to the start: zero reports, idle states.
void ResetMakerPadStates();

// The entries of a maker pad that are down in `report`.
std::array<bool, kMakerPadEntries> MakerPadDownFlags(const PadReport& report);

// The pad library is loaded by its full path in this folder, by default the program's own folder
// (never by a search, which would also look in the current folder). Empty restores the default.
void SetPadLibraryFolder(const std::filesystem::path& folder);
std::filesystem::path GetPadLibraryPath();

// Loads the pad library, asks it for the model's report, copies the report and unloads the
// library. Returns true when the pad reports itself connected (its state table is then updated).
// A missing library or function, or a null report, counts as not connected.
bool ReadPadReport(MakerPadModel model);

// Once per frame after the keyboard: the model's report, and its actions when it is connected.
void PollTrivoxPad(InputContext& context);
void PollQuellixPad(InputContext& context);

// True when either maker pad said it was connected in its last report.
bool IsMakerPadConnected();

inline constexpr size_t kGamePadEntries = 25;

// The part of the system pad's state the viewer reads, as DirectInput's joystick state carries it:
// axes in -1000 to 1000, the point-of-view hat in hundredths of degrees clockwise from up
// (0xFFFFFFFF centred), buttons down when their high bit is set.
struct JoystickState
{
    int32_t lX = 0;
    int32_t lY = 0;
    int32_t lZ = 0;
    int32_t lRz = 0;
    uint32_t pov = 0xFFFFFFFFu;
    uint8_t buttons[32] = {};
};

inline constexpr uint32_t kPovCentred = 0xFFFFFFFFu;

std::array<bool, kGamePadEntries> GamePadDownFlags(const JoystickState& state);

// The system's game pad device behind GamePad.
class JoystickDevice
{
public:
    virtual ~JoystickDevice() = default;
    virtual bool Acquire() = 0;
    virtual void Unacquire() = 0;
    // True when the device must be polled before its state is read.
    virtual bool NeedsPolling() = 0;
    virtual bool Poll() = 0;
    virtual bool ReadState(JoystickState& state) = 0;
};

// The system's first game pad. Its device and button states are process-wide: one pad a program.
class GamePad
{
public:
    GamePad() = default;

    // The window the pad is bound to (a native window handle on Windows); set before Initialize.
    void SetWindow(void* window);
    // Finds the pad and starts reading it; false when there is none. Whatever the start-up tries
    // gave, a found pad counts as connected.
    bool Initialize();
    // The same with a given device (tests use scripted ones).
    bool Initialize(std::unique_ptr<JoystickDevice> device);
    // Reads the pad and updates the states; false when the read failed (the states are then
    // stale and no action may be taken on them).
    bool Update();
    bool IsConnected() const { return connected_; }
    bool IsPressed(size_t entry) const;
    bool IsHeld(size_t entry) const;
    void Release();

private:
    bool connected_ = false;
};

// Once per frame after the keyboard: with a connected pad, its state and then its actions.
void PollDirectInputPad(InputContext& context, GamePad& pad);

// Implemented per system: the first game pad, set up for reading, or null with its log line.
std::unique_ptr<JoystickDevice> OpenGamePadDevice(void* window);

} // namespace HalvoViewer::Viewer
