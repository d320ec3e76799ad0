// Many small uploads into vxa-server from several concurrent clients, the
// way a first sync sends a folder of small files, and getUserAccount on the
// account that then holds them, each beside baselines measured in the same
// process:
//   - SQLite alone: one row per transaction with the server's durability
//     (WAL, synchronous FULL), from as many threads through one connection;
//   - the disk work of one upload without HTTP or site logic: a temporary
//     file written, fsynced, renamed, its folder fsynced, then one row
//     committed as above;
//   - keepSessionAlive, a call with the same session check and no quota.
// Usage: server_upload_bench [--clients N] [--files N] [--size BYTES]
//                            [--folders N] [--calls N] [--preload N]
// --preload puts N versions into the account before the uploads (an account
// with a history), written directly into the metadata.

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <mutex>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "bench_http.h"
#include "bench_server.h"
#include "journal/sqlite_db.h"
#include "server/sqlite_node_store.h"

using namespace vxa::bench;

namespace {

struct Options {
  int clients = 8;
  int files = 2000;
  int size = 1024;
  int folders = 20;
  int calls = 2000;
  int preload = 0;
};

const char kRowTable[] =
    "CREATE TABLE IF NOT EXISTS rows(id INTEGER PRIMARY KEY, fid INTEGER NOT NULL, "
    "size INTEGER NOT NULL, blob TEXT NOT NULL UNIQUE, created INTEGER NOT NULL)";

bool commitRow(vxa::SqliteDb& db, int64_t id, int size) {
  vxa::SqliteTransaction tx(db);
  auto insert = db.prepare("INSERT INTO rows(id, fid, size, blob, created) VALUES(?, ?, ?, ?, ?)");
  insert.bindAll(id, id, int64_t{size}, "blob-" + std::to_string(id), int64_t{1700000000});
  return tx.begun() && insert.run() && tx.commit();
}

bool writeSynced(const std::string& folder, const std::string& name, const std::string& bytes) {
  const std::string temp = folder + "/tmp/" + name;
  int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  bool ok = ::write(fd, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size()) && ::fsync(fd) == 0;
  ::close(fd);
  ok = ok && ::rename(temp.c_str(), (folder + "/blobs/" + name).c_str()) == 0;
  int dir = ::open((folder + "/blobs").c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  ok = ok && dir >= 0 && ::fsync(dir) == 0;
  if (dir >= 0) ::close(dir);
  return ok;
}

// Rows per second committed one per transaction by opts.clients threads
// through one connection taken in turn, as the server's metadata is; with
// blobs, each row after its file (written outside the turn).
double sqliteBaseline(const Options& opts, bool withBlobs) {
  const std::string dir = freshBenchFolder("sqlite-bench");
  std::filesystem::create_directories(dir + "/tmp");
  std::filesystem::create_directories(dir + "/blobs");
  vxa::SqliteDb db;
  std::string err;
  if (!db.open(dir + "/rows.sqlite3", err) || !db.exec(kRowTable)) return 0;
  std::mutex turn;
  const std::string bytes(static_cast<std::size_t>(opts.size), 'b');
  std::atomic<int64_t> nextId{1};
  const double rate = callsPerSecond(opts.clients, opts.files / opts.clients, [&](int, int) {
    const int64_t id = nextId++;
    if (withBlobs && !writeSynced(dir, "blob-" + std::to_string(id), bytes)) return false;
    std::lock_guard<std::mutex> guard(turn);
    return commitRow(db, id, opts.size);
  });
  std::filesystem::remove_all(dir);
  return rate;
}

// Versions written straight into the metadata: one folder of count files
// of one version each, in one transaction.
bool preload(vxa::SiteStorage& storage, const std::string& top, int count) {
  auto guard = storage.meta().lock();
  vxa::SqliteDb& db = storage.meta().db();
  vxa::SqliteTransaction tx(db);
  auto account = db.prepare("SELECT id FROM accounts WHERE login = 'bench'");
  if (!tx.begun() || !account.next()) return false;
  const int64_t id = account.integer(0);
  auto folder = db.prepare(
      "INSERT INTO nodes(account_id, parent_fid, name, node_type, created) VALUES(?, ?, 'history', 2, 0)");
  if (!folder.bindAll(id, int64_t{std::atoi(top.c_str())}).run()) return false;
  const int64_t parent = db.lastInsertId();
  for (int i = 0; i < count; ++i) {
    auto node = db.prepare(
        "INSERT INTO nodes(account_id, parent_fid, name, node_type, created, current_version) "
        "VALUES(?, ?, ?, 1, 0, 1)");
    if (!node.bindAll(id, parent, "old-" + std::to_string(i)).run()) return false;
    auto version = db.prepare(
        "INSERT INTO versions(fid, version, size, blob, machine_id, sha256, created) "
        "VALUES(?, 1, 1000, ?, 'bench', '', 0)");
    if (!version.bindAll(db.lastInsertId(), "preloaded-" + std::to_string(i)).run()) return false;
  }
  return tx.commit();
}

void runServer(const Options& opts, const char* label, const vxa::ServerConfig& config) {
  const std::string dir = freshBenchFolder("upload-bench");
  BenchServer server(dir, config);
  if (!server.start()) return;
  const int port = server.port();
  const BenchSession s = logIn(port, "bench", "pw");
  if (opts.preload > 0 && !preload(server.storage(), s.top, opts.preload)) {
    std::printf("  preloading failed\n");
    return;
  }
  std::vector<std::string> folders;
  for (int f = 0; f < opts.folders; ++f) folders.push_back(createFolder(port, s, s.top, "folder" + std::to_string(f)));
  const std::string bytes(static_cast<std::size_t>(opts.size), 'u');
  const int perClient = opts.files / opts.clients;
  std::vector<std::string> fids(static_cast<std::size_t>(perClient * opts.clients));
  const double files = callsPerSecond(opts.clients, perClient, [&](int client, int i) {
    const int n = client * perClient + i;
    // Each file's content differs, as a new file's would.
    std::string content = bytes;
    const std::string tag = std::to_string(n);
    content.replace(0, std::min(tag.size(), content.size()), tag.substr(0, content.size()));
    fids[static_cast<std::size_t>(n)] = uploadNew(port, s, folders[static_cast<std::size_t>(n % opts.folders)],
                                                  "file" + tag + ".txt", content);
    return std::atoi(fids[static_cast<std::size_t>(n)].c_str()) > 0;
  });
  const vxa::CommitGroup::Counts up = server.storage().sqliteNodes()->uploadCommits().counts();
  std::printf("  %-52s %8.0f files/s  (%ld commits in %ld transactions)\n", label, files, up.steps,
              up.transactions);

  // Every file down again by another machine of the account.
  const BenchSession other = logIn(port, "bench", "pw");
  const double down = callsPerSecond(opts.clients, perClient, [&](int client, int i) {
    const std::string& fid = fids[static_cast<std::size_t>(client * perClient + i)];
    const std::string id = valueOf(post(port, vxa::kRpcServletPath,
                                        request("retrieveFile", "RetrieveFileRequestObject",
                                                other.member + memberText("version", "java.lang.Integer", "0") +
                                                    memberText("fid", "java.lang.Integer", fid))),
                                   "requestID");
    std::size_t received = 0;
    post(port, vxa::kDownloadServletPath, id, "", &received, 0);
    return received == static_cast<std::size_t>(opts.size);
  });
  const vxa::CommitGroup::Counts all = server.storage().sqliteNodes()->uploadCommits().counts();
  std::printf("    retrieveFile + download by another machine         %8.0f files/s  (%ld commits in %ld transactions)\n",
              down, all.steps - up.steps, all.transactions - up.transactions);

  const std::string account = request("getUserAccount", "NoArgsRequestObject", s.member);
  const std::string keepAlive = request("keepSessionAlive", "NoArgsRequestObject", s.member);
  const int perCaller = opts.calls / opts.clients;
  const double alive = callsPerSecond(opts.clients, perCaller, [&](int, int) {
    return valueOf(post(port, vxa::kRpcServletPath, keepAlive), "message").empty();
  });
  const double quota = callsPerSecond(opts.clients, perCaller, [&](int, int) {
    return !valueOf(post(port, vxa::kRpcServletPath, account), "quotaUsed").empty();
  });
  std::printf("    baseline: keepSessionAlive                         %8.0f calls/s\n", alive);
  std::printf("    getUserAccount (%d versions in the account)%*s %8.0f calls/s\n",
              opts.files + opts.preload, 8 - static_cast<int>(std::to_string(opts.files + opts.preload).size()), "",
              quota);
}

}  // namespace

int main(int argc, char** argv) {
  Options opts;
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string a = argv[i];
    const int value = std::atoi(argv[i + 1]);
    if (a == "--clients") opts.clients = std::max(1, value);
    if (a == "--files") opts.files = value;
    if (a == "--size") opts.size = std::max(1, value);
    if (a == "--folders") opts.folders = std::max(1, value);
    if (a == "--calls") opts.calls = value;
    if (a == "--preload") opts.preload = value;
  }
  std::printf("%d files of %d bytes in %d folders, %d concurrent clients, one connection per request\n",
              opts.files, opts.size, opts.folders, opts.clients);
  std::printf("  baseline: SQLite, one row per transaction (WAL, FULL) %8.0f rows/s\n", sqliteBaseline(opts, false));
  std::printf("  baseline: file fsync + rename + folder fsync + row     %8.0f files/s\n", sqliteBaseline(opts, true));
  vxa::ServerConfig config;
  config.groupCommits = false;
  runServer(opts, "vxa-server, one commit per upload (baseline)", config);
  config.groupCommits = true;
  runServer(opts, "vxa-server, group commit", config);
  return 0;
}
