/*
 * Keeps the two IP servers' rows, their unit lists and an online/offline log in one SQLite file,
 * and answers questions about them. OpenStationDatabase sets the shared connection, and g_lock is
 * held while statements run on it. A server's JSON list enters through UpdateIpClientList, which
 * compares it with the stored units, logs the changes and posts a refresh to the status window,
 * whose rows ReadIpClientRows supplies. On a client station, server row operations and client list
 * reads go over the link to the server station instead of to SQLite. Host names are resolved
 * through a separate small cache with its own lock, so a slow lookup does not hold up database
 * work.
 */
#include "station/network/station_database.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sqlite3.h>
#include <sys/socket.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <json-parser/json.h>
#include <map>
#include <memory>
#include <mutex>
#include <new>
#include <string>
#include <string_view>

#include "platform/clock.h"
#include "platform/files.h"
#include "platform/folders.h"
#include "platform/messages.h"
#include "platform/text.h"
#include "station/core/base_record.h"
#include "station/core/error_log.h"
#include "station/core/link_clients.h"
#include "station/core/link_command.h"
#include "station/core/record_files.h"
#include "station/core/station_globals.h"
#include "station/ssl/blocking_socket.h"
#include "station/network/ip_link.h"
#include "station/network/server_list.h"
#include "station/network/link_protocol.h"

namespace {

constexpr const char* kDatabaseFile = "vrnt.db";
// Another process (the sqlite3 tool, a backup) may hold the file briefly.
constexpr int kBusyTimeoutMs = 2000;
// A server's list of 999 units parses in well under 1 MB.
constexpr size_t kClientListMaxMemory = 4 * 1024 * 1024;
// PurgeIpClientLogDaily subtracts this from the current Unix time: 30 * 86400 = 2592000.
constexpr int64_t kClientLogKeepSeconds = 2592000;  // 30 days
// Failures are cached too, but for a shorter time, so a name that could not be resolved is tried
// again after 30 s while a good address is reused for 5 minutes.
constexpr uint64_t kResolvedKeepMs = 5 * 60 * 1000;
constexpr uint64_t kFailedKeepMs = 30 * 1000;

// Run in this order on every open.
constexpr const char* kCreateStatements[5] = {
    "CREATE TABLE IF NOT EXISTS VrntIP1_Clients(unit_id INTEGER PRIMARY KEY, ip TEXT, udp INTEGER, online INTEGER, "
    "time INTEGER);",
    "CREATE TABLE IF NOT EXISTS VrntIP2_Clients(unit_id INTEGER PRIMARY KEY, ip TEXT, udp INTEGER, online INTEGER, "
    "time INTEGER);",
    "CREATE TABLE IF NOT EXISTS VrntIP1_ClientLog(id INTEGER PRIMARY KEY, unit_id INTEGER, ip TEXT, online INTEGER, "
    "time INTEGER);",
    "CREATE TABLE IF NOT EXISTS VrntIP2_ClientLog(id INTEGER PRIMARY KEY, unit_id INTEGER, ip TEXT, online INTEGER, "
    "time INTEGER);",
    "CREATE TABLE IF NOT EXISTS VrntIP_Servers(id INTEGER PRIMARY KEY, ip_config TEXT, ip_lastknown TEXT, online "
    "INTEGER, time INTEGER, sl1 TEXT, sl2 TEXT);",
};

// Table names come only from these, by server index.
constexpr const char* kClientTables[2] = {"VrntIP1_Clients", "VrntIP2_Clients"};
// Must keep the same order as kClientTables: one server index selects from both arrays.
constexpr const char* kClientLogTables[2] = {"VrntIP1_ClientLog", "VrntIP2_ClientLog"};

// Guards the handle and makes each operation's statements one unit: the UI
// thread and the link server's thread share the connection, and a client
// list's transaction must not take in another thread's statements.
std::recursive_mutex g_lock;
// Null while the database is closed. Statements made on a null handle log an error and do nothing,
// so the functions below need no check of their own.
sqlite3* g_db = nullptr;
// Day of the month of the last log purge. 0 is no calendar day, so the first purge call after
// opening goes through.
uint16_t g_purgeDay = 0;

// The index is not checked here; callers must have limited it to 0 or 1 before they build SQL from
// the name.
std::string Table(const char* const (&names)[2], int32_t index) { return names[index]; }

void LogSqlError(sqlite3* db) {
  const std::string message = db != nullptr ? sqlite3_errmsg(db) : "the station database is not open";
  LOG_ERROR(("SQL error: " + message).c_str());
}

// One prepared statement; every outside value is bound, never formatted in.
class Statement {
 public:
  // A failed prepare is logged once and leaves stmt_ null. Bind then does nothing and Step reports
  // SQLITE_MISUSE, so a chain such as Bind().Bind().Run() may be written without testing Ok()
  // first. Code that reads columns must first have had SQLITE_ROW from Step.
  Statement(sqlite3* db, const std::string& sql) : db_(db) {
    if (db_ == nullptr || sqlite3_prepare_v2(db_, sql.c_str(), -1, &stmt_, nullptr) != SQLITE_OK) {
      LogSqlError(db_);
      sqlite3_finalize(stmt_);
      stmt_ = nullptr;
    }
  }
  ~Statement() { sqlite3_finalize(stmt_); }
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;

