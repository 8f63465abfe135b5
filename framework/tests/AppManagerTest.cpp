/*
 * Checks how CAppManager answers a message box: through an installed CAppMessageHandler, or with a
 * fixed answer and two trace lines when there is none. ScriptedHandler returns a set answer and
 * keeps what it was shown, while handlersAlive counts its objects so that ownership can be
 * checked. RecordingSink collects lines from the trace manager shared by the process, so it has to
 * be installed before the boxes are asked.
 */
#include "framework/AppManager.h"

#include "framework/Trace.h"

#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <vector>

namespace {

// Raised in the constructor and lowered in the destructor, so it tells whether a replaced handler
// was really deleted.
int handlersAlive = 0;

class ScriptedHandler : public CAppMessageHandler {
public:
    explicit ScriptedHandler(int answer) : answer(answer) { ++handlersAlive; }
    ~ScriptedHandler() override { --handlersAlive; }
    // Joins text, style number and caption into one string, so a single comparison covers the
    // three arguments.
    int DoMessageBox(const CString& text, UINT type, const CString& caption) override {
        seen = std::wstring(text.View()) + L"|" + std::to_wstring(type) + L"|" +
               std::wstring(caption.View());
        return answer;
    }
    int answer;
    std::wstring seen;
};

class RecordingSink : public CTraceSink {
public:
    void Write(CPartTrace* part, const CString& typeText, const CString& message) override {
        std::scoped_lock guard(lock);
        lines.push_back(std::wstring(part->GetPartName().View()) + L"|" +
                        std::wstring(typeText.View()) + L"|" + std::wstring(message.View()));
    }
    void WriteCritical(CPartTrace*, const CString&) override {}
    // Hands over the lines and empties the list under one lock, so a second call returns only what
    // was written in between.
    std::vector<std::wstring> Take() {
        std::scoped_lock guard(lock);
        return std::exchange(lines, {});
    }

private:
    std::mutex lock; // guards lines
    std::vector<std::wstring> lines;
};

// Message-box style flags and results of the platform.
constexpr UINT kOk = 0x0;
constexpr UINT kOkCancel = 0x1;
constexpr UINT kAbortRetryIgnore = 0x2;
constexpr UINT kYesNoCancel = 0x3;
constexpr UINT kYesNo = 0x4;
constexpr UINT kRetryCancel = 0x5;
constexpr UINT kQuestionIcon = 0x20;
constexpr int kIdOk = 1;
constexpr int kIdCancel = 2;
constexpr int kIdAbort = 3;
constexpr int kIdYes = 6;
constexpr int kIdNo = 7;

TEST(AppManagerTest, DefaultsBeforeTheProgramFillsIt) {
    CAppManager context;
    EXPECT_EQ(context.m_strCaption, L"<caption>");
    EXPECT_EQ(context.m_strAppName, L"<appname>");
    EXPECT_TRUE(context.GetRegPath().IsEmpty());
    EXPECT_EQ(context.GetRegRoot(), nullptr);
    EXPECT_EQ(CAppManager::GetAppManager(), &appmanager);
}

TEST(AppManagerTest, HandlerAnswersAndASecondHandlerReplacesTheFirst) {
    CAppManager context;
    auto* first = new ScriptedHandler(kIdYes);
    context.SetMessageHandler(first);
    EXPECT_EQ(context.MessageBoxW(L"Delete?", kYesNo | kQuestionIcon, L"Confirm"), kIdYes);
    // The style arrives with its icon bit: 0x4 | 0x20 is 36.
    EXPECT_EQ(first->seen, L"Delete?|36|Confirm");

    context.SetMessageHandler(new ScriptedHandler(kIdNo));
    EXPECT_EQ(handlersAlive, 1) << "installing a second handler deletes the first";
    EXPECT_EQ(context.MessageBoxW(L"Delete?", kYesNo, L"Confirm"), kIdNo);
    // Null removes the handler and deletes it too, which brings the count to 0.
    context.SetMessageHandler(nullptr);
    EXPECT_EQ(handlersAlive, 0);
}

TEST(AppManagerTest, WithoutHandlerTheAnswerIsTheBoxsNegativeChoiceAndIsTraced) {
    // Answering OK to every box let callers go ahead with a question nobody saw.
    struct Case {
        UINT type;
        int answer;
    };
    // The question icon in the Yes/No row must not change the answer, so the icon bit has to be
    // left out when the box type is chosen.
    const Case cases[] = {
        {kOk, kIdOk},
        {kOkCancel, kIdCancel},
        {kAbortRetryIgnore, kIdAbort},
        {kYesNoCancel, kIdCancel},
        {kYesNo | kQuestionIcon, kIdNo},
        {kRetryCancel, kIdCancel},
    };
    auto* sink = new RecordingSink;
    GetTraceManager()->SetSink(sink);
    CAppManager context;
    for (const Case& c : cases) {
        EXPECT_EQ(context.MessageBoxW(L"Port not found", c.type, L"    "), c.answer) << c.type;
        EXPECT_EQ(corlith::UnansweredMessageBoxResult(c.type), c.answer);
    }

    CTraceManager* traces = GetTraceManager();
    for (int i = 0; i < traces->GetPartCount(); ++i)
        if (traces->GetPart(i)->GetPartName() == L"Orvel")
            traces->GetPart(i)->SetCurrentTypes(TRACE_ERROR);
    // Drops the lines of the six boxes above, so that only the next call's two remain.
    sink->Take();
    EXPECT_EQ(context.MessageBoxW(L"Delete?", kYesNo, L"Confirm"), kIdNo);
    const std::vector<std::wstring> lines = sink->Take();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0], L"Orvel|ERROR|No AppMessageHandler installed when getting error:\n"
                        L"'Delete?'\n");
    EXPECT_EQ(lines[1], L"Orvel|ERROR|Answered 7 for message box type 0x4 nobody saw\n");
}

} // namespace
