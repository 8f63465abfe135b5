/*
 * Reads an install package appended to the installer's own file and carries it out on the handheld
 * through CRemoteDevice. Open checks the checksum and the magic. The Read methods then look up
 * tagged records, and the first sign of bad data sets a flag that makes StartInstall refuse.
 * RunInstall drives the rest: StartInstall builds the item list, CopyNextChunk writes each file
 * beside its target, CommitStaged swaps the finished files in, and FinishInstall and RunPostSteps
 * write the registry, unload file and shortcuts. A journal in the handheld's registry names the
 * files in progress, so that the next Connect can finish or clear an install that was cut off.
 */
#include "installer/SetupPackage.h"

#include "platform/base/DebugOutput.h"
#include "platform/base/Error.h"
#include "platform/base/InstallJournal.h"
#include "platform/base/Registry.h"
#include "platform/base/Time.h"
#include "platform/rapi/HandheldFolders.h"
#include "platform/rapi/RemoteApi.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>

namespace fs = std::filesystem;

namespace installer {
namespace {

// Tags such as ?PAYLD are six characters, stored without a terminator.
constexpr std::size_t kTagSize = 6;
constexpr std::size_t kChecksumBlock = 1 << 16;
constexpr const wchar_t* kAppsKey = L"SOFTWARE\\Apps\\";
// Serves as the registry key under Apps, the unload file's name, the shortcut's name and the
// argument given to the unload program, so all four have to stay the same.
constexpr const wchar_t* kCleanupName = L"VQCleanup";
constexpr const wchar_t* kUnloadProgram = L"\\Windows\\unload.exe";
constexpr const wchar_t* kCabinetInstaller = L"\\Windows\\wceload.exe";
// The suffixes and journal states come from the platform's install journal, because
// platform::FinishInstall has to recognise what an earlier run left behind.
constexpr const wchar_t* kTemporarySuffix = platform::kInstallTemporarySuffix;
constexpr const wchar_t* kPreviousSuffix = platform::kInstallPreviousSuffix;
constexpr const wchar_t* kJournalKey = platform::kInstallJournalKey;
constexpr const wchar_t* kJournalValue = platform::kInstallJournalValue;
constexpr const wchar_t* kJournalIdle = platform::kInstallIdle;
constexpr const wchar_t* kJournalCopy = platform::kInstallCopying;
constexpr const wchar_t* kJournalReplace = platform::kInstallReplacing;
// A bitmap's 14-byte file header plus its 40-byte info header.
constexpr std::size_t kBitmapHeaders = 54;

// Little-endian: the bytes 10 02 00 00 give 0x210, which is 528. The top byte is widened to
// unsigned before the shift, so that a value of 0x80 or more does not shift into the sign bit of
// an int.
std::uint32_t U32At(const std::uint8_t* bytes) {
    return bytes[0] | (bytes[1] << 8) | (bytes[2] << 16) |
           (static_cast<std::uint32_t>(bytes[3]) << 24);
}

struct RootedKey {
    HKEY root;
    std::wstring key;
};

// "HKEY_LOCAL_MACHINE\..." and its kin choose the root; a path without one keeps `previous`.
RootedKey SplitRoot(std::wstring path, HKEY previous) {
    // Each name includes its backslash, so a bare root name without a key is not taken for a root.
    // The comparison is case-sensitive.
    static const std::pair<const wchar_t*, HKEY> roots[] = {
        {L"HKEY_CLASSES_ROOT\\", HKEY_CLASSES_ROOT},
        {L"HKEY_CURRENT_USER\\", HKEY_CURRENT_USER},
        {L"HKEY_LOCAL_MACHINE\\", HKEY_LOCAL_MACHINE},
    };
    for (const auto& [name, root] : roots) {
        const std::wstring prefix = name;
        // A path shorter than the prefix compares unequal. "HKEY_CURRENT_USER\Software\X" gives
        // HKEY_CURRENT_USER and "Software\X".
        if (path.compare(0, prefix.size(), prefix) == 0)
            return {root, path.substr(prefix.size())};
    }
    return {previous, path};
}

std::wstring StripLeadingBackslashes(std::wstring key) {
    while (!key.empty() && key.front() == L'\\')
        key.erase(0, 1);
    return key;
}

// "\Windows\a.exe" gives "a.exe"; a path without a backslash comes back whole. FolderPart is the
// counterpart: it gives "\Windows" for the same path, and an empty string when there is no
// backslash or just the leading one.
std::wstring LastPart(const std::wstring& path) {
    const auto slash = path.find_last_of(L'\\');
    return slash == std::wstring::npos ? path : path.substr(slash + 1);
}

std::wstring FolderPart(const std::wstring& path) {
    const auto slash = path.find_last_of(L'\\');
    return slash == std::wstring::npos ? std::wstring() : path.substr(0, slash);
}

// An empty side yields the other unchanged, so no stray backslash appears at either end.
std::wstring JoinPath(const std::wstring& folder, const std::wstring& name) {
    if (folder.empty())
        return name;
    if (name.empty())
        return folder;
    return folder.back() == L'\\' ? folder + name : folder + L'\\' + name;
}

std::wstring Lower(std::wstring text) {
    for (wchar_t& c : text)
        c = static_cast<wchar_t>(std::towlower(static_cast<wint_t>(c)));
    return text;
}

// Handles a wchar_t of either width. Where it has 16 bits, the units pass straight through,
// surrogates included.
std::u16string ToUtf16(const std::wstring& text) {
    std::u16string result;
    for (wchar_t c : text) {
        const auto code = static_cast<std::uint32_t>(c);
        if (code > 0xFFFF) {
            // U+1F600 less 0x10000 is 0xF600; its upper bits 0x3D give 0xD83D and its lower ten
            // bits 0x200 give 0xDE00.
            result.push_back(static_cast<char16_t>(0xD800 + ((code - 0x10000) >> 10)));
            result.push_back(static_cast<char16_t>(0xDC00 + ((code - 0x10000) & 0x3FF)));
        } else {
            result.push_back(static_cast<char16_t>(code));
        }
    }
    return result;
}

} // namespace

// Reads the installer file within the package's bounds.
struct CSetupPackage::Reader {
    std::ifstream in;
    std::uint64_t fileSize = 0;
    std::uint64_t packageOffset = 0;
    std::uint64_t packageEnd = 0; // the checksum byte's offset
    // Stays false when the file cannot be opened, is shorter than its tail, or names a package
    // offset outside its bounds. Callers test it before they use the offsets.
    bool ok = false;

    // Finds the package from the end of the file: the last four bytes hold the package's offset,
    // and the checksum byte stands at the start of the tail.
    explicit Reader(const fs::path& file) : in(file, std::ios::binary) {
        if (!in)
            return;
        in.seekg(0, std::ios::end);
        const auto end = in.tellg();
        if (end < static_cast<std::streamoff>(kTailSize))
            return;
        fileSize = static_cast<std::uint64_t>(end);
        std::uint8_t tail[4];
        if (!ReadAt(fileSize - 4, tail, 4))
            return;
        packageOffset = U32At(tail);
        packageEnd = fileSize - kTailSize;
        // The three bytes are the two magic letters and the format version. Both sides are 64-bit,
        // so an offset near 4 GB does not wrap in the sum.
        ok = packageOffset + 3 <= packageEnd;
    }

