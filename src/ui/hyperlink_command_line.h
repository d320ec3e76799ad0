#pragma once
// Command lines of programs that the user interface starts: the tray's
// "Explore" template and the browser command of the link fallback. A command
// line is split into words (no shell is involved), and values such as a home
// directory or a link target always stay one word, whatever they contain.

#include <optional>
#include <string>
#include <vector>

namespace vxa {

// Words separated by blanks; double or single quotes group, a backslash
// outside single quotes takes the next character literally.
std::vector<std::string> splitCommandLine(const std::string& line);

// The template's words with `value` in place of every "%s" ("%%" gives "%").
// The default "Explore" template on this platform is "xdg-open %s".
std::vector<std::string> expandCommandTemplate(const std::string& commandTemplate,
                                               const std::string& value);

// The registered browser command for a link: the command line is cut at the
// first "\"%1\"", else at the first "%1", else taken whole, and the URL
// follows as its own word. Nothing when the command line and the URL with a
// blank between them would not fit the 520-byte command buffer.
std::optional<std::vector<std::string>> browserCommand(const std::string& registered,
                                                       const std::string& url);

}  // namespace vxa
