// Hostile and malformed input: every case fails with an error and nothing else happens (the sanitizer build
// runs the same cases).

#include "fbx/Fbx.h"
#include "fbx/testing/FbxWriter.h"
#include "tests/support/LogCapture.h"

#include <cstring>
#include <gtest/gtest.h>

using namespace HalvoViewer::Fbx;
using namespace HalvoViewer::Fbx::Testing;

namespace
{

// Keeps the two stages apart, so a test can tell a file refused at the header from one that failed
// while its contents were read.
struct Result
{
    bool initialized = false;
    bool imported = false;
    std::string error;
};

// Runs a file through the whole path: initialize, import, triangulate, evaluate transforms. A
// maxDecoded of 0 leaves the manager's own limit in place, so zero itself cannot be tested as a
// limit.
Result Load(const std::string& bytes, uint64_t maxDecoded = 0)
{
    FbxManager* manager = FbxManager::Create();
    if (maxDecoded)
        manager->SetMaxDecodedBytes(maxDecoded);
    FbxImporter* importer = FbxImporter::Create(manager, "");
    FbxScene* scene = FbxScene::Create(manager, "");
    Result r;
    r.initialized = importer->InitializeFromMemory(bytes.data(), bytes.size(), "test");
    // Import is skipped after a failed initialization, so the error read below is still the one
    // from that first stage.
    r.imported = r.initialized && importer->Import(scene);
    // A scene that loads is also used, so bad indices or links that import let through would show
    // up here.
    if (r.imported)
    {
        FbxGeometryConverter(manager).Triangulate(scene, true, false);
        for (int i = 0; i < scene->GetNodeCount(); ++i)
            scene->GetNode(i)->EvaluateGlobalTransform();
    }
    // Copied into a string before the manager is destroyed, because the importer was created
    // through it.
    r.error = importer->GetStatus().GetErrorString();
    manager->Destroy();
    return r;
}

// Builds the smallest useful scene: a unit square as geometry 100, attached to model 1, which
// hangs from the root, 0. Each top-level node is filled before it is pushed, since the list
// receives a copy.
std::vector<WNode> SmallScene()
{
    std::vector<WNode> top;
    WNode header{"FBXHeaderExtension", {}, {}};
    header.Add("FBXVersion", {WValue::Int(7400, 'I')});
    top.push_back(header);
    WNode objects{"Objects", {}, {}};
    // The explicit length of 11 is needed because the name contains a zero byte: one letter, two
    // separator bytes and the eight of "Geometry". Without it the string would end after the G.
    WNode& geometry = objects.Add(
        "Geometry", {WValue::Int(100), WValue::Str(std::string("G\0\1Geometry", 11)), WValue::Str("Mesh")});
    geometry.Add("Vertices", {WValue::Doubles({0, 0, 0, 1, 0, 0, 1, 1, 0, 0, 1, 0})});
    // The last corner of a polygon is stored as its bitwise complement: -4 is ~3, so this is the
    // quad 0, 1, 2, 3.
    geometry.Add("PolygonVertexIndex", {WValue::Ints({0, 1, 2, -4})});
    objects.Add("Model",
                {WValue::Int(1), WValue::Str(std::string("Quad\0\1Model", 11)), WValue::Str("Mesh")});
    top.push_back(objects);
    WNode connections{"Connections", {}, {}};
    connections.Add("C", {WValue::Str("OO"), WValue::Int(1), WValue::Int(0)});
    // The child's id comes first and the parent's second, so this puts the geometry under the
    // model.
    connections.Add("C", {WValue::Str("OO"), WValue::Int(100), WValue::Int(1)});
    top.push_back(connections);
    return top;
}

std::string Binary(int version, bool compress)
{
    BinaryOptions o;
    o.version = version;
    o.compress = compress;
    return WriteBinary(SmallScene(), o);
}

// Offset of the first array value's header (type byte) in a binary file.
size_t FindArray(const std::string& bytes, char type)
{
    // Skips the 8 letters of the name and takes the next byte equal to the type. From that offset
    // the cases below patch the count at +1 and the encoding at +5; the data starts at +13.
    size_t at = bytes.find("Vertices");
    return bytes.find(type, at + 8);
}

} // namespace

