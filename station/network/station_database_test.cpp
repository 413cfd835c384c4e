#include "station/network/station_database.h"

#include <signal.h>
#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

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
#include "station/network/client_access.h"
#include "station/network/ip_link.h"
#include "station/network/server_list.h"
#include "station/network/link_protocol.h"
#include "station/network/link_server.h"
#include "tests/support/fake_clock.h"
#include "tests/support/link_command_recorder.h"
#include "tests/support/temp_folder.h"

namespace {

// Noon leaves twelve hours to the next UTC day, which the purge test counts on: +2 h is still the
// same day, +12 h is the next one.
constexpr int64_t kStart = 1773576000;  // 2026-03-15 12:00:00 UTC
constexpr int64_t kDay = 86400;

class StationDatabaseTest : public ::testing::Test {
 protected:
  // DataFolder has to name the temporary folder before the open, since vrnt.db is created there.
  // The folder is new for each test, so each test starts with a newly created database.
  void SetUp() override {
    DataFolder = data_.path();
    SetErrorLogFolder(logs_.path());
    IsClientStation = 0;
    for (auto& word : ClientChangeWord) word.store(0);
    ClearHostResolutionCache();
    ASSERT_EQ(OpenStationDatabase(1), 0);
  }
  // The database is closed while DataFolder still names its folder; the temporary folders
  // themselves go later, with the fixture's members. The globals, the resolver and the responder
  // are shared by the whole process, so whatever a test changed would otherwise reach the next
  // one.
  void TearDown() override {
    OpenStationDatabase(0);
    IsClientStation = 0;
    SetHostResolverForTest(nullptr);
    SetLinkCommandResponder({});
    TakeLinkCommandRequests();
    IpServerStatusWindow.store(nullptr);
    SetErrorLogFolder("");
    DataFolder.clear();
  }

  std::string DbPath() const { return data_.File("vrnt.db"); }

