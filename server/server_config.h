#pragma once
// Limits and lifetimes of the site API service, and the clock it reads.
// One ServerConfig is made at start (command line) and shared read-only.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

namespace vxa {

// The refusal when a limit of the server is reached for the moment (memory
// for request bodies, logins waiting for a password check). Clients keep
// their stored password and try again later.
inline constexpr const char* kServerBusy = "The server is busy; try again later";

// Seconds since 1 January 1970. Tests pass their own to move time on.
using Clock = std::function<int64_t()>;
int64_t systemClock();

struct ServerConfig {
  // Where the metadata lives: empty for the SQLite database in the data
  // folder, or a PostgreSQL connection URL (postgresql://...) that several
  // server processes may share; the data folder then holds only the file
  // contents.
  std::string databaseUrl;
  // Largest RPC request body taken off the wire; larger ones are refused
  // from their Content-Length before a byte of the body is read.
  std::size_t maxRpcBody = 1u << 20;
  // Largest request document after an encrypted body was gunzipped.
  std::size_t maxRpcDocument = 4u << 20;
  // Largest body of a server key request and of a download request.
  std::size_t maxSmallBody = 64u << 10;
  // Largest file taken by the upload servlet (the ticket comes on top).
  uint64_t maxUploadBytes = 4ull << 30;
  // A session lives this long after its last call (sliding).
  int64_t sessionSeconds = 2 * 3600;
  // Upload tickets and download request identifiers expire after this. A
  // client uses its ticket right after the call that gave it.
  int64_t ticketSeconds = 120;
  // A lock taken with lockFile lapses after this.
  int64_t lockSeconds = 1800;
  // Password hashing rounds for accounts created or changed.
  uint32_t passwordIterations = 100000;
  // Quota of a new account when none is given (bytes).
  int64_t defaultQuota = 10ll << 30;
  // Worker threads of the HTTP listener: they process complete requests and
  // file blocks; reading and writing the network never occupies them.
  int workerThreads = 16;
  // Connections open at once, in all and from one client address; more are
  // closed as soon as they are accepted.
  int maxConnections = 1024;
  int maxConnectionsPerAddress = 128;
  // The request head (and the TLS handshake) must arrive within headSeconds
  // of the connection; the whole request within requestSeconds plus its
  // body length at minTransferRate. Answers get requestSeconds plus their
  // length at that rate.
  int64_t headSeconds = 10;
  int64_t requestSeconds = 30;
  // Bodies and answers move at least this many bytes per second, measured
  // over each rateWindowSeconds.
  uint64_t minTransferRate = 8u << 10;
  int64_t rateWindowSeconds = 10;
  // After its answer the server waits this long for the client to close,
  // reading and dropping up to 64 MiB it still sends (the rest of a refused
  // upload).
  int64_t lingerSeconds = 5;
  // Uploads that finish while another one's metadata is being committed
  // share the next transaction and its sync to disk (group commit); false
  // commits every upload in a transaction of its own.
  bool groupCommits = true;
  // Bytes of RPC, key and download request bodies held in memory at once;
  // a request that does not fit is refused as "busy".
  uint64_t maxBufferedBodies = 64u << 20;

  // Logins check their password on threads of their own (0: one per core;
  // never more than the cores), so that the slow hash of a crowd of logins
  // never holds the workers that answer the calls of open sessions. At most
  // loginQueue logins wait for one of them; one more is refused as "busy".
  int loginThreads = 0;
  int loginQueue = 64;
  // Failed logins slow down further attempts for the same login id and for
  // the same client address: after throttleLoginAfter (per login id) or
  // throttleAddressAfter (per address) failures that came each within
  // throttleWindowSeconds of the one before, every further attempt is
  // checked only throttleFirstDelayMs after the one before it, doubling
  // with each failure up to throttleMaxDelayMs. An attempt that would wait
  // longer than that is refused as "busy". A successful login clears both.
  int throttleLoginAfter = 5;
  int throttleAddressAfter = 20;
  int64_t throttleFirstDelayMs = 1000;
  int64_t throttleMaxDelayMs = 30000;
  int64_t throttleWindowSeconds = 900;
  // Login ids and addresses with failures remembered at once (each).
  std::size_t throttleRecords = 65536;
};

}  // namespace vxa
