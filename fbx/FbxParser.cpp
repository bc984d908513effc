/*
 * Turns the bytes of an FBX file, binary or text, into flat lists of records and values that refer
 * to each other by index, and decodes array data later, on request. Document::Parse picks a reader
 * by the leading bytes; both readers append to the same elements_ and values_ lists, with the
 * unnamed root at index 0. Names, strings and array payloads stay views into the input, so the
 * input must outlive the Document. Arrays are only checked for plausible size while parsing. The
 * Read, Decode and DecodeTo methods convert them afterwards and charge a shared byte budget
 * through Spend.
 */
#include "fbx/FbxParser.h"

#include "platform/LargeMemory.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <libdeflate.h>
#include <limits>

namespace HalvoViewer::Fbx::Parse
{

namespace
{

// The length is given explicitly because the magic ends in a NUL; built from the bare literal, the
// view would stop at 20 characters.
constexpr std::string_view kBinaryMagic("Kaydara FBX Binary  \0", 21);
// The version number fills bytes 23 to 26, so the first record starts at byte 27.
constexpr size_t kBinaryHeaderSize = 27;
// zlib cannot expand data by more than about 1032:1; a larger promise is a lie.
constexpr uint64_t kMaxInflateRatio = 1040;

// Copies instead of casting the pointer because values in the file sit at arbitrary, unaligned
// offsets. The caller must already have checked that sizeof(T) bytes are available.
template <class T> T LoadLE(const char* p)
{
    T v;
    std::memcpy(&v, p, sizeof(T));
    return v; // FBX is little-endian, as are all our targets
}

// Covers the lower-case array types of the binary format. Scalar types and the text array marker
// 'A' give 0, so this must not be used to size those.
size_t ElementSize(char type)
{
    switch (type)
    {
    case 'f':
    case 'i':
        return 4;
    case 'd':
    case 'l':
        return 8;
    case 'b':
    case 'c':
        return 1;
    default:
        return 0;
    }
}

bool IsSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\v';
}
// Same set as IsSpace without the newline, because a newline ends a record's value list in the
// text format.
bool IsInlineSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\f' || c == '\v';
}

// Parses one ASCII number token. Integer literals that overflow are read as reals.
bool ParseNumber(std::string_view token, bool& isInteger, int64_t& integer, double& real)
{
    // std::from_chars rejects a leading plus sign, so "+5" is handed on as "5".
    if (!token.empty() && token.front() == '+')
    {
        token.remove_prefix(1);
    }
    if (token.empty())
    {
        return false;
    }
    const char* first = token.data();
    const char* last = token.data() + token.size();
    // The letters catch exponents as well as spellings of inf and nan, so such tokens skip the
    // integer attempt.
    bool looksReal = token.find_first_of(".eEnNiI") != std::string_view::npos;
    if (!looksReal)
    {
        auto r = std::from_chars(first, last, integer);
        // The whole token must be consumed. A literal such as 9223372036854775808 is one too large
        // for int64_t, fails here and is read again as a double below.
        if (r.ec == std::errc() && r.ptr == last)
        {
            isInteger = true;
            real = static_cast<double>(integer);
            return true;
        }
    }
    auto r = std::from_chars(first, last, real);
    // Trailing characters make the token malformed: "1.5x" stops at the x and is refused.
    if (r.ptr != last)
    {
        return false;
    }
    if (r.ec == std::errc::result_out_of_range)
    {
        // Values beyond the double range saturate; tiny ones become zero.
        bool negative = token.front() == '-';
        // from_chars reports the same error for overflow and underflow and leaves the result
        // untouched, so the exponent's sign tells them apart: "1e999" becomes the largest double,
        // "1e-999" becomes 0.
        bool hugeExponent = token.find_first_of("eE") != std::string_view::npos &&
                            token.find("e-") == std::string_view::npos &&
                            token.find("E-") == std::string_view::npos;
        real = hugeExponent
                   ? (negative ? -std::numeric_limits<double>::max() : std::numeric_limits<double>::max())
                   : 0.0;
    }
    else if (r.ec != std::errc())
    {
        return false;
    }
    isInteger = false;
    // Both outputs are filled on success, whichever form the token had, so a caller may use either
    // one.
    integer = SaturateInt<int64_t>(real);
    return true;
}

} // namespace

// The size test also guarantees that the version field is present, which lets BinaryReader::Run
// load it without a check of its own.
bool LooksBinary(std::string_view bytes)
{
    return bytes.size() >= kBinaryHeaderSize && bytes.substr(0, kBinaryMagic.size()) == kBinaryMagic;
}

// Examines at most the first 4096 bytes after an optional byte order mark. Parse does not consult
// this test: input that fails LooksBinary goes to the text reader whatever this returns.
bool LooksAscii(std::string_view bytes)
{
    if (bytes.substr(0, 18) == "Kaydara FBX Binary")
    {
        return false; // a binary header that is damaged (for example by a text-mode copy)
    }
    size_t pos = 0;
    if (bytes.substr(0, 3) == "\xEF\xBB\xBF")
    {
        pos = 3;
    }
    // The first meaningful text of an ASCII FBX file is a ';' comment or a record name followed by ':'.
    std::string_view head = bytes.substr(pos, 4096);
    if (head.find('\0') != std::string_view::npos)
    {
        return false;
    }
    return head.find("FBXHeaderExtension") != std::string_view::npos ||
           head.find("; FBX") != std::string_view::npos;
}

