#include "sync/sync_tool.h"

#include <algorithm>
#include <charconv>
#include <chrono>
#include <filesystem>
#include <optional>
#include <sstream>
#include <stdexcept>

#include "base/command_line.h"
#include "hub/hub_connection.h"
#include "hub/hub_schema.h"
#include "hub/station_store.h"
#include "results/append_file.h"
#include "results/archive_follower.h"

namespace vintok::sync {
namespace {

using namespace std::chrono_literals;
using Milliseconds = std::chrono::milliseconds;

constexpr const char* kUsage =
    "Usage: vintok-sync --hub CONNINFO --station NAME ARCHIVE [--once] [--retry-max SECONDS]\n"
    "       vintok-sync --hub CONNINFO --init\n"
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
    "  --init             create the hub's tables and roles, or bring them up to\n"
    "                     this version; run once by the organiser\n"
    "  --help             show this text\n"
    "\n"
    "An archive that does not exist yet is waited for and named once a minute;\n"
    "with --once, or when its folder does not exist, it is an error.\n"
    "\n"
    "Exit status: 0 done; 1 the archive no longer begins with what was shipped, or\n"
    "the hub holds other bytes at a record's place; 2 nothing done (wrong\n"
    "arguments or connection string, a refused --init, no archive or no folder\n"
    "for it, a file that is no readout archive, a login that is not the\n"
    "station's); 3 another vintok-sync ships this station (one that froze lets go\n"
    "within a minute).\n";

constexpr const char* kProgram = "vintok-sync: ";
constexpr Milliseconds kFirstRetry{100};
constexpr Milliseconds kPollEvery{50};
constexpr Milliseconds kClaimWait{3000};
constexpr Milliseconds kNameMissingEvery{60000};
// An idle sync asks the hub this often whether it is still there: a frozen
// hub is named within this and the answer wait.
constexpr Milliseconds kAskEvery{5000};

struct Options {
  std::string hub, station, archive;
  bool once = false, init = false, help = false;
  Milliseconds retryMax{10000};
};

std::optional<std::string> ParseOptions(const std::vector<std::string>& args, Options& options) {
  std::string retryMax;
  std::vector<std::string> archives;
  if (auto problem = ParseCommandLine(args,
                                      {{"--hub", &options.hub},
                                       {"--station", &options.station},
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
      return "--init only makes the hub's schema; start the sync of a station on its own";
    return std::nullopt;
  }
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
results::ArchivePlace After(const hub::ShippedRecord& record) {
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
    Milliseconds pause = kFirstRetry;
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
      } catch (const results::NotAnArchive& wrong) {
        Tell(std::string(wrong.what()) + "; nothing is shipped from it");
        return kNothingDone;
      } catch (const std::runtime_error& failure) {
        trouble = failure.what();
      }
      if (stop_) return kDone;
      if (!trouble.empty()) Tell(trouble + "; trying again in " + Seconds(pause));
      Sleep(pause);
      pause = std::min(pause * 2, options_.retryMax);
    }
  }

 private:
  // One connection's work. Nothing when stopped or shipped once; an exit
  // status for what must end the program.
  std::optional<int> Session(Milliseconds& pause) {
    hub::HubConnection hub(options_.hub);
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
    results::ArchiveFollower follower(
        files_, clock_, options_.archive, faults,
        shipped.empty() ? results::ArchivePlace{} : After(shipped.back()));
    size_t count = 0;
    clock::SteadyTime lastAnswer = clock_.Now();
    while (!stop_) {
      const std::vector<results::ArchiveEntry> records = follower.Poll();
      TellEach(faults);
      if (!records.empty()) {
        hub::ShipRecords(hub, records);
        count += records.size();
        pause = kFirstRetry;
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
        hub.Run("SELECT 1");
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

  // The first record the hub holds that the archive does not hold at the
  // same place, named for the operator; nothing when it holds them all.
  std::optional<std::string> FirstDifference(const std::vector<hub::ShippedRecord>& shipped) {
    if (shipped.empty()) return std::nullopt;
    results::SettledBytes settled;
    const std::error_code error =
        results::ReadSettled(files_, clock_, options_.archive, 0, After(shipped.back()).offset,
                             settled, results::kWriterWait);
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
};

int Init(const Options& options, std::ostream& out, std::ostream& err) {
  try {
    hub::HubConnection hub(options.hub);
    const std::vector<int> made = hub::InitHub(hub);
    const int newest = hub::SchemaChanges().back().version;
    if (made.empty())
      out << kProgram << "the hub's schema is up to date (version " << newest << ")\n";
    else
      out << kProgram << "the hub's schema is now at version " << newest << "\n";
    return kDone;
  } catch (const hub::HubError& failure) {
    err << kProgram << hub::FailureText(failure) << "\n";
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
  if (options.init) return Init(options, out, err);
  return StationSync(options, files, clock, out, err, stop).Run();
}

}  // namespace vintok::sync
