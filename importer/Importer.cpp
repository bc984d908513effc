#include "importer/Importer.h"

#include "platform/LargeMemory.h"

#include <spdlog/spdlog.h>

#include <chrono>
#include <exception>

namespace HalvoViewer::Importer
{

Importer::~Importer()
{
    // Concrete importers wait in their own destructors, before their members go; this
    // covers a load started on the base alone.
    Wait(-1);
}

void Importer::LoadAsync()
{
    if (pendingLoad_.valid())
        pendingLoad_.get();
    scene_.reset();
    pendingLoad_ = std::async(std::launch::async,
                              [this]() -> std::shared_ptr<Engine::Scene::Scene>
                              {
                                  const Platform::LargeMemorySettler settleWhenDone;
                                  // Whatever goes wrong on the import thread ends this import only:
                                  // an error line and no scene, never a dead program.
                                  try
                                  {
                                      return ProcessLoadScene();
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
                              });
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

std::shared_ptr<Engine::Scene::Scene> Importer::GetScene()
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
