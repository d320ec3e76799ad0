#pragma once
// The RPC servlet and the server key servlet.
//
// A body that opens with "<newobject" (or an XML declaration) is a plain
// request document and is answered plainly. Otherwise a body of whole
// 64-byte blocks is taken as encrypted: RSA blocks holding a gzipped
// document; its answer is gzipped and scrambled with the request's
// "generatedPassword". Anything else is answered as a malformed document. The method must be one of the site API's,
// sent with its own request bean; every method but loginUser needs a live
// session, and methods that change the tree are refused for a read-only
// account (the update account) and for an expired one. Every refusal is an
// answer with a "message" member. loginUser is only read here: the throttle
// gives it its turn, and the slow password check runs later (PendingLogin).

#include <map>
#include <memory>
#include <string>

#include "server/account_methods.h"
#include "server/login_throttle.h"
#include "server/node_methods.h"
#include "server/pending_login.h"
#include "server/rpc_call.h"
#include "server/transfer_methods.h"

namespace vxa {

// The answer to one RPC request: its whole text, or for a plain node list a
// stream that writes the text as it is sent. (An encrypted node list is
// compressed from its stream as it is written, and only the compressed
// answer is held: its length must be known before the first byte.)
// A loginUser call is answered later, by its PendingLogin.
struct RpcAnswer {
  std::string text;
  std::shared_ptr<NodeArrayStream> stream;
  std::shared_ptr<PendingLogin> login;
};

class RpcDispatcher {
 public:
  RpcDispatcher(ServiceContext& ctx, LoginThrottle& throttle);

  // One RPC request body from a client address in, the answer out. A login
  // comes back pending: its password is checked by PendingLogin::finish().
  RpcAnswer answer(const std::string& body, const std::string& address);
  // The whole answer body, a login's included (checked at once, whatever
  // the throttle says; no client address).
  std::string handleRpc(const std::string& body);
  // The server key request in, "modulus exponent" as a bean out (never
  // encrypted).
  std::string handleKeyRequest(const std::string& body);

 private:
  struct Method {
    MethodHandler handler;
    bool needsSession = true;
    bool changesTree = false;
  };

  RpcAnswer dispatch(const RequestDocument& request, bool encrypted, const std::string& address);
  RpcAnswer deferLogin(const RpcCall& call, const std::string& address);

  ServiceContext& ctx_;
  LoginThrottle& throttle_;
  AccountMethods accounts_;
  NodeMethods nodes_;
  TransferMethods transfers_;
  std::map<std::string, Method> methods_;
};

}  // namespace vxa
