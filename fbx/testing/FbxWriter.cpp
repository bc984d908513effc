/*
 * Turns record trees into binary or ASCII FBX and parsed ASCII text back into such trees. A
 * value's type letter decides which of its fields is read and how wide it is written. The binary
 * path appends to one growing string and goes back to fill in each record's header once its
 * contents are written, so offsets count from the start of that string. Reading ASCII goes through
 * the parser first, then a recursive conversion that picks the element types the text doesn't
 * state, mostly from record names.
 */
#include "fbx/testing/FbxWriter.h"

#include "fbx/FbxParser.h"

#include <cstring>
#include <set>
#include <sstream>
#include <zlib.h>

namespace HalvoViewer::Fbx::Testing
{

// The value is kept in 64 bits whatever the letter; narrowing to the letter's width happens when
// it is written.
WValue WValue::Int(int64_t v, char t)
{
    WValue r;
    r.type = t;
    r.integer = v;
    return r;
}

WValue WValue::Real(double v, char t)
{
    WValue r;
    r.type = t;
    r.real = v;
    return r;
}

WValue WValue::Str(std::string v)
{
    WValue r;
    r.type = 'S';
    r.text = std::move(v);
    return r;
}

WValue WValue::Doubles(std::vector<double> v, char t)
{
    WValue r;
    r.type = t;
    r.reals = std::move(v);
    return r;
}

WValue WValue::Ints(std::vector<int64_t> v, char t)
{
    WValue r;
    r.type = t;
    r.integers = std::move(v);
    return r;
}

// The returned reference holds until the next Add on the same node, which may move the children.
// Finish one child before adding its sibling.
WNode& WNode::Add(std::string childName, std::vector<WValue> childValues)
{
    children.push_back(WNode{std::move(childName), std::move(childValues), {}});
    return children.back();
}

namespace
{

// Copies the value in the machine's own byte order, which matches FBX's little-endian layout on
// little-endian machines.
template <class T> void Put(std::string& out, T v)
{
    char b[sizeof(T)];
    std::memcpy(b, &v, sizeof(T));
    out.append(b, sizeof(T));
}

// Returns the uncompressed payload and sets count to the number of elements, not bytes: three
// doubles give count 3 and 24 bytes.
std::string ArrayBytes(const WValue& v, uint32_t& count)
{
    std::string raw;
    switch (v.type)
    {
    case 'f':
        // Bit patterns win over reals and are copied unchanged, so words that are not meaningful
        // floats survive.
        if (!v.bits.empty())
        {
            count = static_cast<uint32_t>(v.bits.size());
            for (uint32_t b : v.bits)
                Put(raw, b);
        }
        else
        {
            count = static_cast<uint32_t>(v.reals.size());
            for (double d : v.reals)
                Put(raw, static_cast<float>(d));
        }
        break;
    case 'd':
        count = static_cast<uint32_t>(v.reals.size());
        for (double d : v.reals)
            Put(raw, d);
        break;
    case 'i':
        count = static_cast<uint32_t>(v.integers.size());
        for (int64_t i : v.integers)
            Put(raw, static_cast<int32_t>(i));
        break;
    case 'l':
        count = static_cast<uint32_t>(v.integers.size());
        for (int64_t i : v.integers)
            Put(raw, i);
        break;
    case 'b':
        count = static_cast<uint32_t>(v.integers.size());
        for (int64_t i : v.integers)
            Put(raw, static_cast<uint8_t>(i != 0));
        break;
    // An unknown letter gives an empty array.
    default:
        count = 0;
    }
    return raw;
}

void WriteValue(std::string& out, const WValue& v, const BinaryOptions& o)
{
    out.push_back(v.type);
    switch (v.type)
    {
    case 'Y':
        Put(out, static_cast<int16_t>(v.integer));
        break;
    case 'C':
        Put(out, static_cast<uint8_t>(v.integer));
        break;
    case 'I':
        Put(out, static_cast<int32_t>(v.integer));
        break;
    case 'L':
        Put(out, v.integer);
        break;
    case 'F':
        Put(out, static_cast<float>(v.real));
        break;
    case 'D':
        Put(out, v.real);
        break;
    case 'S':
    case 'R':
        // The length prefix lets text hold zero bytes, as the separator in object names does.
        Put(out, static_cast<uint32_t>(v.text.size()));
        out += v.text;
        break;
    // Letters not handled above are written as arrays: element count, encoding (0 raw, 1 zlib),
    // stored byte length, then the bytes.
    default:
    {
        uint32_t count = 0;
        std::string raw = ArrayBytes(v, count);
        Put(out, count);
        if (o.compress && raw.size() >= o.compressMinBytes)
        {
            // compressBound gives the largest size the result can need. compress2 then replaces
            // size with the real length, and the buffer is cut to it.
            uLongf size = compressBound(static_cast<uLong>(raw.size()));
            std::string packed(size, '\0');
            compress2(reinterpret_cast<Bytef*>(packed.data()), &size,
                      reinterpret_cast<const Bytef*>(raw.data()), static_cast<uLong>(raw.size()), 6);
            packed.resize(size);
            Put(out, uint32_t(1));
            Put(out, static_cast<uint32_t>(packed.size()));
            out += packed;
        }
        else
        {
            Put(out, uint32_t(0));
            Put(out, static_cast<uint32_t>(raw.size()));
            out += raw;
        }
    }
    }
}

// Writes a record as header, name, values and children, calling itself for the children. The
// header holds three numbers and a one-byte name length: 3 * 4 + 1 = 13 bytes before 7500, 3 * 8 +
// 1 = 25 from then on.
void WriteRecord(std::string& out, const WNode& n, const BinaryOptions& o)
{
    bool wide = o.version >= 7500;
    size_t headerAt = out.size();
    size_t header = wide ? 25 : 13;
    // The end offset and value size aren't known yet, so zeros hold their place until the patches
    // below.
    out.append(header - 1, '\0');
    // The name length has a single byte, so names must not exceed 255 bytes.
    out.push_back(static_cast<char>(n.name.size()));
    out += n.name;
    size_t valuesAt = out.size();
    for (const WValue& v : n.values)
        WriteValue(out, v, o);
    // Taken before the children are written, because the header's value size excludes them.
    uint64_t valueBytes = out.size() - valuesAt;
    if (!n.children.empty())
    {
        for (const WNode& c : n.children)
            WriteRecord(out, c, o);
        // An all-zero header ends the list of children; a record without children gets none.
        out.append(header, '\0');
    }
    // The end is an offset from the start of the file, so out must already hold all that precedes
    // the record. A first record "Objects" without contents in a 7400 file starts at 27 and ends
    // at 27 + 13 + 7 = 47.
    uint64_t end = out.size();
    // Patches go by index, not pointer, because appending may have moved the string's buffer.
    auto patch = [&](size_t at, uint64_t v)
    {
        if (wide)
            std::memcpy(&out[at], &v, 8);
        else
        {
            uint32_t v32 = static_cast<uint32_t>(v);
            std::memcpy(&out[at], &v32, 4);
        }
    };
    size_t w = wide ? 8 : 4;
    patch(headerAt, end);
    patch(headerAt + w, n.values.size());
    patch(headerAt + 2 * w, valueBytes);
}

void AsciiValue(std::ostream& s, const WValue& v)
{
    switch (v.type)
    {
    case 'S':
    case 'R':
    {
        std::string t = v.text;
        // Binary names put the class last and ASCII puts it first: "Grid\0\1Model" is written as
        // "Model::Grid".
        size_t sep = t.find(std::string("\0\1", 2));
        if (sep != std::string::npos)
            t = t.substr(sep + 2) + "::" + t.substr(0, sep);
        s << '"' << t << '"';
        break;
    }
    case 'F':
    case 'D':
        s << v.real;
        break;
    case 'f':
    case 'd':
    case 'i':
    case 'l':
    case 'b':
    {
        bool real = v.type == 'f' || v.type == 'd';
        size_t n = real ? (v.bits.empty() ? v.reals.size() : v.bits.size()) : v.integers.size();
        s << '*' << n << " {\n a: ";
        for (size_t i = 0; i < n; ++i)
        {
            if (i)
                s << ',';
            // Bit patterns are printed as whole numbers, which keeps them exact.
            if (!v.bits.empty())
                s << v.bits[i];
            else if (real)
                s << v.reals[i];
            else
                s << v.integers[i];
        }
        s << "\n}";
        break;
    }
    default:
        s << v.integer;
    }
}

void AsciiRecord(std::ostream& s, const WNode& n, int depth)
{
    std::string indent(static_cast<size_t>(depth), '\t');
    s << indent << n.name << ": ";
    for (size_t i = 0; i < n.values.size(); ++i)
    {
        if (i)
            s << ", ";
        AsciiValue(s, n.values[i]);
    }
    if (!n.children.empty())
    {
        s << " {\n";
        for (const WNode& c : n.children)
            AsciiRecord(s, c, depth + 1);
        s << indent << "}";
    }
    s << "\n";
}

// ASCII arrays don't state their element type, so the record's name decides. Integer arrays
// missing from this set and from the KeyTime case are converted as doubles.
const std::set<std::string_view> kIntArrays = {"PolygonVertexIndex", "Edges",   "Materials", "NormalsIndex",
                                               "NormalIndex",        "UVIndex", "Indexes",   "KeyAttrFlags",
                                               "KeyAttrRefCount"};

// Copies one parsed element and its descendants into out. Names and strings become owned copies,
// so the tree doesn't depend on the document afterwards.
void Convert(const Parse::Document& doc, const Parse::Element& e, WNode& out, bool underObjects)
{
    out.name = std::string(e.name);
    for (uint32_t i = 0; i < e.valueCount; ++i)
    {
        const Parse::Value& v = doc.ValueOf(e, i);
        std::string error;
        switch (v.kind)
        {
        case Parse::ValueKind::Integer:
            // The text doesn't give an integer's width, so the widest type is used and no value is
            // cut.
            out.values.push_back(WValue::Int(v.integer, 'L'));
            break;
        case Parse::ValueKind::Real:
            out.values.push_back(WValue::Real(v.real, 'D'));
            break;
        case Parse::ValueKind::String:
        case Parse::ValueKind::Raw:
        {
            std::string t(v.bytes);
            // Only the second value of a direct child of Objects is an object name. "Model::A::B"
            // splits at the first "::" and becomes "A::B\0\1Model"; text without "::" stays as it
            // is.
            if (underObjects && i == 1)
            {
                size_t sep = t.find("::");
                if (sep != std::string::npos)
                    t = t.substr(sep + 2) + std::string("\0\1", 2) + t.substr(0, sep);
            }
            out.values.push_back(WValue::Str(t));
            break;
        }
        case Parse::ValueKind::Array:
        {
            if (e.name == "KeyTime")
            {
                std::vector<int64_t> l;
                doc.ReadLongs(v, l, error);
                out.values.push_back(WValue::Ints(l, 'l'));
            }
            else if (kIntArrays.count(e.name))
            {
                std::vector<int64_t> l;
                doc.ReadLongs(v, l, error);
                out.values.push_back(WValue::Ints(l, 'i'));
            }
            else if (e.name == "KeyAttrDataFloat")
            {
                WValue w;
                w.type = 'f';
                doc.ReadFloatBits(v, w.bits, error);
                // Slopes are plain numbers; only the packed words are bit patterns.
                std::vector<float> plain;
                doc.ReadFloats(v, plain, error);
                for (size_t k = 0; k < w.bits.size(); ++k)
                {
                    // In each group of four, the first two words are replaced by the bits of their
                    // numeric value and the last two keep their pattern: words 4 and 5 are
                    // numbers, 6 and 7 patterns.
                    if (k % 4 < 2)
                        std::memcpy(&w.bits[k], &plain[k], 4);
                }
                out.values.push_back(w);
            }
            else if (e.name == "KeyValueFloat")
            {
                std::vector<double> d;
                doc.ReadDoubles(v, d, error);
                // Held as doubles here and narrowed to 32-bit floats when written.
                out.values.push_back(WValue::Doubles(d, 'f'));
            }
            else
            {
                std::vector<double> d;
                doc.ReadDoubles(v, d, error);
                out.values.push_back(WValue::Doubles(d, 'd'));
            }
            break;
        }
        }
    }
    for (uint32_t c : e.children)
    {
        WNode child;
        // The flag reaches one level down, so deeper records keep their strings unchanged.
        Convert(doc, doc.At(c), child, e.name == "Objects");
        out.children.push_back(std::move(child));
    }
}

} // namespace

std::string WriteBinary(const std::vector<WNode>& top, const BinaryOptions& options)
{
    // The length is explicit because the signature contains zero bytes. With the version after it,
    // the first record starts at byte 27.
    std::string out("Kaydara FBX Binary  \0\x1a\0", 23);
    Put(out, static_cast<uint32_t>(options.version));
    for (const WNode& n : top)
        WriteRecord(out, n, options);
    // The top-level list ends with an empty header too, as wide as the version's record headers.
    out.append(options.version >= 7500 ? 25 : 13, '\0');
    out.append(160, '\0'); // footer padding
    return out;
}

std::string WriteAscii(const std::vector<WNode>& top, int version)
{
    std::ostringstream s;
    // Seventeen significant digits are enough for a double to read back as the same value.
    s.precision(17);
    // The version is split into digits: 7500 gives 7.5.0.
    s << "; FBX " << version / 1000 << "." << (version / 100) % 10 << "." << (version / 10) % 10
      << " project file\n";
    for (const WNode& n : top)
        AsciiRecord(s, n, 0);
    return s.str();
}

bool AsciiToTree(std::string_view ascii, std::vector<WNode>& top, std::string& error)
{
    Parse::Document doc;
    if (!doc.Parse(ascii, Parse::Limits{}, error))
        return false;
    // Cleared only after a successful parse, so a failure leaves the caller's tree as it was.
    top.clear();
    for (uint32_t c : doc.Root().children)
    {
        WNode n;
        Convert(doc, doc.At(c), n, false);
        top.push_back(std::move(n));
    }
    return true;
}

} // namespace HalvoViewer::Fbx::Testing
