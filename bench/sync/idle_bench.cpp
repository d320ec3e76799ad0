// idle_bench: the helpers of run_idle_bench.sh, which times sync cycles with
// nothing to do of a real `vxa` against a real `vxa-server`.
//
//   idle_bench seed DATA LOGIN TOP SUBS FILES
//       fills the account LOGIN of the vxa-server data folder DATA (made
//       with `vxa-server account-add`, server not running) with TOP top
//       folders of SUBS subfolders each, and FILES small files in every one
//       of these folders: TOP * (1 + SUBS) * (1 + FILES) nodes. Every file
//       has a content of its own, stored as a blob of the data folder. All
//       rows go in one transaction, in the server's own tables.
//   idle_bench settings CONF SERVER LOGIN PASSWORD HOME INSTALL LOGFILE
//       writes the engine's settings file CONF: the account, the server, the
//       home folder, manual cycles only, the activity log in LOGFILE.
//   idle_bench proxy SERVER PORT COUNTS
//       forwards connections to 127.0.0.1:PORT (0: any free port) to
//       SERVER, prints "listening on ADDRESS" and keeps the number of requests in the file COUNTS, one
//       "NAME COUNT" line per site API method or servlet, and "total COUNT"
//       (rewritten after each request). Runs until it is killed.
//   idle_bench static FILE
//       answers every HTTP request on 127.0.0.1 (any free port) with the
//       bytes of FILE and nothing else, prints "listening on ADDRESS"; the
//       "no-op server" baseline. Runs until it is killed.
//   idle_bench request login LOGIN PASSWORD
//   idle_bench request descendants SESSIONID FID
//       prints the request document of loginUser or getDescendantNodes, for
//       a plain HTTP client to post (the baseline of the benchmark).

#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "counting_proxy.h"
#include "static_answer_server.h"
#include "settings/password_codec.h"
#include "settings/settings_store.h"
#include "server/node_store.h"
#include "server/server_config.h"
#include "server/site_storage.h"
#include "siteapi/call_argument.h"
#include "siteapi/content_hash.h"
#include "siteapi/method_table.h"
#include "siteapi/request_writer.h"

namespace {

using Clock = std::chrono::steady_clock;

// ---- seed ----

struct Seeder {
  vxa::SiteStorage& storage;
  vxa::SqliteDb& db;
  int64_t account;
  int64_t now;
  long nodes = 0;

  bool folder(int32_t parent, const std::string& name, int32_t& fid) {
    auto insert = db.prepare(
        "INSERT INTO nodes(account_id, parent_fid, name, node_type, description, created, current_version) "
        "VALUES(?, ?, ?, 2, '', ?, 0)");
    if (!insert.bindAll(account, int64_t{parent}, name, now).run()) return false;
    fid = static_cast<int32_t>(db.lastInsertId());
    ++nodes;
    return true;
  }

  bool file(int32_t parent, const std::string& name) {
    const std::string content = "content of " + std::to_string(nodes) + " " + name + "\n";
    vxa::ContentHasher hasher;
    hasher.update(content.data(), content.size());
    const std::string hash = hasher.hex();
    // The blob is named after its content, which is unique here; written
    // without fsync (one sync at the end).
    const std::string blob = hash;
    const std::string path = storage.blobs().pathOf(blob);
    ::mkdir(path.substr(0, path.rfind('/')).c_str(), 0700);
    std::ofstream(path, std::ios::binary) << content;
    auto insert = db.prepare(
        "INSERT INTO nodes(account_id, parent_fid, name, node_type, description, created, current_version) "
        "VALUES(?, ?, ?, 1, '', ?, 1)");
    if (!insert.bindAll(account, int64_t{parent}, name, now).run()) return false;
    const int64_t fid = db.lastInsertId();
    auto version = db.prepare(
        "INSERT INTO versions(fid, version, size, blob, machine_id, created, sha256) VALUES(?, 1, ?, ?, '', ?, ?)");
    if (!version.bindAll(fid, static_cast<int64_t>(content.size()), blob, now, hash).run()) return false;
    ++nodes;
    return true;
  }