// Linear search that returns the first match when a name occurs more than once. The pointer goes
// into elements_, so it is valid only until the next Parse.
const Element* Document::Child(const Element& e, std::string_view name) const
{
    for (uint32_t c : e.children)
    {
        if (elements_[c].name == name)
        {
            return &elements_[c];
        }
    }
    return nullptr;
}

// Gives the first value of the named child. Null means either that the child is absent or that it
// has no values; callers cannot tell which.
const Value* Document::ChildValue(const Element& e, std::string_view name) const
{
    const Element* c = Child(e, name);
    if (!c || c->valueCount == 0)
    {
        return nullptr;
    }
    return &values_[c->firstValue];
}

// Charges bytes to a budget that runs from one Parse to the next. Nothing is refunded, so decoding
// the same array twice costs twice.
bool Document::Spend(uint64_t bytes, std::string& error) const
{
    // Arrays may be decoded on several threads at once.
    uint64_t spent = decodedBytes_.load(std::memory_order_relaxed);
    do
    {
        // Subtracting from the limit avoids the overflow that spent + bytes could cause, and the
        // first test keeps the subtraction from wrapping. With a limit of 100 and 90 spent, a
        // request for 20 fails because 90 > 80.
        if (bytes > limits_.maxDecodedBytes || spent > limits_.maxDecodedBytes - bytes)
        {
            error = "array data exceed the decoding limit";
            return false;
        }
    } while (!decodedBytes_.compare_exchange_weak(spent, spent + bytes, std::memory_order_relaxed));
    // Reached only when the exchange succeeded. If another thread changed the total first, the
    // exchange reloads spent and the limit is tested again with the new figure.
    return true;
}

// ---------------------------------------------------------------------------------------------------------
// Binary

class BinaryReader
{
public:
    // Keeps references to the document and the error string, so the reader must not outlive the
    // Parse call that creates it.
    BinaryReader(Document& doc, std::string_view bytes, std::string& error)
        : doc_(doc), b_(bytes), error_(error)
    {
    }

    // Requires input that passed LooksBinary and a document that already holds the root record.
    bool Run()
    {
        uint32_t version = LoadLE<uint32_t>(b_.data() + 23);
        doc_.version_ = static_cast<int>(version);
        if (version < 7000)
        {
            return Fail("FBX version " + std::to_string(version) + " is not supported (7.x only)");
        }
        if (version >= 8000)
        {
            return Fail("FBX version " + std::to_string(version) + " is not supported");
        }
        // From 7500 on, the three leading header fields take 8 bytes each instead of 4. With the
        // name length byte that makes 3 * 8 + 1 = 25 bytes against 3 * 4 + 1 = 13.
        wide_ = version >= 7500;
        headerSize_ = wide_ ? 25 : 13;
        // Top-level records up to the null record that closes the list; a file that ends before it was cut.
        size_t pos = kBinaryHeaderSize;
        for (;;)
        {
            bool isNull = false;
            uint32_t child = 0;
            if (!Record(pos, b_.size(), 1, child, isNull))
            {
                return false;
            }
            if (isNull)
            {
                // Reading stops at the closing null record; bytes after it are not looked at.
                return true;
            }
            doc_.elements_[0].children.push_back(child);
        }
    }

private:
    // Returns false so that a failing check can set the message and leave in one statement.
    bool Fail(std::string message)
    {
        error_ = std::move(message);
        return false;
    }

