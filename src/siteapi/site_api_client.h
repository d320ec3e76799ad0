#pragma once
// SiteApiClient: the engine's whole view of the server. Each operation sends
// one site API method as a request document (optionally compressed and
// encrypted), decodes the answer and reports failure through errorCode() (0,
// or 8 after a failure) and errorText() (never cleared by a success). Two
// operations also move file contents through the upload and download
// servlets, streaming them between the socket and the local file.
//
// A client is not safe for concurrent use: one thread at a time.

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "siteapi/login_session.h"
#include "siteapi/node_object.h"
#include "siteapi/node_table.h"
#include "siteapi/progress_function.h"
#include "siteapi/retrieve_ticket.h"
#include "siteapi/transfer_pace.h"
#include "siteapi/user_account_object.h"

namespace vxa {

class HttpTransport;
class NodeListDecoder;
class PayloadCodec;
struct CallArgument;

class SiteApiClient {
 public:
  // host: the server host name or dotted address, optionally followed by
  // ":port" (default 80), or "https://" and the same (TLS, default port
  // 443; see HttpTransport). A null host leaves the client refusing every call
  // with "Url parameter can not be NULL."; an empty one reports "Url
  // parameter can not be zero-length string.". siteName may be null. With
  // encryption the server key is fetched here; a failure of that fetch is
  // reported through errorCode()/errorText() and encrypted calls then fail
  // before sending. TLS connections trust the process's CA file as it is
  // when the client is made (TlsContext::defaultCaFile()). callPasswordLength: length of the per-call password (the
  // engine passes 32). timeout: see setTimeout(); it applies to the key fetch
  // made here too.
  SiteApiClient(const char* host, const char* siteName, bool encryption,
                int callPasswordLength,
                std::chrono::milliseconds timeout = std::chrono::seconds(60));
  ~SiteApiClient();
  SiteApiClient(const SiteApiClient&) = delete;
  SiteApiClient& operator=(const SiteApiClient&) = delete;

  // A new client for the same server with the same settings, server key,
  // login text and session (no call is made), so that calls can go from
  // several threads at once, each with its own client.
  std::unique_ptr<SiteApiClient> sibling() const;

  int errorCode() const { return errorCode_; }
  // True when the last failure was the server's own answer (it refused the
  // call), false when no answer came (unreachable, timed out, cut short).
  bool serverRefused() const { return serverRefused_; }
  const std::string& errorText() const { return errorText_; }
  // Records of the last node list answer (end record not counted); -1 before any.
  int nodeCount() const { return nodeCount_; }
  // Machine identifier of the held session; nullopt without a session.
  std::optional<std::string> machineId() const;
  // The session of the last successful loginUser, or null.
  const LoginSession* session() const { return session_.get(); }
  bool encryption() const { return encryption_; }
  // True once the server key is held (only ever with encryption).
  bool hasServerKey() const;

  // Longest time any socket operation may wait without progress (default
  // 60 s). A time-out longer than half the default allowance of the
  // transfer limits raises the allowance to twice the time-out, so that the
  // server may still stay silent for one time-out before it answers.
  void setTimeout(std::chrono::milliseconds timeout);
  std::chrono::milliseconds timeout() const { return timeout_; }
  // The pace every exchange must keep (see TransferLimits).
  void setTransferLimits(const TransferLimits& limits);
  const TransferLimits& transferLimits() const { return limits_; }
  // Largest RPC answer accepted, in bytes, announced or after decompression
  // (default kDefaultMaxAnswerLength). File downloads are not limited.
  void setMaxAnswerLength(int64_t bytes) { maxAnswerLength_ = bytes; }
  static constexpr int64_t kDefaultMaxAnswerLength = int64_t{1} << 30;

