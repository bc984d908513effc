#pragma once

// A small FBX writer for tests, fuzz seeds and benchmarks: builds record trees and writes them as binary FBX
// (32-bit headers before 7500, 64-bit from 7500; arrays raw or zlib) or ASCII FBX.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace HalvoViewer::Fbx::Testing
{

struct WValue
{
    char type = 'L'; // Y C I F D L S R, arrays f d l i b
    int64_t integer = 0;
    double real = 0.0;
    std::string text;
    std::vector<double> reals;     // f, d arrays
    std::vector<int64_t> integers; // i, l, b arrays
    std::vector<uint32_t> bits;    // f arrays given as bit patterns (used when not empty)

    static WValue Int(int64_t v, char t = 'L');
    static WValue Real(double v, char t = 'D');
    static WValue Str(std::string v);
    static WValue Doubles(std::vector<double> v, char t = 'd');
    static WValue Ints(std::vector<int64_t> v, char t = 'i');
};

struct WNode
{
    std::string name;
    std::vector<WValue> values;
    std::vector<WNode> children;

    WNode& Add(std::string childName, std::vector<WValue> childValues = {});
};

struct BinaryOptions
{
    int version = 7400;
    bool compress = false; // zlib every array
    size_t compressMinBytes = 0;
};

std::string WriteBinary(const std::vector<WNode>& top, const BinaryOptions& options);
std::string WriteAscii(const std::vector<WNode>& top, int version = 7500);

// Reads an ASCII FBX text into a tree for re-writing as binary: object names "Class::Name" become the binary
// "Name\0\1Class" form and arrays get the element type a binary file would use. False on a parse error.
bool AsciiToTree(std::string_view ascii, std::vector<WNode>& top, std::string& error);

} // namespace HalvoViewer::Fbx::Testing