    // Reads one record and its nested records, and moves pos past them. The caller must pass pos
    // no greater than limit. index is set only when the record is not the null record.
    bool Record(size_t& pos, size_t limit, uint32_t depth, uint32_t& index, bool& isNull)
    {
        if (depth > doc_.limits_.maxDepth)
        {
            return Fail("records nested too deeply");
        }
        // Cannot wrap, because end offsets are checked against the limit before pos moves to them.
        if (limit - pos < headerSize_)
        {
            return Fail("truncated record header at offset " + std::to_string(pos));
        }
        const char* h = b_.data() + pos;
        uint64_t endOffset, valueCount, valueBytes;
        if (wide_)
        {
            endOffset = LoadLE<uint64_t>(h);
            valueCount = LoadLE<uint64_t>(h + 8);
            valueBytes = LoadLE<uint64_t>(h + 16);
        }
        else
        {
            endOffset = LoadLE<uint32_t>(h);
            valueCount = LoadLE<uint32_t>(h + 4);
            valueBytes = LoadLE<uint32_t>(h + 8);
        }
        uint8_t nameLength = static_cast<uint8_t>(h[headerSize_ - 1]);
        if (endOffset == 0 && valueCount == 0 && valueBytes == 0 && nameLength == 0)
        {
            isNull = true;
            pos += headerSize_;
            return true;
        }
        isNull = false;
        size_t nameStart = pos + headerSize_;
        // The order of these tests matters: each subtraction is known not to wrap only because the
        // test before it passed. Together they prove that the name and the values lie inside the
        // record, and the record inside its parent.
        if (endOffset > limit || endOffset < nameStart || endOffset - nameStart < nameLength ||
            endOffset - nameStart - nameLength < valueBytes)
        {
            return Fail("record at offset " + std::to_string(pos) + " has an invalid end offset");
        }
        // Every value takes at least two bytes, so the count is bounded by the byte length.
        if (valueCount > valueBytes)
        {
            return Fail("record at offset " + std::to_string(pos) + " has an invalid value count");
        }
        // The slot is taken before nested records are read, so a parent has a lower index than its
        // children. It is addressed by index throughout because nested records append to elements_
        // and may move it, which would break a held reference.
        index = static_cast<uint32_t>(doc_.elements_.size());
        doc_.elements_.emplace_back();
        doc_.elements_[index].name = b_.substr(nameStart, nameLength);
        // The record's own values are appended before those of nested records, so they form one
        // unbroken run starting here.
        doc_.elements_[index].firstValue = static_cast<uint32_t>(doc_.values_.size());
        doc_.elements_[index].valueCount = static_cast<uint32_t>(valueCount);

        size_t p = nameStart + nameLength;
        size_t valuesEnd = p + valueBytes;
        for (uint64_t i = 0; i < valueCount; ++i)
        {
            if (!ReadValue(p, valuesEnd))
            {
                return false;
            }
        }
        // Values must fill their stated length exactly. Bytes left over mean that the count and
        // the length disagree.
        if (p != valuesEnd)
        {
            return Fail("record at offset " + std::to_string(pos) + " has a wrong value length");
        }
        // Nested records up to the end offset, closed by a null record.
        while (p < endOffset)
        {
            bool childNull = false;
            uint32_t child = 0;
            // The record's own end serves as the limit for its children, so a nested record cannot
            // reach into a sibling of its parent.
            if (!Record(p, endOffset, depth + 1, child, childNull))
            {
                return false;
            }
            if (childNull)
            {
                break;
            }
            doc_.elements_[index].children.push_back(child);
        }
        // Continues from the stated end even if a null record closed the nested list earlier.
        pos = endOffset;
        return true;
    }

    // Reads one value: a type letter followed by its payload. end is the end of the record's value
    // area, and p is left just after the value. Arrays and strings are stored as views without
    // decoding.
    bool ReadValue(size_t& p, size_t end)
    {
        if (p >= end)
        {
            return Fail("truncated value");
        }
        Value v;
        v.type = b_[p++];
        // Counted after the type letter has been consumed, so the checks below deal with payload
        // bytes alone.
        size_t left = end - p;
        const char* d = b_.data() + p;
        switch (v.type)
        {
        case 'Y':
            if (left < 2)
                return Fail("truncated value");
            // The integer cases do not set v.kind; they depend on the kind a fresh Value starts
            // with.
            v.integer = LoadLE<int16_t>(d);
            p += 2;
            break;
        case 'C':
            if (left < 1)
                return Fail("truncated value");
            // Read as unsigned, so a stored byte 0xFF becomes 255 and not -1.
            v.integer = static_cast<unsigned char>(d[0]);
            p += 1;
            break;
        case 'I':
            if (left < 4)
                return Fail("truncated value");
            v.integer = LoadLE<int32_t>(d);
            p += 4;
            break;
        case 'L':
            if (left < 8)
                return Fail("truncated value");
            v.integer = LoadLE<int64_t>(d);
            p += 8;
            break;
        case 'F':
            if (left < 4)
                return Fail("truncated value");
            v.kind = ValueKind::Real;
            v.real = LoadLE<float>(d);
            p += 4;
            break;
        case 'D':
            if (left < 8)
                return Fail("truncated value");
            v.kind = ValueKind::Real;
            v.real = LoadLE<double>(d);
            p += 8;
            break;
        case 'S':
        case 'R':
        {
            if (left < 4)
                return Fail("truncated value");
            uint32_t length = LoadLE<uint32_t>(d);
            // Comparing with left - 4 avoids adding to a length taken from the file; the check
            // above ensures that left is at least 4.
            if (length > left - 4)
                return Fail("string longer than its record");
            v.kind = v.type == 'S' ? ValueKind::String : ValueKind::Raw;
            v.bytes = b_.substr(p + 4, length);
            p += 4 + length;
            break;
        }
        case 'f':
        case 'd':
        case 'l':
        case 'i':
        case 'b':
        case 'c':
        {
            // Three 32-bit fields precede the data: element count, encoding and stored byte
            // length.
            if (left < 12)
                return Fail("truncated array header");
            v.kind = ValueKind::Array;
            v.count = LoadLE<uint32_t>(d);
            v.encoding = LoadLE<uint32_t>(d + 4);
            uint32_t stored = LoadLE<uint32_t>(d + 8);
            if (stored > left - 12)
                return Fail("array data longer than its record");
            // Widened before multiplying because the product can exceed 32 bits: 600,000,000
            // doubles take 4,800,000,000 bytes.
            uint64_t decoded = uint64_t(v.count) * ElementSize(v.type);
            if (v.encoding == 0)
            {
                // Decode reads raw arrays without further bounds checks and depends on this
                // equality. Three doubles must be stored as exactly 24 bytes.
                if (decoded != stored)
                    return Fail("raw array length does not match its element count");
            }
            else if (v.encoding == 1)
            {
                // Caps the buffer that Decode will later allocate from the declared count. Ten
                // stored bytes may promise at most 10 * 1040 + 64 = 10464 decoded bytes.
                if (decoded > uint64_t(stored) * kMaxInflateRatio + 64)
                    return Fail("compressed array promises more data than it can hold");
            }
            else
            {
                return Fail("unknown array encoding " + std::to_string(v.encoding));
            }
            v.bytes = b_.substr(p + 12, stored);
            p += 12 + stored;
            break;
        }
        default:
            return Fail("unknown value type at offset " + std::to_string(p - 1));
        }
        doc_.values_.push_back(v);
        return true;
    }

