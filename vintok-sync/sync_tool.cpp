#include "vintok-sync/sync_tool.h"

#include <algorithm>
#include <charconv>
#include <chrono>
#include <filesystem>
#include <optional>
#include <sstream>
#include <stdexcept>

#include "base/command_line.h"
#include "hub/event_data.h"
#include "hub/hub_connection.h"
#include "hub/hub_schema.h"
#include "hub/retry_pause.h"
#include "hub/station_store.h"
#include "hub/station_view.h"
#include "readout/append_file.h"
#include "readout/archive_follower.h"
#include "vintok-sync/event_data_files.h"

namespace vintok::sync {
namespace {

using namespace std::chrono_literals;
using Milliseconds = std::chrono::milliseconds;

constexpr const char* kUsage =
    "Usage: vintok-sync --hub CONNINFO --station NAME ARCHIVE [--ini FILE] [--once]\n"
    "                   [--retry-max SECONDS]\n"
    "       vintok-sync --hub CONNINFO --init [--ini FILE] [--start-list FILE]\n"
    "                   [--classes FILE]\n"
    "\n"
    "Ships every read of one station's readout archive (<FileBase>.reads.csv,\n"
    "written by the reader) into the hub, a PostgreSQL database, exactly once,\n"
    "and follows the archive as the reader appends to it. A record is shipped\n"
    "only once it is whole and flushed; malformed lines are named on standard\n"
    "error and skipped. The hub says how far it got: after a kill, a lost\n"
    "network or a server restart the next start carries on from there.\n"
    "\n"
    "  --hub CONNINFO     the hub, as a libpq connection string or URI\n"
    "                     (\"host=hub dbname=event user=station1\"); passwords\n"
    "                     from ~/.pgpass, TLS and PG* variables as in psql\n"
    "  --station NAME     this station's name in the hub, which is the name of its\n"
    "                     login (user=): letters, digits, . _ -\n"
    "  --once             ship what the archive holds now, then end\n"
    "  --retry-max SECONDS  the longest pause between attempts while the hub\n"
    "                     refuses or cannot be reached (default 10); the pause\n"
    "                     starts at 0.1 s and doubles\n"
    "  --ini FILE         the station's event file (default: the vintok.ini beside\n"
    "                     ARCHIVE, where there is one): said once when it differs\n"
    "                     from the hub's\n"
    "  --init             create the hub's tables and roles, or bring them up to\n"
    "                     this version; run by the organiser, whose login alone\n"
    "                     may store the event's data: with --ini, --start-list\n"
    "                     and --classes each file is checked and stored in the\n"
    "                     hub as a new version when it changed, for every\n"
    "                     vintok-board --hub and vintok-results --hub\n"
    "  --start-list FILE  with --init: the start list to store\n"
    "  --classes FILE     with --init: the class rules to store\n"
    "  --help             show this text\n"
    "\n"
    "An archive that does not exist yet is waited for and named once a minute;\n"
    "with --once, or when its folder does not exist, it is an error.\n"
    "\n"
    "Exit status: 0 done; 1 the archive no longer begins with what was shipped, or\n"
    "the hub holds other bytes at a record's place; 2 nothing done (wrong\n"
    "arguments or connection string, a refused --init or a wrong file for it, no\n"
    "archive or no folder for it, a file that is no readout archive, a login that\n"
    "is not the station's); 3 another vintok-sync ships this station (one that\n"
    "froze lets go within a minute).\n";

constexpr const char* kProgram = "vintok-sync: ";
constexpr Milliseconds kFirstRetry{100};
constexpr Milliseconds kPollEvery{50};
constexpr Milliseconds kClaimWait{3000};
constexpr Milliseconds kNameMissingEvery{60000};
// An idle sync reports to the hub this often, which also asks whether it is
// still there: a frozen hub is named within this and the answer wait, and
// the referee sees a station whose sync stopped.
constexpr Milliseconds kAskEvery{5000};
// An event file larger than this is no event file.
constexpr uint64_t kMaxEventFileBytes = 1024 * 1024;

struct Options {
  std::string hub, station, archive, ini, startList, classes;
  bool once = false, init = false, help = false;
  Milliseconds retryMax{10000};
};

std::optional<std::string> ParseOptions(const std::vector<std::string>& args, Options& options) {
  std::string retryMax;
  std::vector<std::string> archives;
  if (auto problem = ParseCommandLine(args,
                                      {{"--hub", &options.hub},
                                       {"--station", &options.station},
                                       {"--ini", &options.ini},
                                       {"--start-list", &options.startList},
                                       {"--classes", &options.classes},
                                       {"--retry-max", &retryMax},
                                       {"--once", nullptr, &options.once},
                                       {"--init", nullptr, &options.init}},
                                      archives, options.help))
    return problem;
  if (options.help) return std::nullopt;
  if (archives.size() > 1)
    return "one archive at a time (" + archives[0] + ", " + archives[1] + ")";
  if (!archives.empty()) options.archive = archives.front();
  if (!retryMax.empty()) {
    double seconds = 0;
    const auto [end, error] =
        std::from_chars(retryMax.data(), retryMax.data() + retryMax.size(), seconds);
    if (error != std::errc() || end != retryMax.data() + retryMax.size() || seconds < 0.1 ||
        seconds > 3600)
      return "--retry-max takes seconds from 0.1 to 3600, not '" + retryMax + "'";
    options.retryMax = Milliseconds(static_cast<long long>(seconds * 1000));
  }
  if (options.hub.empty()) return "no hub given (--hub CONNINFO)";
  if (options.init) {
    if (!options.station.empty() || !options.archive.empty() || options.once)
      return "--init makes the hub's schema and stores the event's data; start the sync of a "
             "station on its own";
    return std::nullopt;
  }
  if (!options.startList.empty() || !options.classes.empty())
    return "the start list and the class rules are stored with --init; a station takes them from "
           "the hub";
  if (options.station.empty()) return "no station given (--station NAME)";
  if (!hub::IsStationName(options.station))
    return "'" + options.station +
           "' cannot name a station: 1 to 64 letters, digits, '.', '_', '-'";
  if (options.archive.empty()) return "no archive given";
  return std::nullopt;
}

std::string Seconds(Milliseconds pause) {
  const long long tenths = (pause.count() + 50) / 100;
  return std::to_string(tenths / 10) + "." + std::to_string(tenths % 10) + " s";
}

// The place after a record the hub holds: where the next one begins.
readout::ArchivePlace After(const hub::ShippedRecord& record) {
  return {
      record.line + static_cast<int>(std::count(record.bytes.begin(), record.bytes.end(), '\n')),
      record.offset + record.bytes.size()};
}

class StationSync {
 public:
  StationSync(const Options& options, disk::FileSystem& files, clock::Clock& clock,
              std::ostream& out, std::ostream& err, const std::atomic<bool>& stop)
      : options_(options), files_(files), clock_(clock), out_(out), err_(err), stop_(stop) {}

