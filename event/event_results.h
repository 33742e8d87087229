#pragma once

// The steps from the event's files to its ranking that vintok-results and
// the finish board share, so that both show the same ranking and write the
// same ResultList for the same files, and name a bad file alike.

#include <cstdint>
#include <string>
#include <vector>

#include "disk/file_system.h"
#include "event/archived_read_evaluation.h"
#include "iof/result_list.h"
#include "ranking/class_rules.h"
#include "ranking/corrections.h"
#include "ranking/ranking.h"
#include "ranking/start_list.h"
#include "readout/readout_archive.h"

namespace vintok::event {

// A start list, class rules or archive file, whole. Throws
// std::runtime_error "<path>: no such file", "<path>: not a regular file",
// or "<path>: <the disk's reason>"; a file over 64 MiB is not read.
std::string ReadInputFile(disk::FileSystem& files, const std::string& path);

// The start list at `path` in either form (see ReadStartList), for an event
// at UTC + `eventUtcOffsetHours`; throws as ReadInputFile and StartListError.
ranking::StartList LoadStartList(disk::FileSystem& files, const std::string& path,
                                 int eventUtcOffsetHours);

// The class rules at `path`; throws as ReadInputFile and ClassRulesError.
ranking::ClassRules LoadClassRules(disk::FileSystem& files, const std::string& path);

// The corrections at `path` for the competitors of `startList`; throws as
// ReadInputFile and CorrectionsError.
ranking::Corrections LoadCorrections(disk::FileSystem& files, const std::string& path,
                                     const ranking::StartList& startList);

// The event file at `iniPath`, loaded (per edition, when first asked) as if
// the program ran in the folder the file lies in; never written.
EventFile OpenEventFile(disk::FileSystem& files, const std::string& iniPath);

// Where a read of the archive at `archivePath` was found, as the reports
// name it: "station2.reads.csv line 7".
std::string ArchiveOrigin(const std::string& archivePath, int line);

// How the reports name each archive of `archivePaths` given together: by
// its file name, or, where another of them has the same file name (every
// station's reader writes ibutton.reads.csv), by its path as given,
// "finish-2/ibutton.reads.csv", so that each read says which station's
// archive it is in. In the order of `archivePaths`.
std::vector<std::string> ArchiveNames(const std::vector<std::string>& archivePaths);

// A read named by its archive's name and line: "ibutton.reads.csv line 7".
std::string LineOrigin(const std::string& archiveName, int line);

// One archived read as the ranking takes it, named by `origin`, evaluated
// with the event file as the read's own edition loads it. Throws what the
// evaluation throws.
// `source` names its archive (the path) or its station in the hub.
ranking::EvaluatedRead EvaluateForRanking(const readout::ArchiveEntry& entry, std::string origin,
                                          std::string source, EventFile& events);

// The edition whose loading of the event file ranks `reads`: the earlier
// one when every read was made by it, the current one otherwise.
Edition RankingEdition(const std::vector<ranking::EvaluatedRead>& reads);

// Why the schema refused a ResultList, for standard error: a heading line,
// then the first ten of `faults`, one a line, and how many more there are.
std::string SchemaRefusal(const std::vector<std::string>& faults);

// The event's name as the event file at `iniPath` gives it ([Event] Name).
std::string EventName(disk::FileSystem& files, const std::string& iniPath);

// The event file's day as "2012-06-19".
std::string EventDate(const config::EventConfig& event);

// The ResultList's heading for the event named `eventName`, loaded as
// `event`: its date and UTC offset; made at `nowUtc` by `creator`.
iof::ResultListInfo ResultListInfoOf(std::string eventName, const config::EventConfig& event,
                                     int64_t nowUtc, std::string creator, bool complete = false);

}  // namespace vintok::event