    Document& doc_;
    std::string_view b_;
    std::string& error_;
    bool wide_ = false;
    // Size of a record header, which is also the size of a null record. Set in Run together with
    // wide_ before any record is read.
    size_t headerSize_ = 13;
};

// ---------------------------------------------------------------------------------------------------------
// ASCII

class AsciiReader
{
public:
    AsciiReader(Document& doc, std::string_view text, std::string& error) : doc_(doc), t_(text), error_(error)
    {
    }

    // Index 0 is the root record, which Parse must have added beforehand.
    bool Run()
    {
        if (t_.substr(0, 3) == "\xEF\xBB\xBF")
        {
            p_ = 3;
        }
        ReadVersionComment();
        if (!Children(0, 1, false))
        {
            return false;
        }
        return true;
    }

private:
    bool Fail(std::string message)
    {
        // The position is turned into a line number only on failure, since Line counts newlines
        // from the start of the text.
        error_ = "line " + std::to_string(Line()) + ": " + std::move(message);
        return false;
    }

    size_t Line() const
    {
        return static_cast<size_t>(std::count(t_.begin(), t_.begin() + static_cast<ptrdiff_t>(p_), '\n')) + 1;
    }

    bool AtEnd() const { return p_ >= t_.size(); }
    // Returns NUL at the end so callers can compare without a bounds check. A NUL may also be a
    // real byte of the text, so AtEnd is the test for the end.
    char Peek() const { return p_ < t_.size() ? t_[p_] : '\0'; }

    // Takes a provisional version from the leading comment: "7.5.0" gives 7 * 1000 + 5 * 100 + 0 *
    // 10 = 7500. Without a match version_ is left alone. An FBXVersion value in the header record
    // replaces the result later, in Parse.
    void ReadVersionComment()
    {
        // "; FBX 7.5.0 project file"
        size_t at = t_.find("; FBX ", p_);
        if (at != std::string_view::npos && at < 256)
        {
            size_t q = at + 6;
            int major = 0, minor = 0, patch = 0;
            auto r1 = std::from_chars(t_.data() + q, t_.data() + t_.size(), major);
            if (r1.ec == std::errc() && r1.ptr < t_.data() + t_.size() && *r1.ptr == '.')
            {
                auto r2 = std::from_chars(r1.ptr + 1, t_.data() + t_.size(), minor);
                if (r2.ec == std::errc() && r2.ptr < t_.data() + t_.size() && *r2.ptr == '.')
                {
                    std::from_chars(r2.ptr + 1, t_.data() + t_.size(), patch);
                }
                // Minor and patch must be single digits, or they would spill into the next decimal
                // place of the combined number.
                if (major >= 0 && major < 100 && minor >= 0 && minor < 10 && patch >= 0 && patch < 10)
                {
                    doc_.version_ = major * 1000 + minor * 100 + patch * 10;
                }
            }
        }
    }

    void SkipSpaceAndComments()
    {
        while (p_ < t_.size())
        {
            char c = t_[p_];
            if (IsSpace(c))
            {
                ++p_;
            }
            else if (c == ';')
            {
                // Stops on the newline without consuming it; the outer loop then skips it as
                // space.
                while (p_ < t_.size() && t_[p_] != '\n')
                    ++p_;
            }
            else
            {
                break;
            }
        }
    }

    void SkipInlineSpace()
    {
        while (p_ < t_.size() && IsInlineSpace(t_[p_]))
            ++p_;
    }

    // Records until '}' (inside a block) or the end of the text (at the top).
    bool Children(uint32_t parent, uint32_t depth, bool inBlock)
    {
        if (depth > doc_.limits_.maxDepth)
        {
            return Fail("records nested too deeply");
        }
        for (;;)
        {
            SkipSpaceAndComments();
            if (AtEnd())
            {
                // Running out of text is the normal end at the top level, but inside a block it
                // means that the block was never closed.
                return inBlock ? Fail("missing '}' at the end of the file") : true;
            }
            if (Peek() == '}')
            {
                if (!inBlock)
                    return Fail("unexpected '}'");
                // The closing brace is consumed here, not in Record, which stops in front of it.
                ++p_;
                return true;
            }
            uint32_t child = 0;
            if (!Record(depth, child))
            {
                return false;
            }
            doc_.elements_[parent].children.push_back(child);
        }
    }