  bool Ok() const { return stmt_ != nullptr; }
  Statement& Bind(int column, int64_t value) {
    if (stmt_ != nullptr) sqlite3_bind_int64(stmt_, column, value);
    return *this;
  }
  // SQLITE_TRANSIENT makes SQLite take its own copy, so the text may be a temporary or a buffer
  // that changes before Step runs.
  Statement& Bind(int column, std::string_view text) {
    if (stmt_ != nullptr) {
      // A view without data (an absent text) is the empty text, not NULL.
      sqlite3_bind_text(stmt_, column, text.data() != nullptr ? text.data() : "", static_cast<int>(text.size()),
                        SQLITE_TRANSIENT);
    }
    return *this;
  }
  // SQLITE_ROW, SQLITE_DONE or an error (logged).
  int Step() {
    // Neither SQLITE_ROW nor SQLITE_DONE, so read loops end at once and Run returns false.
    if (stmt_ == nullptr) return SQLITE_MISUSE;
    const int rc = sqlite3_step(stmt_);
    if (rc != SQLITE_ROW && rc != SQLITE_DONE) LogSqlError(db_);
    return rc;
  }
  // Runs a statement that returns no rows; true when it completed.
  bool Run() {
    // The result is kept before Reset, which readies the statement for new values; this is how
    // UpdateIpClientList reuses one prepared statement for all units of a list.
    const bool done = Step() == SQLITE_DONE;
    Reset();
    return done;
  }
  // The rows the last run changed.
  int Changes() const { return db_ != nullptr ? sqlite3_changes(db_) : 0; }
  // Ends a read that is still open and sets the parameters back to NULL, so a value from the
  // previous run cannot slip into the next one. Column values are no longer available afterwards.
  void Reset() {
    if (stmt_ != nullptr) {
      sqlite3_reset(stmt_);
      sqlite3_clear_bindings(stmt_);
    }
  }
  // Valid only while a row is current, that is after Step returned SQLITE_ROW and before the next
  // Step or Reset. A NULL column reads as 0.
  int64_t Int(int column) const { return sqlite3_column_int64(stmt_, column); }
  // The text is fetched before its byte count because sqlite3_column_text may convert the value,
  // and the count must belong to the converted form. NULL becomes the empty string.
  std::string Text(int column) const {
    const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(stmt_, column));
    return text != nullptr ? std::string(text, static_cast<size_t>(sqlite3_column_bytes(stmt_, column))) : "";
  }

 private:
  sqlite3* db_;
  sqlite3_stmt* stmt_ = nullptr;
};

bool Exec(sqlite3* db, const char* sql) {
  if (db == nullptr || sqlite3_exec(db, sql, nullptr, nullptr, nullptr) != SQLITE_OK) {
    LogSqlError(db);
    return false;
  }
  return true;
}

// A null argument means the shared connection; callers still have to hold g_lock for it.
sqlite3* Database(void* given) { return given != nullptr ? static_cast<sqlite3*>(given) : g_db; }

int64_t Now() { return UnixTimeNow(); }

// A caller's text buffer as an input: at most its capacity (256 when none is
// given), the empty text when absent.
std::string_view InputText(const char* text, uint32_t capacity) {
  if (text == nullptr) return {};
  return std::string_view(text, strnlen(text, capacity != 0 ? capacity : 256));
}

// Cuts the text to leave room for the NUL: with capacity 16, a text of 20 characters gives 15. The
// early return also keeps capacity - 1 from wrapping round when capacity is 0.
void CopyOut(char* buffer, uint32_t capacity, std::string_view text) {
  if (buffer == nullptr || capacity == 0) return;
  platform::CopyA(buffer, capacity, text.substr(0, std::min<size_t>(text.size(), capacity - 1)));
}

// Posts instead of sending, because UpdateIpClientList calls this with g_lock held: a send would
// wait for the window's thread, which may itself be waiting for that lock.
void PostStatusRefresh(int32_t serverIndex) {
  const HWND window = IpServerStatusWindow.load();
  if (window != nullptr && IsWindow(window)) PostMessage(window, WM_USER + 1, 0, serverIndex);
}

// ---- server rows ------------------------------------------------------------

