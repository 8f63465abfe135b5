/*
 * Provides the handheld's module calls on top of dlopen, dlsym and dlclose. LoadLibrary maps a
 * handheld name to a Linux file, opens it or raises the count of the entry already open, and hands
 * out a number. Calls that are given such a number turn it back into an entry of one process-wide
 * table, under that table's lock. The running program has no entry there: a fixed number stands
 * for it and is checked before the table is searched. Loader texts are kept per thread for
 * LastModuleError.
 */
#include "platform/base/Module.h"

#include "platform/base/DeviceRoot.h"
#include "platform/base/Error.h"
#include "platform/base/Path.h"
#include "platform/base/TextCodec.h"

#include <atomic>
#include <cstdlib>
#include <cwctype>
#include <dlfcn.h>
#include <map>
#include <mutex>
#include <optional>
#include <string_view>
#include <system_error>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;

namespace {

// Module handles are opaque numbers, never reused, so a freed handle is refused instead of
// reaching a library loaded later. The program sits where the handheld loads programs.
constexpr std::uintptr_t kProgramModuleValue = 0x00010000;
// The first libraries get 0x01000000, 0x01010000 and 0x01020000, all above the program's own
// number.
constexpr std::uintptr_t kFirstLibraryValue = 0x01000000;
constexpr std::uintptr_t kLibraryValueStep = 0x00010000;
// A handheld caller may pass an ordinal in place of a name pointer; values up to this one are
// taken as ordinals and never read as text.
constexpr std::uintptr_t kLargestOrdinal = 0xFFFF;

// One open library. The count is of LoadLibrary calls not yet matched by FreeLibrary; dlopen ran
// once for the entry however high the count is, so dlclose also runs once.
struct LoadedLibrary {
    void* library = nullptr;
    int references = 0;
    fs::path linuxPath;      // canonical
    std::wstring moduleName; // "Dialmere.dll"
};

struct ModuleTable {
    // Recursive: a library's constructors and destructors may load and free libraries.
    std::recursive_mutex lock; // guards everything below
    std::uintptr_t nextValue = kFirstLibraryValue;
    std::map<std::uintptr_t, LoadedLibrary> libraries;
    // Unset until SetProgramFolder is called; ProgramFolder then answers with the executable's
    // folder.
    std::optional<fs::path> programFolder;
};

ModuleTable& table() {
    static auto* modules = new ModuleTable; // never destroyed: libraries may be freed at exit
    return *modules;
}

// Per thread, so a failure elsewhere does not replace the text a caller is about to read. A
// successful call leaves the old text in place.
thread_local std::string lastLoaderError;

fs::path programFile() {
    std::error_code error;
    fs::path file = fs::read_symlink("/proc/self/exe", error);
    return error ? fs::path() : file;
}

std::wstring lower(std::wstring_view text) {
    std::wstring result(text);
    for (auto& c : result)
        c = static_cast<wchar_t>(std::towlower(static_cast<wint_t>(c)));
    return result;
}

// The result points into the argument, which must outlive it. A name that ends in a separator
// gives an empty view, which LoadLibrary refuses.
std::wstring_view baseName(std::wstring_view handheldName) {
    const auto slash = handheldName.find_last_of(L"\\/");
    return slash == std::wstring_view::npos ? handheldName : handheldName.substr(slash + 1);
}

// Cuts at the last dot only, so "a.b.dll" gives "a.b"; a name whose only dot comes first is kept
// whole.
std::wstring_view stem(std::wstring_view fileName) {
    const auto dot = fileName.find_last_of(L'.');
    return dot == std::wstring_view::npos || dot == 0 ? fileName : fileName.substr(0, dot);
}

// "libDialmere.so" and "Dialmere.so" give "Dialmere.dll"; other names keep theirs, with ".exe"
// added to programs that have no extension.
std::wstring handheldModuleName(const fs::path& linuxFile, bool program) {
    std::wstring name = platform::FromUtf8(linuxFile.filename().string());
    if (!program) {
        std::wstring_view view = name;
        if (view.size() > 3 && lower(view.substr(view.size() - 3)) == L".so") {
            view.remove_suffix(3);
            // The length test keeps a name from vanishing: "lib.so" has become "lib" here and
            // gives "lib.dll", not ".dll".
            if (view.size() > 3 && view.substr(0, 3) == L"lib")
                view.remove_prefix(3);
            return std::wstring(view) + L".dll";
        }
        return name;
    }
    // A dot anywhere counts as an extension: "kvgsm" becomes "kvgsm.exe", while "tool.1" stays as
    // it is.
    return name.find(L'.') == std::wstring::npos ? name + L".exe" : name;
}

// The handheld path of a Linux file: its place under the device root, else "\Windows".
std::wstring handheldPathOf(const fs::path& linuxFile, bool program) {
    const std::wstring name = handheldModuleName(linuxFile, program);
    std::error_code error;
    // Both sides are resolved the same way, so symbolic links in either do not spoil the
    // comparison. The second call resets the error of the first, which is why an empty root is
    // tested as well.
    const fs::path root = fs::weakly_canonical(platform::DeviceRoot(), error);
    const fs::path folder = fs::weakly_canonical(linuxFile.parent_path(), error);
    if (!error && !root.empty()) {
        const fs::path relative = folder.lexically_relative(root);
        // A folder outside the root gives a relative path that begins with "..". The root itself
        // gives ".", which the loop skips, so a file directly in the root becomes "\" and its
        // name.
        if (!relative.empty() && *relative.begin() != "..") {
            std::wstring path;
            for (const auto& part : relative) {
                if (part == ".")
                    continue;
                path += L'\\';
                path += platform::FromUtf8(part.string());
            }
            return path + L'\\' + name;
        }
    }
    return L"\\Windows\\" + name;
}

// The handheld path the program was started from, when its starter named one for this very
// program (a variable inherited from a parent started otherwise names another file).
std::wstring startedAs(const fs::path& linuxFile) {
    const char* named = std::getenv(platform::kProgramPathVariable);
    if (!named || !*named)
        return {};
    const std::wstring path = platform::FromUtf8(named);
    const std::wstring ownName = handheldModuleName(linuxFile, true);
    // Only the file name has to agree, not the folder: "\Storage\KVGSM.EXE" is accepted for a
    // Linux file called kvgsm.
    return platform::NamesEqualIgnoringCase(baseName(path), ownName) ? path : std::wstring();
}

// The program folder is searched first even when the name carries a folder of its own. For
// "Dialmere.dll" it tries libDialmere.so, then Dialmere.so; the name as given is added only for
// the device folder.
fs::path findLibrary(std::wstring_view handheldName) {
    const std::wstring_view file = baseName(handheldName);
    const std::wstring fileStem(stem(file));
    const std::vector<std::wstring> sharedNames{L"lib" + fileStem + L".so", fileStem + L".so"};

    using platform::detail::FindFileIgnoringCase;
    if (fs::path found = FindFileIgnoringCase(platform::ProgramFolder(), sharedNames, false);
        !found.empty())
        return found;
    const fs::path deviceFolder = platform::detail::DeviceFolderOf(handheldName);
    if (deviceFolder.empty())
        return {};
    std::vector<std::wstring> deviceNames = sharedNames;
    deviceNames.emplace_back(file);
    return FindFileIgnoringCase(deviceFolder, deviceNames, false);
}

// dlerror forgets its text once it is read and may reuse the buffer, so the text is copied at once
// and a second call would find nothing.
std::string takeLoaderError() {
    const char* text = dlerror();
    return text ? text : "";
}

// The caller must hold the table's lock for as long as it uses the result. The pointer stays good
// while other entries come and go, but not after this entry is erased.
LoadedLibrary* loadedLibrary(ModuleTable& modules, HMODULE module) {
    auto found = modules.libraries.find(reinterpret_cast<std::uintptr_t>(module));
    return found == modules.libraries.end() ? nullptr : &found->second;
}

HMODULE toModule(std::uintptr_t value) {
    return reinterpret_cast<HMODULE>(value);
}

// Raised only after the new entry is in the table, so a thread that sees the new count can also
// find the library.
std::atomic<std::uint64_t> loadGeneration{0};

} // namespace

