#include "outside/wkf/SkinRepository.h"

#include "framework/Trace.h"
#include "outside/wkf/SkinFormat.h"
#include "platform/base/MissingFiles.h"
#include "platform/base/Path.h"
#include "platform/gdi/ImageReading.h"
#include "platform/gdi/Surface.h"

#include <QImage>
#include <QImageReader>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <fstream>
#include <map>
#include <mutex>
#include <set>

namespace wkf::detail {

using SectionMap = std::map<std::wstring, SkinSectionData, NoCaseLess>;

struct LoadedSkin {
    SectionMap sections;
    // The skin's images by their full path, each decoded when first asked for (null until
    // then); bitmaps made from them on demand.
    std::map<std::filesystem::path, QImage> images;
    // Images that were found whole at load but did not decode: not tried again.
    std::set<std::filesystem::path> undecodable;
    std::map<std::filesystem::path, HBITMAP> keptBitmaps;

    LoadedSkin() = default;
    LoadedSkin(const LoadedSkin&) = delete;
    LoadedSkin& operator=(const LoadedSkin&) = delete;
    ~LoadedSkin() {
        for (auto& [path, bitmap] : keptBitmaps)
            DeleteObject(bitmap);
    }
};

} // namespace wkf::detail

namespace {

using namespace wkf::detail;
namespace fs = std::filesystem;

CPartTrace& Trace() {
    static CPartTrace part(L"wkf");
    return part;
}

std::atomic<CSkinRepository*> currentRepository{nullptr};

std::mutex& LiveLock() {
    static std::mutex lock;
    return lock;
}
// Guarded by LiveLock().
std::vector<const CSkinRepository*>& LiveRepositories() {
    static std::vector<const CSkinRepository*> live;
    return live;
}

// The entry of `folder` named `name` ignoring case (an exact match wins); empty when none.
fs::path FindEntry(const fs::path& folder, std::wstring_view name) {
    std::error_code ec;
    if (fs::exists(folder / name, ec))
        return folder / name;
    for (const auto& entry : fs::directory_iterator(folder, ec))
        if (platform::NamesEqualIgnoringCase(entry.path().filename().wstring(), name))
            return entry.path();
    return {};
}

bool EndsWithNoCase(const std::wstring& text, std::wstring_view suffix) {
    return text.size() > suffix.size() &&
           platform::NamesEqualIgnoringCase(
               std::wstring_view(text).substr(text.size() - suffix.size()), suffix);
}

struct SkinFileSet {
    // (section name or empty for a one-file skin, file) in name order
    std::vector<std::pair<std::wstring, fs::path>> files;
    fs::path folder;
};

// Resolves a skin name under the skins folder by the '?' rule; false when nothing is there.
bool ResolveSkinFiles(const fs::path& skinsFolder, const std::wstring& name, SkinFileSet& set,
                      ParseError& error, bool noteMissing) {
    error.file = name;
    if (skinsFolder.empty()) {
        error.reason = L"no skins folder set";
        return false;
    }
    const size_t mark = name.find(L'?');
    if (mark == std::wstring::npos) {
        const fs::path file = FindEntry(skinsFolder, name);
        if (file.empty()) {
            if (noteMissing)
                platform::NoteMissingFile(skinsFolder / name);
            error.reason = L"file not found";
            return false;
        }
        set.folder = skinsFolder;
        set.files.emplace_back(std::wstring(), file);
        return true;
    }
    const std::wstring prefix = name.substr(0, mark);
    const std::wstring suffix = name.substr(mark + 1);
    if (suffix.find(L'?') != std::wstring::npos ||
        prefix.find_first_of(L"\\/") != std::wstring::npos) {
        error.reason = L"a skin name holds one '?' and no folder";
        return false;
    }
    set.folder = prefix.empty() ? skinsFolder : FindEntry(skinsFolder, prefix);
    std::error_code ec;
    if (set.folder.empty() || !fs::is_directory(set.folder, ec)) {
        error.reason = L"skin folder not found";
        return false;
    }
    for (const auto& entry : fs::directory_iterator(set.folder, ec)) {
        const std::wstring fileName = entry.path().filename().wstring();
        if (!entry.is_regular_file(ec) || !EndsWithNoCase(fileName, suffix))
            continue;
        set.files.emplace_back(fileName.substr(0, fileName.size() - suffix.size()), entry.path());
    }
    std::sort(set.files.begin(), set.files.end(),
              [](const auto& a, const auto& b) { return NoCaseLess{}(a.first, b.first); });
    if (set.files.empty()) {
        error.reason = L"the skin folder holds no " + suffix + L" file";
        return false;
    }
    return true;
}

std::uint32_t BigEndian32(const unsigned char* bytes) {
    return (std::uint32_t(bytes[0]) << 24) | (std::uint32_t(bytes[1]) << 16) |
           (std::uint32_t(bytes[2]) << 8) | std::uint32_t(bytes[3]);
}

std::uint32_t LittleEndian32(const unsigned char* bytes) {
    return std::uint32_t(bytes[0]) | (std::uint32_t(bytes[1]) << 8) |
           (std::uint32_t(bytes[2]) << 16) | (std::uint32_t(bytes[3]) << 24);
}

// Whether an image file is whole without decoding it: a PNG's chunks run to its end chunk, a
// BMP holds the bytes its header counts. Decoding every image of a skin at load cost the
// program's start most of the skin's time, for images most screens never draw; a file cut
// short is still refused here, and damage inside a whole file is found when it is first drawn.
bool ImageFileIsWhole(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), {});
    const auto* data = reinterpret_cast<const unsigned char*>(bytes.data());
    const std::size_t size = bytes.size();
    static constexpr unsigned char kPngSignature[] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    if (size >= sizeof kPngSignature &&
        std::equal(std::begin(kPngSignature), std::end(kPngSignature), data)) {
        constexpr std::size_t kChunkFrame = 12; // length, type, and the check after the data
        std::size_t at = sizeof kPngSignature;
        while (size - at >= kChunkFrame) {
            const std::uint64_t length = BigEndian32(data + at);
            if (length > size - at - kChunkFrame)
                return false;
            if (std::string_view(bytes).substr(at + 4, 4) == "IEND")
                return true;
            at += kChunkFrame + length;
        }
        return false;
    }
    constexpr std::size_t kBmpHeader = 14; // "BM", file size, two reserved words, data offset
    if (size >= kBmpHeader && data[0] == 'B' && data[1] == 'M')
        return LittleEndian32(data + 2) <= size && LittleEndian32(data + 10) < size;
    return false;
}

