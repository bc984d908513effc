#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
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

// Base of the scene importers: runs a load on a thread of its own, hands the finished scene to the
// owner and carries the import's progress for the overlay.
//
// The concrete importer makes the load (CreateSceneLoad) on the owner's thread when the load starts;
// the load carries copies of what it reads and reports its steps through the importer it is handed, of
// which it uses the base alone. The base owns the load and waits for it in its destructor, before any of
// its own members or the load's data are released. So destroying an importer at any time is safe
// whatever the concrete importer's destructor does: its members go first, but no running load uses them.
class Importer
{
public:
    using ScenePtr = std::shared_ptr<Engine::Scene::Scene>;
    // One load: runs on the import thread, reports through `importer` and returns the finished scene,
    // or an empty handle when the import failed and said why.
    using SceneLoad = std::function<ScenePtr(Importer& importer)>;

    Importer() = default;
    // Waits until a running load has ended.
    virtual ~Importer();
    Importer(const Importer&) = delete;
    Importer& operator=(const Importer&) = delete;

    // Starts the load on a new thread and returns at once. When the load cannot be started (no thread
    // to be had), the load has failed: an error line, and an empty scene from GetScene.
    void LoadAsync();
    // True when no load runs any more; a negative time waits for the end, 0 only polls.
    bool Wait(int32_t milliseconds);
    // The loaded scene (empty when the import failed); waits for a running load.
    ScenePtr GetScene();

    void SetProgressMax(uint64_t max);
    void SetProgress(uint64_t step, const char* text);
    uint64_t GetProgress() const { return progress_.load(); }
    uint64_t GetProgressMax() const { return progressMax_.load(); }
    std::string GetProgressMessage() const;

protected:
    // Makes the load that LoadAsync starts; called on the owner's thread while the whole importer lives.
    // The load must not refer to this importer's own members: take copies.
    virtual SceneLoad CreateSceneLoad() = 0;

    // Runs `task` on a new thread; throws std::system_error when no thread can be started.
    virtual std::future<ScenePtr> StartThread(std::function<ScenePtr()> task);

private:
    std::future<ScenePtr> pendingLoad_;
    ScenePtr scene_;
    mutable std::mutex mutex_;
    std::atomic<uint64_t> progressMax_{0};
    std::atomic<uint64_t> progress_{0};
    std::string progressText_;
};

} // namespace HalvoViewer::Importer
