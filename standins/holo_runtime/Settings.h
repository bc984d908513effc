#pragma once

// The simulated runtime's settings: the display it simulates, how its session and tracked viewer
// behave, where it logs and captures, and the faults it shows on demand. Read from the file named
// by the environment variable "HALVO_RUNTIME_SETTINGS" (see README.md for the format).

#include <array>
#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace HoloRuntime
{

inline constexpr const char* kSettingsVariable = "HALVO_RUNTIME_SETTINGS";

enum class ViewerPath
{
    Still, // the eyes stay where they are
    Sway,  // side to side along the panel
    Circle // a circle parallel to the panel
};

enum class EyeGaze
{
    Square,   // the eyes' axes are the panel's: each looks along the panel's normal
    Centre,   // each eye looks at the panel's centre
    Direction // each eye looks along one direction given in the panel frame
};

struct Settings
{
    // The display.
    float panelWidthMetres = 0.3442176f;
    float panelHeightMetres = 0.1936224f;
    int32_t panelWidthPixels = 3840;
    int32_t panelHeightPixels = 2160;
    float tiltRadians = 0.785398f;
    std::array<int32_t, 4> monitor{0, 0, 3840, 2160}; // left, top, right, bottom
    bool monitorGiven = false;                        // else follows the panel's pixel size
    int32_t deviceCount = 1;

    // The session.
    int32_t pollsUntilRunning = 3; // the poll that first reports "running"
    bool neverRunning = false;
    int32_t leaveRunningAfterFrames = 0; // 0: stays running
    // The poll (from the first one that reports "running") that reports "stopping" instead; the
    // session stays there. 0: never.
    int32_t leaveRunningAtPoll = 0;

    // The tracked viewer (metres).
    float eyeSeparationMetres = 0.064f;
    float eyeDistanceMetres = 0.6f;
    // Where the head is, from the point eye_distance_m in front of the panel's centre: along the
    // panel's right axis and its up axis (in the panel's surface).
    float headOffsetRightMetres = 0.0f;
    float headOffsetUpMetres = 0.0f;
    EyeGaze gaze = EyeGaze::Square;
    std::array<float, 3> gazeDirection{0.0f, 0.0f, -1.0f}; // panel frame, for EyeGaze::Direction
    ViewerPath path = ViewerPath::Still;
    float pathAmplitudeMetres = 0.05f;
    int32_t pathPeriodUpdates = 120;

    // Faults: entry name (without prefix) -> result code; one pose and one projection index.
    std::map<std::string, int32_t, std::less<>> failingEntries;
    int32_t failPoseIndex = -1;
    int32_t failPoseCode = -15;
    int32_t failProjectionIndex = -1;
    int32_t failProjectionCode = -15;
    // GetDisplaySpec succeeds but leaves the caller's record as it was.
    bool displaySpecUnwritten = false;

    // Output.
    std::string callLog;      // UTF-8 path; empty: no call log
    std::string capturePng;   // UTF-8 path; empty: no capture
    int32_t captureFrame = 1; // the submitted frame (from 1) to capture; 0: every frame
};

struct LoadedSettings
{
    Settings settings;
    std::string source;              // the file read, or empty when the defaults are used
    std::vector<std::string> errors; // one line per problem, ready to print
};

// Parses the text of a settings file. Lines in error are reported and skipped; the rest apply.
LoadedSettings ParseSettings(std::string_view text, const std::string& source);

// Reads the file named by the environment variable, or gives the defaults when it is not set.
LoadedSettings LoadSettingsFromEnvironment();

// The 24 entry names, without the prefix.
const std::vector<std::string_view>& EntryNames();

} // namespace HoloRuntime
