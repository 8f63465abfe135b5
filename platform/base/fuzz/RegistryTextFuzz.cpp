// libFuzzer target: the registry's seed text (".reg" form) loaded into a device root's
// registry. Run by `make fuzz`.

#include "platform/base/Registry.h"
#include "platform/base/TextCodec.h"
#include "platform/testing/TempDeviceRoot.h"

#include <cstddef>
#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static platform::testing::TempDeviceRoot root; // one registry for the whole run
    const std::wstring text =
        platform::FromUtf8(std::string(reinterpret_cast<const char*>(data), size));
    platform::RegistryTextError error;
    platform::LoadRegistryText(text, &error);
    return 0;
}
