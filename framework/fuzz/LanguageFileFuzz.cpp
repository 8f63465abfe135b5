// libFuzzer target: a ".lan" language file (UTF-16LE with its byte-order mark, or 8-bit text)
// read into the translator and looked up. Run by `make fuzz`.

#include "framework/Translator.h"

#include <cstddef>
#include <cstdint>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    CTranslator translator;
    translator.Parse(std::string_view(reinterpret_cast<const char*>(data), size));
    for (const wchar_t* key : {L"", L"OK", L"Cancel", L"Phone", L"\t"})
        (void)translator.Translate(key);
    return 0;
}
