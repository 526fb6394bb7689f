// The game's program description and its flags: the Account service, the match hosts, their
// port and scheme, as --help lists them after the engine's own.
#include "core/command_line.h"

#include "core/fonts.h"
#include "net/protocol/host_list.h"

namespace chidon {

engine::Program program() {
  engine::Program p;
  p.name = "chidon";
  p.title = "חידון";
  p.installed_assets = "share/chidon/assets";
  p.source_assets = CHIDON_SOURCE_ASSETS;
  p.font = fonts::regular;
  p.bold_font = fonts::bold;
  p.heavy_font = fonts::extra_bold;
  p.video_title = "סרטון פרסומת";
  return p;
}

std::vector<engine::Flag> flags(Overrides& out) {
  auto port = [](const std::string& v, int& p) {
    try {
      std::size_t used = 0;
      p = std::stoi(v, &used);
      return used == v.size() && p > 0 && p <= 65535;
    } catch (...) {
      return false;
    }
  };
  return {
      {"--account", "URL", "Account service base URL (e.g. http://127.0.0.1:8080)",
       "--account needs a URL",
       [&out](const std::string& v) {
         out.account_url = v;
         return true;
       }},
      {"--match-hosts", "H1,H2", "random-match hosts", "--match-hosts needs a list",
       [&out](const std::string& v) {
         out.match_hosts = protocol::split_host_list(v);
         return true;
       }},
      {"--private-host", "H", "private-room host", "--private-host needs a host",
       [&out](const std::string& v) {
         out.private_host = v;
         return true;
       }},
      {"--match-port", "P", "port of the match servers", "--match-port needs a port number",
       [&out, port](const std::string& v) {
         int p = 0;
         if (!port(v, p)) return false;
         out.match_port = p;
         return true;
       }},
      {"--match-tls", "", "reach the match servers over TLS (wss)", "",
       [&out](const std::string&) {
         out.match_tls = true;
         return true;
       }},
      {"--no-match-tls", "", "reach them without TLS (ws), whatever the build says", "",
       [&out](const std::string&) {
         out.match_tls = false;
         return true;
       }},
  };
}

}  // namespace chidon