    // Reads a name, its values and an optional block. Without a block it stops in front of the
    // newline, comment or '}' that ended it and leaves that to Children, so a one-line block such
    // as "{ A: 1 }" closes correctly.
    bool Record(uint32_t depth, uint32_t& index)
    {
        size_t start = p_;
        while (p_ < t_.size() && t_[p_] != ':' && !IsSpace(t_[p_]) && t_[p_] != '{' && t_[p_] != '}' &&
               t_[p_] != '"' && t_[p_] != ',')
        {
            ++p_;
        }
        // An empty name fails too. This also guarantees progress, since Children would otherwise
        // call again at the same position.
        if (p_ == start || Peek() != ':')
        {
            return Fail("expected a record name followed by ':'");
        }
        std::string_view name = t_.substr(start, p_ - start);
        ++p_; // ':'
        index = static_cast<uint32_t>(doc_.elements_.size());
        doc_.elements_.emplace_back();
        doc_.elements_[index].name = name;
        doc_.elements_[index].firstValue = static_cast<uint32_t>(doc_.values_.size());
        uint32_t count = 0;
        bool expectValue = true; // a value may follow (start of list or after ',')
        for (;;)
        {
            SkipInlineSpace();
            char c = Peek();
            if (AtEnd() || c == '\n' || c == ';' || c == '}')
            {
                break;
            }
            if (c == '{')
            {
                ++p_;
                // Stored before descending because this path returns directly. A block ends the
                // record, so no value can follow it.
                doc_.elements_[index].valueCount = count;
                return Children(index, depth + 1, true);
            }
            if (c == ',')
            {
                // A list may start with ',' and continues on the next line after one.
                ++p_;
                // Newlines and comments are skipped here but not between other tokens, so "1,"
                // followed by "2" on the next line is one list of two values.
                SkipSpaceAndComments();
                expectValue = true;
                continue;
            }
            if (!expectValue)
            {
                return Fail("expected ',' between values");
            }
            Value v;
            if (c == '"')
            {
                if (!String(v))
                    return false;
            }
            else if (c == '*')
            {
                if (!Array(v))
                    return false;
            }
            else
            {
                size_t tokenStart = p_;
                // The token also ends at a brace or semicolon, so "1{" and "1;note" both give the
                // value 1.
                while (p_ < t_.size() && !IsSpace(t_[p_]) && t_[p_] != ',' && t_[p_] != '{' &&
                       t_[p_] != '}' && t_[p_] != ';')
                {
                    ++p_;
                }
                std::string_view token = t_.substr(tokenStart, p_ - tokenStart);
                if (token.empty())
                {
                    return Fail("unexpected character");
                }
                char f = token.front();
                if ((f >= '0' && f <= '9') || f == '-' || f == '+' || f == '.')
                {
                    bool isInteger = false;
                    if (!ParseNumber(token, isInteger, v.integer, v.real))
                    {
                        return Fail("malformed number '" + std::string(token.substr(0, 40)) + "'");
                    }
                    v.kind = isInteger ? ValueKind::Integer : ValueKind::Real;
                    // Uses the type letters of the binary format's widest integer and real, so
                    // values from either format can be handled alike.
                    v.type = isInteger ? 'L' : 'D';
                }
                else
                {
                    // Bare words such as Y, T or W are kept as strings.
                    v.kind = ValueKind::String;
                    v.type = 'S';
                    v.bytes = token;
                }
            }
            doc_.values_.push_back(v);
            ++count;
            expectValue = false;
        }
        doc_.elements_[index].valueCount = count;
        return true;
    }

    // Ends at the next quote character whatever precedes it, so a backslash in front of a quote
    // does not continue the string. A string may span lines.
    bool String(Value& v)
    {
        ++p_; // opening quote
        size_t start = p_;
        size_t end = t_.find('"', p_);
        if (end == std::string_view::npos)
        {
            return Fail("unterminated string");
        }
        p_ = end + 1;
        std::string_view raw = t_.substr(start, end - start);
        v.kind = ValueKind::String;
        v.type = 'S';
        // Quotes inside strings are written as &quot;. Backslashes are plain characters (Windows paths).
        if (raw.find("&quot;") == std::string_view::npos)
        {
            v.bytes = raw;
        }
        else
        {
            std::string s;
            s.reserve(raw.size());
            for (size_t i = 0; i < raw.size(); ++i)
            {
                if (raw.compare(i, 6, "&quot;") == 0)
                {
                    s.push_back('"');
                    // The loop adds the sixth step, so the whole escape is passed over and
                    // a&quot;b becomes a"b.
                    i += 5;
                }
                else
                {
                    s.push_back(raw[i]);
                }
            }
            // The unescaped text exists nowhere in the input, so the document must own it. The
            // view taken next needs this list to keep its strings in place while more are added.
            doc_.ownedStrings_.push_back(std::move(s));
            v.bytes = doc_.ownedStrings_.back();
        }
        return true;
    }

