// The device thread and line queue against the phone simulator on a real pseudo-terminal.

#include "gsm/DeviceThread.h"

#include "gsm/tests/CStringPrinter.h"
#include "gsm/tests/PhoneSimFixture.h"
#include "gsm/tests/PhoneTerminal.h"
#include "platform/base/Time.h"
#include "platform/win/Comm.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

using gsm::testing::kSimGuardMs;

// A device thread whose unsolicited check takes the lines starting with one of the given
// prefixes, as CGSMDevice does with its codes.
class CRecordingDevice : public CDeviceThread {
public:
    CRecordingDevice(const CString& port, std::vector<std::wstring> prefixes)
        : CDeviceThread(port), consumedPrefixes(std::move(prefixes)) {}

    bool checkunsolicitedcodes(const CString& line) override {
        const std::wstring text = static_cast<LPCWSTR>(line);
        for (const auto& prefix : consumedPrefixes) {
            if (text.rfind(prefix, 0) == 0) {
                std::scoped_lock guard(lock);
                consumed.push_back(text);
                changed.notify_all();
                return true;
            }
        }
        return false;
    }

    // Waits (up to the guard) until `count` lines were consumed; all consumed so far.
    std::vector<std::wstring> Consumed(size_t count) {
        std::unique_lock guard(lock);
        changed.wait_for(guard, std::chrono::milliseconds(kSimGuardMs),
                         [&] { return consumed.size() >= count; });
        return consumed;
    }

private:
    std::vector<std::wstring> consumedPrefixes;
    std::mutex lock; // guards consumed
    std::condition_variable changed;
    std::vector<std::wstring> consumed;
};

// One word of a simulator control command.
std::string Quoted(const std::string& text) {
    std::string out = "\"";
    for (char c : text) {
        if (c == '"' || c == '\\')
            out += '\\';
        out += c;
    }
    return out + "\"";
}

struct ExitDevice {
    void operator()(CDeviceThread* device) const { device->exit(); }
};
using DevicePtr = std::unique_ptr<CRecordingDevice, ExitDevice>;

class DeviceThreadTest : public gsm::testing::PhoneSimFixture {
protected:
    DevicePtr StartDevice(std::vector<std::wstring> consumed = {L"+CREG", L"+COPS"},
                          const CString& port = L"COM1:") {
        DevicePtr device(new CRecordingDevice(port, std::move(consumed)));
        EXPECT_TRUE(device->init());
        EXPECT_TRUE(device->start());
        return device;
    }

    // Sends a command as the AT layer frames it and waits for its echo.
    static void Command(CDeviceThread& device, const CString& command) {
        const CString text = CString(L"AT") + command + L"\r\n";
        device.clearbuffer();
        ASSERT_TRUE(device.send(text));
        ASSERT_TRUE(device.waitforline(text, kSimGuardMs)) << platform::ToUtf8(text.View());
    }

    static CString ReadLine(CDeviceThread& device) {
        CString line;
        EXPECT_TRUE(device.readline(line, kSimGuardMs));
        return line;
    }
};

TEST_F(DeviceThreadTest, PortOpensWithItsSettings) {
    auto device = StartDevice();
    CComPort* port = device->getport();
    ASSERT_NE(port, nullptr);
    EXPECT_EQ(port->getstatus(), CComPort::STATUS_USABLE);

    DCB dcb{};
    ASSERT_TRUE(GetCommState(port->gethandle(), &dcb));
    EXPECT_EQ(dcb.BaudRate, 9600u);
    EXPECT_EQ(dcb.ByteSize, 8);
    COMMTIMEOUTS timeouts{};
    ASSERT_TRUE(GetCommTimeouts(port->gethandle(), &timeouts));
    EXPECT_EQ(timeouts.ReadTotalTimeoutConstant, 1u);
    EXPECT_EQ(timeouts.ReadTotalTimeoutMultiplier, 0u);
    EXPECT_EQ(timeouts.ReadIntervalTimeout, 0u);
    EXPECT_EQ(timeouts.WriteTotalTimeoutMultiplier, 1u);
    EXPECT_EQ(timeouts.WriteTotalTimeoutConstant, 1000u);
    DWORD mask = 0;
    ASSERT_TRUE(GetCommMask(port->gethandle(), &mask));
    EXPECT_EQ(mask, 0x10099u);

    Command(*device, L"E1");
    EXPECT_EQ(ReadLine(*device), CString(L"OK"));
}

