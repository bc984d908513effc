#include "importer/Importer.h"

#include "engine/scene/Scene.h"
#include "tests/support/LogCapture.h"

#include <atomic>
#include <chrono>
#include <future>
#include <gtest/gtest.h>
#include <numeric>
#include <stdexcept>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

using HalvoViewer::Engine::Scene::Scene;
using HalvoViewer::Importer::Importer;
using HalvoViewer::Testing::LogCapture;

namespace
{

enum class Outcome
{
    Scene,
    Failure,
    Exception,
};

// What a gated load shares with the test: it reports two steps, says it has started, and ends only
// once the test opens the gate.
struct Gate
{
    std::promise<void> started;
    std::promise<void> open;
    std::shared_future<void> opened = open.get_future().share();
    std::atomic<bool> finished{false};
};

std::shared_ptr<Scene> RunGated(Gate& gate, Importer& importer)
{
    importer.SetProgressMax(2);
    importer.SetProgress(1, "Working");
    gate.started.set_value();
    gate.opened.wait();
    importer.SetProgress(2, "Done");
    gate.finished = true;
    return std::make_shared<Scene>("loaded");
}

class GatedImporter : public Importer
{
public:
    explicit GatedImporter(Outcome outcome) : outcome_(outcome) {}

    std::future<void> Started() { return gate_->started.get_future(); }
    void Open() { gate_->open.set_value(); }

protected:
    SceneLoad CreateSceneLoad() override
    {
        return [outcome = outcome_, gate = gate_](Importer& importer) -> std::shared_ptr<Scene>
        {
            auto scene = RunGated(*gate, importer);
            switch (outcome)
            {
            case Outcome::Scene:
                return scene;
            case Outcome::Failure:
                return nullptr;
            case Outcome::Exception:
                throw std::runtime_error("boom");
            }
            return nullptr;
        };
    }

private:
    Outcome outcome_;
    std::shared_ptr<Gate> gate_ = std::make_shared<Gate>();
};

} // namespace

TEST(ImporterTest, IdleImporterIsDoneAndEmpty)
{
    GatedImporter importer(Outcome::Scene);
    EXPECT_TRUE(importer.Wait(0));
    EXPECT_EQ(importer.GetProgressMax(), 0u);
    EXPECT_EQ(importer.GetProgress(), 0u);
    EXPECT_EQ(importer.GetProgressMessage(), "");
    EXPECT_EQ(importer.GetScene(), nullptr);
}

TEST(ImporterTest, LoadRunsOnItsOwnThreadAndHandsOverOnce)
{
    GatedImporter importer(Outcome::Scene);
    auto started = importer.Started();
    importer.LoadAsync();
    started.wait();
    EXPECT_FALSE(importer.Wait(0));
    EXPECT_FALSE(importer.Wait(5));
    EXPECT_EQ(importer.GetProgressMax(), 2u);
    EXPECT_EQ(importer.GetProgress(), 1u);
    EXPECT_EQ(importer.GetProgressMessage(), "Working");

    importer.Open();
    EXPECT_TRUE(importer.Wait(-1));
    const auto scene = importer.GetScene();
    ASSERT_NE(scene, nullptr);
    EXPECT_EQ(scene->GetName(), "loaded");
    EXPECT_EQ(importer.GetScene(), scene);
    EXPECT_TRUE(importer.Wait(0));
    EXPECT_EQ(importer.GetProgressMessage(), "Done");
}

