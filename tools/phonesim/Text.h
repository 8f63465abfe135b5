#pragma once

// Small text helpers of the simulator: argument splitting, hex, and the character sets a phone
// speaks (GSM default alphabet, IRA, ISO 8859-1, UCS2 in hex). Characters travel inside the
// simulator as UTF-32 so that nothing is lost between the sets.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace phonesim {

using Bytes = std::vector<std::uint8_t>;

std::string Upper(std::string_view text);
std::string Trim(std::string_view text);
bool StartsWithNoCase(std::string_view text, std::string_view prefix);
bool EqualsNoCase(std::string_view a, std::string_view b);

// Splits AT parameters at commas outside double quotes; fields keep their quotes.
std::vector<std::string> SplitParams(std::string_view text);
// A field without its surrounding double quotes; nullopt when the quotes do not match.
std::optional<std::string> Unquote(std::string_view field);
bool IsQuoted(std::string_view field);
// A decimal field (blanks around allowed); nullopt for an empty or malformed one.
std::optional<long> ParseInt(std::string_view field);

// Whitespace separated words, with "double quoted" words kept together (quotes removed).
std::vector<std::string> SplitWords(std::string_view text);

std::string ToHex(const Bytes& bytes);
std::optional<Bytes> FromHex(std::string_view hex);

std::u32string FromUtf8(std::string_view text);
std::string ToUtf8(std::u32string_view text);

// GSM 7-bit default alphabet with its extension table; septets here are unpacked, one per byte.
// Characters the alphabet lacks become '?' (and make `lossless` false when given).
Bytes ToGsm(std::u32string_view text, bool* lossless = nullptr);
std::u32string FromGsm(const Bytes& septets);
bool FitsGsm(std::u32string_view text);

// The +CSCS character sets.
enum class Charset { Gsm, Ira, Latin1, Ucs2 };
std::optional<Charset> CharsetFromName(std::string_view name);
std::string CharsetName(Charset set);
// Text as the terminal exchanges it in the given set (UCS2 as hex, GSM as raw septet bytes).
std::string EncodeCharset(std::u32string_view text, Charset set);
std::optional<std::u32string> DecodeCharset(std::string_view text, Charset set);

} // namespace phonesim
