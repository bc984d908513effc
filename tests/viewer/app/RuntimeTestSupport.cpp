#include "tests/viewer/app/RuntimeTestSupport.h"

#include "platform/Platform.h"

#include <cstdlib>
#include <fstream>
#include <random>
#include <sstream>

#ifdef _WIN32
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#endif

namespace HalvoViewer::Testing
{

namespace fs = std::filesystem;

namespace
{

constexpr const char* kMakerKey = "SOFTWARE\\Corvane Corporation\\";

#ifdef _WIN32
std::wstring WideKey(const std::string& productKey)
{
    const std::string key = kMakerKey + productKey;
    return std::wstring(key.begin(), key.end());
}
#endif

} // namespace

std::optional<std::string> GetVariable(const char* name)
{
    const char* value = std::getenv(name);
    return value != nullptr ? std::optional<std::string>(value) : std::nullopt;
}

void SetVariable(const char* name, const std::optional<std::string>& value)
{
#ifdef _WIN32
    _putenv_s(name, value ? value->c_str() : ""); // an empty value removes it
#else
    if (value)
        setenv(name, value->c_str(), 1);
    else
        unsetenv(name);
#endif
}

std::string Utf8(const fs::path& path)
{
    const std::u8string text = path.u8string();
    return std::string(text.begin(), text.end());
}

fs::path BuildPath(const char* path)
{
#ifdef _WIN32
    if (path[0] == '/')
        return fs::path("Z:" + std::string(path)).make_preferred();
#endif
    return fs::path(path);
}

MessageBoxRecorder::MessageBoxRecorder()
{
    Platform::SetMessageBoxHook(
        [this](std::string_view caption, std::string_view text, Platform::MessageBoxKind)
        {
            shown.push_back(std::string(caption) + "|" + std::string(text));
            return Platform::MessageBoxAnswer::Ok;
        });
}

MessageBoxRecorder::~MessageBoxRecorder()
{
    Platform::SetMessageBoxHook({});
}

RegisteredRuntime::RegisteredRuntime()
{
    const std::string suffix =
        std::to_string(std::random_device{}()) + "-" + std::to_string(std::random_device{}());
    productKey = "Orvel Display Test " + suffix;
    root = fs::temp_directory_path() / ("halvo-runtime-binding-" + suffix);
    fs::create_directories(root);
#ifndef _WIN32
    SetVariable(Platform::kRegistryFileVariable, Utf8(root / "registry.ini"));
#endif
}

RegisteredRuntime::~RegisteredRuntime()
{
#ifdef _WIN32
    RegDeleteKeyW(HKEY_LOCAL_MACHINE, WideKey(productKey).c_str());
#else
    SetVariable(Platform::kRegistryFileVariable, std::nullopt);
#endif
    std::error_code ignored;
    fs::remove_all(root, ignored);
}

void RegisteredRuntime::Register(const fs::path& installFolder, bool trailingSeparator)
{
    const fs::path value = trailingSeparator ? installFolder / "" : installFolder;
#ifdef _WIN32
    const std::wstring text = value.native();
    RegSetKeyValueW(HKEY_LOCAL_MACHINE, WideKey(productKey).c_str(), L"Path", REG_SZ, text.c_str(),
                    static_cast<DWORD>((text.size() + 1) * sizeof(wchar_t)));
#else
    std::ofstream(root / "registry.ini") << kMakerKey << productKey << "\tPath\t" << Utf8(value) << "\n";
#endif
}

InstalledRuntime::InstalledRuntime(const fs::path& source, std::string_view makerFolder)
{
    install = root / "Program Files" / std::string(makerFolder) / "Orvel Display";
    library = install / "lib" / Platform::SharedLibraryFileName("holo_runtime");
    fs::create_directories(library.parent_path());
    fs::copy_file(source, library);
    WriteVersion("0,12,0,0");
}

fs::path InstalledRuntime::VersionFile() const
{
    return library.parent_path() / "holo_runtime.version";
}

void InstalledRuntime::WriteVersion([[maybe_unused]] const std::string& text) const
{
#ifndef _WIN32
    std::ofstream(VersionFile()) << text << "\n";
#endif
}

fs::path TestLibrary(const char* fileName)
{
    return Platform::GetExecutablePath().parent_path() / fileName;
}

RuntimeSettings::RuntimeSettings(const fs::path& folder) : folder_(folder), file_(folder / "runtime.ini")
{
    SetVariable("HALVO_RUNTIME_SETTINGS", Utf8(file_));
}

RuntimeSettings::~RuntimeSettings()
{
    SetVariable("HALVO_RUNTIME_SETTINGS", std::nullopt);
}

void RuntimeSettings::Write(const std::string& lines)
{
    log_ = folder_ / ("calls-" + std::to_string(++writes_) + ".log");
    std::ofstream(file_) << lines << "\ncall_log = " << Utf8(log_) << "\n";
}

std::vector<std::string> RuntimeSettings::CalledEntries() const
{
    std::vector<std::string> entries;
    std::ifstream in(log_);
    std::string line;
    const std::string prefix = "corvane_tl";
    while (std::getline(in, line))
    {
        if (!line.starts_with(prefix))
            continue;
        std::string entry = line.substr(prefix.size(), line.find(' ') - prefix.size());
        if (entries.empty() || entries.back() != entry)
            entries.push_back(entry);
    }
    return entries;
}

} // namespace HalvoViewer::Testing
