/*
 * Runs the vxa-server administration commands from an argument vector. run answers help, then
 * parse checks the arguments against the command table and the shared --db option is validated
 * into config_ before dispatch. Each handler opens SiteStorage with config_ and prints results to
 * out_ and errors to err_. The exit codes are 0 for success, 1 for a runtime failure and 2 for a
 * usage error, where usage text follows a parse failure. Both serve and migrate take an exclusive
 * lock on serve.lock in the data folder, so neither runs while the other holds it on the same
 * SQLite folder.
 */
#include "server/admin_command_line.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <ctime>
#include <set>
#include <thread>
#include <unordered_map>

#include "update/signature/update_signature_file.h"
#include "update/signature/update_signing_key.h"
#include "platform/atomic_file.h"
#include "platform/unique_fd.h"
#include "server/http_listener.h"
#include "server/site_service.h"
#include "server/site_storage.h"
#include "server/store_migration.h"
#include "server/update_publisher.h"
#include "siteapi/utf8_text.h"

namespace vxa {

namespace {

const char kUsage[] =
    "usage:\n"
    "  vxa-server serve --data DIR [--db URL] [--listen ADDR:PORT] [--threads N]\n"
    "                   [--max-upload BYTES] [--session-ttl SECONDS] [--ticket-ttl SECONDS]\n"
    "                   [--tls-cert FILE --tls-key FILE]\n"
    "                   [--login-threads N] [--login-queue N] [--throttle-login-after N]\n"
    "                   [--throttle-address-after N] [--throttle-delay MS]\n"
    "                   [--throttle-max-delay MS] [--throttle-window SECONDS]\n"
    "  vxa-server account-add --data DIR [--db URL] LOGIN PASSWORD [--quota BYTES]\n"
    "                   [--expires YYYY-MM-DD|never] [--first-name TEXT] [--last-name TEXT]\n"
    "                   [--email TEXT]\n"
    "  vxa-server tree --data DIR [--db URL] LOGIN\n"
    "  vxa-server update-publish --data DIR [--db URL] --key FILE FOLDER VERSION\n"
    "  vxa-server update-key --out PREFIX\n"
    "  vxa-server key --data DIR [--db URL]\n"
    "  vxa-server migrate --from DIR --to URL\n"
    "  vxa-server --help | --version\n"
    "serve listens on 127.0.0.1:8630 (the engine's default server) unless --listen\n"
    "names another address; DIR holds the accounts, files and keys. With\n"
    "--db postgresql://... the accounts, tree, sessions and keys are in that\n"
    "PostgreSQL database and DIR holds the files; several servers may then share\n"
    "both. An empty URL means the SQLite database in DIR. migrate copies the\n"
    "SQLite database of DIR into the empty PostgreSQL database URL; the files\n"
    "stay in DIR (serve --data DIR --db URL).\n"
    "example:\n"
    "  vxa-server account-add --data /var/lib/vxa-server demo demo\n"
    "  vxa-server serve --data /var/lib/vxa-server\n";

// The engine's default server address.
const char kDefaultListen[] = "127.0.0.1:8630";

// The options each command takes, its number of positional arguments and
// the options it cannot do without.
struct CommandShape {
  // The option names the command accepts. Every one takes exactly one value.
  std::set<std::string> options;
  // The exact count of non-option arguments required.
  std::size_t positional = 0;
  // Options that must be present, a subset of options.
  std::set<std::string> required;
};

// The function-local static is built once, on first use. parse and run both rely on these names
// being the only commands.
const std::map<std::string, CommandShape>& commands() {
  static const std::map<std::string, CommandShape> table = {
      {"serve",
       {{"--data", "--db", "--listen", "--threads", "--max-upload", "--session-ttl", "--ticket-ttl",
         "--tls-cert", "--tls-key", "--login-threads", "--login-queue", "--throttle-login-after",
         "--throttle-address-after", "--throttle-delay", "--throttle-max-delay", "--throttle-window"},
        0,
        {"--data"}}},
      {"account-add",
       {{"--data", "--db", "--quota", "--expires", "--first-name", "--last-name", "--email"}, 2, {"--data"}}},
      {"tree", {{"--data", "--db"}, 1, {"--data"}}},
      {"update-publish", {{"--data", "--db", "--key"}, 2, {"--data", "--key"}}},
      {"update-key", {{"--out"}, 0, {"--out"}}},
      {"key", {{"--data", "--db"}, 0, {"--data"}}},
      {"migrate", {{"--from", "--to"}, 0, {"--from", "--to"}}},
  };
  return table;
}

// Creates path (which must not exist yet) holding text, with mode.
bool writeNewFile(const std::string& path, const std::string& text, mode_t mode,
                  std::string& err) {
  // O_EXCL makes open fail if path already exists, so an existing file is never truncated or
  // replaced.
  UniqueFd fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode));
  if (!fd) {
    err = "cannot create " + path + ": " + std::strerror(errno);
    return false;
  }
  std::size_t done = 0;
  // write may store fewer bytes than asked, so the loop continues from done. EINTR retries, while
  // an error or a zero-byte write ends the loop and the size check below reports it.
  while (done < text.size()) {
    ssize_t n = ::write(fd.get(), text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    done += static_cast<std::size_t>(n);
  }
  // fchmod sets the exact mode after open, whose mode is trimmed by the umask. fsync makes the
  // contents durable before success is reported. Any failure removes the partial file.
  if (done != text.size() || ::fchmod(fd.get(), mode) != 0 || ::fsync(fd.get()) != 0) {
    err = "cannot write " + path + ": " + std::strerror(errno);
    ::unlink(path.c_str());
    return false;
  }
  return true;
}

}  // namespace

