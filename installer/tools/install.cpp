// crateinstall: installs the setup package of an installer file into a device root with the
// installer's own steps, without the wizard. The run command uses it: on a root that already
// holds the product the files are updated and only missing registry values are written, so
// the user's settings stay.
//
//   crateinstall <installer file> [--device-root <folder>] [--keep-values] [--uninstall]

#include "installer/SetupPackage.h"

#include "platform/base/TextCodec.h"
#include "platform/rapi/RemoteApi.h"

#include <cstdio>
#include <cstring>
#include <string>

namespace {

// Maps the result codes of RunInstall to the closing text. A code without its own case, now or
// added later, reads as unsuccessful, so a new kind of success needs a case here and in the exit
// test at the end of main.
const char* ResultText(int result) {
    switch (result) {
    case installer::kResultSuccess:
        return "The installation was successful!";
    case installer::kResultNothingCopied:
        return "Installation was successfull. No files were installed.";
    case installer::kResultCannotStart:
        return "Installation was aborted. A file could not be overwritten, it might be "
               "write-protected or in use.";
    default:
        return "The installation was unsuccessful.";
    }
}

} // namespace

// Runs the steps in a fixed order: open the file, connect to the device root, read the start
// records, check the device, then uninstall or install. Each step that fails prints its reason to
// stderr and ends the run with 1; a missing file argument ends it with 2.
int main(int argc, char** argv) {
    std::string file;
    bool keepValues = false;
    bool uninstall = false;
    for (int i = 1; i < argc; ++i) {
        // The folder is consumed together with its option, so it can't be mistaken for the
        // installer file. The first argument that matches no option becomes the file, and later
        // ones are ignored.
        if (std::strcmp(argv[i], "--device-root") == 0 && i + 1 < argc)
            platform::SetRemoteDeviceRoot(argv[++i]);
        else if (std::strcmp(argv[i], "--keep-values") == 0)
            keepValues = true;
        else if (std::strcmp(argv[i], "--uninstall") == 0)
            uninstall = true;
        else if (file.empty())
            file = argv[i];
    }
    if (file.empty()) {
        std::fprintf(stderr, "usage: crateinstall <installer file> [--device-root <folder>] "
                             "[--keep-values] [--uninstall]\n");
        return 2;
    }
    installer::CSetupPackage package(file);
    // Open fills this in, and only the OpenFailed message prints it.
    int cause = 0;
    switch (package.Open(&cause)) {
    case installer::OpenResult::OpenFailed:
        std::fprintf(stderr, "Error: %d Error reading file.\n", cause);
        return 1;
    case installer::OpenResult::Corrupted:
        std::fprintf(stderr, "This setup file has been corrupted. Installation is aborted.\n");
        return 1;
    case installer::OpenResult::Sound:
        break;
    }
    // Kept until the closing line, which prints it beside the version.
    const std::string name = platform::ToUtf8(package.ReadName());
    if (!package.Connect()) {
        std::fprintf(stderr, "There is no PDA connected: %s does not exist.\n",
                     platform::RemoteDeviceRoot().c_str());
        return 1;
    }
    package.ReadStartRecords();
    if (package.Damaged()) {
        std::fprintf(stderr, "This setup file has been corrupted. Installation is aborted.\n");
        return 1;
    }
    if (!package.CheckDevice()) {
        std::fprintf(stderr, "This setup can not be installed on your device.\n");
        return 1;
    }
    // Uninstalling ends here, before CheckInstalled and RunInstall, so --keep-values has no effect
    // on it. Zero from Uninstall means success.
    if (uninstall) {
        const int result = package.Uninstall();
        std::printf("%s\n", result == 0 ? "Uninstallation Finished." : "Failure.");
        return result == 0 ? 0 : 1;
    }
    package.CheckInstalled();
    package.keepExistingValues = keepValues;
    // keepExistingValues is set before this call because the install runs inside it.
    const int result = package.RunInstall({});
    // A damaged package returns at once with its own message. The other start failures leave the
    // switch and go on to the result line, Disconnect and exit code 1.
    if (result == installer::kResultCannotStart) {
        switch (package.LastStartFailure()) {
        case installer::StartFailure::Damaged:
            std::fprintf(stderr, "This setup file has been corrupted. Installation is aborted.\n");
            return 1;
        case installer::StartFailure::NoBaseClient:
            std::fprintf(stderr, "This setup needs a base client to be installed. Installation "
                                 "will terminate.\n");
            break;
        default:
            break;
        }
    }
    std::printf("%s %s: %s\n", name.c_str(), platform::ToUtf8(package.ReadVersion()).c_str(),
                ResultText(result));
    package.Disconnect();
    // The conditional binds weaker than ||, so both comparisons together choose the exit code: an
    // install that copied no files also counts as success.
    return result == installer::kResultSuccess || result == installer::kResultNothingCopied ? 0 : 1;
}