TEST(FbxParser, ValidBinaryAndAsciiLoad)
{
    // The versions lie on both sides of 7500, from which binary record headers use 64-bit instead
    // of 32-bit fields.
    for (int version : {7100, 7400, 7500, 7700})
    {
        for (bool compress : {false, true})
        {
            SCOPED_TRACE(::testing::Message() << version << (compress ? " zlib" : " raw"));
            EXPECT_TRUE(Load(Binary(version, compress)).imported);
        }
    }
    EXPECT_TRUE(Load(WriteAscii(SmallScene())).imported);
}

TEST(FbxParser, EveryTruncationFailsCleanly)
{
    // Binary: any cut before the null record that closes the top-level list fails.
    for (const std::string& full : {Binary(7400, false), Binary(7500, true)})
    {
        // If the writer's footer changes size, this number must follow. Too small a value would
        // include cuts that only lose footer bytes, and those are not expected to fail.
        size_t listEnd = full.size() - 160; // the writer puts 160 bytes of footer after the null record
        for (size_t length = 0; length < listEnd; ++length)
        {
            Result r = Load(full.substr(0, length));
            EXPECT_FALSE(r.imported) << "length " << length;
        }
        // The uncut file must load, or the failures above would prove nothing about the cuts.
        EXPECT_TRUE(Load(full).imported);
    }
    // ASCII: a cut text may only load when it leaves no block open.
    std::string text = WriteAscii(SmallScene());
    for (size_t length = 0; length < text.size(); ++length)
    {
        std::string cut = text.substr(0, length);
        int depth = 0;
        bool quoted = false;
        for (char c : cut)
        {
            // The quote state is updated before braces are counted, so a brace inside a string
            // does not change the depth.
            quoted = c == '"' ? !quoted : quoted;
            depth += quoted ? 0 : (c == '{') - (c == '}');
        }
        if (depth > 0 || quoted)
        {
            EXPECT_FALSE(Load(cut).imported) << "length " << length;
        }
    }
}