  int Run() {
    if (const std::optional<int> end = CheckArchivePath()) return *end;
    hub::RetryPause pause(kFirstRetry, options_.retryMax);
    for (;;) {
      std::string trouble;
      try {
        if (const std::optional<int> end = Session(pause)) return *end;
        return kDone;
      } catch (const hub::HubError& failure) {
        if (failure.WhatKind() == hub::HubError::Kind::Silent) {
          // Said once: a hub that is down for an hour is one line, not hundreds.
          if (!silentTold_) Tell(hub::FailureText(failure) + "; trying again until it does");
          silentTold_ = true;
        } else if (failure.Code() == hub::kRecordClash) {
          Tell(hub::FailureText(failure) + "; nothing more is shipped from " + options_.archive);
          return kArchiveDiffers;
        } else {
          trouble = hub::FailureText(failure);
        }
      } catch (const readout::NotAnArchive& wrong) {
        Tell(std::string(wrong.what()) + "; nothing is shipped from it");
        return kNothingDone;
      } catch (const std::runtime_error& failure) {
        trouble = failure.what();
      }
      if (stop_) return kDone;
      const Milliseconds wait = pause.Next();
      if (!trouble.empty()) Tell(trouble + "; trying again in " + Seconds(wait));
      Sleep(wait);
    }
  }