  // The new session replaces the held one only when the call succeeds.
  bool loginUser(const std::string& loginId, const std::string& password,
                 const std::optional<std::string>& machineId);
  bool keepSessionAlive();
  std::unique_ptr<UserAccountObject> getUserAccount();
  std::optional<NodeObject> getNode(int32_t fid);
  // The records followed by the end record (fid -1); nodeCount() becomes
  // the number of records decoded.
  std::optional<std::vector<NodeObject>> getChildNodes(int32_t fid);
  std::optional<std::vector<NodeObject>> getDescendantNodes(int32_t fid);
  // getDescendantNodes decoded into a NodeTable as the answer arrives: only
  // the members the server pass reads are kept, and the answer text is
  // never held whole (see NodeTable). nodeCount() as above.
  std::optional<NodeTable> getDescendantNodeTable(int32_t fid);
  // New folder's / teamroom's FID, 0 on failure.
  int32_t createFolder(const std::string& folderName,
                       const std::optional<std::string>& description, int32_t parentFid);
  int32_t createTeamroom(const std::string& teamroomName,
                         const std::optional<std::string>& description);
  bool deleteFile(int32_t fid);
  bool deleteFolder(int32_t fid);
  bool moveFid(int32_t fid, int32_t newParentFid);
  bool lockFile(int32_t fid, int32_t version, bool shouldLock);
  // Absent (nullopt) arguments are left out of the request.
  bool setFidProperties(int32_t fid, const std::optional<std::string>& description,
                        std::optional<bool> showFileInMyTree,
                        std::optional<bool> notifyWhenFileChanges,
                        const std::optional<std::string>& name);
  // Publishes a new file under parentFid and uploads its bytes; returns the
  // new FID, 0 on failure. progress receives send percentages of the upload,
  // which is sent in pieces of pieceSize bytes.
  int32_t publishFile(const std::string& localPath, const std::string& fileName,
                      const std::optional<std::string>& description, int32_t parentFid,
                      ProgressFunction progress = nullptr, int pieceSize = 1500);
  // Publishes a new version of the file fid (the method "publishFile" with
  // versionPublish true) and uploads its bytes.
  bool publishVersionFile(const std::string& localPath,
                          const std::optional<std::string>& description, int32_t fid,
                          ProgressFunction progress = nullptr, int pieceSize = 1500);
  // Downloads version `version` (0 = latest) of fid into outputPath (created
  // or truncated). On failure the output file is left empty. expectedSize,
  // the version's size when known, tells a file that begins with
  // "EXCEPTION" from the servlet's error answer.
  bool retrieveFile(int32_t version, int32_t fid, const std::string& outputPath,
                    ProgressFunction progress = nullptr, int pieceSize = 1500, int64_t expectedSize = -1);

  // One site API call: builds the request for `method` from `format` and
  // `args`, posts it and returns the answer text once it has passed the
  // exception test; nullopt (with error code and text set) otherwise.
  // `callPassword` is the password generated for this operation.
  std::optional<std::string> callMethod(const std::string& callPassword,
                                        const std::string& method, const std::string& format,
                                        const std::vector<CallArgument>& args);

 private:
  std::optional<std::string> call(const std::string& method, const std::string& format,
                                  const std::vector<CallArgument>& args,
                                  std::string* callPassword = nullptr);
  // The request body of a call (the document, compressed and encrypted
  // with encryption); nullopt (error set) when it cannot be made.
  std::optional<std::string> requestBody(const std::string& callPassword, const std::string& method,
                                         const std::string& format, const std::vector<CallArgument>& args);
  // A node list call whose answer `decoder` decodes as it arrives. True when
  // the answer decoded and is no server exception.
  bool callDecoding(const std::string& method, const std::string& format,
                    const std::vector<CallArgument>& args, NodeListDecoder& decoder);
  // After a node list call: the count of its records, or the failure of an
  // answer without a list.
  bool takeNodeCount(const NodeListDecoder& decoder);
  // The arguments of getDescendantNodes for fid.
  std::vector<CallArgument> descendantsArguments(int32_t fid) const;
  std::optional<std::vector<NodeObject>> nodeList(const std::string& method,
                                                  const std::string& format,
                                                  const std::vector<CallArgument>& args);
  // The FID that a createFolder / createTeamroom answer carries; 0 (and a
  // failure) when it has no value.
  int32_t newFid(const std::string& answer);
  bool upload(const std::string& ticket, const std::string& localPath,
              const std::string& callPassword, ProgressFunction progress, int pieceSize,
              std::string* answer);
  void fetchServerKey();
  void fail(std::string text, int code = 8);
  // A failure that is the server's own answer (an exception it sent).
  void refuse(std::string serverMessage);
  // After a failed exchange: the server's own refusal text when it answered
  // before it had taken the whole request, else the transport's error.
  void failExchange(const HttpTransport& transport, const std::string* earlyAnswer);
  std::unique_ptr<HttpTransport> makeTransport() const;
  std::optional<std::string> sessionId() const;

  std::string errorText_;
  int errorCode_ = 0;
  bool serverRefused_ = false;
  bool hostMissing_ = false;
  std::string serverHost_;
  std::optional<std::string> siteName_;
  bool encryption_ = false;
  int callPasswordLength_ = 32;
  std::string loginText_;
  int nodeCount_ = -1;
  std::chrono::milliseconds timeout_{60000};
  TransferLimits limits_;
  std::string caFile_;
  int64_t maxAnswerLength_ = kDefaultMaxAnswerLength;
  std::unique_ptr<LoginSession> session_;
  std::unique_ptr<HttpTransport> transport_;
  std::unique_ptr<PayloadCodec> codec_;
};

}  // namespace vxa
