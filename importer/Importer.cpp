#include "importer/Importer.h"

#include "platform/LargeMemory.h"

#include <chrono>
#include <exception>
#include <spdlog/spdlog.h>

namespace HalvoViewer::Importer
{

Importer::~Importer()
{
    // The concrete importer's members are gone already, but the load only uses its own copies and
    // this base, whose members and the load itself are released after this wait.
    Wait(-1);
}

void Importer::LoadAsync()
{
    if (pendingLoad_.valid())
        pendingLoad_.get();
    scene_.reset();
    try
    {
        // Made here, where the whole importer lives; from now on the task owns the load.
        auto task = [this, load = CreateSceneLoad()]() -> ScenePtr
        {
            // Whatever goes wrong on the import thread ends this import only: an error line and no
            // scene, never a dead program. However it ends, the large-block pool then keeps only
            // what this import needed.
            const Platform::LargeMemorySettler settleWhenDone;
            try
            {
                return load(*this);
            }
            catch (const std::exception& exception)
            {
                spdlog::error("Failed: Importer::ProcessLoadScene() [{}]", exception.what());
            }
            catch (...)
            {
                spdlog::error("Failed: Importer::ProcessLoadScene() [Unknown exception]");
            }
            return nullptr;
        };
        pendingLoad_ = StartThread(std::move(task));
    }
    catch (const std::exception& exception)
    {
        // No thread (or no memory) for the load: it has ended at once, without a scene.
        spdlog::error("Failed: Importer::LoadAsync() [{}]", exception.what());
        std::promise<ScenePtr> failed;
        failed.set_value(nullptr);
        pendingLoad_ = failed.get_future();
    }
}

std::future<Importer::ScenePtr> Importer::StartThread(std::function<ScenePtr()> task)
{
    return std::async(std::launch::async, std::move(task));
}

bool Importer::Wait(int32_t milliseconds)
{
    if (!pendingLoad_.valid())
        return true;
    if (milliseconds < 0)
    {
        pendingLoad_.wait();
        return true;
    }
    return pendingLoad_.wait_for(std::chrono::milliseconds(milliseconds)) == std::future_status::ready;
}

Importer::ScenePtr Importer::GetScene()
{
    if (pendingLoad_.valid())
        scene_ = pendingLoad_.get();
    return scene_;
}

void Importer::SetProgressMax(uint64_t max)
{
    std::lock_guard lock(mutex_);
    progressMax_ = max;
}

void Importer::SetProgress(uint64_t step, const char* text)
{
    std::lock_guard lock(mutex_);
    progress_ = step;
    progressText_ = text != nullptr ? text : "";
}

std::string Importer::GetProgressMessage() const
{
    std::lock_guard lock(mutex_);
    return progressText_;
}

} // namespace HalvoViewer::Importer
