#include "standins/padsvc/PadService.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

namespace
{

constexpr const char* kReportsVariable = "HALVO_PADSVC_REPORTS";

// The library's own copy of the last report, handed back to the caller. Unloading the library
// takes it away, so callers must copy it first.
PadServiceReport lastReport{};

enum class Scripted
{
    NotConnected,
    Report,
    Null,
};

// Reads the line of `model` from the scripted reports file: "<model> null", or "<model>" followed
// by 18 whole numbers from -128 to 255 (the report's bytes). Anything else, a missing line or a
// missing file means "not connected". Read on every call: the library keeps no state.
Scripted ReadScripted(std::string_view model, PadServiceReport& report)
{
    const char* path = std::getenv(kReportsVariable);
    if (path == nullptr || *path == '\0')
        return Scripted::NotConnected;
    std::FILE* file = std::fopen(path, "r");
    if (file == nullptr)
        return Scripted::NotConnected;
    Scripted result = Scripted::NotConnected;
    char line[512];
    while (std::fgets(line, sizeof(line), file) != nullptr)
    {
        char name[64] = {};
        int consumed = 0;
        if (std::sscanf(line, " %63s%n", name, &consumed) != 1 || model != name)
            continue;
        const char* rest = line + consumed;
        char word[16] = {};
        if (std::sscanf(rest, " %15s", word) == 1 && std::string_view(word) == "null")
        {
            result = Scripted::Null;
            break;
        }
        uint8_t bytes[sizeof(PadServiceReport)] = {};
        size_t count = 0;
        while (count < sizeof(bytes))
        {
            char* end = nullptr;
            const long value = std::strtol(rest, &end, 10);
            if (end == rest || value < -128 || value > 255)
                break;
            bytes[count++] = static_cast<uint8_t>(value);
            rest = end;
        }
        if (count == sizeof(bytes))
        {
            std::memcpy(&report, bytes, sizeof(bytes));
            result = Scripted::Report;
        }
        else
        {
            std::fprintf(stderr, "padsvc: the report of %s in %s is not 18 numbers from -128 to 255.\n", name,
                         path);
        }
        break;
    }
    std::fclose(file);
    return result;
}

PadServiceReport* Report(std::string_view model, PadServiceReport* out)
{
    PadServiceReport report{};
    report.hat = 8;
    const Scripted scripted = ReadScripted(model, report);
    if (scripted == Scripted::Null)
        return nullptr;
    if (scripted == Scripted::NotConnected)
        report = PadServiceReport{};
    lastReport = report;
    if (out != nullptr)
        *out = report;
    return &lastReport;
}

} // namespace

extern "C"
{

    PADSVC_API PadServiceReport* GetTrivox4(PadServiceReport* out, const PadServiceReport* /*previous*/)
    {
        return Report("Trivox4", out);
    }

    PADSVC_API PadServiceReport* GetQuellix(PadServiceReport* out, const PadServiceReport* /*previous*/)
    {
        return Report("Quellix", out);
    }
}
