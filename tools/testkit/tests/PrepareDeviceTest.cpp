// `make run` prepares its device root with tools/prepare-device.sh: an unchanged package is not
// installed again, a changed one is, and so is one whose program was taken out of the root.

#include "installer/tests/PackageFixture.h"

#include "installer/SetupPackage.h"
#include "platform/testing/TempDeviceRoot.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

namespace {

namespace fs = std::filesystem;
using namespace installer;
using namespace installer::testing;

const fs::path kBin = KV_TESTKIT_BIN_DIR;
const char* const kPrepareDevice = KV_TESTKIT_SOURCE_DIR "/tools/prepare-device.sh";
const char* const kProgram = "Program Files/Quorvane/Kestrune GSM/kvgsm.exe";

std::string ReadAll(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

void WriteAll(const fs::path& file, const std::string& text) {
    std::ofstream(file, std::ios::binary | std::ios::trunc) << text;
}

// A build folder as the run command sees it: the build's own tools and a small package in
// place of the suite's, whose program file says which release it is.
class StampedDevice : public ::testing::Test {
protected:
    StampedDevice()
        : build(root.path().parent_path() / (root.path().filename().string() + "-build")) {
        fs::create_directories(build / "bin");
        for (const char* tool : {"crateinstall", "kvlayout", "kvcontacts", "kvrapilink"})
            fs::create_symlink(kBin / tool, build / "bin" / tool);
    }
    ~StampedDevice() override {
        std::error_code error;
        fs::remove_all(build, error);
    }

    void MakePackage(const std::string& release) {
        PackageWriter writer = BasicPackage("Kestrune GSM", release);
        writer.Items({{"kvgsm.exe", "\\Program Files\\Quorvane\\Kestrune GSM", 0, kKindCopy, 1, "",
                       0, Data("release " + release)}});
        InstallerFile file;
        file.Write(writer);
        fs::copy_file(file.Path(), build / "bin" / "Cratewise",
                      fs::copy_options::overwrite_existing);
        fs::permissions(build / "bin" / "Cratewise", fs::perms::owner_exec, fs::perm_options::add);
    }

    // What the script said it did: "installed" or "unchanged" (or its failure).
    std::string Prepare() {
        const std::string command =
            std::string(kPrepareDevice) + " install '" + build.string() + "' 2>&1";
        FILE* output = popen(command.c_str(), "r");
        if (!output)
            return "not started";
        std::string said;
        char buffer[256];
        while (fgets(buffer, sizeof buffer, output))
            said += buffer;
        const int status = pclose(output);
        if (status != 0)
            return "failed: " + said;
        return said.substr(0, said.find('\n'));
    }

    fs::path Program() const { return root.path() / kProgram; }

    platform::testing::TempDeviceRoot root;
    fs::path build;
};

} // namespace

TEST_F(StampedDevice, InstallsOnlyAPackageTheRootDoesNotHold) {
    MakePackage("1.0");
    ASSERT_EQ(Prepare(), "installed");
    ASSERT_EQ(ReadAll(Program()), "release 1.0");

    // The same package again: the root is left as it is (an install would put the file back).
    WriteAll(Program(), "left alone");
    EXPECT_EQ(Prepare(), "unchanged");
    EXPECT_EQ(ReadAll(Program()), "left alone");

    // A changed package is installed.
    MakePackage("2.0");
    EXPECT_EQ(Prepare(), "installed");
    EXPECT_EQ(ReadAll(Program()), "release 2.0");
    EXPECT_EQ(Prepare(), "unchanged");

    // The program taken out of the root: the package goes in again, though unchanged.
    fs::remove(Program());
    EXPECT_EQ(Prepare(), "installed");
    EXPECT_EQ(ReadAll(Program()), "release 2.0");
}
