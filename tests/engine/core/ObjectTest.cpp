/*
 * Checks the hand-made type information behind Object: IsA, IsDerivedFrom and Cast follow the
 * parent links between type records, which may differ from C++ inheritance. Lion is the class that
 * tells the two apart. The last test covers the object's name, which must be an own copy of the
 * characters it was given.
 */
#include "engine/core/Object.h"

#include <algorithm>
#include <gtest/gtest.h>
#include <string>
#include <string_view>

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

// The last argument sets the parent record. Lion names Animal here although it derives from Cat in
// C++, so its chain of records is Lion, Animal, Object and never passes through Cat.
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
    // A record counts as derived from itself, while the relation does not run from parent to
    // child, as the next line shows.
    EXPECT_TRUE(Cat::StaticType()->IsDerivedFrom(Cat::StaticType()));
    EXPECT_FALSE(Animal::StaticType()->IsDerivedFrom(Cat::StaticType()));
}

TEST(CastTest, ReturnsTheObjectOnlyForItsRecordLine)
{
    Lion lion("leo");
    Object* object = &lion;
    EXPECT_EQ(Cast<Lion>(object), &lion);
    EXPECT_EQ(Cast<Animal>(object), &lion);
    // A dynamic_cast would succeed here, since a Lion is a Cat in C++; Cast goes by records and
    // gives null.
    EXPECT_EQ(Cast<Cat>(object), nullptr);
    EXPECT_EQ(Cast<Cat>(static_cast<Object*>(nullptr)), nullptr);
    const Object* constObject = &lion;
    EXPECT_EQ(Cast<Lion>(constObject), &lion);
}

TEST(ObjectTest, NameIsCopiedFromTheViewAndReplaceable)
{
    // Names arrive as views into buffers the caller reuses: a part of a longer text (no
    // terminating zero), a name too long for a string's inline storage, an empty one and one
    // with a zero byte inside. The object must keep the viewed characters, no more and no fewer.
    struct Case
    {
        const char* label;
        std::string buffer;
        size_t offset;
        size_t length;
    };
    // Offset 9 skips "Armature|" and length 8 takes "Bone.001", leaving "|Mesh" behind it unread.
    // The zero-byte text is built with an explicit length of 5, because building it from the
    // literal alone would stop after "ab".
    const Case cases[] = {
        {"middle of a longer text", "Armature|Bone.001|Mesh", 9, 8},
        {"long name", std::string(200, 'n') + "|tail", 0, 200},
        {"empty", "unused", 3, 0},
        {"zero byte inside", std::string("ab\0cd", 5), 0, 5},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.label);
        std::string buffer = c.buffer;
        const std::string expected = buffer.substr(c.offset, c.length);
        Cat cat(std::string_view(buffer).substr(c.offset, c.length));
        // Overwrites the buffer after construction, so an object that kept the view instead of
        // copying would now show a run of x.
        std::fill(buffer.begin(), buffer.end(), 'x');
        EXPECT_EQ(cat.GetName(), expected);

        buffer = c.buffer;
        // Replaces the name left by the constructor, which already equals the expected one;
        // otherwise a SetName that did nothing would pass.
        cat.SetName("before");
        cat.SetName(std::string_view(buffer).substr(c.offset, c.length));
        std::fill(buffer.begin(), buffer.end(), 'y');
        EXPECT_EQ(cat.GetName(), expected);
    }
}
