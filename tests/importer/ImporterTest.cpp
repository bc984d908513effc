#include "engine/scene/Scene.h"
#include "importer/Importer.h"
#include "tests/support/LogCapture.h"

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <stdexcept>
#include <string>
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

// An import that reports two steps and then waits until the test lets it finish.
class GatedImporter : public Importer
{
public:
    explicit GatedImporter(Outcome outcome, std::atomic<bool>* finished = nullptr)
        : outcome_(outcome), finished_(finished)
    {
    }

    ~GatedImporter() override { Wait(-1); }

    void Open() { gate_.set_value(); }

    std::promise<void> started;

protected:
    std::shared_ptr<Scene> ProcessLoadScene() override
    {
        SetProgressMax(2);
        SetProgress(1, "Working");
        started.set_value();
        gate_.get_future().wait();
        SetProgress(2, "Done");
        if (finished_ != nullptr)
            *finished_ = true;
        switch (outcome_)
        {
        case Outcome::Scene: return std::make_shared<Scene>("loaded");
        case Outcome::Failure: return nullptr;
        case Outcome::Exception: throw std::runtime_error("boom");
        }
        return nullptr;
    }

private:
    Outcome outcome_;
    std::atomic<bool>* finished_;
    std::promise<void> gate_;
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
    auto started = importer.started.get_future();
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
        {"exception on the import thread", Outcome::Exception, {"Failed: Importer::ProcessLoadScene() [boom]"}},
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
    std::atomic<bool> finished{false};
    auto importer = std::make_unique<GatedImporter>(Outcome::Scene, &finished);
    auto started = importer->started.get_future();
    importer->LoadAsync();
    started.wait();
    // The destructor blocks until the import ends, so the gate is opened from elsewhere.
    GatedImporter* raw = importer.get();
    std::thread opener(
        [raw]
        {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            raw->Open();
        });
    importer.reset();
    EXPECT_TRUE(finished.load());
    opener.join();
}