 private:
  // One connection's work. Nothing when stopped or shipped once; an exit
  // status for what must end the program.
  std::optional<int> Session(hub::RetryPause& pause) {
    hub::HubConnection hub(options_.hub, clock_);
    if (silentTold_) Tell("the hub answers again");
    silentTold_ = false;
    // The hub takes a station's name from its login: a station ships only
    // as itself.
    const std::string login = hub::LoginName(hub);
    if (login != options_.station) {
      Tell("the hub knows this login as '" + login +
           "', and a station ships only under its login's name; nothing is shipped");
      return kNothingDone;
    }
    // A sync that freezes (a laptop losing power or its network) leaves its
    // connection open: the server ends it once it has heard nothing for
    // half a minute, so that the station's claim is free for a
    // replacement; this sync asks something every few seconds to stay.
    hub.RunScript(
        "SET idle_session_timeout = '30s'; SET idle_in_transaction_session_timeout = '30s';"
        " SET tcp_keepalives_idle = 10; SET tcp_keepalives_interval = 5;"
        " SET tcp_keepalives_count = 3; SET tcp_user_timeout = 20000");
    // A sync killed a moment ago holds the station until the server sees
    // its connection close; one that still runs holds it for good.
    const clock::SteadyTime claimUntil = clock_.Now() + kClaimWait;
    while (!hub::ClaimStation(hub)) {
      if (stop_ || clock_.Now() >= claimUntil) {
        Tell("another vintok-sync is shipping this station into the hub; this one ends");
        return kStationTaken;
      }
      Sleep(kFirstRetry);
    }
    const std::vector<hub::ShippedRecord> shipped = hub::ShippedRecords(hub, options_.station);
    if (const std::optional<std::string> difference = FirstDifference(shipped)) {
      Tell(options_.archive + " no longer begins with what was shipped: " + *difference +
           "; nothing is shipped from it");
      return kArchiveDiffers;
    }
    // Malformed records are named with the station, as every line of the
    // sync is.
    std::ostringstream faults;
    readout::ArchiveFollower follower(
        files_, clock_, options_.archive, faults,
        shipped.empty() ? readout::ArchivePlace{} : After(shipped.back()));
    size_t count = 0;
    // Said before the records go, so that the referee sees what the archive
    // holds that the hub does not, should the shipping never finish.
    const auto report = [&](size_t records) {
      hub::ReportStation(hub, {ArchiveName(), records, follower.Place().offset});
    };
    report(shipped.size());
    CompareEventFile(hub);
    clock::SteadyTime lastAnswer = clock_.Now();
    while (!stop_) {
      const std::vector<readout::ArchiveEntry> records = follower.Poll();
      TellEach(faults);
      if (!records.empty()) {
        report(shipped.size() + count + records.size());
        hub::ShipRecords(hub, records);
        count += records.size();
        pause.Reset();
        lastAnswer = clock_.Now();
        continue;
      }
      if (options_.once) {
        out_ << kProgram << "station " << options_.station << ": " << count << " records shipped, "
             << shipped.size() + count << " in the hub\n";
        return std::nullopt;
      }
      NameArchiveWhileMissing();
      if (clock_.Now() - lastAnswer >= kAskEvery) {
        report(shipped.size() + count);
        CompareEventFile(hub);
        lastAnswer = clock_.Now();
      }
      Sleep(kPollEvery);
    }
    return std::nullopt;
  }

  // A mistyped path would otherwise ship nothing and say nothing: a folder
  // that does not exist (or a folder in the archive's place) is an error at
  // once; a missing archive ends a sync that ships once, and is named at
  // start and then once a minute while the sync waits for the reader's
  // first read.
  std::optional<int> CheckArchivePath() {
    std::string folder = std::filesystem::path(options_.archive).parent_path().string();
    if (folder.empty()) folder = ".";
    if (files_.Kind(folder) != disk::FileKind::Folder) {
      Tell("the folder " + folder + " of " + options_.archive + " does not exist; nothing shipped");
      return kNothingDone;
    }
    const disk::FileKind kind = files_.Kind(options_.archive);
    if (kind == disk::FileKind::Folder) {
      Tell(options_.archive + " is a folder, not an archive; nothing shipped");
      return kNothingDone;
    }
    if (kind != disk::FileKind::Missing) return std::nullopt;
    if (options_.once) {
      Tell(MissingText() + "; nothing shipped");
      return kNothingDone;
    }
    NameArchiveWhileMissing();
    return std::nullopt;
  }

  void NameArchiveWhileMissing() {
    const clock::SteadyTime now = clock_.Now();
    if (nextLook_ && now < *nextLook_) return;
    nextLook_ = now + kNameMissingEvery;
    if (files_.Kind(options_.archive) == disk::FileKind::Missing)
      Tell(MissingText() + "; waiting for it (the reader makes it at its first read)");
  }

  std::string MissingText() const { return options_.archive + " does not exist"; }

  std::string ArchiveName() const {
    return std::filesystem::path(options_.archive).filename().string();
  }

  // The station's own event file: the one given, else the reader's
  // vintok.ini beside the archive where there is one.
  std::string EventFilePath() const {
    if (!options_.ini.empty()) return options_.ini;
    const std::string beside =
        (std::filesystem::path(options_.archive).parent_path() / "vintok.ini").string();
    return files_.Kind(beside) == disk::FileKind::Regular ? beside : "";
  }

