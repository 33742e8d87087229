#include "vintok-board/board_tool.h"

#include <map>
#include <optional>
#include <stdexcept>

#include "base/command_line.h"
#include "vintok-board/board_data.h"
#include "vintok-board/board_server.h"
#include "vintok-board/host_addresses.h"
#include "vintok-board/read_source.h"
#if VINTOK_WITH_HUB
#include "hub/event_data.h"
#include "vintok-board/hub_source.h"
#include "vintok-board/station_watch.h"
#endif
#include "clock/clock.h"
#include "disk/file_system.h"
#include "disk/held_files.h"
#include "event/event_results.h"

namespace vintok::board {
namespace {

constexpr const char* kUsage =
    "Usage: vintok-board ARCHIVE --ini FILE [--start-list FILE [--classes FILE]\n"
    "                    [--corrections FILE]] [--listen ADDRESS:PORT]\n"
    "       vintok-board --hub CONNINFO [--ini FILE ...]\n"
    "\n"
    "Serves the finish board to browsers on the local network: the latest reads\n"
    "of the readout archive ARCHIVE (<FileBase>.reads.csv, beside the reader's run\n"
    "log), evaluated with the event file FILE, and with a start list the ranking\n"
    "of every class as vintok-results makes it, updated live as the reader adds\n"
    "reads. Nothing is ever written; stop it with Ctrl+C.\n"
    "\n"
    "  --ini FILE              the event file (the reader's vintok.ini)\n"
    "  --start-list FILE       the competitors: IOF XML 3.0 StartList, or CSV with a\n"
    "                          header line and start number, family name, given\n"
    "                          name, club, class and optionally country (comma or\n"
    "                          semicolon); the reads show their names and classes\n"
    "  --classes FILE          class rules: the foxes and time limit of each class\n"
    "                          that differs from the event file ([Class], Foxes=,\n"
    "                          TimeLimit=)\n"
    "  --corrections FILE      an organiser's corrections, as vintok-results takes\n"
    "                          them (disqualified, did not start, a finish time,\n"
    "                          which read counts), shown with the ranking\n"
    "  --hub CONNINFO          instead of ARCHIVE, every station's reads from the\n"
    "                          hub (the PostgreSQL database vintok-sync ships the\n"
    "                          archives into), as a libpq connection string or\n"
    "                          URI with the board's role; new reads are pushed by\n"
    "                          the hub, and a start number read at more than one\n"
    "                          station is shown as a conflict; the event file, the\n"
    "                          start list and the class rules not given are the\n"
    "                          hub's newest (vintok-sync --init stores them; a\n"
    "                          newer one is taken when the board starts again)\n"
    "  --listen ADDRESS:PORT   where to serve (default 0.0.0.0:8080, every network\n"
    "                          of this computer; [::]:8080 for IPv6 too)\n"
    "  --help                  show this text\n"
    "\n"
    "The page to open is printed at start: on a phone or laptop the address as it\n"
    "is, on a screen for the finish area the same with ?view=screen.\n"
    "JSON: /api/reads, /api/ranking, /api/board, the board's clock /api/clock;\n"
    "live: /events (server-sent events);\n"
    "the IOF XML 3.0 ResultList of the ranking, as vintok-results writes it:\n"
    "/results.xml; the results list for a browser's Print: /print. With --hub, the\n"
    "stations: /stations (a page for the referee: each station connected or not,\n"
    "its last read, the records shipped and those its archive holds that the hub\n"
    "does not yet have) and its JSON /api/stations.\n";

constexpr const char* kProgram = "vintok-board: ";
constexpr uint16_t kDefaultPort = 8080;
// How long the board waits for a read before it looks after its live
// streams again; an archive is looked at this often, so a read shows on the
// pages within it.
constexpr std::chrono::milliseconds kLookEvery{100};

struct Options {
  std::string ini, startList, classes, corrections, listen, hub;
  std::vector<std::string> archives;
  bool help = false;
};

std::optional<std::string> CheckStartListGiven(const Options& options);

std::optional<std::string> ParseOptions(const std::vector<std::string>& args, Options& options) {
  if (auto problem = ParseCommandLine(args,
                                      {{"--ini", &options.ini},
                                       {"--start-list", &options.startList},
                                       {"--classes", &options.classes},
                                       {"--corrections", &options.corrections},
                                       {"--listen", &options.listen},
                                       {"--hub", &options.hub}},
                                      options.archives, options.help))
    return problem;
  if (options.help) return std::nullopt;
  if (!options.hub.empty() && !options.archives.empty())
    return "--hub shows every station in the hub; no archive with it";
  if (options.archives.empty() && options.hub.empty()) return "no archive given";
  if (options.archives.size() > 1)
    return "one archive at a time (" + options.archives[0] + ", " + options.archives[1] + ")";
  // With the hub, what is not given is taken from there.
  if (!options.hub.empty()) return std::nullopt;
  if (options.ini.empty()) return "no event file given (--ini FILE)";
  return CheckStartListGiven(options);
}

std::optional<std::string> CheckStartListGiven(const Options& options) {
  if (!options.classes.empty() && options.startList.empty())
    return "class rules need the start list that names the classes (--start-list FILE)";
  if (!options.corrections.empty() && options.startList.empty())
    return "corrections need the start list that names the competitors (--start-list FILE)";
  return std::nullopt;
}

struct ListenAddress {
  std::string host;
  uint16_t port = kDefaultPort;
};

// "HOST:PORT", "[V6]:PORT", "HOST" or ":PORT".
std::optional<ListenAddress> ParseListen(const std::string& text) {
  ListenAddress address;
  std::string portText;
  if (text.starts_with("[")) {
    const size_t close = text.find(']');
    if (close == std::string::npos) return std::nullopt;
    address.host = text.substr(1, close - 1);
    if (close + 1 < text.size()) {
      if (text[close + 1] != ':') return std::nullopt;
      portText = text.substr(close + 2);
    }
  } else {
    const size_t colon = text.rfind(':');
    address.host = text.substr(0, colon);
    if (colon != std::string::npos) portText = text.substr(colon + 1);
  }
  if (address.host.empty()) address.host = "0.0.0.0";
  if (!portText.empty()) {
    if (portText.size() > 5 || portText.find_first_not_of("0123456789") != std::string::npos)
      return std::nullopt;
    const int port = std::stoi(portText);
    if (port > 65535) return std::nullopt;
    address.port = static_cast<uint16_t>(port);
  }
  return address;
}

// Where the reads come from: the one place that knows the sources.
std::unique_ptr<ReadSource> OpenReadSource(const Options& options, disk::FileSystem& files,
                                           clock::Clock& clock, std::ostream& err) {
  if (!options.hub.empty()) {
#if VINTOK_WITH_HUB
    return std::make_unique<HubSource>(options.hub, clock, err);
#else
    throw std::runtime_error("--hub: this vintok-board was built without the hub (libpq)");
#endif
  }
  return std::make_unique<ArchiveSource>(files, clock, options.archives.front(), err);
}

// With the hub, the event file, the start list and the class rules not
// given as files are the hub's newest versions, so that every board and the
// results show the same; said on `out`. The files, by the names they now
// have in `options`. Throws std::runtime_error.
std::map<std::string, std::string> TakeHubEventData(Options& options, clock::Clock& clock,
                                                    std::ostream& out) {
  if (options.hub.empty()) return {};
#if VINTOK_WITH_HUB
  hub::HubEventFiles taken =
      hub::TakeEventData(options.hub, clock, options.ini, options.startList, options.classes);
  if (options.ini.empty())
    throw std::runtime_error(std::string("no event file given (--ini FILE)") + hub::kNoneInTheHub);
  if (const std::optional<std::string> problem = CheckStartListGiven(options))
    throw std::runtime_error(*problem);
  if (!taken.taken.empty()) out << kProgram << "from the hub: " << taken.taken << "\n";
  return std::move(taken.files);
#else
  (void)out;
  throw std::runtime_error("--hub: this vintok-board was built without the hub (libpq)");
#endif
}

// The station view of a board that shows one archive: no stations, and a
// page that says where they are. The hub's watch replaces both.
void PublishNoStations(BoardServer& server) {
  server.PublishDocument("/api/stations", "application/json; charset=utf-8", R"({"stations":[]})");
  server.PublishDocument(
      "/stations", "text/plain; charset=utf-8",
      "This board shows one archive. The stations are seen on a board started with --hub.\n");
}

// While the source waits for its archive, the board says so on the page
// and, once, on standard error; it is never shown as live meanwhile.
bool TellWaiting(ReadSource& source, BoardData& data, std::ostream& err) {
  std::string waiting = source.Waiting();
  if (waiting.empty()) return data.SetSourceState("", "");
  const bool told = data.SetSourceState("waiting", waiting);
  if (told) err << kProgram << waiting << "\n" << std::flush;
  return told;
}

// Takes what the source gives. A source that can no longer be followed (the
// archive replaced or cut short) is named on the page and on standard
// error, and the reads taken before stay shown: the board goes on serving
// them. Returns whether the board changed.
bool FollowSource(ReadSource& source, BoardData& data, std::ostream& err) {
  try {
    bool changed = data.Add(source.Next(kLookEvery));
    // A read of a start number read at another station changes the conflicts too.
    if (changed) data.SetConflicts(source.Conflicts());
    changed = TellWaiting(source, data, err) || changed;
    return changed;
  } catch (const std::runtime_error& failure) {
    err << kProgram << failure.what() << "; the board keeps showing the reads taken before it\n"
        << std::flush;
    data.SetSourceState("stopped", failure.what());
    return true;
  }
}

}  // namespace

int RunBoardTool(const std::vector<std::string>& args, std::ostream& out, std::ostream& err,
                 const std::function<bool()>& stopAsked, disk::FileSystem& files,
                 clock::Clock& clock) {
  Options options;
  if (const std::optional<std::string> problem = ParseOptions(args, options)) {
    err << kProgram << *problem << "\n\n" << kUsage;
    return kNothingDone;
  }
  if (options.help) {
    out << kUsage;
    return kStopped;
  }
  const std::optional<ListenAddress> listen = ParseListen(options.listen);
  if (!listen) {
    err << kProgram << "--listen " << options.listen << ": not ADDRESS:PORT\n";
    return kNothingDone;
  }
  try {
    // The event's files that the hub gave, over the program's file system.
    disk::HeldFiles disk(TakeHubEventData(options, clock, out), &files);
    event::EventFile eventFile = event::OpenEventFile(disk, options.ini);
    // A wrong file is told now, not at the first read.
    const config::EventConfig& event = eventFile.For(Edition::Current);
    std::optional<ranking::StartList> startList;
    ranking::ClassRules rules;
    if (!options.startList.empty())
      startList = event::LoadStartList(disk, options.startList, event.UtcOffset);
    if (!options.classes.empty()) {
      rules = event::LoadClassRules(disk, options.classes);
      ranking::CheckAgainstEvent(rules, event, options.classes);
      ranking::CheckAgainstStartList(rules, *startList, options.classes);
    }
    ranking::Corrections corrections;
    if (!options.corrections.empty())
      corrections = event::LoadCorrections(disk, options.corrections, *startList);
    ResultListMaker maker{event::EventName(disk, options.ini),
                          std::string("vintok-board ") + VINTOK_VERSION, clock};
    BoardData data(std::move(eventFile), std::move(startList), std::move(rules), std::move(maker),
                   err, std::move(corrections));
    const std::unique_ptr<ReadSource> source = OpenReadSource(options, disk, clock, err);
    // Everything the source holds already, before the first page is
    // served: a large hub comes in parts.
    while (data.Add(source->Next(std::chrono::milliseconds{0}))) {
    }
    data.SetConflicts(source->Conflicts());
    BoardServer server(listen->host, listen->port, ServerLimits{}, data.Render(), clock);
    // Once it serves: an address it cannot listen at is the one thing said.
    if (TellWaiting(*source, data, err)) server.Publish(data.Render());
    if (options.hub.empty()) PublishNoStations(server);
#if VINTOK_WITH_HUB
    // Destroyed before the server it publishes to.
    std::optional<StationWatch> stations;
    if (!options.hub.empty())
      stations.emplace(
          options.hub, clock, [&server](const std::string& json, const std::string& page) {
            server.PublishDocument("/api/stations", "application/json; charset=utf-8", json);
            server.PublishDocument("/stations", "text/html; charset=utf-8", page);
          });
#endif
    const std::string port = std::to_string(server.Port());
    out << kProgram << "serving " << source->Name() << "; open on a phone or a laptop:\n";
    for (const std::string& host : HostsToOpen(listen->host))
      out << "  http://" << host << ":" << port << "/\n";
    out << "and on a big screen the same address followed by ?view=screen\n";
    out.flush();
    while (!stopAsked()) {
      bool changed = false;
      if (data.SourceStopped())
        clock.Pause(kLookEvery);
      else
        changed = FollowSource(*source, data, err);
      // Competitors start and run over the time limit without a read too.
      changed = data.Tick() || changed;
      if (changed) {
        const std::shared_ptr<const Snapshot> snapshot = data.Render();
        server.Publish(snapshot);
        PackAhead(*snapshot);
      }
      server.Tick();
    }
  } catch (const std::exception& failure) {
    err << kProgram << failure.what() << "\n";
    return kNothingDone;
  }
  return kStopped;
}

}  // namespace vintok::board
