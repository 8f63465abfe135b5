#pragma once

// What a record's index in an order must agree with: the order as a walk counts it.

#include "platform/store/ObjectStore.h"

#include <string>
#include <vector>

namespace platform::testing {

// The order as a walk from the start finds it, one step at a time: the plain count.
inline std::vector<CEOID> WalkedIds(HANDLE db) {
    std::vector<CEOID> order;
    for (CEOID oid = CeSeekDatabase(db, CEDB_SEEK_BEGINNING, 0, nullptr); oid;
         oid = CeSeekDatabase(db, CEDB_SEEK_CURRENT, 1, nullptr))
        order.push_back(oid);
    return order;
}

// Every record's index asked by its id, and records sought by index from the start and from
// the end in a scattered order, against the walk; the first disagreements, empty when none.
inline std::string IndexDisagreements(HANDLE db) {
    const std::vector<CEOID> order = WalkedIds(db);
    std::string found;
    int told = 0;
    const auto tell = [&](const std::string& what) {
        if (told++ < 8)
            found += what + "; ";
    };
    for (std::size_t i = 0; i < order.size(); ++i) {
        DWORD index = 0xFFFFFFFF;
        if (CeSeekDatabase(db, CEDB_SEEK_CEOID, order[i], &index) != order[i] || index != i)
            tell("record " + std::to_string(order[i]) + " has index " + std::to_string(index) +
                 ", walked " + std::to_string(i));
    }
    const std::size_t n = order.size();
    for (std::size_t step = 0; step < n; step += 5) {
        const std::size_t i = step * 7919 % n;
        DWORD index = 0xFFFFFFFF;
        const CEOID fromStart = CeSeekDatabase(db, CEDB_SEEK_BEGINNING, i, &index);
        if (fromStart != order[i] || index != i)
            tell("index " + std::to_string(i) + " sought from the start found " +
                 std::to_string(fromStart) + " at " + std::to_string(index));
        const CEOID fromEnd = CeSeekDatabase(db, CEDB_SEEK_END, i, &index);
        if (fromEnd != order[n - 1 - i] || index != n - 1 - i)
            tell(std::to_string(i) + " from the end found " + std::to_string(fromEnd) + " at " +
                 std::to_string(index));
    }
    if (CeSeekDatabase(db, CEDB_SEEK_BEGINNING, n, nullptr) != 0 ||
        CeSeekDatabase(db, CEDB_SEEK_END, n, nullptr) != 0)
        tell("a seek past the end found a record");
    return found;
}

} // namespace platform::testing