  // A station that evaluates with another event file than the board and the
  // results is said once per version of the hub's: the times on its screen
  // and the ranking would disagree without anyone knowing why.
  void CompareEventFile(hub::HubConnection& hub) {
    const std::string path = EventFilePath();
    if (path.empty()) return;
    const std::optional<hub::EventData> held =
        hub::NewestEventData(hub, hub::EventDataKind::EventFile);
    if (!held) return;
    std::string local;
    if (disk::ReadWholeFile(files_, path, local, kMaxEventFileBytes)) return;
    if (local == held->bytes) {
      differsFrom_ = 0;
      return;
    }
    if (differsFrom_ != held->version)
      Tell("warning: " + path + " differs from the hub's event file, " + hub::HubFileName(*held) +
           "; the board and vintok-results --hub evaluate this station's reads with the hub's");
    differsFrom_ = held->version;
  }

  // The first record the hub holds that the archive does not hold at the
  // same place, named for the operator; nothing when it holds them all.
  std::optional<std::string> FirstDifference(const std::vector<hub::ShippedRecord>& shipped) {
    if (shipped.empty()) return std::nullopt;
    readout::SettledBytes settled;
    const std::error_code error =
        readout::ReadSettled(files_, clock_, options_.archive, 0, After(shipped.back()).offset,
                             settled, readout::kWriterWait);
    if (error && error != std::errc::no_such_file_or_directory)
      throw std::runtime_error("Unable to read " + options_.archive + ": " + error.message());
    for (const hub::ShippedRecord& record : shipped) {
      const std::string place =
          "line " + std::to_string(record.line) + " (byte " + std::to_string(record.offset) + ")";
      if (record.offset + record.bytes.size() > settled.bytes.size())
        return place + ", shipped from there, is not in it (the archive is shorter)";
      if (settled.bytes.compare(record.offset, record.bytes.size(), record.bytes) != 0)
        return place + " differs from the record shipped from there";
    }
    return std::nullopt;
  }

  void Tell(const std::string& text) {
    err_ << kProgram << "station " << options_.station << ": " << text << "\n";
  }
  // Tells each line of `lines`, and empties it.
  void TellEach(std::ostringstream& lines) {
    std::istringstream text(lines.str());
    for (std::string line; std::getline(text, line);) Tell(line);
    lines.str("");
  }

  void Sleep(Milliseconds pause) {
    const clock::SteadyTime until = clock_.Now() + pause;
    while (!stop_ && clock_.Now() < until) clock_.Pause(std::min<Milliseconds>(20ms, pause));
  }

  const Options& options_;
  disk::FileSystem& files_;
  clock::Clock& clock_;
  std::ostream& out_;
  std::ostream& err_;
  const std::atomic<bool>& stop_;
  std::optional<clock::SteadyTime> nextLook_;  // when a missing archive is named again
  bool silentTold_ = false;  // that the hub does not answer, until it answers again
  int differsFrom_ = 0;      // the hub's event file version the local one was said to differ from
};

int Init(const Options& options, disk::FileSystem& files, clock::Clock& clock, std::ostream& out,
         std::ostream& err) {
  try {
    hub::HubConnection hub(options.hub, clock);
    const std::vector<int> made = hub::InitHub(hub);
    const int newest = hub::SchemaChanges().back().version;
    if (made.empty())
      out << kProgram << "the hub's schema is up to date (version " << newest << ")\n";
    else
      out << kProgram << "the hub's schema is now at version " << newest << "\n";
    StoreEventDataFiles(hub, files, {options.ini, options.startList, options.classes}, out);
    return kDone;
  } catch (const hub::HubError& failure) {
    err << kProgram << hub::FailureText(failure) << "\n";
    return kNothingDone;
  } catch (const std::runtime_error& wrong) {
    err << kProgram << wrong.what() << "; nothing of the event's data is stored\n";
    return kNothingDone;
  }
}

}  // namespace

int RunSyncTool(const std::vector<std::string>& args, disk::FileSystem& files, clock::Clock& clock,
                std::ostream& out, std::ostream& err, const std::atomic<bool>& stop) {
  Options options;
  if (const std::optional<std::string> mistake = ParseOptions(args, options)) {
    err << kProgram << *mistake << "\n" << kUsage;
    return kNothingDone;
  }
  if (options.help) {
    out << kUsage;
    return kDone;
  }
  if (const std::optional<std::string> mistake = hub::ConninfoMistake(options.hub)) {
    err << kProgram << "--hub: " << *mistake << "\n";
    return kNothingDone;
  }
  if (options.init) return Init(options, files, clock, out, err);
  return StationSync(options, files, clock, out, err, stop).Run();
}

}  // namespace vintok::sync