TEST(ImporterTest, FailuresEndWithAnEmptySceneAndKeepTheLastStep)
{
    struct Case
    {
        const char* name;
        Outcome outcome;
        std::vector<std::string> errors;
    };
    const Case cases[] = {
        {"reported failure", Outcome::Failure, {}},
        {"exception on the import thread",
         Outcome::Exception,
         {"Failed: Importer::ProcessLoadScene() [boom]"}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        LogCapture log;
        GatedImporter importer(c.outcome);
        importer.LoadAsync();
        importer.Open();
        EXPECT_TRUE(importer.Wait(-1));
        EXPECT_EQ(importer.GetScene(), nullptr);
        EXPECT_EQ(importer.GetProgress(), 2u);
        EXPECT_EQ(log.Texts(4), c.errors);
    }
}

TEST(ImporterTest, DestroyingDuringALoadWaitsForItsEnd)
{
    // A concrete importer as the real ones are made: data of its own that the load works on (the
    // path, for them), and no wait of its own in its destructor. The gate opens only once that
    // destructor has run, so the load reads its data after the concrete importer is gone.
    class DataImporter : public Importer
    {
    public:
        DataImporter(std::shared_ptr<Gate> gate, std::shared_ptr<std::atomic<int>> sum,
                     std::thread& loadThread)
            : gate_(std::move(gate)), sum_(std::move(sum)), loadThread_(loadThread)
        {
        }
        ~DataImporter() override { destroyed.set_value(); }

        std::promise<void> destroyed;

    protected:
        SceneLoad CreateSceneLoad() override
        {
            return [gate = gate_, sum = sum_, data = data_](Importer& importer)
            {
                auto scene = RunGated(*gate, importer);
                *sum = std::accumulate(data.begin(), data.end(), 0);
                return scene;
            };
        }

        // A thread whose future does not wait when it is destroyed, unlike std::async's: only the base's
        // own wait can hold its destruction back.
        std::future<ScenePtr> StartThread(std::function<ScenePtr()> task) override
        {
            auto promise = std::make_shared<std::promise<ScenePtr>>();
            auto future = promise->get_future();
            loadThread_ = std::thread([promise, task = std::move(task)] { promise->set_value(task()); });
            return future;
        }

    private:
        std::shared_ptr<Gate> gate_;
        std::shared_ptr<std::atomic<int>> sum_;
        std::vector<int> data_ = std::vector<int>(1000, 7);
        std::thread& loadThread_;
    };

    auto gate = std::make_shared<Gate>();
    auto sum = std::make_shared<std::atomic<int>>(0);
    std::thread loadThread;
    auto importer = std::make_unique<DataImporter>(gate, sum, loadThread);
    auto started = gate->started.get_future();
    auto destroyed = importer->destroyed.get_future();
    importer->LoadAsync();
    started.wait();
    std::thread opener(
        [&]
        {
            destroyed.wait();
            // Time for a destructor that does not wait to return first.
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            gate->open.set_value();
        });
    // Blocks until the load has ended; it sets its last step on the base, which must still be there.
    importer.reset();
    EXPECT_TRUE(gate->finished.load());
    EXPECT_EQ(sum->load(), 7000);
    opener.join();
    loadThread.join();
}

TEST(ImporterTest, NoThreadForTheLoadIsAFailedLoad)
{
    // The system refuses the first thread; a later load gets one.
    class NoThreadImporter : public GatedImporter
    {
    public:
        NoThreadImporter() : GatedImporter(Outcome::Scene) {}

    protected:
        std::future<ScenePtr> StartThread(std::function<ScenePtr()> task) override
        {
            if (refusals_-- > 0)
                throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
            return GatedImporter::StartThread(std::move(task));
        }

    private:
        int refusals_ = 1;
    };

    NoThreadImporter importer;
    LogCapture log;
    EXPECT_NO_THROW(importer.LoadAsync());
    const std::string reason =
        std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again)).what();
    EXPECT_EQ(log.Texts(4), std::vector<std::string>{"Failed: Importer::LoadAsync() [" + reason + "]"});
    EXPECT_TRUE(importer.Wait(0));
    EXPECT_EQ(importer.GetScene(), nullptr);
    EXPECT_EQ(importer.GetProgressMax(), 0u);
    EXPECT_EQ(importer.GetProgressMessage(), "");

    importer.Open();
    importer.LoadAsync();
    const auto scene = importer.GetScene();
    ASSERT_NE(scene, nullptr);
    EXPECT_EQ(scene->GetName(), "loaded");
}