bool AdminCommandLine::parseDate(const std::string& text, int64_t& seconds) {
  // Only the exact form four digits, dash, two digits, dash, two digits passes, so stoi below
  // always sees digits.
  if (text.size() != 10 || text[4] != '-' || text[7] != '-') return false;
  for (std::size_t i : {0, 1, 2, 3, 5, 6, 8, 9}) {
    if (text[i] < '0' || text[i] > '9') return false;
  }
  std::tm tm{};
  tm.tm_year = std::stoi(text.substr(0, 4)) - 1900;
  tm.tm_mon = std::stoi(text.substr(5, 2)) - 1;
  tm.tm_mday = std::stoi(text.substr(8, 2));
  if (tm.tm_mon < 0 || tm.tm_mon > 11 || tm.tm_mday < 1 || tm.tm_mday > 31) return false;
  std::tm check = tm;
  // timegm reads the fields as UTC. seconds is written even when the date is refused below, so
  // callers must check the return value.
  seconds = static_cast<int64_t>(::timegm(&check));
  // timegm normalises 31 February into March: such a date is refused.
  return check.tm_mday == tm.tm_mday && check.tm_mon == tm.tm_mon;
}

bool AdminCommandLine::parse(const std::vector<std::string>& args, Parsed& out) {
  if (args.empty()) return false;
  out.command = args[0];
  auto command = commands().find(out.command);
  if (command == commands().end()) {
    err_ << "vxa-server: unknown command \"" << out.command << "\"\n";
    return false;
  }
  for (std::size_t i = 1; i < args.size(); ++i) {
    const std::string& a = args[i];
    // A token longer than "--" that starts with it is an option and consumes the next argument as
    // its value, even if that value starts with "--". A bare "--" counts as positional. Repeating
    // an option keeps its last value.
    if (a.size() > 2 && a.compare(0, 2, "--") == 0) {
      // An option in last position has no value and is refused like an unknown one.
      if (command->second.options.count(a) == 0 || i + 1 == args.size()) {
        err_ << "vxa-server: " << out.command << ": unknown option or missing value: " << a << "\n";
        return false;
      }
      out.options[a] = args[++i];
    } else {
      out.positional.push_back(a);
    }
  }
  for (const std::string& option : command->second.required) {
    if (out.options.count(option) == 0) {
      err_ << "vxa-server: " << out.command << ": " << option << " is missing\n";
      return false;
    }
  }
  // Example: account-add with only LOGIN reports that it takes 2 arguments besides its options,
  // not 1.
  if (out.positional.size() != command->second.positional) {
    err_ << "vxa-server: " << out.command << " takes " << command->second.positional
         << (command->second.positional == 1 ? " argument" : " arguments") << " besides its options, not "
         << out.positional.size() << "\n";
    return false;
  }
  return true;
}

