/*
 * Implements the site API client. Each call builds a request document and, with encryption on,
 * compresses and encrypts it with the server key. It then posts the body to the RPC servlet, and
 * an encrypted answer is unscrambled with that call's password before being decompressed. Failures
 * land in errorText_ and errorCode_ through fail, and refuse additionally records that the server
 * answered with an exception. The constructor fetches the server key once; a login stores
 * loginText_ and session_, whose session and machine ids later calls send as arguments. Node lists
 * stream through a decoding sink instead of one string, and file transfers first make an RPC call
 * for a ticket, then post to a file servlet on a fresh transport using the same call password.
 */
#include "siteapi/site_api_client.h"

#include <algorithm>
#include <cstdio>

#include "siteapi/bean_decoders.h"
#include "siteapi/call_argument.h"
#include "siteapi/decoding_body_sink.h"
#include "siteapi/file_download_sink.h"
#include "siteapi/file_upload_source.h"
#include "siteapi/http_transport.h"
#include "siteapi/method_table.h"
#include "siteapi/node_table_decoder.h"
#include "siteapi/payload_codec.h"
#include "siteapi/request_writer.h"
#include "siteapi/scramble_buffer.h"
#include "siteapi/site_api_paths.h"
#include "siteapi/tls_context.h"

namespace vxa {

namespace {

// Piece size for sending every request body and for receiving ordinary RPC answers and file
// servlet answers.
constexpr int kRpcPieceSize = 512;
// getDescendantNodes, never "light": the engine reads every member it needs.
constexpr char kDescendantsFormat[] = "sessionid%s, fid%i, light%b";
// Node lists are received in larger pieces: they can run to hundreds of
// megabytes, and each piece is one receive call.
constexpr int kDecodingPieceSize = 64 * 1024;
// Answers of the file servlets are a FID or an exception text.
constexpr int64_t kFileServletAnswerLimit = 1 << 20;
// Marks a file servlet exception answer; it is compared case-sensitively at the very start of the
// answer.
constexpr std::string_view kExceptionWord = "EXCEPTION";

using Arg = CallArgument;

// The message of a file servlet answer "EXCEPTION" + separator + message.
bool fileServletException(const std::string& answer, std::string* message) {
  // An answer shorter than the word is compared whole against it and never matches.
  // "EXCEPTION:disk full" yields "disk full"; "EXCEPTION" or "EXCEPTION:" alone yields an empty
  // message.
  if (answer.compare(0, kExceptionWord.size(), kExceptionWord) != 0) return false;
  *message = answer.size() > kExceptionWord.size() + 1 ? answer.substr(kExceptionWord.size() + 1)
                                                         : std::string();
  return true;
}

}  // namespace

// A non-positive call password length falls back to 32. A null host sets hostMissing_, so every
// later request stops before sending; an empty host only records an error and leaves serverHost_
// empty, which also skips the key fetch.
SiteApiClient::SiteApiClient(const char* host, const char* siteName, bool encryption,
                             int callPasswordLength, std::chrono::milliseconds timeout)
    : encryption_(encryption),
      callPasswordLength_(callPasswordLength > 0 ? callPasswordLength : 32),
      caFile_(TlsContext::defaultCaFile()),
      transport_(std::make_unique<HttpTransport>()) {
  // Runs after transport_ exists in the initializer list, because it forwards the timeout and the
  // derived transfer limits to it.
  setTimeout(timeout);
  transport_->setCaFile(caFile_);
  if (siteName) siteName_ = siteName;
  if (!host) {
    hostMissing_ = true;
    fail("Url parameter can not be NULL.");
  } else if (!*host) {
    fail("Url parameter can not be zero-length string.");
  }
  // Built after siteName_ is taken so the codec sees the site name; fetchServerKey below stores
  // the key into it.
  codec_ = std::make_unique<PayloadCodec>(siteName_);
  if (host) {
    serverHost_ = host;
    transport_->setHost(serverHost_);
  }
  transport_->setMaxAnswerLength(maxAnswerLength_);
  // The key fetch runs last, once the transport has its host, timeout, CA file and answer limit.
  if (encryption_ && !serverHost_.empty()) fetchServerKey();
}

SiteApiClient::~SiteApiClient() = default;

std::unique_ptr<SiteApiClient> SiteApiClient::sibling() const {
  // Made without encryption, so that the constructor does not fetch the
  // server key again; the key held here is copied instead.
  auto client = std::make_unique<SiteApiClient>(hostMissing_ ? nullptr : serverHost_.c_str(),
                                                siteName_ ? siteName_->c_str() : nullptr, false,
                                                callPasswordLength_, timeout_);
  // encryption_ is restored after construction. The key is copied only when both modulus and
  // exponent texts exist; otherwise the sibling holds no key.
  client->encryption_ = encryption_;
  if (codec_->modulusText() && codec_->exponentText())
    client->codec_->setServerKey(*codec_->modulusText(), *codec_->exponentText());
  client->caFile_ = caFile_;
  client->transport_->setCaFile(caFile_);
  // Overrides the limits the constructor derived from the timeout, so the sibling's allowance
  // matches this client's exactly.
  client->setTransferLimits(limits_);
  client->maxAnswerLength_ = maxAnswerLength_;
  client->loginText_ = loginText_;
  // The session is copied, not shared, so a later login on either client leaves the other's
  // session unchanged.
  if (session_) client->session_ = std::make_unique<LoginSession>(*session_);
  return client;
}

// Absent before a successful login; an absent machine id then writes no machineid member in
// requests.
std::optional<std::string> SiteApiClient::machineId() const {
  if (!session_) return std::nullopt;
  return session_->machineId;
}

// Absent before a successful login, in which case calls send no sessionid member.
std::optional<std::string> SiteApiClient::sessionId() const {
  if (!session_) return std::nullopt;
  return session_->sessionId;
}

bool SiteApiClient::hasServerKey() const { return codec_->hasServerKey(); }

void SiteApiClient::setTimeout(std::chrono::milliseconds timeout) {
  timeout_ = timeout;
  transport_->setTimeout(timeout);
  TransferLimits limits = limits_;
  // The allowance becomes twice the timeout but never less than the default; a 30 s timeout gives
  // 60 s unless the default allowance is larger.
  limits.allowance = std::max(TransferLimits().allowance, 2 * timeout);
  setTransferLimits(limits);
}

void SiteApiClient::setTransferLimits(const TransferLimits& limits) {
  limits_ = limits;
  transport_->setTransferLimits(limits);
}

// When the server answered before the request finished, that early answer is checked first as a
// file servlet exception and then as an exception document; either becomes a refusal. Otherwise
// the transport's error text and status are recorded.
void SiteApiClient::failExchange(const HttpTransport& transport, const std::string* earlyAnswer) {
  if (earlyAnswer) {
    std::string message;
    if (fileServletException(*earlyAnswer, &message)) {
      refuse(message);
      return;
    }
    ExceptionDecoder exception;
    exception.parse(*earlyAnswer);
    if (exception.isException()) {
      refuse(exception.message());
      return;
    }
  }
  fail(transport.errorText(), transport.status());
}

// Every failure clears serverRefused_, so refuse must set the flag after calling fail.
void SiteApiClient::fail(std::string text, int code) {
  errorText_ = std::move(text);
  errorCode_ = code;
  serverRefused_ = false;
}

void SiteApiClient::refuse(std::string serverMessage) {
  fail(std::move(serverMessage));
  serverRefused_ = true;
}

// A fresh transport with the current host, timeout, limits and CA file, so file and key exchanges
// leave transport_ untouched.
std::unique_ptr<HttpTransport> SiteApiClient::makeTransport() const {
  auto transport = std::make_unique<HttpTransport>();
  transport->setHost(serverHost_);
  transport->setTimeout(timeout_);
  transport->setTransferLimits(limits_);
  transport->setCaFile(caFile_);
  return transport;
}

// Posts with an empty login text. An exception answer becomes a refusal, while an answer without
// text returns silently and leaves the client without a key.
void SiteApiClient::fetchServerKey() {
  auto transport = makeTransport();
  auto answer = transport->post(std::string(kServerKeyServletPath), kServerKeyRequest, "");
  if (!answer) {
    fail(transport->errorText(), transport->status());
    return;
  }
  ExceptionDecoder exception;
  exception.parse(*answer);
  if (exception.isException()) {
    refuse(exception.message());
    return;
  }
  TextDecoder text;
  text.parse(*answer);
  if (!text.text()) return;
  // The value is "modulus exponent"; without both tokens no key is held.
  std::vector<std::string> tokens;
  // Splits on spaces, skipping runs of them, and stops after two tokens: "A  B C" gives "A" and
  // "B", while a lone "A" gives one token and no key.
  size_t pos = 0;
  const std::string& value = *text.text();
  while (pos < value.size() && tokens.size() < 2) {
    size_t start = value.find_first_not_of(' ', pos);
    if (start == std::string::npos) break;
    size_t end = value.find(' ', start);
    if (end == std::string::npos) end = value.size();
    tokens.push_back(value.substr(start, end - start));
    pos = end;
  }
  if (tokens.size() == 2) codec_->setServerKey(tokens[0], tokens[1]);
}

// The host check comes first, then the method is looked up for its bean name. The call password
// goes into the document, and the same password later unscrambles the answer. Encrypted mode
// compresses before encrypting, and a missing key stops the call before anything is sent.
std::optional<std::string> SiteApiClient::requestBody(const std::string& callPassword,
                                                      const std::string& method,
                                                      const std::string& format,
                                                      const std::vector<CallArgument>& args) {
  if (hostMissing_) {
    fail("Url parameter can not be NULL.");
    return std::nullopt;
  }
  auto bean = requestBeanFor(method);
  if (!bean) {
    fail("Internal Error: method name " + method + " not found in map");
    return std::nullopt;
  }
  std::string document =
      buildRequestDocument(*bean, method, callPassword, siteName_, format, args);
  if (!encryption_) return document;
  auto encrypted = codec_->encryptRequest(PayloadCodec::compressRequest(document));
  if (!encrypted) {
    fail("ERROR no encryption key from server; the request was not sent.");
    return std::nullopt;
  }
  return encrypted;
}

std::optional<std::string> SiteApiClient::callMethod(const std::string& callPassword,
                                                     const std::string& method,
                                                     const std::string& format,
                                                     const std::vector<CallArgument>& args) {
  const std::optional<std::string> body = requestBody(callPassword, method, format, args);
  if (!body) return std::nullopt;

  // Set again before each post because maxAnswerLength_ can change without being forwarded, as
  // sibling() does.
  transport_->setMaxAnswerLength(maxAnswerLength_);
  auto answer = transport_->post(std::string(kRpcServletPath), *body, loginText_, nullptr,
                                 kRpcPieceSize, nullptr, kRpcPieceSize);
  if (!answer) {
    // The early answer is whatever the server sent before the request body was fully written, if
    // anything.
    failExchange(*transport_, transport_->earlyAnswer() ? &*transport_->earlyAnswer() : nullptr);
    return std::nullopt;
  }
  if (encryption_) {
    // Scrambling the answer again with the call password undoes the server's XOR; the bytes are
    // then decompressed within maxAnswerLength_.
    ScrambleBuffer unscrambled(callPassword);
    unscrambled.append(answer->data(), answer->size());
    std::string text, error;
    if (!PayloadCodec::decompressAnswer(unscrambled.bytes(), maxAnswerLength_, &text, &error)) {
      fail(error);
      return std::nullopt;
    }
    answer = std::move(text);
  }
  // The exception check runs on the plain text, so refusals are caught in both modes.
  ExceptionDecoder exception;
  exception.parse(*answer);
  if (exception.isException()) {
    refuse(exception.message());
    return std::nullopt;
  }
  return answer;
}

std::optional<std::string> SiteApiClient::call(const std::string& method,
                                               const std::string& format,
                                               const std::vector<CallArgument>& args,
                                               std::string* callPassword) {
  // Resets the code and the refusal flag but keeps the old errorText_. Each call gets a fresh
  // password.
  errorCode_ = 0;
  serverRefused_ = false;
  std::string password = PayloadCodec::newCallPassword(static_cast<size_t>(callPasswordLength_));
  auto answer = callMethod(password, method, format, args);
  // Handed out even when the call fails; publish and retrieve need it to scramble and unscramble
  // the file bytes.
  if (callPassword) *callPassword = std::move(password);
  return answer;
}

bool SiteApiClient::loginUser(const std::string& loginId, const std::string& password,
                              const std::optional<std::string>& machineId) {
  // Set before the call, so this post and every later one carries the login id; it stays set even
  // when the login fails.
  loginText_ = loginId;
  auto answer = call("loginUser", "siteName%s, userLoginid%s, userPassword%s, machineid%s",
                     {Arg::text(siteName_), Arg::text(loginId), Arg::text(password),
                      Arg::text(machineId)});
  if (!answer) return false;
  SessionDecoder decoder;
  decoder.parse(*answer);
  // session_ is replaced only after a successful answer, with whatever the decoder extracted.
  session_ = std::make_unique<LoginSession>(std::move(decoder.session()));
  return true;
}

bool SiteApiClient::keepSessionAlive() {
  return call("keepSessionAlive", "sessionid%s", {Arg::text(sessionId())}).has_value();
}

std::unique_ptr<UserAccountObject> SiteApiClient::getUserAccount() {
  auto answer = call("getUserAccount", "sessionid%s", {Arg::text(sessionId())});
  if (!answer) return nullptr;
  AccountDecoder decoder;
  decoder.parse(*answer);
  return decoder.takeAccount();
}

std::optional<NodeObject> SiteApiClient::getNode(int32_t fid) {
  auto answer = call("getNode", "sessionid%s, fid%i", {Arg::text(sessionId()), Arg::integer(fid)});
  if (!answer) return std::nullopt;
  NodeDecoder decoder;
  decoder.parse(*answer);
  return std::move(decoder.node());
}

// Streams the answer into decoder through DecodingBodySink, which unscrambles with the password
// when encryption is on and is bounded by maxAnswerLength_, so a large node list never sits in one
// string.
bool SiteApiClient::callDecoding(const std::string& method, const std::string& format,
                                 const std::vector<CallArgument>& args, NodeListDecoder& decoder) {
  errorCode_ = 0;
  serverRefused_ = false;
  const std::string password = PayloadCodec::newCallPassword(static_cast<size_t>(callPasswordLength_));
  const std::optional<std::string> body = requestBody(password, method, format, args);
  if (!body) return false;
  DecodingBodySink sink(decoder, encryption_ ? std::optional<std::string>(password) : std::nullopt,
                        maxAnswerLength_);
  MemoryBodySource source(*body);
  if (!transport_->post(std::string(kRpcServletPath), source, loginText_, nullptr, kRpcPieceSize, sink,
                        nullptr, kDecodingPieceSize)) {
    // answeredEarly tells whether the server replied before the body was sent; only then is the
    // sink's early answer inspected.
    failExchange(*transport_, transport_->answeredEarly() ? sink.earlyAnswer() : nullptr);
    return false;
  }
  std::string error;
  // Errors that only show once every piece has arrived come from finish and are recorded as plain
  // failures.
  if (!sink.finish(&error)) {
    fail(error);
    return false;
  }
  // A non-empty decoder message means the server answered with an exception document.
  if (!decoder.message().empty()) {
    refuse(decoder.message());
    return false;
  }
  return true;
}

// nodeCount_ drops to 0 when the answer holds no array, so a count from an earlier list never
// outlives a failed one.
bool SiteApiClient::takeNodeCount(const NodeListDecoder& decoder) {
  if (!decoder.hasArray()) {
    nodeCount_ = 0;
    fail("ERROR no node list in answer from server.");
    return false;
  }
  nodeCount_ = decoder.count();
  return true;
}

std::optional<std::vector<NodeObject>> SiteApiClient::nodeList(
    const std::string& method, const std::string& format, const std::vector<CallArgument>& args) {
  // Collects node objects; getDescendantNodeTable sends the same call through NodeTableDecoder to
  // get a table instead.
  NodeArrayDecoder decoder;
  if (!callDecoding(method, format, args, decoder) || !takeNodeCount(decoder)) return std::nullopt;
  return std::move(decoder.nodes());
}

std::optional<std::vector<NodeObject>> SiteApiClient::getChildNodes(int32_t fid) {
  return nodeList("getChildNodes", "sessionid%s, fid%i",
                  {Arg::text(sessionId()), Arg::integer(fid)});
}

std::optional<std::vector<NodeObject>> SiteApiClient::getDescendantNodes(int32_t fid) {
  return nodeList("getDescendantNodes", kDescendantsFormat, descendantsArguments(fid));
}

// Shared by both descendant calls, so the list and table forms send identical arguments with light
// always false.
std::vector<CallArgument> SiteApiClient::descendantsArguments(int32_t fid) const {
  return {Arg::text(sessionId()), Arg::integer(fid), Arg::boolean(false)};
}

std::optional<NodeTable> SiteApiClient::getDescendantNodeTable(int32_t fid) {
  NodeTableDecoder decoder;
  if (!callDecoding("getDescendantNodes", kDescendantsFormat, descendantsArguments(fid), decoder) ||
      !takeNodeCount(decoder))
    return std::nullopt;
  return std::move(decoder.table());
}

// Callers treat 0 as failure, so a missing integer records an error and returns 0.
int32_t SiteApiClient::newFid(const std::string& answer) {
  IntegerDecoder decoder;
  decoder.parse(answer);
  if (!decoder.integer()) {
    fail("ERROR no value in answer from server.");
    return 0;
  }
  return *decoder.integer();
}

int32_t SiteApiClient::createFolder(const std::string& folderName,
                                    const std::optional<std::string>& description,
                                    int32_t parentFid) {
  // The tabs after the comma are skipped by the format parser and change nothing in the request.
  auto answer = call("createFolder", "sessionid%s, folderName%s, description%s,\t\t\tparentFid%i",
                     {Arg::text(sessionId()), Arg::text(folderName), Arg::text(description),
                      Arg::integer(parentFid)});
  return answer ? newFid(*answer) : 0;
}

int32_t SiteApiClient::createTeamroom(const std::string& teamroomName,
                                      const std::optional<std::string>& description) {
  auto answer = call("createTeamroom", "sessionid%s, teamroomName%s, description%s",
                     {Arg::text(sessionId()), Arg::text(teamroomName), Arg::text(description)});
  return answer ? newFid(*answer) : 0;
}

bool SiteApiClient::deleteFile(int32_t fid) {
  return call("deleteFile", "sessionid%s, fid%i", {Arg::text(sessionId()), Arg::integer(fid)})
      .has_value();
}

bool SiteApiClient::deleteFolder(int32_t fid) {
  return call("deleteFolder", "sessionid%s, fid%i", {Arg::text(sessionId()), Arg::integer(fid)})
      .has_value();
}

bool SiteApiClient::moveFid(int32_t fid, int32_t newParentFid) {
  return call("moveFid", "sessionid%s, fid%i, \t\tnewParentFid%i",
              {Arg::text(sessionId()), Arg::integer(fid), Arg::integer(newParentFid)})
      .has_value();
}

bool SiteApiClient::lockFile(int32_t fid, int32_t version, bool shouldLock) {
  return call("lockFile", "sessionid%s, fid%i, \t\tversion%i, shouldLock%b",
              {Arg::text(sessionId()), Arg::integer(fid), Arg::integer(version),
               Arg::boolean(shouldLock)})
      .has_value();
}

bool SiteApiClient::setFidProperties(int32_t fid, const std::optional<std::string>& description,
                                     std::optional<bool> showFileInMyTree,
                                     std::optional<bool> notifyWhenFileChanges,
                                     const std::optional<std::string>& name) {
  // An absent description or name writes no member, so only the given texts are sent.
  return call("setFidProperties",
              "sessionid%s, fid%i, description%s, \t\tshowFileInMyTree%b, "
              "notifyWhenFileChanges%b, name%s",
              {Arg::text(sessionId()), Arg::integer(fid), Arg::text(description),
               Arg::boolean(showFileInMyTree), Arg::boolean(notifyWhenFileChanges),
               Arg::text(name)})
      .has_value();
}

// The RPC answer's text is the upload ticket. FileUploadSource gets it, plus the call password
// when encryption is on.
bool SiteApiClient::upload(const std::string& rpcAnswer, const std::string& localPath,
                           const std::string& callPassword, ProgressFunction progress,
                           int pieceSize, std::string* answer) {
  TextDecoder decoder;
  decoder.parse(rpcAnswer);
  if (!decoder.text()) {
    fail("ERROR no upload ticket in answer from server.");
    return false;
  }
  FileUploadSource source(*decoder.text(),
                          encryption_ ? std::optional<std::string>(callPassword) : std::nullopt);
  if (!source.open(localPath)) {
    fail("File Not Found");
    return false;
  }
  auto transport = makeTransport();
  // Caps the servlet answer, which holds only a FID or an exception text.
  MemoryBodySink sink(kFileServletAnswerLimit);
  if (!transport->post(std::string(kPublishFileServletPath), source, loginText_, progress,
                       pieceSize, sink, nullptr, kRpcPieceSize)) {
    // On an early answer the sink's collected body is checked for an exception first.
    failExchange(*transport, transport->answeredEarly() ? &sink.body() : nullptr);
    return false;
  }
  std::string message;
  // An exception can also come back from an exchange that otherwise succeeded, as an answer
  // starting with the exception word.
  if (fileServletException(sink.body(), &message)) {
    refuse(message);
    return false;
  }
  *answer = std::move(sink.body());
  return true;
}

int32_t SiteApiClient::publishFile(const std::string& localPath, const std::string& fileName,
                                   const std::optional<std::string>& description,
                                   int32_t parentFid, ProgressFunction progress, int pieceSize) {
  std::string password;
  // The password from this call is the one the upload scrambles with, so both steps must use the
  // same value.
  auto answer = call("publishFile",
                     "sessionid%s, absoluteLocalFileName%s,\t\t\tteamroomFileName%s, "
                     "description%s, parentFid%i, machineId%s, versionPublish%b",
                     {Arg::text(sessionId()), Arg::text(localPath), Arg::text(fileName),
                      Arg::text(description), Arg::integer(parentFid), Arg::text(machineId()),
                      Arg::boolean(false)},
                     &password);
  if (!answer) return 0;
  std::string uploadAnswer;
  if (!upload(*answer, localPath, password, std::move(progress), pieceSize, &uploadAnswer))
    return 0;
  // The new FID is read from the servlet's text answer.
  return valueToInt32(uploadAnswer);
}

bool SiteApiClient::publishVersionFile(const std::string& localPath,
                                       const std::optional<std::string>& description,
                                       int32_t fid, ProgressFunction progress, int pieceSize) {
  std::string password;
  // Same two steps as publishFile, for a new version of fid; the servlet's answer is read but not
  // returned.
  auto answer = call("publishFile",
                     "sessionid%s, absoluteLocalFileName%s,\t\t\tdescription%s, fid%i, "
                     "versionPublish%b, machineId%s",
                     {Arg::text(sessionId()), Arg::text(localPath), Arg::text(description),
                      Arg::integer(fid), Arg::boolean(true), Arg::text(machineId())},
                     &password);
  if (!answer) return false;
  std::string uploadAnswer;
  return upload(*answer, localPath, password, std::move(progress), pieceSize, &uploadAnswer);
}

bool SiteApiClient::retrieveFile(int32_t version, int32_t fid, const std::string& outputPath,
                                 ProgressFunction progress, int pieceSize, int64_t expectedSize) {
  std::string password;
  auto answer = call("retrieveFile",
                     "sessionid%s, machineid%s, version%i, fid%i, \t\t\toutputDirectory%s",
                     {Arg::text(sessionId()), Arg::text(machineId()), Arg::integer(version),
                      Arg::integer(fid), Arg::text(outputPath)},
                     &password);
  if (!answer) return false;
  TicketDecoder decoder;
  decoder.parse(*answer);
  // Without a request id there is nothing to post to the retrieve servlet, so the output file is
  // never opened.
  if (!decoder.ticket().requestId) {
    fail("ERROR no request identifier in answer from server.");
    return false;
  }
  // With encryption the sink unscrambles the file bytes using this call's password.
  FileDownloadSink sink(encryption_ ? std::optional<std::string>(password) : std::nullopt, expectedSize);
  if (!sink.open(outputPath)) {
    fail("Unable to open output file");
    return false;
  }
  auto transport = makeTransport();
  MemoryBodySource source(*decoder.ticket().requestId);
  if (!transport->post(std::string(kRetrieveFileServletPath), source, loginText_, nullptr,
                       kRpcPieceSize, sink, progress, pieceSize)) {
    // Transport failures record only the error text, with no status and no early answer check.
    sink.discard();
    fail(transport->errorText());
    return false;
  }
  // A server exception can arrive as the file body; the sink recognizes it, and the output is
  // discarded.
  if (sink.isException()) {
    sink.discard();
    fail(sink.exceptionMessage());
    return false;
  }
  // A write error at the end also discards the output.
  if (!sink.finish()) {
    sink.discard();
    fail("Error writing output file");
    return false;
  }
  return true;
}

}  // namespace vxa