int32_t ServerRow(sqlite3* db, int32_t operation, int32_t serverIndex, char* text1, char* text2, uint32_t* online,
                  uint32_t* time, uint32_t capacity) {
  // Row ids start at 1, so server index 0 is id 1 and index 1 is id 2.
  const int64_t id = static_cast<int64_t>(serverIndex) + 1;
  // Reading comes before the index check: an index outside 0 and 1 simply matches no row. The
  // result is the number of rows found, 0 or 1 as id is the primary key. With no row the caller's
  // buffers keep their contents, so callers should preset them.
  if (operation == kIpServerRowRead) {
    Statement read(db, "SELECT ip_config, ip_lastknown, online, time FROM VrntIP_Servers WHERE id = ?;");
    if (!read.Ok()) return 0;
    read.Bind(1, id);
    int32_t rows = 0;
    while (read.Step() == SQLITE_ROW) {
      ++rows;
      CopyOut(text1, capacity, read.Text(0));
      CopyOut(text2, capacity, read.Text(1));
      if (online != nullptr) *online = static_cast<uint32_t>(read.Int(2));
      if (time != nullptr) *time = static_cast<uint32_t>(read.Int(3));
    }
    return rows;
  }
  if (serverIndex < 0 || serverIndex > 1) return 0;
  // For the write operations the two buffers are inputs and are left unchanged.
  const std::string_view first = InputText(text1, capacity);
  const std::string_view second = InputText(text2, capacity);
  const int64_t value = online != nullptr ? static_cast<int64_t>(*online) : 0;
  switch (operation) {
    case kIpServerRowSetConfigResetOnline:
    case kIpServerRowSetConfig: {
      // For a row that already exists only ip_config changes, and online too in the resetting
      // form. The bound ip_lastknown and time count only when the row is new, so configuring a
      // server again keeps the address last seen for it.
      Statement upsert(db, operation == kIpServerRowSetConfigResetOnline
                               ? "INSERT INTO VrntIP_Servers(id, ip_config, ip_lastknown, online, time) "
                                 "VALUES(?, ?, ?, 0, ?) ON CONFLICT(id) DO UPDATE SET "
                                 "ip_config = excluded.ip_config, online = 0;"
                               : "INSERT INTO VrntIP_Servers(id, ip_config, ip_lastknown, online, time) "
                                 "VALUES(?, ?, ?, 0, ?) ON CONFLICT(id) DO UPDATE SET "
                                 "ip_config = excluded.ip_config;");
      upsert.Bind(1, id).Bind(2, first).Bind(3, second).Bind(4, Now()).Run();
      return 0;
    }
    case kIpServerRowSetLastKnown: {
      // Only an existing row is changed; without one nothing is stored. The address comes from
      // text2, and text1 plays no part.
      Statement update(db, "UPDATE VrntIP_Servers SET ip_lastknown = ?, online = ?, time = ? WHERE id = ?;");
      update.Bind(1, second).Bind(2, value).Bind(3, Now()).Bind(4, id).Run();
      return 0;
    }
    case kIpServerRowSetOnline: {
      Statement update(db, "UPDATE VrntIP_Servers SET online = ?, time = ? WHERE id = ?;");
      update.Bind(1, value).Bind(2, Now()).Bind(3, id).Run();
      return 0;
    }
    case kIpServerRowSetServerLists: {
      Statement update(db, "UPDATE VrntIP_Servers SET sl1 = ?, sl2 = ? WHERE id = ?;");
      update.Bind(1, first).Bind(2, second).Bind(3, id).Run();
      return 0;
    }
    case kIpServerRowDelete: {
      Statement remove(db, "DELETE FROM VrntIP_Servers WHERE id = ?;");
      remove.Bind(1, id).Run();
      return 0;
    }
    case kIpServerRowCountMismatch: {
      // IS NOT compares NULL like a value, so a NULL ip_config beside a known address counts as a
      // mismatch. A last known address that is empty or NULL does not count: the server has not
      // yet been seen anywhere. The result is 0 or 1.
      Statement count(db,
                      "SELECT COUNT(*) FROM VrntIP_Servers WHERE id = ? AND ip_config IS NOT ip_lastknown "
                      "AND ip_lastknown <> '';");
      if (!count.Ok()) return 0;
      count.Bind(1, id);
      return count.Step() == SQLITE_ROW ? static_cast<int32_t>(count.Int(0)) : 0;
    }
    default:
      return 0;  // an operation out of range is ignored
  }
}

// A client station: the server station runs the operation (command 71).
int32_t ServerRowThroughLink(int32_t operation, int32_t serverIndex, char* text1, char* text2, uint32_t* online,
                             uint32_t* time, uint32_t capacity) {
  std::unique_ptr<IpServerRowRequest> request(new (std::nothrow) IpServerRowRequest{});
  if (request == nullptr) {
    LOG_ERROR("calloc fails:");
    return 0;
  }
  request->operation = static_cast<uint32_t>(operation);
  request->serverIndex = static_cast<uint32_t>(serverIndex);
  platform::CopyA(request->text1, sizeof request->text1, InputText(text1, capacity));
  platform::CopyA(request->text2, sizeof request->text2, InputText(text2, capacity));
  if (online != nullptr) request->online = *online;
  if (time != nullptr) request->time = *time;
  request->capacity = capacity;
  // Any other result leaves the caller's buffers and numbers as they were, so the values preset by
  // the caller remain after a failed command.
  if (LinkCommand(kLinkIpServerRow, request.get()) == 1) {
    // The returned texts may lack their NUL: read at most the field.
    CopyOut(text1, capacity, std::string_view(request->text1, strnlen(request->text1, sizeof request->text1 - 1)));
    CopyOut(text2, capacity, std::string_view(request->text2, strnlen(request->text2, sizeof request->text2 - 1)));
    if (online != nullptr) *online = request->online;
    if (time != nullptr) *time = request->time;
  }
  return 0;
}

// ---- first creation -----------------------------------------------------------