TEST_F(DeviceThreadTest, PortsThatCannotOpen) {
    struct Case {
        const wchar_t* name;
        const char* why;
    };
    for (const Case c :
         {Case{L"COM5:", "no device behind it"},
          Case{L"COM1:TOOLONG", "longer than the 9-character field"}, Case{L"", "empty"}}) {
        SCOPED_TRACE(c.why);
        DevicePtr device(new CRecordingDevice(c.name, {}));
        ASSERT_TRUE(device->init());
        EXPECT_FALSE(device->start());
        EXPECT_FALSE(device->getport()->isopen());
        EXPECT_FALSE(device->send(L"AT\r\n"));
    }
}

TEST_F(DeviceThreadTest, LinesAreCutOnTheDeviceThreadAndQueued) {
    auto device = StartDevice();
    Command(*device, L"+CGMI");
    const CString maker = ReadLine(*device);
    EXPECT_FALSE(maker.IsEmpty());
    EXPECT_EQ(ReadLine(*device), CString(L"OK"));
    EXPECT_EQ(device->getlastread(), CString(L"OK"));

    // An unsolicited code is taken by the check and never reaches the queue, even in the
    // middle of a command's answer.
    ASSERT_EQ(Sim().Ctl("fault urc-mid \"+CREG: 1,\\\"00A1\\\",\\\"3B2C\\\"\""), "");
    Command(*device, L"+CGMI");
    EXPECT_EQ(ReadLine(*device), maker);
    EXPECT_EQ(ReadLine(*device), CString(L"OK"));
    EXPECT_EQ(device->Consumed(1), std::vector<std::wstring>{L"+CREG: 1,\"00A1\",\"3B2C\""});

    // Lines nobody waits for are dropped while the echo is awaited.
    ASSERT_EQ(Sim().Ctl("urc RING"), "");
    Command(*device, L"");
    EXPECT_EQ(ReadLine(*device), CString(L"OK"));
}

TEST_F(DeviceThreadTest, BlankEndsOnlyThePrompt) {
    auto device = StartDevice();
    ASSERT_EQ(Sim().Ctl("fault urc-prompt \"+CREG: 1\""), "");
    device->setaltlineend(' ');
    Command(*device, L"+CMGS=23");
    EXPECT_EQ(ReadLine(*device), CString(L">"));
    // Cut at its blank, the code would arrive as "+CREG:" and read as "not registered".
    EXPECT_EQ(device->Consumed(1), std::vector<std::wstring>{L"+CREG: 1"});
    device->clearaltlineend();
    ASSERT_TRUE(device->sendchar(0x1B)); // abandon the message
}

TEST_F(DeviceThreadTest, LongLinesAreKeptAndBounded) {
    auto device = StartDevice();
    // Longer than one read (2500 bytes) and than the old 1002-byte partial-line area.
    std::string operators = "+COPS: ";
    while (operators.size() < 6000)
        operators += "(2,\"Operator " + std::to_string(operators.size()) + "\",\"OP\",\"24001\"),";
    ASSERT_EQ(Sim().Ctl("urc " + Quoted(operators)), "");
    auto consumed = device->Consumed(1);
    ASSERT_EQ(consumed.size(), 1u);
    EXPECT_EQ(consumed[0], platform::FromAnsi(operators));

    Command(*device, L"");
    EXPECT_EQ(ReadLine(*device), CString(L"OK"));
}

