#pragma once

// A fresh device root with the phone simulator on "COM1:": what an engine or plug-in test
// stands on. The root is this process's (and its children's) until the object goes.
//
//   testkit::Handheld handheld("t68");
//   ASSERT_TRUE(handheld.Ready());
//   handheld.Sim().Ctl("sms +4670111 Hello");
//   handheld.StartPhone("generic", {"--state", file});   // another phone, same device root

#include "tools/testkit/PhoneSimulator.h"

#include "platform/testing/TempDeviceRoot.h"

#include <filesystem>
#include <memory>

namespace testkit {

inline constexpr const wchar_t* kPhonePort = L"COM1:";

// Maps a handheld port name ("COM1:") to the simulator's pseudo-terminal in the device
// registry of the current device root.
bool MapPort(const wchar_t* port, const PhoneSimulator& sim);

class Handheld {
public:
    // With an empty profile no simulator starts; StartPhone starts one later.
    explicit Handheld(const std::string& profile = "generic",
                      const std::vector<std::string>& arguments = {});
    explicit Handheld(const SimulatorOptions& options);

    // Ends the running simulator (if any) and starts one with these options on "COM1:".
    bool StartPhone(const SimulatorOptions& options);
    bool StartPhone(const std::string& profile, const std::vector<std::string>& arguments = {});
    // Ends the simulator; "COM1:" still names its vanished terminal.
    void StopPhone() { sim.reset(); }

    bool Ready() const { return ready; }
    PhoneSimulator& Sim() { return *sim; }
    const std::filesystem::path& Root() const { return root.path(); }

private:
    platform::testing::TempDeviceRoot root;
    std::unique_ptr<PhoneSimulator> sim;
    bool ready = false;
};

} // namespace testkit