bool AdminCommandLine::readNumber(const Parsed& p, const std::string& option, int64_t min,
                                  int64_t max, int64_t& value) {
  auto it = p.options.find(option);
  // An absent option leaves value as the caller's default and succeeds.
  if (it == p.options.end()) return true;
  const std::string& text = it->second;
  // Only unsigned digits pass, so negative input is refused. Eighteen digits stay below the int64
  // limit, so stoll cannot overflow.
  bool digits = !text.empty() && text.size() <= 18 &&
                text.find_first_not_of("0123456789") == std::string::npos;
  if (!digits || std::stoll(text) < min || std::stoll(text) > max) {
    err_ << "vxa-server: " << option << " needs a whole number from " << min << " to " << max
         << "\n";
    return false;
  }
  value = std::stoll(text);
  return true;
}

int AdminCommandLine::usage(int code) {
  (code == 0 ? out_ : err_) << kUsage;
  return code;
}

int AdminCommandLine::run(const std::vector<std::string>& args,
                          const std::function<void()>& waitForStop) {
  // --help or -h anywhere, even in an option's value position, prints help before anything is
  // parsed.
  for (const std::string& a : args) {
    if (a == "--help" || a == "-h") return usage(0);
  }
  if (!args.empty() && args[0] == "help") return usage(0);
  Parsed p;
  if (!parse(args, p)) return usage(2);
  if (auto db = p.options.find("--db"); db != p.options.end()) {
    // An empty --db is accepted and stored, selecting the SQLite database in the data folder.
    if (!db->second.empty() && !isPostgresUrl(db->second)) {
      err_ << "vxa-server: --db needs a postgresql:// URL (or nothing, for SQLite in --data)\n";
      return usage(2);
    }
    config_.databaseUrl = db->second;
  }
  if (p.command == "serve") return serve(p, waitForStop);
  if (p.command == "account-add") return accountAdd(p);
  if (p.command == "tree") return tree(p);
  if (p.command == "update-publish") return updatePublish(p);
  if (p.command == "update-key") return updateKey(p);
  if (p.command == "migrate") return migrate(p);
  // parse accepted only table commands, and key is the only one not dispatched above.
  return key(p);
}

bool AdminCommandLine::readLoginLimits(const Parsed& p) {
  // hardware_concurrency may report 0, so at least one core is assumed. With 4 cores,
  // --login-threads accepts 1 to 4.
  const int64_t cores = std::max(1u, std::thread::hardware_concurrency());
  int64_t threads = config_.loginThreads, queue = config_.loginQueue,
          loginAfter = config_.throttleLoginAfter, addressAfter = config_.throttleAddressAfter,
          delay = config_.throttleFirstDelayMs, maxDelay = config_.throttleMaxDelayMs,
          window = config_.throttleWindowSeconds;
  if (!readNumber(p, "--login-threads", 1, cores, threads) ||
      !readNumber(p, "--login-queue", 1, 65536, queue) ||
      !readNumber(p, "--throttle-login-after", 1, 1000, loginAfter) ||
      !readNumber(p, "--throttle-address-after", 1, 100000, addressAfter) ||
      !readNumber(p, "--throttle-delay", 1, 3600000, delay) ||
      !readNumber(p, "--throttle-max-delay", delay, 3600000, maxDelay) ||
      !readNumber(p, "--throttle-window", 1, 30 * 86400, window)) {
    return false;
  }
  // A first delay above the default longest one is the longest one too.
  if (p.options.count("--throttle-max-delay") == 0) maxDelay = std::max(maxDelay, delay);
  // A failure counts only within the window of the one before; throttled
  // attempts come up to the longest delay apart.
  if (window * 1000 < maxDelay) {
    err_ << "vxa-server: --throttle-window must be at least the longest delay (--throttle-max-delay)\n";
    return false;
  }
  // config_ changes only after every value has passed, so a refused option leaves the earlier
  // settings intact.
  config_.loginThreads = static_cast<int>(threads);
  config_.loginQueue = static_cast<int>(queue);
  config_.throttleLoginAfter = static_cast<int>(loginAfter);
  config_.throttleAddressAfter = static_cast<int>(addressAfter);
  config_.throttleFirstDelayMs = delay;
  config_.throttleMaxDelayMs = maxDelay;
  config_.throttleWindowSeconds = window;
  return true;
}