// Beyond the bound, the start of the line is kept and the rest dropped up to its end; the lines
// after it are whole. The simulator's control lines are too short for such a line, so the test
// is the phone on a bare pseudo-terminal here.
TEST(DeviceThreadOnTerminalTest, LineBeyondTheBoundIsCut) {
    platform::testing::TempDeviceRoot root;
    int master = -1;
    int slave = -1;
    ASSERT_TRUE(OpenPhoneTerminal(L"COM2:", master, slave));
    {
        DevicePtr device(new CRecordingDevice(L"COM2:", {L"+COPS"}));
        ASSERT_TRUE(device->init());
        ASSERT_TRUE(device->start());
        const std::string huge = "+COPS: " + std::string(CDeviceThread::kMaxLineLength + 5000, 'x');
        const std::string bytes = "\r\n" + huge + "\r\n\r\n+COPS: 0\r\n\r\nOK\r\n";
        size_t done = 0;
        while (done < bytes.size()) {
            const ssize_t n = write(master, bytes.data() + done, bytes.size() - done);
            ASSERT_GT(n, 0);
            done += static_cast<size_t>(n);
        }
        const auto consumed = device->Consumed(2);
        ASSERT_EQ(consumed.size(), 2u);
        EXPECT_EQ(consumed[0], platform::FromAnsi(huge.substr(0, CDeviceThread::kMaxLineLength)));
        EXPECT_EQ(consumed[1], L"+COPS: 0");
        CString line;
        EXPECT_TRUE(device->readline(line, kSimGuardMs));
        EXPECT_EQ(line, CString(L"OK"));
    }
    close(master);
    close(slave);
}

// Takes "+CMT" together with the text line after it, reading on (with pauses) until that line
// is there, as a directly delivered message is read.
class CTwoLineCodeDevice : public CDeviceThread {
public:
    explicit CTwoLineCodeDevice(const CString& port) : CDeviceThread(port) {}

    bool checkunsolicitedcodes(const CString& line) override {
        if (line.Left(4) != CString(L"+CMT"))
            return false;
        CString rest;
        const auto deadline =
            std::chrono::steady_clock::now() + std::chrono::milliseconds(2 * kSimGuardMs);
        while (std::chrono::steady_clock::now() < deadline && (!getoneline(rest) || rest.IsEmpty()))
            Sleep(20);
        std::scoped_lock guard(lock);
        body = rest;
        return true;
    }
    CString Body() {
        std::scoped_lock guard(lock);
        return body;
    }

private:
    std::mutex lock; // guards body
    CString body;
};

TEST(DeviceThreadOnTerminalTest, AnswerIsNotHeldBehindACodeWaitingForItsRest) {
    platform::testing::TempDeviceRoot root;
    int master = -1;
    int slave = -1;
    ASSERT_TRUE(OpenPhoneTerminal(L"COM2:", master, slave));
    {
        std::unique_ptr<CTwoLineCodeDevice, ExitDevice> device(new CTwoLineCodeDevice(L"COM2:"));
        ASSERT_TRUE(device->init());
        ASSERT_TRUE(device->start());
        // The answer and the start of a message come in one read; the message's text only
        // after the answer was taken.
        const std::string first = "\r\nOK\r\n\r\n+CMT: ,23\r\n";
        ASSERT_EQ(write(master, first.data(), first.size()), static_cast<ssize_t>(first.size()));
        CString line;
        EXPECT_TRUE(device->readline(line, kSimGuardMs));
        EXPECT_EQ(line, CString(L"OK"));
        const std::string text = "07914477790706520414\r\n";
        ASSERT_EQ(write(master, text.data(), text.size()), static_cast<ssize_t>(text.size()));
        for (int i = 0; i < kSimGuardMs / 10 && device->Body().IsEmpty(); ++i)
            Sleep(10);
        EXPECT_EQ(device->Body(), CString(L"07914477790706520414"));
    }
    close(master);
    close(slave);
}

TEST_F(DeviceThreadTest, VanishingPortEndsTheWaitingCommand) {
    auto device = StartDevice();
    Command(*device, L"");
    EXPECT_EQ(ReadLine(*device), CString(L"OK"));

    auto waiting = std::async(std::launch::async, [&] {
        CString line = L"untouched";
        const bool got = device->readline(line, 120000);
        return std::make_pair(got, line);
    });
    Sim().Kill();
    auto [got, line] = waiting.get();
    EXPECT_FALSE(got);
    EXPECT_EQ(line, CString(L"untouched"));
    EXPECT_TRUE(device->getlinequeue().isshuttingdown());

    // The dead port refuses writes; after the first failure, without touching the port.
    EXPECT_FALSE(device->send(L"AT\r\n"));
    EXPECT_EQ(device->getport()->getstatus(), CComPort::STATUS_WRITEFAILED);
    EXPECT_FALSE(device->send(L"AT\r\n"));
    EXPECT_TRUE(device->getport()->resetwritefailure());
    EXPECT_FALSE(device->getport()->resetwritefailure());
}