    // Bounded by the whole file, not by the package, since the constructor uses it to read the
    // tail. False on a short read, when part of the buffer may already be filled.
    bool ReadAt(std::uint64_t offset, void* buffer, std::size_t size) {
        // The size is compared with what is left after the offset, because offset + size could
        // overflow for a large offset.
        if (offset > fileSize || size > fileSize - offset)
            return false;
        // A read that hit the end leaves the stream in a failed state, in which the seek below
        // would do nothing.
        in.clear();
        in.seekg(static_cast<std::streamoff>(offset));
        in.read(static_cast<char*>(buffer), static_cast<std::streamsize>(size));
        return static_cast<std::size_t>(in.gcount()) == size;
    }

    // The bytes in [offset, offset + size), all inside the package; nullopt when they run past.
    std::optional<std::vector<std::uint8_t>> Package(std::uint64_t offset, std::uint64_t size) {
        // The check comes before the vector is allocated, so a corrupt length cannot ask for more
        // memory than the package has bytes.
        if (offset > packageEnd || size > packageEnd - offset)
            return std::nullopt;
        std::vector<std::uint8_t> bytes(static_cast<std::size_t>(size));
        if (size && !ReadAt(offset, bytes.data(), bytes.size()))
            return std::nullopt;
        return bytes;
    }

