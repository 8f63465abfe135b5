// libFuzzer target: the skin ".sdf" text (sections, objects, properties) and the typed readers
// of every property value. Run by `make fuzz`.

#include "outside/wkf/SkinFormat.h"

#include "platform/base/TextCodec.h"

#include <cstddef>
#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace wkf::detail;
    // The size is passed along, so a zero byte in the input does not cut the text short.
    const std::wstring text =
        platform::FromUtf8(std::string(reinterpret_cast<const char*>(data), size));
    std::map<std::wstring, SkinSectionData, NoCaseLess> sections;
    SkinInfoData info;
    ParseError error;
    // Rejected text is a normal outcome. The message is still built, so that its formatting is run
    // on odd input too.
    if (!ParseSkinText(text, L"Default", "/nonexistent", sections, info, error)) {
        (void)error.Describe();
        return 0;
    }
    for (const auto& [name, section] : sections)
        for (const auto& [id, object] : section.objects)
            for (const auto& [property, value] : object.properties) {
                // Each value goes through all four readers whatever its property is called. The
                // results are dropped, since the fuzzer looks for crashes, not for right answers.
                bool flag = false;
                long number = 0;
                RECT rect{};
                COLORREF colour = 0;
                ParseBool(value, flag);
                ParseNumber(value, number);
                ParseRect(value, rect);
                ParseColour(value, colour);
            }
    return 0;
}
