#include "platform/Registry.h"

#include "platform/Platform.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace HalvoViewer::Platform
{

namespace
{

bool SameName(std::string_view a, std::string_view b)
{
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i)
    {
        char x = a[i];
        char y = b[i];
        if (x >= 'A' && x <= 'Z')
            x = static_cast<char>(x - 'A' + 'a');
        if (y >= 'A' && y <= 'Z')
            y = static_cast<char>(y - 'A' + 'a');
        if (x != y)
            return false;
    }
    return true;
}

std::filesystem::path RegistryFile()
{
    const char* named = std::getenv(kRegistryFileVariable);
    if (named != nullptr && *named != '\0')
        return std::filesystem::path(named);
    const std::filesystem::path executable = GetExecutablePath();
    if (executable.empty())
        return {};
    return executable.parent_path() / kRegistryFileName;
}

} // namespace

std::string ReadRegistryString(std::string_view key, std::string_view valueName)
{
    const std::filesystem::path file = RegistryFile();
    std::error_code error;
    if (file.empty() || !std::filesystem::is_regular_file(file, error))
        return {};
    std::ifstream in(file, std::ios::binary);
    std::string line;
    while (std::getline(in, line))
    {
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        if (line.empty() || line.front() == '#')
            continue;
        const size_t first = line.find('\t');
        if (first == std::string::npos)
            continue;
        const size_t second = line.find('\t', first + 1);
        if (second == std::string::npos)
            continue;
        const std::string_view text(line);
        if (SameName(text.substr(0, first), key) &&
            SameName(text.substr(first + 1, second - first - 1), valueName))
            return line.substr(second + 1);
    }
    return {};
}

} // namespace HalvoViewer::Platform
