// ReadRegistryString on the real registry (Wine's): a value written under HKEY_LOCAL_MACHINE is read
// back, and every failure gives the empty string.
#include "platform/Registry.h"

#include <gtest/gtest.h>

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <random>
#include <string>
#include <windows.h>

using namespace HalvoViewer::Platform;

namespace
{

class RegistryWin32Test : public ::testing::Test
{
protected:
    void SetUp() override
    {
        std::random_device random;
        key_ = L"SOFTWARE\\Halvo Registry Test " + std::to_wstring(random());
    }
    void TearDown() override { RegDeleteTreeW(HKEY_LOCAL_MACHINE, key_.c_str()); }

    void Write(const wchar_t* name, DWORD type, const void* data, DWORD bytes)
    {
        ASSERT_EQ(RegSetKeyValueW(HKEY_LOCAL_MACHINE, key_.c_str(), name, type, data, bytes), ERROR_SUCCESS);
    }
    std::string Key() const
    {
        std::string narrow;
        for (wchar_t c : key_)
            narrow.push_back(static_cast<char>(c));
        return narrow;
    }

    std::wstring key_;
};

TEST_F(RegistryWin32Test, ReadsAStringValueAsUtf8)
{
    const std::wstring path = L"C:\\Program Files\\Corvane Corporation\\Orvel Display\\\u00c6r\u00f8\\";
    Write(L"Path", REG_SZ, path.c_str(), static_cast<DWORD>((path.size() + 1) * sizeof(wchar_t)));
    EXPECT_EQ(ReadRegistryString(Key(), "Path"),
              "C:\\Program Files\\Corvane Corporation\\Orvel Display\\\xc3\x86r\xc3\xb8\\");
}

TEST_F(RegistryWin32Test, FailuresGiveTheEmptyString)
{
    const DWORD number = 7;
    Write(L"Number", REG_DWORD, &number, sizeof(number));
    EXPECT_EQ(ReadRegistryString(Key(), "Number"), "");            // not a string
    EXPECT_EQ(ReadRegistryString(Key(), "Absent"), "");            // no such value
    EXPECT_EQ(ReadRegistryString(Key() + "\\Absent", "Path"), ""); // no such key
}

} // namespace
