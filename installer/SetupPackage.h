#pragma once

// The setup package appended to the installer: its tail, its tagged records and their readers,
// the macro table, and the install steps carried out on the handheld through the remote API.

#include "installer/MacroTable.h"
#include "installer/RemoteDevice.h"

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace installer {

inline constexpr std::uint8_t kPackageFormatVersion = 5;
inline constexpr std::uint32_t kChunkSize = 40000;
// Bytes behind the package: the checksum byte and the u32 package offset.
inline constexpr std::uint64_t kTailSize = 5;

enum PayloadKind : std::uint8_t {
    kKindCopy = 0,
    kKindCabinet = 1,
    kKindCopyAndRun = 2,
    kKindShortcut = 3,
    kKindRun = 4,
    kKindIsvCabinet = 5,
    kKindDelete = 6,
};

enum PayloadProcessor : std::uint32_t {
    kProcessorAny = 0,
    kProcessorMips = 1,
    kProcessorArm = 2,
    kProcessorSh = 3,
    kProcessorNone = 65535,
};

inline constexpr std::uint8_t kFlagUnload = 0x01;

struct CPayloadItem {
    std::wstring name;
    std::wstring displayName;
    std::wstring folder;
    std::uint32_t processor = kProcessorAny;
    std::uint8_t kind = kKindCopy;
    std::uint8_t flags = 0;
    std::wstring arguments;
    std::uint8_t wait = 0;
    std::uint32_t dataSize = 0;
    std::uint64_t dataOffset = 0;
    std::uint32_t copied = 0;

    bool Listed() const { return (flags & kFlagUnload) != 0; }
    int OverwriteMode() const { return (flags >> 1) & 3; }
};

struct CRegistryEntry {
    std::wstring valueName;
    std::wstring keyPath;
    std::uint32_t type = 0;
    std::vector<std::uint8_t> data;
};

struct Variable {
    std::wstring name;
    std::wstring value;
    bool onHandheld = false;
};

struct DeviceLists {
    std::vector<std::wstring> oemNames;
    std::vector<std::wstring> deviceTypes;
};

struct Bitmap {
    std::vector<std::uint8_t> file; // the complete bitmap file
    std::int32_t width = 0;
    std::int32_t height = 0;
    std::uint16_t bitCount = 0;
    std::uint32_t colourEntries = 0;
    std::uint32_t pixelBytes = 0;
};

enum class OpenResult { Sound, Corrupted, OpenFailed };

// Results of the install thread, as the wizard shows them.
enum InstallResult {
    kResultNone = 0,
    kResultSuccess = 1,
    kResultFailed = 2,
    kResultNothingCopied = 4,
    kResultNothingCopiedUnloadFailed = 5,
    kResultCannotStart = 6,
};

// What CopyNextChunk did.
enum class ChunkResult { More, FileDone, AllDone, WriteFailed, NothingToCopy, OpenFailed };

enum class OverwriteAnswer { Yes, YesToAll, No, NoToAll };

// Why an install could not start (result kResultCannotStart).
enum class StartFailure { None, Damaged, NoBaseClient, TargetFailed };

class CSetupPackage {
public:
    explicit CSetupPackage(std::filesystem::path file = {});

    void SetFile(const std::filesystem::path& file) { packageFile = file; }
    const std::filesystem::path& File() const { return packageFile; }

    // The checksum test; OpenFailed with `cause` (an errno-like cause of the table of open
    // errors) when the file cannot be read.
    OpenResult Open(int* cause = nullptr);
    std::optional<std::uint8_t> ReadFormatVersion();
    // The file offset of the record's length field (for ?PAYLD: of its first item); nullopt
    // when the package has no such record.
    std::optional<std::uint64_t> FindRecord(const char* tag);

    // Readers. A record that runs past the package marks the package damaged.
    void ReadFlags();
    std::wstring ReadName();
    std::wstring ReadVersion();
    void ReadBaseClientTexts();
    DeviceLists ReadDeviceLists();
    std::optional<Bitmap> ReadBitmap(const char* tag);
    std::wstring ReadAgreement();
    std::vector<Variable> ReadVariables();
    std::vector<CRegistryEntry> ReadRegistryEntries();
    std::wstring ReadUnloadName();
    std::vector<CPayloadItem> ReadPayload();
    bool Damaged() const { return damaged; }

    // Flags as read.
    bool BaseClientRequired() const { return baseClientRequired; }
    std::uint32_t BackgroundColour() const { return backgroundColour; }
    bool RegisterUninstall() const { return registerUninstall; }
    std::uint8_t OverwriteQuestionMode() const { return overwriteQuestionMode; }
    const std::wstring& BaseClientName() const { return baseClientName; }

    CMacroTable& Macros() { return macros; }
    void DefineMacro(const std::wstring& name, const std::wstring& value) {
        macros.Define(name, value);
    }
    bool ExpandMacros(std::wstring& text) const { return macros.Expand(text); }

    // The handheld. Connecting first finishes an install that was cut off (see the journal).
    bool Connect();
    // An install cut off while its files were being put in place is completed; one cut off
    // while copying leaves the previous files and loses its temporaries.
    void FinishInterruptedInstall();
    void Disconnect();
    bool Connected() const { return device.Connected(); }
    void DefineBuiltInMacros();
    // Flags, variables (resolving flagged ones on the handheld) and base-client texts.
    void ReadStartRecords();
    bool CheckDevice();
    bool CheckInstalled();
    std::wstring InstalledVersion();
    bool InstalledVersionMatches();
    bool FindClient(int index, std::wstring& name, std::wstring& root);
    bool ChooseClient(const std::wstring& name);
    bool ClientChosen() const { return !clientRoot.empty() || !clientFolder.empty(); }

    // The install steps.
    int StartInstall();
    StartFailure LastStartFailure() const { return startFailure; }
    // The payload scan: the bytes of the items for the handheld's processor.
    std::uint64_t ScanBytesToCopy();
    std::uint64_t BytesToCopy() const { return bytesToCopy; }
    ChunkResult CopyNextChunk(std::uint32_t& bytes);
    const std::wstring& CurrentFileName() const { return currentDisplayName; }
    // False when a registry value could not be written or the uninstall data failed.
    bool FinishInstall(bool success);
    bool UnloadWriteFailed() const { return unloadWriteFailed; }
    bool RegistryWriteFailed() const { return registryWriteFailed; }
    void RunPostSteps();
    // The install thread's whole job; `progress` gets the wizard's progress codes.
    int RunInstall(const std::function<void(std::int32_t)>& progress);
    // 0 when "unload.exe" was started, else 2.
    int Uninstall();

    // The wizard's continue flag; cleared by an abort.
    std::atomic<bool> continueFlag{true};
    // Asked before overwriting a file when the package wants it; "Yes" when unset.
    std::function<OverwriteAnswer(const std::wstring& file)> askOverwrite;
    // The run command's update: registry values already on the handheld are kept.
    bool keepExistingValues = false;

    const std::vector<CPayloadItem>& SelectedItems() const { return items; }
    CRemoteDevice& Device() { return device; }

private:
    struct Reader;
    std::optional<std::vector<std::uint8_t>> ReadRecord(const char* tag);
    std::wstring ReadText(const char* tag);
    std::wstring TextOf(const std::uint8_t* data, std::size_t size) const;
    void MarkDamaged(const char* what);
    int OpenNextItem();
    std::wstring ExpandedFolder(const CPayloadItem& item) const;
    std::wstring UnloadKeyOf(const CRegistryEntry& entry);
    void AppendFileGroups(std::u16string& text, const std::vector<CPayloadItem>& list,
                          bool expandNames) const;
    void CloseCurrent(bool keep);
    // The install's journal, a registry value on the handheld: the targets that have a
    // temporary beside them, and whether those are being put in place ("replace") or still
    // being written ("copy").
    bool WriteJournal(const wchar_t* state, const std::vector<std::wstring>& targets);
    bool ReadJournal(std::wstring& state, std::vector<std::wstring>& targets);
    // The temporary of `target` takes its place; the previous file goes to `aside`.
    bool ReplaceTarget(const std::wstring& target, const CPayloadItem* item, std::wstring& aside);
    // Every complete temporary takes its target's place, or none does.
    bool CommitStaged();
    void DiscardStaged();
    bool WriteRegistryEntries();
    std::wstring CleanPath(std::wstring text) const;
    std::uint32_t HandheldProcessor();

    std::filesystem::path packageFile;
    CMacroTable macros;
    CRemoteDevice device;
    bool damaged = false;

    std::wstring productName;
    std::wstring productVersion;
    std::wstring unloadName;
    bool baseClientRequired = false;
    std::uint32_t backgroundColour = 0x00FFFFFF;
    bool registerUninstall = true;
    std::uint8_t overwriteQuestionMode = 1;
    std::uint8_t formatVersion = 0;
    std::wstring baseClientName;
    std::wstring baseClientFolder;
    std::wstring baseClientRoot;
    std::wstring clientListKey;
    std::wstring clientRoot;
    std::wstring clientFolder;
    bool installed = false;
    int rememberedAnswer = 0; // 0 none, 1 overwrite all, 2 skip all

    std::vector<CPayloadItem> items;
    std::size_t cursor = 0;
    std::vector<CRegistryEntry> entries;
    std::uint64_t bytesToCopy = 0;
    StartFailure startFailure = StartFailure::None;
    bool registryWriteFailed = false;
    bool unloadWriteFailed = false;
    std::wstring lastUnloadKey;

    // Targets given a temporary by this install, and those whose temporary is complete.
    std::vector<std::wstring> journalTargets;
    std::vector<std::pair<std::wstring, const CPayloadItem*>> staged;

    // The item being copied.
    CPayloadItem* current = nullptr;
    HANDLE currentHandle = INVALID_HANDLE_VALUE;
    std::wstring currentTarget;
    std::wstring currentTemporary;
    bool currentTargetExisted = false;
    std::wstring currentDisplayName;
};

} // namespace installer
