// Shows real boxes (MessageBoxW / MessageBoxA) and presses their buttons from another thread, so the
// Windows path and its answer mapping run for real under Wine's desktop.
#include "platform/Platform.h"

#include <gtest/gtest.h>

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <atomic>
#include <cstdlib>
#include <optional>
#include <string>
#include <thread>
#include <windows.h>

using namespace HalvoViewer::Platform;

namespace
{

// Waits for a dialog window with the given caption (up to ten seconds), then presses a button.
class ButtonPresser
{
public:
    ButtonPresser(std::wstring caption, int button)
        : thread_(
              [this, caption = std::move(caption), button]
              {
                  for (int i = 0; i < 1000; ++i)
                  {
                      if (HWND box = FindWindowW(L"#32770", caption.c_str()))
                      {
                          found_ = true;
                          PostMessageW(box, WM_COMMAND, MAKEWPARAM(button, BN_CLICKED), 0);
                          return;
                      }
                      Sleep(10);
                  }
              })
    {
    }

    ~ButtonPresser()
    {
        if (thread_.joinable())
            thread_.join();
    }

    bool Found()
    {
        thread_.join();
        thread_ = std::thread();
        return found_;
    }

private:
    std::atomic<bool> found_{false};
    std::thread thread_;
};

class MessageBoxWin32Test : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (const char* value = std::getenv(kMessageBoxAnswerVariable))
            saved_ = value;
        _putenv_s(kMessageBoxAnswerVariable, "");
        SetMessageBoxHook({});
    }

    void TearDown() override { _putenv_s(kMessageBoxAnswerVariable, saved_ ? saved_->c_str() : ""); }

private:
    std::optional<std::string> saved_;
};

} // namespace

TEST_F(MessageBoxWin32Test, RealBoxReturnsThePressedButton)
{
    struct Case
    {
        const char* caption; // UTF-8
        const wchar_t* wideCaption;
        MessageBoxKind kind;
        MessageBoxText encoding;
        int button;
        MessageBoxAnswer expected;
    };
    const Case cases[] = {
        {"error", L"error", MessageBoxKind::RetryCancel, MessageBoxText::Wide, IDCANCEL,
         MessageBoxAnswer::Cancel},
        {"Renderer error", L"Renderer error", MessageBoxKind::Ok, MessageBoxText::Wide, IDOK,
         MessageBoxAnswer::Ok},
        {"Halvo runtime error", L"Halvo runtime error", MessageBoxKind::Ok, MessageBoxText::Ansi, IDOK,
         MessageBoxAnswer::Ok},
        // The wide call converts UTF-8: the window carries the caption's real characters.
        {"Fehler \xc3\xbc\xe2\x82\xac", L"Fehler \u00fc\u20ac", MessageBoxKind::RetryCancel,
         MessageBoxText::Wide, IDRETRY, MessageBoxAnswer::Retry},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.caption);
        ButtonPresser presser(c.wideCaption, c.button);
        const MessageBoxAnswer answer = ShowMessageBox(c.caption, "text", c.kind, c.encoding);
        ASSERT_TRUE(presser.Found());
        EXPECT_EQ(answer, c.expected);
    }
}
