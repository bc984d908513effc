#pragma once

#include <atomic>
#include <cstdint>
#include <future>
#include <memory>
#include <mutex>
#include <string>

namespace HalvoViewer::Engine::Scene
{
class Scene;
}

namespace HalvoViewer::Importer
{

// Base of the scene importers: runs ProcessLoadScene on a thread of its own, hands the
// finished scene to the owner and carries the import's progress for the overlay.
class Importer
{
public:
    Importer() = default;
    virtual ~Importer();
    Importer(const Importer&) = delete;
    Importer& operator=(const Importer&) = delete;

    // Starts the load on a new thread and returns at once.
    void LoadAsync();
    // True when no load runs any more; a negative time waits for the end, 0 only polls.
    bool Wait(int32_t milliseconds);
    // The loaded scene (empty when the import failed); waits for a running load.
    std::shared_ptr<Engine::Scene::Scene> GetScene();

    void SetProgressMax(uint64_t max);
    void SetProgress(uint64_t step, const char* text);
    uint64_t GetProgress() const { return progress_.load(); }
    uint64_t GetProgressMax() const { return progressMax_.load(); }
    std::string GetProgressMessage() const;

protected:
    // Runs on the import thread; an empty handle means the import failed and said why.
    virtual std::shared_ptr<Engine::Scene::Scene> ProcessLoadScene() = 0;

private:
    std::future<std::shared_ptr<Engine::Scene::Scene>> pendingLoad_;
    std::shared_ptr<Engine::Scene::Scene> scene_;
    mutable std::mutex mutex_;
    std::atomic<uint64_t> progressMax_{0};
    std::atomic<uint64_t> progress_{0};
    std::string progressText_;
};

} // namespace HalvoViewer::Importer
