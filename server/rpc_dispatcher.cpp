/*
 * Routes RPC request bodies. answer decides whether a body is plain or encrypted, decrypts and
 * gunzips an encrypted one, parses it, and hands the document to dispatch. dispatch checks the
 * method name, its request bean, and its entry in methods_, which the constructor builds. It then
 * diverts loginUser to deferLogin, checks the session and account flags, and runs the handler. For
 * encrypted calls, answer then gzips and scrambles the result with the call password; a login
 * seals its own answer. handleRpc finishes a login at once, and handleKeyRequest serves the public
 * key.
 */
#include "server/rpc_dispatcher.h"

#include <exception>

#include "server/answer_writer.h"
#include "server/gzip_codec.h"
#include "siteapi/method_table.h"
#include "server/scrambler.h"
#include "server/sealed_answer.h"

namespace vxa {

namespace {

const char kMethodPrefix[] = "SITEAPI.";
const char kKeyMethod[] = "SERVERKEY.getCPublicKey";
const char kReadOnlyRefusal[] =
    "The update account can only read: updates are published with vxa-server update-publish";

// A failure answer is an exception document with no stream and no pending login.
RpcAnswer failure(const std::string& message) { return {AnswerWriter::exception(message), nullptr, nullptr}; }

// A plain request is an XML document. Encrypted blocks are random bytes,
// so a single "<" is no proof (1 block in about 200 starts with it); the
// document's opening element is.
bool looksPlain(const std::string& body) {
  // Leading whitespace is skipped. A body that is empty or all whitespace is not plain.
  std::size_t at = body.find_first_not_of(" \t\r\n");
  if (at == std::string::npos) return false;
  return body.compare(at, 10, "<newobject") == 0 || body.compare(at, 5, "<?xml") == 0;
}

}  // namespace

RpcDispatcher::RpcDispatcher(ServiceContext& ctx, LoginThrottle& throttle)
    : ctx_(ctx), throttle_(throttle), accounts_(ctx), nodes_(ctx), transfers_(ctx) {
  // Each handler holds a pointer to one of this dispatcher's own method objects together with the
  // member to call on it.
  auto bindTo = [](auto* object, auto member) -> MethodHandler {
    return [object, member](RpcCall& call, std::string& answer, std::string& err) {
      return (object->*member)(call, answer, err);
    };
  };
  // Answered through deferLogin().
  methods_["loginUser"] = {nullptr, false, false};
  methods_["keepSessionAlive"] = {bindTo(&accounts_, &AccountMethods::keepSessionAlive), true, false};
  methods_["getUserAccount"] = {bindTo(&accounts_, &AccountMethods::getUserAccount), true, false};
  methods_["logoutUser"] = {bindTo(&accounts_, &AccountMethods::logoutUser), true, false};
  methods_["getNode"] = {bindTo(&nodes_, &NodeMethods::getNode), true, false};
  methods_["getChildNodes"] = {bindTo(&nodes_, &NodeMethods::getChildNodes), true, false};
  methods_["getDescendantNodes"] = {bindTo(&nodes_, &NodeMethods::getDescendantNodes), true, false};
  // The light variant shares the handler and flags of getDescendantNodes.
  methods_["getDescendantNodesLight"] = methods_["getDescendantNodes"];
  methods_["createFolder"] = {bindTo(&nodes_, &NodeMethods::createFolder), true, true};
  methods_["createTeamroom"] = {bindTo(&nodes_, &NodeMethods::createTeamroom), true, true};
  methods_["deleteFile"] = {bindTo(&nodes_, &NodeMethods::deleteFile), true, true};
  methods_["deleteFolder"] = {bindTo(&nodes_, &NodeMethods::deleteFolder), true, true};
  methods_["moveFid"] = {bindTo(&nodes_, &NodeMethods::moveFid), true, true};
  methods_["lockFile"] = {bindTo(&nodes_, &NodeMethods::lockFile), true, true};
  methods_["setFidProperties"] = {bindTo(&nodes_, &NodeMethods::setFidProperties), true, true};
  methods_["publishFile"] = {bindTo(&transfers_, &TransferMethods::publishFile), true, true};
  methods_["retrieveFile"] = {bindTo(&transfers_, &TransferMethods::retrieveFile), true, false};
}

namespace {

// The gzip stream of a node list answer, made block by block.
std::string compressed(NodeArrayStream& stream) {
  // The stream is read in blocks of 256 KiB: a 600 KiB answer is read at 0, 256 KiB and 512 KiB.
  constexpr std::size_t kBlock = 256u << 10;
  GzipWriter gzip;
  std::string block;
  for (uint64_t at = 0; at < stream.size(); at += block.size()) {
    // An empty block before the end would stop the loop from advancing, so it counts as a failure.
    // Any failure yields an empty string.
    if (!stream.read(at, kBlock, block) || block.empty() || !gzip.add(block.data(), block.size())) {
      return {};
    }
  }
  std::string out;
  return gzip.finish(out) ? out : std::string();
}

}  // namespace

RpcAnswer RpcDispatcher::answer(const std::string& body, const std::string& address) {
  std::string text, err;
  const bool plain = looksPlain(body);
  // Encrypted bodies are whole 64-byte blocks; anything else that is not a
  // request document is answered plainly as malformed.
  const bool encrypted = !plain && !body.empty() && body.size() % ServerKey::kBlockBytes == 0;
  RpcAnswer answer;
  RequestDocument request;
  if (encrypted) {
    std::string compressedRequest;
    if (!ctx_.storage.key().decrypt(body, compressedRequest, err) ||
        !gzipDecompress(compressedRequest, ctx_.config.maxRpcDocument, text, err)) {
      // After a decryption or gunzip failure, the request stays unparsed. find then gives no
      // password, so the exception is only gzipped, since an empty key scrambles nothing.
      answer.text = AnswerWriter::exception(err);
    }
  } else {
    text = body;
  }
  if (answer.text.empty()) {
    if (request.parse(text, err)) {
      answer = dispatch(request, encrypted, address);
    } else {
      answer.text = AnswerWriter::exception(err);
    }
  }
  // Plain answers go out as they are. A pending login seals its own answer through the password it
  // was given.
  if (!encrypted || answer.login) return answer;
  const RequestMember* password = request.find("generatedPassword");
  const std::string callPassword = password != nullptr ? password->value : std::string();
  // A failed compression leaves out empty, so the client receives an empty body.
  if (!answer.stream) return {sealedAnswer(answer.text, callPassword), nullptr, nullptr};
  std::string out = compressed(*answer.stream);
  Scrambler(callPassword).apply(out);
  return {std::move(out), nullptr, nullptr};
}

// With no client address, a login is finished here at once.
std::string RpcDispatcher::handleRpc(const std::string& body) {
  RpcAnswer a = answer(body, std::string());
  if (a.login) return a.login->finish();
  return a.stream ? a.stream->all() : std::move(a.text);
}

RpcAnswer RpcDispatcher::deferLogin(const RpcCall& call, const std::string& address) {
  LoginRequest request;
  std::string err;
  if (!AccountMethods::readLogin(call, request, err)) return failure(err);
  // The update account's password is public: every engine logs in with it
  // at start. Throttling it would guard nothing and hold up every engine
  // that starts where no update was ever published (an unknown login).
  LoginThrottle* throttle = request.login == kUpdateLogin ? nullptr : &throttle_;
  // checkAt always carries the current time, including for the update login, which skips admit.
  LoginThrottle::Admission turn;
  turn.checkAt = std::chrono::steady_clock::now();
  if (throttle != nullptr) turn = throttle->admit(request.login, address, turn.checkAt);
  if (turn.refused) return failure(kServerBusy);
  std::optional<std::string> sealWith;
  // sealWith is set only for encrypted calls. A missing password becomes an empty string rather
  // than nullopt, so the login is still answered in sealed form.
  if (call.encrypted) {
    const RequestMember* password = call.request.find("generatedPassword");
    sealWith = password != nullptr ? password->value : std::string();
  }
  RpcAnswer answer;
  answer.login = std::make_shared<PendingLogin>(accounts_, throttle, std::move(request), address,
                                                std::move(sealWith), turn.checkAt);
  return answer;
}

RpcAnswer RpcDispatcher::dispatch(const RequestDocument& request, bool encrypted,
                                  const std::string& address) {
  const std::string& full = request.methodName();
  // The length is sizeof minus the terminating NUL: "SITEAPI.getNode" passes and leaves "getNode",
  // while a shorter name fails the compare.
  if (full.compare(0, sizeof kMethodPrefix - 1, kMethodPrefix) != 0) {
    return failure("Unknown method " + full);
  }
  const std::string name = full.substr(sizeof kMethodPrefix - 1);
  // The method table is the one the client sends with: both sides share it.
  const std::optional<std::string_view> found = requestBeanFor(name);
  if (!found) return failure("Unknown method " + name);
  const std::string bean(*found);
  // The bean name must be exactly kBeanPrefix followed by the bean the table lists for this
  // method.
  if (request.beanName() != std::string(AnswerWriter::kBeanPrefix) + bean) {
    return failure("Method " + name + " expects the request bean " +
                                   AnswerWriter::kBeanPrefix + bean);
  }
  auto method = methods_.find(name);
  // The shared table knows this method, but no handler is registered for it here.
  if (method == methods_.end()) {
    return failure("Method " + name + " is not supported by this server");
  }
  RpcCall call(request);
  call.now = ctx_.clock();
  call.encrypted = encrypted;
  std::string err;
  bool havePassword = false;
  // generatedPassword is type-checked for every method, loginUser included, so a non-String value
  // refuses the call.
  if (!request.optionalText("generatedPassword", call.callPassword, havePassword, err)) {
    return failure(err);
  }
  if (name == "loginUser") return deferLogin(call, address);
  if (method->second.needsSession) {
    std::string sessionId;
    bool present = false;
    // An absent sessionid leaves sessionId empty, and it goes to useSession like any other value.
    if (!request.optionalText("sessionid", sessionId, present, err)) {
      return failure(err);
    }
    // A bad session and a missing account give the same message.
    if (!ctx_.storage.sessions().useSession(sessionId, call.now, call.session) ||
        !ctx_.storage.accounts().findById(call.session.accountId, call.account)) {
      return failure("Not logged in or session expired");
    }
    // The read-only check comes first, so an expired read-only account receives the read-only
    // refusal.
    if (method->second.changesTree && call.account.readOnly) {
      return failure(kReadOnlyRefusal);
    }
    if (method->second.changesTree && call.account.expiredAt(call.now)) {
      return failure("Account expired");
    }
  }
  RpcAnswer answer;
  try {
    // When a handler returns false, its partial answer text and stream are dropped.
    if (!method->second.handler(call, answer.text, err)) return failure(err);
  } catch (const std::exception& e) {
    // Only resource exhaustion reaches here; the call is refused, the
    // server goes on.
    return failure(std::string("Internal server error: ") + e.what());
  }
  // The answer takes the handler's stream, if any; otherwise it keeps the text.
  answer.stream = std::move(call.answerStream);
  return answer;
}

std::string RpcDispatcher::handleKeyRequest(const std::string& body) {
  RequestDocument request;
  std::string err;
  // Key requests are parsed as plain text and are never decrypted.
  if (!request.parse(body, err)) return AnswerWriter::exception(err);
  if (request.methodName() != kKeyMethod) {
    return AnswerWriter::exception("The key servlet answers only " + std::string(kKeyMethod));
  }
  return AnswerWriter::bean("ServerKeyObject",
                            {BeanMember::text("publicKey", ctx_.storage.key().publicText())});
}

}  // namespace vxa
