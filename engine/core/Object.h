#pragma once

// The engine's run-time type system: one static TypeRecord per reflected class, tested
// with Object::IsA and Cast instead of built-in RTTI. The record tree is deliberately
// allowed to differ from the class tree.

#include <cstdint>
#include <string>
#include <string_view>

namespace HalvoViewer::Engine::Core
{

class Property;

class TypeRecord
{
public:
    TypeRecord(std::string_view name, const TypeRecord* parent, const Property* const* properties,
               uint64_t propertyCount);
    TypeRecord(const TypeRecord&) = delete;
    TypeRecord& operator=(const TypeRecord&) = delete;

    const char* GetName() const { return name_.c_str(); }
    const TypeRecord* GetParent() const { return parent_; }

    // True when `record` is this record or one of its ancestors.
    bool IsDerivedFrom(const TypeRecord* record) const;

    // Properties of this record and all its ancestors, the root-most ancestor's first.
    uint64_t GetPropertyCount() const;
    const Property* GetPropertyAt(uint64_t index) const;

    // "Name" or "Name.x|y|z|w" (an element of a vector property); null when nothing matches.
    const Property* FindProperty(std::string_view path) const;

private:
    std::string name_;
    const TypeRecord* parent_;
    const Property* const* properties_;
    uint64_t propertyCount_;
};

class Object
{
public:
    explicit Object(std::string_view name);
    virtual ~Object();
    Object(const Object&) = delete;
    Object& operator=(const Object&) = delete;

    virtual const TypeRecord* GetType() const = 0;

    const std::string& GetName() const { return name_; }
    void SetName(std::string_view name) { name_ = name; }

    bool IsA(const TypeRecord* record) const;

    static const TypeRecord* StaticType();

private:
    std::string name_;
};

// The object as a T when it is one by its type record, else null.
template <typename T>
T* Cast(Object* object)
{
    return object != nullptr && object->IsA(T::StaticType()) ? static_cast<T*>(object) : nullptr;
}

template <typename T>
const T* Cast(const Object* object)
{
    return object != nullptr && object->IsA(T::StaticType()) ? static_cast<const T*>(object) : nullptr;
}

} // namespace HalvoViewer::Engine::Core

// Declares the record of a class whose GetType stays abstract.
#define HALVO_ABSTRACT_TYPE()                                                                                      \
public:                                                                                                            \
    static const ::HalvoViewer::Engine::Core::TypeRecord* StaticType();

// Declares the record of a concrete class and answers it from GetType.
#define HALVO_TYPE()                                                                                               \
public:                                                                                                            \
    static const ::HalvoViewer::Engine::Core::TypeRecord* StaticType();                                            \
    const ::HalvoViewer::Engine::Core::TypeRecord* GetType() const override                                       \
    {                                                                                                              \
        return StaticType();                                                                                       \
    }

// Defines the record of a class without reflected properties. The parent's record is made
// first; function-local statics make first use thread-safe and destroy records at exit.
#define HALVO_DEFINE_TYPE(Class, RecordName, ParentClass)                                                          \
    const ::HalvoViewer::Engine::Core::TypeRecord* Class::StaticType()                                             \
    {                                                                                                              \
        static const ::HalvoViewer::Engine::Core::TypeRecord record(RecordName, ParentClass::StaticType(),         \
                                                                    nullptr, 0);                                   \
        return &record;                                                                                            \
    }
