#include "standins/holo_runtime/Settings.h"

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace HoloRuntime
{

namespace
{

constexpr std::string_view kPrefix = "corvane_tl";

std::string_view Trim(std::string_view text)
{
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t' || text.front() == '\r'))
        text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r'))
        text.remove_suffix(1);
    return text;
}

std::vector<std::string_view> Words(std::string_view text)
{
    std::vector<std::string_view> words;
    while (true)
    {
        text = Trim(text);
        if (text.empty())
            return words;
        size_t end = text.find_first_of(" \t");
        if (end == std::string_view::npos)
            end = text.size();
        words.push_back(text.substr(0, end));
        text.remove_prefix(end);
    }
}

bool ParseInt(std::string_view text, int32_t& out)
{
    if (!text.empty() && text.front() == '+')
        text.remove_prefix(1);
    int32_t value = 0;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size() || text.empty())
        return false;
    out = value;
    return true;
}

bool ParseFloat(std::string_view text, float& out)
{
    if (!text.empty() && text.front() == '+')
        text.remove_prefix(1);
    float value = 0;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size() || text.empty() || !std::isfinite(value))
        return false;
    out = value;
    return true;
}

bool ParseBool(std::string_view text, bool& out)
{
    if (text == "true" || text == "yes" || text == "1")
        out = true;
    else if (text == "false" || text == "no" || text == "0")
        out = false;
    else
        return false;
    return true;
}

// An entry name with or without the prefix; empty when it names none of the 24.
std::string EntryName(std::string_view text)
{
    if (text.substr(0, kPrefix.size()) == kPrefix)
        text.remove_prefix(kPrefix.size());
    for (std::string_view name : EntryNames())
        if (name == text)
            return std::string(name);
    return {};
}

// Applies one "key = value" pair; returns the problem, or an empty string.
std::string Apply(Settings& s, std::string_view key, std::string_view value)
{
    const std::vector<std::string_view> words = Words(value);
    auto positiveFloat = [&](float& out) -> std::string
    {
        float v = 0;
        if (words.size() != 1 || !ParseFloat(words[0], v) || v <= 0)
            return "expected a number greater than 0";
        out = v;
        return {};
    };
    auto intAtLeast = [&](int32_t& out, int32_t least) -> std::string
    {
        int32_t v = 0;
        if (words.size() != 1 || !ParseInt(words[0], v) || v < least)
            return "expected a whole number of at least " + std::to_string(least);
        out = v;
        return {};
    };
    auto indexAndCode = [&](int32_t& index, int32_t& code) -> std::string
    {
        int32_t i = 0;
        int32_t c = -15;
        if (words.empty() || words.size() > 2 || !ParseInt(words[0], i) || i < 0 || i > 2 ||
            (words.size() == 2 && !ParseInt(words[1], c)) || c == 0)
            return "expected an index 0, 1 or 2 and optionally a non-zero result code";
        index = i;
        code = c;
        return {};
    };

    if (key == "panel_width_m")
        return positiveFloat(s.panelWidthMetres);
    if (key == "panel_height_m")
        return positiveFloat(s.panelHeightMetres);
    if (key == "panel_width_px")
        return intAtLeast(s.panelWidthPixels, 1);
    if (key == "panel_height_px")
        return intAtLeast(s.panelHeightPixels, 1);
    if (key == "panel_tilt_rad")
    {
        float v = 0;
        if (words.size() != 1 || !ParseFloat(words[0], v) || v <= 0 || v > 1.5707964f)
            return "expected an angle in radians above 0 and at most pi/2";
        s.tiltRadians = v;
        return {};
    }
    if (key == "monitor_rect")
    {
        std::array<int32_t, 4> r{};
        if (words.size() != 4 || !ParseInt(words[0], r[0]) || !ParseInt(words[1], r[1]) ||
            !ParseInt(words[2], r[2]) || !ParseInt(words[3], r[3]))
            return "expected four whole numbers: left top right bottom";
        s.monitor = r;
        s.monitorGiven = true;
        return {};
    }
    if (key == "device_count")
        return intAtLeast(s.deviceCount, 0);
    if (key == "no_device")
    {
        bool v = false;
        if (words.size() != 1 || !ParseBool(words[0], v))
            return "expected true or false";
        if (v)
            s.deviceCount = 0;
        return {};
    }
    if (key == "polls_until_running")
        return intAtLeast(s.pollsUntilRunning, 1);
    if (key == "never_running")
    {
        if (words.size() != 1 || !ParseBool(words[0], s.neverRunning))
            return "expected true or false";
        return {};
    }
    if (key == "leave_running_after_frames")
        return intAtLeast(s.leaveRunningAfterFrames, 0);
    if (key == "leave_running_at_poll")
        return intAtLeast(s.leaveRunningAtPoll, 0);
    if (key == "eye_separation_m")
        return positiveFloat(s.eyeSeparationMetres);
    if (key == "eye_distance_m")
        return positiveFloat(s.eyeDistanceMetres);
    if (key == "head_offset_m")
    {
        float right = 0, up = 0;
        if (words.size() != 2 || !ParseFloat(words[0], right) || !ParseFloat(words[1], up))
            return "expected two numbers: right up";
        s.headOffsetRightMetres = right;
        s.headOffsetUpMetres = up;
        return {};
    }
    if (key == "eye_gaze")
    {
        std::array<float, 3> d{};
        if (words.size() == 1 && words[0] == "square")
            s.gaze = EyeGaze::Square;
        else if (words.size() == 1 && words[0] == "centre")
            s.gaze = EyeGaze::Centre;
        else if (words.size() == 3 && ParseFloat(words[0], d[0]) && ParseFloat(words[1], d[1]) &&
                 ParseFloat(words[2], d[2]) && (d[0] != 0 || d[1] != 0 || d[2] != 0))
        {
            s.gaze = EyeGaze::Direction;
            s.gazeDirection = d;
        }
        else
            return "expected square, centre or a direction x y z (not all 0)";
        return {};
    }
    if (key == "display_spec_unwritten")
    {
        if (words.size() != 1 || !ParseBool(words[0], s.displaySpecUnwritten))
            return "expected true or false";
        return {};
    }
    if (key == "viewer_path")
    {
        if (words.size() == 1 && words[0] == "still")
            s.path = ViewerPath::Still;
        else if (words.size() == 1 && words[0] == "sway")
            s.path = ViewerPath::Sway;
        else if (words.size() == 1 && words[0] == "circle")
            s.path = ViewerPath::Circle;
        else
            return "expected still, sway or circle";
        return {};
    }
    if (key == "path_amplitude_m")
        return positiveFloat(s.pathAmplitudeMetres);
    if (key == "path_period_updates")
        return intAtLeast(s.pathPeriodUpdates, 1);
    if (key == "fail")
    {
        int32_t code = 0;
        std::string name = words.size() == 2 ? EntryName(words[0]) : std::string();
        if (words.size() != 2 || name.empty() || !ParseInt(words[1], code) || code == 0)
            return "expected an entry name and a non-zero result code";
        s.failingEntries[name] = code;
        return {};
    }
    if (key == "fail_pose")
        return indexAndCode(s.failPoseIndex, s.failPoseCode);
    if (key == "fail_projection")
        return indexAndCode(s.failProjectionIndex, s.failProjectionCode);
    if (key == "call_log")
    {
        if (Trim(value).empty())
            return "expected a file path";
        s.callLog = std::string(Trim(value));
        return {};
    }
    if (key == "capture_png")
    {
        if (Trim(value).empty())
            return "expected a file path";
        s.capturePng = std::string(Trim(value));
        return {};
    }
    if (key == "capture_frame")
        return intAtLeast(s.captureFrame, 0);
    return "unknown setting";
}

} // namespace

