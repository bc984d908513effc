#include "platform/KnownFolders.h"

#include <cstdlib>
#include <gtest/gtest.h>
#include <optional>
#include <string>

using namespace HalvoViewer::Platform;

namespace
{

// Sets an environment variable for one test and puts the old value back afterwards.
class ScopedVariable
{
public:
    ScopedVariable(const char* name, const char* value) : name_(name)
    {
        if (const char* old = std::getenv(name))
            old_ = old;
        Set(value);
    }
    ~ScopedVariable() { Set(old_ ? old_->c_str() : nullptr); }
    ScopedVariable(const ScopedVariable&) = delete;
    ScopedVariable& operator=(const ScopedVariable&) = delete;

private:
    void Set(const char* value)
    {
#ifdef _WIN32
        _putenv_s(name_.c_str(), value ? value : "");
#else
        if (value)
            setenv(name_.c_str(), value, 1);
        else
            unsetenv(name_.c_str());
#endif
    }

    std::string name_;
    std::optional<std::string> old_;
};

#ifdef _WIN32
constexpr const char* kTempVariable = "Temp";
#else
constexpr const char* kTempVariable = "TMPDIR";
#endif

TEST(KnownFoldersTest, FoldersComeFromTheirVariables)
{
    {
        ScopedVariable temp(kTempVariable, "halvo-temp");
        ScopedVariable programs("ProgramFiles", "halvo-programs");
        EXPECT_EQ(GetTempFolder(), std::filesystem::path("halvo-temp"));
        EXPECT_EQ(GetProgramFilesFolder(), std::filesystem::path("halvo-programs"));
    }
    ScopedVariable temp(kTempVariable, nullptr);
    ScopedVariable programs("ProgramFiles", nullptr);
#ifdef _WIN32
    // Missing variables give nothing: the caller reports it.
    EXPECT_TRUE(GetTempFolder().empty());
    EXPECT_TRUE(GetProgramFilesFolder().empty());
#else
    EXPECT_EQ(GetTempFolder(), std::filesystem::path("/tmp"));
    EXPECT_TRUE(GetProgramFilesFolder().is_absolute()) << GetProgramFilesFolder();
#endif
}

} // namespace