// Decodes a skin image by the format its name says, so that Qt does not load every image
// plug-in it has to ask which one knows the file; by its content when the name is wrong.
QImage DecodeImage(const fs::path& path) {
    const QString file = QString::fromStdWString(path.wstring());
    const std::wstring extension = Lower(path.extension().wstring());
    QImage image;
    platform::gdi::WhileImageReadersLive([&] {
        QImageReader reader(file, extension == L".bmp" ? QByteArray("bmp") : QByteArray("png"));
        reader.setAutoDetectImageFormat(false);
        image = reader.read();
        if (image.isNull())
            image.load(file);
    });
    return image;
}

// Every image a property names must exist and be whole; each is decoded when first drawn.
bool FindImages(LoadedSkin& skin, ParseError& error, bool noteMissing) {
    for (const auto& [sectionName, section] : skin.sections) {
        for (const auto& [id, object] : section.objects) {
            for (const auto& [property, value] : object.properties) {
                if (!NamesImage(value))
                    continue;
                const fs::path path = FindEntry(section.folder, value);
                if (!path.empty() && skin.images.count(path))
                    continue;
                if (path.empty() || !ImageFileIsWhole(path)) {
                    if (path.empty() && noteMissing)
                        platform::NoteMissingFile(section.folder / value);
                    error.file = section.file.filename().wstring();
                    error.line = object.line;
                    error.reason = L"object " + std::to_wstring(id) + L", \"" + property +
                                   L"\": image \"" + value +
                                   (path.empty() ? L"\" not found" : L"\" cannot be decoded");
                    return false;
                }
                skin.images.emplace(path, QImage());
            }
        }
    }
    return true;
}

