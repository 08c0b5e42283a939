/*
 * Turns the report of a convert-cache run into its closing text: a dry run gets a fixed ending,
 * any other run one built from the report's counters, current step, journal and copies under way.
 */
#include "host/commands/ConvertCacheStopEnding.h"

#include <string>
#include <vector>

namespace host {

using upd::layout::convert::ConversionReport;

StopEnding ConvertCacheStopEnding(const ConversionReport& report, int signal) {
    StopEnding ending("convert-cache", signal);
    if (report.DryRun())
        return ending.Done("", "; a dry run changes nothing: nothing was changed")
            .Kept("nothing: the cache and the database are as they were")
            .Next(
                "the next 'upd-host convert-cache --dry-run' reads the cache again from the start");
    // With 3 of 8 folders done and 2 removed this reads " after carrying over 3 of 8 OS folder(s)
    // and removing 2 folder(s)"; a non-empty step is appended after it.
    std::string done = " after carrying over " + std::to_string(report.foldersDone.load()) +
                       " of " + std::to_string(report.foldersTotal.load()) +
                       " OS folder(s) and removing " + std::to_string(report.RemovedList().size()) +
                       " folder(s)";
    const std::string step = report.Step();
    if (!step.empty())
        done += "; it was " + step;
    ending.Done("", done);
    const std::string journal = report.Journal();
    const std::vector<std::string> copies = report.CopiesUnderWay(10);
    // Said only when both are empty, since a journal or a single copy would contradict "nothing of
    // its own"; a journal and two copies give three Kept calls instead, journal first.
    if (journal.empty() && copies.empty())
        ending.Kept(
            "nothing of its own; no source folder was removed before all it holds was "
            "carried over");
    if (!journal.empty())
        ending.Kept(journal + ", which says what is being converted");
    for (const std::string& copy : copies) ending.Kept(copy + " (a copy or removal under way)");
    return ending.Next(
        "the next 'upd-host convert-cache' removes the copies under way and carries on from "
        "where this run stopped; every source folder stays until all it holds was carried over");
}

}  // namespace host