HMODULE LoadLibrary(LPCWSTR libraryName) {
    if (!libraryName) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    const std::wstring_view name(libraryName);
    // Empty names, names of MAX_PATH or more characters and names ending in a separator are not
    // looked up; they fail like a library that does not exist.
    const fs::path file = name.empty() || name.size() >= MAX_PATH || baseName(name).empty()
                              ? fs::path()
                              : findLibrary(name);
    if (file.empty()) {
        lastLoaderError = "no library for " + platform::ToUtf8(name);
        SetLastError(ERROR_MOD_NOT_FOUND);
        return nullptr;
    }
    std::error_code error;
    // The canonical path is the key for recognising a library, so different spellings and links
    // that lead to one file share one entry and one count.
    fs::path canonical = fs::canonical(file, error);
    if (error)
        canonical = file;

    auto& modules = table();
    std::scoped_lock guard(modules.lock);
    for (auto& [value, loaded] : modules.libraries) {
        if (loaded.linuxPath == canonical) {
            ++loaded.references;
            return toModule(value);
        }
    }
    // The library's constructors run inside this call while the lock is held; they can call
    // LoadLibrary themselves because the same thread may take the lock again.
    void* library = dlopen(canonical.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!library) {
        lastLoaderError = takeLoaderError();
        // A file that is no shared library at all is a bad image; anything else (a missing
        // dependency, an unresolved symbol) is a module that cannot be found, as on the handheld.
        const bool badImage = lastLoaderError.find("invalid ELF header") != std::string::npos ||
                              lastLoaderError.find("file too short") != std::string::npos;
        SetLastError(badImage ? ERROR_BAD_EXE_FORMAT : ERROR_MOD_NOT_FOUND);
        return nullptr;
    }
    // Read only after dlopen has returned: a constructor that loaded another library has already
    // taken a number and moved nextValue on.
    const std::uintptr_t value = modules.nextValue;
    modules.nextValue += kLibraryValueStep;
    modules.libraries.emplace(
        value, LoadedLibrary{library, 1, canonical, handheldModuleName(canonical, false)});
    loadGeneration.fetch_add(1, std::memory_order_release);
    return toModule(value);
}