    // For "*3 { a: 1,2,3 }" this keeps the count 3 and the text after "a:" as the value. The
    // numbers are not parsed until Decode runs, so a malformed one is reported there and not here.
    bool Array(Value& v)
    {
        ++p_; // '*'
        size_t start = p_;
        while (p_ < t_.size() && t_[p_] >= '0' && t_[p_] <= '9')
            ++p_;
        uint64_t count = 0;
        auto r = std::from_chars(t_.data() + start, t_.data() + p_, count);
        if (p_ == start || r.ec != std::errc() || count > std::numeric_limits<uint32_t>::max())
        {
            return Fail("malformed array length");
        }
        SkipSpaceAndComments();
        if (Peek() != '{')
        {
            return Fail("expected '{' after the array length");
        }
        ++p_;
        SkipSpaceAndComments();
        // Array bodies hold no nested blocks, so the first closing brace ends them.
        size_t close = t_.find('}', p_);
        if (close == std::string_view::npos)
        {
            return Fail("unterminated array");
        }
        std::string_view body = t_.substr(p_, close - p_);
        // "a:" introduces the values; an empty array may omit it.
        size_t colon = body.find(':');
        if (colon != std::string_view::npos)
        {
            std::string_view key = body.substr(0, colon);
            while (!key.empty() && IsSpace(key.back()))
                key.remove_suffix(1);
            if (key != "a")
                return Fail("expected 'a:' in an array");
            body.remove_prefix(colon + 1);
        }
        else if (count != 0)
        {
            return Fail("expected 'a:' in an array");
        }
        // n values take at least 2n - 1 characters.
        if (count > 0 && count > (body.size() + 1) / 2)
        {
            return Fail("array is shorter than its declared length");
        }
        p_ = close + 1;
        v.kind = ValueKind::Array;
        // Marks an array held as text. Decode must test for it before using ElementSize, which has
        // no size for it.
        v.type = 'A';
        v.count = static_cast<uint32_t>(count);
        v.bytes = body;
        return true;
    }

    Document& doc_;
    std::string_view t_;
    std::string& error_;
    size_t p_ = 0;
};

// ---------------------------------------------------------------------------------------------------------

bool Document::Parse(std::string_view bytes, const Limits& limits, std::string& error)
{
    // Clearing allows a Document to be parsed again, but pointers obtained from an earlier Parse
    // become invalid.
    elements_.clear();
    values_.clear();
    ownedStrings_.clear();
    decodedBytes_ = 0;
    limits_ = limits;
    // Room for the records of a typical file (one per few dozen bytes), so the lists seldom move while
    // they grow; a cap keeps a huge array-heavy file from reserving more than it needs.
    constexpr size_t kReserveCap = size_t(1) << 20;
    // A file of 480,000 bytes reserves 10,016 records and 20,016 values. The cap is 1,048,576
    // entries for each list.
    elements_.reserve(std::min(bytes.size() / 48 + 16, kReserveCap));
    values_.reserve(std::min(bytes.size() / 24 + 16, kReserveCap));
    // Must come before either reader runs, because both attach top-level records to index 0.
    elements_.emplace_back(); // the unnamed root record
    if (LooksBinary(bytes))
    {
        binary_ = true;
        return BinaryReader(*this, bytes, error).Run();
    }
    binary_ = false;
    if (!AsciiReader(*this, bytes, error).Run())
    {
        return false;
    }
    // Runs after the reader so that the header record exists, and takes precedence over the
    // version from the comment.
    if (const Element* header = Child(Root(), "FBXHeaderExtension"))
    {
        if (const Value* v = ChildValue(*header, "FBXVersion"))
        {
            // Clamped first so that the narrowing cast cannot change the value.
            version_ = static_cast<int>(std::clamp<int64_t>(v->AsInt(), 0, 1000000));
        }
    }
    // A version of 0 is let through, so a text file that states none can still be read.
    if (version_ != 0 && version_ < 7000)
    {
        error = "FBX version " + std::to_string(version_) + " is not supported (7.x only)";
        return false;
    }
    return true;
}

