// SQLite's "sqlite_dbpage" table (each page of a database file as it lies on disk), which the
// recovery of the "sqlite3" program needs and Debian's library is built without. Loaded only
// into that program when a damaged file is salvaged.

#include <sqlite3ext.h>
// Declares the pointer to SQLite's function table that the sqlite3 calls below go through; the
// entry point fills it in.
SQLITE_EXTENSION_INIT1
#include <cstring>
#include <string>

namespace {

// SQLite hands back only a pointer to base, which the callbacks cast to Table, so base must stay
// the first member. Cursor follows the same rule.
struct Table {
    sqlite3_vtab base;
    sqlite3* db;
};

// The rows still to come are the pages from page to last, both included. The defaults, 1 and 0,
// describe a cursor with no rows.
struct Cursor {
    sqlite3_vtab_cursor base;
    sqlite3_int64 page = 1;
    sqlite3_int64 last = 0;
    std::string schema = "main";
};

int Connect(sqlite3* db, void*, int, const char* const*, sqlite3_vtab** out, char**) {
    // The order of the columns gives the numbers BestIndex and Column test: 0 for pgno, 1 for
    // data, 2 for schema.
    const int rc = sqlite3_declare_vtab(db, "CREATE TABLE x(pgno INTEGER PRIMARY KEY, data BLOB, "
                                            "schema HIDDEN)");
    if (rc != SQLITE_OK)
        return rc;
    auto* table = new Table{};
    table->db = db;
    *out = &table->base;
    return SQLITE_OK;
}

int Disconnect(sqlite3_vtab* vtab) {
    delete reinterpret_cast<Table*>(vtab);
    return SQLITE_OK;
}

// idxNum: bit 1 a schema is given, bit 2 a page; the arguments come in that order.
int BestIndex(sqlite3_vtab*, sqlite3_index_info* info) {
    int schema = -1;
    int page = -1;
    for (int i = 0; i < info->nConstraint; ++i) {
        const auto& c = info->aConstraint[i];
        // A constraint is unusable when its value is not yet known in the join order SQLite is
        // trying out.
        if (!c.usable || c.op != SQLITE_INDEX_CONSTRAINT_EQ)
            continue;
        // Column -1 is the rowid, which here equals pgno. Of two constraints on one column the
        // later is taken; the other is not marked omit, so SQLite still tests it.
        if (c.iColumn == 2)
            schema = i;
        else if (c.iColumn == 0 || c.iColumn == -1)
            page = i;
    }
    // argvIndex counts from 1 and fixes the place in Filter's argv. With schema and page given
    // they get 1 and 2 and idxNum is 3; a page alone gets 1 and idxNum is 2.
    int argument = 1;
    info->idxNum = 0;
    if (schema >= 0) {
        info->aConstraintUsage[schema].argvIndex = argument++;
        info->aConstraintUsage[schema].omit = 1;
        info->idxNum |= 1;
    }
    if (page >= 0) {
        info->aConstraintUsage[page].argvIndex = argument++;
        info->aConstraintUsage[page].omit = 1;
        info->idxNum |= 2;
        info->estimatedCost = 1.0;
        info->estimatedRows = 1;
        info->idxFlags = SQLITE_INDEX_SCAN_UNIQUE;
    } else {
        info->estimatedCost = 1000000.0;
    }
    // Next walks the pages upwards, so an ascending order by pgno or rowid needs no sort.
    if (info->nOrderBy == 1 && info->aOrderBy[0].iColumn <= 0 && !info->aOrderBy[0].desc)
        info->orderByConsumed = 1;
    return SQLITE_OK;
}

int Open(sqlite3_vtab*, sqlite3_vtab_cursor** out) {
    auto* cursor = new Cursor{};
    *out = &cursor->base;
    return SQLITE_OK;
}

int Close(sqlite3_vtab_cursor* cursor) {
    delete reinterpret_cast<Cursor*>(cursor);
    return SQLITE_OK;
}

sqlite3_int64 PragmaNumber(sqlite3* db, const std::string& schema, const char* pragma) {
    char* sql = sqlite3_mprintf("PRAGMA \"%w\".%s", schema.c_str(), pragma);
    sqlite3_stmt* statement = nullptr;
    sqlite3_int64 value = 0;
    if (sqlite3_prepare_v2(db, sql, -1, &statement, nullptr) == SQLITE_OK &&
        sqlite3_step(statement) == SQLITE_ROW)
        value = sqlite3_column_int64(statement, 0);
    sqlite3_finalize(statement);
    sqlite3_free(sql);
    return value;
}

int Filter(sqlite3_vtab_cursor* base, int idxNum, const char*, int, sqlite3_value** argv) {
    auto* cursor = reinterpret_cast<Cursor*>(base);
    auto* table = reinterpret_cast<Table*>(base->pVtab);
    int argument = 0;
    // One cursor may be filtered many times, as in a join, so the schema of the previous scan must
    // not linger.
    cursor->schema = "main";
    if (idxNum & 1) {
        const unsigned char* text = sqlite3_value_text(argv[argument++]);
        cursor->schema = text ? reinterpret_cast<const char*>(text) : "main";
    }
    const sqlite3_int64 count = PragmaNumber(table->db, cursor->schema, "page_count");
    if (idxNum & 2) {
        cursor->page = sqlite3_value_int64(argv[argument]);
        // With 10 pages, page 7 gives the range 7 to 7, and page 11 gives 1 to 0, which is empty.
        // Setting page back to 1 matters for a request such as -5, which would otherwise lie below
        // last and count as a row.
        cursor->last = cursor->page >= 1 && cursor->page <= count ? cursor->page : 0;
        if (cursor->last == 0)
            cursor->page = 1;
    } else {
        cursor->page = 1;
        cursor->last = count;
    }
    return SQLITE_OK;
}

int Next(sqlite3_vtab_cursor* base) {
    ++reinterpret_cast<Cursor*>(base)->page;
    return SQLITE_OK;
}

int Eof(sqlite3_vtab_cursor* base) {
    const auto* cursor = reinterpret_cast<Cursor*>(base);
    return cursor->page > cursor->last;
}

int Column(sqlite3_vtab_cursor* base, sqlite3_context* context, int column) {
    auto* cursor = reinterpret_cast<Cursor*>(base);
    auto* table = reinterpret_cast<Table*>(base->pVtab);
    if (column == 0) {
        sqlite3_result_int64(context, cursor->page);
        return SQLITE_OK;
    }
    if (column == 2) {
        // SQLITE_TRANSIENT makes SQLite copy the text, since the next Filter may change the
        // cursor's string.
        sqlite3_result_text(context, cursor->schema.c_str(), -1, SQLITE_TRANSIENT);
        return SQLITE_OK;
    }
    // The page is read from the database file itself, past SQLite's page cache. A schema without
    // an open file yields null and the scan goes on.
    sqlite3_file* file = nullptr;
    if (sqlite3_file_control(table->db, cursor->schema.c_str(), SQLITE_FCNTL_FILE_POINTER, &file) !=
            SQLITE_OK ||
        !file || !file->pMethods) {
        sqlite3_result_null(context);
        return SQLITE_OK;
    }
    const sqlite3_int64 size = PragmaNumber(table->db, cursor->schema, "page_size");
    if (size <= 0) {
        sqlite3_result_null(context);
        return SQLITE_OK;
    }
    auto* bytes = static_cast<unsigned char*>(sqlite3_malloc64(size));
    if (!bytes)
        return SQLITE_NOMEM;
    // Pages count from 1: page 7 of 4096 bytes starts at offset 24576.
    const int rc =
        file->pMethods->xRead(file, bytes, static_cast<int>(size), (cursor->page - 1) * size);
    // A short read keeps the bytes that were there. After other errors the page is given as zeros,
    // so one unreadable page does not end the scan.
    if (rc != SQLITE_OK && rc != SQLITE_IOERR_SHORT_READ)
        std::memset(bytes, 0, size);
    // The buffer now belongs to SQLite, which releases it with sqlite3_free.
    sqlite3_result_blob(context, bytes, static_cast<int>(size), sqlite3_free);
    return SQLITE_OK;
}

int Rowid(sqlite3_vtab_cursor* base, sqlite3_int64* rowid) {
    *rowid = reinterpret_cast<Cursor*>(base)->page;
    return SQLITE_OK;
}

// With xCreate null the table exists under its module name without CREATE VIRTUAL TABLE, and with
// xUpdate null it is read-only.
sqlite3_module kModule = {0,       nullptr, Connect, BestIndex, Disconnect, nullptr,
                          Open,    Close,   Filter,  Next,      Eof,        Column,
                          Rowid,   nullptr, nullptr, nullptr,   nullptr,    nullptr,
                          nullptr, nullptr, nullptr, nullptr,   nullptr,    nullptr};

} // namespace

extern "C" int sqlite3_extension_init(sqlite3* db, char**, const sqlite3_api_routines* api) {
    // Must come before the first sqlite3 call, which would otherwise go through an unset pointer.
    SQLITE_EXTENSION_INIT2(api);
    return sqlite3_create_module(db, "sqlite_dbpage", &kModule, nullptr);
}
