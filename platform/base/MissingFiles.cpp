/*
 * Converts a Linux path to its handheld form and appends it as one line to the file an environment
 * variable names, and reads such a file back. The writer keeps repeats, so the reader drops them.
 */
#include "platform/base/MissingFiles.h"

#include "platform/base/Path.h"
#include "platform/base/TextCodec.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <unistd.h>

namespace platform {

void NoteMissingFile(const std::filesystem::path& linuxPath) {
    const char* record = std::getenv(kMissingFilesVariable);
    // An empty variable counts as unset.
    if (!record || !*record)
        return;
    const std::wstring handheld = ToHandheldPath(linuxPath);
    // ToHandheldPath gives an empty text for a path outside the device root, which is not noted.
    if (handheld.empty())
        return;
    const std::string line = ToUtf8(handheld) + "\n";
    const int saved = errno; // callers report their own error afterwards
    // One write of one short line in append mode: lines of several programs never interleave.
    const int fd = open(record, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
    if (fd >= 0) {
        [[maybe_unused]] const ssize_t written = write(fd, line.data(), line.size());
        close(fd);
    }
    errno = saved;
}

std::vector<std::wstring> ReadMissingFiles(const std::filesystem::path& record) {
    std::vector<std::wstring> files;
    std::ifstream in(record);
    for (std::string line; std::getline(in, line);) {
        if (line.empty())
            continue;
        std::wstring file = FromUtf8(line);
        // The search keeps first-seen order: lines A, B, A give A, B.
        if (std::find(files.begin(), files.end(), file) == files.end())
            files.push_back(std::move(file));
    }
    return files;
}

} // namespace platform
