#include "platform/Platform.h"

#include <cstdlib>
#include <gtest/gtest.h>
#include <optional>
#include <string>
#include <vector>

using namespace HalvoViewer::Platform;

namespace
{

void SetVariable(const char* name, const std::optional<std::string>& value)
{
#ifdef _WIN32
    _putenv_s(name, value ? value->c_str() : ""); // an empty value removes it
#else
    if (value)
        setenv(name, value->c_str(), 1);
    else
        unsetenv(name);
#endif
}

// Sets or removes the answer switch for one test and puts back what the harness had set.
class MessageBoxTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (const char* value = std::getenv(kMessageBoxAnswerVariable))
            saved_ = value;
        SetVariable(kMessageBoxAnswerVariable, std::nullopt);
    }

    void TearDown() override
    {
        SetMessageBoxHook({});
        SetVariable(kMessageBoxAnswerVariable, saved_);
    }

    static void Choose(const std::optional<std::string>& value)
    {
        SetVariable(kMessageBoxAnswerVariable, value);
    }

private:
    std::optional<std::string> saved_;
};

} // namespace

TEST_F(MessageBoxTest, SwitchChoosesAnAnswerTheBoxOffersElseItsDefault)
{
    struct Case
    {
        const char* value;
        MessageBoxKind kind;
        MessageBoxAnswer expected;
    };
    const Case cases[] = {
        {"retry", MessageBoxKind::RetryCancel, MessageBoxAnswer::Retry},
        {"RETRY", MessageBoxKind::RetryCancel, MessageBoxAnswer::Retry},
        {"cancel", MessageBoxKind::RetryCancel, MessageBoxAnswer::Cancel},
        {"ok", MessageBoxKind::RetryCancel, MessageBoxAnswer::Cancel}, // not on the box
        {"default", MessageBoxKind::RetryCancel, MessageBoxAnswer::Cancel},
        {"ok", MessageBoxKind::Ok, MessageBoxAnswer::Ok},
        {"retry", MessageBoxKind::Ok, MessageBoxAnswer::Ok},
        {"cancel", MessageBoxKind::Ok, MessageBoxAnswer::Ok},
        {"1", MessageBoxKind::Ok, MessageBoxAnswer::Ok},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(std::string(c.value) +
                     (c.kind == MessageBoxKind::Ok ? " / OK box" : " / Retry-Cancel box"));
        Choose(c.value);
        for (MessageBoxText encoding : {MessageBoxText::Wide, MessageBoxText::Ansi})
            EXPECT_EQ(ShowMessageBox("error", "text", c.kind, encoding), c.expected);
    }
}

TEST_F(MessageBoxTest, AnsweredBoxWritesCaptionAndTextToStandardError)
{
    Choose("retry");
    ::testing::internal::CaptureStderr();
    const MessageBoxAnswer answer = ShowMessageBox(
        "error", "This application has already started.\nPlease retry again.", MessageBoxKind::RetryCancel);
    const std::string written = ::testing::internal::GetCapturedStderr();

    EXPECT_EQ(answer, MessageBoxAnswer::Retry);
    EXPECT_EQ(written, "[message box] error\nThis application has already started.\nPlease retry again.\n");
}

TEST_F(MessageBoxTest, HookSeesEveryBoxAndWinsOverTheSwitch)
{
    struct Shown
    {
        std::string caption;
        std::string text;
        MessageBoxKind kind;
    };
    std::vector<Shown> shown;
    // Retry twice, then Cancel: the pattern of a caller that loops on Retry.
    SetMessageBoxHook(
        [&](std::string_view caption, std::string_view text, MessageBoxKind kind)
        {
            shown.push_back({std::string(caption), std::string(text), kind});
            return shown.size() < 3 ? MessageBoxAnswer::Retry : MessageBoxAnswer::Cancel;
        });
    Choose("cancel");

    ::testing::internal::CaptureStderr();
    std::vector<MessageBoxAnswer> answers;
    for (int i = 0; i < 3; ++i)
        answers.push_back(ShowMessageBox("error", "busy", MessageBoxKind::RetryCancel));
    answers.push_back(ShowMessageBox("Renderer error", "Failed to initialize renderer.", MessageBoxKind::Ok));
    const std::string written = ::testing::internal::GetCapturedStderr();

    EXPECT_EQ(answers, (std::vector<MessageBoxAnswer>{MessageBoxAnswer::Retry, MessageBoxAnswer::Retry,
                                                      MessageBoxAnswer::Cancel, MessageBoxAnswer::Ok}));
    ASSERT_EQ(shown.size(), 4u);
    EXPECT_EQ(shown[3].caption, "Renderer error");
    EXPECT_EQ(shown[3].text, "Failed to initialize renderer.");
    EXPECT_EQ(shown[3].kind, MessageBoxKind::Ok);
    EXPECT_NE(written.find("[message box] Renderer error\nFailed to initialize renderer.\n"),
              std::string::npos);

    // Removing the hook hands the choice back to the switch.
    SetMessageBoxHook({});
    EXPECT_EQ(ShowMessageBox("error", "busy", MessageBoxKind::RetryCancel), MessageBoxAnswer::Cancel);
    EXPECT_EQ(shown.size(), 4u);
}

#ifndef _WIN32
TEST_F(MessageBoxTest, WithoutHookOrSwitchPosixGivesTheDefaultAnswer)
{
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(ShowMessageBox("error", "busy", MessageBoxKind::RetryCancel), MessageBoxAnswer::Cancel);
    EXPECT_EQ(ShowMessageBox("Halvo runtime error", "Halvo runtime error occurred.\n", MessageBoxKind::Ok,
                             MessageBoxText::Ansi),
              MessageBoxAnswer::Ok);
    EXPECT_EQ(
        ::testing::internal::GetCapturedStderr(),
        "[message box] error\nbusy\n[message box] Halvo runtime error\nHalvo runtime error occurred.\n\n");
}
#endif