TEST(FbxParser, CorruptedBinaryStructuresAreRefused)
{
    struct Case
    {
        const char* name;
        std::string bytes;
        const char* error;
    };
    // Each binary patch starts from a fresh valid file, so it carries one fault. The patches copy
    // integers in host byte order, which matches the format's little-endian fields only on a
    // little-endian machine.
    std::vector<Case> cases;
    {
        std::string b = Binary(7400, false);
        uint32_t v = 6100;
        // The version follows the 23 bytes of signature, and the first record starts at 27 with
        // its end offset, which the next case overwrites.
        std::memcpy(&b[23], &v, 4);
        cases.push_back({"FBX 6", b, "not supported"});
    }
    {
        std::string b = Binary(7400, false);
        uint32_t end = 0x7fffffff;
        std::memcpy(&b[27], &end, 4);
        cases.push_back({"end offset past the file", b, "end offset"});
    }
    {
        std::string b = Binary(7400, false);
        size_t at = FindArray(b, 'd');
        // The array really holds 12 doubles, or 96 bytes, while 13 would need 104.
        uint32_t count = 13; // raw length no longer matches
        std::memcpy(&b[at + 1], &count, 4);
        cases.push_back({"raw array length mismatch", b, "raw array length"});
    }
    {
        std::string b = Binary(7500, true);
        size_t at = FindArray(b, 'd');
        // This many doubles would take 2 GiB. The expected message differs from that of the next
        // case, so the two checks are told apart.
        uint32_t count = 0x10000000; // far beyond what the compressed bytes can hold
        std::memcpy(&b[at + 1], &count, 4);
        cases.push_back({"zlib size promise", b, "promises more"});
    }
    {
        std::string b = Binary(7500, true);
        size_t at = FindArray(b, 'd');
        // Nine doubles are 72 bytes, but the stream inflates to 96.
        uint32_t count = 9; // plausible, but not what the stream inflates to
        std::memcpy(&b[at + 1], &count, 4);
        cases.push_back({"zlib size mismatch", b, "compressed array"});
    }
    {
        std::string b = Binary(7500, true);
        size_t at = FindArray(b, 'd');
        // Past the 13 header bytes, offset 4 also clears the two-byte zlib header and lands in the
        // compressed data. XOR with a nonzero value always changes the byte. Only the array's name
        // is expected in the error, not a particular decoder complaint.
        b[at + 13 + 4] ^= 0x55; // damage the deflate stream
        cases.push_back({"zlib stream damaged", b, "Vertices"});
    }
    {
        std::string b = Binary(7400, false);
        size_t at = FindArray(b, 'd');
        uint32_t encoding = 7;
        std::memcpy(&b[at + 5], &encoding, 4);
        cases.push_back({"unknown encoding", b, "encoding"});
    }
    {
        std::string b = Binary(7400, false);
        size_t at = FindArray(b, 'd');
        b[at] = 'Q';
        cases.push_back({"unknown value type", b, "unknown value type"});
    }
    {
        std::vector<WNode> top(1);
        WNode* n = &top[0];
        n->name = "Deep";
        // Each step moves to the child just added, giving a chain of 101 nodes that is then
        // written in both formats.
        for (int i = 0; i < 100; ++i)
            n = &n->Add("Deeper");
        cases.push_back({"binary nesting", WriteBinary(top, BinaryOptions{}), "nested too deeply"});
        cases.push_back({"ascii nesting", WriteAscii(top), "nested too deeply"});
    }
    cases.push_back({"ascii unterminated string",
                     "; FBX 7.5.0 project file\nObjects: {\n Model: 1, \"Model::A", "unterminated string"});
    cases.push_back({"ascii array count lie",
                     "; FBX 7.5.0 project file\nObjects: {\n Geometry: 5, \"Geometry::G\", \"Mesh\" {\n  "
                     "Vertices: *9000 {\n a: 1,2,3\n }\n }\n}\n",
                     "shorter than its declared"});
    cases.push_back({"ascii missing brace",
                     "; FBX 7.5.0 project file\nObjects: {\n Model: 1, \"Model::A\", \"Null\" {\n",
                     "missing '}'"});
    cases.push_back({"ascii bad number",
                     "; FBX 7.5.0 project file\nObjects: {\n Model: 1-2-3, \"Model::A\", \"Null\" {\n}\n}\n",
                     "malformed number"});
    cases.push_back({"ascii fbx 6", "; FBX 6.1.0 project file\nFBXHeaderExtension: {\n FBXVersion: 6100\n}\n",
                     "not supported"});

    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        // A new capture for each case keeps an earlier case's messages from satisfying the log
        // check.
        HalvoViewer::Testing::LogCapture log;
        Result r = Load(c.bytes);
        EXPECT_FALSE(r.imported);
        // Matching part of the message shows that the file was refused for the intended reason and
        // not for some other damage.
        EXPECT_NE(r.error.find(c.error), std::string::npos) << r.error;
        EXPECT_FALSE(log.Texts(4).empty());
    }
}

TEST(FbxParser, InitializeRefusesWhatIsNotFbx)
{
    // The last two strings resemble the binary signature but have spaces where it has zero bytes;
    // the final one is a full 27-byte header altered that way.
    for (const std::string& bytes :
         {std::string(), std::string("hello world"), std::string("Kaydara FBX Binary   \x1a", 22),
          std::string("Kaydara FBX Binary  \x20\x1a\x20\xe8\x1c\x20\x20", 27)})
    {
        HalvoViewer::Testing::LogCapture log;
        Result r = Load(bytes);
        EXPECT_FALSE(r.initialized);
        EXPECT_FALSE(log.Texts(4).empty());
    }
    FbxManager* manager = FbxManager::Create();
    FbxImporter* importer = FbxImporter::Create(manager, "");
    EXPECT_FALSE(importer->Initialize("/nonexistent/file.fbx", -1, nullptr));
    // Importing after a failed Initialize must report failure too, rather than read from a file
    // that was never opened.
    EXPECT_FALSE(importer->Import(FbxScene::Create(manager, "")));
    manager->Destroy();
}

TEST(FbxParser, DecodingBudgetStopsOversizedArrays)
{
    EXPECT_TRUE(Load(Binary(7500, true), 1 << 20).imported);
    // The vertices alone decode to 12 * 8 = 96 bytes, above the limit of 64, while the whole scene
    // fits easily in the 1 MiB allowed above.
    Result r = Load(Binary(7500, true), 64);
    EXPECT_FALSE(r.imported);
    EXPECT_NE(r.error.find("decoding limit"), std::string::npos) << r.error;
}