BOOL FreeLibrary(HMODULE module) {
    // The program is not counted, so freeing it succeeds and changes nothing.
    if (reinterpret_cast<std::uintptr_t>(module) == kProgramModuleValue)
        return TRUE;
    auto& modules = table();
    std::scoped_lock guard(modules.lock);
    LoadedLibrary* loaded = loadedLibrary(modules, module);
    if (!loaded) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    // After two loads the first call lowers the count to 1 and the library stays open; the second
    // goes on to close it.
    if (--loaded->references > 0)
        return TRUE;
    void* library = loaded->library;
    // The entry goes before dlclose, so destructors that call back into this table no longer find
    // the number. The loader's handle is copied first because erasing destroys the entry.
    modules.libraries.erase(reinterpret_cast<std::uintptr_t>(module));
    dlclose(library);
    return TRUE;
}

FARPROC GetProcAddress(HMODULE module, LPCSTR procName) {
    // Tested before the pointer is read as text; this also catches null.
    if (reinterpret_cast<std::uintptr_t>(procName) <= kLargestOrdinal) {
        lastLoaderError = "functions are found by name only";
        SetLastError(ERROR_PROC_NOT_FOUND);
        return nullptr;
    }
    void* library = nullptr;
    auto& modules = table();
    std::scoped_lock guard(modules.lock);
    if (reinterpret_cast<std::uintptr_t>(module) == kProgramModuleValue) {
        // Searches the process's default symbol scope instead of one opened library.
        library = RTLD_DEFAULT;
    } else if (LoadedLibrary* loaded = loadedLibrary(modules, module)) {
        library = loaded->library;
    } else {
        SetLastError(ERROR_INVALID_HANDLE);
        return nullptr;
    }
    // Drops any older error, so that text taken after a failed lookup belongs to this lookup.
    dlerror();
    void* symbol = dlsym(library, procName);
    if (!symbol) {
        lastLoaderError = takeLoaderError();
        SetLastError(ERROR_PROC_NOT_FOUND);
        return nullptr;
    }
    return reinterpret_cast<FARPROC>(symbol);
}

FARPROC GetProcAddress(HMODULE module, LPCWSTR procName) {
    // An ordinal must not reach ToUtf8, which would read it as a string; the other overload
    // reports the error.
    if (reinterpret_cast<std::uintptr_t>(procName) <= kLargestOrdinal)
        return GetProcAddress(module, reinterpret_cast<LPCSTR>(procName));
    const std::string name = platform::ToUtf8(procName);
    return GetProcAddress(module, name.c_str());
}

HMODULE GetModuleHandle(LPCWSTR moduleName) {
    if (!moduleName)
        return toModule(kProgramModuleValue);
    // Folder, extension and case do not count: "\Windows\Dialmere.dll", "DIALMERE" and
    // "dialmere.dll" all become "dialmere".
    const std::wstring wanted = lower(stem(baseName(moduleName)));
    // The system libraries every handheld program has loaded: their few calls the suite looks
    // up by name are exported by the platform layer, which every program links.
    if (wanted == L"coredll" || wanted == L"aygshell")
        return toModule(kProgramModuleValue);
    auto& modules = table();
    std::scoped_lock guard(modules.lock);
    // The map is ordered by number, so of two libraries with the same stem the one loaded first is
    // found.
    for (const auto& [value, loaded] : modules.libraries)
        if (!wanted.empty() && lower(stem(loaded.moduleName)) == wanted)
            return toModule(value);
    SetLastError(ERROR_MOD_NOT_FOUND);
    return nullptr;
}