// Reads every file of a skin and checks its images; false with the first fault in `error`.
// Missing files are noted only when asked: a skin read ahead is read again, and noted then.
bool ReadSkin(const fs::path& folderPath, const std::wstring& name, LoadedSkin& skin,
              ParseError& error, bool noteMissing) {
    if (name.empty()) {
        error.reason = L"no skin name";
        return false;
    }
    SkinFileSet set;
    if (!ResolveSkinFiles(folderPath, name, set, error, noteMissing))
        return false;
    for (const auto& [sectionName, path] : set.files) {
        error = {};
        error.file = path.filename().wstring();
        std::wstring text;
        SkinInfoData info;
        if (!ReadSkinFile(path, text)) {
            error.reason = L"cannot be read";
            return false;
        }
        const std::wstring defaultSection =
            sectionName.empty() ? path.stem().wstring() : sectionName;
        if (!ParseSkinText(text, defaultSection, set.folder, skin.sections, info, error))
            return false;
    }
    return FindImages(skin, error, noteMissing);
}

// A skin read ahead of its load (CSkinRepository::PrepareSkin), waiting for the next LoadSkin.
struct PreparedSkin {
    fs::path folder;
    std::wstring name;
    std::shared_ptr<LoadedSkin> skin;
};

std::mutex& PreparedLock() {
    static std::mutex lock;
    return lock;
}

// Guarded by PreparedLock().
PreparedSkin& Prepared() {
    static PreparedSkin prepared;
    return prepared;
}

// The skin prepared under this name from this folder, if any; whatever was prepared is gone
// afterwards, so a skin is never taken twice nor kept once another was loaded.
std::shared_ptr<LoadedSkin> TakePrepared(const fs::path& folder, const std::wstring& name) {
    std::scoped_lock guard(PreparedLock());
    PreparedSkin taken = std::move(Prepared());
    Prepared() = {};
    if (!taken.skin || taken.folder != folder || taken.name != name)
        return nullptr;
    return taken.skin;
}

// The Linux folder of a handheld skins folder; empty while none is set.
fs::path LinuxFolder(const CString& folder) {
    return folder.IsEmpty() ? fs::path() : platform::HandheldToLinuxPath(folder);
}

CString ToCString(const std::wstring& text) {
    return CString(text.c_str());
}

} // namespace

CSkinRepository::CSkinRepository() {
    {
        std::scoped_lock guard(LiveLock());
        LiveRepositories().push_back(this);
    }
    currentRepository.store(this);
}

CSkinRepository::~CSkinRepository() {
    CSkinRepository* self = this;
    currentRepository.compare_exchange_strong(self, nullptr);
    std::scoped_lock guard(LiveLock());
    auto& live = LiveRepositories();
    live.erase(std::remove(live.begin(), live.end(), this), live.end());
}

bool CSkinRepository::IsLive(const CSkinRepository* repository) {
    std::scoped_lock guard(LiveLock());
    const auto& live = LiveRepositories();
    return repository && std::find(live.begin(), live.end(), repository) != live.end();
}

CSkinRepository* CSkinRepository::GetSkinRepository() {
    if (CSkinRepository* repository = currentRepository.load())
        return repository;
    // Deliberately never destroyed: components may still ask it from static destructors.
    static CSkinRepository* fallback = [] {
        auto* repository = new CSkinRepository;
        return repository;
    }();
    CSkinRepository* expected = nullptr;
    currentRepository.compare_exchange_strong(expected, fallback);
    return currentRepository.load();
}

BOOL CSkinRepository::SetSkinsFolder(LPCTSTR folder) {
    if (!folder || !*folder)
        return FALSE;
    const fs::path path = platform::HandheldToLinuxPath(folder);
    std::error_code ec;
    if (path.empty() || !fs::is_directory(path, ec)) {
        if (!path.empty())
            platform::NoteMissingFile(path);
        Trace().Output(TRACE_ERROR, L"Skins folder %s not found\n", folder);
        return FALSE;
    }
    std::scoped_lock guard(lock);
    skinsFolder = folder;
    return TRUE;
}

CString CSkinRepository::GetSkinsFolder() const {
    std::scoped_lock guard(lock);
    return skinsFolder;
}

