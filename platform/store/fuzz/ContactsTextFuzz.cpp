// libFuzzer target: the contacts seed text loaded into a device root's contact store. Run by
// `make fuzz`.

#include "platform/base/TextCodec.h"
#include "platform/store/ContactStore.h"
#include "platform/testing/TempDeviceRoot.h"

#include <cstddef>
#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static platform::testing::TempDeviceRoot root; // one store for the whole run
    const std::wstring text =
        platform::FromUtf8(std::string(reinterpret_cast<const char*>(data), size));
    platform::store::ContactsTextError error;
    platform::store::LoadContactsText(text, &error);
    return 0;
}
