#include "engine/core/Object.h"
#include "engine/core/Property.h"

#include <gtest/gtest.h>

#include <atomic>
#include <barrier>
#include <thread>
#include <vector>

using namespace HalvoViewer::Engine::Core;

namespace
{

class Animal : public Object
{
    HALVO_ABSTRACT_TYPE()

public:
    using Object::Object;
};

class Cat : public Animal
{
    HALVO_TYPE()

public:
    using Animal::Animal;
};

// A class whose record tree skips its C++ base, as Mesh does with RenderObject.
class Lion : public Cat
{
    HALVO_TYPE()

public:
    using Cat::Cat;
};

HALVO_DEFINE_TYPE(Animal, "Animal", Object)
HALVO_DEFINE_TYPE(Cat, "Cat", Animal)
HALVO_DEFINE_TYPE(Lion, "Lion", Animal)

} // namespace

TEST(TypeRecordTest, IsAFollowsTheRecordTreeNotTheClassTree)
{
    Cat cat("tom");
    Lion lion("leo");
    struct Case
    {
        const char* name;
        const Object* object;
        const TypeRecord* record;
        bool expected;
    };
    const Case cases[] = {
        {"cat is Cat", &cat, Cat::StaticType(), true},
        {"cat is Animal", &cat, Animal::StaticType(), true},
        {"cat is Object", &cat, Object::StaticType(), true},
        {"cat is not Lion", &cat, Lion::StaticType(), false},
        {"lion is Lion", &lion, Lion::StaticType(), true},
        {"lion is Animal", &lion, Animal::StaticType(), true},
        {"lion is not Cat despite deriving from it", &lion, Cat::StaticType(), false},
        {"null record", &cat, nullptr, false},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.object->IsA(c.record), c.expected);
    }
}

TEST(TypeRecordTest, RecordsCarryNameAndParent)
{
    EXPECT_STREQ(Object::StaticType()->GetName(), "Object");
    EXPECT_EQ(Object::StaticType()->GetParent(), nullptr);
    EXPECT_EQ(Lion::StaticType()->GetParent(), Animal::StaticType());
    EXPECT_FALSE(Cat::StaticType()->IsDerivedFrom(nullptr));
    EXPECT_TRUE(Cat::StaticType()->IsDerivedFrom(Cat::StaticType()));
    EXPECT_FALSE(Animal::StaticType()->IsDerivedFrom(Cat::StaticType()));
}

TEST(CastTest, ReturnsTheObjectOnlyForItsRecordLine)
{
    Lion lion("leo");
    Object* object = &lion;
    EXPECT_EQ(Cast<Lion>(object), &lion);
    EXPECT_EQ(Cast<Animal>(object), &lion);
    EXPECT_EQ(Cast<Cat>(object), nullptr);
    EXPECT_EQ(Cast<Cat>(static_cast<Object*>(nullptr)), nullptr);
    const Object* constObject = &lion;
    EXPECT_EQ(Cast<Lion>(constObject), &lion);
}

TEST(ObjectTest, NameIsCopiedAndReplaceable)
{
    std::string source = "first";
    Cat cat(source);
    source = "changed";
    EXPECT_EQ(cat.GetName(), "first");
    cat.SetName("second");
    EXPECT_EQ(cat.GetName(), "second");
}

namespace
{

std::atomic<int> g_propertyConstructions{0};

class CountedProperty : public Property
{
public:
    CountedProperty() : Property("Counted") { ++g_propertyConstructions; }
};

class LateBird : public Object
{
    HALVO_TYPE()

public:
    using Object::Object;
};

const TypeRecord* LateBird::StaticType()
{
    static const CountedProperty counted;
    static const Property* const properties[] = {&counted};
    static const TypeRecord record("LateBird", Object::StaticType(), properties, 1);
    return &record;
}

} // namespace

TEST(TypeRecordTest, FirstUseFromSeveralThreadsBuildsOneRecord)
{
    constexpr int kThreads = 8;
    std::barrier start(kThreads);
    std::vector<const TypeRecord*> seen(kThreads, nullptr);
    std::vector<std::thread> threads;
    for (int i = 0; i < kThreads; ++i)
    {
        threads.emplace_back(
            [&, i]
            {
                start.arrive_and_wait();
                seen[static_cast<size_t>(i)] = LateBird::StaticType();
            });
    }
    for (auto& thread : threads)
        thread.join();

    for (const TypeRecord* record : seen)
        EXPECT_EQ(record, seen[0]);
    EXPECT_STREQ(seen[0]->GetName(), "LateBird");
    EXPECT_EQ(seen[0]->GetPropertyCount(), 1u);
    EXPECT_EQ(g_propertyConstructions.load(), 1);
}