BOOL CSkinRepository::LoadSkin(LPCTSTR file, CStringList* sections, BOOL bReload, BOOL bMerge) {
    const std::wstring name = file ? file : L"";
    fs::path folderPath;
    std::shared_ptr<LoadedSkin> current;
    {
        std::scoped_lock guard(lock);
        folderPath = LinuxFolder(skinsFolder);
        // The same name in another folder (another device root) is another skin.
        if (!bReload && skin && !name.empty() && loadedName == name.c_str() &&
            loadedFolder == folderPath)
            return TRUE;
        current = skin;
    }

    // A reload reads the files as they are now, never what was read ahead.
    std::shared_ptr<LoadedSkin> fresh = TakePrepared(folderPath, name);
    ParseError error;
    bool ok = fresh && !bReload;
    if (!ok) {
        fresh = std::make_shared<LoadedSkin>();
        ok = ReadSkin(folderPath, name, *fresh, error, true);
    }
    if (!ok) {
        const std::wstring line = error.Describe();
        Trace().Output(TRACE_ERROR, L"LoadSkin(%s) failed: %s\n", name.c_str(), line.c_str());
        std::scoped_lock guard(lock);
        lastError = line.c_str();
        return FALSE;
    }

    if (bMerge && current) {
        for (const auto& [sectionName, section] : current->sections) {
            if (fresh->sections.count(sectionName))
                continue;
            fresh->sections.emplace(sectionName, section);
            for (const auto& [path, image] : current->images)
                if (path.parent_path() == section.folder)
                    fresh->images.emplace(path, image);
            for (const auto& path : current->undecodable)
                if (path.parent_path() == section.folder)
                    fresh->undecodable.insert(path);
        }
    }
    if (sections) {
        sections->RemoveAll();
        for (const auto& [sectionName, section] : fresh->sections)
            sections->AddTail(ToCString(sectionName));
    }
    {
        std::scoped_lock guard(lock);
        skin = fresh;
        loadedName = name.c_str();
        loadedFolder = folderPath;
        lastError.Empty();
    }
    NotifyComponents(current);
    return TRUE;
}

void CSkinRepository::NotifyComponents(const std::shared_ptr<LoadedSkin>& replaced) {
    // A component may remove itself (or another) while being told; each step walks a copy
    // and skips the ones gone since.
    auto each = [this](void (CSkinInterface::*step)()) {
        std::vector<CSkinInterface*> snapshot;
        {
            std::scoped_lock guard(lock);
            snapshot = components;
        }
        for (CSkinInterface* component : snapshot) {
            {
                std::scoped_lock guard(lock);
                if (std::find(components.begin(), components.end(), component) == components.end())
                    continue;
            }
            (component->*step)();
        }
    };
    each(&CSkinInterface::Unload);
    (void)replaced; // the old skin's bitmaps go when the last holder lets go, after Unload
    each(&CSkinInterface::Update);
    each(&CSkinInterface::OnUpdate);
}

void CSkinRepository::PrepareSkin(LPCTSTR folder, LPCTSTR file) {
    const std::wstring name = file ? file : L"";
    const fs::path folderPath = LinuxFolder(CString(folder ? folder : L""));
    auto skin = std::make_shared<LoadedSkin>();
    ParseError error;
    // A skin that does not read is left to LoadSkin, which reads it again and says why.
    if (folderPath.empty() || !ReadSkin(folderPath, name, *skin, error, false))
        skin.reset();
    std::scoped_lock guard(PreparedLock());
    Prepared() = {folderPath, name, std::move(skin)};
}

CString CSkinRepository::GetLoadedSkin() const {
    std::scoped_lock guard(lock);
    return loadedName;
}

CString CSkinRepository::GetLastLoadError() const {
    std::scoped_lock guard(lock);
    return lastError;
}

BOOL CSkinRepository::GetAvailableSkinsList(CStringList& list, LPCTSTR extension) const {
    const std::wstring suffix = extension && *extension ? extension : L".sdf";
    const fs::path folder = LinuxFolder(GetSkinsFolder());
    std::error_code ec;
    if (folder.empty() || !fs::is_directory(folder, ec))
        return FALSE;
    std::vector<std::wstring> names;
    for (const auto& entry : fs::directory_iterator(folder, ec)) {
        const std::wstring fileName = entry.path().filename().wstring();
        if (entry.is_directory(ec)) {
            for (const auto& inner : fs::directory_iterator(entry.path(), ec)) {
                if (inner.is_regular_file(ec) &&
                    EndsWithNoCase(inner.path().filename().wstring(), suffix)) {
                    names.push_back(fileName + L"?" + suffix);
                    break;
                }
            }
        } else if (EndsWithNoCase(fileName, suffix)) {
            names.push_back(fileName);
        }
    }
    std::sort(names.begin(), names.end(), NoCaseLess{});
    for (const auto& name : names)
        list.AddTail(ToCString(name));
    return TRUE;
}

