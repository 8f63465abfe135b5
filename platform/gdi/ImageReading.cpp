#include "platform/gdi/ImageReading.h"

#include <cstdlib>
#include <mutex>
#include <shared_mutex>

namespace platform::gdi {

namespace {

struct ReadersGate {
    std::shared_mutex lock; // shared by each read, taken alone to close; guards closed
    bool closed = false;
};

ReadersGate& Gate() {
    static auto* gate = new ReadersGate; // never destroyed: threads read on during exit
    return *gate;
}

void CloseReaders() {
    auto& gate = Gate();
    std::unique_lock guard(gate.lock);
    gate.closed = true;
}

} // namespace

bool WhileImageReadersLive(const std::function<void()>& read) {
    auto& gate = Gate();
    std::shared_lock guard(gate.lock);
    if (gate.closed)
        return false;
    read();
    // Registered after the first read made Qt's reader objects: exit calls it before it
    // destroys them.
    static const bool closesAtExit = std::atexit(CloseReaders) == 0;
    (void)closesAtExit;
    return true;
}

} // namespace platform::gdi
