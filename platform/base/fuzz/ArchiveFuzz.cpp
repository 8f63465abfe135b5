// libFuzzer target: the archive's readers: objects (the framework's containers, nested and
// referring back), strings of both forms, counts and the named containers' own loading. The
// first byte chooses the reader. Run by `make fuzz`.

#include "platform/base/Archive.h"
#include "platform/base/Array.h"
#include "platform/base/File.h"
#include "platform/base/List.h"
#include "platform/base/Map.h"

#include <cstddef>
#include <cstdint>
#include <unordered_set>
#include <utility>
#include <vector>

namespace {

// The containers hold without owning: free the graphs the loads made, each object once. Later
// loads may refer back to objects of earlier ones, so nothing is freed before the archive ends.
void DeleteGraphs(std::vector<CObject*> pending) {
    std::unordered_set<CObject*> seen;
    while (!pending.empty()) {
        CObject* object = pending.back();
        pending.pop_back();
        if (object == nullptr || !seen.insert(object).second)
            continue;
        if (auto* list = DYNAMIC_DOWNCAST(CObList, object)) {
            for (POSITION at = list->GetHeadPosition(); at != nullptr;)
                pending.push_back(list->GetNext(at));
        } else if (auto* array = DYNAMIC_DOWNCAST(CObArray, object)) {
            for (INT_PTR index = 0; index < array->GetSize(); ++index)
                pending.push_back(array->GetAt(index));
        } else if (auto* map = DYNAMIC_DOWNCAST(CMapStringToOb, object)) {
            for (POSITION at = map->GetStartPosition(); at != nullptr;) {
                CString key;
                CObject* value = nullptr;
                map->GetNextAssoc(at, key, value);
                pending.push_back(value);
            }
        }
    }
    for (CObject* object : seen)
        delete object;
}

void Read(CArchive& ar, std::uint8_t reader, std::vector<CObject*>& loaded) {
    switch (reader % 4) {
    case 0:
        while (true)
            loaded.push_back(ar.ReadObject(nullptr));
    case 1:
        while (true) {
            CString text;
            ar >> text;
            (void)ar.ReadCount();
        }
    case 2: {
        CStringList strings;
        strings.Serialize(ar);
        CMapStringToString map;
        map.Serialize(ar);
        CStringArray array;
        array.Serialize(ar);
        CDWordArray numbers;
        numbers.Serialize(ar);
        break;
    }
    default:
        for (CString line; ar.ReadString(line);) {
        }
        break;
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0)
        return 0;
    std::vector<BYTE> bytes(data + 1, data + size);
    CMemFile file(bytes.data(), static_cast<UINT>(bytes.size()));
    std::vector<CObject*> loaded;
    try {
        CArchive ar(&file, CArchive::load, 512);
        Read(ar, data[0], loaded);
    } catch (CException* e) {
        e->Delete();
    }
    DeleteGraphs(std::move(loaded));
    return 0;
}
