// The host's trace sink: the file's first open with its one "Tracing to file." box, stamped
// lines, critical lines only in a box, a folder that cannot hold the file, and boxes that a
// worker thread raises without waiting for the user-interface thread.

#include "HostTestSupport.h"

#include "host/TraceFileSink.h"

#include <thread>

using namespace hosttest;

namespace {

class TraceFileSinkTest : public InProcessHostTest {
protected:
    // A sink as the host installs it, on this (the interface) thread, with a part to trace on.
    CTraceFileSink* Install() {
        CAppManager::GetAppManager()->SetMessageHandler(new CKVMessageHandlerStandIn);
        auto* sink = new CTraceFileSink;
        sink->SetTimeStamp(true);
        GetTraceManager()->SetSink(sink);
        part.SetCurrentTypes(TRACE_INFO);
        return sink;
    }
    std::vector<Box> BoxesCaptioned(const std::wstring& caption) const {
        std::vector<Box> found;
        for (const Box& box : boxes)
            if (box.caption == caption)
                found.push_back(box);
        return found;
    }

    class CKVMessageHandlerStandIn : public CAppMessageHandler {
    public:
        int DoMessageBox(const CString& text, UINT type, const CString& caption) override {
            return ::MessageBox(nullptr, text, caption, type);
        }
    };

    CPartTrace part{L"SinkTest"};
};

} // namespace

TEST_F(TraceFileSinkTest, FirstLineOpensTheFileOnceAndLinesAreStamped) {
    Install();
    part.Output(TRACE_INFO, L"first %d\n", 1);
    part.Output(TRACE_INFO, L"second\n");
    part.Output(TRACE_WARNING, L"masked out\n");
    platform::ui::PumpMessages();

    const auto shown = BoxesCaptioned(L"    ");
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].text, L"Tracing to file.");
    EXPECT_EQ(shown[0].type, static_cast<UINT>(MB_ICONEXCLAMATION));

    const auto lines = Lines(TraceFile());
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0].rfind("Log created ", 0), 0u);
    // "%8d: ": the stamp right-aligned in eight characters.
    for (const std::string& line : {lines[1], lines[2]}) {
        ASSERT_GT(line.size(), 10u);
        EXPECT_EQ(line.substr(8, 2), ": ");
        EXPECT_EQ(line.find_first_not_of(' '), line.find_first_of("0123456789"));
    }
    EXPECT_EQ(lines[1].substr(10), "first 1");
    EXPECT_EQ(lines[2].substr(10), "second");
}

TEST_F(TraceFileSinkTest, CriticalLineShowsABoxAndLeavesTheFileAlone) {
    Install();
    part.Output(TRACE_CRITICAL, L"Phone gone");
    platform::ui::PumpMessages();
    const auto critical = BoxesCaptioned(L"Critical Message");
    ASSERT_EQ(critical.size(), 1u);
    EXPECT_EQ(critical[0].text, L"Phone gone");
    EXPECT_EQ(critical[0].type, static_cast<UINT>(MB_OK));
    EXPECT_FALSE(std::filesystem::exists(TraceFile()));
}

TEST_F(TraceFileSinkTest, MissingFolderIsTriedOnceAndLinesAreDropped) {
    std::filesystem::remove_all(root.path() / "My Documents");
    CTraceFileSink* sink = Install();
    part.Output(TRACE_INFO, L"one\n");
    part.Output(TRACE_INFO, L"two\n");
    platform::ui::PumpMessages();
    EXPECT_TRUE(sink->HasOpenFailed());
    EXPECT_EQ(BoxesCaptioned(L"    ").size(), 1u);
    EXPECT_FALSE(std::filesystem::exists(root.path() / "My Documents"));
}

TEST_F(TraceFileSinkTest, AWorkerThreadsBoxesWaitForTheInterfaceThreadNotTheOtherWay) {
    Install();
    // The worker returns from both lines while this thread pumps nothing: a box raised on the
    // worker itself would hold it (and a lock it may hold) until dismissed.
    std::thread worker([this] {
        part.Output(TRACE_INFO, L"from the device thread\n");
        part.Output(TRACE_CRITICAL, L"Device lost");
    });
    worker.join();
    EXPECT_TRUE(boxes.empty());
    platform::ui::PumpMessages();
    ASSERT_EQ(boxes.size(), 2u);
    EXPECT_EQ(boxes[0].text, L"Tracing to file.");
    EXPECT_EQ(boxes[1].text, L"Device lost");
    EXPECT_EQ(TraceMessages(TraceFile()), std::vector<std::string>{"from the device thread"});
}