  bool filesIn(int32_t folder, long files) {
    for (long i = 0; i < files; ++i)
      if (!file(folder, "file" + std::to_string(i) + ".txt")) return false;
    return true;
  }
};

int seed(const std::string& data, const std::string& login, long top, long subs, long files) {
  const auto start = Clock::now();
  vxa::ServerConfig config;
  vxa::SiteStorage storage(config);
  std::string err;
  vxa::AccountRecord account;
  if (!storage.open(data, err)) {
    std::fprintf(stderr, "idle_bench: %s\n", err.c_str());
    return 1;
  }
  if (!storage.accounts().findByLogin(login, account)) {
    std::fprintf(stderr, "idle_bench: no account %s\n", login.c_str());
    return 1;
  }
  const int32_t root = storage.nodes().topFolder(account.id);
  auto guard = storage.meta().lock();
  vxa::SqliteDb& db = storage.meta().db();
  vxa::SqliteTransaction tx(db);
  Seeder s{storage, db, account.id, vxa::systemClock()};
  char name[32];
  for (long t = 0; t < top; ++t) {
    int32_t topFid = 0;
    std::snprintf(name, sizeof name, "folder%03ld", t);
    if (!s.folder(root, name, topFid) || !s.filesIn(topFid, files)) break;
    for (long u = 0; u < subs; ++u) {
      int32_t subFid = 0;
      std::snprintf(name, sizeof name, "sub%03ld", u);
      if (!s.folder(topFid, name, subFid) || !s.filesIn(subFid, files)) break;
    }
  }
  if (s.nodes != top * (1 + subs) * (1 + files) || !tx.commit()) {
    std::fprintf(stderr, "idle_bench: seeding failed: %s\n", db.lastError().c_str());
    return 1;
  }
  ::sync();
  std::printf("seed_nodes %ld\nseed_root %d\nseed_seconds %.1f\n", s.nodes, root,
              std::chrono::duration<double>(Clock::now() - start).count());
  return 0;
}

// ---- settings ----

int settings(const std::vector<std::string>& a) {
  vxa::SettingsStore s(a[1]);
  const bool ok = s.writeText("LoginID", a[3]) && s.writeText("Password", vxa::encodePassword(a[4]).value_or("")) &&
                  s.writeText("URL", a[2]) && s.writeText("SiteName", "nimbrel") && s.writeText("RootDir", a[5]) &&
                  s.writeText("InstallDir", a[6]) && s.writeNumber("Synchronize", 0) &&
                  s.writeFlag("CreateLogFile", true) && s.writeText("LogFile", a[7]);
  return ok ? 0 : 1;
}

// ---- proxy ----

// Rewrites the counts file after each request (atomically, by rename).
void writeCounts(const std::string& file, long total, const std::map<std::string, long>& byName) {
  const std::string temp = file + ".tmp";
  {
    std::ofstream out(temp);
    out << "total " << total << "\n";
    for (const auto& [name, count] : byName) out << name << " " << count << "\n";
  }
  ::rename(temp.c_str(), file.c_str());
}

int proxy(const std::string& server, int port, const std::string& countsFile) {
  writeCounts(countsFile, 0, {});
  vxa::bench::CountingProxy p(server, port, [&](long total, const std::map<std::string, long>& byName) {
    writeCounts(countsFile, total, byName);
  });
  if (!p.ok()) {
    std::fprintf(stderr, "idle_bench: cannot listen on port %d\n", port);
    return 1;
  }
  std::printf("listening on %s\n", p.address().c_str());
  std::fflush(stdout);
  for (;;) ::pause();
}

// ---- the no-op server ----

int staticServer(const std::string& file) {
  vxa::bench::StaticAnswerServer s(file);
  if (!s.ok()) {
    std::fprintf(stderr, "idle_bench: cannot serve %s\n", file.c_str());
    return 1;
  }
  std::printf("listening on %s\n", s.address().c_str());
  std::fflush(stdout);
  for (;;) ::pause();
}

// ---- request documents ----

int request(const std::vector<std::string>& a) {
  using Arg = vxa::CallArgument;
  std::string method, format;
  std::vector<Arg> args;
  if (a[1] == "login") {
    method = "loginUser";
    format = "siteName%s, userLoginid%s, userPassword%s, machineid%s";
    args = {Arg::text("nimbrel"), Arg::text(a[2]), Arg::text(a[3]), Arg::text(std::nullopt)};
  } else if (a[1] == "descendants") {
    method = "getDescendantNodes";
    format = "sessionid%s, fid%i, light%b";
    args = {Arg::text(a[2]), Arg::integer(std::stoi(a[3])), Arg::boolean(false)};
  } else {
    return 2;
  }
  const auto bean = vxa::requestBeanFor(method);
  std::fputs(vxa::buildRequestDocument(*bean, method, "benchpassword", std::string("nimbrel"), format, args).c_str(),
             stdout);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const std::vector<std::string> a(argv + 1, argv + argc);
  if (a.size() == 6 && a[0] == "seed") return seed(a[1], a[2], std::stol(a[3]), std::stol(a[4]), std::stol(a[5]));
  if (a.size() == 8 && a[0] == "settings") return settings(a);
  if (a.size() == 4 && a[0] == "proxy") return proxy(a[1], std::stoi(a[2]), a[3]);
  if (a.size() == 4 && a[0] == "request") return request(a);
  if (a.size() == 2 && a[0] == "static") return staticServer(a[1]);
  std::fprintf(stderr, "usage: see the comment at the top of idle_bench.cpp\n");
  return 2;
}
