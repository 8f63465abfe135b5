// A program's control socket (the test control, the one screen's routing) outlives its clients:
// one that gives up waiting and leaves before the answer must not end the program.

#include "platform/ui/UiInternal.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <sys/socket.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;

constexpr auto kGuard = std::chrono::seconds(30);
constexpr auto kLook = std::chrono::milliseconds(5);
constexpr std::size_t kLongAnswer = 256 * 1024;

std::atomic<bool> clientGone{false};
std::atomic<bool> slowAnswered{false};

// "slow" is answered once its client has left, as a busy program answers late.
std::string Serve(const std::string& request) {
    if (request != "slow")
        return "ok\n";
    const auto until = std::chrono::steady_clock::now() + kGuard;
    while (!clientGone.load() && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(kLook);
    slowAnswered = true;
    return std::string(kLongAnswer, 'x');
}

int Connect(const fs::path& path) {
    const int connection = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    path.string().copy(address.sun_path, sizeof address.sun_path - 1);
    if (connection >= 0 &&
        connect(connection, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0)
        return connection;
    if (connection >= 0)
        close(connection);
    return -1;
}

std::string Ask(const fs::path& path, const std::string& request) {
    const int connection = Connect(path);
    if (connection < 0)
        return {};
    const std::string line = request + "\n";
    std::string answer;
    if (send(connection, line.data(), line.size(), MSG_NOSIGNAL) ==
        static_cast<ssize_t>(line.size())) {
        char buffer[4096];
        for (ssize_t got; (got = read(connection, buffer, sizeof buffer)) > 0;)
            answer.append(buffer, static_cast<std::size_t>(got));
    }
    close(connection);
    return answer;
}

} // namespace

TEST(ControlSocketTest, AClientThatLeavesBeforeItsAnswerDoesNotEndTheProgram) {
    std::string pattern = (fs::temp_directory_path() / "kv-control-XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    const fs::path folder = pattern;
    const fs::path path = folder / "program.sock";
    std::thread(platform::ui::detail::ServeSocket, path.string(), Serve).detach();
    const auto until = std::chrono::steady_clock::now() + kGuard;
    while (Ask(path, "hello") != "ok\n" && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(kLook);
    ASSERT_EQ(Ask(path, "hello"), "ok\n");

    // Asked, then gone before the answer comes.
    const int impatient = Connect(path);
    ASSERT_GE(impatient, 0);
    ASSERT_EQ(send(impatient, "slow\n", 5, MSG_NOSIGNAL), 5);
    close(impatient);
    clientGone = true;
    while (!slowAnswered.load() && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(kLook);
    ASSERT_TRUE(slowAnswered.load());

    // The program is still here, and still answers.
    EXPECT_EQ(Ask(path, "hello"), "ok\n");
    std::error_code ignored;
    fs::remove_all(folder, ignored);
}