// The old IP-server address of base.dat becomes server 1's row; without one
// the IP server kind goes back to 0. The field is cleared in the file and in
// the settings in use.
void MoveOldServerAddress() {
  auto record = std::make_unique<BaseRecord>();
  BaseRecord* rec = record.get();
  // A base.dat that does not exist is passed over silently; one that exists but does not give a
  // whole record is logged. In both cases neither the file nor the settings are touched.
  if (read_base(&rec) != kBaseRecordSize) {
    if (platform::FileExists(platform::ResolveDataPath(DataFolder, "base.dat"))) {
      LOG_ERROR("base.dat could not be read: the old IP server address was not moved to vrnt.db");
    }
    return;
  }
  const std::string old = platform::FieldText(rec->serverAddressText, sizeof rec->serverAddressText);
  if (!old.empty()) {
    // ServerRow takes non-const buffers, so it is given a copy. The row is stored before base.dat
    // is cleared: a stop between the two steps leaves the address in both places instead of in
    // neither.
    std::string address = old;
    ServerRow(g_db, kIpServerRowSetConfigResetOnline, 0, address.data(), nullptr, nullptr, nullptr,
              static_cast<uint32_t>(address.size() + 1));
  } else {
    rec->ipServerKind = 0;
  }
  std::memset(rec->serverAddressText, 0, sizeof rec->serverAddressText);
  if (write_base(&rec) != kBaseRecordSize) {
    LOG_ERROR("base.dat could not be written after its old IP server address moved to vrnt.db");
    return;
  }
  // Reached only after the file was written, so the settings in use do not run ahead of base.dat.
  // OpenStationDatabase already holds g_lock here, which fixes the order as g_lock first, then
  // ActiveSettingsLock; code that takes them the other way round could deadlock.
  platform::CriticalSectionLock settingsLock(ActiveSettingsLock);
  if (ActiveSettings != nullptr) {
    std::memset(ActiveSettings->serverAddressText, 0, sizeof ActiveSettings->serverAddressText);
    if (old.empty()) ActiveSettings->ipServerKind = 0;
  }
}

// ---- client lists ---------------------------------------------------------------

struct ListedUnit {
  uint32_t id = 0;
  std::string ip;
  bool udp = false;
  uint32_t time = 0;
};

// Members of another type than the expected one are ignored.
ListedUnit ReadUnit(const json_value& object) {
  // Fields that are absent keep their defaults: id 0 falls outside the range 1 to 999 that may be
  // inserted, and time 0 is replaced by the current time in UpdateIpClientList. If a member name
  // occurs twice, the later one wins.
  ListedUnit unit;
  for (unsigned i = 0; i < object.u.object.length; ++i) {
    const json_object_entry& member = object.u.object.values[i];
    const std::string_view name(member.name, member.name_length);
    const json_value& value = *member.value;
    if (name == "unitId" && value.type == json_integer) {
      unit.id = static_cast<uint32_t>(value.u.integer);
    } else if (name == "ip" && value.type == json_integer) {
      char text[16];
      IpToString(static_cast<uint32_t>(value.u.integer), text, sizeof text);
      unit.ip = text;
    } else if (name == "isUDP" && value.type == json_boolean) {
      unit.udp = value.u.boolean != 0;
    } else if (name == "unixTime" && value.type == json_integer) {
      unit.time = static_cast<uint32_t>(value.u.integer);
    }
  }
  return unit;
}

// Frees the parsed tree on every way out of UpdateIpClientList, including the early return after a
// failed write.
struct JsonDocument {
  json_value* root = nullptr;
  ~JsonDocument() {
    if (root != nullptr) json_value_free(root);
  }
};

// ---- host names ------------------------------------------------------------------

int32_t ResolveWithSystem(const char* name, uint32_t* address) {
  // Restricted to IPv4 because the result is a single 32-bit number. Naming one socket type keeps
  // the system from listing the same address once for each type.
  addrinfo hints{};
  hints.ai_family = AF_INET;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  const int rc = getaddrinfo(name, nullptr, &hints, &found);
  if (rc == 0) {
    // Stays in force when the lookup succeeds but its list holds no IPv4 address, so that case is
    // reported as "no data record". Otherwise the first IPv4 address is taken, in network byte
    // order.
    int32_t result = 11004;
    for (const addrinfo* a = found; a != nullptr; a = a->ai_next) {
      if (a->ai_family == AF_INET && a->ai_addr != nullptr) {
        *address = reinterpret_cast<const sockaddr_in*>(a->ai_addr)->sin_addr.s_addr;
        result = 0;
        break;
      }
    }
    freeaddrinfo(found);
    return result;
  }
  switch (rc) {
    case EAI_NONAME: return 11001;  // WSAHOST_NOT_FOUND
#ifdef EAI_NODATA
    case EAI_NODATA: return 11004;  // WSANO_DATA
#endif
    case EAI_ADDRFAMILY: return 11004;
    case EAI_AGAIN: return 11002;   // WSATRY_AGAIN
    case EAI_MEMORY: return 8;      // WSA_NOT_ENOUGH_MEMORY
    // EAI_SYSTEM means the reason is in errno, so errno has to be read before another call can
    // overwrite it.
    case EAI_SYSTEM: return WinsockErrorFromErrno(errno);
    default: return 11003;          // WSANO_RECOVERY
  }
}

// Holds a failure as well as an address. The expiry is measured in GetTickCount64 time, so setting
// the wall clock neither extends nor shortens it.
struct CachedResolution {
  int32_t error = 0;
  uint32_t address = 0;
  uint64_t expiresMs = 0;
};