DWORD GetModuleFileName(HMODULE module, LPWSTR fileName, DWORD size) {
    std::wstring path;
    const bool program = !module || reinterpret_cast<std::uintptr_t>(module) == kProgramModuleValue;
    const fs::path linuxFile = platform::ModuleLinuxPath(program ? nullptr : module);
    if (linuxFile.empty()) {
        SetLastError(ERROR_MOD_NOT_FOUND);
        return 0;
    }
    // For the program, the path its starter named goes first; without a fitting one the path is
    // worked out from the Linux file, as it is for libraries.
    path = program ? startedAs(linuxFile) : std::wstring();
    if (path.empty())
        path = handheldPathOf(linuxFile, program);
    if (!fileName || size == 0) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return 0;
    }
    // The terminator needs room too: a path of 10 characters needs a size of 11. With a size of
    // 10, nine characters are copied, the terminator goes to index 9 and the answer is 10.
    if (path.size() >= size) {
        path.copy(fileName, size - 1);
        fileName[size - 1] = L'\0';
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return size;
    }
    path.copy(fileName, path.size());
    fileName[path.size()] = L'\0';
    return static_cast<DWORD>(path.size());
}

namespace platform {

std::filesystem::path ProgramFolder() {
    auto& modules = table();
    {
        std::scoped_lock guard(modules.lock);
        if (modules.programFolder)
            return *modules.programFolder;
    }
    return programFile().parent_path();
}

void SetProgramFolder(const std::filesystem::path& folder) {
    auto& modules = table();
    std::scoped_lock guard(modules.lock);
    modules.programFolder = folder;
}

std::string LastModuleError() {
    return lastLoaderError;
}

std::filesystem::path ModuleLinuxPath(HMODULE module) {
    if (!module || reinterpret_cast<std::uintptr_t>(module) == kProgramModuleValue)
        return programFile();
    auto& modules = table();
    std::scoped_lock guard(modules.lock);
    const LoadedLibrary* loaded = loadedLibrary(modules, module);
    if (!loaded) {
        SetLastError(ERROR_MOD_NOT_FOUND);
        return {};
    }
    return loaded->linuxPath;
}

std::uint64_t ModuleLoadGeneration() {
    return loadGeneration.load(std::memory_order_acquire);
}

// Asks the loader which file holds the address, then compares canonical paths, first with the
// program and then with the table. A library that is in the process but was not opened through
// LoadLibrary has no entry and gives null.
HMODULE ModuleFromAddress(const void* address) {
    Dl_info info{};
    if (!address || !dladdr(address, &info) || !info.dli_fname)
        return nullptr;
    if (info.dli_fname[0] == '\0')
        return toModule(kProgramModuleValue);
    std::error_code error;
    const fs::path file = fs::canonical(info.dli_fname, error);
    if (error)
        return nullptr;
    if (file == fs::canonical(programFile(), error))
        return toModule(kProgramModuleValue);
    auto& modules = table();
    std::scoped_lock guard(modules.lock);
    for (const auto& [value, loaded] : modules.libraries)
        if (loaded.linuxPath == file)
            return toModule(value);
    return nullptr;
}

namespace detail {

std::filesystem::path FindFileIgnoringCase(const std::filesystem::path& folder,
                                           const std::vector<std::wstring>& names,
                                           bool executable) {
    std::error_code error;
    // Directories are passed over, links to regular files are accepted, and a file that cannot be
    // examined counts as unusable.
    auto usable = [executable, &error](const fs::path& path) {
        return fs::is_regular_file(path, error) && (!executable || access(path.c_str(), X_OK) == 0);
    };
    for (const auto& name : names) { // exact names first: no listing needed
        const fs::path exact = folder / ToUtf8(name);
        if (usable(exact))
            return exact;
    }
    fs::directory_iterator entries(folder, error);
    if (error)
        return {};
    // One slot for each wanted name, so the order of the names decides and not the order of the
    // listing: with libA.so wanted before A.so, "liba.so" wins even if "a.so" is listed first.
    std::vector<fs::path> found(names.size());
    for (const auto& entry : entries) {
        const std::wstring name = lower(FromUtf8(entry.path().filename().string()));
        for (std::size_t i = 0; i < names.size(); ++i)
            if (found[i].empty() && name == lower(names[i]) && usable(entry.path()))
                found[i] = entry.path();
    }
    for (const auto& path : found)
        if (!path.empty())
            return path;
    return {};
}

std::filesystem::path DeviceFolderOf(std::wstring_view handheldName) {
    const std::wstring_view file = baseName(handheldName);
    // "\Windows\Dialmere.dll" has 21 characters and its file name 12, which leaves the 9 of
    // "\Windows\"; the separator left at the end does no harm, as path resolution skips empty
    // parts.
    const std::wstring folder =
        file.size() == handheldName.size()
            ? std::wstring(L"\\Windows")
            : std::wstring(handheldName.substr(0, handheldName.size() - file.size()));
    return HandheldToLinuxPath(folder.c_str());
}

} // namespace detail

} // namespace platform
