#pragma once

#include "engine/core/Object.h"

namespace HalvoViewer::Engine::Core
{

// Base of the services a Context holds (render subsystem, resource manager, shader manager).
class Subsystem : public Object
{
    HALVO_ABSTRACT_TYPE()

public:
    explicit Subsystem(std::string_view name) : Object(name) {}
};

} // namespace HalvoViewer::Engine::Core
