#pragma once

// Display runtimes installed and registered for one test: a temporary folder, a product key of its
// own (the Windows registry is shared by every test of a run), environment helpers and the
// runtime's call log.

#include "platform/Registry.h"
#include "platform/SharedLibrary.h"

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace HalvoViewer::Testing
{

std::optional<std::string> GetVariable(const char* name);
// Nothing removes the variable.
void SetVariable(const char* name, const std::optional<std::string>& value);

std::string Utf8(const std::filesystem::path& path);

// A path the build wrote down; under Wine a POSIX path is reached through drive Z:.
std::filesystem::path BuildPath(const char* path);

// Answers every message box with OK while it lives and keeps "caption|text" of each.
class MessageBoxRecorder
{
public:
    MessageBoxRecorder();
    ~MessageBoxRecorder();
    MessageBoxRecorder(const MessageBoxRecorder&) = delete;
    MessageBoxRecorder& operator=(const MessageBoxRecorder&) = delete;

    std::vector<std::string> shown;
};

// A fresh temporary folder and product key; the registry entry of that key, once written, is
// removed again with the folder.
class RegisteredRuntime
{
public:
    RegisteredRuntime();
    virtual ~RegisteredRuntime();
    RegisteredRuntime(const RegisteredRuntime&) = delete;
    RegisteredRuntime& operator=(const RegisteredRuntime&) = delete;

    // Writes `installFolder` as the key's "Path" value.
    void Register(const std::filesystem::path& installFolder, bool trailingSeparator = true);

    std::string productKey;
    std::filesystem::path root;
};

// A copy of `library` installed as the runtime under "Program Files/<maker folder>/Orvel Display"
// in the temporary folder, with the version 0,12,0,0 beside it on POSIX.
class InstalledRuntime : public RegisteredRuntime
{
public:
    explicit InstalledRuntime(const std::filesystem::path& library,
                              std::string_view makerFolder = "Corvane Corporation");

    void Register(bool trailingSeparator = true) { RegisteredRuntime::Register(install, trailingSeparator); }

    // POSIX libraries carry their version in a file beside them; on Windows the version resource of
    // the copied library counts and this does nothing.
    void WriteVersion(const std::string& text) const;
    std::filesystem::path VersionFile() const;

    std::filesystem::path install;
    std::filesystem::path library;
};

// A library built beside the test program.
std::filesystem::path TestLibrary(const char* fileName);

// Settings of the simulated runtime written to a file that HALVO_RUNTIME_SETTINGS names, with its
// call log in the same folder.
class RuntimeSettings
{
public:
    explicit RuntimeSettings(const std::filesystem::path& folder);
    ~RuntimeSettings();

    // The given lines, and a call log of their own (the runtime takes new settings, and its new log,
    // while it has no session).
    void Write(const std::string& lines);

    // The entries called since the last Write, in order, without the "corvane_tl" prefix; repeated calls
    // appear once.
    std::vector<std::string> CalledEntries() const;

private:
    std::filesystem::path folder_;
    std::filesystem::path file_;
    std::filesystem::path log_;
    int writes_ = 0;
};

} // namespace HalvoViewer::Testing
