#pragma once

// +CME ERROR codes of TS 27.007 the simulated phone answers with, shared by the files that
// answer the commands.

namespace phonesim {

inline constexpr int kCmePhoneFailure = 0;
inline constexpr int kCmeNotAllowed = 3;
inline constexpr int kCmeNotSupported = 4;
inline constexpr int kCmePhSimPin = 5;
inline constexpr int kCmeSimPin = 11;
inline constexpr int kCmeSimPuk = 12;
inline constexpr int kCmeSimFailure = 13;
inline constexpr int kCmeWrongPassword = 16;
inline constexpr int kCmeMemoryFull = 20;
inline constexpr int kCmeInvalidIndex = 21;
inline constexpr int kCmeNotFound = 22;
inline constexpr int kCmeTextTooLong = 24;
inline constexpr int kCmeInvalidText = 25;
inline constexpr int kCmeDialTooLong = 26;
inline constexpr int kCmeDialInvalid = 27;
inline constexpr int kCmeNoService = 30;

} // namespace phonesim