// Guards the resolver pointer and the cache. It is released while a lookup runs, so a slow name
// does not block a thread whose name is already cached.
std::mutex g_resolveLock;
HostResolver g_resolver = nullptr;
std::map<std::string, CachedResolution> g_resolved;

// 0 and the address, or the resolver's error; from the cache while it holds.
int32_t Resolve(const std::string& name, uint32_t* address) {
  // Taken before the lookup, so the time spent waiting counts towards the expiry: a failure that
  // took 10 s to arrive is kept for another 20 s, not 30.
  const uint64_t now = GetTickCount64();
  HostResolver resolver;
  {
    std::lock_guard<std::mutex> lock(g_resolveLock);
    const auto it = g_resolved.find(name);
    if (it != g_resolved.end() && now < it->second.expiresMs) {
      *address = it->second.address;
      return it->second.error;
    }
    // Copied under the lock and called outside it. Two threads asking for the same new name may
    // both look it up; the later result then stays in the cache.
    resolver = g_resolver != nullptr ? g_resolver : ResolveWithSystem;
  }
  CachedResolution entry;
  entry.error = resolver(name.c_str(), &entry.address);
  entry.expiresMs = now + (entry.error == 0 ? kResolvedKeepMs : kFailedKeepMs);
  std::lock_guard<std::mutex> lock(g_resolveLock);
  // Bounds the map by dropping it whole when a result is to be stored and 64 names are present.
  // The cost is only that live names are looked up again.
  if (g_resolved.size() >= 64) g_resolved.clear();  // a few server names at most
  g_resolved[name] = entry;
  *address = entry.address;
  return entry.error;
}

// A value of the agreement check as an IPv4 number (network byte order); the
// "none" address when it is empty or cannot be resolved.
uint32_t AgreementAddress(std::string value) {
  if (value.size() > 254) value.resize(254);
  // A dotted address skips the lookup. A resolved name is rewritten as a dotted address, so both
  // kinds go through the same conversion at the end; an unresolved name stays as it is and
  // inet_addr turns it down.
  if (!value.empty() && IsValidIpv4(value.c_str()) == 0) {
    uint32_t address = 0;
    const int32_t error = Resolve(value, &address);
    if (error == 0) {
      char text[16];
      IpToString(ntohl(address), text, sizeof text);
      value = text;
    } else if (error == 11001) {
      LOG_ERROR("host not found");
    } else if (error == 11004) {
      LOG_ERROR("no data record found");
    } else {
      LOG_ERROR(("gethostbyname failed with error: " + std::to_string(error)).c_str());
    }
  }
  return inet_addr(value.c_str());
}

}  // namespace

// ---- the database ------------------------------------------------------------------

int32_t OpenStationDatabase(int32_t open) {
  std::lock_guard<std::recursive_mutex> lock(g_lock);
  if (open == 0) {
    // Done under g_lock, so no other operation of this database is between two of its statements
    // when the handle goes away. Closing twice is harmless, since the handle is null the second
    // time.
    if (g_db != nullptr) sqlite3_close_v2(g_db);
    g_db = nullptr;
    return 0;
  }
  // Opening an open database succeeds without touching it, so the purge day is kept and the tables
  // are not created again.
  if (g_db != nullptr) return 0;
  g_purgeDay = 0;
  if (DataFolder.empty()) {
    LOG_ERROR("Cannot open database: no data folder");
    return 1;
  }
  const std::string path = platform::ResolveDataPath(DataFolder, kDatabaseFile);
  // Has to be asked before the open call, which may create the file; afterwards a new database
  // could not be told from an old one and the address in base.dat would not be moved.
  const bool existed = platform::FileExists(path);
  // Serialized: the one connection is used by two threads.
  sqlite3* db = nullptr;
  const int rc =
      sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_FULLMUTEX, nullptr);
  // SQLite can hand back a handle even when opening fails. It carries the message and must still
  // be closed; closing a null handle does nothing.
  if (rc != SQLITE_OK) {
    const std::string message = db != nullptr ? sqlite3_errmsg(db) : sqlite3_errstr(rc);
    LOG_ERROR(("Cannot open database: " + message).c_str());
    sqlite3_close_v2(db);
    return 1;
  }
  sqlite3_busy_timeout(db, kBusyTimeoutMs);
  // A committed client list survives a crash or power loss whole.
  Exec(db, "PRAGMA journal_mode=WAL;");
  // In WAL mode, FULL syncs the log at each commit; a lower setting could lose the latest commits
  // in a power failure.
  Exec(db, "PRAGMA synchronous=FULL;");
  for (const char* create : kCreateStatements) Exec(db, create);
  // Must precede MoveOldServerAddress, which writes the server row through g_db, and must follow
  // the create statements, as the row needs its table.
  g_db = db;
  if (!existed) MoveOldServerAddress();
  return 0;
}

// Copies the stored addresses into the link records; a start value other than 1 does nothing. The
// buffer starts out zeroed because a missing row leaves it alone: a server without a row is thus
// registered with an empty address.
void RegisterIpServers(int32_t start) {
  if (start != 1) return;
  for (uint32_t link = 0; link < 2; ++link) {
    char address[256] = {};
    AccessIpServerRow(nullptr, kIpServerRowRead, static_cast<int32_t>(link), address, nullptr, nullptr, nullptr,
                      sizeof address);
    platform::CopyA(IpLinks[link].serverAddress, sizeof IpLinks[link].serverAddress, address);
    SetIpLinkServerAddress(link, address);
  }
}

