/*
 * Answers type questions about objects by walking a chain of records from a class up to its root.
 * Object::IsA asks the virtual GetType for the record and hands the climb to IsDerivedFrom.
 * Property look-ups treat the chain as one list, ancestors first, and work out that view by
 * recursion on each call, so nothing is cached.
 */
#include "engine/core/Object.h"

#include "engine/core/Property.h"

namespace HalvoViewer::Engine::Core
{

// The property array is kept by pointer, not copied, so it must outlive the record.
TypeRecord::TypeRecord(std::string_view name, const TypeRecord* parent, const Property* const* properties,
                       uint64_t propertyCount)
    : name_(name), parent_(parent), properties_(properties), propertyCount_(propertyCount)
{
}

bool TypeRecord::IsDerivedFrom(const TypeRecord* record) const
{
    for (const TypeRecord* current = this; current != nullptr; current = current->parent_)
    {
        if (current == record)
            return true;
    }
    return false;
}

uint64_t TypeRecord::GetPropertyCount() const
{
    return (parent_ != nullptr ? parent_->GetPropertyCount() : 0) + propertyCount_;
}

const Property* TypeRecord::GetPropertyAt(uint64_t index) const
{
    // With 2 inherited and 3 own properties, index 3 becomes own slot 1, and index 5 yields null.
    const uint64_t inherited = parent_ != nullptr ? parent_->GetPropertyCount() : 0;
    if (index < inherited)
        return parent_->GetPropertyAt(index);
    index -= inherited;
    return index < propertyCount_ ? properties_[index] : nullptr;
}

const Property* TypeRecord::FindProperty(std::string_view path) const
{
    std::string_view head = path;
    std::string_view rest;
    bool hasRest = false;
    if (const size_t dot = path.find('.'); dot != std::string_view::npos)
    {
        head = path.substr(0, dot);
        rest = path.substr(dot + 1);
        hasRest = true;
    }

    const uint64_t count = GetPropertyCount();
    // Ancestors come first, so their property wins over a later one of the same name.
    for (uint64_t i = 0; i < count; ++i)
    {
        const Property* property = GetPropertyAt(i);
        if (property->GetName() != head)
            continue;
        if (!hasRest)
            return property;
        if (rest.size() == 1)
        {
            // One of these letters ends the search, even when GetElement has no such element and
            // returns null.
            switch (rest[0])
            {
            case 'x': return property->GetElement(0);
            case 'y': return property->GetElement(1);
            case 'z': return property->GetElement(2);
            case 'w': return property->GetElement(3);
            default: break;
            }
        }
        // Any other rest: a later property of the same name may still match.
    }
    return nullptr;
}

Object::Object(std::string_view name) : name_(name)
{
}

Object::~Object() = default;

bool Object::IsA(const TypeRecord* record) const
{
    // Without this test a null record would equal a null GetType and pass.
    if (record == nullptr)
        return false;
    const TypeRecord* own = GetType();
    return own == record || (own != nullptr && own->IsDerivedFrom(record));
}

const TypeRecord* Object::StaticType()
{
    static const TypeRecord record("Object", nullptr, nullptr, 0);
    return &record;
}

} // namespace HalvoViewer::Engine::Core
