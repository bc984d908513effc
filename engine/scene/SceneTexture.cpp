#include "engine/scene/SceneTexture.h"

namespace HalvoViewer::Engine::Scene
{

HALVO_DEFINE_TYPE(SceneTexture, "Texture", Core::Object)
HALVO_DEFINE_TYPE(FileTexture, "FileTexture", SceneTexture)

namespace
{

bool IsSeparator(std::filesystem::path::value_type c)
{
    return c == '/' || c == '\\';
}

// The path's characters with every run of separators folded into one "/".
std::filesystem::path::string_type FoldSeparators(const std::filesystem::path& path)
{
    const auto& native = path.native();
    std::filesystem::path::string_type folded;
    folded.reserve(native.size());
    for (size_t i = 0; i < native.size(); ++i)
    {
        if (!IsSeparator(native[i]))
            folded.push_back(native[i]);
        else if (i == 0 || !IsSeparator(native[i - 1]))
            folded.push_back('/');
    }
    return folded;
}

} // namespace

bool IsSameFilePath(const std::filesystem::path& a, const std::filesystem::path& b)
{
    return FoldSeparators(a) == FoldSeparators(b);
}

} // namespace HalvoViewer::Engine::Scene