int32_t AccessIpServerRow(void* database, int32_t operation, int32_t serverIndex, char* text1, char* text2,
                          uint32_t* online, uint32_t* time, uint32_t textCapacity) {
  // The database argument has no meaning on a client station and is ignored. g_lock is not taken,
  // so a slow link does not hold it.
  if (IsClientStation != 0) {
    return ServerRowThroughLink(operation, serverIndex, text1, text2, online, time, textCapacity);
  }
  std::lock_guard<std::recursive_mutex> lock(g_lock);
  return ServerRow(Database(database), operation, serverIndex, text1, text2, online, time, textCapacity);
}

// Works by marking and sweeping. Stored units that are not offline are set to -1, each listed unit
// is set to 1, and whatever is still -1 at the end has left. Say units 5 and 7 are online and the
// list names 5 and 9: 5 goes to -1 and back to 1 without a log entry if its address and transport
// are the same, 9 is inserted and logged online, and 7 remains at -1, is logged offline and
// becomes 0.
void UpdateIpClientList(const char* json, uint32_t length, int32_t serverIndex) {
  if (json == nullptr || length == 0 || serverIndex < 0 || serverIndex > 1) return;
  std::lock_guard<std::recursive_mutex> lock(g_lock);
  sqlite3* db = g_db;
  const std::string clients = Table(kClientTables, serverIndex);
  const std::string log = Table(kClientLogTables, serverIndex);
  // One transaction per list: a crash mid-list leaves the previous state,
  // never rows at -1.
  const bool inTransaction = Exec(db, "BEGIN IMMEDIATE;");
  // Ends only a transaction that was begun here, and rolls it back if the commit fails so the
  // connection is not left inside it. If BEGIN failed, each statement commits on its own and there
  // is nothing to end.
  const auto finish = [&] {
    if (inTransaction && !Exec(db, "COMMIT;")) Exec(db, "ROLLBACK;");
  };

  // Rows at 0 are left alone. That keeps "was offline before" (0) apart from "was online, not yet
  // confirmed" (-1), which decides below whether a listed unit has newly come online.
  Statement markPending(db, "UPDATE " + clients + " SET online = -1 WHERE online <> 0;");
  markPending.Run();

  JsonDocument document;
  json_settings settings{};
  settings.max_memory = kClientListMaxMemory;
  char error[json_error_max] = {};
  document.root = json_parse_ex(&settings, json, length, error);

  // Text that cannot be parsed, or whose top level is not an array, skips the loop. The result is
  // the same as for an empty array: the units marked above are logged and set offline.
  if (document.root != nullptr && document.root->type == json_array) {
    // Prepared once and run for each unit; Run resets and unbinds them between units.
    Statement backOnline(db, "UPDATE " + clients + " SET online = 1 WHERE unit_id = ? AND online = 0;");
    Statement confirm(db, "UPDATE " + clients + " SET time = ?, online = 1 WHERE unit_id = ?;");
    Statement lookup(db, "SELECT online, ip, udp FROM " + clients + " WHERE unit_id = ?;");
    Statement update(db, "UPDATE " + clients + " SET time = ?, online = 1, ip = ?, udp = ? WHERE unit_id = ?;");
    Statement insert(db, "INSERT INTO " + clients + "(unit_id, ip, udp, online, time) VALUES(?, ?, ?, 1, ?);");
    Statement logOnline(db, "INSERT INTO " + log + "(unit_id, ip, online, time) VALUES(?, ?, 1, ?);");
    const json_value& array = *document.root;
    for (unsigned i = 0; i < array.u.array.length; ++i) {
      const json_value* element = array.u.array.values[i];
      if (element == nullptr || element->type != json_object) continue;
      ListedUnit unit = ReadUnit(*element);
      if (unit.time == 0) unit.time = static_cast<uint32_t>(Now());
      int changed = 0;
      if (unit.id >= 1 && unit.id <= 999) {
        // One read and one write per unit: a unit that was offline comes
        // online (counted), its time is confirmed, and a new unit or a changed
        // address or transport is stored (counted). A failed write is the
        // insert's failure: logged, what came before stays, the rest of the
        // list is dropped.
        lookup.Bind(1, unit.id);
        // Three outcomes matter: SQLITE_ROW is a known unit, SQLITE_DONE a new one, and an error
        // counts as a failed write without trying the insert.
        const int found = lookup.Step();
        bool stored;
        if (found == SQLITE_ROW) {
          // Only whether the sum is above 0 matters. A unit that was offline and returns with a
          // new address counts 2 but still gets one log row; an online unit marked -1 with the
          // same address and transport counts 0 and gets none.
          changed += lookup.Int(0) == 0 ? 1 : 0;
          changed += lookup.Text(1) != unit.ip || lookup.Int(2) != (unit.udp ? 1 : 0) ? 1 : 0;
          // The columns must be read before this, and the read is closed before the same row is
          // updated.
          lookup.Reset();
          stored = update.Bind(1, unit.time).Bind(2, unit.ip).Bind(3, unit.udp ? 1 : 0).Bind(4, unit.id).Run();
        } else {
          lookup.Reset();
          stored = found == SQLITE_DONE &&
                   insert.Bind(1, unit.id).Bind(2, unit.ip).Bind(3, unit.udp ? 1 : 0).Bind(4, unit.time).Run();
          changed = 1;
        }
        if (!stored) {
          finish();
          return;
        }
      } else {
        // Never inserted, so normally absent; a row of such an id is confirmed only.
        if (backOnline.Bind(1, unit.id).Run()) changed = backOnline.Changes();
        // Has to follow backOnline: it sets online to 1 whatever the value was, after which a
        // return from offline could no longer be detected.
        confirm.Bind(1, unit.time).Bind(2, unit.id).Run();
      }
      // The log carries the station's own clock, while the client row keeps the time given in the
      // list.
      if (changed > 0) logOnline.Bind(1, unit.id).Bind(2, unit.ip).Bind(3, Now()).Run();
    }
  }

  // One value for both statements, so a unit's log entry and its row show the same moment of going
  // offline.
  const int64_t now = Now();
  // Must run before markOffline, because the value -1 is the only sign of which units have just
  // left.
  Statement logOffline(db, "INSERT INTO " + log + "(unit_id, ip, online, time) SELECT unit_id, ip, 0, ? FROM " +
                               clients + " WHERE online = -1 ORDER BY unit_id;");
  logOffline.Bind(1, now).Run();
  Statement markOffline(db, "UPDATE " + clients + " SET online = 0, time = ? WHERE online = -1;");
  markOffline.Bind(1, now).Run();
  finish();
  // Follows the commit, so the window reads the new state when it handles the message.
  PostStatusRefresh(serverIndex);
}

