#pragma once
// The product icon as SVG text (the build embeds packaging/icons/nimbrel.svg).

namespace vxa {

const char* productIconSvg();

}  // namespace vxa