namespace
{

// Arrays are decoded in pieces of this many bytes (a multiple of 24 and 16, so that pieces hold whole
// vectors).
constexpr size_t kPieceBytes = 98304;

// Converts one number by value, with limits instead of wrap-around or undefined casts. As a
// target, uint32_t stands for the bit pattern of a float and not for an integer, so it has to be
// handled before the general integer cases.
template <class T, class S> T ConvertOne(S s)
{
    if constexpr (std::is_same_v<T, uint32_t>)
    {
        float f = SaturateFloat(static_cast<double>(s));
        uint32_t bits;
        std::memcpy(&bits, &f, 4);
        return bits;
    }
    else if constexpr (std::is_same_v<T, float>)
    {
        return SaturateFloat(static_cast<double>(s));
    }
    else if constexpr (std::is_floating_point_v<T>)
    {
        return static_cast<T>(s);
    }
    else if constexpr (std::is_floating_point_v<S>)
    {
        return SaturateInt<T>(static_cast<double>(s));
    }
    else if constexpr (sizeof(T) < sizeof(S))
    {
        // Narrowing clamps to the target range: 5,000,000,000 read as int32_t becomes
        // 2,147,483,647.
        return static_cast<T>(std::clamp<S>(s, std::numeric_limits<T>::min(), std::numeric_limits<T>::max()));
    }
    else
    {
        return static_cast<T>(s);
    }
}

// Copies whole when source and target share a representation, else converts one by one. src may be
// unaligned, hence the memcpy for each element.
template <class T, class S> void ConvertPiece(const unsigned char* src, size_t n, T* dst)
{
    if constexpr (std::is_same_v<T, S> || (std::is_same_v<T, uint32_t> && std::is_same_v<S, float>))
    {
        std::memcpy(dst, src, n * sizeof(T));
    }
    else
    {
        for (size_t i = 0; i < n; ++i)
        {
            S s;
            std::memcpy(&s, src + i * sizeof(S), sizeof(S));
            dst[i] = ConvertOne<T, S>(s);
        }
    }
}

template <class T> void ConvertByType(char type, const unsigned char* src, size_t n, T* dst)
{
    switch (type)
    {
    case 'f':
        ConvertPiece<T, float>(src, n, dst);
        break;
    case 'd':
        ConvertPiece<T, double>(src, n, dst);
        break;
    case 'i':
        ConvertPiece<T, int32_t>(src, n, dst);
        break;
    case 'l':
        ConvertPiece<T, int64_t>(src, n, dst);
        break;
    default: // 'b', 'c'
        ConvertPiece<T, uint8_t>(src, n, dst);
        break;
    }
}

// Inflates a zlib stream that must give exactly `bytes` bytes.
bool Inflate(std::string_view in, unsigned char* out, size_t bytes, std::string& error)
{
    // One decompressor per thread, made on first use: files hold thousands of small arrays.
    struct Inflater
    {
        // Made when a thread first inflates an array and freed when that thread ends. Since it is
        // not shared, threads can inflate at the same time without a lock.
        libdeflate_decompressor* state = libdeflate_alloc_decompressor();
        ~Inflater() { libdeflate_free_decompressor(state); }
    };
    thread_local Inflater inflater;
    if (inflater.state == nullptr)
    {
        error = "cannot start decompression";
        return false;
    }
    size_t inflated = 0;
    // Passing the address of inflated makes libdeflate accept output shorter than the buffer, so
    // the size comparison below is needed to catch it.
    const libdeflate_result result =
        libdeflate_zlib_decompress(inflater.state, in.data(), in.size(), out, bytes, &inflated);
    // A stream that ends early, runs past the promised size or fails its checksum is corrupt.
    if (result != LIBDEFLATE_SUCCESS || inflated != bytes)
    {
        error = "compressed array is corrupt or does not match its element count";
        return false;
    }
    return true;
}

// True when the file's element type is stored exactly like T, so decoded bytes need no conversion.
template <class T> bool SameRepresentation(char type)
{
    switch (type)
    {
    case 'd':
        return std::is_same_v<T, double>;
    case 'i':
        return std::is_same_v<T, int32_t>;
    case 'l':
        return std::is_same_v<T, int64_t>;
    case 'f':
        return std::is_same_v<T, float> || std::is_same_v<T, uint32_t>;
    default:
        return false;
    }
}

} // namespace

// Hands the array to sink in order, in one or more pieces whose memory is valid only during the
// call. A piece boundary does not split a group of values, such as the three parts of a vector. On
// failure, sink may already have received earlier pieces, so callers must discard what they
// collected.
template <class T>
bool Document::Decode(const Value& v, size_t group, const std::function<void(const T*, size_t)>& sink,
                      std::string& error) const
{
    constexpr bool floatBits = std::is_same_v<T, uint32_t>;
    // A lone number is accepted as an array of one element.
    if (v.kind != ValueKind::Array)
    {
        if (v.kind == ValueKind::String || v.kind == ValueKind::Raw)
        {
            error = "expected a number or an array";
            return false;
        }
        T one;
        if (v.kind == ValueKind::Integer)
            one = ConvertOne<T, int64_t>(v.integer);
        else
            one = ConvertOne<T, double>(v.real);
        sink(&one, 1);
        return true;
    }
    // Charged before any buffer is allocated, by the size of the output type and not the stored
    // one.
    if (!Spend(uint64_t(v.count) * sizeof(T), error))
    {
        return false;
    }
    const size_t count = v.count;
    if (count == 0)
    {
        return true;
    }
    group = std::max<size_t>(group, 1);
    // Rounds the piece down to whole groups, counting 8 bytes per value: 98304 / 8 = 12288 values.
    // A group of 5 gives 2457 * 5 = 12285, and a group larger than 12288 gives a piece of one
    // group.
    const size_t piece = std::max<size_t>(kPieceBytes / 8 / group, 1) * group;
    std::vector<T> values(std::min(piece, count));

    if (v.type == 'A')
    {
        std::string_view body = v.bytes;
        size_t p = 0, n = 0, total = 0;
        while (true)
        {
            while (p < body.size() && (IsSpace(body[p]) || body[p] == ','))
                ++p;
            if (p >= body.size())
                break;
            size_t start = p;
            while (p < body.size() && !IsSpace(body[p]) && body[p] != ',')
                ++p;
            bool isInteger = false;
            int64_t integer = 0;
            double real = 0.0;
            // The count is tested before the token is parsed or stored, so surplus values are an
            // error and not silently dropped.
            if (total >= count || !ParseNumber(body.substr(start, p - start), isInteger, integer, real))
            {
                error = "malformed array or element count mismatch";
                return false;
            }
            // In text, an integer in a float-bits array is the bit pattern itself: 1065353216 is
            // 0x3F800000, the float 1.0. Converting it by value would give a float of about a
            // billion. Tokens written as reals are still converted by value.
            if (floatBits && isInteger)
                values[n] = static_cast<T>(static_cast<uint32_t>(integer));
            else if (isInteger)
                values[n] = ConvertOne<T, int64_t>(integer);
            else
                values[n] = ConvertOne<T, double>(real);
            ++total;
            // The buffer is emptied as soon as it is full, so n is a valid index whenever the next
            // value is stored.
            if (++n == values.size())
            {
                sink(values.data(), n);
                n = 0;
            }
        }
        if (total != count)
        {
            error = "malformed array or element count mismatch";
            return false;
        }
        // Hands on the remainder that did not fill the buffer.
        if (n > 0)
            sink(values.data(), n);
        return true;
    }

    const size_t elemSize = ElementSize(v.type);
    if (v.encoding == 0)
    {
        const auto* src = reinterpret_cast<const unsigned char*>(v.bytes.data());
        for (size_t done = 0; done < count;)
        {
            size_t n = std::min(piece, count - done);
            // Stays in bounds because ReadValue accepted the array only if its stored length
            // equals count times the element size.
            ConvertByType(v.type, src + done * elemSize, n, values.data());
            sink(values.data(), n);
            done += n;
        }
        return true;
    }

    // zlib: the whole array is inflated at once (the file states its exact size), then handed on in place
    // when no conversion is needed, else converted piece by piece.
    const size_t rawBytes = count * elemSize;
    Platform::LargeBuffer raw(rawBytes);
    if (!Inflate(v.bytes, raw.data(), rawBytes, error))
        return false;
    if (SameRepresentation<T>(v.type))
    {
        // The whole array goes out in a single call, so no group can be split here.
        sink(reinterpret_cast<const T*>(raw.data()), count);
        return true;
    }
    for (size_t done = 0; done < count;)
    {
        size_t n = std::min(piece, count - done);
        ConvertByType(v.type, raw.data() + done * elemSize, n, values.data());
        sink(values.data(), n);
        done += n;
    }
    return true;
}

