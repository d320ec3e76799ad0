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
// answer with a "message" member.

#include <map>
#include <memory>
#include <string>

#include "server/account_methods.h"
#include "server/node_methods.h"
#include "server/rpc_call.h"
#include "server/transfer_methods.h"

namespace vxa {

// The answer to one RPC request: its whole text, or for a plain node list a
// stream that writes the text as it is sent. (An encrypted node list is
// compressed from its stream as it is written, and only the compressed
// answer is held: its length must be known before the first byte.)
struct RpcAnswer {
  std::string text;
  std::shared_ptr<NodeArrayStream> stream;
};

class RpcDispatcher {
 public:
  explicit RpcDispatcher(ServiceContext& ctx);

  // One RPC request body in, the answer out.
  RpcAnswer answer(const std::string& body);
  // The same with the whole answer body.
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

  RpcAnswer dispatch(const RequestDocument& request, bool encrypted);

  ServiceContext& ctx_;
  AccountMethods accounts_;
  NodeMethods nodes_;
  TransferMethods transfers_;
  std::map<std::string, Method> methods_;
};

}  // namespace vxa