// Acts on a stored unit only. For an unknown one the update matches nothing, and as the log row is
// selected from the client table, nothing is logged either.
void SetIpClientOnline(uint32_t serverIndex, uint32_t unitId, uint32_t online) {
  if (serverIndex > 1) return;
  const auto index = static_cast<int32_t>(serverIndex);
  {
    std::lock_guard<std::recursive_mutex> lock(g_lock);
    sqlite3* db = g_db;
    const int64_t now = Now();
    Statement update(db, "UPDATE " + Table(kClientTables, index) + " SET online = ?, time = ? WHERE unit_id = ?;");
    update.Bind(1, static_cast<int32_t>(online)).Bind(2, now).Bind(3, unitId).Run();
    Statement logOffline(db, "INSERT INTO " + Table(kClientLogTables, index) +
                                 "(unit_id, ip, online, time) SELECT unit_id, ip, 0, ? FROM " +
                                 Table(kClientTables, index) + " WHERE unit_id = ?;");
    logOffline.Bind(1, now).Bind(2, unitId).Run();
  }
  PostStatusRefresh(index);
}

// scope -2 deletes all units of the server and -1 those that are offline. From 0 up it is a row
// number in the list window, not a unit id; the unit behind that row is deleted only if it is
// offline.
void DeleteIpClients(HWND window, int32_t serverIndex, int32_t scope) {
  if (serverIndex < 0 || serverIndex > 1 || scope < -2) return;
  int64_t unitId = -1;
  if (scope >= 0) {
    // The unit is the row's item data in the list window.
    if (window == nullptr || !IsWindow(window)) return;
    ListViewItem item;
    item.item = scope;
    // Asked before g_lock is taken, since SendMessage waits for the window's thread and that
    // thread may need the lock. If the row no longer exists, nothing is deleted.
    if (SendMessage(window, LVM_GETITEMW, 0, reinterpret_cast<LPARAM>(&item)) == 0) return;
    unitId = static_cast<int64_t>(item.lParam);
  }
  {
    std::lock_guard<std::recursive_mutex> lock(g_lock);
    const std::string clients = Table(kClientTables, serverIndex);
    if (scope == -2) {
      Statement(g_db, "DELETE FROM " + clients + ";").Run();
    } else if (scope == -1) {
      Statement(g_db, "DELETE FROM " + clients + " WHERE online = 0;").Run();
    } else {
      Statement remove(g_db, "DELETE FROM " + clients + " WHERE unit_id = ? AND online = 0;");
      remove.Bind(1, unitId).Run();
    }
  }
  PostStatusRefresh(serverIndex);
}

// Cheap enough to be called often: within the same day it returns after comparing the day of the
// month.
void PurgeIpClientLogDaily() {
  SYSTEMTIME local;
  GetLocalTime(&local);
  std::lock_guard<std::recursive_mutex> lock(g_lock);
  if (local.wDay == g_purgeDay) return;
  // Recorded before the deletes, so a purge that fails is not repeated on each call; the next
  // attempt comes with a new day or after the database is opened again.
  g_purgeDay = local.wDay;
  // With a current time of 3,000,000 the limit is 408,000: older entries go, while one stamped
  // exactly 408,000 stays.
  const int64_t cutoff = Now() - kClientLogKeepSeconds;
  for (const char* log : kClientLogTables) {
    Statement purge(g_db, std::string("DELETE FROM ") + log + " WHERE time < ?;");
    purge.Bind(1, cutoff).Run();
  }
}