const std::vector<std::string_view>& EntryNames()
{
    static const std::vector<std::string_view> names = {
        "GetDeviceNum",
        "EnumerateDevices",
        "SetDebugLogCallback",
        "CreateSession",
        "DestroySession",
        "BeginSession",
        "EndSession",
        "GetSessionState",
        "UpdateTrackingResultCache",
        "GetCachedPose",
        "GetProjection",
        "SubmitD3d11",
        "SubmitD3d12",
        "SubmitOpengl",
        "SubmitMultiPassD3d11",
        "SubmitMultiPassD3d12",
        "SubmitMultiPassOpengl",
        "EnableStereo",
        "SetColorSpace",
        "GetTargetMonitorRectangle",
        "GetDisplaySpec",
        "GetXrSystemError",
        "GetXrSystemErrorNum",
        "GetXrSystemErrorList",
    };
    return names;
}

LoadedSettings ParseSettings(std::string_view text, const std::string& source)
{
    LoadedSettings loaded;
    loaded.source = source;
    int lineNumber = 0;
    while (!text.empty())
    {
        size_t end = text.find('\n');
        std::string_view line = text.substr(0, end);
        text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
        ++lineNumber;
        const std::string_view trimmed = Trim(line);
        if (trimmed.empty() || trimmed.front() == '#')
            continue;
        std::string problem;
        const size_t equals = trimmed.find('=');
        if (trimmed.find('\0') != std::string_view::npos)
            problem = "contains a zero byte";
        else if (equals == std::string_view::npos)
            problem = "expected key = value";
        else
        {
            const std::string_view key = Trim(trimmed.substr(0, equals));
            const std::string_view value = Trim(trimmed.substr(equals + 1));
            problem = key.empty() ? "expected key = value" : Apply(loaded.settings, key, value);
        }
        if (!problem.empty())
            loaded.errors.push_back("holo_runtime: settings file \"" + source + "\" line " +
                                    std::to_string(lineNumber) + ": " + problem + ": " +
                                    std::string(trimmed.substr(0, 200)));
    }
    if (!loaded.settings.monitorGiven)
        loaded.settings.monitor = {0, 0, loaded.settings.panelWidthPixels, loaded.settings.panelHeightPixels};
    return loaded;
}

LoadedSettings LoadSettingsFromEnvironment()
{
    const char* named = std::getenv(kSettingsVariable);
    if (named == nullptr || *named == '\0')
        return ParseSettings({}, {});
    const std::string source = named;
    const std::filesystem::path path(std::u8string(source.begin(), source.end()));
    std::error_code error;
    if (!std::filesystem::is_regular_file(path, error))
    {
        LoadedSettings loaded = ParseSettings({}, source);
        loaded.errors.push_back("holo_runtime: settings file \"" + source +
                                "\" cannot be read; the defaults are used");
        return loaded;
    }
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    if (!in && !in.eof())
    {
        LoadedSettings loaded = ParseSettings({}, source);
        loaded.errors.push_back("holo_runtime: settings file \"" + source +
                                "\" cannot be read; the defaults are used");
        return loaded;
    }
    return ParseSettings(text.str(), source);
}

} // namespace HoloRuntime
