// Loading skins: the '?' rule, the skin list and information, bad files that leave the current
// skin in place, images, and the order in which components hear of a new skin.

#include "SkinTestSupport.h"

#include "platform/gdi/Surface.h"

#include <thread>

using namespace wkftest;

namespace {

// Nothing here names a section, so the objects belong to the one named after the file, Phone.
// Object 110 has no Position: a lookup below needs an object that exists without the property.
const char* const phoneText = "[Skin]\nName = Green\nVersion = 3\nAuthor = Us\n"
                              "[Object 100]\nPosition = 0, 0, 240, 75\nFilename = bg.png\n"
                              "[Object 110]\nFilename = key.png\nVisible = 0\n";

class SkinRepositoryTest : public SkinTest {
protected:
    // Leaves the green skin on the disk but not loaded, so each test decides when the first load
    // happens. Both images have to be there, because LoadSkin refuses a skin that names an image
    // it can't find.
    void SetUp() override {
        WriteText(Skins() / "green" / "Phone.sdf", phoneText);
        WriteText(Skins() / "green" / "Keypad.sdf", "[Object 1]\nToolButton = key.png\n");
        WriteImage(Skins() / "green" / "bg.png", 240, 75, QColor(0, 200, 0));
        WriteImage(Skins() / "green" / "key.png", 20, 10, QColor(0, 0, 200));
        ASSERT_TRUE(repository.SetSkinsFolder(L"\\skins"));
    }
};

TEST_F(SkinRepositoryTest, TheQuestionMarkStandsForEachSectionOfTheSkinFolder) {
    CStringList sections;
    // The '?' is filled with the base name of each .sdf file in the folder, and those names become
    // the sections, listed in order: Keypad before Phone.
    ASSERT_TRUE(repository.LoadSkin(L"Green?.sdf", &sections)) << "folder names ignore case";
    ASSERT_EQ(sections.GetCount(), 2);
    EXPECT_EQ(sections.GetHead(), CString(L"Keypad"));
    EXPECT_EQ(sections.GetTail(), CString(L"Phone"));
    CString value;
    EXPECT_TRUE(repository.GetPropertyText(L"Phone", 100, L"Position", value));
    EXPECT_EQ(value, CString(L"0, 0, 240, 75"));
    EXPECT_TRUE(repository.GetPropertyText(L"keypad", 1, L"ToolButton", value));
    // Three ways to miss: an object without the property, a section without the object, a skin
    // without the section. Each gives FALSE.
    EXPECT_FALSE(repository.GetPropertyText(L"Phone", 110, L"Position", value));
    EXPECT_FALSE(repository.GetPropertyText(L"Phone", 999, L"Visible", value));
    EXPECT_FALSE(repository.GetPropertyText(L"Box", 1, L"ToolButton", value));
    EXPECT_EQ(repository.GetLoadedSkin(), CString(L"Green?.sdf"));
}

TEST_F(SkinRepositoryTest, AOneFileSkinHoldsItsSections) {
    WriteText(Skins() / "kvgsm.dat",
              "[Object 5]\nText = host\n[Section Phone]\n[Object 6]\nText = phone\n");
    // Without a '?' the name is that of a single file, which can hold more than one section; what
    // stands before its first [Section] header goes under the file's base name, kvgsm.
    ASSERT_TRUE(repository.LoadSkin(L"kvgsm.dat"));
    CString value;
    EXPECT_TRUE(repository.GetPropertyText(L"kvgsm", 5, L"Text", value));
    EXPECT_TRUE(repository.GetPropertyText(L"Phone", 6, L"Text", value));
    EXPECT_EQ(value, CString(L"phone"));
}

TEST_F(SkinRepositoryTest, TheSkinListNamesEachSkinFolderAndSkinFileInOrder) {
    WriteText(Skins() / "Blue" / "Phone.sdf", "");
    WriteText(Skins() / "empty" / "notes.txt", "");
    WriteText(Skins() / "alpha.sdf", "");
    WriteText(Skins() / "readme.txt", "");
    CStringList list;
    ASSERT_TRUE(repository.GetAvailableSkinsList(list, L".sdf"));
    std::vector<CString> names;
    for (POSITION pos = list.GetHeadPosition(); pos;)
        names.push_back(list.GetNext(pos));
    // The order ignores case, for "Blue" would come before "alpha" by character code. A folder is
    // listed with "?", ready to be passed to LoadSkin, and only if it holds a file of the asked
    // extension, so "empty" is left out; a file with no text in it counts.
    const std::vector<CString> expected = {L"alpha.sdf", L"Blue?.sdf", L"green?.sdf"};
    EXPECT_EQ(names, expected);

    CSkinRepository elsewhere;
    CStringList none;
    EXPECT_FALSE(elsewhere.GetAvailableSkinsList(none, L".sdf")) << "no skins folder yet";
    EXPECT_FALSE(elsewhere.SetSkinsFolder(L"\\nowhere"));
    EXPECT_FALSE(elsewhere.SetSkinsFolder(nullptr));
}

TEST_F(SkinRepositoryTest, InformationComesFromTheSkinsOwnFiles) {
    SKININFORMATION info;
    // No skin has been loaded yet: the information is read from the named skin's files without
    // making it the current one.
    ASSERT_TRUE(repository.GetSkinInformation(L"green?.sdf", info));
    EXPECT_EQ(info.strName, CString(L"Green"));
    EXPECT_EQ(info.strVersion, CString(L"3"));
    EXPECT_EQ(info.strAuthor, CString(L"Us"));
    EXPECT_TRUE(info.strEMail.IsEmpty());
    WriteText(Skins() / "plain" / "Phone.sdf", "[Object 1]\nText = x\n");
    EXPECT_FALSE(repository.GetSkinInformation(L"plain?.sdf", info));
    EXPECT_FALSE(repository.GetSkinInformation(L"missing?.sdf", info));
    EXPECT_FALSE(repository.GetSkinInformation(L"", info));
    EXPECT_FALSE(repository.GetSkinInformation(nullptr, info));
}

TEST_F(SkinRepositoryTest, ABadSkinIsRefusedWithItsFileAndLineAndTheCurrentSkinStays) {
    ASSERT_TRUE(repository.LoadSkin(L"green?.sdf"));
    WriteText(Skins() / "broken" / "Phone.sdf", "[Object 1]\nPosition = 1, 2\n");
    WriteText(Skins() / "noimage" / "Phone.sdf", "[Object 1]\n\nFilename = gone.png\n");
    WriteText(Skins() / "truncated" / "Phone.sdf", "[Object 4]\nFilename = half.png\n");
    {
        // The first bytes of a real PNG, cut short.
        QImage image(20, 20, QImage::Format_RGB32);
        image.fill(Qt::red);
        image.save(QString::fromStdString((Skins() / "truncated" / "full.png").string()), "PNG");
        std::ifstream in(Skins() / "truncated" / "full.png", std::ios::binary);
        std::string bytes((std::istreambuf_iterator<char>(in)), {});
        WriteText(Skins() / "truncated" / "half.png", bytes.substr(0, bytes.size() / 2));
    }
    WriteText(Skins() / "shortbmp" / "Phone.sdf", "[Object 4]\nFilename = half.bmp\n");
    {
        QImage image(20, 20, QImage::Format_RGB32);
        image.fill(Qt::red);
        image.save(QString::fromStdString((Skins() / "shortbmp" / "full.bmp").string()), "BMP");
        std::ifstream in(Skins() / "shortbmp" / "full.bmp", std::ios::binary);
        std::string bytes((std::istreambuf_iterator<char>(in)), {});
        // The pixels come last in a BMP, so the file keeps whole headers and lacks only the end of
        // its picture.
        WriteText(Skins() / "shortbmp" / "half.bmp", bytes.substr(0, bytes.size() - 40));
    }
    WriteText(Skins() / "hollow" / "readme.txt", "");
    struct Case {
        const wchar_t* name;
        const wchar_t* blame;
    };
    const Case cases[] = {
        {L"broken?.sdf", L"Phone.sdf:2"},
        {L"noimage?.sdf", L"Phone.sdf:1: object 1, \"Filename\": image \"gone.png\" not found"},
        {L"truncated?.sdf", L"cannot be decoded"},
        {L"shortbmp?.sdf", L"cannot be decoded"},
        {L"hollow?.sdf", L"holds no .sdf file"},
        {L"nothere?.sdf", L"not found"},
        {L"nothere.sdf", L"not found"},
        {L"a?b?.sdf", L"one '?'"},
        {L"", L"no skin name"},
    };
    for (const auto& c : cases) {
        EXPECT_FALSE(repository.LoadSkin(c.name, nullptr, TRUE)) << c.name;
        EXPECT_NE(repository.GetLastLoadError().Find(c.blame), -1)
            << c.name << ": " << repository.GetLastLoadError().GetString();
        CString value;
        EXPECT_TRUE(repository.GetPropertyText(L"Phone", 100, L"Filename", value))
            << "the green skin is still in use after " << c.name;
        EXPECT_NE(repository.GetBitmap(L"Phone", L"bg.png"), nullptr);
    }
    EXPECT_FALSE(repository.LoadSkin(nullptr));
    EXPECT_EQ(repository.GetLoadedSkin(), CString(L"green?.sdf"));
}

// A skin read ahead on another thread is taken by the next load of its name from its folder,
// once; the files are not read again then.
TEST_F(SkinRepositoryTest, ASkinReadAheadIsTakenOnceByTheNextLoadOfItsNameFromItsFolder) {
    // The thread is joined before the files change, so the skin read ahead is surely the old one.
    // The files are then altered so that the source of the next load can be seen: two sections and
    // "0, 0, 240, 75" from the read-ahead, one section and "1, 1, 1, 1" from the disk.
    std::thread([] { CSkinRepository::PrepareSkin(L"\\skins", L"green?.sdf"); }).join();
    const std::string phone = "[Object 100]\nPosition = 1, 1, 1, 1\n";
    fs::remove(Skins() / "green" / "Keypad.sdf");
    WriteText(Skins() / "green" / "Phone.sdf", phone);
    CStringList sections;
    ASSERT_TRUE(repository.LoadSkin(L"green?.sdf", &sections));
    EXPECT_EQ(sections.GetCount(), 2) << "the sections as they were read ahead";
    CString value;
    EXPECT_TRUE(repository.GetPropertyText(L"Phone", 100, L"Position", value));
    EXPECT_EQ(value, CString(L"0, 0, 240, 75"));
    EXPECT_NE(repository.GetBitmap(L"Phone", L"bg.png"), nullptr);

    ASSERT_TRUE(repository.LoadSkin(L"green?.sdf", nullptr, TRUE)) << "a reload reads the files";
    EXPECT_TRUE(repository.GetPropertyText(L"Phone", 100, L"Position", value));
    EXPECT_EQ(value, CString(L"1, 1, 1, 1"));
    EXPECT_FALSE(repository.HasSection(L"Keypad"));
}

// What was read ahead goes with the next load of anything; a reload, another name or another
// folder reads the files as they are; a skin that does not read is left to LoadSkin to refuse.
TEST_F(SkinRepositoryTest, AReadAheadSkinIsNeverTakenForAnotherLoad) {
    auto changePhone = [this](const char* position) {
        WriteText(Skins() / "green" / "Phone.sdf",
                  std::string("[Object 100]\nPosition = ") + position + "\n");
    };
    CString value;
    CSkinRepository::PrepareSkin(L"\\skins", L"green?.sdf");
    changePhone("1, 1, 1, 1");
    ASSERT_TRUE(repository.LoadSkin(L"green?.sdf", nullptr, TRUE));
    EXPECT_TRUE(repository.GetPropertyText(L"Phone", 100, L"Position", value));
    EXPECT_EQ(value, CString(L"1, 1, 1, 1")) << "a reload";

    CSkinRepository::PrepareSkin(L"\\skins", L"green?.sdf");
    WriteText(Skins() / "blue" / "Phone.sdf", "[Object 7]\nText = blue\n");
    // The load of blue uses up the read-ahead although the names differ, so the green load that
    // follows has to find "2, 2, 2, 2" on the disk.
    ASSERT_TRUE(repository.LoadSkin(L"blue?.sdf"));
    changePhone("2, 2, 2, 2");
    ASSERT_TRUE(repository.LoadSkin(L"green?.sdf"));
    EXPECT_TRUE(repository.GetPropertyText(L"Phone", 100, L"Position", value));
    EXPECT_EQ(value, CString(L"2, 2, 2, 2")) << "another skin was loaded in between";

    CSkinRepository::PrepareSkin(L"\\skins", L"green?.sdf");
    // While this object lives, "\skins" leads to its own folder. Path and skin name are the same
    // as for the read-ahead, so they alone can't decide whether that may be used.
    platform::testing::TempDeviceRoot other;
    WriteText(other.path() / "skins" / "green" / "Phone.sdf",
              "[Object 100]\nPosition = 9, 9, 9, 9\n");
    ASSERT_TRUE(repository.SetSkinsFolder(L"\\skins"));
    ASSERT_TRUE(repository.LoadSkin(L"green?.sdf"));
    EXPECT_TRUE(repository.GetPropertyText(L"Phone", 100, L"Position", value));
    EXPECT_EQ(value, CString(L"9, 9, 9, 9")) << "the same name in another device root";

    WriteText(other.path() / "skins" / "broken" / "Phone.sdf", "[Object 1]\nFilename = gone.png\n");
    CSkinRepository::PrepareSkin(L"\\skins", L"broken?.sdf");
    EXPECT_FALSE(repository.LoadSkin(L"broken?.sdf"));
    EXPECT_NE(repository.GetLastLoadError().Find(L"\"gone.png\" not found"), -1)
        << repository.GetLastLoadError().GetString();
    EXPECT_EQ(repository.GetLoadedSkin(), CString(L"green?.sdf"));
}

TEST_F(SkinRepositoryTest, BitmapsAreKeptOrCopiedAndFoundByFileName) {
    ASSERT_TRUE(repository.LoadSkin(L"green?.sdf"));
    HBITMAP kept = repository.GetBitmap(L"Phone", L"BG.png");
    ASSERT_NE(kept, nullptr);
    EXPECT_EQ(repository.GetBitmap(L"Phone", L"bg.png", TRUE), kept) << "one kept bitmap";
    // The top byte of the pixel is filled in because qRgb gives an opaque colour, while the
    // bitmap's own alpha need not be set.
    EXPECT_EQ(platform::gdi::BitmapImage(kept)->pixel(3, 3) | 0xFF000000u, qRgb(0, 200, 0));
    // FALSE asks for a copy, a new bitmap that the caller has to delete. The kept one is handed
    // out again to later callers and must not be deleted.
    HBITMAP copy = repository.GetBitmap(L"Phone", L"bg.png", FALSE);
    ASSERT_NE(copy, nullptr);
    EXPECT_NE(copy, kept);
    EXPECT_TRUE(DeleteObject(copy)) << "a copy belongs to the caller";
    EXPECT_NE(repository.GetBitmap(L"NoSuchSection", L"key.png"), nullptr)
        << "other folders of the skin are searched";
    EXPECT_EQ(repository.GetBitmap(L"Phone", L"nothing.png"), nullptr);
    EXPECT_EQ(repository.GetBitmap(L"Phone", nullptr), nullptr);
    EXPECT_EQ(repository.GetBitmap(nullptr, L""), nullptr);
}

TEST_F(SkinRepositoryTest, ImagesAreDecodedWhenFirstAskedForAndOneDamagedInsideIsMissing) {
    // A whole PNG whose pixel data is spoilt: its chunks run to the end, so only decoding it
    // finds the damage.
    WriteText(Skins() / "spoilt" / "Phone.sdf",
              "[Object 1]\nFilename = bad.png\n[Object 2]\nFilename = good.bmp\n");
    WriteImage(Skins() / "spoilt" / "bad.png", 30, 30, QColor(0, 0, 200));
    {
        std::fstream file(Skins() / "spoilt" / "bad.png",
                          std::ios::binary | std::ios::in | std::ios::out);
        std::string bytes((std::istreambuf_iterator<char>(file)), {});
        // A PNG chunk is its length, its four-letter type, the data and a checksum. Inverting the
        // 8 bytes after "IDAT" spoils the compressed data and leaves the lengths alone, so a walk
        // from chunk to chunk still reaches the end.
        const size_t data = bytes.find("IDAT");
        ASSERT_NE(data, std::string::npos);
        for (size_t i = data + 4; i < data + 12; ++i)
            bytes[i] = static_cast<char>(~bytes[i]);
        // A file stream needs a seek between reading and writing; this one also puts the write at
        // the start, so the bytes go over the old ones in place.
        file.seekp(0);
        file.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    }
    // A PNG under a ".bmp" name still decodes, by its content.
    WriteImage(Skins() / "spoilt" / "good.bmp", 10, 10, QColor(0, 200, 0));

    // Unlike the truncated PNG in the test above, which LoadSkin refuses, this one loads: the
    // damage shows only when the bitmap is asked for, and then as a null.
    ASSERT_TRUE(repository.LoadSkin(L"spoilt?.sdf")) << repository.GetLastLoadError().GetString();
    EXPECT_EQ(repository.GetBitmap(L"Phone", L"bad.png"), nullptr);
    EXPECT_EQ(repository.GetBitmap(L"Phone", L"bad.png", FALSE), nullptr) << "asked again";
    HBITMAP good = repository.GetBitmap(L"Phone", L"good.bmp");
    ASSERT_NE(good, nullptr);
    EXPECT_EQ(platform::gdi::BitmapImage(good)->pixel(3, 3) | 0xFF000000u, qRgb(0, 200, 0));

    // Merged into another skin, the sections kept keep their images, decoded or not.
    WriteText(Skins() / "other" / "Keypad.sdf", "[Object 1]\nText = other\n");
    // The fourth argument merges: the other skin has no Phone section, so the one from spoilt
    // stays, with one image decoded by now and one that can't be.
    ASSERT_TRUE(repository.LoadSkin(L"other?.sdf", nullptr, FALSE, TRUE));
    EXPECT_EQ(repository.GetBitmap(L"Phone", L"bad.png"), nullptr);
    EXPECT_NE(repository.GetBitmap(L"Phone", L"good.bmp"), nullptr);
}

TEST_F(SkinRepositoryTest, TheSameSkinNameInAnotherDeviceRootIsLoadedAfresh) {
    ASSERT_TRUE(repository.LoadSkin(L"green?.sdf"));
    platform::testing::TempDeviceRoot other;
    WriteText(other.path() / "skins" / "green" / "Phone.sdf", phoneText);
    WriteText(other.path() / "skins" / "green" / "Keypad.sdf",
              "[Object 1]\nToolButton = key.png\n");
    WriteImage(other.path() / "skins" / "green" / "bg.png", 240, 75, QColor(200, 0, 0));
    WriteImage(other.path() / "skins" / "green" / "key.png", 20, 10, QColor(200, 0, 0));
    ASSERT_TRUE(repository.SetSkinsFolder(L"\\skins"));
    // A name already loaded is normally kept without reading; here the folder behind it has
    // changed, and the key, blue (0, 0, 200) before and red (200, 0, 0) now, shows which files
    // were used.
    ASSERT_TRUE(repository.LoadSkin(L"green?.sdf"));
    HBITMAP key = repository.GetBitmap(L"Keypad", L"key.png", FALSE);
    ASSERT_NE(key, nullptr) << "the images of the new root are found";
    EXPECT_EQ(platform::gdi::BitmapImage(key)->pixel(3, 3) | 0xFF000000u, qRgb(200, 0, 0));
    DeleteObject(key);
}

// Writes down each call in a log shared by more than one recorder, so the order between components
// can be seen. The log is held by reference and must outlive them. onUpdate lets a test act in the
// middle of a notification; left empty, it is skipped.
struct Recorder : CSkinInterface {
    Recorder(std::vector<std::string>& log, std::string name) : log(log), name(std::move(name)) {}
    void Unload() override { log.push_back(name + ".Unload"); }
    void Update() override { log.push_back(name + ".Update"); }
    void OnUpdate() override {
        log.push_back(name + ".OnUpdate");
        if (onUpdate)
            onUpdate();
    }
    std::vector<std::string>& log;
    std::string name;
    std::function<void()> onUpdate;
};

TEST_F(SkinRepositoryTest, ComponentsHearUnloadThenUpdateThenOnUpdateInTheOrderAdded) {
    std::vector<std::string> log;
    Recorder a(log, "a"), b(log, "b");
    EXPECT_TRUE(repository.AddComponent(&a));
    EXPECT_TRUE(repository.AddComponent(&b));
    EXPECT_FALSE(repository.AddComponent(&a)) << "added once";
    EXPECT_FALSE(repository.AddComponent(nullptr));
    ASSERT_TRUE(repository.LoadSkin(L"green?.sdf"));
    const std::vector<std::string> expected = {"a.Unload", "b.Unload",   "a.Update",
                                               "b.Update", "a.OnUpdate", "b.OnUpdate"};
    EXPECT_EQ(log, expected);

    log.clear();
    EXPECT_TRUE(repository.LoadSkin(L"green?.sdf"));
    EXPECT_TRUE(log.empty()) << "the skin in use is kept without bReload";
    EXPECT_FALSE(repository.LoadSkin(L"missing?.sdf", nullptr, TRUE));
    EXPECT_TRUE(log.empty()) << "a failed load tells nobody";

    // A component that leaves while being told does not hear the rest; others still do.
    a.onUpdate = [&] { repository.RemoveComponent(&b); };
    // a hears OnUpdate first and takes b off the list before b's turn. b has had Unload and Update
    // by then, so just its OnUpdate is missing, and the walk through the list has to bear the
    // change.
    ASSERT_TRUE(repository.LoadSkin(L"green?.sdf", nullptr, TRUE));
    const std::vector<std::string> second = {"a.Unload", "b.Unload", "a.Update", "b.Update",
                                             "a.OnUpdate"};
    EXPECT_EQ(log, second);
    // The recorders are locals and the repository outlives them, so both have to be off the list
    // before the test ends; b went during the load.
    EXPECT_TRUE(repository.RemoveComponent(&a));
    EXPECT_FALSE(repository.RemoveComponent(&a));
}

TEST_F(SkinRepositoryTest, MergingKeepsSectionsTheNewSkinLacks) {
    ASSERT_TRUE(repository.LoadSkin(L"green?.sdf"));
    WriteText(Skins() / "other" / "Phone.sdf", "[Object 100]\nText = other\n");
    ASSERT_TRUE(repository.LoadSkin(L"other?.sdf", nullptr, FALSE, TRUE));
    EXPECT_TRUE(repository.HasObject(L"Keypad", 1));
    // Sections are replaced whole, not merged object by object: green's 110 is gone from Phone
    // though the new skin says nothing of it.
    EXPECT_FALSE(repository.HasObject(L"Phone", 110)) << "a section of the new skin replaces";
    EXPECT_NE(repository.GetBitmap(L"Keypad", L"key.png"), nullptr);
    // The reload flag is needed, as this skin is the one in use and would be kept otherwise;
    // without merging, Keypad goes.
    ASSERT_TRUE(repository.LoadSkin(L"other?.sdf", nullptr, TRUE, FALSE));
    EXPECT_FALSE(repository.HasSection(L"Keypad"));
}

TEST_F(SkinRepositoryTest, TheProgramsRepositoryIsTheNewestAndNeverNull) {
    EXPECT_EQ(CSkinRepository::GetSkinRepository(), &repository);
    {
        CSkinRepository inner;
        EXPECT_EQ(CSkinRepository::GetSkinRepository(), &inner);
    }
    // The newest repository has just been destroyed. What comes back must be live and, whichever
    // it is, has no object yet, as no skin was loaded in this test.
    CSkinRepository* fallback = CSkinRepository::GetSkinRepository();
    ASSERT_NE(fallback, nullptr) << "a deleted repository is never handed out";
    EXPECT_TRUE(CSkinRepository::IsLive(fallback));
    EXPECT_FALSE(fallback->HasObject(L"Phone", 100));
}

TEST_F(SkinRepositoryTest, TheThreeShippedSkinsLoadWithEverySection) {
    // The green skin written by SetUp has to go, or the list would hold four names.
    fs::remove_all(Skins());
    UseShippedSkins();
    CStringList list;
    ASSERT_TRUE(repository.GetAvailableSkinsList(list, L".sdf"));
    ASSERT_EQ(list.GetCount(), 3);
    const wchar_t* const names[] = {L"blue?.sdf", L"default?.sdf", L"desert?.sdf"};
    POSITION pos = list.GetHeadPosition();
    for (const wchar_t* name : names) {
        EXPECT_EQ(list.GetNext(pos), CString(name));
        CStringList sections;
        ASSERT_TRUE(repository.LoadSkin(name, &sections))
            << repository.GetLastLoadError().GetString();
        EXPECT_EQ(sections.GetCount(), 14);
        EXPECT_TRUE(repository.HasObject(L"FirstWnd", 1012));
        EXPECT_TRUE(repository.HasObject(L"TrafficAndCostWnd", 1016));
        SKININFORMATION info;
        ASSERT_TRUE(repository.GetSkinInformation(name, info));
        EXPECT_FALSE(info.strName.IsEmpty());
        for (UINT id : {100u, 110u, 111u, 112u, 120u, 121u, 130u, 131u, 132u, 133u, 200u, 201u})
            EXPECT_TRUE(repository.HasObject(L"Phone", id)) << id;
        CString tool;
        for (const wchar_t* section : {L"AddressBook", L"Box", L"SMS", L"MessageWriter", L"Keypad",
                                       L"VoiceBox", L"SpeedDial"}) {
            // ToolButton holds the file name of an image, which is then looked up in the same
            // section, so the text has to be there before the bitmap can be tried.
            ASSERT_TRUE(repository.GetPropertyText(section, 1, L"ToolButton", tool)) << section;
            EXPECT_NE(repository.GetBitmap(section, tool), nullptr) << section;
        }
    }
}

} // namespace
