/*
 * Runs an FBX import as a function handed to the base importer: the converter builds the scene,
 * the animation is read from the still open FBX objects, and the first clip is attached to the
 * root. A failed conversion yields a null scene.
 */
#include "importer/FBXImporter.h"

#include "engine/scene/AnimationComponent.h"
#include "engine/scene/Scene.h"
#include "importer/FbxAnimationImport.h"
#include "importer/FbxSceneConverter.h"

#include <spdlog/spdlog.h>

namespace HalvoViewer::Importer
{

void FBXImporter::SetPath(const std::filesystem::path& path)
{
    // GetPath returns a reference to this member, so it may be passed straight back in.
    if (&path != &path_)
        path_ = path;
}

Importer::SceneLoad FBXImporter::CreateSceneLoad()
{
    // The path is copied, so a later SetPath doesn't affect a load already created.
    return [path = path_](Importer& importer) { return ProcessLoadScene(path, importer); };
}

Importer::ScenePtr FBXImporter::ProcessLoadScene(const std::filesystem::path& path, Importer& importer)
{
    importer.SetProgressMax(8);
    // The converter owns the FBX objects and the partly built scene; whatever ends this call,
    // a failure or an exception, its destructor releases them.
    FbxSceneConverter converter([&importer](uint64_t step, const char* text)
                                { importer.SetProgress(step, text); });
    if (!converter.Import(path))
    {
        spdlog::error("FBXImporter::ProcessLoadScene(): Failed to import fbx.");
        return nullptr;
    }
    std::shared_ptr<Engine::Scene::Scene> scene = converter.GetScene();

    importer.SetProgress(7, "Import Animation");
    ImportFbxAnimation(converter.GetFbxScene(), scene.get());
    // Must follow the animation import, which still reads the FBX scene.
    converter.Clear();

    if (scene->GetAnimationClipCount() > 0)
    {
        auto component = std::make_shared<Engine::Scene::AnimationComponent>("");
        scene->GetRoot()->AddComponent(component);
        component->SetClip(scene->GetAnimationClip(0));
    }
    importer.SetProgress(8, "Finished");
    return scene;
}

} // namespace HalvoViewer::Importer
