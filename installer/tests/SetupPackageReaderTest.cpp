// The installer file's tail and the package's records, read back from small built packages,
// including damaged ones.

#include "installer/SetupPackage.h"

#include "installer/tests/PackageFixture.h"

#include <gtest/gtest.h>

namespace {

using namespace installer;
using namespace installer::testing;

// Builds small packages in memory, writes each to a temporary file behind some fake program bytes
// and reads it back through CSetupPackage. Two kinds of failure are kept apart: Open judges the
// file as a whole by its tail and the package's start, while the Read methods walk the records and
// set Damaged when one does not fit. Several tests therefore give a broken package a matching
// checksum, so that only the reading of its records can notice. Missing records are checked to
// give defaults or empty results without counting as damage.
TEST(SetupPackageReader, TheTailDecidesBetweenASoundAndACorruptedPackage) {
    PackageWriter writer = BasicPackage();
    const Bytes sound = AppendPackage(FakeProgram(), writer.Build());
    struct Case {
        const char* what;
        Bytes file;
        OpenResult expected;
    };
    Bytes wrongSum = sound;
    // The file ends with the checksum byte and then a four-byte offset, so `size() - 5` is the
    // checksum.
    wrongSum[wrongSum.size() - 5] ^= 0x01;
    Bytes changedByte = sound;
    // Byte 3 belongs to the fake program, not to the package: the checksum has to cover the bytes
    // in front of the package too.
    changedByte[3] ^= 0x40;
    Bytes offsetPastEnd = sound;
    // This is the offset's highest byte, as the low byte comes first: 0x7F there makes the offset
    // at least 0x7F000000, about 2 GB into a file of a few hundred bytes.
    offsetPastEnd[offsetPastEnd.size() - 1] = 0x7F;
    Bytes noMagic = AppendPackage(FakeProgram(), Data("XQ\x05"));
    const Case cases[] = {
        {"sound", sound, OpenResult::Sound},
        {"checksum byte changed", wrongSum, OpenResult::Corrupted},
        {"a program byte changed", changedByte, OpenResult::Corrupted},
        {"offset past the end", offsetPastEnd, OpenResult::Corrupted},
        {"shorter than the tail", Bytes{1, 2, 3}, OpenResult::Corrupted},
        {"no magic", noMagic, OpenResult::Corrupted},
    };
    for (const Case& c : cases) {
        InstallerFile file;
        file.WriteRaw(c.file);
        CSetupPackage package(file.Path());
        EXPECT_EQ(package.Open(), c.expected) << c.what;
    }
    CSetupPackage missing("/nonexistent/Cratewise");
    int cause = 0;
    EXPECT_EQ(missing.Open(&cause), OpenResult::OpenFailed);
    EXPECT_EQ(cause, 2) << "File not found.";
}

TEST(SetupPackageReader, RecordsAreFoundInAnyOrderAndMissingOnesKeepTheDefaults) {
    // A bare writer, because BasicPackage would already write ?UNINS and ?NOUSE, whose defaults
    // are checked below.
    PackageWriter writer;
    writer.Record("?SPLSH", {}); // length 0 is skipped like any other record
    writer.Text("?VERSN", "2.5", true);
    writer.Text("?BCLNT", "", true); // only a zero byte: an empty text
    writer.Dword("?INCOL", 0x00102030);
    writer.Text("?ANAME", "Named", true);
    InstallerFile file;
    file.Write(writer);
    CSetupPackage package(file.Path());
    ASSERT_EQ(package.Open(), OpenResult::Sound);
    EXPECT_EQ(package.ReadName(), L"Named");
    EXPECT_EQ(package.ReadVersion(), L"2.5");
    EXPECT_EQ(package.ReadFormatVersion(), 5);
    package.ReadFlags();
    package.ReadBaseClientTexts();
    EXPECT_EQ(package.BackgroundColour(), 0x00102030u);
    EXPECT_TRUE(package.RegisterUninstall()) << "?UNINS missing: the default 1";
    EXPECT_EQ(package.OverwriteQuestionMode(), 1) << "?NOUSE missing: the default";
    EXPECT_TRUE(package.BaseClientName().empty());
    EXPECT_FALSE(package.BaseClientRequired());
    EXPECT_FALSE(package.ReadBitmap("?SPLSH")) << "a splash of length 0 is none";
    EXPECT_TRUE(package.ReadAgreement().empty());
    EXPECT_TRUE(package.ReadRegistryEntries().empty());
    EXPECT_TRUE(package.ReadPayload().empty());
    // An empty result alone does not tell a missing record from a broken one; a caller has to ask
    // Damaged as well.
    EXPECT_FALSE(package.Damaged()) << "a missing record is no damage";
}

TEST(SetupPackageReader, ARecordThatRunsPastThePackageMarksItDamaged) {
    PackageWriter writer = BasicPackage();
    Bytes package = writer.Build();
    // The ?VERSN record's length claims far more than the package holds.
    const std::string tag = "?VERSN";
    const auto at = std::search(package.begin(), package.end(), tag.begin(), tag.end());
    ASSERT_NE(at, package.end());
    // A record is its six-character tag, a four-byte length with the low byte first, then the
    // data. The text "1.0" with its closing zero has length 4; setting the length's fourth byte to
    // 0x10 turns that into 0x10000004.
    const auto length = static_cast<std::size_t>(at - package.begin()) + 6;
    package[length + 3] = 0x10;
    InstallerFile file;
    // The tail is added after the change, so its checksum is taken over the altered bytes and Open
    // finds nothing wrong.
    file.WriteRaw(AppendPackage(FakeProgram(), package));
    CSetupPackage reader(file.Path());
    ASSERT_EQ(reader.Open(), OpenResult::Sound) << "the checksum still holds";
    EXPECT_TRUE(reader.ReadVersion().empty());
    EXPECT_TRUE(reader.ReadPayload().empty());
    EXPECT_TRUE(reader.Damaged());
}

TEST(SetupPackageReader, DeviceListsVariablesAndEntriesAreReadToTheEndOfTheirData) {
    PackageWriter writer = BasicPackage();
    writer.DeviceList("?DEVIC", {});
    writer.DeviceList("?DEVOS", {"PocketPC", "Palm-size PC"});
    std::vector<PackageVariable> variables;
    // Odd numbers get the value "x" and even ones an empty value, and only V7 is marked for the
    // handheld. V49 reads correctly only if each variable before it, empty values included, was
    // stepped over by its exact length; V7 and V8 together show that the mark does not slip to a
    // neighbour.
    for (int i = 0; i < 50; ++i)
        variables.push_back(
            {"V" + std::to_string(i), i % 2 ? "x" : "", static_cast<std::uint8_t>(i == 7)});
    writer.Variables(variables);
    writer.Entries({{"@", "HKEY_CURRENT_USER\\Key", 1, Data("default")},
                    {"Number", "", 4, Data("00002580")},
                    {"Raw", "Other", 3, Bytes{1, 2, 3}}});
    InstallerFile file;
    file.Write(writer);
    // Open is not called here: the Read methods have to work without it.
    CSetupPackage package(file.Path());
    const DeviceLists lists = package.ReadDeviceLists();
    EXPECT_TRUE(lists.oemNames.empty());
    ASSERT_EQ(lists.deviceTypes.size(), 2u);
    EXPECT_EQ(lists.deviceTypes[0], L"PocketPC") << "the terminating zero is not text";
    const auto read = package.ReadVariables();
    ASSERT_EQ(read.size(), 50u);
    EXPECT_EQ(read[49].name, L"V49");
    EXPECT_EQ(read[49].value, L"x");
    EXPECT_TRUE(read[7].onHandheld);
    EXPECT_FALSE(read[8].onHandheld);
    const auto entries = package.ReadRegistryEntries();
    ASSERT_EQ(entries.size(), 3u);
    EXPECT_EQ(entries[0].valueName, L"@");
    // The reader hands the empty key on as it stands. Whoever uses the entries has to remember the
    // last key that was given.
    EXPECT_EQ(entries[1].keyPath, L"") << "the previous entry's key";
    EXPECT_EQ(entries[1].type, 4u);
    EXPECT_EQ(entries[2].data, (Bytes{1, 2, 3}));
    EXPECT_FALSE(package.Damaged());
}

TEST(SetupPackageReader, PayloadItemsCarryTheFieldsOfTheirKind) {
    PackageWriter writer = BasicPackage();
    PackageItem copy{"a.txt", "\\Folder", 0, kKindCopy, 1, "", 0, Data("hello")};
    // After name and folder come processor, kind, flags, arguments, wait and data, so the
    // cabinet's 2, 3 and 4 are its processor, flags and wait. Flags of 3 are expected to give
    // overwrite mode 1.
    PackageItem cabinet{"setup.cab", "\\Temp", 2, kKindCabinet, 3, "", 4, Data("cab")};
    PackageItem shortcut{
        "\\Windows\\StartUp\\Go", "\\Windows\\go.exe", 0, kKindShortcut, 7, "-fast", 0, {}};
    PackageItem run{"", "\\Windows\\go.exe", 0, kKindRun, 7, "-now", 9, {}};
    PackageItem remove{"old.dll", "\\Folder", 0, kKindDelete, 7, "", 0, {}};
    // A copied file may have no data at all: it still counts as an item and must not mark the
    // package damaged.
    PackageItem empty{"empty.txt", "\\Folder", 1, kKindCopy, 1, "", 0, {}};
    writer.Items({copy, cabinet, shortcut, run, remove, empty});
    InstallerFile file;
    file.Write(writer);
    CSetupPackage package(file.Path());
    const auto items = package.ReadPayload();
    ASSERT_EQ(items.size(), 6u);
    EXPECT_EQ(items[0].name, L"a.txt");
    EXPECT_EQ(items[0].dataSize, 5u);
    EXPECT_EQ(items[1].wait, 4);
    EXPECT_EQ(items[1].OverwriteMode(), 1);
    EXPECT_EQ(items[1].processor, 2u);
    EXPECT_EQ(items[2].arguments, L"-fast");
    // The display name is the last part of the shortcut's path, so \Windows\StartUp\Go shows as
    // "Go".
    EXPECT_EQ(items[2].displayName, L"Go");
    EXPECT_EQ(items[3].arguments, L"-now");
    EXPECT_EQ(items[3].wait, 9);
    EXPECT_EQ(items[4].kind, kKindDelete);
    EXPECT_EQ(items[5].dataSize, 0u);
    EXPECT_FALSE(package.Damaged());

    // The last item's data cut short: the payload is damaged.
    PackageWriter cut = BasicPackage();
    PackageItem big{"big.bin", "\\F", 0, kKindCopy, 1, "", 0, Bytes(100, 7)};
    cut.Items({big});
    Bytes truncated = cut.Build();
    truncated.resize(truncated.size() - 10);
    InstallerFile damaged;
    damaged.WriteRaw(AppendPackage(FakeProgram(), truncated));
    CSetupPackage reader(damaged.Path());
    // The item promises 100 bytes and only 90 are left, so it is not handed out in part: the list
    // is empty and Damaged is set.
    EXPECT_TRUE(reader.ReadPayload().empty());
    EXPECT_TRUE(reader.Damaged());
}

// Builds a 4 by 2 bitmap: 14 bytes of file header, 40 of info header, then `tableAndPixels` zero
// bytes for the colour table and the pixels together.
Bytes BitmapFile(std::uint16_t bitCount, std::uint32_t compression, std::uint32_t used,
                 std::size_t tableAndPixels) {
    Bytes file{'B', 'M'};
    PutU32(file, static_cast<std::uint32_t>(54 + tableAndPixels));
    PutU32(file, 0);
    // The pixel offset says 54 even when a colour table follows, so the reader can reach the
    // expected pixel sizes only by working out the table's length itself.
    PutU32(file, 54);
    PutU32(file, 40);
    PutU32(file, 4);
    PutU32(file, 2);
    file.push_back(1);
    file.push_back(0);
    file.push_back(static_cast<std::uint8_t>(bitCount));
    file.push_back(0);
    PutU32(file, compression);
    PutU32(file, 0);
    PutU32(file, 0);
    PutU32(file, 0);
    PutU32(file, used);
    PutU32(file, 0);
    file.resize(file.size() + tableAndPixels, 0);
    return file;
}

// Table entries and bit-field masks take four bytes each, and the pixels are what remains after
// them: 1032 - 256 * 4 = 8 for 8 bits, 16 - 3 * 4 = 4 for 4 bits with 3 used.
TEST(SetupPackageReader, ABitmapsColourTableFollowsItsBitCount) {
    struct Case {
        const char* what;
        Bytes file;
        std::uint32_t entries;
        std::uint32_t pixelBytes;
    };
    const Case cases[] = {
        {"8 bits, no count: 256 entries", BitmapFile(8, 0, 0, 1024 + 8), 256, 8},
        {"4 bits with 3 used", BitmapFile(4, 0, 3, 12 + 4), 3, 4},
        {"24 bits: none", BitmapFile(24, 0, 0, 24), 0, 24},
        {"16 bits with bit fields: three masks", BitmapFile(16, 3, 0, 12 + 16), 3, 16},
    };
    for (const Case& c : cases) {
        PackageWriter writer = BasicPackage();
        writer.Record("?ALOGO", c.file);
        InstallerFile file;
        file.Write(writer);
        CSetupPackage package(file.Path());
        const auto bitmap = package.ReadBitmap("?ALOGO");
        ASSERT_TRUE(bitmap) << c.what;
        EXPECT_EQ(bitmap->colourEntries, c.entries) << c.what;
        EXPECT_EQ(bitmap->pixelBytes, c.pixelBytes) << c.what;
    }
    // A colour table longer than the record is no bitmap.
    PackageWriter writer = BasicPackage();
    // Without a count, 8 bits ask for 256 * 4 = 1024 bytes of table, and only 100 follow the
    // headers.
    writer.Record("?ALOGO", BitmapFile(8, 0, 0, 100));
    InstallerFile file;
    file.Write(writer);
    CSetupPackage package(file.Path());
    EXPECT_FALSE(package.ReadBitmap("?ALOGO"));
}

} // namespace
