// Materials and diffuse textures of the FBX scene converter.

#include "engine/scene/Material.h"
#include "engine/scene/Scene.h"
#include "engine/scene/SceneTexture.h"
#include "importer/FbxSceneConverter.h"
#include "platform/Platform.h"

#include <algorithm>
#include <map>
#include <spdlog/spdlog.h>
#include <vector>

namespace HalvoViewer::Importer
{

using namespace HalvoViewer::Fbx;
using Engine::Scene::LambertMaterial;
using Engine::Scene::PhongMaterial;

namespace
{

glm::vec3 ToVec3(const FbxDouble3& v)
{
    return {static_cast<float>(v[0]), static_cast<float>(v[1]), static_cast<float>(v[2])};
}

// A file texture connected directly to the property wins over a layered one. From a layered
// texture only the first file texture is taken, so further layers are dropped. The result is null
// for an invalid property or one with neither kind connected, and callers must expect that.
FbxFileTexture* GetFbxFileTexture(const FbxProperty& property)
{
    if (!property.IsValid())
        return nullptr;
    if (property.GetSrcObjectCount<FbxFileTexture>() > 0)
        return property.GetSrcObject<FbxFileTexture>(0);
    if (property.GetSrcObjectCount<FbxLayeredTexture>() > 0)
    {
        FbxLayeredTexture* layered = property.GetSrcObject<FbxLayeredTexture>(0);
        return layered != nullptr ? layered->GetSrcObject<FbxFileTexture>(0) : nullptr;
    }
    return nullptr;
}

// Both the language and the render API must match, and the first match in index order is returned.
// The standard surface analyzers use a null result to mean that the material is not of their kind.
const FbxImplementation* FindImplementation(const FbxSurfaceMaterial* material, const char* language,
                                            const char* renderApi)
{
    for (int i = 0; i < material->GetImplementationCount(); ++i)
    {
        const FbxImplementation* implementation = material->GetImplementation(i);
        if (implementation != nullptr && implementation->Language.Get() == FbxString(language) &&
            implementation->RenderAPI.Get() == FbxString(renderApi))
            return implementation;
    }
    return nullptr;
}

// The material's properties named by the implementation's binding table, by their own names.
std::map<std::string, FbxProperty> BindingParameters(FbxSurfaceMaterial* material,
                                                     const FbxImplementation* implementation)
{
    std::map<std::string, FbxProperty> parameters;
    const FbxBindingTable* table = implementation->GetRootTable();
    // Without a root table the map stays empty, and MakeStandardSurfaceLambert then falls back to
    // its default colour and weight.
    if (table == nullptr)
        return parameters;
    for (size_t i = 0; i < table->GetEntryCount(); ++i)
    {
        const char* source = table->GetEntry(i).GetSource();
        FbxProperty property = material->FindPropertyHierarchical(source, true);
        // The material itself is searched first, and its root property only when that finds
        // nothing. An entry that neither search resolves is left out of the map.
        if (!property.IsValid())
            property = material->RootProperty.FindHierarchical(source, true);
        // The key is the property's own name, not the source string of the entry, so callers look
        // up by that name. If two entries lead to properties of the same name, the later one
        // replaces the earlier.
        if (property.IsValid())
            parameters[property.GetName().Str()] = property;
    }
    return parameters;
}

// A texture path as this machine can open it: the separators of the other system turned into
// ours; when nothing exists there, a relative path taken from the FBX file's folder, and then
// (a path written on another machine) the file name alone beside the FBX file.
std::filesystem::path ResolveTexturePath(const std::string& stored, const std::filesystem::path& folder)
{
    std::string portable = stored;
#ifndef _WIN32
    // Outside Windows a backslash is an ordinary file name character: "tex\wood.png" would count
    // as one single name, and both the folder join and filename() below would miss the file.
    std::replace(portable.begin(), portable.end(), '\\', '/');
#endif
    const std::filesystem::path path = PathFromUtf8(portable);
    if (path.empty())
        return {};
    // Order decides which file wins. For "tex/wood.png" and folder "/models/a" the tries are
    // "tex/wood.png" (against the working directory), "/models/a/tex/wood.png" and
    // "/models/a/wood.png".
    std::vector<std::filesystem::path> candidates{path};
    if (!folder.empty())
    {
        // Joining an absolute path to the folder would just give the absolute path again, which is
        // already the first candidate.
        if (path.is_relative())
            candidates.push_back(folder / path);
        // A path ending in a separator has no file name. Joining the empty name would give the
        // folder itself, which exists and would be returned as if it were a texture.
        if (!path.filename().empty())
            candidates.push_back(folder / path.filename());
    }
    for (const std::filesystem::path& candidate : candidates)
    {
        // With an error code, exists() reports a failed query as false instead of throwing, so an
        // unreadable location only moves the search to the next candidate.
        std::error_code error;
        if (std::filesystem::exists(candidate, error))
            return candidate;
    }
    return {};
}

} // namespace

std::shared_ptr<Engine::Scene::FileTexture> FbxSceneConverter::FindDiffuseTexture(FbxFileTexture* texture)
{
    if (texture == nullptr)
        return nullptr;
    const std::string stored = texture->GetFileName();
    spdlog::trace("Diffuse Texture Path:[{}]", Platform::ToNarrow(PathFromUtf8(stored)));
    const std::filesystem::path path = ResolveTexturePath(stored, folder_);
    if (path.empty())
        return nullptr;
    // The lookup uses the resolved path, not the stored one, so differently written references
    // that resolve to the same path can share one scene texture.
    std::shared_ptr<Engine::Scene::FileTexture> fileTexture = scene_->FindFileTexture(path);
    if (fileTexture == nullptr)
    {
        fileTexture = scene_->CreateFileTexture();
        fileTexture->SetPath(path);
    }
    return fileTexture;
}

// Tries each kind in turn and stops at the first that accepts. An analyzer that declines returns
// before it creates a material or touches the record, so the next one starts from an unchanged
// state. A material nobody accepts becomes a plain grey lambert, so the result is true in every
// case and record.material is set.
bool FbxSceneConverter::AnalyzeFbxMaterial(MaterialRecord& record)
{
    spdlog::trace("Importer::AnalyzeFbxMaterial(): [{}]", record.source->GetName());
    spdlog::trace("analyze material");
    // In the FBX SDK the phong class derives from the lambert class, so phong has to be tested
    // first; otherwise a phong material could be taken as lambert and lose its specular part.
    if (AnalyzeFbxPhong(record) || AnalyzeFbxLambert(record) || AnalyzeFbxStandardSurfaceMaya(record) ||
        AnalyzeFbxStandardSurfaceMax(record))
        return true;

    spdlog::trace("Material[{}]->Unknown", record.source->GetName());
    auto material = scene_->CreateMaterial<LambertMaterial>();
    material->SetName(record.source->GetName());
    material->SetDiffuse(glm::vec3(0.7f, 0.7f, 0.7f));
    record.material = material;
    return true;
}

bool FbxSceneConverter::AnalyzeFbxPhong(MaterialRecord& record)
{
    if (!record.source->GetClassId().Is(FbxSurfacePhong::ClassId))
        return false;
    auto* phong = static_cast<FbxSurfacePhong*>(record.source);
    spdlog::trace("Material[{}]->Phong", phong->GetName());
    spdlog::trace("analyze FbxSurfacePhong");

    auto material = scene_->CreateMaterial<PhongMaterial>();
    material->SetName(phong->GetName());
    // The factor is folded into the colour: (0.8, 0.4, 0.2) with factor 0.5 is stored as (0.4,
    // 0.2, 0.1).
    material->SetDiffuse(ToVec3(phong->Diffuse.Get()) * static_cast<float>(phong->DiffuseFactor.Get()));
    // Ambient is scaled down once more: white with factor 1 ends as 0.2 per channel, the same
    // value MakeStandardSurfaceLambert sets.
    material->SetAmbient(ToVec3(phong->Ambient.Get()) * static_cast<float>(phong->AmbientFactor.Get()) *
                         0.2f);
    material->SetSpecular(ToVec3(phong->Specular.Get()) * static_cast<float>(phong->SpecularFactor.Get()));
    material->SetShininess(static_cast<float>(phong->Shininess.Get()));
    // The texture hangs on the diffuse property, not on its value. Null is passed on when nothing
    // is connected or the file cannot be found.
    material->SetDiffuseTexture(
        FindDiffuseTexture(GetFbxFileTexture(phong->FindProperty(FbxSurfaceMaterial::sDiffuse, true))));
    record.material = material;
    return true;
}

bool FbxSceneConverter::AnalyzeFbxLambert(MaterialRecord& record)
{
    if (!record.source->GetClassId().Is(FbxSurfaceLambert::ClassId))
        return false;
    auto* lambert = static_cast<FbxSurfaceLambert*>(record.source);
    spdlog::trace("Material[{}]->Lambert", lambert->GetName());
    spdlog::trace("analyze FbxSurfaceLambert");

    auto material = scene_->CreateMaterial<LambertMaterial>();
    material->SetName(lambert->GetName());
    material->SetDiffuse(ToVec3(lambert->Diffuse.Get()) * static_cast<float>(lambert->DiffuseFactor.Get()));
    material->SetAmbient(ToVec3(lambert->Ambient.Get()) * static_cast<float>(lambert->AmbientFactor.Get()) *
                         0.2f);
    material->SetDiffuseTexture(
        FindDiffuseTexture(GetFbxFileTexture(lambert->FindProperty(FbxSurfaceMaterial::sDiffuse, true))));
    record.material = material;
    return true;
}

bool FbxSceneConverter::AnalyzeFbxStandardSurfaceMaya(MaterialRecord& record)
{
    const FbxImplementation* implementation = FindImplementation(record.source, "AiOSL", "ARNOLD_SHADER_ID");
    if (implementation == nullptr)
        return false;
    spdlog::trace("Material[{}]->Standard Surface(Maya) [convert to lambert]", record.source->GetName());
    MakeStandardSurfaceLambert(record, implementation, "baseColor", "", "base");
    return true;
}

bool FbxSceneConverter::AnalyzeFbxStandardSurfaceMax(MaterialRecord& record)
{
    const FbxImplementation* implementation = FindImplementation(record.source, "StandardSSL", "OSL");
    if (implementation == nullptr)
        return false;
    spdlog::trace("Material[{}]->Standard Surface(3DSMax) [convert to lambert]", record.source->GetName());
    MakeStandardSurfaceLambert(record, implementation, "base_color", "base_color_map", "base_weight");
    return true;
}

// Reduces a standard surface to a lambert with diffuse colour, weight and texture, read from the
// bound parameters by the names the caller gives. A missing colour leaves white and a missing
// weight leaves 1.
void FbxSceneConverter::MakeStandardSurfaceLambert(MaterialRecord& record, const FbxImplementation* implementation,
                                                   const char* colorName, const char* mapName,
                                                   const char* weightName)
{
    auto material = scene_->CreateMaterial<LambertMaterial>();
    const auto parameters = BindingParameters(record.source, implementation);
    glm::vec3 color(1.0f);
    FbxFileTexture* texture = nullptr;
    if (const auto found = parameters.find(colorName); found != parameters.end())
    {
        color = ToVec3(found->second.Get<FbxDouble3>());
        texture = GetFbxFileTexture(found->second);
        // The map parameter is only a fallback for a colour property without its own texture. It
        // is not consulted at all when the colour parameter is missing.
        if (texture == nullptr && *mapName != '\0')
        {
            if (const auto map = parameters.find(mapName); map != parameters.end())
                texture = GetFbxFileTexture(map->second);
        }
    }
    float weight = 1.0f;
    if (const auto found = parameters.find(weightName); found != parameters.end())
        weight = static_cast<float>(found->second.Get<double>());

    // A colour of 0.5 per channel with weight 0.8 is stored as 0.4.
    material->SetDiffuse(color * weight);
    material->SetAmbient(glm::vec3(0.2f));
    if (texture != nullptr)
        material->SetDiffuseTexture(FindDiffuseTexture(texture));
    record.material = material;
}

} // namespace HalvoViewer::Importer