TEST_F(DeviceThreadTest, DataModeFillsTheCircularBuffer) {
    auto device = StartDevice();
    device->setbuffersize(256);
    ASSERT_TRUE(device->setmode(MODE_DATA));
    ASSERT_EQ(Sim().Ctl("urc \"+CREG: 1\""), "");
    std::string received;
    for (int waited = 0; received.find("+CREG: 1\r\n") == std::string::npos && waited < kSimGuardMs;
         waited += 10) {
        char buffer[64];
        const int got = device->readdata(buffer, sizeof buffer);
        received.append(buffer, static_cast<size_t>(got > 0 ? got : 0));
        if (got <= 0)
            Sleep(10);
    }
    EXPECT_EQ(received, "\r\n+CREG: 1\r\n");
    EXPECT_TRUE(device->Consumed(0).empty()) << "data mode bytes are no lines";

    ASSERT_TRUE(device->setmode(MODE_LINE));
    Command(*device, L"");
    EXPECT_EQ(ReadLine(*device), CString(L"OK"));
}

TEST_F(DeviceThreadTest, ShuttingDownEndsEveryWaitAndRefusesSends) {
    auto device = StartDevice();
    ASSERT_TRUE(device->setdevicestate(DEVICESTATE_SHUTTINGDOWN));
    EXPECT_EQ(device->getdevicestate(), DEVICESTATE_SHUTTINGDOWN);
    CString line;
    EXPECT_FALSE(device->readline(line, 120000));
    EXPECT_FALSE(device->waitforline(L"AT\r\n", 120000));
    EXPECT_FALSE(device->send(L"AT\r\n"));
    ASSERT_TRUE(device->setdevicestate(DEVICESTATE_NORMAL));
    Command(*device, L"");
    EXPECT_EQ(ReadLine(*device), CString(L"OK"));
}

// ---- the line queue on its own ------------------------------------------------------------

TEST(DeviceLineQueueTest, ShutdownEndsTheWaitOnceAndLeavesNoStaleSignal) {
    CDeviceLineQueue queue;
    auto waiting = std::async(std::launch::async, [&] {
        CString line = L"old";
        return queue.wait(line, 120000);
    });
    queue.shutdown();
    EXPECT_FALSE(waiting.get());

    // The old queue cleared the flag but left the event set: this wait returned true at once
    // with the caller's old line. Now the shutdown holds, with or without lines, until the
    // next transaction clears the queue.
    CString line = L"old";
    EXPECT_FALSE(queue.wait(line, 120000));
    queue.add(L"late");
    EXPECT_FALSE(queue.wait(line, 120000));
    EXPECT_EQ(line, CString(L"old"));

    queue.clear();
    EXPECT_FALSE(queue.wait(line, 20));
    EXPECT_EQ(line, CString(L"old"));
    queue.add(L"OK");
    queue.add(L"+CSQ: 15,99");
    ASSERT_TRUE(queue.wait(line, 0));
    EXPECT_EQ(line, CString(L"OK"));
    queue.clear();
    EXPECT_FALSE(queue.wait(line, 20));
    EXPECT_EQ(line, CString(L"OK"));
}

TEST_F(DeviceThreadTest, EmptyLineIsNoEcho) {
    auto device = StartDevice();
    device->getlinequeue().add(L"");
    device->getlinequeue().add(L"ATZ");
    // The empty line is the start of every text but no echo of any command.
    EXPECT_TRUE(device->waitforline(L"ATZ\r\n", kSimGuardMs));
    EXPECT_EQ(device->getlastread(), CString(L"ATZ"));
    device->getlinequeue().add(L"");
    EXPECT_FALSE(device->waitforline(L"ATZ\r\n", 50));
}

} // namespace
