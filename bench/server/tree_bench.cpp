// A large tree in a vxa-server data folder, and one client call on it, for
// run_tree_bench.sh, which measures the serving process as a whole.
//   server_tree_bench make DATA [--top N] [--files N] [--subfolders N]
//     account "bench" (password "pw") with N top folders under its
//     top-level folder, each holding --files one-byte files and
//     --subfolders empty folders (defaults 1000, 9, 90: 100,001 nodes).
//   server_tree_bench fetch PORT node|plain|encrypted
//     logs in and makes one call: getNode of the top-level folder (the
//     baseline), or getDescendantNodes of the whole account, plain or
//     encrypted; prints seconds, answer bytes and the node count.

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "bench_http.h"
#include "server/gzip_codec.h"
#include "server/scrambler.h"
#include "server/servlet_router.h"
#include "server/site_storage.h"
#include "siteapi/content_hash.h"

using namespace vxa::bench;

namespace {

// Looks for name among the arguments after the program name and returns the number that follows
// it. A name given last, with no value after it, is not matched, and a value atoi cannot read
// gives 0 rather than the fallback.
int argumentAfter(int argc, char** argv, const std::string& name, int fallback) {
  for (int i = 1; i + 1 < argc; ++i) {
    if (argv[i] == name) return std::atoi(argv[i + 1]);
  }
  return fallback;
}

// Writes bytes as the named blob at the path the blob store gives for it, creating missing parent
// folders first. An existing blob of that name is truncated and overwritten.
bool writeBlob(vxa::SiteStorage& storage, const std::string& name, const std::string& bytes) {
  const std::string path = storage.blobs().pathOf(name);
  std::filesystem::create_directories(std::filesystem::path(path).parent_path());
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  // True only when one write call took every byte; a short write counts as failure.
  const bool ok = ::write(fd, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size());
  ::close(fd);
  return ok;
}

int make(const std::string& data, int tops, int files, int subfolders) {
  vxa::ServerConfig config;
  vxa::SiteStorage storage(config);
  std::string err;
  vxa::AccountChange change;
  change.password = "pw";
  bool created = false;
  const int64_t now = vxa::systemClock();
  // The account must exist before its record and top folder can be looked up below; both calls
  // report through err.
  if (!storage.open(data, err) || !storage.accounts().addOrUpdate("bench", change, now, created, err)) {
    std::fprintf(stderr, "%s\n", err.c_str());
    return 1;
  }
  {
    // Building the tree needs no durability; serving it later reopens with
    // the server's own settings.
    auto guard = storage.meta().lock();
    storage.meta().db().exec("PRAGMA synchronous=OFF");
  }
  vxa::AccountRecord account;
  storage.accounts().findByLogin("bench", account);
  // root is the account's top-level folder, and every top folder made below is created as its
  // child.
  const int32_t root = storage.nodes().topFolder(account.id);
  char name[32];
  for (int t = 0; t < tops; ++t) {
    // The 32-byte buffer is reused for every name. %04d pads to four digits, so top folder 7 is
    // named top0007 and the names sort in creation order up to 9999.
    std::snprintf(name, sizeof name, "top%04d", t);
    int32_t top = 0;
    // When a top folder cannot be created the loop stops at once, and the text in err is printed
    // below.
    if (!storage.nodes().createFolder(account.id, root, name, "", vxa::kNodeFolder, now, top, err)) break;
    // Each inner loop runs only while err is empty, so the first failing call ends the subfolders,
    // skips the files and ends the outer loop. The return value of createFolder here is not
    // checked; only err is.
    for (int s = 0; s < subfolders && err.empty(); ++s) {
      std::snprintf(name, sizeof name, "sub%02d", s);
      int32_t sub = 0;
      storage.nodes().createFolder(account.id, top, name, "", vxa::kNodeFolder, now, sub, err);
    }
    for (int f = 0; f < files && err.empty(); ++f) {
      std::snprintf(name, sizeof name, "file%d.txt", f);
      // The one byte cycles through the alphabet: file 3 holds "d", and so does file 29.
      const std::string bytes(1, static_cast<char>('a' + f % 26));
      // Blob names carry both indices with an x between them, so top 1 file 23 ("bench1x23") and
      // top 12 file 3 ("bench12x3") stay apart.
      const std::string blob = "bench" + std::to_string(t) + "x" + std::to_string(f);
      vxa::ContentHasher hasher;
      hasher.update(bytes.data(), bytes.size());
      vxa::PublishTarget target;
      target.accountId = account.id;
      target.machineId = "bench-maker";
      target.parentFid = top;
      target.name = name;
      int32_t fid = 0;
      bool used = false;
      // The blob is written before commitUpload records it. A failure that left err empty gets a
      // message naming the blob, so the loop conditions still see it.
      if (!writeBlob(storage, blob, bytes) ||
          !storage.nodes().commitUpload(target, blob, 1, hasher.hex(), now, fid, used, err)) {
        if (err.empty()) err = "cannot write " + blob;
      }
    }
    if (!err.empty()) break;
  }
  if (!err.empty()) {
    std::fprintf(stderr, "%s\n", err.c_str());
    return 1;
  }
  return 0;
}

// Returns the text between the first length=" and the next quote, so <array length="100001" gives
// "100001"; 8 is the length of length=". An answer without that attribute gives "?".
std::string arrayLength(const std::string& answer) {
  const std::size_t at = answer.find("length=\"");
  if (at == std::string::npos) return "?";
  return answer.substr(at + 8, answer.find('"', at + 8) - at - 8);
}

int fetch(int port, const std::string& what) {
  const BenchSession s = logIn(port, "bench", "pw");
  const std::string rpc = vxa::kRpcServletPath;
  // "node" asks for the top-level folder alone. Any other word asks for getDescendantNodes from
  // fid 0 with light false; this includes a misspelt one, since only "encrypted" changes anything
  // else.
  std::string call = what == "node"
                         ? request("getNode", "GetNodeRequestObject",
                                   s.member + memberText("fid", "java.lang.Integer", s.top))
                         : request("getDescendantNodes", "GetDescendantNodesRequestObject",
                                   s.member + memberText("fid", "java.lang.Integer", "0") +
                                       memberText("light", "java.lang.Boolean", "false"));
  if (what == "encrypted") {
    // The key servlet's publicKey holds two numbers separated by a space, which Initialize takes
    // as the RSA modulus and public exponent, in that order.
    const std::string key = valueOf(post(port, vxa::kKeyServletPath,
                                         "<newobject><bean name=\"rpcservlet.RPCMethodObject\"><member>"
                                         "<name>rpcMethodName</name><type>java.lang.String</type>\t\t\t"
                                         "<value>SERVERKEY.getCPublicKey</value></member></bean></newobject>"),
                                    "publicKey");
    const std::size_t space = key.find(' ');
    CryptoPP::RSA::PublicKey publicKey;
    publicKey.Initialize(CryptoPP::Integer(key.substr(0, space).c_str()),
                         CryptoPP::Integer(key.substr(space + 1).c_str()));
    call = encrypt(call, publicKey);
  }
  std::size_t received = 0;
  // Login, and for encrypted the key fetch and the encryption, happen before the clock starts, so
  // seconds covers only the one call and its answer.
  const auto start = Clock::now();
  // received counts the answer bytes transferred. The encrypted call passes no limit, because its
  // answer is unscrambled and decompressed whole below; the others pass 4096.
  std::string answer = post(port, rpc, call, "", &received, what == "encrypted" ? ~std::size_t{0} : 4096);
  const double seconds = secondsSince(start);
  if (what == "encrypted") {
    // Undoes the scrambling, then gunzips with no size limit. Only the first 4096 plain bytes are
    // kept for arrayLength, matching the other two kinds of call.
    vxa::Scrambler("benchpassword").apply(answer);
    std::string plain, err;
    if (!vxa::gzipDecompress(answer, ~std::size_t{0}, plain, err)) {
      std::fprintf(stderr, "%s\n", err.c_str());
      return 1;
    }
    answer = plain.substr(0, 4096);
  }
  std::printf("%s %.3f s, %zu bytes, %s nodes\n", what.c_str(), seconds, received, arrayLength(answer).c_str());
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  // With fewer than two arguments the command is empty and usage is printed. make takes DATA from
  // argv[2] and reads flag values wherever they appear after it.
  const std::string command = argc > 2 ? argv[1] : "";
  if (command == "make") {
    return make(argv[2], argumentAfter(argc, argv, "--top", 1000), argumentAfter(argc, argv, "--files", 9),
                argumentAfter(argc, argv, "--subfolders", 90));
  }
  // fetch also needs the kind of call as argv[3], and a port atoi cannot read becomes 0. Exit code
  // 2 marks wrong usage; 1 marks a failed run.
  if (command == "fetch" && argc > 3) return fetch(std::atoi(argv[2]), argv[3]);
  std::fprintf(stderr, "usage: server_tree_bench make DATA [--top N] [--files N] [--subfolders N]\n"
                       "       server_tree_bench fetch PORT node|plain|encrypted\n");
  return 2;
}
