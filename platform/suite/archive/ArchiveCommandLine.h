// The one archiver command line that C7zip::RunCommandLine runs, parsed without a shell:
//
//     e "ARCHIVE" -o"DESTINATION" -r "FILTER" [-y]
//
// "e" extracts every file whose name matches FILTER, searched in every folder of ARCHIVE, directly
// into DESTINATION (without the archive's folders); -y replaces files that exist already, without
// it they are kept. Quotes delimit a value and are removed; a value cannot hold a quote. Anything
// else (another command or switch, a missing or empty value, text after the last switch) is
// refused.
#pragma once

#include <string>

namespace platform::archive {

struct ExtractCommand {
    std::string archive;
    std::string destination;
    std::string filter;
    bool overwrite = false;
};

// True with `command` filled; false with the reason in `why`.
bool ParseExtractCommand(const std::string& text, ExtractCommand& command, std::string& why);

}  // namespace platform::archive
