#pragma once

// Raw views of flatbuffers buffers for tests: which fields a table's vtable lists, and where.

#include <cstdint>
#include <cstring>
#include <flatbuffers/flatbuffers.h>
#include <vector>

namespace HalvoViewer::Testing
{

template <typename T> T ReadLittle(const std::vector<uint8_t>& bytes, size_t at)
{
    T value{};
    std::memcpy(&value, bytes.data() + at, sizeof(T));
    return value;
}

// The table at `table` (a byte position in the buffer): the vtable's entry of each field, in field
// order; 0 for a field that is not written.
inline std::vector<uint16_t> VtableEntries(const std::vector<uint8_t>& bytes, size_t table)
{
    const size_t vtable = table - static_cast<size_t>(ReadLittle<int32_t>(bytes, table));
    const uint16_t vtableSize = ReadLittle<uint16_t>(bytes, vtable);
    std::vector<uint16_t> entries;
    for (size_t at = 4; at < vtableSize; at += 2)
        entries.push_back(ReadLittle<uint16_t>(bytes, vtable + at));
    return entries;
}

// The root table's position: the 32-bit offset in the first four bytes.
inline size_t RootTable(const std::vector<uint8_t>& bytes)
{
    return ReadLittle<uint32_t>(bytes, 0);
}

// The numbers of the fields a table has written (entry not 0).
inline std::vector<int> WrittenFields(const std::vector<uint8_t>& bytes, size_t table)
{
    std::vector<int> fields;
    const std::vector<uint16_t> entries = VtableEntries(bytes, table);
    for (size_t i = 0; i < entries.size(); ++i)
    {
        if (entries[i] != 0)
            fields.push_back(static_cast<int>(i));
    }
    return fields;
}

inline std::vector<uint8_t> Bytes(const flatbuffers::FlatBufferBuilder& builder)
{
    return std::vector<uint8_t>(builder.GetBufferPointer(), builder.GetBufferPointer() + builder.GetSize());
}

} // namespace HalvoViewer::Testing
