#pragma once
// The four servlet paths of the site API service.

#include <string_view>

namespace vxa {

inline constexpr std::string_view kRpcServletPath =
    "/servlet/viruraved.xmlsiteapi2.servlets.RPCXmlSiteApiServlet";
inline constexpr std::string_view kServerKeyServletPath =
    "/servlet/viruraved.xmlsiteapi2.servlets.SaveServerKeyServlet";
inline constexpr std::string_view kPublishFileServletPath =
    "/servlet/viruraved.xmlsiteapi2.servlets.PublishFile";
inline constexpr std::string_view kRetrieveFileServletPath =
    "/servlet/viruraved.xmlsiteapi2.servlets.RetrieveFile";

// The fixed, never encrypted request for the server's public key.
inline constexpr std::string_view kServerKeyRequest =
    "<newobject><bean name=\"rpcservlet.RPCMethodObject\"><member><name>rpcMethodName</name>"
    "<type>java.lang.String</type>\t\t\t<value>SERVERKEY.getCPublicKey</value></member></bean>"
    "</newobject>";

}  // namespace vxa
