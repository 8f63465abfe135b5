// cratepack: makes the installer file: the wizard program with the suite's setup package
// appended. The package is built from its description (installer/package/) and the build's
// files; what the build does not have is left out and named.
//
//   cratepack <description> <build bin folder> <source folder> <program> <output>

#include "installer/PackageWriter.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using installer::Bytes;
using installer::PackageEntry;
using installer::PackageItem;
using installer::PackageVariable;

namespace {

// Splits a line at its tabs. getline yields nothing after a closing tab, so the empty last field
// is added by hand: "a<tab>b<tab>" gives "a", "b" and "". The callers' minimum field counts depend
// on this when the last column is empty. An empty line gives no fields.
std::vector<std::string> Fields(const std::string& line) {
    std::vector<std::string> fields;
    std::string field;
    std::istringstream in(line);
    while (std::getline(in, field, '\t'))
        fields.push_back(field);
    if (!line.empty() && line.back() == '\t')
        fields.emplace_back();
    return fields;
}

// Reads a tab-separated file into rows, without blank lines and lines that start with #. A file
// that can't be opened throws, which main turns into exit code 1.
std::vector<std::vector<std::string>> Table(const fs::path& file) {
    std::vector<std::vector<std::string>> rows;
    std::ifstream in(file);
    if (!in)
        throw std::runtime_error("cannot read " + file.string());
    std::string line;
    while (std::getline(in, line)) {
        // The CR goes first, so that a line holding only CR counts as blank and the last field of
        // a row doesn't end in one.
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        if (line.empty() || line.front() == '#')
            continue;
        rows.push_back(Fields(line));
    }
    return rows;
}

// Reads a whole file unchanged: binary mode prevents line-end conversion, and the position at the
// end gives the size to allocate. An empty file gives empty bytes.
Bytes ReadFile(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    if (!in)
        throw std::runtime_error("cannot read " + file.string());
    in.seekg(0, std::ios::end);
    Bytes bytes(static_cast<std::size_t>(in.tellg()));
    in.seekg(0);
    in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    return bytes;
}

// Used for comparing names without regard to case. The lambda takes an unsigned char because
// tolower is undefined for negative values, which a plain char above 127 can have.
std::string Lower(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

// The build's file for a handheld module name: the name itself, libStem.so, Stem.so or Stem.
fs::path FindModule(const fs::path& bin, const std::string& name) {
    // Without a dot the position is npos and the stem is the whole name. "Foo.dll" gives the
    // candidates Foo.dll, libFoo.so, Foo.so and Foo.
    const std::string stem = name.substr(0, name.find_last_of('.'));
    // The order is the priority: the folder is searched in full for one candidate before the next
    // is tried. Case is ignored, and subfolders aren't entered. An empty path tells the caller
    // that nothing matched.
    for (const std::string& candidate : {name, "lib" + stem + ".so", stem + ".so", stem}) {
        // With an error code a folder that can't be opened gives an empty range instead of an
        // exception, so the module counts as not found.
        std::error_code error;
        for (const auto& entry : fs::directory_iterator(bin, error))
            if (entry.is_regular_file() &&
                Lower(entry.path().filename().string()) == Lower(candidate))
                return entry.path();
    }
    return {};
}

// One value of the factory file. Type 1 goes with "sz:" and 4 with "dword:"; data stays text in
// both cases, so a dword is held as its hex digits.
struct FactoryValue {
    std::string key;
    std::string name;
    std::uint32_t type = 1;
    std::string data;
};

// The values of a registry text ("[HKEY_LOCAL_MACHINE\key]", "\"name\"=sz:text" or
// "=dword:hex").
std::vector<FactoryValue> ReadFactory(const fs::path& file) {
    std::vector<FactoryValue> values;
    std::ifstream in(file);
    if (!in)
        throw std::runtime_error("cannot read " + file.string());
    std::string line;
    // The key of the latest heading, which applies to the value lines below it until the next
    // heading.
    std::string key;
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        if (line.empty() || line.front() == ';')
            continue;
        if (line.front() == '[') {
            key = line.substr(1, line.find(']') - 1);
            // The root is cut off so that keys compare equal to those from RegistryKey, which
            // drops it too. The comparison here is case-sensitive, and another root stays in the
            // key.
            const std::string root = "HKEY_LOCAL_MACHINE\\";
            if (key.compare(0, root.size(), root) == 0)
                key = key.substr(root.size());
            continue;
        }
        if (line.front() != '"')
            continue;
        // The name ends at the first quote followed by an equals sign. In "Order"=dword:0a that
        // quote is at 6, so the name is the 5 characters from 1 and the rest starts at 8.
        const auto close = line.find("\"=", 1);
        if (close == std::string::npos)
            continue;
        FactoryValue value;
        value.key = key;
        value.name = line.substr(1, close - 1);
        const std::string rest = line.substr(close + 2);
        if (rest.compare(0, 3, "sz:") == 0) {
            value.data = rest.substr(3);
        } else if (rest.compare(0, 6, "dword:") == 0) {
            value.type = 4;
            value.data = rest.substr(6);
        } else {
            // Values of other kinds are dropped without a message.
            continue;
        }
        values.push_back(value);
    }
    return values;
}

// Replaces %name% macros, also those that values bring in. Each pass replaces at most one
// occurrence per variable. With A=y and B=%A%\x, "%B%" becomes "%A%\x" in the first pass and "y\x"
// in the second; the third finds nothing and stops. The limit of 8 passes ends the loop when a
// value contains its own macro. Unknown macros stay as they are.
std::string Expand(std::string text, const std::map<std::string, std::string>& variables) {
    for (int walk = 0; walk < 8; ++walk) {
        bool replaced = false;
        for (const auto& [name, value] : variables) {
            const std::string macro = "%" + name + "%";
            if (const auto at = text.find(macro); at != std::string::npos) {
                text.replace(at, macro.size(), value);
                replaced = true;
            }
        }
        if (!replaced)
            break;
    }
    return text;
}

// Brings a key to the form used for comparing: macros expanded, root and leading backslashes
// removed, doubled backslashes made single, lower case. The result is only looked up; the entry
// written to the package keeps the key as listed.
std::string RegistryKey(std::string key, const std::map<std::string, std::string>& variables) {
    key = Expand(key, variables);
    const std::string root = "HKEY_LOCAL_MACHINE\\";
    if (key.compare(0, root.size(), root) == 0)
        key = key.substr(root.size());
    while (!key.empty() && key.front() == '\\')
        key.erase(0, 1);
    // The search goes on from the same position after an erase, so a run of three or more
    // backslashes also shrinks to one.
    for (auto at = key.find("\\\\"); at != std::string::npos; at = key.find("\\\\", at))
        key.erase(at, 1);
    return Lower(key);
}

// Formats the current time in UTC. SOURCE_DATE_EPOCH, when set, replaces the clock, so that
// repeated builds can carry the same time and date.
std::string Stamp(const char* format) {
    std::time_t now = std::time(nullptr);
    if (const char* epoch = std::getenv("SOURCE_DATE_EPOCH"))
        now = static_cast<std::time_t>(std::atoll(epoch));
    char text[64];
    std::strftime(text, sizeof text, format, std::gmtime(&now));
    return text;
}

} // namespace

