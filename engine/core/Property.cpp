/*
 * Supplies the refusing defaults of the property interface: reads and writes fail, sizes are zero
 * and elements are null, so a subclass overrides just what it supports.
 */
#include "engine/core/Property.h"

#include <spdlog/spdlog.h>

namespace HalvoViewer::Engine::Core
{

Property::Property(std::string_view name) : name_(name)
{
}

Property::~Property() = default;

uint64_t Property::GetArraySize(Object*) const
{
    return 0;
}

// Minus one means not found; zero would be a valid index.
int64_t Property::FindArrayIndex(Object*, std::string_view) const
{
    return -1;
}

const Property* Property::GetElement(uint64_t) const
{
    return nullptr;
}

bool Property::GetObject(Object*, const TypeRecord*, Object**) const
{
    return false;
}

// The output is left untouched, so callers must test the result before using it.
bool Property::GetValue(Object*, int64_t, PropertyValue*) const
{
    return false;
}

bool Property::GetValue(Object*, PropertyValue*) const
{
    return false;
}

bool Property::SetObject(Object*, const std::shared_ptr<Object>&) const
{
    return false;
}

bool Property::SetValue(Object*, int64_t, const PropertyValue*) const
{
    return false;
}

bool Property::SetValue(Object*, const PropertyValue*) const
{
    return false;
}

void Property::WarnWrongGetType()
{
    spdlog::warn("Property::WarnWrongGetType(): Unknown type");
}

void Property::WarnWrongSetType()
{
    spdlog::warn("Property::WarnWrongSetType(): Unknown type");
}

} // namespace HalvoViewer::Engine::Core