  // The rows of a query on a second connection, "a|b|c" per row, rows joined by "; ".
  std::string Query(const std::string& sql) const {
    // A separate connection sees committed data only, so a change still held in an open
    // transaction would not show up in the result.
    sqlite3* db = nullptr;
    EXPECT_EQ(sqlite3_open_v2(DbPath().c_str(), &db, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
    sqlite3_stmt* stmt = nullptr;
    std::string out;
    if (sqlite3_prepare_v2(db, sql.c_str(), -1, &stmt, nullptr) == SQLITE_OK) {
      while (sqlite3_step(stmt) == SQLITE_ROW) {
        if (!out.empty()) out += "; ";
        for (int c = 0; c < sqlite3_column_count(stmt); ++c) {
          if (c != 0) out += "|";
          // SQLite turns integers into text here, so numbers and strings can be compared alike. A
          // null pointer means SQL NULL and is written as "NULL", which keeps it apart from an
          // empty text.
          const auto* t = reinterpret_cast<const char*>(sqlite3_column_text(stmt, c));
          out += t != nullptr ? t : "NULL";
        }
      }
    } else {
      ADD_FAILURE() << sqlite3_errmsg(db);
    }
    // The statement must be finalized before the close, because sqlite3_close refuses a connection
    // that still has one. After a failed prepare stmt is null, which sqlite3_finalize accepts.
    sqlite3_finalize(stmt);
    sqlite3_close(db);
    return out;
  }
  std::string Clients(int server = 0) const {
    return Query("SELECT unit_id, ip, udp, online, time FROM VrntIP" + std::to_string(server + 1) +
                 "_Clients ORDER BY unit_id;");
  }
  // The log rows relative to the start time: "unit|ip|online|+seconds".
  std::string Log(int server = 0) const {
    // The '+' is put before the difference whatever its sign, so a row from 31 days before the
    // start reads "+-2678400". Ordering by id gives the rows in the order they were logged.
    return Query("SELECT unit_id, ip, online, '+' || (time - " + std::to_string(kStart) + ") FROM VrntIP" +
                 std::to_string(server + 1) + "_ClientLog ORDER BY id;");
  }
  void Apply(const std::string& json, int32_t server = 0) {
    UpdateIpClientList(json.data(), static_cast<uint32_t>(json.size()), server);
  }
  // Joins the text of the .log files in the log folder; an empty result means that nothing was
  // logged.
  std::string ErrorLog() const {
    std::string all;
    for (const std::string& name : platform::ListFiles(logs_.path(), "*.log")) {
      std::string bytes;
      platform::ReadWholeFile(platform::JoinPath(logs_.path(), name), bytes);
      all += bytes;
    }
    return all;
  }
  // Returns "none" when there is no row, but "|" for a row whose two addresses are empty. capacity
  // may be lowered to test truncation, but must not exceed the 256 bytes of the local buffers.
  std::string Row(int32_t index, uint32_t* online = nullptr, uint32_t* time = nullptr, uint32_t capacity = 256) {
    char one[256] = {};
    char two[256] = {};
    const int32_t n = AccessIpServerRow(nullptr, kIpServerRowRead, index, one, two, online, time, capacity);
    return n == 0 ? "none" : std::string(one) + "|" + two;
  }
  // AccessIpServerRow takes writable buffers, so the literals are copied into strings first. A
  // null argument is passed on as null and not as an empty buffer, so both forms can be tested.
  void SetRow(int32_t op, int32_t index, const char* one, const char* two, uint32_t online = 0) {
    std::string a = one != nullptr ? one : "";
    std::string b = two != nullptr ? two : "";
    AccessIpServerRow(nullptr, op, index, one != nullptr ? a.data() : nullptr, two != nullptr ? b.data() : nullptr,
                      &online, nullptr, 256);
  }

  // Members are built before SetUp runs, so the first open already sees the fake time.
  testing_support::FakeClock clock_{kStart};
  testing_support::TempFolder data_;
  testing_support::TempFolder logs_;
};

// The five statements as sqlite_master keeps them.
std::vector<std::string> ExpectedSchema() {
  const char* statements[] = {
      "CREATE TABLE IF NOT EXISTS VrntIP1_Clients(unit_id INTEGER PRIMARY KEY, ip TEXT, udp INTEGER, online "
      "INTEGER, time INTEGER);",
      "CREATE TABLE IF NOT EXISTS VrntIP2_Clients(unit_id INTEGER PRIMARY KEY, ip TEXT, udp INTEGER, online "
      "INTEGER, time INTEGER);",
      "CREATE TABLE IF NOT EXISTS VrntIP1_ClientLog(id INTEGER PRIMARY KEY, unit_id INTEGER, ip TEXT, online "
      "INTEGER, time INTEGER);",
      "CREATE TABLE IF NOT EXISTS VrntIP2_ClientLog(id INTEGER PRIMARY KEY, unit_id INTEGER, ip TEXT, online "
      "INTEGER, time INTEGER);",
      "CREATE TABLE IF NOT EXISTS VrntIP_Servers(id INTEGER PRIMARY KEY, ip_config TEXT, ip_lastknown TEXT, online "
      "INTEGER, time INTEGER, sl1 TEXT, sl2 TEXT);",
  };
  std::vector<std::string> out;
  for (std::string s : statements) {
    // SQLite stores the statement without IF NOT EXISTS and without the closing semicolon, so both
    // are taken off before the comparison. The rest, spaces included, has to match to the letter.
    s.replace(0, std::strlen("CREATE TABLE IF NOT EXISTS "), "CREATE TABLE ");
    s.pop_back();
    out.push_back(s);
  }
  return out;
}

// "ok" from the sqlite3 tool when it is installed, else from the library.
std::string IntegrityCheck(const std::string& path) {
  // The command-line tool checks the file from another process, independent of the library linked
  // into the test.
  if (platform::FileExists("/usr/bin/sqlite3")) {
    // Error output is merged into the result, so a tool that cannot open the file gives a text
    // other than "ok" and the caller's comparison shows the reason.
    const std::string command = "/usr/bin/sqlite3 -readonly '" + path + "' 'PRAGMA integrity_check;' 2>&1";
    FILE* tool = popen(command.c_str(), "r");
    std::string out;
    char buffer[256];
    while (tool != nullptr && fgets(buffer, sizeof buffer, tool) != nullptr) out += buffer;
    if (tool != nullptr) pclose(tool);
    while (!out.empty() && (out.back() == '\n' || out.back() == '\r')) out.pop_back();
    return out;
  }
  sqlite3* db = nullptr;
  sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr);
  std::string out;
  sqlite3_exec(
      db, "PRAGMA integrity_check;",
      [](void* o, int, char** values, char**) {
        *static_cast<std::string*>(o) += values[0] != nullptr ? values[0] : "";
        // Returning 0 lets sqlite3_exec go on to the next row, so a damaged file yields its
        // messages run together, while a sound one yields the single row "ok".
        return 0;
      },
      &out, nullptr);
  sqlite3_close(db);
  return out;
}

TEST_F(StationDatabaseTest, EveryOpenRunsTheFiveStatementsInOrder) {
  std::vector<std::string> schema;
  // A table's row in sqlite_master is added when the table is created, so ordering by rowid shows
  // the order in which the statements ran.
  const std::string rows = Query("SELECT sql FROM sqlite_master WHERE type = 'table' ORDER BY rowid;");
  size_t from = 0;
  // Splits the joined rows again at "; ". That works because no stored statement contains this
  // pair: the column lists use commas and the closing semicolon is gone.
  while (from <= rows.size()) {
    const size_t to = rows.find("; ", from);
    schema.push_back(rows.substr(from, to == std::string::npos ? std::string::npos : to - from));
    if (to == std::string::npos) break;
    from = to + 2;
  }
  EXPECT_EQ(schema, ExpectedSchema());
  // WAL mode is recorded in the database file, so this second connection reports what the module's
  // connection set.
  EXPECT_EQ(Query("PRAGMA journal_mode;"), "wal");
  // A reopen keeps the rows and logs no error.
  SetRow(kIpServerRowSetConfig, 0, "10.0.0.1", "");
  // The second open runs the CREATE statements on tables that exist already; IF NOT EXISTS is what
  // keeps the row and the error log as they were.
  OpenStationDatabase(0);
  ASSERT_EQ(OpenStationDatabase(1), 0);
  EXPECT_EQ(Row(0), "10.0.0.1|");
  EXPECT_EQ(ErrorLog(), "");
  OpenStationDatabase(0);
  EXPECT_EQ(IntegrityCheck(DbPath()), "ok");
}

TEST_F(StationDatabaseTest, AFileThatIsNoDatabaseIsLoggedAndChangesNothing) {
  OpenStationDatabase(0);
  ASSERT_TRUE(platform::DeleteFile(DbPath()));
  // SetUp has already made a real database, so it is closed and deleted first. The new content
  // lacks SQLite's header, which SQLite notices when a statement first reads the file and not when
  // the handle is opened; the test therefore looks for the SQL error in the log.
  ASSERT_TRUE(platform::WriteFileAtomic(DbPath(), std::string(4096, 'x')));
  OpenStationDatabase(1);
  EXPECT_NE(ErrorLog().find("SQL error: file is not a database"), std::string::npos);
  // With an unusable file a list and a row read must still return quietly, and the bytes compared
  // below show that neither wrote to it.
  Apply(R"([{"unitId":5}])");
  EXPECT_EQ(Row(0), "none");
  OpenStationDatabase(0);
  std::string bytes;
  platform::ReadWholeFile(DbPath(), bytes);
  EXPECT_EQ(bytes, std::string(4096, 'x'));
}

// The first creation moves the old address of base.dat to server 1's row.
TEST_F(StationDatabaseTest, FirstCreationTakesTheOldServerAddress) {
  // One case of the move: the address and kind in base.dat before the first open, then the row of
  // server 1 and the kind expected after it.
  struct Case {
    const char* oldAddress;
    uint8_t kind;
    const char* row;
    uint8_t kindAfter;
  };
  // In the first case the address moves to the row and kind 2 stays. In the second there is no
  // address to move, so no row appears and kind 1 becomes 0.
  const Case cases[] = {
      {"192.168.7.9", 2, "192.168.7.9|", 2},
      {"", 1, "none", 0},
  };
  for (const Case& c : cases) {
    OpenStationDatabase(0);
    // The -wal and -shm files belong to the deleted database and must go with it, or SQLite could
    // try to apply the old log to the new file.
    for (const char* name : {"vrnt.db", "vrnt.db-wal", "vrnt.db-shm"}) platform::DeleteFile(data_.File(name));
    auto base = std::make_unique<BaseRecord>();
    platform::CopyToField(base->serverAddressText, sizeof base->serverAddressText, c.oldAddress);
    base->ipServerKind = c.kind;
    // base.dat must be in place before the open, because it is read when the database file is
    // first created.
    ASSERT_TRUE(platform::WriteFileAtomic(data_.File("base.dat"),
                                          std::string(reinterpret_cast<const char*>(base.get()), kBaseRecordSize)));
    ASSERT_EQ(OpenStationDatabase(1), 0);
    EXPECT_EQ(Row(0), c.row) << c.oldAddress;
    EXPECT_EQ(Row(1), "none");
    auto stored = std::make_unique<BaseRecord>();
    ASSERT_EQ(platform::ReadAt(data_.File("base.dat"), 0, stored.get(), kBaseRecordSize), kBaseRecordSize);
    // The address is emptied in base.dat whether or not there was one, so afterwards it lives in
    // the server row alone.
    EXPECT_EQ(platform::FieldText(stored->serverAddressText, sizeof stored->serverAddressText), "");
    EXPECT_EQ(stored->ipServerKind, c.kindAfter);

    // A later open leaves base.dat alone.
    platform::CopyToField(base->serverAddressText, sizeof base->serverAddressText, "10.9.9.9");
    ASSERT_TRUE(platform::WriteFileAtomic(data_.File("base.dat"),
                                          std::string(reinterpret_cast<const char*>(base.get()), kBaseRecordSize)));
    OpenStationDatabase(0);
    ASSERT_EQ(OpenStationDatabase(1), 0);
    EXPECT_EQ(Row(0), c.row);
  }
}

// Each step applies a list at start + seconds and shows the client table and the log after it.
struct ListStep {
  int64_t at;
  const char* json;
  // The whole client table in id order, as "unit|ip|udp|online|time"; unlike the log it is
  // compared in full after each step.
  const char* clients;
  const char* log;  // the rows the step added
};
struct ListCase {
  const char* name;
  // The steps of one case build on each other in one database; the next case starts with a new
  // file.
  std::vector<ListStep> steps;
};

// A unit that stays online with the same address and transport gets its new time but no log row;
// one already offline keeps its old time. A missing or wrongly typed unixTime becomes the clock's
// time, and such an ip becomes empty. Ids 0 and 1000 are dropped, while 4294967297 is 2^32 + 1 and
// lands on unit 1 in 32 bits. New units are logged in list order, so 999 comes before 1 in the log
// although the table shows 1 first. An object in place of an array confirms no unit, so both go
// offline.
TEST_F(StationDatabaseTest, ClientListsAsTheServerReportsThem) {
  // 167772161 is 10.0.0.1, 167772162 10.0.0.2.
  const ListCase cases[] = {
      {"empty lists",
       {{0, R"([{"unitId":5,"ip":167772161,"unixTime":1000}])", "5|10.0.0.1|0|1|1000", "5|10.0.0.1|1|+0"},
        {10, "[]", "5|10.0.0.1|0|0|1773576010", "5|10.0.0.1|0|+10"},
        {20, "[]", "5|10.0.0.1|0|0|1773576010", ""}}},
      {"staying online and a transport change",
       {{0, R"([{"unitId":7,"ip":167772161,"isUDP":false,"unixTime":50}])", "7|10.0.0.1|0|1|50", "7|10.0.0.1|1|+0"},
        {5, R"([{"unitId":7,"ip":167772161,"isUDP":false,"unixTime":60}])", "7|10.0.0.1|0|1|60", ""},
        {6, R"([{"unitId":7,"ip":167772161,"isUDP":true,"unixTime":70}])", "7|10.0.0.1|1|1|70", "7|10.0.0.1|1|+6"},
        {7, R"([{"unitId":7,"ip":167772162,"isUDP":true,"unixTime":80}])", "7|10.0.0.2|1|1|80", "7|10.0.0.2|1|+7"}}},
      {"ids out of range and defaults",
       {{0, R"([{"unitId":0,"ip":1},{"unitId":1000,"ip":1},{"unitId":999},{"unitId":4294967297,"unixTime":9}])",
         "1||0|1|9; 999||0|1|1773576000", "999||1|+0; 1||1|+0"}}},
      {"members of another type",
       {{0, R"([{"unitId":3,"ip":"10.0.0.9","isUDP":1,"unixTime":"5"},7,"x",[1]])", "3||0|1|1773576000",
         "3||1|+0"}}},
      {"a unit back from offline",
       {{0, R"([{"unitId":2,"ip":167772161}])", "2|10.0.0.1|0|1|1773576000", "2|10.0.0.1|1|+0"},
        {1, R"([])", "2|10.0.0.1|0|0|1773576001", "2|10.0.0.1|0|+1"},
        {2, R"([{"unitId":2,"ip":167772161,"unixTime":77}])", "2|10.0.0.1|0|1|77", "2|10.0.0.1|1|+2"}}},
      {"text that is no list",
       {{0, R"([{"unitId":2},{"unitId":3}])", "2||0|1|1773576000; 3||0|1|1773576000", "2||1|+0; 3||1|+0"},
        {1, R"({"unitId":2})", "2||0|0|1773576001; 3||0|0|1773576001", "2||0|+1; 3||0|+1"},
        {2, R"([{"unitId":2})", "2||0|0|1773576001; 3||0|0|1773576001", ""}}},
  };
  for (const ListCase& c : cases) {
    DeleteIpClients(nullptr, 0, -2);
    OpenStationDatabase(0);
    // A new file empties the log too, which DeleteIpClients leaves in place; the expected log rows
    // of a case count from nothing.
    for (const char* name : {"vrnt.db", "vrnt.db-wal", "vrnt.db-shm"}) platform::DeleteFile(data_.File(name));
    ASSERT_EQ(OpenStationDatabase(1), 0);
    size_t logRows = 0;
    for (const ListStep& step : c.steps) {
      clock_.SetUtc(kStart + step.at);
      Apply(step.json);
      EXPECT_EQ(Clients(), step.clients) << c.name << " at +" << step.at;
      const std::string log = Log();
      std::string added = log;
      for (size_t i = 0, at = 0; i < logRows; ++i) {
        at = added.find("; ");
        added = at == std::string::npos ? "" : added.substr(at + 2);
      }
      EXPECT_EQ(added, step.log) << c.name << " at +" << step.at;
      // The fields hold no semicolon, so the number of separators plus one is the number of rows;
      // an empty log has to be counted as 0 separately.
      logRows = log.empty() ? 0 : static_cast<size_t>(std::count(log.begin(), log.end(), ';') + 1);
      EXPECT_EQ(Clients(1), "");  // the other server's table is untouched
    }
  }
  EXPECT_EQ(ErrorLog(), "");
}

TEST_F(StationDatabaseTest, ListsForAnotherServerIndexOrWithoutTextAreIgnored) {
  Apply(R"([{"unitId":1}])", 1);
  EXPECT_EQ(Clients(1), "1||0|1|1773576000");
  // Neither index 2 nor -1 names a server, so unit 2 must not turn up in either table. The two
  // direct calls after them cover a null text with a length and a text of length 0; the latter
  // must not count as an empty list, which would take unit 1 offline.
  Apply(R"([{"unitId":2}])", 2);
  Apply(R"([{"unitId":2}])", -1);
  UpdateIpClientList(nullptr, 10, 0);
  UpdateIpClientList("[]", 0, 1);
  EXPECT_EQ(Clients(0), "");
  EXPECT_EQ(Clients(1), "1||0|1|1773576000");
  // A list past the parser's memory limit confirms nothing.
  std::string big = "[";
  // 200,000 entries of 20 characters make about 4 MB. The closing "{}" takes up the last comma, so
  // the text is valid JSON and it is the memory limit that stops the parse.
  for (int i = 0; i < 200000; ++i) big += R"({"unitId":1,"ip":1},)";
  big += "{}]";
  Apply(big, 1);
  // Unit 1 goes offline although the text names it: a list that cannot be parsed is treated like
  // an empty one.
  EXPECT_EQ(Clients(1), "1||0|0|1773576000");
}

// The status window hears of every change, with the server index.
class RefreshWindow {
 public:
  RefreshWindow() {
    // The handler captures this, so the object must stay where it is for as long as the window
    // exists. A refresh is WM_USER + 1 with the server index in lParam.
    handle_ = platform::CreateWindowHandle([this](HWND, UINT msg, WPARAM, LPARAM l) -> LRESULT {
      if (msg == WM_USER + 1) refreshes.push_back(static_cast<int>(l));
      return 0;
    });
    IpServerStatusWindow.store(handle_);
  }
  ~RefreshWindow() {
    // The shared handle is cleared before the window is destroyed, so the module finds no window
    // that is already gone.
    IpServerStatusWindow.store(nullptr);
    platform::DestroyWindowHandle(handle_);
  }
  std::vector<int> Take() {
    // Waiting messages reach the handler only when they are pumped. Emptying the vector at the
    // same time makes each call report just the refreshes since the last one.
    platform::PumpMessages();
    return std::exchange(refreshes, {});
  }
  std::vector<int> refreshes;

