#pragma once

// The record tree of an FBX file, binary or ASCII, as views over the file's bytes. Arrays stay encoded
// (raw, zlib or text) until a reader asks for them, and are then decoded straight into the caller's vector.

#include <atomic>
#include <cmath>
#include <cstdint>
#include <deque>
#include <functional>
#include <limits>
#include <string>
#include <string_view>
#include <vector>

namespace HalvoViewer::Fbx::Parse
{

// Conversions of file values that saturate instead of overflowing (NaN reads as 0 for integers).
inline float SaturateFloat(double v)
{
    constexpr double top = std::numeric_limits<float>::max();
    return std::isfinite(v) ? static_cast<float>(v > top ? top : (v < -top ? -top : v))
                            : static_cast<float>(v);
}

template <class T> T SaturateInt(double v)
{
    if (!(v == v))
        return T(0);
    if (v >= static_cast<double>(std::numeric_limits<T>::max()))
        return std::numeric_limits<T>::max();
    if (v <= static_cast<double>(std::numeric_limits<T>::min()))
        return std::numeric_limits<T>::min();
    return static_cast<T>(v);
}

enum class ValueKind : uint8_t
{
    Integer, // binary Y C I L, ASCII integer literal
    Real,    // binary F D, ASCII real literal
    String,  // binary S, ASCII quoted string or bare word
    Raw,     // binary R
    Array    // binary f d l i b c, ASCII *N { a: ... }
};

struct Value
{
    ValueKind kind = ValueKind::Integer;
    char type = 0;         // binary type code ('A' for an ASCII array)
    uint32_t encoding = 0; // binary arrays: 0 raw, 1 zlib
    uint32_t count = 0;    // arrays: element count as declared
    int64_t integer = 0;
    double real = 0.0;
    std::string_view bytes; // strings, raw data, encoded array payload, ASCII array text

    int64_t AsInt() const { return kind == ValueKind::Real ? SaturateInt<int64_t>(real) : integer; }
    double AsDouble() const { return kind == ValueKind::Integer ? static_cast<double>(integer) : real; }
    std::string_view AsString() const { return kind == ValueKind::String ? bytes : std::string_view(); }
};

struct Element
{
    std::string_view name;
    uint32_t firstValue = 0;
    uint32_t valueCount = 0;
    std::vector<uint32_t> children;
};

struct Limits
{
    uint32_t maxDepth = 64;
    uint64_t maxDecodedBytes = uint64_t(2) << 30;
};

class Document
{
public:
    // Parses a whole file. False with a message when the bytes are not a well-formed FBX 7.x file.
    bool Parse(std::string_view bytes, const Limits& limits, std::string& error);

    bool IsBinary() const { return binary_; }
    int Version() const { return version_; }

    const Element& Root() const { return elements_[0]; }
    const Element& At(uint32_t index) const { return elements_[index]; }
    const Value& ValueOf(const Element& e, uint32_t i) const { return values_[e.firstValue + i]; }
    // First child of `e` with this name, or null.
    const Element* Child(const Element& e, std::string_view name) const;
    // The first value of the named child, or null.
    const Value* ChildValue(const Element& e, std::string_view name) const;

    // Array readers: decode (and convert) the array value `v` into `out`. Scalar values read as arrays of
    // one. False with a message when the data are malformed or over the decoding budget.
    bool ReadDoubles(const Value& v, std::vector<double>& out, std::string& error) const;
    bool ReadFloats(const Value& v, std::vector<float>& out, std::string& error) const;
    bool ReadInts(const Value& v, std::vector<int32_t>& out, std::string& error) const;
    bool ReadLongs(const Value& v, std::vector<int64_t>& out, std::string& error) const;
    // 32-bit patterns of a float array; ASCII integer literals are taken as the bit patterns themselves.
    bool ReadFloatBits(const Value& v, std::vector<uint32_t>& out, std::string& error) const;

    // Streams an array (or a scalar as an array of one) converted to T to `sink`, in pieces that hold a
    // multiple of `group` values except possibly the last; zlib arrays are inflated piece by piece. Defined
    // for double and int32_t.
    template <class T>
    bool Decode(const Value& v, size_t group, const std::function<void(const T*, size_t)>& sink,
                std::string& error) const;
    static size_t CountOf(const Value& v) { return v.kind == ValueKind::Array ? v.count : 1; }
    // Decodes an array (or a scalar) converted to T into `out`, which holds CountOf(v) values of T as bytes.
    // zlib arrays already stored as T are inflated straight into `out`. Defined for double and int32_t.
    template <class T> bool DecodeTo(const Value& v, unsigned char* out, std::string& error) const;

private:
    template <class T> bool ReadArray(const Value& v, std::vector<T>& out, std::string& error) const;
    bool Spend(uint64_t bytes, std::string& error) const;

    bool ParseBinary(std::string_view bytes, std::string& error);
    bool ParseAscii(std::string_view bytes, std::string& error);

    friend class BinaryReader;
    friend class AsciiReader;

    std::vector<Element> elements_;
    std::vector<Value> values_;
    std::deque<std::string> ownedStrings_; // ASCII strings that needed unescaping
    Limits limits_;
    mutable std::atomic<uint64_t> decodedBytes_ = 0;
    bool binary_ = false;
    int version_ = 0;
};

// LooksBinary and LooksAscii read no further than this many leading bytes of a file.
inline constexpr size_t kFormatHeadSize = 3 + 4096;

// True when the bytes start like a binary FBX file.
bool LooksBinary(std::string_view bytes);
// True when the bytes look like an ASCII FBX file.
bool LooksAscii(std::string_view bytes);

} // namespace HalvoViewer::Fbx::Parse
