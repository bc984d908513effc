#pragma once

// Inner records shared by the layer's sources; not part of its interface.

#include "fbx/Fbx.h"

#include <string>
#include <vector>

namespace HalvoViewer::Fbx
{

struct PropertyData
{
    std::string name; // full "|" path as written
    std::string type; // data type as written ("ColorRGB", "double", "KString", ...)
    std::vector<double> numbers;
    long long integer = 0; // first value exactly, for 64-bit values such as KTime
    std::string text;
    bool isText = false;
    std::vector<FbxObject*> sources; // objects connected to this property, in connection order
};

template <class T> T* CreateManaged(FbxManager* manager, const char* name)
{
    if (!manager)
    {
        return nullptr;
    }
    T* object = new T(manager, name);
    manager->Adopt(object);
    return object;
}

} // namespace HalvoViewer::Fbx
