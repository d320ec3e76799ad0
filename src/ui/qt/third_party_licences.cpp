/*
 * Holds the third-party licence notice shown in the About dialog as one function-local static
 * string.
 */
#include "ui/qt/third_party_licences.h"

namespace vxa {

const std::string& thirdPartyLicences() {
  // The string is initialised once, on the first call. Every call returns a reference to that same
  // object, so callers may keep the reference for the program's life.
  static const std::string text =
      "This program uses the following libraries, each under its own licence:\n"
      "\n"
      "Qt 6 (Core, Gui, Widgets), The Qt Company Ltd and other contributors,\n"
      "under the GNU Lesser General Public License version 3; the program links\n"
      "the system's shared Qt libraries, which you may replace.\n"
      "\n"
      "Crypto++, Wei Dai and other contributors, under the Boost Software\n"
      "License 1.0.\n"
      "\n"
      "OpenSSL, The OpenSSL Project Authors, under the Apache License 2.0.\n"
      "\n"
      "SQLite, D. Richard Hipp and other contributors, dedicated to the public\n"
      "domain.\n"
      "\n"
      "zlib, Jean-loup Gailly and Mark Adler, under the zlib License.\n"
      "\n"
      "The full licence texts are in /usr/share/common-licenses and in the\n"
      "copyright files of each library's package under /usr/share/doc.\n";
  return text;
}

}  // namespace vxa
