#pragma once
// Asking the server about one node, telling "gone" apart from "could not ask".

#include <cstdint>

#include "siteapi/node_object.h"

namespace vxa {

class SiteApiClient;

enum class NodePresence { Present, Gone, Unknown };

// Present (node filled) when the server answers for fid; Gone when it does
// not while it still answers for the root folder; Unknown otherwise (the
// connection failed, the session lapsed), which decides nothing.
NodePresence LookUpNode(SiteApiClient& client, int32_t fid, int32_t rootFid, NodeObject& node);

}  // namespace vxa
