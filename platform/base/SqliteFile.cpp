#include "platform/base/SqliteFile.h"

#include <sqlite3.h>

#include <sys/stat.h>

#include <cstdio>
#include <ctime>
#include <locale.h>
#include <system_error>
#include <wctype.h>

namespace platform::detail {
namespace {

std::string TimeStamp() {
    const std::time_t now = std::time(nullptr);
    std::tm parts{};
    localtime_r(&now, &parts);
    char text[32];
    std::strftime(text, sizeof text, "%Y%m%d-%H%M%S", &parts);
    return text;
}

locale_t FoldLocale() {
    static const locale_t locale = newlocale(LC_CTYPE_MASK, "C.UTF-8", locale_t{});
    return locale;
}

} // namespace

bool IsSqliteDamage(int rc) {
    const int primary = rc & 0xFF;
    return primary == SQLITE_CORRUPT || primary == SQLITE_NOTADB;
}

std::optional<FileIdentity> IdentityOf(const std::filesystem::path& file) {
    struct stat info {};
    if (::stat(file.c_str(), &info) != 0)
        return std::nullopt;
    return FileIdentity{info.st_dev, info.st_ino};
}

void MoveDamagedFileAside(const std::filesystem::path& file,
                          const std::optional<FileIdentity>& identity, const char* label, int rc,
                          const std::string& reason) {
    std::error_code ignored;
    if (identity && IdentityOf(file) != identity)
        return;
    std::filesystem::path aside;
    for (int attempt = 0;; ++attempt) {
        std::string suffix = ".corrupt-";
        suffix += TimeStamp();
        if (attempt) {
            suffix += '-';
            suffix += std::to_string(attempt);
        }
        aside = file;
        aside += suffix;
        if (!std::filesystem::exists(aside, ignored))
            break;
    }
    std::fprintf(stderr, "%s: %s is damaged (%s, %s); moved aside to %s, starting a fresh one\n",
                 label, file.c_str(), sqlite3_errstr(rc), reason.c_str(), aside.c_str());
    std::filesystem::rename(file, aside, ignored);
    std::filesystem::path wal = file;
    wal += "-wal";
    std::filesystem::path walAside = aside;
    walAside += "-wal";
    std::filesystem::rename(wal, walAside, ignored);
    std::filesystem::path shm = file;
    shm += "-shm";
    std::filesystem::remove(shm, ignored);
}

std::wstring FoldCase(std::wstring_view text) {
    std::wstring upper(text);
    const locale_t locale = FoldLocale();
    for (wchar_t& c : upper) {
        if (c < 0x80)
            c = (c >= L'a' && c <= L'z') ? static_cast<wchar_t>(c - L'a' + L'A') : c;
        else if (locale)
            c = static_cast<wchar_t>(towupper_l(static_cast<wint_t>(c), locale));
    }
    return upper;
}

} // namespace platform::detail