// Writes the values one after another to out, which must have room for v.count elements of T, or
// for one if v is a single number. After a failure, out may be partly written.
template <class T> bool Document::DecodeTo(const Value& v, unsigned char* out, std::string& error) const
{
    if (v.kind == ValueKind::Array && v.type != 'A' && v.encoding == 1 && SameRepresentation<T>(v.type))
    {
        // Straight from the stream into place: no scratch copy, no conversion.
        if (!Spend(uint64_t(v.count) * sizeof(T), error))
            return false;
        return v.count == 0 || Inflate(v.bytes, out, size_t(v.count) * sizeof(T), error);
    }
    // Carries the write position from one piece to the next; it relies on Decode delivering pieces
    // in order.
    size_t offset = 0;
    return Decode<T>(
        v, 1,
        [&](const T* p, size_t n)
        {
            std::memcpy(out + offset, p, n * sizeof(T));
            offset += n * sizeof(T);
        },
        error);
}

// The template bodies are in this source file, so other files can link only against types
// instantiated here. Using DecodeTo or Decode elsewhere with a further type needs another line in
// this list.
template bool Document::DecodeTo<double>(const Value&, unsigned char*, std::string&) const;
template bool Document::DecodeTo<int32_t>(const Value&, unsigned char*, std::string&) const;

template bool Document::Decode<double>(const Value&, size_t,
                                       const std::function<void(const double*, size_t)>&, std::string&) const;
template bool Document::Decode<int32_t>(const Value&, size_t,
                                        const std::function<void(const int32_t*, size_t)>&,
                                        std::string&) const;

// Replaces the contents of out. After a failure, out may hold the pieces decoded before the error.
template <class T> bool Document::ReadArray(const Value& v, std::vector<T>& out, std::string& error) const
{
    out.clear();
    out.reserve(v.kind == ValueKind::Array ? v.count : 1);
    return Decode<T>(
        v, 1, [&](const T* p, size_t n) { out.insert(out.end(), p, p + n); }, error);
}

bool Document::ReadDoubles(const Value& v, std::vector<double>& out, std::string& error) const
{
    return ReadArray(v, out, error);
}
bool Document::ReadFloats(const Value& v, std::vector<float>& out, std::string& error) const
{
    return ReadArray(v, out, error);
}
// Reals are saturated to the int32_t range and wider integers clamped, so out-of-range values do
// not fail the call.
bool Document::ReadInts(const Value& v, std::vector<int32_t>& out, std::string& error) const
{
    return ReadArray(v, out, error);
}
bool Document::ReadLongs(const Value& v, std::vector<int64_t>& out, std::string& error) const
{
    return ReadArray(v, out, error);
}
// Gives each number as the bits of a float, following the uint32_t rule of ConvertOne: an element
// 2 in a binary 'i' array comes out as 0x40000000, the bits of 2.0.
bool Document::ReadFloatBits(const Value& v, std::vector<uint32_t>& out, std::string& error) const
{
    return ReadArray(v, out, error);
}

} // namespace HalvoViewer::Fbx::Parse