// The array is both input and output: the caller puts the wanted server index into the first row,
// and that row is then overwritten with the first result. It must hold at least capacity rows.
int32_t ReadIpClientRows(void* rows, int32_t capacity) {
  if (rows == nullptr || capacity <= 0) return 0;
  auto* out = static_cast<IpClientRow*>(rows);
  const uint32_t serverIndex = out[0].serverIndex;
  if (serverIndex > 1) return 0;

  if (IsClientStation != 0) {
    // The reply may hold up to the link's 1,000 rows: read it into a buffer of
    // that size and hand on what the caller's array holds.
    std::unique_ptr<IpClientRow[]> reply(new (std::nothrow) IpClientRow[kLinkIpClientRowsMax]());
    if (reply == nullptr) {
      LOG_ERROR("calloc fails:");
      return 0;
    }
    // Carries the request, including the server index, to the server station in the first row.
    reply[0] = out[0];
    const int32_t got = LinkCommand(kLinkIpClientRows, reply.get());
    // A negative result becomes 0 rows, and a reply larger than the caller's array is cut: 1,000
    // rows received with a capacity of 200 give 200.
    const int32_t n = std::clamp(got, 0, std::min(capacity, static_cast<int32_t>(kLinkIpClientRowsMax)));
    for (int32_t i = 0; i < n; ++i) {
      // Text from the link may lack its NUL, so the last byte is forced before the row is handed
      // on.
      reply[i].ip[sizeof reply[i].ip - 1] = '\0';
      out[i] = reply[i];
    }
    return n;
  }

  // Connected client stations fetch the list again.
  MarkFileChanged(kChangedIpServerState);
  std::lock_guard<std::recursive_mutex> lock(g_lock);
  Statement select(g_db, "SELECT unit_id, ip, udp, online, time FROM " +
                             Table(kClientTables, static_cast<int32_t>(serverIndex)) + " ORDER BY unit_id;");
  if (!select.Ok()) return 0;
  int32_t n = 0;
  // Capacity is tested first, so no row is fetched that would have no place. A read error ends the
  // loop like the end of the table, and the rows read so far are returned.
  while (n < capacity && select.Step() == SQLITE_ROW) {
    IpClientRow& row = out[n++];
    row.unitId = static_cast<uint32_t>(select.Int(0));
    // Clears the whole field, so no remains of an earlier, longer address stay behind the new
    // text.
    std::memset(row.ip, 0, sizeof row.ip);
    CopyOut(row.ip, sizeof row.ip, select.Text(1));
    row.udp = static_cast<uint32_t>(select.Int(2));
    row.online = static_cast<uint32_t>(select.Int(3));
    row.time = static_cast<uint32_t>(select.Int(4));
  }
  return n;
}

int32_t CheckServerListAgreement(void* database, int32_t serverIndex) {
  if (serverIndex < 0 || serverIndex > 1) return 0;
  std::string values[4];
  {
    std::lock_guard<std::recursive_mutex> lock(g_lock);
    sqlite3* db = Database(database);
    Statement count(db, "SELECT COUNT(*) FROM VrntIP_Servers;");
    if (!count.Ok()) return 0;
    const int64_t rows = count.Step() == SQLITE_ROW ? count.Int(0) : 0;
    if (rows == 0) return 0;
    // Each server's list names server 1 first and server 2 second.
    const char* sql;
    // With a single row there is no second server to ask, so its own list entry is selected twice
    // and the four-way comparison amounts to three values.
    if (rows == 1) {
      sql = serverIndex == 0 ? "SELECT ip_config, ip_lastknown, sl1, sl1 FROM VrntIP_Servers WHERE id = 1;"
                             : "SELECT ip_config, ip_lastknown, sl2, sl2 FROM VrntIP_Servers WHERE id = 2;";
    } else {
      // a is server 1 and b is server 2. For index 1 the configured and last known addresses come
      // from b, and sl2, the entry for the second server, is taken from both rows.
      sql = serverIndex == 0 ? "SELECT a.ip_config, a.ip_lastknown, a.sl1, b.sl1 FROM VrntIP_Servers a, "
                               "VrntIP_Servers b WHERE a.id = 1 AND b.id = 2;"
                             : "SELECT b.ip_config, b.ip_lastknown, b.sl2, a.sl2 FROM VrntIP_Servers a, "
                               "VrntIP_Servers b WHERE a.id = 1 AND b.id = 2;";
    }
    Statement select(db, sql);
    if (!select.Ok()) return 0;
    if (select.Step() == SQLITE_ROW) {
      for (int i = 0; i < 4; ++i) values[i] = select.Text(i);
    }
  }
  // Resolved outside the database's lock: the link thread need not wait on DNS.
  uint32_t addresses[4];
  for (int i = 0; i < 4; ++i) addresses[i] = AgreementAddress(values[i]);
  return addresses[0] == addresses[1] && addresses[1] == addresses[2] && addresses[2] == addresses[3] ? 1 : 0;
}

// A null resolver brings back the system lookup. The cache is emptied so that results of the
// previous resolver are not returned in place of the new one's.
void SetHostResolverForTest(HostResolver resolver) {
  std::lock_guard<std::mutex> lock(g_resolveLock);
  g_resolver = resolver;
  g_resolved.clear();
}

// Makes the next agreement check look names up afresh, including those whose failure would
// otherwise be held for 30 s.
void ClearHostResolutionCache() {
  std::lock_guard<std::mutex> lock(g_resolveLock);
  g_resolved.clear();
}