int AdminCommandLine::serve(const Parsed& p, const std::function<void()>& waitForStop) {
  int64_t threads = config_.workerThreads, session = config_.sessionSeconds,
          ticket = config_.ticketSeconds, maxUpload = static_cast<int64_t>(config_.maxUploadBytes);
  if (!readNumber(p, "--threads", 1, 256, threads) ||
      !readNumber(p, "--session-ttl", 10, INT32_MAX, session) ||
      !readNumber(p, "--ticket-ttl", 1, INT32_MAX, ticket) ||
      !readNumber(p, "--max-upload", 0, int64_t{1} << 50, maxUpload)) {
    return 2;
  }
  if (!readLoginLimits(p)) return 2;
  config_.workerThreads = static_cast<int>(threads);
  config_.sessionSeconds = session;
  config_.ticketSeconds = ticket;
  config_.maxUploadBytes = static_cast<uint64_t>(maxUpload);
  std::string host;
  int port = 0;
  auto listen = p.options.find("--listen");
  if (!parseListenAddress(listen == p.options.end() ? kDefaultListen : listen->second, host,
                          port)) {
    err_ << "vxa-server: --listen needs ADDR:PORT\n";
    return 2;
  }
  auto tlsCert = p.options.find("--tls-cert"), tlsKey = p.options.find("--tls-key");
  // Giving exactly one of the two is refused, and giving neither means plain HTTP.
  if ((tlsCert == p.options.end()) != (tlsKey == p.options.end())) {
    err_ << "vxa-server: --tls-cert and --tls-key go together\n";
    return 2;
  }
  const std::string dir = p.options.at("--data");
  SiteStorage storage(config_);
  std::string err;
  if (!storage.open(dir, err)) {
    err_ << "vxa-server: " << err << "\n";
    return 1;
  }
  // With SQLite metadata one server serves a data folder: its tickets are
  // in its memory. Servers sharing a PostgreSQL database share everything
  // through it, and each start-up clean-up spares what the others write.
  UniqueFd lock;
  // The flock is held through the UniqueFd until serve returns, so a second server or a migrate on
  // the same folder fails with LOCK_NB instead of waiting.
  if (config_.databaseUrl.empty()) {
    lock = UniqueFd(::open((dir + "/serve.lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600));
    if (!lock || ::flock(lock.get(), LOCK_EX | LOCK_NB) != 0) {
      err_ << "vxa-server: another vxa-server already serves " << dir << "\n";
      return 1;
    }
  }
  // The clean-up runs only after the lock is held, so it never runs against a folder that another
  // SQLite server is using.
  storage.sweep();
  SiteService service(storage, config_);
  HttpListener listener(service);
  if (tlsCert != p.options.end() && !listener.useTls(tlsCert->second, tlsKey->second, err)) {
    err_ << "vxa-server: " << err << "\n";
    return 1;
  }
  if (!listener.bind(host, port, err)) {
    err_ << "vxa-server: " << err << "\n";
    return 1;
  }
  // A host containing ':' is an IPv6 address and is printed in brackets before the port. The port
  // printed is the one the listener reports.
  const bool v6 = host.find(':') != std::string::npos;
  out_ << "listening on " << (v6 ? "[" + host + "]" : host) << ":" << listener.port()
       << std::endl;
  // The listener runs on its own thread while this thread blocks in waitForStop. stop then ends
  // run so that join returns, and listener stays alive until the thread is joined.
  std::thread serving([&listener] { listener.run(); });
  waitForStop();
  listener.stop();
  serving.join();
  return 0;
}

int AdminCommandLine::accountAdd(const Parsed& p) {
  AccountChange change;
  change.password = p.positional[1];
  // -1 means no --quota, because readNumber accepts nothing below 0. New accounts then get the
  // store's default quota.
  int64_t quota = -1;
  if (!readNumber(p, "--quota", 0, int64_t{1} << 53, quota)) return 2;
  if (quota >= 0) change.quota = quota;
  if (auto it = p.options.find("--expires"); it != p.options.end()) {
    int64_t when = 0;
    // "never" sets the outer optional with an empty inner one, which clears an existing expiry,
    // while no --expires leaves the expiry unchanged.
    if (it->second == "never") {
      change.expires = std::optional<int64_t>();
    } else if (parseDate(it->second, when)) {
      change.expires = std::optional<int64_t>(when);
    } else {
      err_ << "vxa-server: --expires needs YYYY-MM-DD or never\n";
      return 2;
    }
  }
  // Each entry points into change, so the loop fills firstName, lastName and email in place.
  const std::pair<const char*, std::optional<std::string>*> texts[] = {
      {"--first-name", &change.firstName}, {"--last-name", &change.lastName}, {"--email", &change.email}};
  for (const auto& [option, field] : texts) {
    auto it = p.options.find(option);
    if (it == p.options.end()) continue;
    // The names go out in UTF-8 answers; other bytes would break them.
    if (!isValidUtf8(it->second)) {
      err_ << "vxa-server: " << option << " is not valid UTF-8\n";
      return 2;
    }
    *field = it->second;
  }
  SiteStorage storage(config_);
  std::string err;
  bool created = false;
  if (!storage.open(p.options.at("--data"), err) ||
      !storage.accounts().addOrUpdate(p.positional[0], change, systemClock(), created, err)) {
    err_ << "vxa-server: " << err << "\n";
    return 1;
  }
  out_ << (created ? "created account " : "updated account ") << p.positional[0] << "\n";
  return 0;
}

int AdminCommandLine::tree(const Parsed& p) {
  SiteStorage storage(config_);
  std::string err;
  AccountRecord account;
  std::vector<NodeRecord> nodes;
  if (!storage.open(p.options.at("--data"), err)) {
    err_ << "vxa-server: " << err << "\n";
    return 1;
  }
  if (!storage.accounts().findByLogin(p.positional[0], account)) {
    err_ << "vxa-server: no account " << p.positional[0] << "\n";
    return 1;
  }
  if (!storage.nodes().descendants(account.id, 0, "", systemClock(), nodes, err)) {
    err_ << "vxa-server: " << err << "\n";
    return 1;
  }
  // The path of each node is built from its parent's path when the parent was printed earlier, and
  // from its name alone otherwise. Lines are tab-separated: node type, FID, path, size, version.
  std::unordered_map<int32_t, std::string> paths;
  for (const NodeRecord& n : nodes) {
    auto parent = paths.find(n.parentFid);
    std::string path = parent == paths.end() ? n.name : parent->second + "/" + n.name;
    out_ << n.nodeType << "\t" << n.fid << "\t" << path << "\t" << n.size << "\t" << n.version
         << "\n";
    paths[n.fid] = std::move(path);
  }
  return 0;
}

int AdminCommandLine::updatePublish(const Parsed& p) {
  // The key first: without a usable one nothing is published.
  const std::string keyFile = p.options.at("--key");
  std::string keyText, err;
  UpdateSigningKey key;
  if (!readWholeFile(keyFile, keyText)) {
    err_ << "vxa-server: cannot read the update key " << keyFile << "\n";
    return 1;
  }
  if (!UpdateSigningKey::fromText(keyText, key, err)) {
    err_ << "vxa-server: " << keyFile << ": " << err << "\n";
    return 1;
  }
  struct stat st {};
  // Group or other permission bits on the key file only produce a warning, and publishing still
  // goes ahead.
  if (::stat(keyFile.c_str(), &st) == 0 && (st.st_mode & (S_IRWXG | S_IRWXO)) != 0) {
    err_ << "vxa-server: warning: the private update key " << keyFile
         << " is open to other users; it should have mode 0600\n";
  }
  SiteStorage storage(config_);
  UpdatePublishReport report;
  if (!storage.open(p.options.at("--data"), err) ||
      !UpdatePublisher(storage, systemClock())
           .publish(p.positional[0], p.positional[1], key, report, err)) {
    err_ << "vxa-server: " << err << "\n";
    return 1;
  }
  std::string publicText = key.publicText();
  // The public key text loses its final newline so that the summary ends with a single newline.
  if (!publicText.empty() && publicText.back() == '\n') publicText.pop_back();
  out_ << "update folder " << kUpdateLogin << "/" << kUpdateFolder << " (FID " << report.folderFid
       << ") is version " << p.positional[1] << ": " << report.filesPublished
       << " files published, " << report.filesUnchanged << " unchanged, "
       << report.foldersCreated << " folders created, " << report.itemsRemoved
       << " items removed\n"
       << "signed " << report.signedItems << " files and folders and the version text into "
       << kUpdateLogin << "/" << kUpdateSignatureFileName << " (FID " << report.signatureFid
       << ") with " << publicText << "\n";
  return 0;
}

int AdminCommandLine::updateKey(const Parsed& p) {
  const std::string prefix = p.options.at("--out");
  const std::string privateFile = prefix + ".key", publicFile = prefix + ".pub";
  struct stat st {};
  // lstat also catches a dangling symbolic link in place of either file. If either name exists, no
  // key is generated.
  for (const std::string& file : {privateFile, publicFile}) {
    if (::lstat(file.c_str(), &st) == 0) {
      err_ << "vxa-server: " << file << " exists; a key is never overwritten\n";
      return 1;
    }
  }
  UpdateSigningKey key;
  std::string err;
  if (!UpdateSigningKey::generate(key, err) ||
      !writeNewFile(privateFile, key.text(), 0600, err)) {
    err_ << "vxa-server: " << err << "\n";
    return 1;
  }
  // If the public half cannot be written, the private file just created is removed, so no half
  // pair stays behind.
  if (!writeNewFile(publicFile, key.publicText(), 0644, err)) {
    ::unlink(privateFile.c_str());
    err_ << "vxa-server: " << err << "\n";
    return 1;
  }
  out_ << "private update key (keep it secret, sign with update-publish --key): " << privateFile
       << "\npublic update key (build vxa with -DVXA_UPDATE_PUBLIC_KEY=" << publicFile
       << "): " << key.publicText();
  return 0;
}

int AdminCommandLine::migrate(const Parsed& p) {
  const std::string dir = p.options.at("--from"), url = p.options.at("--to");
  if (!isPostgresUrl(url)) {
    err_ << "vxa-server: migrate: --to needs a postgresql:// URL\n";
    return 2;
  }
  struct stat st {};
  // A folder without meta.sqlite3 is refused before any lock file is created in it.
  if (::stat((dir + "/meta.sqlite3").c_str(), &st) != 0) {
    err_ << "vxa-server: " << dir << " holds no vxa-server data (meta.sqlite3)\n";
    return 1;
  }
  // No server may change the folder while it is copied.
  UniqueFd lock(::open((dir + "/serve.lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600));
  // This is the same lock serve takes, held until migrate returns.
  if (!lock || ::flock(lock.get(), LOCK_EX | LOCK_NB) != 0) {
    err_ << "vxa-server: a vxa-server serves " << dir << "; stop it before migrating\n";
    return 1;
  }
  MigrationReport report;
  std::string err;
  if (!StoreMigration().run(dir, url, report, err)) {
    err_ << "vxa-server: " << err << "\n";
    return 1;
  }
  out_ << "copied " << report.accounts << " accounts, " << report.nodes << " files and folders and "
       << report.versions << " versions; their contents stay in " << dir
       << ": serve with --data " << dir << " --db URL\n";
  return 0;
}

int AdminCommandLine::key(const Parsed& p) {
  SiteStorage storage(config_);
  std::string err;
  if (!storage.open(p.options.at("--data"), err)) {
    err_ << "vxa-server: " << err << "\n";
    return 1;
  }
  // Prints the public text of the storage's own key, opened with the same --data and --db as
  // serve.
  out_ << storage.key().publicText() << "\n";
  return 0;
}

}  // namespace vxa