    std::optional<std::uint32_t> U32(std::uint64_t offset) {
        auto bytes = Package(offset, 4);
        if (!bytes)
            return std::nullopt;
        return U32At(bytes->data());
    }
};

// Opens nothing yet. The reading methods each open the file anew, so the object holds no file
// handle between calls.
CSetupPackage::CSetupPackage(fs::path file) : packageFile(std::move(file)) {}

// Reads the whole file once before any record is trusted. The checksum is the low byte of the sum
// of every byte ahead of the tail: a sum of 0x1234 needs a checksum byte of 0x34. `cause` is set
// just for OpenFailed.
OpenResult CSetupPackage::Open(int* cause) {
    std::ifstream in(packageFile, std::ios::binary);
    if (!in) {
        // Uses the Win32 numbers for a missing file (2) and for denied access (5); any other
        // reason becomes 1.
        if (cause)
            *cause = errno == ENOENT ? 2 : (errno == EACCES ? 5 : 1);
        return OpenResult::OpenFailed;
    }
    in.seekg(0, std::ios::end);
    const auto end = static_cast<std::uint64_t>(in.tellg());
    if (end < kTailSize)
        return OpenResult::Corrupted;
    in.seekg(0);
    std::vector<char> block(kChecksumBlock);
    std::uint64_t remaining = end - kTailSize;
    std::uint32_t sum = 0;
    while (remaining > 0) {
        const auto size =
            static_cast<std::size_t>(std::min<std::uint64_t>(remaining, block.size()));
        in.read(block.data(), static_cast<std::streamsize>(size));
        if (static_cast<std::size_t>(in.gcount()) != size)
            return OpenResult::Corrupted;
        for (std::size_t i = 0; i < size; ++i)
            sum += static_cast<std::uint8_t>(block[i]);
        remaining -= size;
    }
    // The loop consumed exactly the bytes before the tail, so the stream now stands at the
    // checksum byte.
    char checksum = 0;
    in.read(&checksum, 1);
    if (!in || static_cast<std::uint8_t>(sum) != static_cast<std::uint8_t>(checksum))
        return OpenResult::Corrupted;
    Reader reader(packageFile);
    std::uint8_t magic[3];
    // The third byte is left unchecked here; ReadFormatVersion takes it as the format version.
    if (!reader.ok || !reader.ReadAt(reader.packageOffset, magic, 3) || magic[0] != 'V' ||
        magic[1] != 'Q')
        return OpenResult::Corrupted;
    return OpenResult::Sound;
}

std::optional<std::uint8_t> CSetupPackage::ReadFormatVersion() {
    Reader reader(packageFile);
    std::uint8_t head[10] = {};
    if (!reader.ok)
        return std::nullopt;
    // A package with fewer than ten bytes left in the file is read as far as it goes, and the rest
    // of `head` stays zero. The subtraction cannot wrap, because reader.ok has placed the offset
    // before the end of the file.
    const auto size = std::min<std::uint64_t>(10, reader.fileSize - reader.packageOffset);
    if (!reader.ReadAt(reader.packageOffset, head, static_cast<std::size_t>(size)) ||
        head[0] != 'V' || head[1] != 'Q')
        return std::nullopt;
    formatVersion = head[2];
    return head[2];
}

// The first damaged place is the one logged. The flag is not cleared here, so damage met while
// reading any earlier record still stops StartInstall later.
void CSetupPackage::MarkDamaged(const char* what) {
    if (!damaged)
        OutputDebugString((L"Cratewise: the package is damaged at " +
                           std::wstring(what, what + std::strlen(what)) + L"\n")
                              .c_str());
    damaged = true;
}

// Walks the records from the start on each call, so records before ?PAYLD may come in any order.
// The result is the offset just after the tag: the length field of an ordinary record, but the
// first item for ?PAYLD, which has no length. A record that is absent gives nullopt without
// marking damage; a broken chain marks it.
std::optional<std::uint64_t> CSetupPackage::FindRecord(const char* tag) {
    Reader reader(packageFile);
    if (!reader.ok) {
        MarkDamaged("the package offset");
        return std::nullopt;
    }
    std::uint64_t position = reader.packageOffset + 3;
    while (true) {
        auto head = reader.Package(position, kTagSize);
        if (!head) {
            // Records end without ?PAYLD: the package lost its tail.
            MarkDamaged("the end of the records");
            return std::nullopt;
        }
        const std::string found(head->begin(), head->end());
        // Tested before the ?PAYLD stop below, so that a search for ?PAYLD itself succeeds.
        if (found == tag)
            return position + kTagSize;
        if (found == "?PAYLD")
            return std::nullopt; // the payload runs to the end; the record is not there
        auto length = reader.U32(position + kTagSize);
        // Reading the length has shown that position + 10 lies within the package, so the
        // subtraction cannot wrap.
        if (!length || *length > reader.packageEnd - (position + kTagSize + 4)) {
            MarkDamaged(found.c_str());
            return std::nullopt;
        }
        // A record at offset 100 with 20 bytes of data is followed by the next one at 100 + 6 + 4
        // + 20 = 130.
        position += kTagSize + 4 + *length;
    }
}

// For records with a length field, so not for ?PAYLD. A record of length zero gives an empty
// vector, which callers must tell from nullopt and test before indexing.
std::optional<std::vector<std::uint8_t>> CSetupPackage::ReadRecord(const char* tag) {
    const auto at = FindRecord(tag);
    if (!at)
        return std::nullopt;
    Reader reader(packageFile);
    const auto length = reader.U32(*at);
    if (!length) {
        MarkDamaged(tag);
        return std::nullopt;
    }
    auto data = reader.Package(*at + 4, *length);
    if (!data)
        MarkDamaged(tag);
    return data;
}

// Stops at the first zero byte or at the end of the data, so the text needs no terminator. Each
// byte becomes the character of the same number: 0xE9 becomes U+00E9.
std::wstring CSetupPackage::TextOf(const std::uint8_t* data, std::size_t size) const {
    std::wstring text;
    for (std::size_t i = 0; i < size && data[i] != 0; ++i)
        text.push_back(static_cast<wchar_t>(data[i]));
    return text;
}

// An absent record and an empty one both give an empty string.
std::wstring CSetupPackage::ReadText(const char* tag) {
    const auto data = ReadRecord(tag);
    return data ? TextOf(data->data(), data->size()) : std::wstring();
}

// A record that is absent or too short leaves its member at the value it had.
void CSetupPackage::ReadFlags() {
    if (auto data = ReadRecord("?NBASE"); data && !data->empty())
        baseClientRequired = (*data)[0] != 0;
    if (auto data = ReadRecord("?INCOL"); data && data->size() >= 4)
        backgroundColour = U32At(data->data());
    if (auto data = ReadRecord("?UNINS"); data && !data->empty())
        registerUninstall = (*data)[0] != 0;
    if (auto data = ReadRecord("?NOUSE"); data && !data->empty())
        overwriteQuestionMode = (*data)[0];
}

std::wstring CSetupPackage::ReadName() {
    productName = ReadText("?ANAME");
    return productName;
}

std::wstring CSetupPackage::ReadVersion() {
    productVersion = ReadText("?VERSN");
    return productVersion;
}

// Any of the folder, root or list key makes a base client necessary. This replaces the value that
// ReadFlags took from ?NBASE, so the order of the two calls matters.
void CSetupPackage::ReadBaseClientTexts() {
    baseClientName = ReadText("?BCLNT");
    baseClientFolder = ReadText("?BCLPT");
    baseClientRoot = ReadText("?BCRPT");
    clientListKey = ReadText("?MULBC");
    baseClientRequired =
        !baseClientFolder.empty() || !baseClientRoot.empty() || !clientListKey.empty();
    if (!baseClientFolder.empty())
        DefineMacro(L"%KVPATH%", baseClientFolder);
}

DeviceLists CSetupPackage::ReadDeviceLists() {
    DeviceLists lists;
    // Each entry is a 4-byte length followed by its text, so a five-letter name takes nine bytes.
    // On damage the entries already read stay in the list.
    const auto readList = [&](const char* tag, std::vector<std::wstring>& list) {
        const auto data = ReadRecord(tag);
        if (!data)
            return;
        std::size_t at = 0;
        while (at < data->size()) {
            if (data->size() - at < 4) {
                MarkDamaged(tag);
                return;
            }
            const std::uint32_t size = U32At(data->data() + at);
            at += 4;
            if (size > data->size() - at) {
                MarkDamaged(tag);
                return;
            }
            list.push_back(TextOf(data->data() + at, size));
            at += size;
        }
    };
    readList("?DEVIC", lists.oemNames);
    readList("?DEVOS", lists.deviceTypes);
    return lists;
}

// Checks that the headers and colour table fit in the record, then keeps the whole file together
// with the sizes a caller needs to find the pixels. A missing or unsuitable bitmap gives nullopt
// and does not mark the package as damaged.
std::optional<Bitmap> CSetupPackage::ReadBitmap(const char* tag) {
    const auto data = ReadRecord(tag);
    if (!data || data->size() < kBitmapHeaders || (*data)[0] != 'B' || (*data)[1] != 'M')
        return std::nullopt;
    Bitmap bitmap;
    const std::uint8_t* info = data->data() + 14;
    bitmap.width = static_cast<std::int32_t>(U32At(info + 4));
    // Signed, because a bitmap stored from the top row down has a negative height.
    bitmap.height = static_cast<std::int32_t>(U32At(info + 8));
    bitmap.bitCount = static_cast<std::uint16_t>(info[14] | (info[15] << 8));
    const std::uint32_t compression = U32At(info + 16);
    const std::uint32_t used = U32At(info + 32);
    bitmap.colourEntries = used;
    // A count of zero means the full palette: 8 bits give 256 entries, or 1024 bytes. Above 8
    // bits, compression 3 puts three 4-byte colour masks in front of the pixels, and they count as
    // entries here.
    if (used == 0 && bitmap.bitCount <= 8)
        bitmap.colourEntries = 1u << bitmap.bitCount;
    else if (bitmap.bitCount > 8 && compression == 3)
        bitmap.colourEntries += 3;
    // Multiplied in 64 bits, so that a huge entry count gives a size that fails the next test
    // instead of a small wrapped one.
    const std::uint64_t table = 4ull * bitmap.colourEntries;
    if (table > data->size() - kBitmapHeaders) {
        OutputDebugString(L"Cratewise: a bitmap's colour table runs past its record\n");
        return std::nullopt;
    }
    bitmap.pixelBytes = static_cast<std::uint32_t>(data->size() - kBitmapHeaders - table);
    bitmap.file = *data;
    return bitmap;
}

std::wstring CSetupPackage::ReadAgreement() {
    return ReadText("?LICNS");
}

std::vector<Variable> CSetupPackage::ReadVariables() {
    std::vector<Variable> variables;
    const auto data = ReadRecord("?VARIA");
    if (!data)
        return variables;
    const std::size_t size = data->size();
    std::size_t at = 0;
    // Reads a length and its text, and moves `at` past both. `at` stays at or below `size`, which
    // keeps the subtractions from wrapping.
    const auto text = [&](std::wstring& into) {
        if (size - at < 4)
            return false;
        const std::uint32_t length = U32At(data->data() + at);
        at += 4;
        if (length > size - at)
            return false;
        into = TextOf(data->data() + at, length);
        at += length;
        return true;
    };
    while (at < size) {
        Variable variable;
        // The last test makes sure that the flag byte after the two texts is still inside the
        // record.
        if (!text(variable.name) || !text(variable.value) || at >= size) {
            MarkDamaged("?VARIA");
            break;
        }
        variable.onHandheld = (*data)[at++] != 0;
        variables.push_back(std::move(variable));
    }
    return variables;
}

// An entry is the name's length, the name, the key's length, the key, the type, the data's length
// and the data. Name, key and data of 7, 20 and 4 bytes make 4 + 7 + 4 + 20 + 4 + 4 + 4 = 47
// bytes.
std::vector<CRegistryEntry> CSetupPackage::ReadRegistryEntries() {
    std::vector<CRegistryEntry> result;
    const auto data = ReadRecord("?AKEYS");
    if (!data)
        return result;
    const std::size_t size = data->size();
    std::size_t at = 0;
    const auto u32 = [&](std::uint32_t& value) {
        if (size - at < 4)
            return false;
        value = U32At(data->data() + at);
        at += 4;
        return true;
    };
    const auto bytes = [&](std::uint32_t length, std::vector<std::uint8_t>& into) {
        if (length > size - at)
            return false;
        into.assign(data->begin() + static_cast<std::ptrdiff_t>(at),
                    data->begin() + static_cast<std::ptrdiff_t>(at + length));
        at += length;
        return true;
    };
    while (at < size) {
        std::uint32_t nameLength = 0;
        if (!u32(nameLength)) {
            MarkDamaged("?AKEYS");
            break;
        }
        // A zero name length ends the list. That is why a key's default value is spelled "@",
        // which WriteRegistryEntries turns back into an empty name.
        if (nameLength == 0)
            break;
        CRegistryEntry entry;
        std::vector<std::uint8_t> name, key;
        std::uint32_t keyLength = 0;
        std::uint32_t dataLength = 0;
        if (!bytes(nameLength, name) || !u32(keyLength) || !bytes(keyLength, key) ||
            !u32(entry.type) || !u32(dataLength) || !bytes(dataLength, entry.data)) {
            MarkDamaged("?AKEYS");
            break;
        }
        entry.valueName = TextOf(name.data(), name.size());
        entry.keyPath = TextOf(key.data(), key.size());
        result.push_back(std::move(entry));
    }
    return result;
}

std::wstring CSetupPackage::ReadUnloadName() {
    unloadName = ReadText("?UNLOD");
    return unloadName;
}

// Lists the items without loading their data: each keeps the offset and size that CopyNextChunk
// reads from later. The items run up to the checksum byte with no count in front. On damage the
// list ends early, and the flag keeps StartInstall from using it.
std::vector<CPayloadItem> CSetupPackage::ReadPayload() {
    std::vector<CPayloadItem> result;
    const auto first = FindRecord("?PAYLD");
    if (!first)
        return result;
    Reader reader(packageFile);
    std::uint64_t at = *first;
    const auto u32 = [&](std::uint32_t& value) {
        auto read = reader.U32(at);
        if (!read)
            return false;
        value = *read;
        at += 4;
        return true;
    };
    const auto u8 = [&](std::uint8_t& value) {
        auto read = reader.Package(at, 1);
        if (!read)
            return false;
        value = (*read)[0];
        at += 1;
        return true;
    };
    const auto text = [&](std::wstring& into) {
        std::uint32_t length = 0;
        if (!u32(length))
            return false;
        auto read = reader.Package(at, length);
        if (!read)
            return false;
        into = TextOf(read->data(), read->size());
        at += length;
        return true;
    };
    while (at < reader.packageEnd) {
        CPayloadItem item;
        bool ok = text(item.name) && text(item.folder) && u32(item.processor) && u8(item.kind) &&
                  u8(item.flags);
        // The optional fields depend on the kind. Reading one too many or too few would shift
        // every later field and item, so these conditions must match the package's format.
        if (ok && (item.kind == kKindShortcut || item.kind == kKindRun))
            ok = text(item.arguments);
        if (ok && (item.kind == kKindCabinet || item.kind == kKindRun))
            ok = u8(item.wait);
        ok = ok && u32(item.dataSize);
        if (!ok || item.dataSize > reader.packageEnd - at) {
            MarkDamaged("?PAYLD");
            break;
        }
        item.dataOffset = at;
        at += item.dataSize;
        item.displayName = LastPart(item.name);
        result.push_back(std::move(item));
    }
    return result;
}

// An interrupted install is settled first, before the connection is used for anything else. The
// folder macros follow because they are read from the handheld.
bool CSetupPackage::Connect() {
    if (!device.Connect())
        return false;
    FinishInterruptedInstall();
    DefineBuiltInMacros();
    return true;
}

bool CSetupPackage::WriteJournal(const wchar_t* state, const std::vector<std::wstring>& targets) {
    // One value, so that the handheld's registry writes it whole or not at all.
    return device.WriteValue(HKEY_LOCAL_MACHINE, kJournalKey, kJournalValue, REG_BINARY,
                             platform::EncodeInstallJournal({state, targets}));
}

// True just when there is unfinished work. A missing value gives false and leaves both results
// empty; an idle journal gives false as well.
bool CSetupPackage::ReadJournal(std::wstring& state, std::vector<std::wstring>& targets) {
    state.clear();
    targets.clear();
    std::vector<std::uint8_t> data;
    if (!device.ReadValue(HKEY_LOCAL_MACHINE, kJournalKey, kJournalValue, data))
        return false;
    platform::InstallJournal journal = platform::DecodeInstallJournal(data);
    state = journal.state;
    targets = std::move(journal.targets);
    return !journal.Idle();
}

void CSetupPackage::FinishInterruptedInstall() {
    std::wstring state;
    std::vector<std::wstring> targets;
    if (!ReadJournal(state, targets))
        return;
    OutputDebugString((L"Cratewise: finishing an interrupted install (" + state + L")\n").c_str());
    // The platform code decides from the state what to do with each target; these calls give it
    // access to the handheld.
    platform::InstallFiles files;
    files.exists = [this](const std::wstring& file) { return device.FileExists(file); };
    files.remove = [this](const std::wstring& file) { return device.Delete(file); };
    files.replace = [this](const std::wstring& target) {
        std::wstring aside;
        // No payload item exists at this point, so a file moved aside here is not entered in
        // movedItems.
        return ReplaceTarget(target, nullptr, aside);
    };
    platform::FinishInstall({state, std::move(targets)}, files);
    // Written last: if the link drops during the recovery, the journal still names the work and
    // the next Connect repeats it.
    WriteJournal(kJournalIdle, {});
}

// Swaps a finished temporary file in with two moves: target to `aside`, then temporary to target.
// Between them the target does not exist, which is why callers put it in the journal first.
// `aside` stays empty when there was no earlier file, and CommitStaged relies on that to undo the
// step. `item` may be null.
bool CSetupPackage::ReplaceTarget(const std::wstring& target, const CPayloadItem* item,
                                  std::wstring& aside) {
    aside.clear();
    const std::wstring temporary = target + kTemporarySuffix;
    if (!device.FileExists(temporary))
        return device.FileExists(target); // put in place before the cut
    if (device.FileExists(target)) {
        // A program or library in use cannot be replaced: it is moved aside and removed at the
        // handheld's next start.
        const bool inUse = device.ProbeInUse(target) == ERROR_SHARING_VIOLATION;
        // The two suffixes also tell CommitStaged what to do afterwards: previous files are
        // deleted at once, while ".remove" files are still open and wait for the clean-up.
        aside = target + (inUse ? L".remove" : kPreviousSuffix);
        // One left from an earlier cut: the target is still the previous file.
        if (device.FileExists(aside))
            device.Delete(aside);
        if (!device.Move(target, aside))
            return false;
        if (inUse && item) {
            device.movedItems.push_back(item);
            device.cleanUp = true;
        }
    }
    return device.Move(temporary, target);
}

// Puts all staged files in place or brings back those already replaced. Earlier files are kept
// until the last swap has succeeded, since they are what the undo needs.
bool CSetupPackage::CommitStaged() {
    std::vector<std::wstring> targets;
    for (const auto& [target, item] : staged)
        targets.push_back(target);
    // Has to be written before the first move, so that a cut from here on leads to finishing the
    // swap.
    if (!targets.empty() && !WriteJournal(kJournalReplace, targets)) {
        DiscardStaged();
        return false;
    }
    std::vector<std::pair<std::wstring, std::wstring>> replaced; // target, the previous file
    for (const auto& [target, item] : staged) {
        std::wstring aside;
        if (!ReplaceTarget(target, item, aside)) {
            OutputDebugString((L"Cratewise: replacing " + target + L" failed\n").c_str());
            // Undone from the last to the first. An empty second part means that the target is
            // new, so deleting it is enough.
            for (auto undo = replaced.rbegin(); undo != replaced.rend(); ++undo) {
                device.Delete(undo->first);
                if (!undo->second.empty())
                    device.Move(undo->second, undo->first);
            }
            // The files moved aside are no longer waiting for removal, so FinishInstall must not
            // set up a clean-up for them.
            device.movedItems.clear();
            device.cleanUp = false;
            DiscardStaged();
            return false;
        }
        replaced.emplace_back(target, aside);
    }
    for (const auto& [target, aside] : replaced)
        if (aside == target + kPreviousSuffix)
            device.Delete(aside);
    staged.clear();
    journalTargets.clear();
    WriteJournal(kJournalIdle, {});
    return true;
}

// Goes by journalTargets, not by `staged`, because the file being written when the install stopped
// is in the journal but not yet staged. The idle state is written after the deletions, so a cut
// among them leaves the names for the next Connect.
void CSetupPackage::DiscardStaged() {
    for (const std::wstring& target : journalTargets)
        if (device.FileExists(target + kTemporarySuffix))
            device.Delete(target + kTemporarySuffix);
    staged.clear();
    journalTargets.clear();
    WriteJournal(kJournalIdle, {});
}

void CSetupPackage::Disconnect() {
    device.Disconnect();
}

void CSetupPackage::DefineBuiltInMacros() {
    DefineMacro(L"%KVCLIENT%", clientRoot);
    // The chosen client's folder comes first; until ChooseClient has set one, the package's own
    // base folder stands in.
    DefineMacro(L"%KVPATH%", !clientFolder.empty() ? clientFolder : baseClientFolder);
    DefineMacro(L"%CE5%", device.SpecialFolder(platform::kFolderDocuments));
    DefineMacro(L"%CE17%", device.SpecialFolder(platform::kFolderStartMenu));
    DefineMacro(L"%CE11%", device.SpecialFolder(platform::kFolderPrograms));
    DefineMacro(L"%CE4%", device.SpecialFolder(platform::kFolderStartup));
    std::wstring topDir;
    device.ReadString(HKEY_LOCAL_MACHINE, L"PMail\\Attachments", L"TopDir", topDir);
    DefineMacro(L"%CE1%", L"\\" + topDir);
}

// Loads what must be known before an install starts: the format version for FindClient, the flags,
// the variables as macros and the base client. Variables are defined one by one in the package's
// order, so a later registry path can use an earlier variable.
void CSetupPackage::ReadStartRecords() {
    ReadFormatVersion();
    ReadFlags();
    for (Variable& variable : ReadVariables()) {
        std::wstring value = variable.value;
        // The value is then a registry path whose last part is the value's name:
        // "HKEY_LOCAL_MACHINE\Software\X\Dir" reads value "Dir" of key "Software\X". Without a
        // connection the macro gets the path text itself, so these values need Connect to come
        // first.
        if (variable.onHandheld && Connected()) {
            ExpandMacros(value);
            const RootedKey rooted = SplitRoot(value, HKEY_LOCAL_MACHINE);
            const std::wstring key = FolderPart(rooted.key);
            std::wstring read;
            device.ReadString(rooted.root, key, LastPart(rooted.key), read);
            value = read;
        }
        DefineMacro(L"%" + variable.name + L"%", value);
    }
    ReadBaseClientTexts();
}

// Compares the package's lists with what the desktop's registry says of the connected device. Both
// lists must accept it. Text that cannot be read stays empty, which passes an empty list but fails
// one that has names.
bool CSetupPackage::CheckDevice() {
    const DeviceLists lists = ReadDeviceLists();
    std::wstring oem;
    std::wstring type;
    HKEY key = nullptr;
    if (RegOpenKeyEx(HKEY_CURRENT_USER, platform::kConnectedDeviceKey, 0, 0, &key) ==
        ERROR_SUCCESS) {
        const auto read = [&](const wchar_t* name, std::wstring& into) {
            wchar_t buffer[257] = {};
            // In bytes, one character less than the buffer, so the last element stays zero. A
            // longer value fails the query and leaves the text empty.
            DWORD size = 256 * 2;
            DWORD valueType = 0;
            if (RegQueryValueEx(key, name, nullptr, &valueType, reinterpret_cast<LPBYTE>(buffer),
                                &size) == ERROR_SUCCESS &&
                valueType == REG_SZ)
                into.assign(buffer, wcsnlen(buffer, size / 2));
        };
        read(L"DeviceOemInfo", oem);
        read(L"DeviceType", type);
        RegCloseKey(key);
    }
    // Brings the two spellings together, so that a list entry "PocketPC" matches either.
    if (type == L"Pocket_PC")
        type = L"PocketPC";
    // An empty list accepts every device. Otherwise one entry has to occur somewhere in the text,
    // regardless of case: "pocket" accepts "PocketPC".
    const auto accepts = [](const std::vector<std::wstring>& list, const std::wstring& text) {
        if (list.empty())
            return true;
        const std::wstring lowered = Lower(text);
        return std::any_of(list.begin(), list.end(), [&](const std::wstring& item) {
            return lowered.find(Lower(item)) != std::wstring::npos;
        });
    };
    return accepts(lists.oemNames, oem) && accepts(lists.deviceTypes, type);
}

bool CSetupPackage::CheckInstalled() {
    if (productName.empty())
        ReadName();
    std::wstring text;
    DWORD number = 0;
    // The low 16 bits alone count: 0x00010001 still means installed. OpenNextItem uses the result
    // to skip the overwrite question for a product that is already there.
    installed = device.ReadDword(HKEY_LOCAL_MACHINE, kAppsKey + productName, L"Instl", number) &&
                (number & 0xFFFF) == 1;
    return installed;
}

// Needs productName to be set already, by ReadName or CheckInstalled; it does not load it.
std::wstring CSetupPackage::InstalledVersion() {
    std::wstring version;
    device.ReadString(HKEY_LOCAL_MACHINE, kAppsKey + productName, L"Version", version);
    return version;
}

bool CSetupPackage::InstalledVersionMatches() {
    if (productVersion.empty())
        ReadVersion();
    // An exact text comparison, not an ordering: "1.0" and "1.00" do not match.
    return InstalledVersion() == productVersion;
}

// Numbers the possible base clients from 0 and returns false past the last. A fixed root in the
// package comes first and allows one client; next is the list in the handheld's registry; a plain
// folder serves when there is no list, and gives an empty root. formatVersion must have been read,
// as it selects the list's key.
bool CSetupPackage::FindClient(int index, std::wstring& name, std::wstring& root) {
    if (!baseClientRoot.empty()) {
        if (index != 0)
            return false;
        root = baseClientRoot;
        return device.ReadString(HKEY_LOCAL_MACHINE, baseClientRoot, L"AppName", name) &&
               !name.empty();
    }
    if (clientListKey.empty()) {
        if (index != 0 || baseClientFolder.empty())
            return false;
        name = baseClientName;
        root.clear();
        return true;
    }
    const std::wstring key =
        formatVersion > 0 ? clientListKey : std::wstring(L"Software\\apps\\kvapplist");
    const auto clients = device.EnumStrings(HKEY_LOCAL_MACHINE, key);
    if (index < 0 || static_cast<std::size_t>(index) >= clients.size())
        return false;
    name = clients[static_cast<std::size_t>(index)].first;
    root = clients[static_cast<std::size_t>(index)].second;
    return true;
}

// Looks for the client by name, then sets the folder and the macros that relative item folders
// depend on, so it belongs before StartInstall. The index limit makes the search end even if the
// list is very long.
bool CSetupPackage::ChooseClient(const std::wstring& name) {
    for (int index = 0; index <= 1000; ++index) {
        std::wstring found;
        std::wstring root;
        if (!FindClient(index, found, root))
            return false;
        if (found != name)
            continue;
        if (root.empty()) {
            clientFolder = baseClientFolder;
        } else {
            std::wstring program;
            if (!device.ReadString(HKEY_LOCAL_MACHINE, StripLeadingBackslashes(root), L"Appname",
                                   program) ||
                program.empty())
                return false;
            clientRoot = root;
            // The value holds the program's full path: "\Games\Base\base.exe" gives the folder
            // "\Games\Base".
            clientFolder = FolderPart(program);
        }
        DefineMacro(L"%KVCLIENT%", clientRoot);
        DefineMacro(L"%KVPATH%", clientFolder);
        return true;
    }
    return false;
}

std::uint32_t CSetupPackage::HandheldProcessor() {
    switch (device.ProcessorArchitecture()) {
    case PROCESSOR_ARCHITECTURE_MIPS:
        return kProcessorMips;
    case PROCESSOR_ARCHITECTURE_SHX:
        return kProcessorSh;
    case PROCESSOR_ARCHITECTURE_ARM:
        return kProcessorArm;
    default:
        return kProcessorNone;
    }
}

// Macros are expanded first, because joining their values creates double backslashes: with
// %KVPATH% as "\Games\", "%KVPATH%\data" becomes "\Games\\data" before the cleaning.
std::wstring CSetupPackage::CleanPath(std::wstring text) const {
    ExpandMacros(text);
    return CleanDoubleBackslashes(std::move(text));
}

// Returns 1 when the first file is open for copying, 0 when no item needs copying, -5 without a
// base client and -1 for damage or a target that could not be opened; startFailure tells the last
// two apart. After a negative result the caller has to call FinishInstall(false), as RunInstall
// does.
int CSetupPackage::StartInstall() {
    ReadName();
    ReadVersion();
    ReadUnloadName();
    registryWriteFailed = false;
    unloadWriteFailed = false;
    device.movedItems.clear();
    device.cleanUp = false;
    // `staged` and movedItems point into `items`, so they are emptied before `items` is rebuilt.
    // From then on `items` must not grow or shrink until FinishInstall is done.
    staged.clear();
    journalTargets.clear();
    startFailure = StartFailure::None;
    if (baseClientRequired) {
        const std::wstring* path = macros.Find(L"%KVPATH%");
        if (!path || path->empty()) {
            startFailure = StartFailure::NoBaseClient;
            return -5;
        }
    }
    entries = ReadRegistryEntries();
    for (CRegistryEntry& entry : entries) {
        ExpandMacros(entry.keyPath);
        ExpandMacros(entry.valueName);
    }

    DefineMacro(L"%KVCLIENT%", clientRoot);
    DefineMacro(L"%KVPATH%", !clientFolder.empty() ? clientFolder : baseClientFolder);
    const std::uint32_t processor = HandheldProcessor();
    items.clear();
    bytesToCopy = 0;
    for (CPayloadItem& item : ReadPayload()) {
        // Items for other processors are dropped here, so the later steps, including the unload
        // list, do not see them.
        if (item.processor != kProcessorAny && item.processor != processor)
            continue;
        ExpandMacros(item.folder);
        bytesToCopy += item.dataSize;
        items.push_back(std::move(item));
    }
    // Tested after the last record has been read and before the first file is created, so a
    // damaged package changes no installed file.
    if (damaged) {
        startFailure = StartFailure::Damaged;
        return -1;
    }
    cursor = 0;
    current = nullptr;
    const int opened = OpenNextItem();
    if (opened < 0)
        startFailure = StartFailure::TargetFailed;
    return opened;
}

// Gives the total before StartInstall has run. It includes files that may later be skipped because
// they exist on the handheld.
std::uint64_t CSetupPackage::ScanBytesToCopy() {
    const std::uint32_t processor = HandheldProcessor();
    std::uint64_t total = 0;
    for (const CPayloadItem& item : ReadPayload())
        if (item.processor == kProcessorAny || item.processor == processor)
            total += item.dataSize;
    return total;
}

// Moves on to the next item that has a file to copy and opens its temporary. Returns 1 when one is
// open, 0 when the list is used up and -1 on failure. The cursor moves before the item is
// examined, so a skipped item is not met again.
int CSetupPackage::OpenNextItem() {
    current = nullptr;
    while (cursor < items.size()) {
        CPayloadItem& item = items[cursor++];
        if (item.kind == kKindIsvCabinet)
            item.folder = L"\\Windows\\AppMgr";
        // Folders are changed in `items` itself, and before the kinds without a file are skipped,
        // because RunPostSteps and AppendFileGroups use them later. With %KVPATH% as
        // "\Games\Base", the folder "data" becomes "\Games\Base\data".
        if (baseClientRequired && (item.folder.empty() || item.folder.front() != L'\\')) {
            const std::wstring* path = macros.Find(L"%KVPATH%");
            item.folder = (path ? *path : std::wstring()) + L"\\" + item.folder;
        }
        if (item.kind == kKindShortcut || item.kind == kKindRun || item.kind == kKindDelete)
            continue;
        std::wstring target = JoinPath(item.folder, item.name);
        ExpandMacros(target);
        const bool exists = device.FileExists(target);
        // Mode 2 leaves an existing file alone without asking.
        if (item.OverwriteMode() == 2 && exists)
            continue;
        // The question comes up for an existing file when the product is not yet installed, the
        // item's mode is 0 and the package does not suppress it with mode 1 or 3. In all other
        // cases the file is replaced without asking.
        if (exists && overwriteQuestionMode != 1 && overwriteQuestionMode != 3 && !installed &&
            item.OverwriteMode() == 0) {
            // rememberedAnswer is 0 while the user is still to be asked, 1 after yes to all and 2
            // after no to all. Without a callback the answer is yes.
            if (rememberedAnswer == 2)
                continue;
            if (rememberedAnswer == 0) {
                const OverwriteAnswer answer =
                    askOverwrite ? askOverwrite(target) : OverwriteAnswer::Yes;
                if (answer == OverwriteAnswer::YesToAll)
                    rememberedAnswer = 1;
                if (answer == OverwriteAnswer::NoToAll)
                    rememberedAnswer = 2;
                if (answer == OverwriteAnswer::No || answer == OverwriteAnswer::NoToAll)
                    continue;
            }
        }
        if (!device.CreateFolder(CleanDoubleBackslashes(ExpandedFolder(item))))
            return -1;
        // The file is written under another name; the files take their targets' places
        // together once all are complete, so that an aborted or cut-off install leaves the
        // installed files as they were. The journal names the temporary before it exists.
        currentTemporary = target + kTemporarySuffix;
        journalTargets.push_back(target);
        if (!WriteJournal(kJournalCopy, journalTargets))
            return -1;
        DWORD error = 0;
        currentHandle = device.CreateTarget(currentTemporary, error);
        if (currentHandle == INVALID_HANDLE_VALUE)
            return -1;
        current = &item;
        current->copied = 0;
        currentTarget = target;
        currentDisplayName = item.displayName;
        return 1;
    }
    return 0;
}

std::wstring CSetupPackage::ExpandedFolder(const CPayloadItem& item) const {
    std::wstring folder = item.folder;
    ExpandMacros(folder);
    return folder;
}

// Ends the current file; without `keep` its temporary is deleted too. A handle that is already
// closed is marked invalid, so this can still remove the file after a failed close. With no
// current file it does nothing, which lets FinishInstall(false) follow a failed CopyNextChunk.
void CSetupPackage::CloseCurrent(bool keep) {
    if (!current)
        return;
    if (currentHandle != INVALID_HANDLE_VALUE)
        device.Close(currentHandle, keep);
    currentHandle = INVALID_HANDLE_VALUE;
    if (!keep)
        device.Delete(currentTemporary);
    current = nullptr;
}

// One call copies at most one chunk, so RunInstall can check for a cancel between calls. When a
// file is complete it is staged and the next one is opened in the same call. `bytes` stays 0 when
// reading or writing fails.
ChunkResult CSetupPackage::CopyNextChunk(std::uint32_t& bytes) {
    bytes = 0;
    // A cursor of 0 means that no item was ever looked at; otherwise the list has been worked
    // through.
    if (!current)
        return cursor == 0 ? ChunkResult::NothingToCopy : ChunkResult::AllDone;
    // An empty file gives size 0, skips both reading and writing, and goes straight on to be
    // closed and staged.
    const std::uint32_t size = std::min(kChunkSize, current->dataSize - current->copied);
    std::vector<std::uint8_t> chunk(size);
    if (size) {
        Reader reader(packageFile);
        if (!reader.ReadAt(current->dataOffset + current->copied, chunk.data(), size)) {
            CloseCurrent(false);
            return ChunkResult::WriteFailed;
        }
        if (!device.Write(currentHandle, chunk.data(), size)) {
            OutputDebugString((L"Cratewise: writing " + currentTarget + L" failed\n").c_str());
            CloseCurrent(false);
            return ChunkResult::WriteFailed;
        }
    }
    current->copied += size;
    bytes = size;
    if (current->copied < current->dataSize)
        return ChunkResult::More;
    // The last chunk (an empty file's only one): the file waits beside its target.
    const bool closed = device.Close(currentHandle, true);
    currentHandle = INVALID_HANDLE_VALUE;
    if (!closed) {
        CloseCurrent(false);
        return ChunkResult::WriteFailed;
    }
    // Must come before OpenNextItem, which overwrites currentTarget.
    staged.emplace_back(currentTarget, current);
    current = nullptr;
    const int next = OpenNextItem();
    if (next < 0)
        return ChunkResult::OpenFailed;
    if (next > 0)
        return ChunkResult::FileDone;
    // The files take their places here, after the last one, so AllDone also means that the swap
    // succeeded.
    return CommitStaged() ? ChunkResult::AllDone : ChunkResult::WriteFailed;
}

// Root and key carry over: an entry without a key path belongs to the key of the entry before it,
// so the package's order matters. A failed write does not stop the rest; it just makes the result
// false.
bool CSetupPackage::WriteRegistryEntries() {
    bool ok = true;
    HKEY root = HKEY_LOCAL_MACHINE;
    std::wstring key;
    for (const CRegistryEntry& entry : entries) {
        if (!entry.keyPath.empty()) {
            const RootedKey rooted = SplitRoot(CleanPath(entry.keyPath), root);
            root = rooted.root;
            key = StripLeadingBackslashes(rooted.key);
        }
        const std::wstring name = entry.valueName == L"@" ? std::wstring() : entry.valueName;
        if (keepExistingValues && device.ValueExists(root, key, name))
            continue;
        std::vector<std::uint8_t> data;
        DWORD type = entry.type;
        // Both types are stored as text in the package, so macros work in numbers as well.
        if (entry.type == REG_SZ || entry.type == REG_DWORD) {
            std::wstring text = TextOf(entry.data.data(), entry.data.size());
            const std::wstring* path = macros.Find(L"%KVPATH%");
            for (auto at = text.find(L"%KVPATH%"); at != std::wstring::npos && path;
                 at = text.find(L"%KVPATH%", at + path->size()))
                text.replace(at, 8, *path);
            text = CleanPath(text);
            if (entry.type == REG_SZ) {
                if (!device.WriteString(root, key, name, text))
                    ok = false;
                continue;
            }
            DWORD number = 0;
            try {
                // The text is hexadecimal, with or without 0x: "1F" gives 31. Text that is no
                // number, or one too large for the type, throws and gives 0.
                number = static_cast<DWORD>(std::stoul(text, nullptr, 16));
            } catch (...) {
                number = 0;
            }
            if (!device.WriteDword(root, key, name, number))
                ok = false;
            continue;
        }
        if (type == REG_BINARY) {
            if (!device.WriteValue(root, key, name, type, entry.data))
                ok = false;
            continue;
        }
        // Other types write nothing; the key is still made.
        std::wstring ignored;
        device.ReadString(root, key, L"", ignored);
    }
    return ok;
}

// Success means that the files are already in place: the registry values, the uninstall entry, the
// unload file and, if needed, the clean-up follow. A failure there is reported in the result but
// does not take the files back. With `success` false, all unfinished copies are removed.
bool CSetupPackage::FinishInstall(bool success) {
    if (!success) {
        CloseCurrent(false);
        DiscardStaged();
        return false;
    }
    registryWriteFailed = !WriteRegistryEntries();
    if (registryWriteFailed)
        OutputDebugString(L"Cratewise: a registry value could not be written\n");
    const std::wstring product = productName;
    if (registerUninstall) {
        const std::wstring key = kAppsKey + product;
        bool ok = device.WriteDword(HKEY_LOCAL_MACHINE, key, L"Instl", 1) &&
                  device.WriteString(HKEY_LOCAL_MACHINE, key, L"InstlDir",
                                     baseClientRequired ? clientFolder : std::wstring()) &&
                  device.WriteString(HKEY_LOCAL_MACHINE, key, L"Version", productVersion);
        if (!ok)
            registryWriteFailed = true;
        std::u16string text;
        const auto line = [&](const std::wstring& part) { text += ToUtf16(part); };
        for (const CRegistryEntry& entry : entries) {
            std::wstring keyPath;
            // The entry's own key, or the previous one's.
            keyPath = entry.keyPath;
            line(L"7\n l ");
            (void)keyPath;
            // Gives lines such as "7" and " l Software\X;Dir". An entry without a key path takes
            // the last key, the same way WriteRegistryEntries does.
            line(UnloadKeyOf(entry));
            line(L";");
            line(entry.valueName == L"@" ? std::wstring() : entry.valueName);
            line(L"\n");
        }
        AppendFileGroups(text, items, false);
        line(L"\n");
        const std::wstring unloadFile =
            L"\\Windows\\" + (unloadName.empty() ? product + L".unload" : unloadName);
        unloadWriteFailed = !device.WriteUnloadFile(unloadFile, text);
    }
    // Registers a small product of its own whose files are those moved aside. A shortcut in the
    // startup folder starts the unload program for it at the next start, when they are no longer
    // in use. Failures here do not change the result.
    if (device.cleanUp) {
        const std::wstring key = kAppsKey + std::wstring(kCleanupName);
        device.WriteDword(HKEY_LOCAL_MACHINE, key, L"Instl", 1);
        device.WriteString(HKEY_LOCAL_MACHINE, key, L"InstlDir", L"");
        device.WriteString(HKEY_LOCAL_MACHINE, key, L"Version", productVersion);
        const std::wstring startup = device.SpecialFolder(platform::kFolderStartup);
        std::u16string text;
        // The clean-up lists its own values and shortcut, so that it runs once.
        for (const wchar_t* value : {L"Instl", L"InstlDir", L"Version"})
            text += ToUtf16(L"7\n l " + key + L";" + value + L"\n");
        std::vector<CPayloadItem> moved;
        for (const CPayloadItem* item : device.movedItems) {
            // A copy, because the item in `items` has to keep its real name for RunPostSteps. The
            // suffix must match the one in ReplaceTarget.
            CPayloadItem aside = *item;
            aside.name += L".remove";
            moved.push_back(aside);
        }
        CPayloadItem shortcut;
        shortcut.kind = kKindShortcut;
        shortcut.flags = kFlagUnload;
        shortcut.name = startup + L"\\" + kCleanupName + L".lnk";
        // AppendFileGroups goes through the list backwards, so the first element is written last:
        // the shortcut comes after the files it is there to remove.
        moved.insert(moved.begin(), shortcut);
        AppendFileGroups(text, moved, true);
        text += u"\n";
        device.WriteUnloadFile(L"\\Windows\\" + std::wstring(kCleanupName) + L".UNLOAD", text);
        device.CreateShortcut(startup + L"\\" + kCleanupName + L".lnk", kUnloadProgram,
                              kCleanupName);
    }
    return !unloadWriteFailed && !registryWriteFailed;
}

// The root is dropped, and the key is remembered for later entries without one, so this has to be
// called once per entry in the package's order.
std::wstring CSetupPackage::UnloadKeyOf(const CRegistryEntry& entry) {
    if (!entry.keyPath.empty())
        lastUnloadKey =
            StripLeadingBackslashes(SplitRoot(CleanPath(entry.keyPath), HKEY_LOCAL_MACHINE).key);
    return lastUnloadKey;
}

// Writes three lines per file, "0", the folder and the name, with the last item installed first.
// Copied files and shortcuts that Listed() accepts are included. For a shortcut the path is in the
// item's name, since its folder holds the target.
void CSetupPackage::AppendFileGroups(std::u16string& text, const std::vector<CPayloadItem>& list,
                                     bool expandNames) const {
    for (auto item = list.rbegin(); item != list.rend(); ++item) {
        if ((item->kind != kKindCopy && item->kind != kKindShortcut) || !item->Listed())
            continue;
        std::wstring folder;
        std::wstring file;
        if (item->kind == kKindShortcut) {
            std::wstring path = item->name;
            ExpandMacros(path);
            folder = FolderPart(path);
            file = LastPart(path);
            if (file.find(L".lnk") == std::wstring::npos)
                file += L".lnk";
        } else {
            folder = item->folder;
            file = item->name;
            ExpandMacros(folder);
            if (expandNames)
                ExpandMacros(file);
        }
        folder = CleanDoubleBackslashes(folder);
        // Folders get one leading and no trailing backslash: "\Games\" becomes "\Games". The root
        // "\" is emptied by the loop and restored by the next step.
        while (!folder.empty() && folder.back() == L'\\')
            folder.pop_back();
        if (folder.empty() || folder.front() != L'\\')
            folder.insert(folder.begin(), L'\\');
        text += ToUtf16(L"0\n " + folder + L"\n " + file + L"\n");
    }
}

// Runs in the package's order once files and registry are in place, so a program started here
// finds both. Results of the individual steps are not reported.
void CSetupPackage::RunPostSteps() {
    for (std::size_t index = 0; index < items.size(); ++index) {
        if (!continueFlag)
            return;
        const CPayloadItem& item = items[index];
        std::wstring folder = item.folder;
        std::wstring name = item.name;
        ExpandMacros(folder);
        ExpandMacros(name);
        bool started = false;
        switch (item.kind) {
        case kKindCabinet:
            started = device.Run(kCabinetInstaller, JoinPath(folder, name));
            break;
        case kKindCopyAndRun:
            device.Run(JoinPath(folder, name), L"");
            break;
        case kKindShortcut: {
            std::wstring arguments = item.arguments;
            ExpandMacros(arguments);
            // For a shortcut the item's name is the shortcut's path and its folder is the target.
            device.CreateShortcut(CleanDoubleBackslashes(name), CleanDoubleBackslashes(folder),
                                  arguments);
            break;
        }
        case kKindRun: {
            std::wstring arguments = item.arguments;
            ExpandMacros(arguments);
            // For this kind the folder field holds the program's full path, so no name is joined
            // to it.
            started = device.Run(folder, arguments);
            break;
        }
        case kKindIsvCabinet:
            device.WriteString(HKEY_LOCAL_MACHINE, kAppsKey + productName, L"IsvFile", name);
            break;
        case kKindDelete:
            device.Delete(JoinPath(folder, name));
            break;
        default:
            break;
        }
        // The wait is in seconds, cut into half-second steps so that a cancel takes effect soon: a
        // wait of 3 makes six steps. It applies to the kinds that set `started`, and is left out
        // after the last item.
        if (started && item.wait > 0 && index + 1 < items.size()) {
            for (int step = 0; step < item.wait * 2 && continueFlag; ++step)
                Sleep(500);
        }
    }
}

// Needs a connected device and ReadStartRecords beforehand. Progress codes: -2 started, 0 a chunk
// within a file, a positive number the bytes of a file's last chunk, -1 copying done, -3 nothing
// to copy, -4 registry and unload file written. A cancel during copying discards the staged files;
// one during the post steps returns kResultFailed but leaves them installed.
int CSetupPackage::RunInstall(const std::function<void(std::int32_t)>& progress) {
    const auto report = [&](std::int32_t code) {
        if (progress)
            progress(code);
    };
    const int started = StartInstall();
    if (started < 0) {
        FinishInstall(false);
        return kResultCannotStart;
    }
    report(-2);
    bool copied = true;
    if (started == 0) {
        report(-1);
    } else {
        while (true) {
            if (!continueFlag) {
                FinishInstall(false);
                return kResultFailed;
            }
            std::uint32_t bytes = 0;
            const ChunkResult result = CopyNextChunk(bytes);
            if (result == ChunkResult::More) {
                report(0);
                continue;
            }
            // At least 1, because an empty file copies 0 bytes and 0 already means that a file
            // goes on.
            if (result == ChunkResult::FileDone || result == ChunkResult::AllDone)
                report(static_cast<std::int32_t>(std::max<std::uint32_t>(bytes, 1)));
            if (result == ChunkResult::FileDone)
                continue;
            if (result == ChunkResult::AllDone) {
                report(-1);
                break;
            }
            if (result == ChunkResult::NothingToCopy) {
                report(-3);
                copied = false;
                break;
            }
            FinishInstall(false);
            return result == ChunkResult::OpenFailed ? kResultCannotStart : kResultFailed;
        }
    }
    // With no file to copy, the registry, unload file and post steps are still carried out; just
    // the result differs.
    if (started == 0)
        copied = false;
    const bool finished = FinishInstall(true);
    report(-4);
    RunPostSteps();
    if (!continueFlag)
        return kResultFailed;
    if (!copied)
        return finished ? kResultNothingCopied : kResultNothingCopiedUnloadFailed;
    return finished ? kResultSuccess : kResultFailed;
}

// Starts the handheld's unload program, which is given the product name alone. An unload file
// installed under a different name is therefore moved to the product's name first. Returns 0 when
// the program was started and 2 when not; it does not wait for the removal.
int CSetupPackage::Uninstall() {
    ReadName();
    ReadUnloadName();
    const std::wstring standard = L"\\Windows\\" + productName + L".unload";
    if (!unloadName.empty()) {
        device.Delete(standard);
        device.Move(L"\\Windows\\" + unloadName, standard);
    }
    return device.Run(kUnloadProgram, productName) ? 0 : 2;
}

} // namespace installer
