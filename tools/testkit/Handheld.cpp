/*
 * Runs the phone simulator for a test and points the handheld's serial port at its terminal; both
 * constructors go through StartPhone.
 */
#include "tools/testkit/Handheld.h"

#include "platform/win/Comm.h"

namespace testkit {

bool MapPort(const wchar_t* port, const PhoneSimulator& sim) {
    return sim.Started() && platform::SetSerialPortDevice(port, sim.PortPath());
}

Handheld::Handheld(const std::string& profile, const std::vector<std::string>& arguments) {
    if (!profile.empty())
        StartPhone(profile, arguments);
}

Handheld::Handheld(const SimulatorOptions& options) {
    StartPhone(options);
}

bool Handheld::StartPhone(const SimulatorOptions& options) {
    // The old simulator ends before the new one is built; assignment alone would let both run at
    // once.
    sim.reset();
    sim = std::make_unique<PhoneSimulator>(options);
    ready = MapPort(kPhonePort, *sim);
    return ready;
}

bool Handheld::StartPhone(const std::string& profile, const std::vector<std::string>& arguments) {
    return StartPhone(SimulatorOptions{profile, arguments});
}

} // namespace testkit