 private:
  HWND handle_;
};

TEST_F(StationDatabaseTest, MarkingAUnitOfflineLogsItAndTellsTheStatusWindow) {
  RefreshWindow status;
  Apply(R"([{"unitId":901,"ip":167772161}])", 1);
  EXPECT_EQ(status.Take(), std::vector<int>{1});
  clock_.SetUtc(kStart + 30);
  // Unit 902 has no row, so it adds no log row, yet a refresh still goes out for it. The second
  // Take therefore gets {1, 1}, one for 901 and one for 902, and nothing for index 2.
  SetIpClientOnline(1, 901, 0);
  SetIpClientOnline(1, 902, 0);  // no row: nothing logged
  SetIpClientOnline(2, 901, 0);  // ignored
  EXPECT_EQ(Clients(1), "901|10.0.0.1|0|0|1773576030");
  EXPECT_EQ(Log(1), "901|10.0.0.1|1|+0; 901|10.0.0.1|0|+30");
  EXPECT_EQ(status.Take(), (std::vector<int>{1, 1}));  // index 2 is ignored
}

TEST_F(StationDatabaseTest, DeletingClientsKeepsOnlineUnitsAndTheLog) {
  RefreshWindow status;
  // The list window: row n holds unit 10 + n.
  const HWND list = platform::CreateWindowHandle([](HWND, UINT msg, WPARAM, LPARAM l) -> LRESULT {
    // Plays the list view that DeleteIpClients asks for a row's unit: rows 0 to 3 answer with
    // units 10 to 13, and a higher row returns 0, which must delete nothing.
    if (msg != LVM_GETITEMW) return 0;
    auto* item = reinterpret_cast<ListViewItem*>(l);
    if (item->item > 3 || (item->mask & LVIF_PARAM) == 0) return 0;
    item->lParam = 10 + item->item;
    return 1;
  });
  struct Case {
    HWND window;
    int32_t scope;
    const char* left;
  };
  // Scope 1 with no window cannot be turned into a unit and deletes nothing, as does the unknown
  // scope -3. Scope -1 takes the offline units 11 and 13, and -2 takes the online ones as well.
  const Case cases[] = {
      {list, 1, "10; 12; 13"},      // unit 11 is offline
      {list, 0, "10; 11; 12; 13"},  // unit 10 is online
      {list, 9, "10; 11; 12; 13"},  // no such row
      {nullptr, 1, "10; 11; 12; 13"},
      {nullptr, -1, "10; 12"},
      {nullptr, -3, "10; 11; 12; 13"},
      {nullptr, -2, ""},
  };
  for (const Case& c : cases) {
    // Each case starts from an emptied table. The first list brings units 10 to 13 online and the
    // second leaves out 11 and 13, which puts them offline.
    DeleteIpClients(nullptr, 0, -2);
    Apply(R"([{"unitId":10},{"unitId":11},{"unitId":12},{"unitId":13}])");
    Apply(R"([{"unitId":10},{"unitId":12}])");
    // The log keeps growing from case to case, so it is captured just before the delete and
    // compared with itself afterwards.
    const std::string log = Log();
    status.Take();
    DeleteIpClients(c.window, 0, c.scope);
    EXPECT_EQ(Query("SELECT unit_id FROM VrntIP1_Clients ORDER BY unit_id;"), c.left) << c.scope;
    EXPECT_EQ(Log(), log);
  }
  platform::DestroyWindowHandle(list);
}

TEST_F(StationDatabaseTest, TheLogIsPurgedOnTheFirstCallAndThenOnceADay) {
  // The two log rows lie on either side of the 30-day limit at the start time: one is 31 days old
  // (2,678,400 s), the other an hour short of 30 days (2,592,000 - 3,600 = 2,588,400 s).
  clock_.SetUtc(kStart - 31 * kDay);
  Apply(R"([{"unitId":1}])");
  clock_.SetUtc(kStart - 30 * kDay + 3600);
  Apply("[]");
  ASSERT_EQ(Log(), "1||1|+-2678400; 1||0|+-2588400");
  clock_.SetUtc(kStart);
  PurgeIpClientLogDaily();  // the first call after start
  EXPECT_EQ(Log(), "1||0|+-2588400");
  clock_.SetUtc(kStart + 2 * 3600);  // that row is now past 30 days, but the day is the same
  PurgeIpClientLogDaily();
  EXPECT_EQ(Log(), "1||0|+-2588400");
  // The change of day is what lets the purge run again; the second row, past the limit since an
  // hour after the start, is removed only now.
  clock_.SetUtc(kStart + 12 * 3600);  // midnight: the next day
  PurgeIpClientLogDaily();
  EXPECT_EQ(Log(), "");
}

// Each step runs one operation on the server rows; the result and the rows after it.
TEST_F(StationDatabaseTest, ServerRowOperations) {
  struct Step {
    int32_t op;
    int32_t index;
    const char* one;
    const char* two;
    uint32_t online;
    int32_t result;
    const char* rows;  // id|ip_config|ip_lastknown|online|time|sl1|sl2
  };
  const Step steps[] = {
      {kIpServerRowSetConfigResetOnline, 0, "a.example", "10.0.0.1", 0, 0, "1|a.example|10.0.0.1|0|+0|NULL|NULL"},
      {kIpServerRowSetOnline, 0, nullptr, nullptr, 5, 0, "1|a.example|10.0.0.1|5|+1|NULL|NULL"},
      {kIpServerRowSetConfig, 0, "b.example", "x", 0, 0, "1|b.example|10.0.0.1|5|+1|NULL|NULL"},
      {kIpServerRowSetConfigResetOnline, 0, "c.example", "x", 0, 0, "1|c.example|10.0.0.1|0|+1|NULL|NULL"},
      {kIpServerRowCountMismatch, 0, nullptr, nullptr, 0, 1, "1|c.example|10.0.0.1|0|+1|NULL|NULL"},
      {kIpServerRowSetLastKnown, 0, "ignored", "c.example", 1, 0, "1|c.example|c.example|1|+5|NULL|NULL"},
      {kIpServerRowCountMismatch, 0, nullptr, nullptr, 0, 0, "1|c.example|c.example|1|+5|NULL|NULL"},
      {kIpServerRowSetServerLists, 0, "10.0.0.1", "10.0.0.2", 0, 0, "1|c.example|c.example|1|+5|10.0.0.1|10.0.0.2"},
      {kIpServerRowSetConfig, 1, "d.example", nullptr, 0, 0,
       "1|c.example|c.example|1|+5|10.0.0.1|10.0.0.2; 2|d.example||0|+8|NULL|NULL"},
      {kIpServerRowCountMismatch, 1, nullptr, nullptr, 0, 0,  // an empty last-known address counts nothing
       "1|c.example|c.example|1|+5|10.0.0.1|10.0.0.2; 2|d.example||0|+8|NULL|NULL"},
      {kIpServerRowSetConfig, 2, "e.example", nullptr, 0, 0,  // index 2 and operations out of range: ignored
       "1|c.example|c.example|1|+5|10.0.0.1|10.0.0.2; 2|d.example||0|+8|NULL|NULL"},
      {8, 0, "f", "g", 0, 0, "1|c.example|c.example|1|+5|10.0.0.1|10.0.0.2; 2|d.example||0|+8|NULL|NULL"},
      {-1, 1, "f", "g", 0, 0, "1|c.example|c.example|1|+5|10.0.0.1|10.0.0.2; 2|d.example||0|+8|NULL|NULL"},
      {kIpServerRowRead, 1, nullptr, nullptr, 0, 1,
       "1|c.example|c.example|1|+5|10.0.0.1|10.0.0.2; 2|d.example||0|+8|NULL|NULL"},
      {kIpServerRowRead, 7, nullptr, nullptr, 0, 0,
       "1|c.example|c.example|1|+5|10.0.0.1|10.0.0.2; 2|d.example||0|+8|NULL|NULL"},
      {kIpServerRowDelete, 0, nullptr, nullptr, 0, 0, "2|d.example||0|+8|NULL|NULL"},
  };
  // One time per step, so a new step needs an entry here too. The time moves on at the steps that
  // stamp a row: +1 for setting online, +5 for the last-known address and +8 for inserting server
  // 2.
  int64_t at[] = {0, 1, 1, 1, 1, 5, 5, 5, 8, 8, 8, 8, 8, 8, 8, 8};
  for (size_t i = 0; i < std::size(steps); ++i) {
    const Step& s = steps[i];
    clock_.SetUtc(kStart + at[i]);
    std::string one = s.one != nullptr ? s.one : "";
    std::string two = s.two != nullptr ? s.two : "";
    // The operation gets a pointer and a read writes through it, so the value is copied out of the
    // constant step.
    uint32_t online = s.online;
    EXPECT_EQ(AccessIpServerRow(nullptr, s.op, s.index, s.one != nullptr ? one.data() : nullptr,
                                s.two != nullptr ? two.data() : nullptr, &online, nullptr, 256),
              s.result)
        << "step " << i;
    EXPECT_EQ(Query("SELECT id, ip_config, ip_lastknown, online, '+' || (time - " + std::to_string(kStart) +
                    "), sl1, sl2 FROM VrntIP_Servers ORDER BY id;"),
              s.rows)
        << "step " << i;
  }
  // A read copies at most capacity - 1 characters and the online value and time.
  uint32_t online = 9;
  uint32_t time = 0;
  // A capacity of 5 leaves room for four characters and the NUL, so "d.example" comes back as
  // "d.ex". online starts at 9 so that the 0 read below must have come from the row.
  EXPECT_EQ(Row(1, &online, &time, 5), "d.ex|");
  EXPECT_EQ(online, 0u);
  EXPECT_EQ(time, static_cast<uint32_t>(kStart + 8));
  EXPECT_EQ(ErrorLog(), "");
}

TEST_F(StationDatabaseTest, RegisteringTheServersGivesTheLinksTheirAddresses) {
  // 300 characters are more than a link's address field takes; after registering, both the field
  // and the link's own address must hold 255.
  SetRow(kIpServerRowSetConfig, 0, std::string(300, 'a').c_str(), nullptr);
  SetRow(kIpServerRowSetConfig, 1, "srv2.example", nullptr);
  RegisterIpServers(0);
  EXPECT_EQ(IpLinkServerAddress(1), "");
  RegisterIpServers(1);
  EXPECT_EQ(std::string(IpLinks[0].serverAddress), std::string(255, 'a'));
  EXPECT_EQ(std::string(IpLinks[1].serverAddress), "srv2.example");
  EXPECT_EQ(IpLinkServerAddress(0), std::string(255, 'a'));
  EXPECT_EQ(IpLinkServerAddress(1), "srv2.example");
  // Once the row is gone, registering again has to clear the link's address and not leave the old
  // one in use.
  AccessIpServerRow(nullptr, kIpServerRowDelete, 0, nullptr, nullptr, nullptr, nullptr, 0);
  RegisterIpServers(1);
  EXPECT_EQ(IpLinkServerAddress(0), "");
  EXPECT_EQ(std::string(IpLinks[0].serverAddress), "");
  // Link addresses outlast the test and TearDown does not touch them; that of server 1 is still
  // set at this point.
  SetIpLinkServerAddress(1, "");
}

TEST_F(StationDatabaseTest, ClientStationRunsServerRowsThroughItsServerStation) {
  IsClientStation = 1;
  InstallLinkCommandRecorder();
  TakeLinkCommandRequests();
  IpServerRowRequest sent{};
  // Plays the server station: it keeps a copy of the request as sent, then writes its answer into
  // the same record. Returning 1 reports success.
  SetLinkCommandResponder([&](const LinkCommandRequest& r) -> int32_t {
    if (r.command != kLinkIpServerRow) return 0;
    // The request offers its record as const, but the answer is expected in place, so the const is
    // cast away.
    auto* record = const_cast<IpServerRowRequest*>(static_cast<const IpServerRowRequest*>(r.record));
    sent = *record;
    // A text that fills its field without a NUL must still reach the caller cut and terminated: 15
    // characters in the 16-byte buffer.
    std::memset(record->text1, 'x', sizeof record->text1);  // no NUL
    std::strcpy(record->text2, "10.0.0.7");
    record->online = 1;
    record->time = 1234;
    return 1;
  });
  char one[16] = "srv.example";
  char two[300];
  // The capacity passed below is 16 for both texts, so just 16 of these 300 bytes may be read and
  // sent, even with no NUL to stop at.
  std::memset(two, 'y', sizeof two);  // longer than the record holds, without a NUL
  uint32_t online = 4;
  uint32_t time = 0;
  // On a client station the result is 0 even when the command succeeded; what was read comes back
  // through the buffers and the two integers.
  EXPECT_EQ(AccessIpServerRow(nullptr, kIpServerRowRead, 1, one, two, &online, &time, sizeof one), 0);
  EXPECT_EQ(sent.operation, 0u);
  EXPECT_EQ(sent.serverIndex, 1u);
  EXPECT_STREQ(sent.text1, "srv.example");
  EXPECT_EQ(std::strlen(sent.text2), 16u);  // the caller's capacity
  EXPECT_EQ(sent.online, 4u);
  EXPECT_EQ(sent.capacity, 16u);
  EXPECT_EQ(std::string(one), std::string(15, 'x'));
  EXPECT_STREQ(two, "10.0.0.7");
  EXPECT_EQ(online, 1u);
  EXPECT_EQ(time, 1234u);

  // A failed command leaves the caller's buffers as they were.
  SetLinkCommandResponder([](const LinkCommandRequest&) { return 0; });
  std::strcpy(one, "kept");
  EXPECT_EQ(AccessIpServerRow(nullptr, kIpServerRowSetServerLists, 0, one, nullptr, nullptr, nullptr, sizeof one), 0);
  EXPECT_STREQ(one, "kept");
  const auto requests = TakeLinkCommandRequests();
  // The failed command counts as well: both calls went out over the link.
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(Row(1), "none");  // nothing reached the local database
}

TEST_F(StationDatabaseTest, ReadingClientRows) {
  Apply(R"([{"unitId":30,"ip":167772161,"isUDP":true,"unixTime":5},{"unitId":4},{"unitId":999}])", 1);
  DeleteIpClients(nullptr, 0, -2);
  std::vector<IpClientRow> rows(4);
  // The fill pattern shows which records a read has touched. It also overwrites the server index,
  // which therefore has to be set again before the read.
  std::memset(rows.data(), 0xEE, rows.size() * sizeof(IpClientRow));
  rows[0].serverIndex = 1;
  // The units were listed as 30, 4, 999 but come back in ascending order, so a capacity of 2 gives
  // 4 and 30 and leaves the third record as it was.
  EXPECT_EQ(ReadIpClientRows(rows.data(), 2), 2);
  // SetUp set these words to 0, so the flag found in each of them comes from this read.
  for (const auto& word : ClientChangeWord) EXPECT_EQ(word.load(), kChangedIpServerState);
  EXPECT_EQ(rows[0].serverIndex, 1u);
  EXPECT_EQ(rows[0].unitId, 4u);
  EXPECT_EQ(rows[1].unitId, 30u);
  EXPECT_STREQ(rows[1].ip, "10.0.0.1");
  EXPECT_EQ(rows[1].udp, 1u);
  EXPECT_EQ(rows[1].online, 1u);
  EXPECT_EQ(rows[1].time, 5u);
  EXPECT_EQ(rows[2].unitId, 0xEEEEEEEEu);  // past the capacity
  // The first record still names server 1 after the earlier read, so the same array can be passed
  // again as it is.
  EXPECT_EQ(ReadIpClientRows(rows.data(), 4), 3);
  rows[0].serverIndex = 2;
  EXPECT_EQ(ReadIpClientRows(rows.data(), 4), 0);
  rows[0].serverIndex = 0;
  EXPECT_EQ(ReadIpClientRows(rows.data(), 4), 0);
}

TEST_F(StationDatabaseTest, ClientStationReadsTheServersRowsOverTheLink) {
  IsClientStation = 1;
  InstallLinkCommandRecorder();
  uint32_t askedServer = 9;
  // Answers with 300 records whatever the caller's capacity, each with an address that lacks a
  // NUL.
  SetLinkCommandResponder([&](const LinkCommandRequest& r) -> int32_t {
    auto* rows = const_cast<IpClientRow*>(static_cast<const IpClientRow*>(r.record));
    askedServer = rows[0].serverIndex;
    for (uint32_t i = 0; i < 300; ++i) {
      rows[i].unitId = i + 1;
      std::memset(rows[i].ip, '7', sizeof rows[i].ip);  // no NUL
    }
    return 300;
  });
  std::vector<IpClientRow> rows(1000);
  rows[0].serverIndex = 1;
  EXPECT_EQ(ReadIpClientRows(rows.data(), 1000), 300);
  EXPECT_EQ(askedServer, 1u);
  EXPECT_EQ(rows[299].unitId, 300u);
  EXPECT_EQ(std::strlen(rows[299].ip), 255u);
  std::vector<IpClientRow> few(10);
  // The responder still writes 300 records although the caller has room for 10. The link must
  // therefore be given a larger buffer than the caller's, with the result cut to the capacity
  // afterwards.
  EXPECT_EQ(ReadIpClientRows(few.data(), 10), 10);
  EXPECT_EQ(few[9].unitId, 10u);
  // A client station's read must leave the change words alone; setting kChangedIpServerState
  // belongs to the server station's own read.
  for (const auto& word : ClientChangeWord) EXPECT_EQ(word.load(), 0);
}

// Counts the calls that get past the cache; a test sets it to 0 before it measures.
int g_lookups = 0;
int32_t FakeResolver(const char* name, uint32_t* address) {
  ++g_lookups;
  const std::string n = name;
  if (n == "one.example" || n == "also-one.example") {
    *address = htonl(0x0A000001);  // 10.0.0.1
    return 0;
  }
  if (n == "two.example") {
    *address = htonl(0x0A000002);
    return 0;
  }
  if (n == "nodata.example") return 11004;
  if (n == "broken.example") return 11003;
  return 11001;
}

TEST_F(StationDatabaseTest, ServerListAgreement) {
  SetHostResolverForTest(FakeResolver);
  struct Case {
    const char* row1[4];  // ip_config, ip_lastknown, sl1, sl2 of server 1 (null: no row)
    const char* row2[4];
    int32_t server1;
    int32_t server2;
  };
  const Case cases[] = {
      {{nullptr}, {nullptr}, 0, 0},  // no row
      // With one row, server 2 reads no row: four empty values agree.
      {{"one.example", "10.0.0.1", "10.0.0.1", "10.0.0.2"}, {nullptr}, 1, 1},
      {{"one.example", "10.0.0.1", "also-one.example", "two.example"},
       {"two.example", "10.0.0.2", "10.0.0.1", "10.0.0.2"}, 1, 1},
      {{"one.example", "10.0.0.1", "10.0.0.1", "10.0.0.2"}, {"two.example", "10.0.0.2", "10.0.0.9", "10.0.0.2"}, 0,
       1},
      {{"one.example", "10.0.0.3", "10.0.0.1", ""}, {nullptr}, 0, 1},
      {{"missing.example", "10.0.0.1", "10.0.0.1", ""}, {nullptr}, 0, 1},
      {{"", "", "", ""}, {"two.example", "10.0.0.2", "", ""}, 1, 0},
      {{"", "", "", ""}, {nullptr}, 1, 1},
  };
  for (const Case& c : cases) {
    // The rows must be gone before SetRow runs, because setting the configured address stores the
    // last-known one only when it inserts the row.
    for (int i = 0; i < 2; ++i) AccessIpServerRow(nullptr, kIpServerRowDelete, i, nullptr, nullptr, nullptr, nullptr, 0);
    const char* const* rows[2] = {c.row1, c.row2};
    for (int i = 0; i < 2; ++i) {
      if (rows[i][0] == nullptr) continue;
      SetRow(kIpServerRowSetConfig, i, rows[i][0], rows[i][1]);
      SetRow(kIpServerRowSetServerLists, i, rows[i][2], rows[i][3]);
    }
    EXPECT_EQ(CheckServerListAgreement(nullptr, 0), c.server1) << c.row1[0];
    EXPECT_EQ(CheckServerListAgreement(nullptr, 1), c.server2) << c.row1[0];
  }
  EXPECT_EQ(CheckServerListAgreement(nullptr, 2), 0);
}

TEST_F(StationDatabaseTest, ResolutionsAreCachedOnThePlatformClock) {
  SetHostResolverForTest(FakeResolver);
  struct Case {
    const char* name;
    const char* logged;
    uint64_t keptMs;
  };
  // keptMs is how long a result may be reused. A found address lasts 300,000 ms and logs nothing;
  // a failure lasts 30,000 ms and logs the text for its code.
  const Case cases[] = {
      {"one.example", "", 5 * 60 * 1000},
      {"missing.example", "host not found", 30 * 1000},
      {"nodata.example", "no data record found", 30 * 1000},
      {"broken.example", "gethostbyname failed with error: 11003", 30 * 1000},
  };
  for (const Case& c : cases) {
    SetRow(kIpServerRowSetConfigResetOnline, 0, c.name, "10.0.0.1");
    g_lookups = 0;
    CheckServerListAgreement(nullptr, 0);
    // The second check must be answered from the cache, for failures as well as for found
    // addresses.
    CheckServerListAgreement(nullptr, 0);
    EXPECT_EQ(g_lookups, 1) << c.name;
    // Goes to the last millisecond of the period and then one further: one.example is still cached
    // after 299,999 ms and looked up again at 300,000.
    clock_.AdvanceMillis(c.keptMs - 1);
    CheckServerListAgreement(nullptr, 0);
    EXPECT_EQ(g_lookups, 1) << c.name;
    clock_.AdvanceMillis(1);
    CheckServerListAgreement(nullptr, 0);
    EXPECT_EQ(g_lookups, 2) << c.name;
    if (*c.logged != '\0') {
      // The text is matched from the "] " before it to the line end, so a longer message
      // containing the same words would not pass.
      EXPECT_NE(ErrorLog().find(std::string("] ") + c.logged + "\r\n"), std::string::npos);
    }
  }
}

TEST_F(StationDatabaseTest, AgreementThroughLocalhost) {
  // No test resolver is set here, so localhost goes through the real one and the test needs a
  // machine that resolves it to 127.0.0.1.
  SetRow(kIpServerRowSetConfigResetOnline, 0, "localhost", "127.0.0.1");
  SetRow(kIpServerRowSetServerLists, 0, "127.0.0.1", "10.0.0.2");
  EXPECT_EQ(CheckServerListAgreement(nullptr, 0), 1);
  // Replacing sl1 is enough to break the agreement, although the two addresses of the server
  // itself still match.
  SetRow(kIpServerRowSetServerLists, 0, "10.0.0.5", "10.0.0.2");
  EXPECT_EQ(CheckServerListAgreement(nullptr, 0), 0);
}

// Commands 71 and 75 as the link server runs them on this database.
TEST_F(StationDatabaseTest, TheLinkServerRunsClientStationsRequests) {
  LogFolder = logs_.path();
  // Admits each client whatever its credential, so the requests below reach the commands
  // themselves.
  SetClientAccessForTest([](const char*, const uint8_t*) { return kClientAdmittedByPassword; });
  const HWND main = platform::CreateWindowHandle([](HWND, UINT, WPARAM, LPARAM) -> LRESULT { return 0; });
  // Port 0 lets the system choose a free port; the requests ask LinkServerBoundPort for the one it
  // got.
  SetLinkServerPortForTest(0);
  StartLinkServer(main);
  ASSERT_TRUE(LinkServerRunning());
  // Sends one command over a connection of its own: header, payload, then the reply header, whose
  // length says how much to read. If that header does not arrive complete, the reply stays empty
  // and the size checks below fail.
  const auto request = [](int32_t command, const void* payload, uint32_t size) {
    CHttpSocket s;
    std::string reply;
    s.Create();
    s.Connect(CSocketAddress(INADDR_LOOPBACK, LinkServerBoundPort()));
    LinkRequestHeader head{};
    head.magic = kLinkMagic;
    head.command = command;
    head.length = size;
    EncodeLinkCredential("abc", head.credential);
    s.Write(&head, sizeof head, 5);
    s.Write(payload, static_cast<int32_t>(size), 5);
    LinkReplyHeader answer{};
    if (s.ReadBytes(&answer, sizeof answer, 5) == static_cast<int32_t>(sizeof answer)) {
      reply.resize(answer.length);
      if (answer.length != 0) s.ReadBytes(reply.data(), static_cast<int32_t>(answer.length), 5);
    }
    s.Close();
    return reply;
  };
  IpServerRowRequest row{};
  row.operation = kIpServerRowSetConfig;
  std::strcpy(row.text1, "a.example");
  request(71, &row, sizeof row);
  // The row has been inserted by the first request, and the same record is now reused to fill in
  // its server lists.
  row.operation = kIpServerRowSetServerLists;
  std::memset(row.text1, '1', sizeof row.text1);  // no NUL: cut at 255
  std::strcpy(row.text2, "10.0.0.2");
  request(71, &row, sizeof row);
  // Clearing the record makes sure that the address in the reply comes from the database and not
  // from what was sent.
  row = {};
  row.operation = kIpServerRowRead;
  std::string reply = request(71, &row, sizeof row);
  ASSERT_EQ(reply.size(), sizeof row);
  std::memcpy(&row, reply.data(), sizeof row);
  EXPECT_STREQ(row.text1, "a.example");
  EXPECT_EQ(Query("SELECT length(sl1), sl2 FROM VrntIP_Servers;"), "255|10.0.0.2");

  Apply(R"([{"unitId":8,"ip":167772161},{"unitId":9}])", 1);
  IpClientRow first{};
  // The first record is the whole request: its server index chooses the table to read.
  first.serverIndex = 1;
  reply = request(75, &first, sizeof first);
  // The reply carries just the rows that were filled, here 2 x 276 = 552 bytes.
  ASSERT_EQ(reply.size(), 2 * sizeof(IpClientRow));
  IpClientRow rows[2];
  std::memcpy(rows, reply.data(), sizeof rows);
  EXPECT_EQ(rows[0].unitId, 8u);
  EXPECT_STREQ(rows[0].ip, "10.0.0.1");
  EXPECT_EQ(rows[1].unitId, 9u);

  // The server is stopped before its window is destroyed and the access hook removed, since its
  // thread may use both while it runs.
  StopLinkServer();
  platform::DestroyWindowHandle(main);
  SetClientAccessForTest({});
  ResetLinkClients();
  LogFolder.clear();
}

// A kill -9 at any moment leaves every list that was reported committed, a
// sound file and no row pending.
TEST_F(StationDatabaseTest, AKillDuringAListLosesNoCommittedList) {
  // An SQLite connection must not be carried across a fork, so it is closed here and the child
  // opens its own.
  OpenStationDatabase(0);
  std::mt19937 random(std::random_device{}());
  for (int round = 0; round < 3; ++round) {
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      close(fds[0]);
      // The child leaves through _exit so that no destructors run in it; they would delete the
      // temporary folder the parent is still using. The codes 2 and 3 make a failed child show up
      // as one that was not killed by a signal.
      if (OpenStationDatabase(1) != 0) _exit(2);
      // List k: units 1..200 at time 1000 + k, and the new unit 200 + k.
      for (uint32_t k = 1; k <= 790; ++k) {
        std::string json = "[";
        for (uint32_t u = 1; u <= 200; ++u) {
          json += "{\"unitId\":" + std::to_string(u) + ",\"unixTime\":" + std::to_string(1000 + k) + "},";
        }
        json += "{\"unitId\":" + std::to_string(200 + k) + ",\"unixTime\":" + std::to_string(1000 + k) + "}]";
        UpdateIpClientList(json.data(), static_cast<uint32_t>(json.size()), 0);
        // The number is written only after the update has returned, so a number read by the parent
        // stands for a list that was reported committed.
        if (write(fds[1], &k, sizeof k) != static_cast<ssize_t>(sizeof k)) _exit(3);
      }
      _exit(0);
    }
    // The parent has to give up its copy of the write end, or its reads would never see the end of
    // the pipe once the child is dead.
    close(fds[1]);
    // A random number of lists makes the kill land at a different point in the work each round.
    const uint32_t killAt = std::uniform_int_distribution<uint32_t>(1, 60)(random);
    uint32_t reported = 0;
    uint32_t k = 0;
    while (reported < killAt && read(fds[0], &k, sizeof k) == static_cast<ssize_t>(sizeof k)) reported = k;
    // The child keeps applying lists until the signal arrives, so it may be in the middle of a
    // transaction or between a commit and its report.
    kill(child, SIGKILL);
    int status = 0;
    waitpid(child, &status, 0);
    // Reports written before the kill landed count too.
    while (read(fds[0], &k, sizeof k) == static_cast<ssize_t>(sizeof k)) reported = k;
    close(fds[0]);
    // Makes sure that the signal ended the child, and not an error exit or the end of its 790
    // lists.
    ASSERT_TRUE(WIFSIGNALED(status)) << "round " << round;
    ASSERT_GE(reported, killAt) << "round " << round;

    EXPECT_EQ(IntegrityCheck(DbPath()), "ok");
    // Opening the database lets SQLite recover from the log the killed process left behind; the
    // queries below look at the recovered state.
    ASSERT_EQ(OpenStationDatabase(1), 0);
    EXPECT_EQ(Query("SELECT COUNT(*) FROM VrntIP1_Clients WHERE online = -1;"), "0");
    // Every reported list's new unit came online; a list after them is there whole or not at all.
    const std::string newest = Query("SELECT MAX(unit_id) - 200 FROM VrntIP1_Clients;");
    // The highest unit gives the last committed list: unit 237 means list 37.
    const uint32_t last = static_cast<uint32_t>(std::stoul(newest));
    // A list may have been committed just before the kill cut off its report, so one more than
    // reported is allowed. Fewer would mean that a reported list was lost.
    EXPECT_TRUE(last >= reported && last <= reported + 1) << last << " after " << reported;
    // Each list brings exactly one new unit above 200 online, so the log must hold as many such
    // rows as there are committed lists.
    EXPECT_EQ(Query("SELECT COUNT(*) FROM VrntIP1_ClientLog WHERE online = 1 AND unit_id > 200;"),
              std::to_string(last));
    // The last list must be there whole: its 200 regular units and its new one carry its time, for
    // list 37 the time 1037, and are online, 201 rows in total.
    EXPECT_EQ(Query("SELECT COUNT(*) FROM VrntIP1_Clients WHERE online = 1 AND time = " + std::to_string(1000 + last) +
                    ";"),
              "201");
    OpenStationDatabase(0);
    for (const char* name : {"vrnt.db", "vrnt.db-wal", "vrnt.db-shm"}) platform::DeleteFile(data_.File(name));
  }
  // Leaves an open database, as SetUp did, for TearDown to close.
  ASSERT_EQ(OpenStationDatabase(1), 0);
}

}  // namespace