// Reads the description first, since it names the registry, payload and factory files, then writes
// the header records, registry entries, variables and items, and appends the built package to the
// program. The try covers the whole function: an exception from a helper or a number conversion
// ends in the handler with exit code 1, while a wrong argument count returns 2.
int main(int argc, char** argv) try {
    if (argc != 6) {
        std::fprintf(stderr, "usage: cratepack <description> <bin folder> <source folder> "
                             "<program> <output>\n");
        return 2;
    }
    const fs::path description = argv[1];
    const fs::path bin = argv[2];
    const fs::path source = argv[3];
    const fs::path program = argv[4];
    const fs::path output = argv[5];
    // The files named in the description are looked up relative to its own folder, not to the
    // working folder.
    const fs::path here = description.parent_path();

    std::map<std::string, std::string> header;
    std::vector<PackageVariable> variables;
    std::map<std::string, std::string> macroValues;
    fs::path registryFile, payloadFile, factoryFile;
    int logoWidth = 0, logoHeight = 0;
    for (const auto& row : Table(description)) {
        if (row.empty())
            continue;
        const std::string& what = row[0];
        const std::string value = row.size() > 1 ? row[1] : std::string();
        if (what == "variable" && row.size() >= 3) {
            variables.push_back({row[1], row[2], 0});
            macroValues[row[1]] = row[2];
        } else if (what == "build-variable" && row.size() >= 3) {
            // A word other than the four known ones is a path beside the bin folder: with bin
            // given as out/bin, "lib" becomes out/lib. These values go into the package but not
            // into macroValues, so RegistryKey doesn't expand them.
            std::string text;
            if (row[2] == "source")
                text = source.string();
            else if (row[2] == "processor")
                text = "ARM";
            else if (row[2] == "time")
                text = Stamp("%H:%M:%S");
            else if (row[2] == "date")
                text = Stamp("%Y-%m-%d");
            else
                text = (bin.parent_path() / row[2]).string();
            variables.push_back({row[1], text, 0});
        } else if (what == "registry") {
            registryFile = here / value;
        } else if (what == "payload") {
            payloadFile = here / value;
        } else if (what == "factory") {
            factoryFile = here / value;
        } else if (what == "logo" && row.size() >= 3) {
            logoWidth = std::stoi(row[1]);
            logoHeight = std::stoi(row[2]);
        } else {
            // Rows of other kinds are kept by their first field and looked up by that name below.
            // A repeated row replaces the earlier one.
            header[what] = value;
        }
    }

    // A missing header row reads as an empty string here, which stoi refuses with an exception.
    // The numeric rows are therefore required, while a missing name or version gives an empty
    // text.
    installer::PackageWriter writer(static_cast<std::uint8_t>(std::stoi(header["format"])));
    writer.Byte("?NBASE", static_cast<std::uint8_t>(std::stoi(header["base-client-flag"])));
    // The colour is written in hex in the description, so "ff" means 255.
    writer.Dword("?INCOL", static_cast<std::uint32_t>(std::stoul(header["colour"], nullptr, 16)));
    writer.Byte("?UNINS", static_cast<std::uint8_t>(std::stoi(header["uninstall"])));
    writer.Byte("?NOUSE", static_cast<std::uint8_t>(std::stoi(header["overwrite-question"])));
    writer.Text("?ANAME", header["name"], true);
    writer.Text("?VERSN", header["version"], true);
    writer.Text("?BCLNT", "", true);
    writer.Text("?BCLPT", "", false);
    writer.Text("?BCRPT", "", false);
    writer.Text("?MULBC", "", false);
    writer.DeviceList("?DEVIC", {});
    writer.DeviceList("?DEVOS", {header["device-type"]});
    writer.Record("?SPLSH", {});
    writer.Record("?ALOGO",
                  logoWidth > 0 ? installer::MakeLogoBitmap(logoWidth, logoHeight) : Bytes{});
    // count is used instead of [] so that a description without an agreement gets no such record
    // and no empty header entry.
    if (header.count("agreement")) {
        // The agreement keeps CR LF line ends.
        const Bytes text = ReadFile(here / header["agreement"]);
        Bytes crlf;
        for (std::uint8_t byte : text) {
            // Only a LF without a CR before it gets one, so text that already has CR LF passes
            // through unchanged: "a\nb\r\n" becomes "a\r\nb\r\n".
            if (byte == '\n' && (crlf.empty() || crlf.back() != '\r'))
                crlf.push_back('\r');
            crlf.push_back(byte);
        }
        writer.Record("?LICNS", crlf);
    }

    // Registry entries: the listed ones, then the factory file's values they do not hold.
    std::vector<PackageEntry> entries;
    // Pairs of key and value name in comparable form. They decide which factory values are still
    // to be added.
    std::set<std::pair<std::string, std::string>> carried;
    std::string previousKey;
    for (const auto& row : Table(registryFile)) {
        if (row.size() < 4)
            throw std::runtime_error("a registry entry needs four fields");
        PackageEntry entry;
        entry.keyPath = row[0];
        entry.valueName = row[1];
        entry.type = static_cast<std::uint32_t>(std::stoul(row[2]));
        entry.data = installer::TextBytes(row[3], false);
        // A row with an empty key belongs to the last key given above it, so the order of the rows
        // matters. Only the lookup uses that key; the entry itself keeps its empty path.
        if (!entry.keyPath.empty())
            previousKey = RegistryKey(entry.keyPath, macroValues);
        carried.insert({previousKey, Lower(entry.valueName)});
        entries.push_back(entry);
    }
    std::vector<FactoryValue> factory;
    // The factory file is optional, unlike the registry and payload tables. Its values stay in
    // scope because the "services" payload source reads them again.
    if (!factoryFile.empty())
        factory = ReadFactory(factoryFile);
    for (const FactoryValue& value : factory) {
        // A listed entry wins over a factory value with the same key and name, whatever their
        // case. Since each added value is recorded too, the first of two equal factory values
        // wins.
        if (carried.count({Lower(value.key), Lower(value.name)}))
            continue;
        // The fields are filled by position, with the value name before the key, the reverse of
        // the columns in the registry table.
        entries.push_back(
            {value.name, value.key, value.type, installer::TextBytes(value.data, false)});
        carried.insert({Lower(value.key), Lower(value.name)});
    }
    writer.Entries(entries);
    writer.Variables(variables);
    writer.Text("?UNLOD", "", true);

    // Payload.
    std::vector<PackageItem> items;
    std::vector<std::string> leftOut;
    std::set<std::string> carriedFiles;
    // Adds an item together with the bytes of its file and records its device path, which the
    // "services" source checks. The path must be recorded before the item is moved away. The item
    // is taken by value, so the caller's copy stays usable as a pattern for further items.
    const auto add = [&](PackageItem item, const fs::path& file) {
        item.data = ReadFile(file);
        carriedFiles.insert(Lower(item.folder + "\\" + item.name));
        items.push_back(std::move(item));
    };
    for (const auto& row : Table(payloadFile)) {
        // The seventh and eighth fields, arguments and wait, are optional. A wait field that is
        // present must hold a number, or stoi throws.
        if (row.size() < 6)
            throw std::runtime_error("a payload item needs six fields");
        PackageItem item;
        item.kind = static_cast<std::uint8_t>(std::stoi(row[0]));
        item.processor = static_cast<std::uint32_t>(std::stoul(row[1]));
        item.flags = static_cast<std::uint8_t>(std::stoi(row[2]));
        item.folder = row[3];
        item.name = row[4];
        std::string from = row[5];
        if (row.size() > 6)
            item.arguments = row[6];
        if (row.size() > 7)
            item.wait = static_cast<std::uint8_t>(std::stoi(row[7]));
        // A condition before the real source: "when=tool.exe module" needs tool.exe in the bin
        // folder and then goes on as "module". The space is at 13, so the needed name is the 8
        // characters from 5. If the file is absent the item is left out.
        if (from.compare(0, 5, "when=") == 0) {
            const auto space = from.find(' ');
            const std::string needed = from.substr(5, space - 5);
            from = space == std::string::npos ? "" : from.substr(space + 1);
            if (!fs::exists(bin / needed)) {
                leftOut.push_back(item.folder + "\\" + item.name + " (no " + needed + ")");
                continue;
            }
        }
        // An item without a file: it goes in with no data read, and its path isn't recorded in
        // carriedFiles.
        if (from == "-") {
            items.push_back(item);
        } else if (from.compare(0, 8, "program:") == 0) {
            const fs::path file = bin / from.substr(8);
            if (fs::is_regular_file(file))
                add(item, file);
            else
                leftOut.push_back(item.folder + "\\" + item.name);
        } else if (from == "module") {
            // The item keeps its handheld name even when the bytes come from a file with another
            // name, such as libFoo.so for Foo.dll.
            const fs::path file = FindModule(bin, item.name);
            if (!file.empty())
                add(item, file);
            else
                leftOut.push_back(item.folder + "\\" + item.name);
        } else if (from.compare(0, 5, "file:") == 0 || from.compare(0, 7, "source:") == 0) {
            // The first letter is enough to tell the two prefixes apart here. It also chooses how
            // much to cut off: 7 characters for "source:", 5 for "file:".
            const bool inSource = from[0] == 's';
            const fs::path file = (inSource ? source : bin) / from.substr(inSource ? 7 : 5);
            if (fs::is_regular_file(file))
                add(item, file);
            else
                leftOut.push_back(item.folder + "\\" + item.name);
        } else if (from.compare(0, 5, "tree:") == 0) {
            const fs::path tree = bin / from.substr(5);
            std::vector<fs::path> files;
            // A missing tree gives an empty range instead of an exception, and is then noted as
            // left out.
            std::error_code error;
            for (const auto& entry : fs::recursive_directory_iterator(tree, error))
                if (entry.is_regular_file())
                    files.push_back(entry.path());
            // Directory iteration has no defined order; sorting keeps the item order the same from
            // build to build.
            std::sort(files.begin(), files.end());
            if (files.empty())
                leftOut.push_back(item.folder + " (no " + tree.string() + ")");
            for (const fs::path& file : files) {
                PackageItem one = item;
                const fs::path relative = file.lexically_relative(tree);
                std::string folder = item.folder;
                // The folders below the tree are added to the row's folder with backslashes:
                // a/b/c.txt under \App goes to \App\a\b as c.txt. The name field of the row isn't
                // used for a tree.
                for (const auto& part : relative.parent_path())
                    folder += "\\" + part.string();
                one.folder = folder;
                one.name = file.filename().string();
                add(one, file);
            }
        } else if (from == "services") {
            // Takes modules from the factory values whose key contains "\services", treating the
            // data of each value as a file name. Data that matches no file in the bin folder is
            // passed over without a note. Without a factory file this adds nothing.
            for (const FactoryValue& value : factory) {
                if (Lower(value.key).find("\\services") == std::string::npos)
                    continue;
                // Only files added so far are known, so rows that place a module explicitly must
                // stand above the "services" row. The check also keeps a module named by two
                // values from going in twice.
                if (carriedFiles.count(Lower(item.folder + "\\" + value.data)))
                    continue;
                const fs::path file = FindModule(bin, value.data);
                if (file.empty())
                    continue;
                PackageItem one = item;
                one.name = value.data;
                add(one, file);
            }
        } else {
            // A misspelled source stops the packing, unlike a missing build file, which only
            // leaves its item out.
            throw std::runtime_error("unknown source " + from);
        }
    }
    writer.Items(items);

    const Bytes package = writer.Build();
    const Bytes file = installer::AppendPackage(ReadFile(program), package);
    // The result is written beside the output and renamed at the end, so a failed write leaves an
    // earlier output in place.
    const fs::path temporary = output.string() + ".part";
    {
        // The inner block closes the stream before the permissions are changed and the file is
        // renamed.
        std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(file.data()),
                  static_cast<std::streamsize>(file.size()));
        if (!out)
            throw std::runtime_error("cannot write " + temporary.string());
    }
    // The output is a program to be run, and a newly created file has no execute permission. The
    // add option keeps the read and write bits it already has.
    fs::permissions(temporary,
                    fs::perms::owner_exec | fs::perms::group_exec | fs::perms::others_exec,
                    fs::perm_options::add);
    fs::rename(temporary, output);
    // The left-out items are listed only when this variable is set; its value doesn't matter.
    if (std::getenv("KV_PACK_VERBOSE"))
        for (const std::string& item : leftOut)
            std::printf("cratepack: left out (not in the build): %s\n", item.c_str());
    // The byte count is that of the package alone, without the program in front of it.
    std::printf("cratepack: %zu registry entries, %zu variables, %zu items, %zu bytes\n",
                entries.size(), variables.size(), items.size(), package.size());
    return 0;
} catch (const std::exception& error) {
    std::fprintf(stderr, "cratepack: %s\n", error.what());
    return 1;
}