BOOL CSkinRepository::GetSkinInformation(LPCTSTR file, SKININFORMATION& info) const {
    if (!file || !*file)
        return FALSE;
    const fs::path folder = LinuxFolder(GetSkinsFolder());
    SkinFileSet set;
    ParseError error;
    if (!ResolveSkinFiles(folder, file, set, error, true))
        return FALSE;
    for (const auto& [sectionName, path] : set.files) {
        std::wstring text;
        if (!ReadSkinFile(path, text))
            continue;
        SectionMap sections;
        SkinInfoData data;
        ParseSkinText(text, sectionName.empty() ? path.stem().wstring() : sectionName, set.folder,
                      sections, data, error);
        if (!data.present)
            continue;
        info.strName = ToCString(data.name);
        info.strVersion = ToCString(data.version);
        info.strDescription = ToCString(data.description);
        info.strAuthor = ToCString(data.author);
        info.strEMail = ToCString(data.email);
        info.strWebPage = ToCString(data.webPage);
        return TRUE;
    }
    return FALSE;
}

HBITMAP CSkinRepository::GetBitmap(LPCTSTR section, LPCTSTR name, BOOL bKeep) {
    if (!name || !*name)
        return nullptr;
    std::scoped_lock guard(lock);
    if (!skin)
        return nullptr;
    // The section's folder first, then every other folder of the skin.
    std::vector<fs::path> folders;
    if (section) {
        auto it = skin->sections.find(section);
        if (it != skin->sections.end())
            folders.push_back(it->second.folder);
    }
    for (const auto& [sectionName, data] : skin->sections)
        if (std::find(folders.begin(), folders.end(), data.folder) == folders.end())
            folders.push_back(data.folder);
    for (const auto& folder : folders) {
        const fs::path path = FindEntry(folder, name);
        if (path.empty())
            continue;
        if (skin->undecodable.count(path))
            continue;
        // An image no property names (a caller's own name) is taken on as well.
        auto image = skin->images.try_emplace(path).first;
        if (image->second.isNull()) {
            image->second = DecodeImage(path);
            if (image->second.isNull()) {
                Trace().Output(TRACE_ERROR, L"Skin image %s cannot be decoded\n",
                               path.wstring().c_str());
                skin->undecodable.insert(path);
                skin->images.erase(image);
                continue;
            }
        }
        if (!bKeep)
            return platform::gdi::CreateBitmapFromImage(image->second);
        auto kept = skin->keptBitmaps.find(path);
        if (kept == skin->keptBitmaps.end())
            kept =
                skin->keptBitmaps.emplace(path, platform::gdi::CreateBitmapFromImage(image->second))
                    .first;
        return kept->second;
    }
    return nullptr;
}

BOOL CSkinRepository::HasSection(LPCTSTR section) const {
    std::scoped_lock guard(lock);
    return skin && section && skin->sections.count(section);
}

BOOL CSkinRepository::HasObject(LPCTSTR section, UINT id) const {
    std::scoped_lock guard(lock);
    if (!skin || !section)
        return FALSE;
    auto it = skin->sections.find(section);
    return it != skin->sections.end() && it->second.objects.count(id);
}

BOOL CSkinRepository::GetPropertyText(LPCTSTR section, UINT id, LPCTSTR name,
                                      CString& value) const {
    std::scoped_lock guard(lock);
    if (!skin || !section || !name)
        return FALSE;
    auto it = skin->sections.find(section);
    if (it == skin->sections.end())
        return FALSE;
    auto object = it->second.objects.find(id);
    if (object == it->second.objects.end())
        return FALSE;
    auto property = object->second.properties.find(name);
    if (property == object->second.properties.end())
        return FALSE;
    value = property->second.c_str();
    return TRUE;
}

BOOL CSkinRepository::AddComponent(CSkinInterface* component) {
    if (!component)
        return FALSE;
    std::scoped_lock guard(lock);
    if (std::find(components.begin(), components.end(), component) != components.end())
        return FALSE;
    components.push_back(component);
    return TRUE;
}

BOOL CSkinRepository::RemoveComponent(CSkinInterface* component) {
    std::scoped_lock guard(lock);
    auto it = std::find(components.begin(), components.end(), component);
    if (it == components.end())
        return FALSE;
    components.erase(it);
    return TRUE;
}
